// Reading a fuzz input: the script is read a byte at a time; an input that
// ends early reads as zeros, and texts longer than what is left are padded
// with a pattern, so that short inputs still reach long registry data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace velkor::fuzz {

constexpr char kClassRoot[] = "SYSTEM\\CurrentControlSet\\Control\\Class\\";
constexpr char kNetClass[] = "{4d36e972-e325-11ce-bfc1-08002be10318}";

class Input {
public:
    Input(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool Done() const { return pos_ >= size_; }
    // Little-endian. Every read is its own statement: C++ leaves the order
    // in which a call's arguments are evaluated to the compiler, and the
    // seed corpus depends on the order of the reads.
    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t Short() {
        const uint16_t low = Byte();
        return static_cast<uint16_t>(low | Byte() << 8);
    }
    uint32_t Word() {
        const uint32_t low = Short();
        return low | static_cast<uint32_t>(Short()) << 16;
    }
    uint64_t Long() {
        const uint64_t low = Word();
        return low | static_cast<uint64_t>(Word()) << 32;
    }
    std::size_t Choice(std::size_t n) { return Byte() % n; }
    bool Flag() { return (Byte() & 1) != 0; }

    // n bytes of the input, padded with letters once it runs out.
    std::string Raw(std::size_t n) {
        std::string text;
        text.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
            text.push_back(pos_ < size_ ? static_cast<char>(data_[pos_++]) : static_cast<char>('A' + i % 26));
        return text;
    }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// Lengths on either side of every buffer the library reads into.
inline constexpr std::size_t kLengths[] = {0, 1, 2, 15, 16, 254, 255, 256, 257, 300, 511, 512, 1000, 2046, 2047, 2048, 2049};

inline const char* const kWords[] = {
    "PCI", "USB", "wifi", "ethernet", "vwifi,ethernet", "*JumboPacket", "MaxPacketSize", "JumboPacket",
    "*ReceiveBuffers", "RxBufferSize", "*TransmitBuffers", "TxBufferSize", "max", "min", "step", "Enum",
    "DeviceInstanceID", "NetCfgInstanceId", "LowerRange", "1514", "9014", "0", "-1", "2147483647",
    "-2147483648", "2147483648", "99999999999999999999", " 42", "+7", "-", "12abc", "\"", " ", "a b",
};

// n characters counting up from first, wrapping every ten.
std::string Pattern(std::size_t n, char first);
// A number as registry text may hold one: signs, blanks, junk around it.
std::string Number(Input& in);
// Registry text of any kind: raw input, numbers, lengths on either side of
// a buffer, the library's own words, a NUL inside.
std::string Text(Input& in);

// A text shown in a trace: control bytes escaped, long ones shortened.
std::string Printable(const std::optional<std::string>& text);
// A registry path in a trace, without the class root every one shares.
std::string ShortPath(const std::string& path);

// "{4d36e972-...}\\000N" and its class key.
std::string DriverKeyFor(int n);
std::string ClassKeyOf(const std::string& driverKey);

}  // namespace velkor::fuzz
