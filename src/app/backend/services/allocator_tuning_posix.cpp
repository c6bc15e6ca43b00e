#include "app/backend/services/allocator_tuning.h"

#include <malloc.h>

namespace tavlo {

void keep_large_buffers_for_reuse() {
    // Buffers up to 8 MiB come from the heap; up to 16 MiB of freed heap stays in the
    // process. Larger blocks (decoded photos) are still mapped and returned at once, so
    // memory does not grow with the number of uploads.
    constexpr int kMmapThresholdBytes = 8 << 20;
    constexpr int kTrimThresholdBytes = 16 << 20;
    mallopt(M_MMAP_THRESHOLD, kMmapThresholdBytes);
    mallopt(M_TRIM_THRESHOLD, kTrimThresholdBytes);
}

}  // namespace tavlo
