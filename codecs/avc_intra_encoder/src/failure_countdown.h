// The encoders' test hooks for failures: how many more operations of one kind (allocations, thread
// starts) may succeed before each further one fails; -1, the default, never fails.
#pragma once

#include <atomic>

namespace kelvar {

class FailureCountdown {
public:
    void Set(int count) { left_.store(count); }
    // True when the operation may go ahead (and is counted).
    bool Take() {
        int left = left_.load();
        while (left >= 0) {
            if (left == 0) return false;
            if (left_.compare_exchange_weak(left, left - 1)) break;
        }
        return true;
    }

private:
    std::atomic<int> left_{-1};
};

}  // namespace kelvar
