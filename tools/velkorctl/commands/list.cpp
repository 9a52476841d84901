// list: one row per adapter in the columns asked for (columns.h), or one
// line for scripts, or JSON.
#include <algorithm>
#include <iostream>

#include "columns.h"
#include "commands.h"
#include "json_output.h"
#include "library.h"
#include "output.h"
#include "records.h"
#include "selection.h"
#include "target.h"
#include "words.h"

namespace velkorctl {
namespace {

// Every adapter of the snapshot, or the ones the selection names.
std::vector<unsigned> Chosen(const Snapshot& snapshot, const Selection& selection) {
    std::vector<unsigned> chosen;
    if (!selection.adapter && !selection.HasOptions()) {
        for (unsigned i = 0; i < snapshot.records.size(); ++i) chosen.push_back(i);
        return chosen;
    }
    for (unsigned i : Select(snapshot, selection)) {
        if (i >= snapshot.records.size())
            FailWith(NIC_ERR_INDEX, "cannot list adapter " + std::to_string(i), IndexDetail(i, snapshot.count));
        chosen.push_back(i);
    }
    return chosen;
}

// A field of the brief table: never empty, never with a space inside.
std::string Field(const std::string& text) {
    if (text.empty()) return "-";
    std::string out;
    for (char c : output::Escape(text)) out += c == ' ' ? std::string("\\x20") : std::string(1, c);
    return out;
}

std::string Cell(const Column& column, const ListRow& row) {
    return column.property >= 0 ? row.properties[static_cast<std::size_t>(column.property)] : column.text(row);
}

std::string Header(const Column& column) {
    std::string header = column.property >= 0 ? column.asked : column.header;
    // Linux tools head their columns in capitals.
    if (target::LiveLinux())
        for (char& c : header) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return output::Escape(header);
}

}  // namespace

void List(const Arguments& arguments) {
    if (arguments.columns == "help") {
        std::cout << ColumnHelp();
        return;
    }
    const Selection& selection = arguments.selection;
    const bool brief = arguments.brief;
    const Snapshot snapshot = Enumerate("cannot list the adapters");
    const std::vector<unsigned> chosen = Chosen(snapshot, selection);
    const std::vector<Column> columns = ChosenColumns(arguments.columns, snapshot, chosen, brief);
    if (Style().json) {
        Json adapters = Json::array();
        for (unsigned i : chosen)
            adapters.push_back(AdapterJson(i, snapshot.records[i], Facts(snapshot, i), SystemName(snapshot, i)));
        PrintJson(Json{{"schemaVersion", kSchemaVersion}, {"adapters", adapters}});
        return;
    }
    const std::vector<ListRow> rows = ListRows(snapshot, chosen, columns);
    if (brief) {
        // For awk and column -t: a fixed set of fields, "-" for none, the
        // dash of the locale never.
        for (const ListRow& row : rows) {
            std::string line;
            for (const Column& column : columns) {
                if (!line.empty()) line += ' ';
                line += Field(Cell(column, row));
            }
            std::cout << line << '\n';
        }
        return;
    }
    if (chosen.empty()) {
        std::cout << "No wired adapters found.\n";
        return;
    }
    std::vector<std::vector<std::string>> table;
    std::vector<std::string> header;
    for (const Column& column : columns) header.push_back(Header(column));
    table.push_back(header);
    for (const ListRow& row : rows) {
        std::vector<std::string> cells;
        for (const Column& column : columns) cells.push_back(OrNone(Cell(column, row)));
        table.push_back(cells);
    }
    // The description gives way first, then the name.
    std::vector<std::size_t> shrinkable;
    for (const char* name : {"description", "name"})
        for (std::size_t c = 0; c < columns.size(); ++c)
            if (columns[c].property < 0 && std::string(columns[c].name) == name) shrinkable.push_back(c);
    output::PrintTable(table, shrinkable);
}

}  // namespace velkorctl
