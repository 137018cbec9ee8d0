#include "words/diagnosis_lines.hpp"

#include "patcher/scan/match.hpp"
#include "words/words.hpp"

namespace korvel {
namespace {

void append_count(DiagnosisLines& lines, std::size_t fitting, std::size_t entries)
{
    lines.append_number(static_cast<std::int64_t>(fitting));
    lines.append(words::nearest_of);
    lines.append_number(static_cast<std::int64_t>(entries));
}

}  // namespace

DiagnosisLines nearest_lines(const NearestWindow& nearest, const TableDescription& table)
{
    DiagnosisLines lines;
    if (nearest.offset < 0) {
        lines.append(words::shorter_than_table.before);
        lines.append(table.name);
        lines.append(words::shorter_than_table.after);
        return lines;
    }
    if (!resembles(nearest)) {
        lines.append(words::nothing_resembles.before);
        lines.append(table.name);
        lines.append(words::nothing_resembles.after);
        append_count(lines, nearest.fitting, nearest.entries);
        lines.append(words::nothing_fit);
        lines.append_offset(nearest.offset);
        lines.append(words::nothing_end);
        return lines;
    }
    lines.append(words::nearest_at.before);
    lines.append(table.name);
    lines.append(words::nearest_at.after);
    lines.append_offset(nearest.offset);
    lines.append(words::nearest_where);
    append_count(lines, nearest.fitting, nearest.entries);
    lines.append(words::nearest_fit);
    int listed = 0;
    for (std::size_t i = 0; i < nearest.entries; ++i) {
        const std::uint8_t expected = table.reference[2 * i + 1];
        if (high_byte_close(nearest.high_byte(i), expected)) {
            continue;
        }
        if (listed < words::listed_misfits) {
            lines.append(words::misfit_entry);
            lines.append_number(static_cast<std::int64_t>(i));
            lines.append(words::misfit_found);
            lines.append_hex(nearest.high_byte(i), 2);
            lines.append(words::misfit_expected);
            lines.append_hex(expected, 2);
            lines.append(words::misfit_end);
        }
        ++listed;
    }
    if (listed > words::listed_misfits) {
        lines.append(words::misfit_more_before);
        lines.append_number(listed - words::listed_misfits);
        lines.append(words::misfit_more_after);
    }
    return lines;
}

}  // namespace korvel
