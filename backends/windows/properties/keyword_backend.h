// The property operations on Windows, and natively over the stand-in
// machine: every keyword of an adapter's driver key, as the keyword layer
// reads, checks and writes them (backends/windows/keywords/), described in
// the model's words. The table of this system is the driver key's own: a
// keyword's type says its kind (int, long, word and dword a Number, enum a
// Choice, edit a Text, any other a Fixed value the page has no control for).
//
// Not part of Velkor.dll: VelkorProperties.dll on Windows, and natively
// libVelkor.so.1, are built on it.
#pragma once

#include <vector>

#include "adapters.h"
#include "backends/properties.h"
#include "backends/windows/keywords/driver_keywords.h"

namespace velkor::windows_backend::properties {

class KeywordBackend final : public PropertyBackend {
public:
    int ListAdapters(std::vector<AdapterIdentity>& adapters, Failure& failure) override;
    int ReadProperties(std::size_t adapter, Failure& failure) override;
    int ReadAllProperties(Failure& failure) override;
    std::size_t PropertyCount(std::size_t adapter) const override;
    void Describe(std::size_t adapter, std::size_t index, PropertyDescription& out) const override;
    int Find(std::size_t adapter, std::string_view name, std::size_t& index, Failure& failure) const override;
    int Change(std::size_t adapter, std::string_view name, const PropertyValue& value, bool apply, bool& differs,
               Failure& failure) override;

private:
    // Every keyword of the adapter's driver key into keywords: NIC_SUCCESS,
    // NIC_ERR_INDEX where the key is gone, NIC_ERR_DEVICE_SCAN where it
    // cannot be read.
    int Read(std::size_t adapter, std::vector<keywords::Keyword>& keywords, Failure& failure) const;
    // value checked for keyword as the system's page checks it, and the
    // change it makes.
    static int Check(const keywords::Keyword& keyword, const PropertyValue& value, keywords::Change& change,
                     bool& differs, Failure& failure);

    std::vector<ListedAdapter> adapters_;
    std::vector<std::vector<keywords::Keyword>> keywords_;  // each adapter's, as last read
};

// The process's one, which owns nothing until the first list.
KeywordBackend& TheKeywordBackend();

}  // namespace velkor::windows_backend::properties
