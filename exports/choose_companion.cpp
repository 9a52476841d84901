// VelkorProperties.dll works on the machine it runs on, through the keyword
// layer; there is nothing to choose, and nothing of Velkor.dll to see.
#include "choose_properties.h"
#include "backends/windows/properties/keyword_backend.h"

namespace velkor {

PropertyBackend& ChosenProperties() { return windows_backend::properties::TheKeywordBackend(); }

}  // namespace velkor
