// Card drives in the device registry: the three kinds, the serial of each, the command records
// the driver receives, the six-card limit and drives that are not card drives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_card_drive.h"
#include "kivo_card_serial.h"

namespace {

using kivo_test::DriveSpec;
using kivo_test::FakeCardDrive;
namespace drive = Vesk::KivoDrive;

// Runs the serial search against a registry of fake drives and checks three things: the results,
// the calls each driver saw and the bytes it was sent. Each test builds its drives, passes them to
// Search, which installs the registry, calls the search, copies out the results and empties the
// registry again. The tests hold shared pointers to the drives, so they can still read the calls
// and records left in them once Search has returned. The registry is state shared by the tests,
// which is why Search clears it before returning.
struct Found {
    // Starts at -1, a value no search should report, so a count that was never written differs
    // from a count of zero.
    int count = -1;
    std::vector<std::string> serials;
    std::vector<std::string> devices;
};

Found Search(const std::vector<DriveSpec>& drives) {
    macos::SetIORegistryForTesting(kivo_test::RegistryOf(drives));
    Vesk::KivoInfo infos[6] = {};
    Found found;
    // The result is 0 in every search here, even with no drive or only failing ones, so the tests
    // learn the outcome from the count.
    EXPECT_EQ(Vesk::GetKivoCardSerialNumber(infos, 6, &found.count), 0);
    // All six entries are copied whatever the count. They start zeroed, so an untouched one reads
    // as an empty string and the tests can index past the count.
    for (const Vesk::KivoInfo& info : infos) {
        found.serials.emplace_back(info.serial);
        found.devices.emplace_back(info.device);
    }
    macos::SetIORegistryForTesting({});
    EXPECT_EQ(macos::LiveIOObjects(), 0u);
    return found;
}

std::shared_ptr<FakeCardDrive> Drive(std::array<uint8_t, 7> page) {
    auto d = std::make_shared<FakeCardDrive>();
    d->page = page;
    return d;
}

// Copies four bytes in the host's byte order, with no need for alignment. Nothing checks the
// range, so at + 4 must lie within the record.
uint32_t U32(const FakeCardDrive::Record& r, size_t at) {
    uint32_t v;
    std::memcpy(&v, r.data() + at, 4);
    return v;
}

uint64_t U64(const FakeCardDrive::Record& r, size_t at) {
    uint64_t v;
    std::memcpy(&v, r.data() + at, 8);
    return v;
}

TEST(KivoCardDrives, SerialOfEachKind) {
    auto pj = std::make_shared<FakeCardDrive>();
    pj->cid = {1, 0, 0, 'P', 'J'};
    pj->vendorAnswer = {0xFF, 'X', 'Y', 'Z', 0x01, 'Q', 0x23, 0x45};
    // Differs from the first drive only in the fifth CID byte and has the same vendor answer, so a
    // different serial can only come from the CID check.
    auto other = std::make_shared<FakeCardDrive>();
    other->cid = {1, 0, 0, 'P', 'K'};
    other->vendorAnswer = pj->vendorAnswer;
    const struct Case {
        const char* what;
        DriveSpec drive;
        const char* serial;
    } cases[] = {
        {"FireWire", {1, "disk2", Drive({'A', 'B', 'C', 0x12, 'D', 0x34, 0x56})}, "ABC12D3456"},
        {"named drive", {2, "disk3", Drive({'K', 'V', '7', 0x09, '8', 0x70, 0x01})}, "KV70987001"},
        {"nibbles above 9", {2, "disk3", Drive({'0', '0', '0', 0x3A, '1', 0xFF, 0x00})}, "0003:1??00"},
        {"small USB, expected CID", {3, "disk4", pj}, "XYZ01Q2345"},
        {"small USB, other CID", {3, "disk5", other}, "0000000000"},
    };
    for (const Case& c : cases) {
        const Found found = Search({c.drive});
        EXPECT_EQ(found.count, 1) << c.what;
        EXPECT_EQ(found.serials[0], c.serial) << c.what;
        EXPECT_EQ(found.devices[0], c.drive.bsdName) << c.what;
        EXPECT_EQ(c.drive.driver->calls.front(), "open") << c.what;
        EXPECT_EQ(c.drive.driver->calls[1], "scalar 0") << c.what;
        // The last call but one: the driver is told to leave its command mode before the
        // connection closes, even when the CID was not the expected one.
        EXPECT_EQ(c.drive.driver->calls[c.drive.driver->calls.size() - 2], "scalar 1") << c.what;
        EXPECT_EQ(c.drive.driver->calls.back(), "close") << c.what;
    }
    // The other CID sends nothing after the identification read.
    EXPECT_EQ(other->records.size(), 1u);
}

TEST(KivoCardDrives, CommandRecordsAsTheDriverReceivesThem) {
    auto fireWire = Drive({'A', 'B', 'C', 1, 'D', 2, 3});
    auto named = Drive({'A', 'B', 'C', 1, 'D', 2, 3});
    Search({{1, "disk2", fireWire}, {2, "disk3", named}});
    // Both kinds are sent the same record except for byte 16, which is 12 for FireWire and 16 for
    // the named drive.
    for (const auto& [d, blockLength] : {std::pair{fireWire, 12}, std::pair{named, 16}}) {
        ASSERT_EQ(d->records.size(), 1u);
        const FakeCardDrive::Record& r = d->records[0];
        EXPECT_EQ(r[0], 0xD1);
        EXPECT_EQ(r[2], 0x20);
        EXPECT_EQ(r[8], 1);
        EXPECT_EQ(std::string(r.begin() + 10, r.begin() + 16), std::string(drive::kSignature, drive::kSignature + 6));
        EXPECT_EQ(r[16], blockLength);
        EXPECT_EQ(r[17], 0);
        EXPECT_EQ(r[18], 2);
        EXPECT_EQ(U32(r, 20), 10000u);
        EXPECT_EQ(U64(r, 24), 512u);
        EXPECT_EQ(U32(r, 40), 512u);
        // Bytes the search leaves unset must be zero. Bytes 32 to 39 are not compared at all.
        for (size_t i : {1, 3, 4, 5, 6, 7, 9, 19, 44, 45, 46, 47}) EXPECT_EQ(r[i], 0) << i;
    }

    auto usb = std::make_shared<FakeCardDrive>();
    // With another CID the exchange would stop after the first record, and the count of six below
    // would fail.
    usb->cid = {1, 0, 0, 'P', 'J'};
    Search({{3, "disk4", usb}});
    // Identification read, two preparation commands and their read, the vendor command and its read.
    ASSERT_EQ(usb->records.size(), 6u);
    const FakeCardDrive::Record& cidRead = usb->records[0];
    EXPECT_EQ(cidRead[0], 0xDE);
    EXPECT_EQ(cidRead[4], 16);
    EXPECT_EQ(cidRead[16], 6);
    EXPECT_EQ(cidRead[17], 1);
    EXPECT_EQ(cidRead[18], 2);
    EXPECT_EQ(U32(cidRead, 20), 10000u);
    EXPECT_EQ(U64(cidRead, 24), 16u);
    // Entry i - 1 belongs to record i, as record 0 is the identification read. A 1 sends data to
    // the drive and a 2 reads from it, which also sets byte 2 to 0x80.
    const int directions[] = {1, 1, 2, 1, 2};
    for (size_t i = 1; i < 6; ++i) {
        const FakeCardDrive::Record& r = usb->records[i];
        EXPECT_EQ(r[0], 0xDC) << i;
        EXPECT_EQ(r[2], directions[i - 1] == 2 ? 0x80 : 0) << i;
        EXPECT_EQ(r[8], 1) << i;
        EXPECT_EQ(r[16], 10) << i;
        EXPECT_EQ(r[17], 1) << i;
        EXPECT_EQ(r[18], directions[i - 1]) << i;
        EXPECT_EQ(U32(r, 20), 5000u) << i;
        EXPECT_EQ(U64(r, 24), 512u) << i;
        EXPECT_EQ(U32(r, 40), 512u) << i;
    }
    // One buffer for each 1 in the directions, in order: records 1, 2 and 4.
    ASSERT_EQ(usb->written.size(), 3u);
    EXPECT_EQ(std::vector<uint8_t>(usb->written[0].begin(), usb->written[0].begin() + 12),
              std::vector<uint8_t>(drive::kPreparePattern, drive::kPreparePattern + 12));
    EXPECT_EQ(usb->written[1][1], drive::kPrepareValue);
    EXPECT_EQ(std::vector<uint8_t>(usb->written[2].begin(), usb->written[2].begin() + 5),
              (std::vector<uint8_t>{0x00, 0x20, 0x00, 0x01, 0x00}));
}

TEST(KivoCardDrives, LimitsAndDrivesThatGiveNoSerial) {
    // Seven readable drives: six records, the seventh neither named nor read.
    std::vector<DriveSpec> seven;
    for (int i = 0; i < 7; ++i) {
        // Kinds 1 and 2 alternate, and the index goes into both name and serial: i = 5 gives
        // "disk7" and "SN50000000", so a skipped or reordered drive would show.
        seven.push_back({1 + i % 2, "disk" + std::to_string(i + 2), Drive({'S', 'N', static_cast<uint8_t>('0' + i), 0, '0', 0, 0})});
    }
    const Found many = Search(seven);
    EXPECT_EQ(many.count, 6);
    EXPECT_EQ(many.serials[5], "SN50000000");
    EXPECT_EQ(many.devices[5], "disk7");
    EXPECT_TRUE(seven[6].driver->calls.empty());

    // A drive of no kind, one that refuses the connection, one that will not ready, one whose
    // command fails: each leaves at most its BSD name, which the next card overwrites.
    auto none = Drive({'N', 'O', 'N', 0, '0', 0, 0});
    auto refusing = Drive({'R', 'E', 'F', 0, '0', 0, 0});
    refusing->openResult = kIOReturnError;
    auto unready = Drive({'U', 'N', 'R', 0, '0', 0, 0});
    unready->readyResult = kIOReturnError;
    auto failing = Drive({'F', 'A', 'I', 0, '0', 0, 0});
    failing->commandStatus = 2;
    failing->unreadyResult = kIOReturnError;
    // The good drive comes last, so finding it in entry 0 with a count of 1 shows that the four
    // before it neither counted nor used up an entry.
    const Found few = Search({{0, "disk9", none},
                              {1, "disk10", refusing},
                              {2, "disk11", unready},
                              {2, "disk12", failing},
                              {1, "disk13", Drive({'O', 'K', '!', 0, '0', 0, 0})}});
    EXPECT_EQ(few.count, 1);
    EXPECT_EQ(few.serials[0], "OK!0000000");
    EXPECT_EQ(few.devices[0], "disk13");
    EXPECT_EQ(few.serials[1], "");
    EXPECT_TRUE(none->calls.empty());
    EXPECT_EQ(refusing->calls, (std::vector<std::string>{"open"}));
    // A connection that would not ready is closed again.
    EXPECT_EQ(unready->calls, (std::vector<std::string>{"open", "scalar 0", "close"}));
    // Closed too when the driver will not leave its command mode.
    EXPECT_EQ(failing->calls.back(), "close");

    // Nothing in the registry; null arguments leave the count alone.
    EXPECT_EQ(Search({}).count, 0);
    int count = 9;
    // The 9 is a marker: a search that ran would have replaced it, as the empty registry just
    // above gives 0.
    EXPECT_EQ(Vesk::GetKivoCardSerialNumber(nullptr, 6, &count), 0);
    EXPECT_EQ(count, 9);
    Vesk::KivoInfo info[1] = {};
    EXPECT_EQ(Vesk::GetKivoCardSerialNumber(info, 1, nullptr), 0);
}

}  // namespace
