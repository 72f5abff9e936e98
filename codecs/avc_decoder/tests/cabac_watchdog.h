// A watchdog for work that must end: the work runs on a thread of its own, and if it has not
// returned within the limit the process reports what hung and aborts. (Waiting on a future would
// not do: a hung task would block the future's destruction and stall the whole run.)
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace avc_test {

template <typename Work>
auto RunUnderWatchdog(const std::string& what, std::chrono::seconds limit, Work work) -> decltype(work()) {
    using Result = decltype(work());
    struct Shared {
        std::mutex lock;
        std::condition_variable done;
        std::optional<Result> result;
    } shared;
    std::thread worker([&shared, &work] {
        Result result = work();
        std::lock_guard<std::mutex> guard(shared.lock);
        shared.result.emplace(std::move(result));
        shared.done.notify_one();
    });
    {
        std::unique_lock<std::mutex> guard(shared.lock);
        if (!shared.done.wait_for(guard, limit, [&shared] { return shared.result.has_value(); })) {
            std::fprintf(stderr, "watchdog: %s did not finish within %lld s\n", what.c_str(),
                         static_cast<long long>(limit.count()));
            std::fflush(stderr);
            std::abort();
        }
    }
    worker.join();
    return std::move(*shared.result);
}

}  // namespace avc_test
