// A build without vector instructions (DOS in real mode): no vector path,
// so every table is scanned byte by byte.
#include "patcher/scan_paths.hpp"

namespace korvel {

std::span<const ScanPath> vector_scan_paths()
{
    return {};
}

}  // namespace korvel
