#pragma once

#include <cstdint>

namespace Bench {

/// The bytes of the heap in use by the whole process, counted by the benchmark program's own operator new and delete.
/// A block counts as the allocator's whole chunk, its header included, as the allocator's own statistics count it.
int64_t heapInUse();

}  // namespace Bench
