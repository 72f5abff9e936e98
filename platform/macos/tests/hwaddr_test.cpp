/*
 * Exercises how a six-byte hardware address is picked: the interface asked for by name, then the
 * first usable one in the list, then an address derived from a machine id file. The first three
 * tests use hand-built lists and scratch id files, so their results do not depend on the machine.
 * The last two read the live interfaces and compare them with sysfs and with a selection made by
 * hand. The override used at the end is process-wide and is cleared with null.
 */
#include "macos/hwaddr.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "vesk_test/support.h"

namespace {

using macos::NetworkInterface;

// A last byte of 0 skips the copy, so the address keeps its initial value, which the cases below
// rely on being all zero. Any other value gives 00:11:22:33:44 followed by that byte.
NetworkInterface Interface(const char* name, unsigned index, unsigned char last, bool loopback = false) {
    NetworkInterface item;
    item.name = name;
    item.index = index;
    if (last != 0) {
        const unsigned char address[6] = {0x00, 0x11, 0x22, 0x33, 0x44, last};
        std::memcpy(item.address, address, 6);
    }
    item.loopback = loopback;
    return item;
}

std::string WriteMachineId(const std::string& text) {
    std::string path = vesk_test::ScratchDir() + "/machine-id";
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the path is handed out.
    std::ofstream(path) << text;
    return path;
}

std::string Hex(const unsigned char* address) {
    // Six pairs of digits, five colons and the terminator: 12 + 5 + 1 = 18.
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", address[0], address[1], address[2],
                  address[3], address[4], address[5]);
    return text;
}

TEST(HardwareAddress, ChoosesNamedInterfaceThenFirstRealOneByIndex) {
    const std::string id = WriteMachineId("0123456789abcdef0123456789abcdef\n");
    struct Case {
        const char* what;
        std::vector<NetworkInterface> list;
        unsigned char expectedLast;
    } cases[] = {
        {"en0 wins even when not first",
         {Interface("lo", 1, 0, true), Interface("eth0", 2, 0xA1), Interface("en0", 3, 0xB2)}, 0xB2},
        {"no en0: first non-loopback",
         {Interface("lo", 1, 0, true), Interface("ifb0", 2, 0xC3), Interface("eth0", 3, 0xA1)}, 0xC3},
        {"zero addresses and loopbacks are skipped",
         {Interface("lo", 1, 0x99, true), Interface("dummy0", 2, 0), Interface("eth1", 4, 0xD4)}, 0xD4},
        {"an en0 with a zero address does not count",
         {Interface("en0", 1, 0), Interface("eth0", 2, 0xE5)}, 0xE5},
    };
    // The built addresses differ only in their last byte, so that byte tells which interface won.
    // In the first case 0xB2 means en0 at index 3 was preferred to eth0 at index 2.
    for (const Case& c : cases) {
        unsigned char out[6] = {};
        ASSERT_TRUE(macos::ChooseHardwareAddress(c.list, "en0", id.c_str(), out)) << c.what;
        EXPECT_EQ(out[5], c.expectedLast) << c.what;
        EXPECT_EQ(out[0], 0x00) << c.what;
    }
}

TEST(HardwareAddress, LoopbackOnlyFallsBackToStableLocallyAdministeredAddress) {
    const std::string id = WriteMachineId("3d1219c7c4c5404aaa1f6d2a48adfda4\n");
    std::vector<NetworkInterface> onlyLoopback = {Interface("lo", 1, 0, true)};
    unsigned char first[6], second[6], direct[6];
    ASSERT_TRUE(macos::ChooseHardwareAddress(onlyLoopback, "en0", id.c_str(), first));
    // An empty list must end in the same fallback as a list holding only a loopback, and both must
    // equal the address derived directly from the id file.
    ASSERT_TRUE(macos::ChooseHardwareAddress({}, "en0", id.c_str(), second));
    ASSERT_TRUE(macos::MachineIdHardwareAddress(id.c_str(), direct));
    EXPECT_EQ(Hex(first), Hex(second));
    EXPECT_EQ(Hex(first), Hex(direct));
    // Bit 1 of the first byte marks a locally administered address and bit 0 a multicast one. A
    // first byte of 0x06 would pass, 0x07 would not.
    EXPECT_EQ(first[0] & 0x03, 0x02) << "locally administered, unicast";

    std::string other = vesk_test::ScratchDir() + "/other-id";
    std::ofstream(other) << "ffffffffffffffffffffffffffffffff\n";
    unsigned char different[6];
    ASSERT_TRUE(macos::MachineIdHardwareAddress(other.c_str(), different));
    EXPECT_NE(Hex(first), Hex(different));
}

TEST(HardwareAddress, NoInterfaceAndNoMachineIdIsRefused) {
    const std::string dir = vesk_test::ScratchDir();
    const std::string empty = dir + "/empty-id";
    // The file exists but holds only a line end, which must count as having no id.
    std::ofstream(empty) << "\n";
    unsigned char out[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_FALSE(macos::ChooseHardwareAddress({}, "en0", (dir + "/missing").c_str(), out));
    EXPECT_FALSE(macos::ChooseHardwareAddress({}, "en0", empty.c_str(), out));
    EXPECT_FALSE(macos::ChooseHardwareAddress({}, "en0", nullptr, out));
    EXPECT_FALSE(macos::ChooseHardwareAddress({}, "en0", empty.c_str(), nullptr));
    EXPECT_FALSE(macos::GetInterfaceHardwareAddress("en0", nullptr));
}

TEST(HardwareAddress, InterfaceListAgreesWithSysfs) {
    std::vector<NetworkInterface> list;
    ASSERT_TRUE(macos::ListNetworkInterfaces(list));
    ASSERT_FALSE(list.empty()) << "every Linux machine has at least a loopback";
    for (size_t i = 0; i < list.size(); ++i) {
        if (i > 0) {
            // Strictly rising indexes rule out duplicates and make the first usable list entry the
            // one with the lowest index.
            EXPECT_LT(list[i - 1].index, list[i].index);
        }
        std::ifstream sys("/sys/class/net/" + list[i].name + "/address");
        std::string text;
        if (!(sys >> text)) continue;  // interface gone in between
        // Sysfs prints lower-case pairs separated by colons, the same form Hex produces, so the
        // texts can be compared directly.
        EXPECT_EQ(text, Hex(list[i].address)) << list[i].name;
        std::ifstream ifindex("/sys/class/net/" + list[i].name + "/ifindex");
        unsigned index = 0;
        if (ifindex >> index) {
            EXPECT_EQ(index, list[i].index) << list[i].name;
        }
    }
}

TEST(HardwareAddress, MachineLookupAndTestOverride) {
    std::vector<NetworkInterface> list;
    ASSERT_TRUE(macos::ListNetworkInterfaces(list));
    unsigned char expected[6], actual[6];
    // Repeats by hand what the lookup is expected to do: choose from the live list, with the
    // system's machine id as the fallback.
    ASSERT_TRUE(macos::ChooseHardwareAddress(list, "en0", "/etc/machine-id", expected));
    ASSERT_TRUE(macos::GetInterfaceHardwareAddress("en0", actual));
    EXPECT_EQ(Hex(expected), Hex(actual));
    // A null name gives the same answer as "en0".
    ASSERT_TRUE(macos::GetInterfaceHardwareAddress(nullptr, actual));
    EXPECT_EQ(Hex(expected), Hex(actual));

    const unsigned char fixed[6] = {0x02, 0xAB, 0xCD, 0xEF, 0x01, 0x23};
    macos::OverrideHardwareAddress(fixed);
    ASSERT_TRUE(macos::GetInterfaceHardwareAddress("en0", actual));
    EXPECT_EQ(Hex(fixed), Hex(actual));
    // Null removes the override; without this, later lookups in the process would still get the
    // fixed address.
    macos::OverrideHardwareAddress(nullptr);
    ASSERT_TRUE(macos::GetInterfaceHardwareAddress("en0", actual));
    EXPECT_EQ(Hex(expected), Hex(actual));
}

}  // namespace
