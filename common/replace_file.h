// Files written as an editor saves them, for every file the project writes
// (POSIX): the text goes into a file of its own beside the target, under a
// name no other file has, is on disk (fsync) before anything names it as the
// target, and then replaces the target in one rename, so that a reader sees
// the old file or the new one, never half of either. Where the file system
// allows it the new file has no name at all until it is complete
// (O_TMPFILE), so that a process killed while writing leaves nothing.
//
// The name given is the one replaced: a link there is replaced, never
// followed. A caller that follows links (a machine file named on the command
// line) resolves the path first; one that refuses them checks before.
#pragma once

#include <string>

#include <sys/stat.h>

namespace velkor::files {

// What failed, for the caller's message, with the errno.
struct Failure {
    enum Step {
        None,
        Temporary,  // no file could be made beside the target
        Write,      // the new file could not be written to the disk
        Rename,     // it could not take the target's name
    } step = None;
    int error = 0;

    explicit operator bool() const { return step != None; }
};

// The new file's mode, and the owner root gives it (an existing file's, as an
// editor keeps it); null leaves the owner as the process makes it.
struct Content {
    const std::string& text;
    mode_t mode;
    const struct stat* owner = nullptr;
};

// Replaces the file at path with content, and syncs the folder so that the
// rename itself lasts. On failure the file is as it was and no temporary
// file is left.
Failure Replace(const std::string& path, const Content& content);

// Makes a file at path unless one is there already (error EEXIST), never
// replacing one: it appears complete or not at all.
Failure Create(const std::string& path, const Content& content);

// Whether entry, a name in path's folder, is one of the temporary files
// Replace and Create make beside path (".NAME.XXXXXX").
bool IsTemporaryOf(const std::string& entry, const std::string& path);

// The folder of path, "." for a bare name.
std::string FolderOf(const std::string& path);

}  // namespace velkor::files
