/*
 * Counts initialisations under one lock and holds a single factory reference from the first until
 * the last has ended. A different factory passed in between is counted but not kept.
 */
#include <mutex>

#include "drusk/vesk_init.h"

namespace {

std::mutex g_Lock;
int32_t g_Count = 0;
ILornComponentFactory* g_Factory = nullptr;  // one reference while g_Count > 0

}  // namespace

int32_t VeskInitialize(ILornComponentFactory* factory) {
    if (factory == nullptr) {
        return LORN_E_POINTER;
    }
    std::lock_guard<std::mutex> lock(g_Lock);
    if (g_Count == 0) {
        factory->AddRef();
        g_Factory = factory;
    }
    ++g_Count;
    return LORN_OK;
}

void VeskTerminate() {
    // Carried out of the locked block, so a Release that calls back into these functions cannot
    // deadlock on g_Lock.
    ILornComponentFactory* released = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_Lock);
        if (g_Count == 0) {
            return;
        }
        if (--g_Count == 0) {
            released = g_Factory;
            g_Factory = nullptr;
        }
    }
    if (released != nullptr) {
        released->Release();
    }
}

namespace drusk {

int32_t InitializationCount() {
    std::lock_guard<std::mutex> lock(g_Lock);
    return g_Count;
}

}  // namespace drusk
