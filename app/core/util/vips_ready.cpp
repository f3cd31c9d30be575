#include "core/util/vips_ready.h"

#include <mutex>
#include <vips/vips.h>

namespace kivra {

bool vipsReady()
{
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        ready = VIPS_INIT("kivra") == 0;
        if (ready) {
            // A cache would only keep decoded photos alive.
            vips_cache_set_max(0);
            vips_leak_set(FALSE);
        }
    });
    return ready;
}

} // namespace kivra
