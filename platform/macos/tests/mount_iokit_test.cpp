// The mount list and free space of a volume, against the system's own tools; the device registry
// and driver connections over a registry the test fills.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "macos/iokit.h"
#include "macos/mount.h"

namespace {

// Runs a command and returns what it writes to standard output. A pipe that cannot be opened gives
// an empty string, and the exit status is ignored.
std::string Shell(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    pclose(pipe);
    return out;
}

TEST(MountList, SystemMountsAndAnInjectedTable) {
    macos::statfs* mounts = nullptr;
    const int count = macos::getmntinfo(&mounts, macos::MNT_NOWAIT);
    ASSERT_GT(count, 0);
    bool root = false;
    for (int i = 0; i < count; ++i) root = root || std::strcmp(mounts[i].f_mntonname, "/") == 0;
    EXPECT_TRUE(root);

    // The third entry is too long in both its device name and its type, to show how each is cut to
    // its field.
    const std::vector<macos::MountEntry> table = {
        {"/dev/disk10s1", "/Volumes/A", "msdos"},
        {"/dev/disk1", "/Volumes/B", "hfs"},
        {std::string(2000, 'd'), "/Volumes/long", "a-type-name-longer-than-sixteen"},
    };
    macos::SetMountTableForTesting(&table);
    ASSERT_EQ(macos::getmntinfo(&mounts, macos::MNT_NOWAIT), 3);
    EXPECT_STREQ(mounts[0].f_mntfromname, "/dev/disk10s1");
    EXPECT_STREQ(mounts[1].f_mntonname, "/Volumes/B");
    EXPECT_EQ(std::strlen(mounts[2].f_mntfromname), size_t(macos::MNAMELEN - 1));
    // Fifteen characters remain, leaving the last byte of a sixteen-byte field for the terminator.
    EXPECT_STREQ(mounts[2].f_fstypename, "a-type-name-lon");
    const std::vector<macos::MountEntry> none;
    // An empty table and a null one differ: the empty table reports no mounts, while null below
    // returns to the system's list.
    macos::SetMountTableForTesting(&none);
    EXPECT_EQ(macos::getmntinfo(&mounts, macos::MNT_NOWAIT), 0);
    macos::SetMountTableForTesting(nullptr);
    EXPECT_EQ(macos::getmntinfo(&mounts, macos::MNT_NOWAIT), count);
    EXPECT_EQ(macos::getmntinfo(nullptr, 0), 0);
}

TEST(MountList, AvailableBytesAreWhatDfReports) {
    const char* folder = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp";
    uint64_t bytes = 0;
    ASSERT_TRUE(macos::VolumeAvailableBytes(folder, &bytes));
    // The block size of 1 makes df print bytes, and tail drops its heading so that the number can
    // be parsed.
    const std::string df = Shell(std::string("df -B1 --output=avail '") + folder + "' | tail -1");
    // The volume is shared with running processes: allow what they may write in between.
    EXPECT_NEAR(static_cast<double>(bytes), std::stod(df), 64.0 * 1024 * 1024);
    // The 7 is a marker: it must still be there after the failed call, showing that failure leaves
    // the output alone.
    uint64_t kept = 7;
    EXPECT_FALSE(macos::VolumeAvailableBytes("/no/such/folder", &kept));
    EXPECT_EQ(kept, 7u);
    EXPECT_FALSE(macos::VolumeAvailableBytes(folder, nullptr));

    // A volume of the injected table may state its size; other paths still ask the system.
    const std::vector<macos::MountEntry> table = {{"/dev/disk3s1", "/Volumes/SMALL", "msdos", 512}};
    // The stated size applies to the mount path itself. The clip path beneath it goes to the
    // system, which has no such folder, so that query fails.
    macos::SetMountTableForTesting(&table);
    EXPECT_TRUE(macos::VolumeAvailableBytes("/Volumes/SMALL", &kept));
    EXPECT_EQ(kept, 512u);
    EXPECT_FALSE(macos::VolumeAvailableBytes("/Volumes/SMALL/clip", &kept));
    uint64_t again = 0;
    EXPECT_TRUE(macos::VolumeAvailableBytes(folder, &again));
    macos::SetMountTableForTesting(nullptr);
}

// The driver end of a connection. It logs each scalar call, structure call and close as text, and
// echoes structure input, so the test can check both the order of calls and the bytes carried.
// Openings are not logged.
class EchoDriver final : public macos::FakeUserClient {
public:
    kern_return_t Open() override { return refuse ? kIOReturnError : KERN_SUCCESS; }
    kern_return_t CallScalar(uint32_t selector, const uint64_t*, uint32_t, uint64_t*, uint32_t*) override {
        calls.push_back("scalar " + std::to_string(selector));
        return KERN_SUCCESS;
    }
    kern_return_t CallStruct(uint32_t selector, const void* in, size_t inSize, void* out, size_t* outSize) override {
        calls.push_back("struct " + std::to_string(selector) + " " + std::to_string(inSize));
        // Copies the smaller of the two sizes, so neither buffer is overrun: 48 bytes in with room
        // for 32 copies 32.
        std::memcpy(out, in, *outSize < inSize ? *outSize : inSize);
        return KERN_SUCCESS;
    }
    void Close() override { calls.push_back("close"); }
    // Read at every opening, so the test can change it after the registry has been filled.
    bool refuse = false;
    std::vector<std::string> calls;
};

TEST(DeviceRegistry, EmptyByDefault) {
    io_iterator_t iterator = 0;
    // Matching succeeds even when nothing fits; the absence shows only as an iterator that ends at
    // once.
    ASSERT_EQ(IOServiceGetMatchingServices(kIOMasterPortDefault, IOServiceMatching("AnyDriver"), &iterator),
              KERN_SUCCESS);
    EXPECT_EQ(IOIteratorNext(iterator), 0u);
    IOObjectRelease(iterator);
    EXPECT_EQ(macos::LiveIOObjects(), 0u);
}

TEST(DeviceRegistry, MatchingWalksPropertiesAndConnections) {
    auto driver = std::make_shared<EchoDriver>();
    // The number in each entry is the position of its parent, with -1 for none. This gives the
    // chain Root, Bridge, Driver, Disk, Media, and a second Driver standing alone with neither
    // children nor a driver object. The test keeps its own reference to the driver so it can read
    // the log later.
    macos::SetIORegistryForTesting({
        {"Root", {{"Vendor", "top"}}, -1, nullptr},
        {"Bridge", {{"Product Identification", "bridge"}}, 0, nullptr},
        {"Driver", {}, 1, driver},
        {"Disk", {}, 2, nullptr},
        {"Media", {{"BSD Name", "disk4"}}, 3, nullptr},
        {"Driver", {}, -1, nullptr},
    });
    io_iterator_t iterator = 0;
    ASSERT_EQ(IOServiceGetMatchingServices(kIOMasterPortDefault, IOServiceMatching("Driver"), &iterator),
              KERN_SUCCESS);
    const io_service_t first = IOIteratorNext(iterator);
    const io_service_t second = IOIteratorNext(iterator);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    EXPECT_EQ(IOIteratorNext(iterator), 0u);
    io_name_t name;
    ASSERT_EQ(IOObjectGetClass(first, name), KERN_SUCCESS);
    EXPECT_STREQ(name, "Driver");

    char text[16];
    // The name sits on Media, two levels below the first Driver, so only a recursive search
    // reaches it.
    EXPECT_TRUE(macos::IORegistryEntrySearchStringProperty(first, kIOServicePlane, "BSD Name",
                                                           kIORegistryIterateRecursively, text, sizeof text));
    EXPECT_STREQ(text, "disk4");
    EXPECT_FALSE(macos::IORegistryEntrySearchStringProperty(first, kIOServicePlane, "BSD Name", 0, text, sizeof text));
    // "disk4" needs six bytes with its terminator; a buffer of five is refused, not filled with a
    // shortened name.
    EXPECT_FALSE(macos::IORegistryEntrySearchStringProperty(first, kIOServicePlane, "BSD Name",
                                                            kIORegistryIterateRecursively, text, 5));
    EXPECT_FALSE(macos::IORegistryEntrySearchStringProperty(second, kIOServicePlane, "BSD Name",
                                                            kIORegistryIterateRecursively, text, sizeof text));

    // Parents, nearest first.
    io_iterator_t parents = 0;
    ASSERT_EQ(IORegistryEntryCreateIterator(first, kIOServicePlane,
                                            kIORegistryIterateRecursively | kIORegistryIterateParents, &parents),
              KERN_SUCCESS);
    std::vector<std::string> classes;
    // Each step yields a new handle that the loop must release. The class name is copied into the
    // list first, and a zero handle ends the walk.
    for (io_object_t parent; (parent = IOIteratorNext(parents)) != 0; IOObjectRelease(parent)) {
        IOObjectGetClass(parent, name);
        classes.push_back(name);
    }
    EXPECT_EQ(classes, (std::vector<std::string>{"Bridge", "Root"}));
    IOObjectRelease(parents);

    io_connect_t connection = 0;
    // The second Driver has no driver object behind it, so there is nothing to connect to.
    EXPECT_EQ(IOServiceOpen(second, mach_task_self(), 0, &connection), kIOReturnUnsupported);
    ASSERT_EQ(IOServiceOpen(first, mach_task_self(), 0, &connection), KERN_SUCCESS);
    EXPECT_EQ(IOConnectCallScalarMethod(connection, 0, nullptr, 0, nullptr, nullptr), KERN_SUCCESS);
    uint8_t in[48] = {1, 2, 3};
    uint8_t out[32] = {};
    size_t outSize = sizeof out;
    EXPECT_EQ(IOConnectCallStructMethod(connection, 3, in, sizeof in, out, &outSize), KERN_SUCCESS);
    // The third input byte came back through the echo, so the structure reached the driver and its
    // answer reached the caller.
    EXPECT_EQ(out[2], 3);
    EXPECT_EQ(IOServiceClose(connection), KERN_SUCCESS);
    // A closed connection is turned away before the driver is called, which is why the log below
    // has no "scalar 1".
    EXPECT_EQ(IOConnectCallScalarMethod(connection, 1, nullptr, 0, nullptr, nullptr), kIOReturnNotOpen);
    EXPECT_EQ(driver->calls, (std::vector<std::string>{"scalar 0", "struct 3 48", "close"}));
    driver->refuse = true;
    // The driver's own error from opening is passed on to the caller unchanged.
    EXPECT_EQ(IOServiceOpen(first, mach_task_self(), 0, &connection), kIOReturnError);

    EXPECT_EQ(macos::LiveIOObjects(), 3u);  // the iterator and both entries
    IOObjectRelease(first);
    IOObjectRelease(second);
    IOObjectRelease(iterator);
    EXPECT_EQ(macos::LiveIOObjects(), 0u);
    // The handle was already released above, so releasing it again must report an error.
    EXPECT_EQ(IOObjectRelease(first), kIOReturnBadArgument);
    // The registry is shared by the whole process; emptying it restores what a test of the default
    // state expects.
    macos::SetIORegistryForTesting({});
}

}  // namespace
