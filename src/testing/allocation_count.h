// Counts the memory the test binary takes through operator new, so that a
// test can measure what a piece of code allocates. Linking
// allocation_count.cc replaces the global operator new and delete of the
// whole binary; they count on every thread and otherwise behave as the
// standard ones.
#ifndef VELORUND_TESTING_ALLOCATION_COUNT_H_
#define VELORUND_TESTING_ALLOCATION_COUNT_H_

#include <cstddef>

namespace velorund {

// Bytes allocated through operator new and not yet deleted.
size_t allocated_bytes();

// The most allocated_bytes() has been since the last reset_peak_allocation().
size_t peak_allocated_bytes();

// Starts a new peak from what is allocated now.
void reset_peak_allocation();

// Whether this binary counts: not under ThreadSanitizer, whose runtime
// keeps operator new for itself; there the counts stay 0.
bool allocation_counted();

}  // namespace velorund

#endif  // VELORUND_TESTING_ALLOCATION_COUNT_H_
