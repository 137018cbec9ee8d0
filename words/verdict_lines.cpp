#include "words/verdict_lines.hpp"

#include "words/words.hpp"

namespace korvel {
namespace {

VerdictLine about(const words::TableMessage& message, const TableDescription& table)
{
    VerdictLine line;
    line.append(message.before);
    line.append(table.name);
    line.append(message.after);
    return line;
}

const words::TableMessage& repair_message(TableResult result)
{
    switch (result) {
    case TABLE_NOT_FOUND:
        return words::not_found;
    case TABLE_FIXED:
        return words::fixed;
    case TABLE_ALREADY_RIGHT:
        return words::already_right;
    case TABLE_IO_ERROR:
        break;
    }
    return words::io_error;
}

}  // namespace

VerdictLine repair_line(TableResult result, const TableDescription& table)
{
    return about(repair_message(result), table);
}

VerdictLine check_line(const Found& found, const TableDescription& table)
{
    switch (found.finding) {
    case Finding::not_found:
        return about(words::not_found, table);
    case Finding::right:
    case Finding::differs: {
        VerdictLine line = about(words::found_at, table);
        line.append_offset(found.offset);
        line.append(found.finding == Finding::right ? words::found_right : words::found_differs);
        return line;
    }
    case Finding::read_error:
        break;
    }
    return about(words::read_error, table);
}

}  // namespace korvel
