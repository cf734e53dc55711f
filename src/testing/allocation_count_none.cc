// The allocation count of a binary that cannot replace operator new (one
// built with ThreadSanitizer): it counts nothing, and says so.
#include "testing/allocation_count.h"

namespace velorund {

size_t allocated_bytes() { return 0; }

size_t peak_allocated_bytes() { return 0; }

void reset_peak_allocation() {}

bool allocation_counted() { return false; }

}  // namespace velorund
