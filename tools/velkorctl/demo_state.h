// The demo machine's state, kept between commands in the user's state
// folder: $XDG_STATE_HOME/velkor/demo-machine.json, else
// ~/.local/state/velkor/demo-machine.json. velkorctl often runs as root with
// a user's HOME (sudo -E, su without -), where a link the user planted there
// would have root write wherever it leads. So the state is the effective
// user's own or nothing: the file and the folders velkorctl keeps it in are
// never taken through a link, and are refused when another user owns them
// or may write to them; the folders above, up to /, must be the user's or
// root's and writable by nobody else (a folder with the sticky bit, as /tmp,
// excepted), so that no one else can swap any of them while velkorctl works.
// A folder writable by the owner's own group, as a umask of 002 makes them,
// counts as the owner's when that group is the owner's private one.
#pragma once

#include <string>

#include <sys/types.h>

namespace velkorctl::demo_state {

// The mode of a state file velkorctl makes: the user's alone.
constexpr mode_t kFileMode = 0600;

// The state file's path; empty when neither variable names a folder (the
// demo machine then forgets its changes when velkorctl ends). Both are read
// with secure_getenv: a set-user-ID velkorctl has no state file.
std::string Path();

struct State {
    std::string path;  // empty: nowhere to keep it
    bool exists = false;
};

// Finds the state file and checks it and the folders it is kept in as
// above, making the missing folders (0700) first when make; a folder is
// made only below one that passed. Throws CommandError with what is wrong
// and what to do.
State Find(bool make);

}  // namespace velkorctl::demo_state
