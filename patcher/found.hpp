// What a search for one table found in a file.
#pragma once

#include <cstdint>
#include <span>

#include "platform/files.hpp"

namespace korvel {

enum class Finding : int {
    not_found,   // no offset matches
    right,       // the first match already equals the reference
    differs,     // the first match differs from the reference: a repair would write it
    read_error,  // a read, positioning or length query failed, or the match no
                 // longer stood when it was read back
};

struct Found {
    Finding finding = Finding::not_found;
    platform::FileOffset offset = -1;  // the first match, for right and differs; -1 otherwise
    // The bytes read back at the match, for right and differs: in the
    // patcher's buffers, valid until the next search.
    std::span<const std::uint8_t> bytes;
};

}  // namespace korvel
