// The registry's narrow texts are in the system's ANSI code page; the
// property calls speak UTF-8. On Windows the two are converted through
// UTF-16 (text_windows.cpp); the stand-in machine's narrow texts are UTF-8
// already (text_standin.cpp).
#pragma once

#include <string>
#include <string_view>

namespace velkor::windows_backend::properties {

std::string Utf8FromAnsi(std::string_view text);
// False where the code page has no character for one of text's.
bool AnsiFromUtf8(std::string_view text, std::string& ansi);

}  // namespace velkor::windows_backend::properties
