/*
 * Finds the card drives in the IOKit registry and reads the serial number of the card in each. A
 * search classifies every matching entry, opens a connection to its driver, fetches the serial by
 * log sense or by the small USB drive's own commands, and closes the connection before the next
 * entry. The open connection and the retained service are members shared by the command methods,
 * so kivoOpen must succeed before any of them and kivoClose must follow. Both ways of reading fill
 * the same page layout, from which one piece of code makes the text.
 */
#include "kivo_card_serial.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "frame/lorn_bundle.h"
#include "kivo_card_drive.h"

namespace Vesk {

namespace Impl {

// Points at the local object of GetKivoCardSerialNumber while its search runs, and is null
// otherwise.
GetKivoSerial* refToSelf = nullptr;

namespace {

namespace drive = KivoDrive;

constexpr size_t kBufferBytes = 512;
constexpr size_t kPropertyBytes = 128;

void Put32(uint8_t* at, uint32_t value) { std::memcpy(at, &value, 4); }
void Put64(uint8_t* at, uint64_t value) { std::memcpy(at, &value, 8); }

// Byte `value` as two characters, high nibble first, each ORed with '0'.
void Nibbles(uint8_t value, char* out) {
    // Gives digits only for decimal nibbles: 0x47 becomes '4' and '7', but a nibble of 0xA becomes
    // ':' and not a letter.
    out[0] = static_cast<char>((value >> 4) | 0x30);
    out[1] = static_cast<char>((value & 0x0F) | 0x30);
}

}  // namespace

GetKivoSerial::~GetKivoSerial() { kivoClose(); }

// Answers 0 on every path, so the caller learns the outcome from count alone; with a null argument
// count is not written. infos must have room for max entries.
int GetKivoSerial::searchKivoFromIORegistry(KivoInfo* infos, int max, int* count) {
    if (infos == nullptr || count == nullptr) {
        return 0;
    }
    io_iterator_t drives = 0;
    int read = 0;
    if (IOServiceGetMatchingServices(kIOMasterPortDefault, IOServiceMatching(drive::kDriverClass), &drives) ==
        KERN_SUCCESS) {
        // The iterator hands over a reference to each entry, released in the loop's last clause.
        // Entries beyond max are still walked and released but not read.
        for (io_registry_entry_t entry; (entry = IOIteratorNext(drives)) != 0; IOObjectRelease(entry)) {
            const int kind = searchKivoDevice(entry);
            char name[kPropertyBytes];
            if (read < max && macos::IORegistryEntrySearchStringProperty(entry, kIOServicePlane, "BSD Name",
                                                                         kIORegistryIterateRecursively, name,
                                                                         sizeof name)) {
                // The copy adds no terminator; the cleared array and the one byte held back supply
                // it.
                std::memset(infos[read].device, 0, sizeof infos[read].device);
                std::string_view(name).copy(infos[read].device, sizeof infos[read].device - 1);
            }
            // Only a serial that was read advances the index, so a drive without one leaves its
            // slot to the next drive.
            if (kind >= 1 && kind <= 3 && read < max && getCardSerial(entry, kind, infos, read)) {
                ++read;
            }
        }
        IOObjectRelease(drives);
    }
    *count = read;
    return 0;
}

// Answers 1 for the FireWire drive, 3 for the small USB drive, 2 for another drive that has a
// product identification, and 0 for an entry to skip. Matching by class also finds subclasses, so
// the class name is compared exactly here.
int GetKivoSerial::searchKivoDevice(io_registry_entry_t entry) {
    io_name_t className;
    if (IOObjectGetClass(entry, className) != KERN_SUCCESS || std::strcmp(className, drive::kDriverClass) != 0) {
        return 0;
    }
    bool productSeen = false;
    char product[kPropertyBytes] = {};
    int kind = 0;
    // The drive's own entry, then its parents outwards.
    auto examine = [&](io_registry_entry_t met) {
        char text[kPropertyBytes];
        if (macos::IORegistryEntrySearchStringProperty(met, kIOServicePlane, "FireWire Vendor Name", 0, text,
                                                       sizeof text) &&
            std::strcmp(text, drive::kFireWireIdentification) == 0) {
            kind = 1;
        }
        // The FireWire name wins: once it has set the kind, the product is not looked at.
        if (kind == 0 &&
            macos::IORegistryEntrySearchStringProperty(met, kIOServicePlane, "Product Identification", 0, text,
                                                       sizeof text)) {
            productSeen = true;
            // Each product met replaces the one before, so the trace below names the last one
            // examined.
            std::memcpy(product, text, sizeof product);
            if (std::strncmp(text, drive::kSmallUsbModel, drive::kSmallUsbModelLength) == 0) {
                kind = 3;
            }
        }
    };
    examine(entry);
    io_iterator_t parents = 0;
    if (kind == 0 && IORegistryEntryCreateIterator(entry, kIOServicePlane,
                                                   kIORegistryIterateRecursively | kIORegistryIterateParents,
                                                   &parents) == KERN_SUCCESS) {
        // The kind is tested before the next parent is fetched; the other way round, a parent
        // taken after the match would never be released.
        for (io_registry_entry_t parent; kind == 0 && (parent = IOIteratorNext(parents)) != 0;) {
            examine(parent);
            IOObjectRelease(parent);
        }
        IOObjectRelease(parents);
    }
    if (kind != 0) {
        return kind;
    }
    if (!productSeen) {
        return 0;
    }
    g_logger.Write(kLornLogTrace, "Kivo card drive of product \"%s\" read as a log-sense drive, %s(%d)", product,
                   "kivo_card_serial", __LINE__);
    return 2;
}

// Writes the serial to infos[index] and answers true only when one was obtained. Once kivoOpen has
// succeeded, each way out closes the connection.
bool GetKivoSerial::getCardSerial(io_registry_entry_t entry, int kind, KivoInfo* infos, int index) {
    uint8_t page[kBufferBytes] = {};
    uint8_t answer[kBufferBytes] = {};
    uint8_t command[kBufferBytes] = {};
    if (kivoOpen(entry) != 0) {
        return false;
    }
    int result = -1;
    if (kind == 1 || kind == 2) {
        result = kivoLogSense(drive::kSerialPage, page, kind == 1);
    } else if (kind == 3) {
        uint8_t cid[16] = {};
        uint8_t status[drive::kStatusSize] = {};
        if (microKivoReadCid(cid, status) != 0) {
            kivoClose();
            return false;
        }
        // Builds the page a log sense would have returned, since this drive's serial comes from
        // other commands. The text below uses only bytes 24 to 30.
        page[0] = 0x20;
        page[19] = 0x53;
        page[21] = 1;
        page[23] = 16;
        if (cid[0] == 1 && cid[3] == 'P' && cid[4] == 'J') {
            command[1] = 0x20;
            command[3] = 0x01;
            if (microKivoVucRead(command, answer) != 0) {
                kivoClose();
                return false;
            }
            // Together these copies move answer bytes 1 to 7 to page bytes 24 to 30; answer byte 0
            // is skipped.
            std::memcpy(page + 24, answer + 1, 4);
            std::memcpy(page + 28, answer + 5, 2);
            page[30] = answer[7];
        } else {
            // With bytes 27, 29 and 30 still zero, this comes out as ten '0' characters and counts
            // as a serial that was read.
            std::memcpy(page + 24, "000", 3);
            page[28] = '0';
        }
        result = 0;
    }
    bool read = false;
    if (result == 0) {
        char text[11];
        // Seven bytes become ten characters: 'A', 'B', 'C', 0x12, 'D', 0x34, 0x56 give
        // "ABC12D3456".
        text[0] = static_cast<char>(page[24]);
        text[1] = static_cast<char>(page[25]);
        text[2] = static_cast<char>(page[26]);
        Nibbles(page[27], text + 3);
        text[5] = static_cast<char>(page[28]);
        Nibbles(page[29], text + 6);
        Nibbles(page[30], text + 8);
        text[10] = '\0';
        // Pads with zeros to 12 bytes, so the serial field must hold at least that many.
        std::strncpy(infos[index].serial, text, 12);
        read = true;
    }
    kivoClose();
    return read;
}

// Answers 0 once the driver is ready for commands, otherwise the ready call's error with both
// members back at 0, so a later kivoClose does nothing.
int GetKivoSerial::kivoOpen(io_registry_entry_t entry) {
    m_DataPort = 0;
    m_Kivoservice = entry;
    // The search loop releases its own reference to the entry; this one lasts until kivoClose.
    IOObjectRetain(entry);
    const kern_return_t opened = IOServiceOpen(entry, mach_task_self(), 0, &m_DataPort);
    if (opened != KERN_SUCCESS) {
        g_logger.Write(kLornLogError, "IOServiceOpen() failed, kr=%d", opened);
        m_DataPort = 0;
    }
    const kern_return_t ready = IOConnectCallScalarMethod(m_DataPort, drive::kReadyMethod, nullptr, 0, nullptr,
                                                          nullptr);
    if (ready == KERN_SUCCESS) {
        return 0;
    }
    // A connection the driver would not ready is closed, not dropped.
    if (m_DataPort != 0) {
        IOServiceClose(m_DataPort);
    }
    m_DataPort = 0;
    IOObjectRelease(m_Kivoservice);
    m_Kivoservice = 0;
    return ready;
}

// May be called repeatedly, as the destructor does after an earlier close: each handle is set to 0
// once given up.
void GetKivoSerial::kivoClose() {
    if (m_DataPort != 0) {
        if (IOConnectCallScalarMethod(m_DataPort, drive::kUnreadyMethod, nullptr, 0, nullptr, nullptr) ==
            KERN_SUCCESS) {
            std::fflush(stdout);
        }
        // Closed even when the driver refuses to end its command mode: the connection is not
        // used again.
        IOServiceClose(m_DataPort);
        m_DataPort = 0;
    }
    if (m_Kivoservice != 0) {
        IOObjectRelease(m_Kivoservice);
        m_Kivoservice = 0;
    }
}

// Folds two failures into one result: the call's own error if the driver was not reached,
// otherwise the status in the first four answer bytes. 0 means both went well.
int GetKivoSerial::Run(const uint8_t* record48, uint8_t* result32) {
    size_t outSize = drive::kStatusSize;
    const kern_return_t called = IOConnectCallStructMethod(m_DataPort, drive::kCommandMethod, record48,
                                                           drive::kRecordSize, result32, &outSize);
    if (called != KERN_SUCCESS) {
        return called;
    }
    int32_t status = 0;
    std::memcpy(&status, result32, 4);
    return status;
}

// Clears both records, so it must run before any other field is set.
void GetKivoSerial::initKivoSCSIParam(uint8_t* record48, uint8_t* result32, bool is1394Device) {
    std::memset(record48, 0, drive::kRecordSize);
    std::memset(result32, 0, drive::kStatusSize);
    std::memcpy(record48 + 10, drive::kSignature, sizeof drive::kSignature);
    record48[drive::kBlockLength] = is1394Device ? 12 : 16;
}

// log512 must hold 512 bytes and is cleared first. The record carries its address, so the buffer
// has to stay in place until Run returns.
int GetKivoSerial::kivoLogSense(uint8_t page, uint8_t* log512, bool is1394Device) {
    if (m_DataPort == 0) {
        return 5;
    }
    std::memset(log512, 0, kBufferBytes);
    uint8_t record[drive::kRecordSize];
    uint8_t result[drive::kStatusSize];
    initKivoSCSIParam(record, result, is1394Device);
    record[0] = drive::kLogSense;
    record[2] = page;
    record[8] = 1;
    record[drive::kCommandKind] = 0;
    record[drive::kDirection] = 2;
    Put32(record + drive::kTimeout, 10000);
    Put64(record + drive::kTransfer, kBufferBytes);
    Put64(record + drive::kBuffer, reinterpret_cast<uintptr_t>(log512));
    Put32(record + drive::kBufferSize, kBufferBytes);
    return Run(record, result);
}

// Moves one block of data to or from the drive. The flag in byte 2 and the direction field both
// follow reading and must agree.
int GetKivoSerial::z_GeneralCmd(bool reading, uint8_t* data, uint32_t size) {
    uint8_t record[drive::kRecordSize] = {};
    uint8_t result[drive::kStatusSize] = {};
    record[0] = drive::kGeneralCommand;
    record[2] = reading ? 0x80 : 0;
    record[8] = 1;
    record[drive::kBlockLength] = 10;
    record[drive::kCommandKind] = 1;
    record[drive::kDirection] = reading ? 2 : 1;
    Put32(record + drive::kTimeout, 5000);
    Put64(record + drive::kTransfer, size);
    Put64(record + drive::kBuffer, reinterpret_cast<uintptr_t>(data));
    Put32(record + drive::kBufferSize, size);
    return Run(record, result);
}

// Readies the drive for a command in three steps: the pattern is written, then the value, then a
// block is read whose contents are dropped. Any step that fails gives -1.
int GetKivoSerial::z_GeneralCmdCheck() {
    uint8_t first[kBufferBytes] = {};
    uint8_t second[kBufferBytes] = {};
    uint8_t third[kBufferBytes] = {};
    std::memcpy(first, drive::kPreparePattern, sizeof drive::kPreparePattern);
    if (z_GeneralCmd(false, first, kBufferBytes) != 0) {
        return -1;
    }
    second[1] = drive::kPrepareValue;
    // The second write gets one more try: only two failures in a row end the preparation.
    if (z_GeneralCmd(false, second, kBufferBytes) != 0 && z_GeneralCmd(false, second, kBufferBytes) != 0) {
        return -1;
    }
    return z_GeneralCmd(true, third, kBufferBytes) != 0 ? -1 : 0;
}

// Sends the command block first, then transfers the data block in the direction asked for. The
// command is copied because z_GeneralCmd takes a pointer to writable bytes.
int GetKivoSerial::z_GeneralCmdExec(bool reading, const uint8_t* command512, uint8_t* buffer512) {
    uint8_t command[kBufferBytes];
    std::memcpy(command, command512, kBufferBytes);
    if (z_GeneralCmd(false, command, kBufferBytes) != 0 || z_GeneralCmd(reading, buffer512, kBufferBytes) != 0) {
        return -1;
    }
    return 0;
}

// Prepares the drive anew for each command. Answers -2 for no connection or a null buffer, -6 when
// the preparation fails and -1 when the exchange does.
int GetKivoSerial::microKivoVucRead(const uint8_t* command512, uint8_t* buffer512) {
    if (m_DataPort == 0 || command512 == nullptr || buffer512 == nullptr) {
        return -2;
    }
    if (z_GeneralCmdCheck() != 0) {
        return -6;
    }
    return z_GeneralCmdExec(true, command512, buffer512) != 0 ? -1 : 0;
}

// The identification goes through a local buffer, so cid16 changes only on success. The status
// record is copied out after success and failure alike, but not when there is no connection.
int GetKivoSerial::microKivoReadCid(uint8_t* cid16, uint8_t* result32) {
    if (m_DataPort == 0) {
        return 5;
    }
    uint8_t cid[16] = {};
    uint8_t record[drive::kRecordSize] = {};
    record[0] = drive::kReadCid;
    record[4] = 16;
    record[drive::kBlockLength] = 6;
    record[drive::kCommandKind] = 1;
    record[drive::kDirection] = 2;
    Put32(record + drive::kTimeout, 10000);
    Put64(record + drive::kTransfer, sizeof cid);
    Put64(record + drive::kBuffer, reinterpret_cast<uintptr_t>(cid));
    Put32(record + drive::kBufferSize, sizeof cid);
    uint8_t result[drive::kStatusSize] = {};
    const int status = Run(record, result);
    if (status == 0) {
        std::memcpy(cid16, cid, sizeof cid);
    }
    std::memcpy(result32, result, drive::kStatusSize);
    return status;
}

}  // namespace Impl

int GetKivoCardSerialNumber(KivoInfo* infos, int max, int* count) {
    Impl::GetKivoSerial search;
    Impl::refToSelf = &search;
    const int result = search.searchKivoFromIORegistry(infos, max, count);
    // search ends with this function, so the global pointer is cleared before it would dangle.
    Impl::refToSelf = nullptr;
    return result;
}

}  // namespace Vesk
