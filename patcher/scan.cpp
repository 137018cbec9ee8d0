#include "patcher/scan.hpp"

namespace korvel {
namespace {

using ScanFunction = std::size_t (*)(const std::uint8_t*, std::size_t, std::span<const std::uint8_t>);

ScanFunction function_of(ScanPath path)
{
    switch (path) {
    case ScanPath::scalar:
        return find_first_match_scalar;
    case ScanPath::vector:
        return find_first_match_vector;
    case ScanPath::avx2:
        return find_first_match_avx2;
    }
    return find_first_match_scalar;
}

// The path in force; chosen on first use, so that nothing runs before main.
ScanPath active_path = ScanPath::scalar;
ScanFunction active_function = nullptr;

}  // namespace

std::size_t find_first_match_scalar(const std::uint8_t* data, std::size_t candidates,
                                    std::span<const std::uint8_t> table)
{
    for (std::size_t j = 0; j < candidates; ++j) {
        if (high_bytes_match(data + j, table, 1, table.size())) {
            return j;
        }
    }
    return candidates;
}

const char* scan_path_name(ScanPath path)
{
    switch (path) {
    case ScanPath::scalar:
        return "scalar";
    case ScanPath::vector:
        return "vector";
    case ScanPath::avx2:
        return "avx2";
    }
    return "unknown";
}

bool scan_path_available(ScanPath path)
{
    switch (path) {
    case ScanPath::scalar:
    case ScanPath::vector:
        return true;
    case ScanPath::avx2:
#if defined(__x86_64__)
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
#else
        return false;
#endif
    }
    return false;
}

ScanPath best_scan_path()
{
    return scan_path_available(ScanPath::avx2) ? ScanPath::avx2 : ScanPath::vector;
}

bool select_scan_path(ScanPath path)
{
    if (!scan_path_available(path)) {
        return false;
    }
    active_path = path;
    active_function = function_of(path);
    return true;
}

ScanPath selected_scan_path()
{
    if (active_function == nullptr) {
        select_scan_path(best_scan_path());
    }
    return active_path;
}

std::size_t find_first_match(const std::uint8_t* data, std::size_t candidates,
                             std::span<const std::uint8_t> table)
{
    if (active_function == nullptr) {
        select_scan_path(best_scan_path());
    }
    return active_function(data, candidates, table);
}

}  // namespace korvel
