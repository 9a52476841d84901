#include "json_output.h"

#include <charconv>
#include <iostream>
#include <string>

#include "terminal.h"

namespace velkorctl {
namespace {

OutputStyle style;

// A text that JSON takes as it is: printable ASCII without quote or
// backslash. Every other text is nlohmann's to escape (control characters,
// and bytes that are not UTF-8, which it replaces).
bool Plain(const std::string& text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F || c == '"' || c == '\\') return false;
    }
    return true;
}

void Quote(const std::string& text, std::string& out) {
    if (!Plain(text)) {
        out += Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
        return;
    }
    out += '"';
    out += text;
    out += '"';
}

template <typename Integer>
void Number(Integer value, std::string& out) {
    char digits[24];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, end.ptr);
}

// The document as nlohmann's dump writes it, byte for byte, but its texts
// copied whole where they need no escape: show of every property of many
// adapters is mostly such texts, which dump takes a character at a time.
void Write(const Json& value, int indent, int depth, std::string& out) {
    const auto newline = [&](int level) {
        if (indent < 0) return;
        out += '\n';
        out.append(static_cast<std::size_t>(indent * level), ' ');
    };
    switch (value.type()) {
    case Json::value_t::object: {
        if (value.empty()) {
            out += "{}";
            return;
        }
        out += '{';
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            if (!first) out += ',';
            first = false;
            newline(depth + 1);
            Quote(key, out);
            out += indent < 0 ? ":" : ": ";
            Write(member, indent, depth + 1, out);
        }
        newline(depth);
        out += '}';
        return;
    }
    case Json::value_t::array: {
        if (value.empty()) {
            out += "[]";
            return;
        }
        out += '[';
        bool first = true;
        for (const Json& element : value) {
            if (!first) out += ',';
            first = false;
            newline(depth + 1);
            Write(element, indent, depth + 1, out);
        }
        newline(depth);
        out += ']';
        return;
    }
    case Json::value_t::string:
        Quote(value.get_ref<const std::string&>(), out);
        return;
    // Numbers and literals written as dump writes them, without making a
    // serializer (and asking the locale) for each.
    case Json::value_t::number_integer:
        Number(value.get<Json::number_integer_t>(), out);
        return;
    case Json::value_t::number_unsigned:
        Number(value.get<Json::number_unsigned_t>(), out);
        return;
    case Json::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        return;
    case Json::value_t::null:
        out += "null";
        return;
    default:
        out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
        return;
    }
}

}  // namespace

void SetOutputStyle(const OutputStyle& chosen) { style = chosen; }

const OutputStyle& Style() { return style; }

// As ip -j does. Text from the machine that is not UTF-8 (registry text is
// in the ANSI code page) is replaced, not fatal.
void PrintJson(const Json& document) {
    const int indent = style.pretty || terminal::IsTerminal() ? 2 : -1;
    std::string text;
    Write(document, indent, 0, text);
    std::cout << text << "\n";
}

void PrintJsonList(const Json& head, const char* key, std::size_t count,
                   const std::function<Json(std::size_t)>& element) {
    const int indent = style.pretty || terminal::IsTerminal() ? 2 : -1;
    const std::string line = indent < 0 ? "" : "\n";
    const std::string in1 = indent < 0 ? "" : std::string(static_cast<std::size_t>(indent), ' ');
    const std::string in2 = in1 + in1;
    std::string text = "{";
    for (const auto& [name, member] : head.items()) {
        text += line + in1;
        Write(Json(name), indent, 1, text);
        text += indent < 0 ? ":" : ": ";
        Write(member, indent, 1, text);
        text += ",";
    }
    text += line + in1;
    Write(Json(key), indent, 1, text);
    text += indent < 0 ? ":" : ": ";
    if (count == 0) {
        std::cout << text << "[]" << line << "}\n";
        return;
    }
    text += "[";
    for (std::size_t k = 0; k < count; ++k) {
        text += (k == 0 ? "" : ",") + line + in2;
        Write(element(k), indent, 2, text);
        std::cout << text;
        text.clear();
    }
    std::cout << line << in1 << "]" << line << "}\n";
}

}  // namespace velkorctl
