// The volume tables' records: each table's needle, made at compile time,
// and this build's scans bound to it. The scans are instantiated here, so
// a build that compiles its scans with other options names this file.
#include "patcher/tables.hpp"

#include "patcher/scan/build_paths.hpp"
#include "patcher/scan/needle.hpp"

namespace korvel {
namespace {

constexpr scan::Needle ay_needle = scan::make_needle(ay_table);
constexpr scan::Needle ym_needle = scan::make_needle(ym_table);

// The automaton holds each volume table's high bytes but those that 0x00
// fits: AY's first, YM's first four.
static_assert(ay_needle.classes.start == 1 && ay_needle.classes.length == 15);
static_assert(ym_needle.classes.start == 4 && ym_needle.classes.length == 28);

}  // namespace

extern constexpr TableDescription ay_description{TableId::ay, "AY", ay_table, scan::paths_for<ay_needle>};
extern constexpr TableDescription ym_description{TableId::ym, "YM", ym_table, scan::paths_for<ym_needle>};

}  // namespace korvel
