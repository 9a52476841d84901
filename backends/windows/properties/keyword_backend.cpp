#include "keyword_backend.h"

#include <algorithm>
#include <string>

#include "text.h"

namespace velkor::windows_backend::properties {
namespace {

using keywords::Keyword;
using keywords::Type;

// What the system said of a registry call, for a person.
std::string SystemWords(LSTATUS status) {
    switch (status) {
    case ERROR_ACCESS_DENIED: return "access is denied (changing an adapter needs an administrator)";
    case ERROR_FILE_NOT_FOUND: return "the adapter's driver key is gone";
    default: return "error " + std::to_string(status);
    }
}

// The place of the keyword name names: by its keyword, else by a display
// name no other keyword has. NIC_SUCCESS, NIC_ERR_INDEX or NIC_ERR_PARAM.
int FindKeyword(const std::vector<Keyword>& keywords, std::string_view name, std::size_t& index, Failure& failure) {
    std::string ansi;
    if (!AnsiFromUtf8(name, ansi)) ansi.clear();
    for (std::size_t i = 0; i < keywords.size(); ++i) {
        if (!ansi.empty() && keywords::SameName(keywords[i].name, ansi)) {
            index = i;
            return NIC_SUCCESS;
        }
    }
    std::string named;
    std::size_t found = 0;
    for (std::size_t i = 0; i < keywords.size(); ++i) {
        if (ansi.empty() || keywords[i].displayName.empty() || !keywords::SameName(keywords[i].displayName, ansi))
            continue;
        named += (found++ == 0 ? "" : ", ") + Utf8FromAnsi(keywords[i].name);
        index = i;
    }
    if (found == 1) return NIC_SUCCESS;
    failure.error = 0;
    if (found > 1) {
        failure.reason = "\"" + std::string(name) + "\" is the name of several properties (" + named +
                         "): give the keyword";
        return NIC_ERR_PARAM;
    }
    failure.reason = "the adapter has no property \"" + std::string(name) + "\"";
    return NIC_ERR_INDEX;
}

}  // namespace

KeywordBackend& TheKeywordBackend() {
    static KeywordBackend backend;
    return backend;
}

int KeywordBackend::ListAdapters(std::vector<AdapterIdentity>& adapters, Failure& failure) {
    adapters.clear();
    keywords_.clear();
    const int status = ListWiredAdapters(adapters_, failure);
    keywords_.resize(adapters_.size());
    adapters.reserve(adapters_.size());
    for (const ListedAdapter& adapter : adapters_) adapters.push_back(adapter.identity);
    return status;
}

int KeywordBackend::Read(std::size_t adapter, std::vector<Keyword>& keywords, Failure& failure) const {
    keywords.clear();
    if (adapter >= adapters_.size()) return NIC_ERR_INDEX;
    const LSTATUS status = keywords::ReadKeywords(adapters_[adapter].driverKeyPath, keywords);
    if (status == ERROR_SUCCESS) return NIC_SUCCESS;
    keywords.clear();
    failure.error = static_cast<int>(status);
    failure.reason = "cannot read the driver key of " + adapters_[adapter].identity.id + ": " + SystemWords(status);
    return status == ERROR_FILE_NOT_FOUND ? NIC_ERR_INDEX : NIC_ERR_DEVICE_SCAN;
}

int KeywordBackend::ReadProperties(std::size_t adapter, Failure& failure) {
    if (adapter >= adapters_.size()) return NIC_ERR_INDEX;
    return Read(adapter, keywords_[adapter], failure);
}

int KeywordBackend::ReadAllProperties(Failure& failure) {
    // Each driver key is a tree of its own: there is no read of them all
    // together to be had. An adapter whose key is gone has no properties,
    // and says so when it is named.
    for (std::size_t adapter = 0; adapter < adapters_.size(); ++adapter) {
        Failure one;
        const int status = Read(adapter, keywords_[adapter], one);
        if (status != NIC_SUCCESS && status != NIC_ERR_INDEX) {
            failure = std::move(one);
            return status;
        }
    }
    return NIC_SUCCESS;
}

std::size_t KeywordBackend::PropertyCount(std::size_t adapter) const {
    return adapter < keywords_.size() ? keywords_[adapter].size() : 0;
}

void KeywordBackend::Describe(std::size_t adapter, std::size_t index, PropertyDescription& out) const {
    const Keyword& keyword = keywords_[adapter][index];
    out.Clear();
    out.name = Utf8FromAnsi(keyword.name);
    out.displayName = Utf8FromAnsi(keyword.displayName);
    out.changeable = keywords::Changeable(keyword);
    out.current = Utf8FromAnsi(keyword.current);
    // An optional keyword without a default is put back by its removal.
    out.hasDefault = keyword.hasDefault || keyword.optional;
    out.defaultValue = keyword.hasDefault ? Utf8FromAnsi(keyword.defaultValue) : std::string();
    if (keywords::IsNumber(keyword.type)) {
        out.kind = Kind::Number;
        out.minimum = keyword.minimum;
        out.maximum = keyword.maximum;
        out.step = keyword.step;
        out.base = keyword.base;
    } else if (keyword.type == Type::Enum) {
        out.kind = Kind::Choice;
        out.choices.reserve(keyword.choices.size());
        for (std::size_t i = 0; i < keyword.choices.size(); ++i)
            out.choices.push_back(PropertyChoice{Utf8FromAnsi(keyword.choices[i].value),
                                                 Utf8FromAnsi(keyword.choices[i].text),
                                                 static_cast<int>(i) == keyword.currentChoice});
    } else if (keyword.type == Type::Edit) {
        out.kind = Kind::Text;
        out.maxLength = static_cast<unsigned>(keywords::TextLimit(keyword));
        out.upperCase = keyword.upperCase;
    } else {
        out.kind = Kind::Fixed;
    }
}

int KeywordBackend::Find(std::size_t adapter, std::string_view name, std::size_t& index, Failure& failure) const {
    return FindKeyword(keywords_[adapter], name, index, failure);
}

int KeywordBackend::Change(std::size_t adapter, std::string_view name, const PropertyValue& value, bool apply,
                           bool& differs, Failure& failure) {
    differs = false;
    // Checked against the driver key as it is now, not as the last read
    // found it; a check alone leaves that read as it was.
    std::vector<Keyword> now;
    if (const int status = Read(adapter, now, failure)) return status;
    std::size_t index = 0;
    if (const int status = FindKeyword(now, name, index, failure)) return status;
    const Keyword& keyword = now[index];

    keywords::Change change;
    const int status = Check(keyword, value, change, differs, failure);
    if (!apply) return status;
    int outcome = status;
    if (status == NIC_SUCCESS && differs) {
        const LSTATUS written = keywords::Apply(adapters_[adapter].driverKeyPath, keyword.name, change);
        if (written != ERROR_SUCCESS) {
            failure.error = static_cast<int>(written);
            failure.reason =
                "the registry refused to store " + Utf8FromAnsi(keyword.name) + ": " + SystemWords(written);
            outcome = WriteStatusOfKeyword(keyword.name, keywords::SameName);
        }
    }
    Failure reading;
    ReadProperties(adapter, reading);
    return outcome;
}

int KeywordBackend::Check(const Keyword& keyword, const PropertyValue& value, keywords::Change& change, bool& differs,
                          Failure& failure) {
    keywords::Checked checked;
    std::string text;
    if (value.isNumber) {
        checked = keywords::CheckNumber(keyword, value.number);
    } else if (AnsiFromUtf8(value.text, text)) {
        checked = keywords::Check(keyword, text);
    } else {
        failure.error = 0;
        failure.reason = "the value holds characters the system's code page cannot store";
        return NIC_ERR_PARAM;
    }
    if (!checked.ok()) {
        failure.error = 0;
        failure.reason = Utf8FromAnsi(checked.reason);
        return checked.refusal == keywords::Refusal::NotChangeable ? NIC_ERR_UNSUPPORTED : NIC_ERR_PARAM;
    }
    differs = !keywords::InPlace(keyword, checked.change);
    change = std::move(checked.change);
    return NIC_SUCCESS;
}

}  // namespace velkor::windows_backend::properties
