// What each command does, one file of commands/ each: the functions the
// table's rows run (table.cpp). A command that cannot be carried out throws
// CommandError (failure.h) with the words of the machine in use.
#pragma once

#include "command.h"

namespace velkorctl {

void List(const Arguments& arguments);
void Show(const Arguments& arguments);
// The values of the properties named, one a line (get ADAPTER NAME...).
void Get(const Arguments& arguments);
// Every request for every selected adapter is checked against its record
// first, the way the setters check them, and then made in order, adapter by
// adapter; a value that is already current is not written (outcome.h).
void Set(const Arguments& arguments);
void Reset(const Arguments& arguments);
// Linux: the .link files that make settings last (lasting.h); refused with
// a reason on Windows.
void Persist(const Arguments& arguments);
void Unpersist(const Arguments& arguments);
void Props(const Arguments& arguments);
void Codes(const Arguments& arguments);
void HelpOn(const Arguments& arguments);
// For shell completion: what may come at the last of the words given, one
// a line.
void CompleteWords(const Arguments& arguments);

// The commands only this build has, after the table's: natively
// dump-machine (dump_machine.cpp), none on Windows (windows.cpp).
std::vector<const Command*> PlatformCommands();

}  // namespace velkorctl
