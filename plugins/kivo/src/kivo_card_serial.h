// The Kivo cards in the maker's card drives: which drives the device registry holds, the BSD
// name under which each card is mounted and the card's serial number, read through the drive
// driver's command pass-through.
#pragma once

#include <cstdint>

#include "macos/iokit.h"

namespace Vesk {

// One card; the caller zeroes the records.
struct KivoInfo {
    char serial[16];  // NUL-terminated, 10 characters
    char device[16];  // NUL-terminated BSD name of the card's block device
};

// Fills up to `max` records with the cards found and sets *count to the number read; null
// records or count change nothing. Answers 0.
int GetKivoCardSerialNumber(KivoInfo* infos, int max, int* count);

namespace Impl {

// One search over the registry; one drive is open at a time.
class GetKivoSerial {
public:
    GetKivoSerial() = default;
    ~GetKivoSerial();
    GetKivoSerial(const GetKivoSerial&) = delete;
    GetKivoSerial& operator=(const GetKivoSerial&) = delete;

    int searchKivoFromIORegistry(KivoInfo* infos, int max, int* count);
    // 1 FireWire drive, 2 another drive of the driver that names its product, 3 the small USB
    // drive; 0 for none.
    int searchKivoDevice(io_registry_entry_t entry);
    bool getCardSerial(io_registry_entry_t entry, int kind, KivoInfo* infos, int index);

    int kivoOpen(io_registry_entry_t entry);
    void kivoClose();
    int kivoLogSense(uint8_t page, uint8_t* log512, bool is1394Device);
    int microKivoReadCid(uint8_t* cid16, uint8_t* result32);
    int microKivoVucRead(const uint8_t* command512, uint8_t* buffer512);
    int z_GeneralCmd(bool reading, uint8_t* data, uint32_t size);
    int z_GeneralCmdCheck();
    int z_GeneralCmdExec(bool reading, const uint8_t* command512, uint8_t* buffer512);
    void initKivoSCSIParam(uint8_t* record48, uint8_t* result32, bool is1394Device);

private:
    // Runs one command record: the call's error when it failed, else the status it answered.
    int Run(const uint8_t* record48, uint8_t* result32);

    io_registry_entry_t m_Kivoservice = 0;
    io_connect_t m_DataPort = 0;
};

// The search under way (null between searches).
extern GetKivoSerial* refToSelf;

}  // namespace Impl
}  // namespace Vesk
