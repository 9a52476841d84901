// The adapter the test-only iphlpapi.dll reports, shared with the test that
// writes its device and class key.
#pragma once

namespace velkorctl_fake {

constexpr char kInterface[] = "{5E1F0C0D-0000-4000-8000-00005E102030}";
// The em dash, the ellipsis, U+1F50C (a surrogate pair in UTF-16), and
// enough words that an 80-column console cuts the description.
constexpr wchar_t kDescription[] =
    L"Velkor \u2014 test \U0001F50C adapter\u2026 whose description is long enough to be cut in a console";
// Its connection's name, as an administrator renames one: a space, and
// beyond ASCII.
constexpr wchar_t kConnection[] = L"Kamera \u00DCberwachung 2";

}  // namespace velkorctl_fake
