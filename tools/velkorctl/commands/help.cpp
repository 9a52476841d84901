// help [COMMAND]: velkorctl's help, a command's, or (help all) every
// command's for the manual.
#include <iostream>

#include "commands.h"
#include "failure.h"

namespace velkorctl {

void HelpOn(const Arguments& arguments) {
    const Help& help = *arguments.help;
    const std::string& topic = arguments.topic;
    if (topic.empty()) {
        std::cout << help.Main();
    } else if (topic == "all") {
        std::cout << help.All();
    } else if (const std::string about = help.Of(topic); !about.empty()) {
        std::cout << about;
    } else {
        const std::string closest = help.Closest(topic);
        Usage("no help on \"" + topic + "\", which is no command" +
              (closest.empty() ? "" : "; did you mean \"" + closest + "\"?"));
    }
}

}  // namespace velkorctl
