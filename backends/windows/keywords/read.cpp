#include "detail.h"
#include "driver_keywords.h"
#include "registry_layout.h"

namespace velkor::windows_backend::keywords {

std::string DriverKeyPath(const std::string& driverKey) {
    return platform::registry::kClassRoot + driverKey;
}

// Each key is opened once, relative to its parent, and read in one pass: a
// call per value, not an open, a query and a close per value.
LSTATUS ReadKeywords(const std::string& driverKeyPath, std::vector<Keyword>& keywords) {
    const registry::Key driver = registry::Key::Open(HKEY_LOCAL_MACHINE, driverKeyPath);
    if (!driver.valid()) return driver.status();
    const registry::Key params = driver.OpenSubkey("Ndi\\Params");
    if (!params.valid()) return params.status() == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : params.status();
    std::vector<std::string> names;
    if (const LSTATUS status = params.SubkeyNames(names); status != ERROR_SUCCESS) return status;

    std::vector<registry::Value> values, choices;
    for (const std::string& name : names) {
        if (detail::IsReserved(name)) continue;
        const registry::Key key = params.OpenSubkey(name);
        values.clear();
        choices.clear();
        DWORD subkeys = 0;
        if (key.Values(values, &subkeys) != ERROR_SUCCESS) continue;
        // The type decides whether there are choices to read, as on the page.
        if (subkeys > 0 && detail::TypeOf(values) == Type::Enum) key.OpenSubkey("enum").Values(choices);
        registry::Value stored;
        const bool hasStored = driver.Query(name, stored) == ERROR_SUCCESS;
        keywords.push_back(Describe(name, values, choices, hasStored ? &stored : nullptr));
    }
    return ERROR_SUCCESS;
}

}  // namespace velkor::windows_backend::keywords
