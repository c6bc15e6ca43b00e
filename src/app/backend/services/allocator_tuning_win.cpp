#include "app/backend/services/allocator_tuning.h"

namespace tavlo {

// The Windows heap keeps and reuses freed blocks by itself.
void keep_large_buffers_for_reuse() {}

}  // namespace tavlo
