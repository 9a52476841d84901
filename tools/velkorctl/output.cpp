/*
 * Puts checked buffers under std::cout and, on a console, std::cerr, and lays out text by the
 * columns it takes. CheckStandardOutput swaps the buffers, so it has to run before anything is
 * printed; from then on output goes through CheckedOutput to stdout or through ConsoleText to a
 * console, and the first error is kept. FinishStandardOutput closes stdout and hands that error
 * back. PrintTable rests on Width and Fit, which measure decoded characters rather than bytes.
 */
#include "output.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>

#include "escape.h"
#include "terminal.h"
#include "utf16.h"

namespace velkorctl::output {
namespace {

using velkor::text::DecodeUtf8;

// Text on its way to a console: whole UTF-8 characters are passed on as they
// come, the start of one split between two writes is kept for the next, so
// that no character reaches the console in halves.
class ConsoleText {
public:
    explicit ConsoleText(int stream) : stream_(stream) {}

    bool Write(const char* text, std::size_t size) {
        pending_.append(text, size);
        const std::size_t whole = WholeCharacters(pending_);
        // A character still incomplete is no failure: its bytes wait in pending_ for the next
        // write or for Drain.
        if (whole == 0) return true;
        const bool written = terminal::WriteToConsole(stream_, std::string_view(pending_).substr(0, whole));
        pending_.erase(0, whole);
        return written;
    }
    // What is left, a broken character included (it shows as U+FFFD).
    bool Drain() {
        const bool written = terminal::WriteToConsole(stream_, pending_);
        pending_.clear();
        return written;
    }

private:
    // The length of the longest start of text that ends on a character's end.
    static std::size_t WholeCharacters(const std::string& text) {
        const std::size_t size = text.size();
        // Looks back for the last lead byte. With E2 82 of a three-byte character at the end, 82
        // is skipped, E2 at back 2 wants 3 bytes, and the result is size - 2; once the third byte
        // is there, back is 3 and the whole text counts.
        for (std::size_t back = 1; back <= 4 && back <= size; ++back) {
            const auto byte = static_cast<unsigned char>(text[size - back]);
            if ((byte & 0xC0) == 0x80) continue;  // a continuation byte
            const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
            return length > back ? size - back : size;
        }
        // Empty, or with no lead byte among the last four: waiting would not complete such text,
        // so it is all passed on.
        return size;
    }

    int stream_;
    std::string pending_;
};

// std::cerr's buffer when standard error is a console.
class ConsoleError final : public std::streambuf {
protected:
    int overflow(int c) override {
        // An eof argument carries no character to write; not_eof gives a value that means success.
        if (c == traits_type::eof()) return traits_type::not_eof(c);
        const char byte = static_cast<char>(c);
        return text_.Write(&byte, 1) ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* text, std::streamsize size) override {
        return text_.Write(text, static_cast<std::size_t>(size)) ? size : 0;
    }

private:
    ConsoleText text_{2};
};

// std::cout's buffer: straight into stdout's, or a console's when it is one,
// errno taken at the call that failed rather than at exit, when anything
// since may have changed it.
class CheckedOutput final : public std::streambuf {
public:
    int Finish() {
        // A second call does nothing but return the error kept by the first, as stdout may be
        // closed just once.
        if (closed_) return error_;
        Flush();
        // Drain follows the flush and comes before closed_ is set; it lets out a character whose
        // end never came.
        if (console_ && error_ == 0 && !console_->Drain()) error_ = EIO;
        closed_ = true;
        if (std::fclose(stdout) != 0 && error_ == 0) error_ = errno != 0 ? errno : EIO;
        return error_;
    }

protected:
    int overflow(int c) override {
        if (c == traits_type::eof()) return traits_type::not_eof(c);
        const char byte = static_cast<char>(c);
        return Put(&byte, 1) ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* text, std::streamsize size) override {
        return Put(text, static_cast<std::size_t>(size)) ? size : 0;
    }
    int sync() override { return Flush() ? 0 : -1; }

private:
    bool Put(const char* text, std::size_t size) {
        // The first error sticks: later writes fail here without reaching stdout, so error_ keeps
        // telling the original cause.
        if (closed_ || error_ != 0) return false;
        if (console_) {
            if (console_->Write(text, size)) return true;
            error_ = EIO;
            return false;
        }
        // Cleared first, so that a failure which sets no errno is told as EIO and not as some
        // older error.
        errno = 0;
        if (std::fwrite(text, 1, size, stdout) != size) {
            error_ = errno != 0 ? errno : EIO;
            return false;
        }
        return true;
    }
    bool Flush() {
        if (closed_ || error_ != 0) return error_ == 0;
        errno = 0;
        if (std::fflush(stdout) != 0) {
            error_ = errno != 0 ? errno : EIO;
            return false;
        }
        return true;
    }

    int error_ = 0;
    bool closed_ = false;
    // Decided once, before the first write.
    std::optional<ConsoleText> console_ = terminal::IsConsole(1) ? std::optional<ConsoleText>(1) : std::nullopt;
};

CheckedOutput& Checked() {
    // Never destroyed: std::cout may be flushed while the program exits.
    static CheckedOutput* checked = new CheckedOutput;
    return *checked;
}

}  // namespace

void CheckStandardOutput() {
    std::cout.rdbuf(&Checked());
    if (terminal::IsConsole(2)) {
        // Never destroyed, like std::cout's.
        static ConsoleError* error = new ConsoleError;
        std::cerr.rdbuf(error);
    }
}

int FinishStandardOutput() {
    std::cout.flush();
    const int error = Checked().Finish();
    return error == EPIPE ? 0 : error;
}

namespace {

std::vector<std::string>& Changes() {
    static std::vector<std::string> changes;
    return changes;
}

}  // namespace

void Changed(const std::string& sentence) { Changes().push_back(sentence); }

const std::vector<std::string>& ChangesMade() { return Changes(); }

const char* None() { return terminal::ShowsUnicode() ? "\u2014" : "-"; }

const char* Ellipsis() { return terminal::ShowsUnicode() ? "\u2026" : "..."; }

std::string Escape(const std::string& utf8) { return velkor::text::Escaped(utf8); }

std::string ShellQuoted(const std::string& text) {
    std::string out = "'";
    // A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote
    // and opens them again: it's becomes 'it'\''s'.
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string ShellWord(const std::string& word) {
    // An empty word is quoted too, as the shell would otherwise drop it.
    if (!word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._:/@%+=-") ==
                             std::string::npos)
        return word;
    return ShellQuoted(word);
}

std::size_t Width(const std::string& utf8) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t c = 0;
        // A byte that does not decode counts as one column. DecodeUtf8 moves i on, the loop having
        // no step of its own.
        width += DecodeUtf8(utf8, i, c) ? static_cast<std::size_t>(terminal::CharWidth(c)) : 1;
    }
    return width;
}

std::string Fit(const std::string& text, std::size_t width) {
    if (Width(text) <= width) return text;
    const std::string ellipsis = Ellipsis();
    // Width 10 with "..." leaves room for 7 columns of text.
    const std::size_t room = width > Width(ellipsis) ? width - Width(ellipsis) : 0;
    std::string out;
    std::size_t used = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        char32_t c = 0;
        const std::size_t w = DecodeUtf8(text, i, c) ? static_cast<std::size_t>(terminal::CharWidth(c)) : 1;
        if (used + w > room) break;
        used += w;
        out.append(text, start, i - start);
    }
    // Marks that take no column belong to the character before them.
    return out + ellipsis;
}

void PrintTable(const std::vector<std::vector<std::string>>& rows, const std::vector<std::size_t>& shrinkable) {
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        widths.resize(std::max(widths.size(), row.size()));
        for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], Width(row[c]));
    }
    // widths keeps the natural widths, so that the printing loop can tell which columns were
    // narrowed.
    std::vector<std::size_t> fitted = widths;
    if (!rows.empty() && !shrinkable.empty() && terminal::IsTerminal()) {
        std::size_t total = 0;
        for (std::size_t w : widths) total += w;
        // Two spaces between neighbours: columns of 10, 20 and 30 take 60 + 4 = 64.
        total += widths.empty() ? 0 : 2 * (widths.size() - 1);
        const std::size_t limit = terminal::Columns();
        for (std::size_t column : shrinkable) {
            if (total <= limit || column >= widths.size()) continue;
            const std::size_t floor = std::max<std::size_t>(Width(rows[0][column]), 4);
            // Keeps the unsigned subtraction below from wrapping when a column is narrower than
            // the floor of 4.
            if (fitted[column] <= floor) continue;
            // With total 100, limit 80 and a column of 30 under a header of 12, the cut is min(20,
            // 18) = 18; the next shrinkable column is asked for the other 2.
            const std::size_t cut = std::min(total - limit, fitted[column] - floor);
            fitted[column] -= cut;
            total -= cut;
        }
    }
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            const std::string cell = fitted[c] < widths[c] ? Fit(row[c], fitted[c]) : row[c];
            line += cell;
            // The cell is measured again because a cut one may fall short of its column, where a
            // wide character did not fit. The last cell gets no padding.
            if (c + 1 < row.size()) line += std::string(fitted[c] - Width(cell) + 2, ' ');
        }
        std::cout << line << "\n";
    }
}

}  // namespace velkorctl::output
