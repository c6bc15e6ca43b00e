#pragma once

namespace tavlo {

// Lets the memory allocator keep freed megabyte buffers for reuse instead of handing them
// back to the system at once. Every preview builds a few fresh megabyte buffers (the file,
// its Base64, the JSON text); getting new pages from the kernel for each costs more than
// the work itself. Called once, first thing in the program.
void keep_large_buffers_for_reuse();

}  // namespace tavlo
