// Status codes of the WAVE library: 0 success, otherwise one of these (32-bit values answered as
// positive 64-bit results).
#pragma once

namespace sabrel {

constexpr long kWaveSuccess = 0;
constexpr long kWaveNullArgument = 0xFFFD0001;      // a required pointer argument is null
constexpr long kWaveInvalidValue = 0xFFFD0002;      // a value or file name not accepted
constexpr long kWaveNotReady = 0xFFFD0003;          // no file name set, or not open
constexpr long kWaveOpenFailed = 0xFFFD0004;        // the file cannot be opened
constexpr long kWaveWriteFailed = 0xFFFD0006;
constexpr long kWaveHeaderNotOpened = 0xFFFD0007;   // header read without an open file
constexpr long kWaveReadFailed = 0xFFFD0008;        // read failed or ended early
constexpr long kWaveWrongChunk = 0xFFFD000A;        // a chunk is not the expected one
constexpr long kWaveBusy = 0xFFFD000B;              // a setting changed while the file is open
constexpr long kWaveSeekFailed = 0xFFFD000C;        // seek or position query failed
constexpr long kWaveClosedDescriptor = 0xFFFD000E;  // low-level operation without a file
constexpr long kWavePositionFailed = 0xFFFD000F;    // the file position cannot be obtained
constexpr long kWaveFileSizeInvalid = 0xFFFD0010;   // empty, or too short to salvage
constexpr long kWaveRiffSizeInvalid = 0xFFFD0011;   // the header's RIFF size is 0

}  // namespace sabrel
