// The part of the device registry and driver user clients that the card-drive code uses, under
// their IOKit names, over a registry that tests fill: empty by default (no card drives here).
// Every object handle handed out (iterators, entries, connections) holds one reference that its
// user releases; tests can count the handles still held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

typedef int kern_return_t;
typedef uint32_t mach_port_t;
typedef mach_port_t task_port_t;
typedef mach_port_t io_object_t;
typedef io_object_t io_iterator_t;
typedef io_object_t io_registry_entry_t;
typedef io_object_t io_service_t;
typedef io_object_t io_connect_t;
typedef uint32_t IOOptionBits;
typedef char io_name_t[128];
typedef struct __IOMatching* CFMutableDictionaryRef;
typedef const struct __IOMatching* CFDictionaryRef;

inline constexpr kern_return_t KERN_SUCCESS = 0;
inline constexpr kern_return_t kIOReturnError = static_cast<kern_return_t>(0xE00002BC);
inline constexpr kern_return_t kIOReturnBadArgument = static_cast<kern_return_t>(0xE00002C2);
inline constexpr kern_return_t kIOReturnUnsupported = static_cast<kern_return_t>(0xE00002C7);
inline constexpr kern_return_t kIOReturnNotOpen = static_cast<kern_return_t>(0xE00002CD);
inline constexpr mach_port_t kIOMasterPortDefault = 0;
inline constexpr mach_port_t MACH_PORT_NULL = 0;
inline constexpr IOOptionBits kIORegistryIterateRecursively = 1;
inline constexpr IOOptionBits kIORegistryIterateParents = 2;
#define kIOServicePlane "IOService"

mach_port_t mach_task_self();

// A matching request for the services of the class `name` (exactly that class name here),
// consumed by IOServiceGetMatchingServices.
CFMutableDictionaryRef IOServiceMatching(const char* name);
kern_return_t IOServiceGetMatchingServices(mach_port_t masterPort, CFDictionaryRef matching, io_iterator_t* existing);
// The next entry (one reference), or 0 at the end.
io_object_t IOIteratorNext(io_iterator_t iterator);
kern_return_t IOObjectRetain(io_object_t object);
kern_return_t IOObjectRelease(io_object_t object);
kern_return_t IOObjectGetClass(io_object_t object, io_name_t className);
// Children of the entry (kIORegistryIterateParents: its parents); with
// kIORegistryIterateRecursively theirs too, depth first. The entry itself is not included.
kern_return_t IORegistryEntryCreateIterator(io_registry_entry_t entry, const char* plane, IOOptionBits options,
                                            io_iterator_t* iterator);

kern_return_t IOServiceOpen(io_service_t service, task_port_t owningTask, uint32_t type, io_connect_t* connect);
kern_return_t IOServiceClose(io_connect_t connect);
kern_return_t IOConnectCallScalarMethod(io_connect_t connect, uint32_t selector, const uint64_t* input,
                                        uint32_t inputCount, uint64_t* output, uint32_t* outputCount);
kern_return_t IOConnectCallStructMethod(io_connect_t connect, uint32_t selector, const void* input,
                                        size_t inputSize, void* output, size_t* outputSize);

namespace macos {

// A text property of the entry (or, with kIORegistryIterateRecursively, of the first entry that
// has it among the entry and its children, depth first; with kIORegistryIterateParents as well,
// among the entry and its parents) copied as UTF-8 with a NUL into `out`: what searching the
// registry for a string property and taking its C string does. False when no entry has it or
// it does not fit.
bool IORegistryEntrySearchStringProperty(io_registry_entry_t entry, const char* plane, const char* key,
                                         IOOptionBits options, char* out, size_t size);

// The driver behind a registry entry, as its user client answers.
class FakeUserClient {
public:
    virtual ~FakeUserClient() = default;
    virtual kern_return_t Open() { return KERN_SUCCESS; }
    virtual kern_return_t CallScalar(uint32_t selector, const uint64_t* input, uint32_t inputCount, uint64_t* output,
                                     uint32_t* outputCount) = 0;
    virtual kern_return_t CallStruct(uint32_t selector, const void* input, size_t inputSize, void* output,
                                     size_t* outputSize) = 0;
    virtual void Close() {}
};

struct FakeRegistryEntry {
    std::string className;
    std::vector<std::pair<std::string, std::string>> properties;
    int parent = -1;  // index of the parent in the table, -1 for none
    std::shared_ptr<FakeUserClient> driver;  // null: IOServiceOpen is refused
};

// Tests: the registry becomes `entries`, in registry order; an empty table empties it. Handles
// handed out before stay countable but no longer reach entries.
void SetIORegistryForTesting(std::vector<FakeRegistryEntry> entries);
// Objects handed out and not yet released (connections until IOServiceClose).
size_t LiveIOObjects();

}  // namespace macos
