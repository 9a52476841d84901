/*
 * Copies the bytes unchanged in both directions, and the narrowing one never reports a loss.
 */
#include "text.h"

namespace velkor::windows_backend::properties {

std::string Utf8FromAnsi(std::string_view text) { return std::string(text); }

bool AnsiFromUtf8(std::string_view text, std::string& ansi) {
    ansi.assign(text);
    return true;
}

}  // namespace velkor::windows_backend::properties
