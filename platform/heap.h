// The program's heap, where the C library's allocator lets a program steer
// it. A burst of allocations into fresh heap memory pays a page fault for
// every page it first touches; a thread that knows such a burst is coming and
// has idle time before it can make that memory resident in the idle time.
#pragma once

#include <chrono>
#include <cstddef>

namespace mirels::platform {

// Makes about `bytes` of the calling thread's heap resident and keeps it in
// the heap, free, for the allocations that follow, instead of handing it back
// to the system at once; stops early at `until`, as the idle time it fills
// may end before that much is done. Call TrimHeap once the burst is over.
// Where the allocator offers no such control (Windows' heap), this does
// nothing.
void PrefaultHeap(std::size_t bytes, std::chrono::steady_clock::time_point until);

// Whether the two calls here act: with the C library's own allocator on
// Linux; not on Windows, nor where a sanitizer has replaced the allocator.
bool HeapIsSteerable();

// Hands the heap's free memory back to the system and lets the heap shrink
// on its own again. Nothing to do when PrefaultHeap was not called (or did
// nothing); safe to call more than once.
void TrimHeap();

}  // namespace mirels::platform
