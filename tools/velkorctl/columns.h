// list's columns as data: each a row of one table, with the name -o takes,
// its header and the text of its cell, so that the default tables and any
// table asked for are made the same way. A name that is no row of the table
// is an adapter's property of the property calls (velkor_properties.h):
// "gro", "combined-channels", "*FlowControl", as get takes them.
#pragma once

#include <string>
#include <vector>

#include "library.h"

namespace velkorctl {

// One adapter of the table.
struct ListRow {
    unsigned index = 0;
    const NICInfo* info = nullptr;
    const VelkorLinuxInfo* facts = nullptr;  // null off the live Linux machine
    const std::string* name = nullptr;       // its system name, "" for none
    std::vector<std::string> properties = {};  // the property columns' values, in their order; "" for none
};

struct Column {
    const char* name = "";    // for -o: "mtu"
    const char* header = "";  // "MTU"
    const char* help = "";
    // The cell, unescaped; "" for none (shown as the dash). Null for a
    // property column, whose value ListRow::properties holds.
    std::string (*text)(const ListRow& row) = nullptr;
    bool linuxOnly = false;   // only the live Linux machine knows it
    int property = -1;        // a property column: its place in ListRow::properties
    std::string asked = {};   // a property column: its name as asked
};

// The columns of a table as -o names them, comma-separated; the default
// table's when wanted is empty (the live Linux machine: name, mac, speed,
// state, mtu, rx, tx; elsewhere the index, name where an adapter has one,
// description, ...). A name that is no row is taken as a property. A
// column the machine in use cannot fill is a usage error, as is a name
// given twice.
std::vector<Column> ChosenColumns(const std::string& wanted, const Snapshot& snapshot, const std::vector<unsigned>& chosen,
                                  bool brief);

// The rows of the chosen adapters: each with the values of the property
// columns, read once for all of them. A property no adapter has is a usage
// error naming the columns.
std::vector<ListRow> ListRows(const Snapshot& snapshot, const std::vector<unsigned>& chosen,
                              const std::vector<Column>& columns);

// "-o help": the table of columns, and how properties become columns.
std::string ColumnHelp();

}  // namespace velkorctl
