// A stand-in for the maker's card drives: registry entries of the three kinds (and of none) and a
// driver that answers the command records as a drive would, keeping every record it received.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kivo_card_drive.h"
#include "macos/iokit.h"

namespace kivo_test {

namespace drive = Vesk::KivoDrive;

class FakeCardDrive final : public macos::FakeUserClient {
public:
    using Record = std::array<uint8_t, drive::kRecordSize>;

    // Serial page bytes 24 to 30 of the log-sense answer.
    std::array<uint8_t, 7> page{};
    std::array<uint8_t, 16> cid{};
    // The vendor-unique read's answer, bytes 0 to 7.
    std::array<uint8_t, 8> vendorAnswer{};
    kern_return_t openResult = KERN_SUCCESS;
    kern_return_t readyResult = KERN_SUCCESS;
    kern_return_t unreadyResult = KERN_SUCCESS;
    int32_t commandStatus = 0;  // every command's status

    std::vector<Record> records;
    std::vector<std::vector<uint8_t>> written;  // data of the commands sent to the drive
    std::vector<std::string> calls;             // "open", "scalar N", "struct", "close"

    kern_return_t Open() override {
        calls.push_back("open");
        return openResult;
    }
    kern_return_t CallScalar(uint32_t selector, const uint64_t*, uint32_t, uint64_t*, uint32_t*) override {
        calls.push_back("scalar " + std::to_string(selector));
        if (selector == drive::kReadyMethod) return readyResult;
        return selector == drive::kUnreadyMethod ? unreadyResult : KERN_SUCCESS;
    }
    kern_return_t CallStruct(uint32_t selector, const void* in, size_t inSize, void* out, size_t* outSize) override {
        calls.push_back("struct " + std::to_string(selector));
        if (selector != drive::kCommandMethod || inSize != drive::kRecordSize || out == nullptr || outSize == nullptr ||
            *outSize != drive::kStatusSize) {
            return kIOReturnBadArgument;
        }
        Record record;
        std::memcpy(record.data(), in, record.size());
        records.push_back(record);
        uint64_t address = 0;
        uint32_t size = 0;
        std::memcpy(&address, record.data() + drive::kBuffer, 8);
        std::memcpy(&size, record.data() + drive::kBufferSize, 4);
        uint8_t* buffer = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(address));
        if (record[0] == drive::kLogSense && record[2] == drive::kSerialPage && size >= 31) {
            std::memset(buffer, 0, size);
            std::memcpy(buffer + 24, page.data(), page.size());
        } else if (record[0] == drive::kReadCid && size >= 16) {
            std::memcpy(buffer, cid.data(), 16);
        } else if (record[0] == drive::kGeneralCommand && record[drive::kDirection] == 1) {
            written.emplace_back(buffer, buffer + size);
        } else if (record[0] == drive::kGeneralCommand && record[drive::kDirection] == 2) {
            std::memset(buffer, 0, size);
            // The answer to a vendor-unique read follows its command; preparation reads get zeros.
            if (!written.empty() && written.back().size() >= 4 && written.back()[1] == 0x20 &&
                written.back()[3] == 0x01) {
                std::memcpy(buffer, vendorAnswer.data(), vendorAnswer.size());
            }
        }
        std::memset(out, 0, drive::kStatusSize);
        std::memcpy(out, &commandStatus, 4);
        return KERN_SUCCESS;
    }
    void Close() override { calls.push_back("close"); }
};

// One drive in the registry: the kind's identifying entry, the driver's entry below it and the
// card's media entry with its BSD name below that.
struct DriveSpec {
    int kind;  // 1 FireWire, 2 another named drive, 3 small USB, 0 no identification
    std::string bsdName;
    std::shared_ptr<FakeCardDrive> driver;
};

inline std::vector<macos::FakeRegistryEntry> RegistryOf(const std::vector<DriveSpec>& drives) {
    std::vector<macos::FakeRegistryEntry> entries;
    for (const DriveSpec& d : drives) {
        macos::FakeRegistryEntry top{"IOUSBDevice", {}, -1, nullptr};
        if (d.kind == 1) top.properties.push_back({"FireWire Vendor Name", drive::kFireWireIdentification});
        if (d.kind == 2) top.properties.push_back({"Product Identification", "PCIe Card Reader"});
        if (d.kind == 3) {
            top.properties.push_back({"Product Identification", std::string(drive::kSmallUsbModel) + "-2"});
        }
        entries.push_back(top);
        const int topIndex = static_cast<int>(entries.size()) - 1;
        entries.push_back({drive::kDriverClass, {}, topIndex, d.driver});
        entries.push_back({"IOMedia", {{"BSD Name", d.bsdName}}, topIndex + 1, nullptr});
    }
    return entries;
}

}  // namespace kivo_test
