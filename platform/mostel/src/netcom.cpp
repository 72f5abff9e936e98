/*
 * Keeps a process-wide list of listener and context pairs and calls them in registration order for
 * each event, on the thread that sends it. A mutex guards the list, but not the calls.
 */
#include "mostel/netcom.h"

#include <mutex>
#include <vector>

namespace {

struct Entry {
    CNetComInterface::Listener listener;
    void* context;
};

std::mutex g_mutex;
std::vector<Entry>& Listeners() {
    static std::vector<Entry> listeners;
    return listeners;
}

constexpr size_t kMaxListeners = 64;

}  // namespace

int CNetComInterface::sendEvent(int event, void* data) {
    // Deliver outside the lock so a listener may add or remove listeners.
    std::vector<Entry> copy;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        copy = Listeners();
    }
    // Because this walks a snapshot, a listener removed during delivery can still be called, so
    // its context must outlive any sendEvent in progress.
    for (const Entry& e : copy) e.listener(event, data, e.context);
    return static_cast<int>(copy.size());
}

bool CNetComInterface::AddListener(Listener listener, void* context) {
    if (!listener) return false;
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<Entry>& list = Listeners();
    for (const Entry& e : list) {
        // Registering the same pair again succeeds without a second entry, even when the list is
        // full, so one removal is enough.
        if (e.listener == listener && e.context == context) return true;
    }
    if (list.size() >= kMaxListeners) return false;
    list.push_back(Entry{listener, context});
    return true;
}

bool CNetComInterface::RemoveListener(Listener listener, void* context) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<Entry>& list = Listeners();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->listener == listener && it->context == context) {
            list.erase(it);
            return true;
        }
    }
    return false;
}
