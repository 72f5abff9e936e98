/*
 * Simulates a device registry in memory: a flat table of entries linked by parent index, plus
 * integer handles for entries, iterators and open connections. A caller builds a matching
 * dictionary, trades it for an iterator, pulls out entry handles one by one and opens a
 * connection, whose calls go to that entry's driver object. One lock guards the table, the handles
 * and the generation counter, and it is released before a driver method runs. Replacing the table
 * raises the generation, which makes Find reject older handles.
 */
#include "macos/iokit.h"

#include <cstring>
#include <map>
#include <mutex>

struct __IOMatching {
    std::string className;
};

namespace {

struct Object {
    enum Kind { Entry, Iterator, Connection } kind = Entry;
    int refs = 1;
    // The registry generation at creation. The indexes in entry and items mean something only
    // within it, since a new table may be shorter or ordered differently.
    uint64_t generation = 0;
    int entry = -1;               // Entry, Connection: the registry entry
    std::vector<int> items;       // Iterator: entries still to hand out
    size_t next = 0;
};

std::mutex g_Lock;
std::vector<macos::FakeRegistryEntry> g_Registry;
uint64_t g_Generation = 1;
std::map<io_object_t, Object> g_Objects;
// Starts at 1 because 0 is returned to mean "no object".
io_object_t g_NextHandle = 1;

// The caller must hold g_Lock. The new object starts with one reference, which belongs to whoever
// receives the handle.
io_object_t NewObject(Object object) {
    object.generation = g_Generation;
    const io_object_t handle = g_NextHandle++;
    g_Objects.emplace(handle, std::move(object));
    return handle;
}

// The live object of `handle` of the kind asked for, in the current registry; null otherwise.
Object* Find(io_object_t handle, Object::Kind kind) {
    // Callers hold g_Lock and must drop the returned pointer before releasing it, since another
    // thread could then erase the object.
    const auto found = g_Objects.find(handle);
    if (found == g_Objects.end() || found->second.kind != kind || found->second.generation != g_Generation) {
        return nullptr;
    }
    return &found->second;
}

// Lists children in table order, each followed by its own subtree. If entry 0 is the parent of 1
// and 3, and 1 the parent of 2, a recursive walk from 0 gives 1, 2, 3. Parent links must form no
// cycle, as nothing else ends the recursion.
void Descendants(int entry, bool recursive, std::vector<int>& out) {
    for (int i = 0; i < static_cast<int>(g_Registry.size()); ++i) {
        if (g_Registry[i].parent == entry) {
            out.push_back(i);
            if (recursive) Descendants(i, true, out);
        }
    }
}

// Lists the nearest parent first. A negative parent marks a root, and the depth limit ends the
// walk even if the links form a loop.
void Ancestors(int entry, bool recursive, std::vector<int>& out) {
    for (int parent = g_Registry[entry].parent, depth = 0; parent >= 0 && depth < static_cast<int>(g_Registry.size());
         parent = g_Registry[parent].parent, ++depth) {
        out.push_back(parent);
        if (!recursive) break;
    }
}

// The result points into g_Registry, so it is good only while g_Lock is held.
const std::string* Property(int entry, const char* key) {
    for (const auto& [name, value] : g_Registry[entry].properties) {
        if (name == key) return &value;
    }
    return nullptr;
}

// Copies the shared pointer so the driver outlives a registry swap once the lock is gone. The
// result is null for an unknown or outdated connection.
std::shared_ptr<macos::FakeUserClient> DriverOf(io_connect_t connect) {
    std::lock_guard<std::mutex> lock(g_Lock);
    Object* object = Find(connect, Object::Connection);
    return object == nullptr ? nullptr : g_Registry[object->entry].driver;
}

}  // namespace

mach_port_t mach_task_self() { return 1; }

CFMutableDictionaryRef IOServiceMatching(const char* name) {
    return name == nullptr ? nullptr : new __IOMatching{name};
}

kern_return_t IOServiceGetMatchingServices(mach_port_t, CFDictionaryRef matching, io_iterator_t* existing) {
    // Takes ownership at once, so the dictionary is freed on every path, including the argument
    // errors. Callers must not use it again.
    std::unique_ptr<const __IOMatching> consumed(matching);
    if (matching == nullptr || existing == nullptr) {
        return kIOReturnBadArgument;
    }
    std::lock_guard<std::mutex> lock(g_Lock);
    Object iterator;
    iterator.kind = Object::Iterator;
    // No match is still a success: the iterator is simply empty and its first IOIteratorNext
    // returns 0.
    for (int i = 0; i < static_cast<int>(g_Registry.size()); ++i) {
        if (g_Registry[i].className == matching->className) iterator.items.push_back(i);
    }
    *existing = NewObject(std::move(iterator));
    return KERN_SUCCESS;
}

io_object_t IOIteratorNext(io_iterator_t handle) {
    std::lock_guard<std::mutex> lock(g_Lock);
    Object* iterator = Find(handle, Object::Iterator);
    if (iterator == nullptr || iterator->next >= iterator->items.size()) {
        return 0;
    }
    // Each call makes a separate object with its own reference, so the caller must release every
    // entry handle it receives, apart from releasing the iterator.
    Object entry;
    entry.entry = iterator->items[iterator->next++];
    return NewObject(std::move(entry));
}

kern_return_t IOObjectRetain(io_object_t handle) {
    std::lock_guard<std::mutex> lock(g_Lock);
    // Looks in the map directly instead of through Find, so handles from an earlier registry can
    // still be retained and released. Connections are refused because IOServiceClose ends them.
    const auto found = g_Objects.find(handle);
    if (found == g_Objects.end() || found->second.kind == Object::Connection) return kIOReturnBadArgument;
    ++found->second.refs;
    return KERN_SUCCESS;
}

kern_return_t IOObjectRelease(io_object_t handle) {
    std::lock_guard<std::mutex> lock(g_Lock);
    const auto found = g_Objects.find(handle);
    if (found == g_Objects.end() || found->second.kind == Object::Connection) return kIOReturnBadArgument;
    if (--found->second.refs == 0) g_Objects.erase(found);
    return KERN_SUCCESS;
}

kern_return_t IOObjectGetClass(io_object_t handle, io_name_t className) {
    std::lock_guard<std::mutex> lock(g_Lock);
    Object* entry = Find(handle, Object::Entry);
    if (entry == nullptr || className == nullptr) return kIOReturnBadArgument;
    // strncpy writes no terminator when the name fills the space, hence the explicit one below.
    // The size comes from the type because className is only a pointer here.
    std::strncpy(className, g_Registry[entry->entry].className.c_str(), sizeof(io_name_t) - 1);
    className[sizeof(io_name_t) - 1] = '\0';
    return KERN_SUCCESS;
}

kern_return_t IORegistryEntryCreateIterator(io_registry_entry_t handle, const char* plane, IOOptionBits options,
                                            io_iterator_t* out) {
    if (out == nullptr || plane == nullptr || std::strcmp(plane, kIOServicePlane) != 0) return kIOReturnBadArgument;
    std::lock_guard<std::mutex> lock(g_Lock);
    Object* entry = Find(handle, Object::Entry);
    if (entry == nullptr) return kIOReturnBadArgument;
    Object iterator;
    iterator.kind = Object::Iterator;
    const bool recursive = (options & kIORegistryIterateRecursively) != 0;
    // Without the parents option the walk goes downwards. The starting entry itself is not part of
    // the result.
    if ((options & kIORegistryIterateParents) != 0) {
        Ancestors(entry->entry, recursive, iterator.items);
    } else {
        Descendants(entry->entry, recursive, iterator.items);
    }
    *out = NewObject(std::move(iterator));
    return KERN_SUCCESS;
}

kern_return_t IOServiceOpen(io_service_t service, task_port_t, uint32_t, io_connect_t* connect) {
    if (connect == nullptr) return kIOReturnBadArgument;
    *connect = 0;
    std::shared_ptr<macos::FakeUserClient> driver;
    int index = -1;
    {
        // The lock covers only the lookup. Open then runs without it, so a driver may call back
        // into these functions without deadlock, and the local shared pointer keeps it alive.
        std::lock_guard<std::mutex> lock(g_Lock);
        Object* entry = Find(service, Object::Entry);
        if (entry == nullptr) return kIOReturnBadArgument;
        index = entry->entry;
        driver = g_Registry[index].driver;
    }
    if (!driver) return kIOReturnUnsupported;
    const kern_return_t opened = driver->Open();
    // The driver's own error code is passed on and no handle is made, so there is nothing to
    // close.
    if (opened != KERN_SUCCESS) return opened;
    std::lock_guard<std::mutex> lock(g_Lock);
    Object connection;
    connection.kind = Object::Connection;
    connection.entry = index;
    *connect = NewObject(std::move(connection));
    return KERN_SUCCESS;
}

kern_return_t IOServiceClose(io_connect_t connect) {
    // The driver must be fetched first, since DriverOf needs the handle that is erased below.
    std::shared_ptr<macos::FakeUserClient> driver = DriverOf(connect);
    {
        std::lock_guard<std::mutex> lock(g_Lock);
        const auto found = g_Objects.find(connect);
        if (found == g_Objects.end() || found->second.kind != Object::Connection) return kIOReturnBadArgument;
        g_Objects.erase(found);
    }
    if (driver) driver->Close();
    return KERN_SUCCESS;
}

kern_return_t IOConnectCallScalarMethod(io_connect_t connect, uint32_t selector, const uint64_t* input,
                                        uint32_t inputCount, uint64_t* output, uint32_t* outputCount) {
    std::shared_ptr<macos::FakeUserClient> driver = DriverOf(connect);
    // Covers a handle that was never a connection, one already closed and one from an earlier
    // registry.
    if (!driver) return kIOReturnNotOpen;
    return driver->CallScalar(selector, input, inputCount, output, outputCount);
}

kern_return_t IOConnectCallStructMethod(io_connect_t connect, uint32_t selector, const void* input, size_t inputSize,
                                        void* output, size_t* outputSize) {
    std::shared_ptr<macos::FakeUserClient> driver = DriverOf(connect);
    if (!driver) return kIOReturnNotOpen;
    return driver->CallStruct(selector, input, inputSize, output, outputSize);
}

namespace macos {

bool IORegistryEntrySearchStringProperty(io_registry_entry_t handle, const char* plane, const char* key,
                                         IOOptionBits options, char* out, size_t size) {
    if (plane == nullptr || std::strcmp(plane, kIOServicePlane) != 0 || key == nullptr || out == nullptr ||
        size == 0) {
        return false;
    }
    std::lock_guard<std::mutex> lock(g_Lock);
    Object* entry = Find(handle, Object::Entry);
    if (entry == nullptr) return false;
    // The entry itself is searched first, then its ancestors or descendants if asked, so the
    // earliest holder of the key supplies the value.
    std::vector<int> order{entry->entry};
    if ((options & kIORegistryIterateRecursively) != 0) {
        if ((options & kIORegistryIterateParents) != 0) {
            Ancestors(entry->entry, true, order);
        } else {
            Descendants(entry->entry, true, order);
        }
    }
    for (int candidate : order) {
        if (const std::string* value = Property(candidate, key)) {
            // A value of 6 characters needs a size of 7. If the first match does not fit, the
            // search ends there and leaves out untouched.
            if (value->size() + 1 > size) return false;
            std::memcpy(out, value->c_str(), value->size() + 1);
            return true;
        }
    }
    return false;
}

void SetIORegistryForTesting(std::vector<FakeRegistryEntry> entries) {
    std::lock_guard<std::mutex> lock(g_Lock);
    g_Registry = std::move(entries);
    // Existing objects stay in the map until released, so LiveIOObjects goes on counting them.
    ++g_Generation;
}

size_t LiveIOObjects() {
    std::lock_guard<std::mutex> lock(g_Lock);
    return g_Objects.size();
}

}  // namespace macos
