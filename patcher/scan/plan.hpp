// What the vector scan tests: four high-byte probes per table, and the
// table's bounds laid out for checking a surviving window with vectors.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace korvel {

// One probe: the file byte at `offset` from a candidate must lie in
// low .. low + 2. That covers the table byte's +-1 and, at 0x00 and 0xFF,
// one value more, which the check of the whole window then rejects.
struct ScanProbe {
    std::uint16_t offset;  // an odd table offset
    std::uint8_t low;
};

// The first two probes are tested on every candidate; they leave about one
// candidate in 7,000 of random data, so most groups of candidates hold
// none. The other two are tested only on a group that holds some, and
// clear most of a crowd built to pass the first two before its windows are
// checked one by one.
inline constexpr std::size_t probe_count = 4;
// Probes are taken from the odd offsets below this, so that the loads of a
// group stay within a few cache lines whatever the table's length.
inline constexpr std::size_t probe_reach = 64;
// Bytes of a surviving window checked with vectors; the rest byte by byte.
inline constexpr std::size_t checked_span = 64;

struct ScanPlan {
    std::array<ScanProbe, probe_count> probes;
    // Exact acceptance for the first checked_bytes bytes of a window: byte i
    // passes when (byte - check_low[i]) mod 256 <= check_width[i]. Low bytes
    // and bytes past the table accept everything.
    std::size_t checked_bytes;
    std::array<std::uint8_t, checked_span> check_low;
    std::array<std::uint8_t, checked_span> check_width;
};

// How often each byte value turns up in executables and libraries (machine
// code, data, padding), per 65536 bytes: the probes are the table's rarest
// high bytes, so that ordinary files leave few survivors.
inline constexpr std::array<std::uint16_t, 256> typical_byte_frequency{
    13228,  989,  453,  301,  371,  382,  168,  182,  592,  108,  165,  132,  116,  144,  470, 1183,
      503,  133,  104,   56,   92,   95,   55,   59,  299,   49,   46,   50,   69,   52,   42,  337,
      712,   52,   65,   47, 1242,  125,   39,   54,  249,  140,   48,   63,   69,   91,  129,   55,
      265,  371,  110,   64,   91,  125,   63,   61,  238,  286,   58,   80,   86,  126,   40,   48,
      293,  772,  232,  179,  590,  490,  106,  115, 3734,  601,   64,   76,  830,  258,  142,   86,
      250,   40,   87,  236,  235,  205,   82,   78,  108,   39,   71,  123,  131,  177,   69,  276,
      139,  361,  102,  290,  295,  569,  390,  121,  186,  339,   44,   74,  291,  162,  355,  358,
      337,   34,  391,  316,  812,  348,  113,   72,  156,   91,   42,   66,  178,  116,   55,   69,
      253,   85,   49,  534,  546,  655,   81,   52,  123, 1848,   33, 1514,   84,  873,   58,   53,
      205,   30,   30,   32,   70,   62,   29,   29,   86,   29,   27,   34,   46,   47,   26,   28,
      108,   27,   28,   31,   52,   37,   28,   27,   85,   27,   35,   33,   50,   33,   26,   33,
      112,   29,   28,   32,   60,   60,  107,   54,  139,   58,  118,   48,   99,  100,  131,  101,
      490,  147,  105,  270,  127,   91,  163,  364,  118,   84,   46,   35,   91,   38,   44,   42,
      168,   51,  118,   44,   46,   46,   47,   47,  114,   43,   51,   80,   45,   44,   71,  146,
      155,   51,   65,   56,   71,   71,   77,  121, 1060,  353,   71,  170,  109,   78,   85,  156,
      159,   51,   86,   84,   70,   63,  156,  128,  238,   89,  117,  137,  143,  173,  317, 3407,
};

// The plan for `table`; a table without a high byte (under two bytes) gets
// no probes, and the scan takes it byte by byte. The probes are the table's
// rarest high bytes in typical files, except that the second is the rarest
// whose range excludes the first's, where there is one, so that a run of one
// value never passes both. A table with fewer than four high bytes repeats
// the first in place of those it lacks.
constexpr ScanPlan plan_scan(std::span<const std::uint8_t> table)
{
    ScanPlan plan{};
    plan.checked_bytes = table.size() < checked_span ? table.size() : checked_span;
    for (std::size_t i = 0; i < checked_span; ++i) {
        const bool high = i % 2 == 1 && i < table.size();
        const int byte = high ? table[i] : 0;
        const int low = byte == 0 ? 0 : byte - 1;
        plan.check_low[i] = static_cast<std::uint8_t>(low);
        plan.check_width[i] = static_cast<std::uint8_t>(!high ? 0xFF : byte == 0xFF ? 0xFF - low : byte + 1 - low);
    }
    if (table.size() < 2) {
        return plan;
    }

    const auto probe_at = [&](std::size_t t) {
        const int low = table[t] == 0 ? 0 : table[t] == 0xFF ? 0xFD : table[t] - 1;
        return ScanProbe{static_cast<std::uint16_t>(t), static_cast<std::uint8_t>(low)};
    };
    const auto rarity = [&](std::size_t t) {
        const ScanProbe p = probe_at(t);
        return typical_byte_frequency[p.low] + typical_byte_frequency[p.low + 1u] + typical_byte_frequency[p.low + 2u];
    };
    const auto excludes_first = [&](std::size_t t) {
        const int gap = int{probe_at(t).low} - int{plan.probes[0].low};
        return gap >= 3 || gap <= -3;
    };
    const std::size_t end = table.size() < probe_reach ? table.size() : probe_reach;
    for (std::size_t k = 0; k < probe_count; ++k) {
        std::size_t best = 0;  // none yet
        for (std::size_t t = 1; t < end; t += 2) {
            bool taken = false;
            for (std::size_t c = 0; c < k; ++c) {
                taken = taken || plan.probes[c].offset == t;
            }
            if (taken) {
                continue;
            }
            if (best == 0 || (k == 1 && excludes_first(t) != excludes_first(best) ? excludes_first(t)
                                                                                  : rarity(t) < rarity(best))) {
                best = t;
            }
        }
        plan.probes[k] = best == 0 ? plan.probes[0] : probe_at(best);
    }
    return plan;
}

}  // namespace korvel
