// A build without vector instructions (DOS in real mode): no vector path,
// so the volume tables take the backward scan (scan_backward.hpp).
#include "patcher/scan_paths.hpp"

namespace korvel {

std::span<const ScanPath> vector_scan_paths()
{
    return {};
}

}  // namespace korvel
