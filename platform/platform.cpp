/*
 * Hands out the installed operations table, or else the native one.
 */
#include "platform/platform.hpp"

namespace korvel::platform {
namespace {

const Ops* installed = nullptr;

}  // namespace

const Ops& ops()
{
    return installed != nullptr ? *installed : native_ops();
}

const Ops* install_ops(const Ops* replacement)
{
    const Ops* previous = installed != nullptr ? installed : &native_ops();
    // Kept by pointer, so the table must outlive its use; null restores the native one.
    installed = replacement;
    return previous;
}

}  // namespace korvel::platform
