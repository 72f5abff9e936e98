// The loaded-image list, processor counts through sysctl, and loading by "@rpath/" names.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <errno.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>

#include "macos/cfstring.h"
#include "macos/dyld.h"
#include "macos/loader.h"
#include "macos/sysctl.h"
#include "vesk_test/support.h"

namespace {

namespace fs = std::filesystem;

TEST(LoadedImages, ListTheProgramFirstAndEveryLibraryWithItsBase) {
    const uint32_t count = _dyld_image_count();
    ASSERT_GT(count, 1u);
    // readlink writes no terminator. The zeroed buffer and the byte held back from its size keep
    // the path a valid string.
    char self[PATH_MAX] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    EXPECT_STREQ(_dyld_get_image_name(0), self);

    Dl_info info{};
    // Looking up a function's own address finds the image that contains it; its load base is then
    // compared with the listed headers.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&_dyld_image_count), &info), 0);
    uint32_t found = 0;
    // The search skips index 0, the program itself, so a result of 0 can only mean that no image
    // matched.
    for (uint32_t index = 1; index < count; ++index) {
        if (static_cast<const void*>(_dyld_get_image_header(index)) == info.dli_fbase) {
            found = index;
            break;
        }
    }
    ASSERT_NE(found, 0u);
    // The list and dladdr may spell one file differently, for example through a symbolic link, so
    // both paths are made canonical first.
    EXPECT_EQ(fs::canonical(_dyld_get_image_name(found)), fs::canonical(info.dli_fname));

    // Valid indexes end at count - 1, so count is the first one that must give null.
    EXPECT_EQ(_dyld_get_image_header(count), nullptr);
    EXPECT_EQ(_dyld_get_image_name(count + 5), nullptr);
}

// Reads one integer under CTL_HW and returns sysctl's own result. The length passes in the room
// available, and the null new value makes it a pure read.
int Ask(int which, int* value) {
    int name[2] = {CTL_HW, which};
    size_t length = sizeof *value;
    return sysctl(name, 2, value, &length, nullptr, 0);
}

TEST(ProcessorCounts, AnswerTheHardwareNames) {
    int available = 0;
    int configured = 0;
    ASSERT_EQ(Ask(HW_AVAILCPU, &available), 0);
    ASSERT_EQ(Ask(HW_NCPU, &configured), 0);
    EXPECT_GE(available, 1);
    EXPECT_GE(configured, available);

    // Zero is a usable test count, which is why -1 is the value that returns to the real ones.
    macos::SetProcessorCountsForTesting(0, 3);
    ASSERT_EQ(Ask(HW_AVAILCPU, &available), 0);
    ASSERT_EQ(Ask(HW_NCPU, &configured), 0);
    EXPECT_EQ(available, 0);
    EXPECT_EQ(configured, 3);
    macos::SetProcessorCountsForTesting(-1, -1);
    ASSERT_EQ(Ask(HW_AVAILCPU, &available), 0);
    EXPECT_GE(available, 1);
}

TEST(ProcessorCounts, RefuseOtherQueries) {
    int value = 0;
    size_t length = sizeof value;
    int unknown[2] = {CTL_HW, 99};
    errno = 0;
    EXPECT_EQ(sysctl(unknown, 2, &value, &length, nullptr, 0), -1);
    EXPECT_EQ(errno, ENOENT);
    int name[2] = {CTL_HW, HW_NCPU};
    // Two bytes cannot hold an int, so the query must fail instead of storing part of the value.
    size_t shortLength = 2;
    EXPECT_EQ(sysctl(name, 2, &value, &shortLength, nullptr, 0), -1);
    EXPECT_EQ(errno, EINVAL);
    // Passing a new value asks for a write, which is refused even for a known name.
    EXPECT_EQ(sysctl(name, 2, &value, &length, &value, sizeof value), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(sysctl(name, 1, &value, &length, nullptr, 0), -1);
}

// Loads a copy of a small system library from `folder`, so that an address inside it belongs to
// an image living there.
void* LoadCopyInto(const fs::path& folder, const void** address) {
    void* original = dlopen("libuuid.so.1", RTLD_NOW | RTLD_LOCAL);
    if (original == nullptr) {
        return nullptr;
    }
    Dl_info info{};
    dladdr(dlsym(original, "uuid_parse"), &info);
    const fs::path copy = folder / "libcopy.so";
    // The file name found by dladdr belongs to the loaded library, so the copy has to be made
    // before dlclose.
    fs::copy_file(info.dli_fname, copy, fs::copy_options::overwrite_existing);
    dlclose(original);
    void* image = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    *address = image != nullptr ? dlsym(image, "uuid_parse") : nullptr;
    return image;
}

TEST(Loader, ResolvesNamesAgainstTheCallingImage) {
    // The expected paths are compared as text, so links in the scratch folder's path are resolved
    // beforehand.
    const fs::path folder = fs::canonical(vesk_test::ScratchDir());
    const void* address = nullptr;
    void* image = LoadCopyInto(folder, &address);
    ASSERT_NE(image, nullptr) << dlerror();
    ASSERT_NE(address, nullptr);
    // Three bytes are no loadable library; resolving a name needs the file to exist, not to load.
    vesk_test::WriteFileBytes((folder / "Vardo.dylib").string(), {1, 2, 3});

    EXPECT_EQ(macos::ResolveImagePath("@rpath/Vardo.dylib", address), (folder / "Vardo.dylib").string());
    EXPECT_EQ(macos::ResolveImagePath("@loader_path/Vardo.dylib", address), (folder / "Vardo.dylib").string());
    EXPECT_EQ(macos::ResolveImagePath("@rpath/Kelvar.dylib", address), "");
    EXPECT_EQ(macos::ResolveImagePath("/usr/lib/plain.so", address), "/usr/lib/plain.so");
    // Without an address there is no calling image whose run paths could be searched, so the
    // result is empty.
    EXPECT_EQ(macos::ResolveImagePath("@rpath/Vardo.dylib", nullptr), "");
    EXPECT_EQ(macos::ResolveImagePath(nullptr, address), "");
    dlclose(image);
}

TEST(Loader, OpensThroughTheCallersRunPaths) {
    // This program's run path holds the build's libraries.
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&_dyld_image_count), &info), 0);
    // Only the bare file name is kept, so the directory has to come from the run path.
    const std::string name = "@rpath/" + fs::path(info.dli_fname).filename().string();
    void* image = macos_dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(image, nullptr) << dlerror();
    EXPECT_NE(dlsym(image, "_dyld_image_count"), nullptr);
    dlclose(image);

    EXPECT_EQ(macos_dlopen("@rpath/NoSuchLibrary.dylib", RTLD_NOW), nullptr);
    // dlerror clears its message once read, so the pointer is kept for both checks.
    const char* reason = dlerror();
    ASSERT_NE(reason, nullptr);
    EXPECT_NE(std::string(reason).find("NoSuchLibrary.dylib"), std::string::npos);
}

}  // namespace
