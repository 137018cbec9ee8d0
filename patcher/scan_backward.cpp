/*
 * Binds the backward automaton to its tables: the two volume tables run on class masks built at
 * compile time with a constant length, any other table on masks built at each call.
 */
#include "patcher/scan_backward.hpp"

namespace korvel {
namespace {

std::size_t ay_backward(const std::uint8_t* data, std::size_t candidates, std::span<const std::uint8_t>)
{
    return scan_backward::backward_match(data, candidates, ay_table, ay_byte_classes, ay_byte_classes.length);
}

std::size_t ym_backward(const std::uint8_t* data, std::size_t candidates, std::span<const std::uint8_t>)
{
    return scan_backward::backward_match(data, candidates, ym_table, ym_byte_classes, ym_byte_classes.length);
}

}  // namespace

ScanFunction backward_volume_table_scan(VolumeTable table)
{
    return table == VolumeTable::ay ? ay_backward : ym_backward;
}

std::size_t find_first_match_backward(const std::uint8_t* data, std::size_t candidates,
                                      std::span<const std::uint8_t> table)
{
    // Without a high byte, classes.length would be 0, and first_of_parity's starting position,
    // length - 1, would wrap to a huge index.
    if (table.size() < 2) {
        return find_first_match_scalar(data, candidates, table);
    }
    const ByteClasses<std::uint32_t> classes = byte_classes<std::uint32_t>(table);
    return scan_backward::backward_match(data, candidates, table, classes, classes.length);
}

}  // namespace korvel
