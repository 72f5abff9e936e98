/*
 * Presents the ELF objects loaded in the process as a numbered list of images with a count, header
 * addresses and names. Each query walks the list afresh through dl_iterate_phdr, with Visit as the
 * callback and a Lookup carrying the request in and the result out. An index therefore keeps its
 * meaning only while the set of loaded objects stays the same.
 */
#include "macos/dyld.h"

#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <mutex>
#include <string>

namespace {

struct Lookup {
    uint32_t wanted;
    uint32_t seen = 0;
    const void* base = nullptr;
    const char* name = nullptr;
};

// The lowest mapped address of the image: where its ELF header lies.
const void* ImageBase(const dl_phdr_info* info) {
    // All ones stands for "no PT_LOAD segment seen yet".
    ElfW(Addr) lowest = ~ElfW(Addr)(0);
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        if (info->dlpi_phdr[i].p_type == PT_LOAD && info->dlpi_phdr[i].p_vaddr < lowest) {
            lowest = info->dlpi_phdr[i].p_vaddr;
        }
    }
    if (lowest == ~ElfW(Addr)(0)) {
        return nullptr;
    }
    // A segment's address need not be page-aligned, but its mapping is: with 4096-byte pages
    // 0x1234 becomes 0x1000 before the load bias is added.
    return reinterpret_cast<const void*>(info->dlpi_addr + (lowest & ~ElfW(Addr)(getpagesize() - 1)));
}

int Visit(dl_phdr_info* info, size_t, void* data) {
    Lookup* lookup = static_cast<Lookup*>(data);
    if (lookup->seen++ == lookup->wanted) {
        lookup->base = ImageBase(info);
        lookup->name = info->dlpi_name;
        return 1;
    }
    return 0;
}

const char* ProgramPath() {
    static std::once_flag once;
    static char path[PATH_MAX];
    std::call_once(once, [] {
        const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
        // readlink adds no terminator; a failure leaves an empty path.
        path[length > 0 ? length : 0] = '\0';
    });
    return path;
}

Lookup Find(uint32_t index) {
    Lookup lookup{index};
    dl_iterate_phdr(&Visit, &lookup);
    return lookup;
}

}  // namespace

uint32_t _dyld_image_count(void) {
    // No walk reaches this index, so Visit never stops early and seen ends up as the count.
    Lookup lookup{UINT32_MAX};
    dl_iterate_phdr(&Visit, &lookup);
    return lookup.seen;
}

const struct mach_header* _dyld_get_image_header(uint32_t index) {
    return static_cast<const struct mach_header*>(Find(index).base);
}

const char* _dyld_get_image_name(uint32_t index) {
    const Lookup lookup = Find(index);
    if (lookup.base == nullptr && lookup.name == nullptr) {
        return nullptr;
    }
    if (index == 0 || lookup.name == nullptr || lookup.name[0] == '\0') {
        return index == 0 ? ProgramPath() : "";
    }
    return lookup.name;
}
