// What the vector scan looks at first: a few high-byte probes chosen per
// table, and the table's acceptance bounds laid out for whole-window checks.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

namespace korvel {

// One filter probe: the file byte at `offset` from a candidate must lie in
// low .. low + 2. That covers the table byte's +-1 and, at 0x00 and 0xFF,
// one value more, which the exact check of the survivors then rejects.
struct ScanProbe {
    std::uint16_t offset;  // an odd table offset
    std::uint8_t low;
};

// Probes tested on every group of candidates.
inline constexpr std::size_t first_probe_count = 2;
// Probes added where more candidates survive than are worth checking one by
// one: four that thin out chance survivors, then two that keep dense
// crowds of survivors sparse.
inline constexpr std::size_t thinning_probe_count = 4;
inline constexpr std::size_t second_probe_count = thinning_probe_count + 2;
// A group of 64 candidates with more first-probe survivors than this meets
// the second probes before its windows are checked one by one.
inline constexpr int direct_check_limit = 2;
// The most survivors of all probes that a group of 64 candidates can hold
// for the two volume tables: two of each parity, since the probes rule out
// every distance below 16 high bytes between survivors of one parity.
inline constexpr std::size_t crowded_limit = 4;
// Bytes of each surviving window checked with vectors; the rest byte by byte.
inline constexpr std::size_t checked_span = 64;
// Probes are taken from the odd offsets below this.
inline constexpr std::size_t probe_reach = 64;
// The thinning probes are chosen among this many of the rarest high bytes left.
inline constexpr std::size_t search_pool = 16;

struct ScanPlan {
    std::size_t first_count;   // 0 when the table has no high byte at all
    std::size_t second_count;  // 0 .. second_probe_count; the thinning ones first
    std::array<ScanProbe, first_probe_count> first;
    std::array<ScanProbe, second_probe_count> second;
    // Exact acceptance for the first checked_bytes bytes of a window: byte i
    // passes when (byte - check_low[i]) mod 256 <= check_width[i]. Low bytes
    // and bytes past the table accept everything.
    std::size_t checked_bytes;
    std::array<std::uint8_t, checked_span> check_low;
    std::array<std::uint8_t, checked_span> check_width;
};

// How often each byte value turns up in executables and libraries (machine
// code, data, padding), per 65536 bytes. Only the order of the probes
// depends on it.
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

namespace detail {

constexpr std::uint8_t probe_low(std::uint8_t table_byte)
{
    const int low = int{table_byte} - 1;
    return static_cast<std::uint8_t>(low < 0 ? 0 : low > 253 ? 253 : low);
}

// Two probes that no single byte can satisfy both of.
constexpr bool probes_disjoint(std::uint8_t low_a, std::uint8_t low_b)
{
    const int gap = int{low_a} - int{low_b};
    return gap >= 3 || gap <= -3;
}

}  // namespace detail

// Chooses the probes for `table`.
//
// The first two are the rarest in typical executables, with ranges that
// exclude each other where the table allows, so runs of one value never pass
// both. The others are chosen to rule out the most distances between
// survivors: a window that passes probes at offsets a and b with disjoint
// ranges leaves no survivor of its own parity |a - b| later. When the probes
// rule out every even distance up to 2m, at most one candidate in m + 1 of
// each parity survives them, whatever the data: for the two volume tables
// m is 12 and 13 after the four thinning probes, 15 and 20 after all six.
constexpr ScanPlan plan_scan(std::span<const std::uint8_t> table)
{
    ScanPlan plan{};
    plan.checked_bytes = table.size() < checked_span ? table.size() : checked_span;
    for (std::size_t i = 0; i < checked_span; ++i) {
        plan.check_low[i] = 0;
        plan.check_width[i] = 0xFF;
        if (i % 2 == 1 && i < table.size()) {
            const int byte = table[i];
            const int low = byte == 0 ? 0 : byte - 1;
            const int high = byte == 0xFF ? 0xFF : byte + 1;
            plan.check_low[i] = static_cast<std::uint8_t>(low);
            plan.check_width[i] = static_cast<std::uint8_t>(high - low);
        }
    }

    // Candidate probes: the high bytes 1, 3, 5 ... below probe_reach, by index q.
    constexpr std::size_t most = probe_reach / 2;
    const std::size_t pool = table.size() / 2 < most ? table.size() / 2 : most;
    if (pool == 0) {
        return plan;
    }
    std::array<std::uint8_t, most> low{};
    std::array<std::uint32_t, most> score{};
    for (std::size_t q = 0; q < pool; ++q) {
        low[q] = detail::probe_low(table[2 * q + 1]);
        score[q] = std::uint32_t{typical_byte_frequency[low[q]]} + typical_byte_frequency[low[q] + 1u] +
                   typical_byte_frequency[low[q] + 2u];
    }
    const auto probe_at = [&](std::size_t q) { return ScanProbe{static_cast<std::uint16_t>(2 * q + 1), low[q]}; };
    // Bit d set: survivors d high bytes apart are ruled out by probes q and r.
    const auto rules_out = [&](std::size_t q, std::size_t r) -> std::uint32_t {
        if (!detail::probes_disjoint(low[q], low[r])) {
            return 0;
        }
        return std::uint32_t{1} << (q > r ? q - r : r - q);
    };

    std::size_t lead = 0;
    for (std::size_t q = 1; q < pool; ++q) {
        if (score[q] < score[lead]) {
            lead = q;
        }
    }
    // The rarest probe disjoint from the first, else the rarest other one,
    // else the first again (a table with one high byte).
    std::size_t second = pool;
    for (std::size_t q = 0; q < pool; ++q) {
        if (q == lead) {
            continue;
        }
        const bool disjoint = rules_out(q, lead) != 0;
        const bool second_disjoint = second != pool && rules_out(second, lead) != 0;
        if (second == pool || (disjoint && !second_disjoint) ||
            (disjoint == second_disjoint && score[q] < score[second])) {
            second = q;
        }
    }
    plan.first[0] = probe_at(lead);
    plan.first[1] = probe_at(second == pool ? lead : second);
    plan.first_count = first_probe_count;
    if (second == pool) {
        return plan;
    }

    std::array<std::size_t, most> rest{};
    std::size_t rest_count = 0;
    for (std::size_t q = 0; q < pool; ++q) {
        if (q != lead && q != second) {
            rest[rest_count++] = q;
        }
    }
    // Only the rarest of the others are tried, which keeps the search short
    // and, for both volume tables, loses nothing.
    for (std::size_t i = 1; i < rest_count; ++i) {
        for (std::size_t k = i; k > 0 && score[rest[k]] < score[rest[k - 1]]; --k) {
            const std::size_t moved = rest[k];
            rest[k] = rest[k - 1];
            rest[k - 1] = moved;
        }
    }
    rest_count = rest_count < search_pool ? rest_count : search_pool;
    if (rest_count <= thinning_probe_count) {
        for (std::size_t i = 0; i < rest_count; ++i) {
            plan.second[plan.second_count++] = probe_at(rest[i]);
        }
        return plan;
    }

    // Every choice of four: most distances ruled out from 1 up without a
    // gap, then most distances ruled out, then the rarest.
    std::array<std::array<std::uint32_t, most>, most> pair{};
    std::array<std::uint32_t, most> with_first{};
    for (std::size_t i = 0; i < rest_count; ++i) {
        with_first[i] = rules_out(rest[i], lead) | rules_out(rest[i], second);
        for (std::size_t k = 0; k < rest_count; ++k) {
            pair[i][k] = rules_out(rest[i], rest[k]);
        }
    }
    std::array<std::size_t, thinning_probe_count> best{};
    int best_run = -1;
    int best_ones = 0;
    std::uint32_t best_score = 0;
    for (std::size_t a = 0; a < rest_count; ++a) {
        const std::uint32_t ruled_a = rules_out(lead, second) | with_first[a];
        for (std::size_t b = a + 1; b < rest_count; ++b) {
            const std::uint32_t ruled_b = ruled_a | with_first[b] | pair[a][b];
            for (std::size_t c = b + 1; c < rest_count; ++c) {
                const std::uint32_t ruled_c = ruled_b | with_first[c] | pair[a][c] | pair[b][c];
                for (std::size_t d = c + 1; d < rest_count; ++d) {
                    const std::uint32_t ruled = ruled_c | with_first[d] | pair[a][d] | pair[b][d] | pair[c][d];
                    const int run = std::countr_one(ruled >> 1);
                    if (run < best_run) {
                        continue;
                    }
                    const int count = std::popcount(ruled);
                    const std::uint32_t sum = score[rest[a]] + score[rest[b]] + score[rest[c]] + score[rest[d]];
                    if (run > best_run || count > best_ones || (count == best_ones && sum < best_score)) {
                        best = {a, b, c, d};
                        best_run = run;
                        best_ones = count;
                        best_score = sum;
                    }
                }
            }
        }
    }
    std::array<bool, most> chosen{};
    chosen[lead] = true;
    chosen[second] = true;
    std::uint32_t ruled = rules_out(lead, second);
    for (const std::size_t i : best) {
        for (std::size_t c = 0; c < pool; ++c) {
            if (chosen[c]) {
                ruled |= rules_out(rest[i], c);
            }
        }
        chosen[rest[i]] = true;
        plan.second[plan.second_count++] = probe_at(rest[i]);
    }

    // The last two: every pair of the high bytes left, by the same order.
    const auto with_chosen = [&](std::size_t q) {
        std::uint32_t more = 0;
        for (std::size_t c = 0; c < pool; ++c) {
            if (chosen[c]) {
                more |= rules_out(q, c);
            }
        }
        return more;
    };
    std::size_t extra_a = pool;
    std::size_t extra_b = pool;
    best_run = -1;
    for (std::size_t a = 0; a < pool; ++a) {
        if (chosen[a]) {
            continue;
        }
        const std::uint32_t ruled_a = ruled | with_chosen(a);
        for (std::size_t b = a + 1; b < pool; ++b) {
            if (chosen[b]) {
                continue;
            }
            const std::uint32_t now = ruled_a | with_chosen(b) | rules_out(a, b);
            const int run = std::countr_one(now >> 1);
            const int count = std::popcount(now);
            const std::uint32_t sum = score[a] + score[b];
            if (run > best_run || (run == best_run && (count > best_ones || (count == best_ones && sum < best_score)))) {
                extra_a = a;
                extra_b = b;
                best_run = run;
                best_ones = count;
                best_score = sum;
            }
        }
    }
    if (extra_b < pool) {
        plan.second[plan.second_count++] = probe_at(extra_a);
        plan.second[plan.second_count++] = probe_at(extra_b);
    }
    return plan;
}

}  // namespace korvel
