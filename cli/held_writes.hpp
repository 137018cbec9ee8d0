// The file as a check sees it: what is on disk, with this run's repairs laid
// over it in memory.
#pragma once

#include "platform/platform.hpp"

namespace korvel {

// While it lives, every write korvel makes is held in memory instead of
// reaching the file, and every later read sees the held bytes in place. The
// two passes of a check therefore decide exactly as a repair would (the YM
// pass sees the AY table as the repair would have left it), and the file is
// never written. It holds one repair of each volume table; a write beyond
// that fails. One at a time; it restores the operations it found.
class HeldWrites {
public:
    HeldWrites();
    ~HeldWrites();
    HeldWrites(const HeldWrites&) = delete;
    HeldWrites& operator=(const HeldWrites&) = delete;

private:
    const platform::Ops* previous_;
};

}  // namespace korvel
