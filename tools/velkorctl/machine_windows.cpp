// On Windows the machine is the real one: nothing to load and nothing to
// write back. Descriptions and the em dash are printed as UTF-8, which the
// console shows only once told to.
#include <windows.h>

#include "machine.h"

namespace velkorctl::machine {

std::vector<Option> Options() { return {}; }

std::vector<Command> Commands() { return {}; }

void Prepare() { SetConsoleOutputCP(CP_UTF8); }

bool RunOwnCommand() { return false; }

void Commit() {}

}  // namespace velkorctl::machine
