// Where Windows keeps a network adapter's driver settings, below
// HKEY_LOCAL_MACHINE: its class key, the class root followed by its driver
// key, holds its identifiers and the current value of each advanced property
// under the property's keyword; Ndi\Params\KEYWORD describes a keyword (a
// range's max, min and step, an enumeration's Enum subkey, whose value names
// are its numbers), and Ndi\Interfaces says what the adapter is (LowerRange).
// One definition for the engine, which reads it, and for whoever lays out a
// machine for the engine to read. Beside it, where the system keeps the
// adapter's connection.
#pragma once

namespace velkor::platform::registry {

inline constexpr char kClassRoot[] = "SYSTEM\\CurrentControlSet\\Control\\Class\\";
inline constexpr char kParamsPath[] = "\\Ndi\\Params\\";
inline constexpr char kEnumPath[] = "\\Enum";
inline constexpr char kInterfacesPath[] = "\\Ndi\\Interfaces";

// Values of the class key.
inline constexpr char kDeviceInstanceId[] = "DeviceInstanceID";
inline constexpr char kNetCfgInstanceId[] = "NetCfgInstanceId";
// A value of Ndi\Interfaces: "ethernet", "wifi", ...
inline constexpr char kLowerRange[] = "LowerRange";
// Values of a range's Ndi\Params\KEYWORD.
inline constexpr char kMaximum[] = "max";
inline constexpr char kMinimum[] = "min";
inline constexpr char kStep[] = "step";

// The connection's name ("Ethernet 2") of the adapter whose NetCfgInstanceId
// follows the root: the value Name of its Connection subkey, which the IP
// Helper table gives as FriendlyName.
inline constexpr char kConnectionRoot[] =
    "SYSTEM\\CurrentControlSet\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\";
inline constexpr char kConnectionPath[] = "\\Connection";
inline constexpr char kConnectionName[] = "Name";

}  // namespace velkor::platform::registry
