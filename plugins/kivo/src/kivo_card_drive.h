// The maker's card drives as the serial reader meets them: the driver's class, the drives'
// identifications, the drive signature and preparation bytes the driver expects, and the layout
// of the driver's command record. One place for these values: the serial reader and the tests'
// drive stand-in both take them from here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Vesk::KivoDrive {

// IOKit class of the card drives' driver.
inline constexpr char kDriverClass[] = "com_varnel_driver_KivoCardReader";
// "FireWire Vendor Name" of the FireWire drive: vendor id, a blank, the model name.
inline constexpr char kFireWireIdentification[] = "VARNELCO KV-FW1394";
// Leading seven characters of the small USB drive's "Product Identification".
inline constexpr char kSmallUsbModel[] = "KV-MCRU";
inline constexpr size_t kSmallUsbModelLength = 7;
// Bytes 10 to 15 of every log-sense command block.
inline constexpr uint8_t kSignature[6] = {'V', 'K', 'I', 'V', 'O', '1'};
// Leading bytes of the first preparation command, and byte 1 of the second.
inline constexpr uint8_t kPreparePattern[12] = {'K', 'I', 'V', 'O', '-', 'P', 'R', 'E', 'P', 'A', 'R', 'E'};
inline constexpr uint8_t kPrepareValue = 0x5A;

// Driver methods.
inline constexpr uint32_t kReadyMethod = 0;    // scalar: readies the driver for commands
inline constexpr uint32_t kUnreadyMethod = 1;  // scalar: ends that
inline constexpr uint32_t kCommandMethod = 3;  // struct: one command record in, a status record out

// The command record (48 bytes) and the status record (32 bytes, status in the first 4).
inline constexpr size_t kRecordSize = 48;
inline constexpr size_t kStatusSize = 32;
inline constexpr size_t kBlockLength = 16;   // 1 byte
inline constexpr size_t kCommandKind = 17;   // 1 byte: 0 log sense, 1 other commands
inline constexpr size_t kDirection = 18;     // 1 byte: 2 from the device, 1 to it
inline constexpr size_t kTimeout = 20;       // 4 bytes, milliseconds
inline constexpr size_t kTransfer = 24;      // 8 bytes
inline constexpr size_t kBuffer = 32;        // 8 bytes: address of the data buffer
inline constexpr size_t kBufferSize = 40;    // 4 bytes

inline constexpr uint8_t kLogSense = 0xD1;
inline constexpr uint8_t kGeneralCommand = 0xDC;
inline constexpr uint8_t kReadCid = 0xDE;
inline constexpr uint8_t kSerialPage = 0x20;

}  // namespace Vesk::KivoDrive
