// What velkorctl does differently per platform, behind one interface; CMake
// compiles target_native.cpp or target_windows.cpp.
//
// Natively the library runs against the stand-in machine, which has to be
// given a machine before the first export is called: the demo machine (its
// state kept between commands in the user's state folder), or a
// description file (--machine) that changes are written back to. On Windows
// the machine is the real one and there is nothing to load or keep.
#pragma once

#include <string>
#include <vector>

#include "failure.h"

namespace velkorctl::target {

// What the platform adds to the command line, as data, so that only the
// command-line parser's own source has to compile CLI11.
struct Option {
    const char* name;      // "--machine"
    const char* typeName;  // "FILE"; empty for a flag
    const char* help;
    std::string* value;    // an option's value
    bool* flag;            // a flag's state
};
std::vector<Option> Options();

// Called before Prepare when the command will change the machine (set and
// reset, not their dry runs): the machine is then opened to be kept.
void WillChange();
// Whether the platform's options alone make a command line (--reset-demo).
bool AcceptsNoCommand();

// Runs once the command line is parsed, before any export is called.
// Throws CommandError.
void Prepare();
// Runs after a command changed the machine: keeps the change. Throws
// NotKept; the place the machine is kept then holds what it held before.
void Commit();
// Where changes are kept, for messages ("m.json"); empty when the machine
// keeps them itself. Forgets(): changes are lost when velkorctl ends.
std::string KeptIn();
bool Forgets();

// Whether the machine in use is the live Linux system rather than a
// stand-in machine (which speaks Windows) or Windows itself. Known from the
// options and the environment, so also before Prepare.
bool LiveLinux();

// Natively: the machine in use as a description, the live machine
// described from the records the library lists. Throws CommandError.
std::string Describe();

}  // namespace velkorctl::target
