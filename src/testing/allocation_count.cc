#include "testing/allocation_count.h"

#include <atomic>
#include <cstdlib>
#include <new>

// ThreadSanitizer's runtime defines operator new and delete itself.
#if defined(__SANITIZE_THREAD__)
#define VELORUND_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VELORUND_COUNT_ALLOCATIONS 0
#endif
#endif
#ifndef VELORUND_COUNT_ALLOCATIONS
#define VELORUND_COUNT_ALLOCATIONS 1
#endif

namespace velorund {

#if VELORUND_COUNT_ALLOCATIONS
namespace {

// Each block carries its size in a header this large, which keeps the
// alignment operator new promises.
constexpr size_t HEADER_SIZE = alignof(std::max_align_t) > sizeof(size_t)
                                   ? alignof(std::max_align_t)
                                   : sizeof(size_t);

// The counters of this test helper, shared by every thread of the binary.
std::atomic<size_t> current_bytes{0};
std::atomic<size_t> peak_bytes{0};

void* allocate(size_t size) {
  void* block = std::malloc(HEADER_SIZE + size);
  if (block == nullptr) return nullptr;
  *static_cast<size_t*>(block) = size;
  size_t now = current_bytes.fetch_add(size) + size;
  size_t peak = peak_bytes.load();
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
  return static_cast<char*>(block) + HEADER_SIZE;
}

void release(void* pointer) {
  if (pointer == nullptr) return;
  void* block = static_cast<char*>(pointer) - HEADER_SIZE;
  current_bytes.fetch_sub(*static_cast<size_t*>(block));
  std::free(block);
}

}  // namespace

size_t allocated_bytes() { return current_bytes.load(); }

size_t peak_allocated_bytes() { return peak_bytes.load(); }

void reset_peak_allocation() { peak_bytes.store(current_bytes.load()); }

bool allocation_counted() { return true; }

#else

size_t allocated_bytes() { return 0; }

size_t peak_allocated_bytes() { return 0; }

void reset_peak_allocation() {}

bool allocation_counted() { return false; }

#endif

}  // namespace velorund

#if VELORUND_COUNT_ALLOCATIONS

// The replaceable global forms; the aligned ones keep the standard library's.
void* operator new(std::size_t size) {
  void* pointer = velorund::allocate(size);
  if (pointer == nullptr) throw std::bad_alloc();
  return pointer;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t& /*tag*/) noexcept {
  return velorund::allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t& /*tag*/) noexcept {
  return velorund::allocate(size);
}
void operator delete(void* pointer) noexcept { velorund::release(pointer); }
void operator delete[](void* pointer) noexcept { velorund::release(pointer); }
void operator delete(void* pointer, std::size_t /*size*/) noexcept { velorund::release(pointer); }
void operator delete[](void* pointer, std::size_t /*size*/) noexcept { velorund::release(pointer); }
void operator delete(void* pointer, const std::nothrow_t& /*tag*/) noexcept {
  velorund::release(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t& /*tag*/) noexcept {
  velorund::release(pointer);
}

#endif  // VELORUND_COUNT_ALLOCATIONS
