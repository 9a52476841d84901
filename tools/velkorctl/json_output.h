// JSON as velkorctl writes it: the document type, the schema's version, and
// the style the command line asked for.
#pragma once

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

// -1, the record's "nothing", as null.
inline Json OrNull(int32_t value) { return value == -1 ? Json(nullptr) : Json(value); }

}  // namespace velkorctl
