// Text for a person: escaped, measured in terminal columns, and fitted to
// the terminal when there is one.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace velkorctl::output {

// Standard output, checked the way coreutils' close_stdout checks it: every
// write through std::cout is checked as it is made and the first failure's
// errno kept; once one failed nothing more is written. Where standard output
// or standard error is a Windows console, the text goes to it as UTF-16
// (see terminal::IsConsole); elsewhere the UTF-8 bytes, unchanged.
void CheckStandardOutput();
// Flushes and closes standard output, once the command is done: the errno
// of the first failed write, flush or close, 0 when everything arrived. A
// pipe whose reader has gone (EPIPE) is no failure worth a word: its reader
// asked for no more.
int FinishStandardOutput();

// A change the command made to the machine or to its files, as the sentence
// standard output says it in ("Set receive buffers of adapter 0 (...) from
// 256 to 264."): should standard output fail to carry it, main says it
// again on standard error, so that whoever reads the failure knows what was
// done all the same. ChangesMade: every one, in order.
void Changed(const std::string& sentence);
const std::vector<std::string>& ChangesMade();

// "—" where the locale can show it, else "-": a value that is not there.
const char* None();
// "…" or "...": the end of text that was cut.
const char* Ellipsis();

// Text from the machine made safe for a terminal: control characters
// (C0, DEL, C1) and the bidirectional overrides written as \t, \n, \r,
// \xHH or \uHHHH, and a byte that is not UTF-8 as \xHH. Nothing else
// changes, a backslash included (device IDs are full of them).
std::string Escape(const std::string& utf8);

// text in single quotes, as a shell takes it back whole.
std::string ShellQuoted(const std::string& text);
// A word as the shell takes it back: as it is where that is safe, else
// ShellQuoted.
std::string ShellWord(const std::string& word);

// Columns the (escaped) text takes on a terminal.
std::size_t Width(const std::string& utf8);

// text cut to at most width columns, ending in the ellipsis when cut.
std::string Fit(const std::string& text, std::size_t width);

// Left-aligned columns, two spaces apart. When standard output is a
// terminal narrower than the table, the columns in shrinkable are narrowed
// in that order, each to no less than its header, cells cut with the
// ellipsis; into a pipe nothing is ever cut.
void PrintTable(const std::vector<std::vector<std::string>>& rows, const std::vector<std::size_t>& shrinkable = {});

}  // namespace velkorctl::output
