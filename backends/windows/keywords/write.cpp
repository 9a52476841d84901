#include "driver_keywords.h"

namespace velkor::windows_backend::keywords {

LSTATUS Apply(const std::string& driverKeyPath, const std::string& keyword, const Change& change) {
    if (change.action == Change::Action::Remove)
        return registry::DeleteValue(HKEY_LOCAL_MACHINE, driverKeyPath, keyword);
    return registry::SetString(HKEY_LOCAL_MACHINE, driverKeyPath, keyword, change.text);
}

}  // namespace velkor::windows_backend::keywords
