// JSON as velkorctl writes it: the document type, the schema's version, and
// the style the command line asked for.
#pragma once

#include <cstddef>
#include <functional>

#include <nlohmann/json.hpp>

namespace velkorctl {

using Json = nlohmann::ordered_json;

// The schema of --json output; bumped only when a field changes meaning or
// goes away (new fields may be added within one version).
constexpr int kSchemaVersion = 2;

// How output is written: --json, and --pretty for indented JSON into a pipe.
struct OutputStyle {
    bool json = false;
    bool pretty = false;
};
void SetOutputStyle(const OutputStyle& style);
const OutputStyle& Style();

// Indented for a person at a terminal (or with --pretty), one line for a
// program reading a pipe.
void PrintJson(const Json& document);
// The same for a document whose last field is a list made one element at a
// time: head's fields, then key with count elements, each made by element
// and written before the next is made, so that a long list is never whole
// in memory. The text is PrintJson's of the whole document.
void PrintJsonList(const Json& head, const char* key, std::size_t count,
                   const std::function<Json(std::size_t)>& element);

// -1, the record's "nothing", as null.
inline Json OrNull(int32_t value) { return value == -1 ? Json(nullptr) : Json(value); }

}  // namespace velkorctl
