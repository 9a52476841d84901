/*
 * Turns the names given to list -o, or a default set, into columns, and gathers one row of data
 * for each chosen adapter. ChosenColumns runs first and looks each name up in a fixed table; a
 * name that is not there becomes a property column, told apart by a number from 0 up. ListRows
 * takes those columns, points each row at the snapshot and asks the library for properties only
 * when a property column is present. A fixed column's cell comes from its text function, a
 * property column's from the row's properties at its number. A mistyped name is therefore noticed
 * only in ListRows, when no listed adapter has such a property.
 */
#include "columns.h"

#include <algorithm>
#include <map>

#include "command.h"
#include "failure.h"
#include "output.h"
#include "records.h"
#include "target.h"
#include "velkor_properties.h"

namespace velkorctl {
namespace {

// The record's -1 means there is no value and gives an empty cell; 0 is a real value and prints as
// "0".
std::string Or(int32_t value) { return value == -1 ? std::string() : std::to_string(value); }

// Takes the array by reference so that its size is deduced and handed to Text; a plain pointer
// would not compile here.
template <std::size_t N>
std::string Field(const char (&text)[N]) {
    return Text(text, N);
}

// A column the machine in use has, whatever it is.
Column Of(const char* name, const char* header, const char* help, std::string (*text)(const ListRow&)) {
    return {.name = name, .header = header, .help = help, .text = text};
}

// A column of what the kernel tells of an interface.
Column Kernels(const char* name, const char* header, const char* help, std::string (*text)(const ListRow&)) {
    // linuxOnly guards these functions: most of them dereference r.facts without a test, and
    // ChosenColumns refuses a flagged column unless the machine is the live Linux one.
    return {.name = name, .header = header, .help = help, .text = text, .linuxOnly = true};
}

// The order here is the order in which Known and ColumnHelp list the names. Names must be unique,
// since Named returns the first match.
const std::vector<Column> kColumns = {
    Of("index", "#", "the adapter's index, as the library lists it",
       [](const ListRow& r) { return std::to_string(r.index); }),
    Of("name", "Name", "what the system calls it: on Linux the interface name, on Windows the connection name",
       [](const ListRow& r) { return *r.name; }),
    Of("id", "Id", "its NetCfgInstanceId: on Windows its GUID, on Linux the interface name",
       [](const ListRow& r) { return NetCfgInstanceId(*r.info); }),
    // A disabled Windows adapter is missing from the IP Helper table, so it
    // has no description: what identifies it is its device instance ID.
    Of("description", "Description", "what the driver or the hardware database calls the device",
       [](const ListRow& r) {
           const std::string description = Description(*r.info);
           return description.empty() ? DeviceInstanceId(*r.info) : description;
       }),
    Of("mac", "MAC", "its MAC address, as the system writes it",
       [](const ListRow& r) { return target::LiveLinux() ? ColonMac(Mac(*r.info)) : Mac(*r.info); }),
    Of("speed", "Speed", "the link speed: 100M, 1G, 2.5G",
       [](const ListRow& r) { return r.info->LinkSpeed < 0 ? std::string() : ShortSpeed(r.info->LinkSpeed); }),
    Of("state", "State", "on Linux up, down or no-carrier; on Windows up, down or disabled",
       [](const ListRow& r) { return State(*r.info); }),
    Kernels("mtu", "MTU", "the MTU",
            [](const ListRow& r) {
                const std::optional<int32_t> mtu = Mtu(*r.info, r.facts);
                return mtu ? std::to_string(*mtu) : std::string();
            }),
    Of("jumbo", "Jumbo", "jumbo packets: on, off, or the value where it is neither",
       [](const ListRow& r) { return r.info->JumboPacket == -1 ? std::string() : JumboState(*r.info, r.facts); }),
    Of("rx", "Rx", "receive buffers (on Linux the RX ring size)",
       [](const ListRow& r) { return Or(r.info->ReceiveBuffers); }),
    Of("tx", "Tx", "transmit buffers (on Linux the TX ring size)",
       [](const ListRow& r) { return Or(r.info->TransmitBuffers); }),
    Kernels("driver", "Driver", "the device's driver", [](const ListRow& r) { return Field(r.facts->driver); }),
    Kernels("bus", "Bus", "its PCI address or USB port path",
            [](const ListRow& r) { return Field(r.facts->busAddress); }),
    Kernels("vendor", "Vendor", "the vendor's name, from the hardware database",
            [](const ListRow& r) { return Field(r.facts->vendor); }),
    Kernels("model", "Model", "the product's name, from the hardware database",
            [](const ListRow& r) { return Field(r.facts->model); }),
    Kernels("ifindex", "Ifindex", "the interface's index in velkorctl's network namespace",
            [](const ListRow& r) { return std::to_string(r.facts->ifindex); }),
    Kernels("permanent-mac", "Permanent MAC", "the MAC address burnt into the device",
            [](const ListRow& r) { return Field(r.facts->permanentAddress); }),
    Of("device-instance", "Device instance", "its device instance ID, as Windows forms it",
       [](const ListRow& r) { return DeviceInstanceId(*r.info); }),
    Of("driver-key", "Driver key", "its driver key, as Windows forms it",
       [](const ListRow& r) { return DriverKey(*r.info); }),
};

// The match is exact, case included. A null result is no error: ChosenColumns then takes the name
// for a property's.
const Column* Named(const std::string& name) {
    for (const Column& column : kColumns)
        if (name == column.name) return &column;
    return nullptr;
}

std::vector<std::string> Split(const std::string& wanted) {
    std::vector<std::string> names;
    std::string name;
    // The added comma ends the last name too, so no step is needed after the loop: "rx,tx" is read
    // as "rx,tx,". Blanks are kept, so "rx, tx" gives "rx" and " tx".
    for (const char c : wanted + ",") {
        if (c != ',') {
            name += c;
            continue;
        }
        // An empty name comes from a leading, doubled or trailing comma: "rx," is read as "rx,,",
        // and the second comma finds nothing gathered.
        if (name.empty()) Usage("list -o takes column names with commas between, not \"" + output::Escape(wanted) + "\"",
                                "list");
        names.push_back(name);
        name.clear();
    }
    return names;
}

// Names only the columns usable on the machine in use, so that a message never suggests one that
// would be refused in turn.
std::string Known() {
    std::string names;
    for (const Column& column : kColumns)
        if (!column.linuxOnly || target::LiveLinux()) names += (names.empty() ? "" : ", ") + std::string(column.name);
    return names;
}

}  // namespace

// The columns come back in the order asked for. brief counts only when wanted is empty and the
// machine is not the live Linux one.
std::vector<Column> ChosenColumns(const std::string& wanted, const Snapshot& snapshot, const std::vector<unsigned>& chosen,
                                  bool brief) {
    std::vector<std::string> names;
    if (!wanted.empty()) {
        names = Split(wanted);
    } else if (target::LiveLinux()) {
        names = {"name", "mac", "speed", "state", "mtu", "rx", "tx"};
    } else if (brief) {
        names = {"index", "id", "mac", "speed", "state", "jumbo", "rx", "tx"};
    } else {
        // The name column only where some adapter has a name worth showing.
        const bool named = std::any_of(chosen.begin(), chosen.end(),
                                       [&](unsigned i) { return !SystemName(snapshot, i).empty(); });
        names = {"index", "description", "mac", "speed", "state", "jumbo", "rx", "tx"};
        // Goes in right after index, giving index, name, description and so on.
        if (named) names.insert(names.begin() + 1, "name");
    }
    std::vector<Column> columns;
    // Numbers the property columns apart from the fixed ones: "rx,gro,*FlowControl" gives gro 0
    // and *FlowControl 1. ListRows adds its values in the same order, so the number is also the
    // place in a row's properties.
    int properties = 0;
    for (const std::string& name : names) {
        // Compares the names as typed and before the lookup, so a property asked for twice is
        // caught as well as a column.
        if (std::count(names.begin(), names.end(), name) > 1)
            Usage("list -o names the column \"" + output::Escape(name) + "\" twice", "list");
        const Column* column = Named(name);
        if (column == nullptr) {
            Column property;
            property.name = "";
            property.property = properties++;
            property.asked = name;
            columns.push_back(property);
            continue;
        }
        if (column->linuxOnly && !target::LiveLinux())
            Usage("the column " + name + " is what the kernel tells of an interface, which only the live Linux "
                  "machine has; the machine in use has: " + Known(),
                  "list");
        columns.push_back(*column);
    }
    return columns;
}

// The rows hold pointers, info among them into snapshot.records, so the snapshot must outlive them
// unchanged. Each number in chosen must be a valid index into records, as it is not checked here.
std::vector<ListRow> ListRows(const Snapshot& snapshot, const std::vector<unsigned>& chosen,
                              const std::vector<Column>& columns) {
    std::vector<ListRow> rows;
    for (unsigned i : chosen) {
        ListRow row;
        row.index = i;
        row.info = &snapshot.records[i];
        row.facts = Facts(snapshot, i);
        row.name = &SystemName(snapshot, i);
        rows.push_back(row);
    }
    std::vector<const Column*> properties;
    for (const Column& column : columns)
        if (column.property >= 0) properties.push_back(&column);
    // With fixed columns alone the property calls are skipped altogether.
    if (properties.empty()) return rows;

    // Every adapter's properties in one read of each kind.
    const std::map<std::string, PropertyAdapter> ids = PropertyAdapters();
    velkor_property_read_all();
    // One flag for each property, shared by all rows: a single adapter that has it is enough.
    std::vector<bool> found(properties.size(), false);
    for (ListRow& row : rows) {
        const auto id = ids.find(PropertyKey(*row.info));
        for (std::size_t p = 0; p < properties.size(); ++p) {
            std::string value;
            unsigned index = 0;
            VelkorProperty property{};
            property.size = sizeof property;
            if (id != ids.end() && velkor_property_find(id->second.id.c_str(), properties[p]->asked.c_str(), &index) ==
                                       NIC_SUCCESS &&
                velkor_property_get(id->second.id.c_str(), index, &property) == NIC_SUCCESS) {
                // Ends the text within the array even if the value fills it, since the assignment
                // below reads up to the first zero byte.
                property.current[sizeof property.current - 1] = '\0';
                value = property.current;
                // Set on a successful read, not on a non-empty value: a property whose current
                // value is empty still exists.
                found[p] = true;
            }
            // Added even when the adapter or the property was not found; skipping it would shift
            // the later values into the wrong columns.
            row.properties.push_back(value);
        }
    }
    // With two adapters of which one has the property, the other just gets an empty cell; it is an
    // error only if none has it. With no rows nothing was looked up, so an unfound name proves
    // nothing.
    for (std::size_t p = 0; p < properties.size(); ++p)
        if (!found[p] && !rows.empty())
            Usage("list -o: \"" + output::Escape(properties[p]->asked) +
                      "\" is no column, nor a property of the adapters listed; the columns: " + Known() +
                      "; and every property as velkorctl get takes its name",
                  "list");
    return rows;
}

std::string ColumnHelp() {
    // The longest name sets where the help starts: device-instance has 15 characters, so "rx" is
    // followed by 15 - 2 + 3 = 16 spaces.
    std::size_t width = 0;
    for (const Column& column : kColumns) width = std::max(width, std::string(column.name).size());
    std::string text = "The columns of velkorctl list -o NAME,NAME,...:\n";
    // Chosen by the platform built for, not by the machine in use as in Known: elsewhere than on
    // Windows the kernel's columns are listed too, with a note of where they apply.
    for (const Column& column : kColumns)
        if (!kWindows || !column.linuxOnly)
            text += "  " + std::string(column.name) + std::string(width - std::string(column.name).size() + 3, ' ') +
                    column.help + (column.linuxOnly ? " (the live Linux machine)" : "") + "\n";
    text += ForPlatform("Any other name is an adapter's property, as velkorctl get takes it (the driver's keyword, "
                        "*FlowControl): its value, or the dash where the adapter has none.\n",
                        "Any other name is an adapter's property, as velkorctl get takes it (on Linux gro, "
                        "combined-channels, rx-checksumming...; on a Windows machine the driver's keyword, "
                        "*FlowControl): its value, or the dash where the adapter has none.\n");
    return text;
}

}  // namespace velkorctl
