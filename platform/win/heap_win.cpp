#include "platform/heap.h"

namespace mirels::platform {

// Windows' heap offers no control over keeping freed memory resident: the
// heap is left to itself.
bool HeapIsSteerable() { return false; }
void PrefaultHeap(std::size_t, std::chrono::steady_clock::time_point) {}
void TrimHeap() {}

}  // namespace mirels::platform
