// Between the description format (description.cpp) and the files it is read
// from (description_file.cpp, machine_file.cpp): the document's bytes as the
// parser asks for them, so that a file is never held whole in memory.
// Private to the stand-in's own sources.
#pragma once

#include <string>
#include <string_view>

#include "description.h"

namespace machines::detail {

// Where a description's bytes come from, a block at a time.
class DescriptionInput {
public:
    virtual ~DescriptionInput() = default;
    // The next bytes of the document; empty at its end. An input that fails
    // (a read error, too many bytes) ends there and keeps what went wrong
    // for its owner to report.
    virtual std::string_view NextBlock() = 0;
};

// Resets the machine and builds it from the document, which is read once,
// from start to end, and never all at once. On error the machine is left
// reset and DescriptionError is thrown; its text names the place in the
// document, not the file.
void LoadMachineFrom(DescriptionInput& input);

// "message" for a description read from path: the file named (escaped) in
// front of what went wrong.
std::string InFile(const std::string& path, const std::string& message);

// Description files (description_file.cpp). A description is read from a
// regular file of at most kMaxDescriptionBytes, and no more than that many
// bytes and one are ever read: a FIFO would block, a device would never end.

// Opened for reading without blocking on a FIFO or taking a terminal, not
// yet checked; a link refused unless links says to follow it. Throws
// DescriptionError naming the file.
int OpenDescription(const std::string& path, Links links = Links::Follow);
// The message of a file that could not be opened for doing, by errno.
std::string CannotOpen(const std::string& path, const std::string& doing, int error);
// Throws unless fd is a regular file no larger than the limit.
void CheckDescription(int fd, const std::string& path);
// Loads the machine from fd, read from where it stands to its end.
void LoadMachineFromFile(int fd, const std::string& path);

}  // namespace machines::detail
