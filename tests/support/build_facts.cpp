// Prints what the tests written in JavaScript (tests/module, tests/web)
// must know of the build, as JSON, from the product's own definitions:
// the blocks the patcher reads a file in (its header stays the one place
// that says how large a block is and how far the next one reaches back
// into it), and the error lines of each table, as the page shows them.
#include <cstdio>
#include <string_view>

#include "patcher/block_reading.hpp"
#include "patcher/found.hpp"
#include "patcher/tables.hpp"
#include "words/verdict_lines.hpp"

namespace {

// `text` as a JSON string; the lines hold no control characters.
bool print_string(std::string_view text)
{
    bool ok = std::fputc('"', stdout) != EOF;
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            ok = ok && std::fputc('\\', stdout) != EOF;
        }
        ok = ok && std::fputc(c, stdout) != EOF;
    }
    return ok && std::fputc('"', stdout) != EOF;
}

}  // namespace

int main()
{
    using namespace korvel;
    bool ok = std::printf("{\"block_size\": %zu, \"block_overlap\": %zu, \"error_lines\": {", block_size,
                          block_overlap) > 0;
    const char* separator = "";
    for (const TableDescription* table : {&ay_description, &ym_description}) {
        ok = ok && std::printf("%s\"%s\": {\"repair\": ", separator, table->name) > 0;
        ok = ok && print_string(repair_line(TABLE_IO_ERROR, *table).without_line_feeds());
        ok = ok && std::printf(", \"check\": ") > 0;
        ok = ok && print_string(check_line(Found{Finding::read_error, -1, {}}, *table).without_line_feeds());
        ok = ok && std::printf("}") > 0;
        separator = ", ";
    }
    ok = ok && std::printf("}}\n") > 0;
    return ok ? 0 : 1;
}
