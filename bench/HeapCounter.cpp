/*
 * Replaces the global operator new and delete with versions over malloc and free that keep a
 * running total of the bytes held. The allocating forms add a block's chunk size, and the deleting
 * forms subtract the same figure before the block is freed. A caller reads the total before and
 * after some work and takes the difference.
 */
#include "bench/HeapCounter.h"

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace Bench {
namespace {

// Signed, so that differences can be negative. Relaxed order is enough, as the total guards no
// other data.
std::atomic<int64_t> inUse{0};

// Asks the allocator rather than trusting the size requested, so both sides of the count agree.
// With 64-bit glibc, a request for 100 bytes has 104 usable and counts as 112. The block must not
// be null, or a header would be counted for nothing.
int64_t chunkSize(void* block) { return static_cast<int64_t>(malloc_usable_size(block) + sizeof(size_t)); }

void* allocate(size_t size, size_t alignment = 0) {
  // malloc may return null for 0 bytes, which `allocateOrThrow` would take for exhausted memory.
  if (size == 0) size = 1;
  // aligned_alloc wants a multiple of the alignment: 100 bytes aligned to 64 become 128. The
  // default of 0 goes to malloc.
  void* const block = alignment > alignof(std::max_align_t)
                          ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                          : std::malloc(size);
  if (block) inUse.fetch_add(chunkSize(block), std::memory_order_relaxed);
  return block;
}

void release(void* block) {
  if (!block) return;
  // Must come before the free, since the size is read from the live block.
  inUse.fetch_sub(chunkSize(block), std::memory_order_relaxed);
  std::free(block);
}

void* allocateOrThrow(size_t size, size_t alignment = 0) {
  void* const block = allocate(size, alignment);
  if (!block) throw std::bad_alloc();
  return block;
}

}  // namespace

int64_t heapInUse() { return inUse.load(std::memory_order_relaxed); }

}  // namespace Bench

// Every allocation of the program, the libraries' included, comes through these.

void* operator new(size_t size) { return Bench::allocateOrThrow(size); }
void* operator new[](size_t size) { return Bench::allocateOrThrow(size); }
void* operator new(size_t size, std::align_val_t alignment) {
  return Bench::allocateOrThrow(size, static_cast<size_t>(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment) {
  return Bench::allocateOrThrow(size, static_cast<size_t>(alignment));
}
// The nothrow forms skip `allocateOrThrow`, and so return null on failure.
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Bench::allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Bench::allocate(size); }

void operator delete(void* block) noexcept { Bench::release(block); }
void operator delete[](void* block) noexcept { Bench::release(block); }
// The size passed in is ignored.
void operator delete(void* block, size_t) noexcept { Bench::release(block); }
void operator delete[](void* block, size_t) noexcept { Bench::release(block); }
// free also takes blocks from aligned_alloc, so the alignment is not needed.
void operator delete(void* block, std::align_val_t) noexcept { Bench::release(block); }
void operator delete[](void* block, std::align_val_t) noexcept { Bench::release(block); }
void operator delete(void* block, size_t, std::align_val_t) noexcept { Bench::release(block); }
void operator delete[](void* block, size_t, std::align_val_t) noexcept { Bench::release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Bench::release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Bench::release(block); }
