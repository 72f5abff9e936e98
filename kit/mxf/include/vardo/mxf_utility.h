// Free functions every writer, reader, probe and salvager of the library uses: format tables by
// video-standard and compression code, local-set lookups in raw header bytes, UTF-8 / UTF-16
// text, the current time as an MXF time stamp, UUIDs and file truncation.
//
// Video-standard codes: 0x0100007C 525-line 59.94i, 0x010000B2 625-line 50i, 0x02000058 23.98p,
// 0x0200005E 29.97p, 0x0200007C 59.94p, 0x02000099 25p, 0x020000B2 50p.
// Compression codes: DV 0x0400, 0x4800, 0x4D00 (HD 1080), 0x4E00 (HD 720); AVC-Intra 0xC900 /
// 0xCA00 (class 50, 1080 / 720), 0xCD00 / 0xCE00 (class 100), 0xD100 / 0xD200 (class 200);
// AVC long-GOP 0x0400C100 ... 0x2000C200 (top byte: 6, 12, 25 or 50 Mbit/s; C200 = 720 lines).
//
// Every function that reads bytes taken from a file is given their length and never reads past
// it; items and packs that do not fit are treated as absent. Nothing here logs or locks.
#pragma once

#include <cstdint>

#include "vardo/mxf_types.h"

// Size in bytes of the AVC-Intra parameter-set block that leads AVC-Intra essence.
constexpr unsigned int kAVCIHeaderSize = 512;

// ---- Format tables ----

// Bytes of one stored frame; 0 when the pair is not a recorded format.
unsigned int GetFrameDataSize(unsigned int videoStandard, unsigned int compressionType);
// Whole frames in `size` bytes (a trailing part such as the AVC-Intra block is dropped); for
// non-AVC-Intra codes under a progressive standard rounded down to an even count. 0 for an
// unknown pair.
long long DataSizeToDuration(long long size, unsigned int videoStandard, unsigned int compressionType);

MXFRATIONALTag GetVideoEditRate(unsigned int videoStandard);     // 0/0 for an unknown standard
MXFRATIONALTag GetTimecodeEditRate(unsigned int videoStandard);  // 0/0 for an unknown standard
MXFRATIONALTag GetAudioEditRate(unsigned int samplingRate);      // 48000/1 unless 96000
unsigned int ConvertTCVideoStd(unsigned int videoStandard);      // itself, or 0xFFFFFFFF
long long CalcTimecodeDuration(unsigned int videoStandard, long long frames);
// By the numerator and whether the frame layout is 0 (full frame); 0 when nothing fits.
unsigned int EditRateToVideoStd(MXFRATIONALTag rate, unsigned char frameLayout);
bool IsProgressive(unsigned int videoStandard);

bool IsDV(unsigned int compressionType);
bool IsAVCI(unsigned int compressionType);
bool IsAVCGOP(unsigned int compressionType);         // the 1080-line (C100) long-GOP codes
unsigned int GetAVCBitRate(unsigned int compressionType);  // long-GOP bit rate, else 0

// Audio samples at 48 kHz that the first `frames` frames span, doubled at exactly 96,000 Hz (any
// other rate counts as 48 kHz). The 1000/1001 standards repeat a pattern every 8008 samples
// (30000/1001: 5 frames, 60000/1001: 10, 24000/1001: 4). -1 (-2 at 96 kHz) for an unknown
// standard, a negative count or one whose sample count would not fit 63 bits.
long long DurationToAudioSample(unsigned int videoStandard, long long frames, unsigned int samplingRate);
// Whole frames whose starts the samples reach (at 96,000 Hz the count is halved first), truncated
// to 32 bits; 0xFFFFFFFF for an unknown standard; 0 for a negative count. At 60000/1001 frames 3
// and 7 of each pattern are counted from 2402 and 5606 samples on (two samples before the
// forward table's 2404 and 5608), so frames -> samples -> frames always gives the frames back.
unsigned int AudioSampleToDuration(unsigned int videoStandard, long long samples, unsigned int samplingRate);

// Clip-type code: picture tracks in bits 8-11, sound tracks in bits 0-7.
unsigned int GetPictureTrackNum(unsigned int clipType);
unsigned int GetSoundTrackNum(unsigned int clipType);

// The essence-container label of a picture format (byte 15 set to 0x01 when frame wrapped);
// false, `out` untouched, for a combination without a label.
bool GetEssenceContainerLabel(unsigned int videoStandard, unsigned int compressionType, bool consumerDV,
                              bool frameWrapped, MXFKEYTag& out);

// Writes the 512-byte AVC-Intra block (access-unit delimiter and sequence parameter set from
// byte 0, picture parameter set from byte 256, zeros elsewhere) into `out`. False, nothing
// written, for a null `out` or a non-AVC-Intra code; false after zeroing for an unknown standard.
bool GetAVCIHeader(unsigned int videoStandard, unsigned int compressionType, unsigned char* out);

// ---- Lookups in raw header bytes (all multi-byte values big-endian) ----

// 0 OP-Atom, 1 OP1a, 2 OP1b from the header partition pack at the start of `buffer`;
// 0xFFFFFFFF for anything else, a null buffer or a pack that does not fit in `length`.
unsigned int GetOperationPattern(const unsigned char* headerPartition, unsigned int length);

// Big-endian value of `count` bytes; 0 for a null pointer, a count of 0 or more than 8.
unsigned long long BERtoSize(const unsigned char* bytes, unsigned char count);

// Local tag that the primer pack in `buffer` gives `ul`; 0 when absent.
unsigned short GetLocalTag(const unsigned char* buffer, unsigned int length, MXFKEYTag ul);
// Number of KLV packets with `key`, walking packet by packet while they fit in `length`.
unsigned int GetKeyNum(const unsigned char* buffer, unsigned int length, MXFKEYTag key);
// In the first packet with `key`, the local item `tag`: its value's position in `buffer` and its
// length. The item walk stays inside that packet; an item whose value does not fit in the packet
// and the buffer is not found. False when absent or an argument is null.
bool GetKeyParam(const unsigned char* buffer, unsigned int length, MXFKEYTag key, unsigned short tag,
                 long long* offset, unsigned long long* size);

// Header getters: each looks at the first min(length, 0x20000) bytes of `header`, in the first
// set with the named key.
MXFUMIDTag GetMaterialUIDFromHeader(const unsigned char* header, unsigned int length);     // zeros
unsigned char GetDropFlagFromHeader(const unsigned char* header, unsigned int length);     // 0
unsigned short GetRoundedTCBaseFromHeader(const unsigned char* header, unsigned int length);  // 0
long long GetStartTimecodeFromHeader(const unsigned char* header, unsigned int length);     // -1
unsigned int GetBytesPerSampleFromHeader(const unsigned char* header, unsigned int length);  // 0
unsigned int GetSamplingRateFromHeader(const unsigned char* header, unsigned int length);  // 0
// Duration of the first sound source clip whose source package ID is zero; 0 when none.
unsigned long long GetSampleNumFromHeader(const unsigned char* header, unsigned int length);
unsigned int GetVideoStandardFromHeader(const unsigned char* header, unsigned int length);  // 0
unsigned int GetCompTypeLongGFromHeader(const unsigned char* header, unsigned int length);  // 0

// Overwrites, in an OP-Atom header area, the file package's first sequence duration, first
// source clip duration and the descriptor's container duration with `duration`. False as soon
// as one of them is missing (the earlier patches stay).
bool ModifyFilePackageDuration(unsigned char* header, unsigned int length, unsigned int duration);

// ---- Text ----

// NUL-terminated UTF-8 to UTF-16 code units in the machine's byte order, no terminator; a null
// `out` only counts. The size in bytes, or 0xFFFFFFFF for a null text or invalid UTF-8
// (overlong forms, surrogates, values past U+10FFFF, stray or missing continuation bytes).
unsigned int UTF8ToUTF16(const char* text, unsigned short* out);
// Zero-terminated UTF-16 to UTF-8 bytes, no terminator; a null `out` only counts. The size in
// bytes, or 0xFFFFFFFF for a null text or an unpaired surrogate.
unsigned int UTF16ToUTF8(const unsigned short* text, char* out);

// ---- Time, identifiers, files ----

// The current local time (fraction 0); all zero when the clock cannot be read.
MXFTIMESTAMPTag GetCurrentTimeMXF();
// A fresh random (version 4) UUID; true.
bool CreateUUID(MXFKEYTag& out);
// Truncates the named file to `length` bytes; false for a null path or a failing truncate.
bool TruncateMXFFile(const char* path, long long length);

namespace vardo {

// Where CreateUUID takes its 16 bytes from. Tests install a deterministic source to make
// byte-exact files; a null source restores the system's random source. Not thread-safe against
// concurrent CreateUUID calls: install before use.
using UUIDSource = void (*)(unsigned char out[16], void* context);
void SetUUIDSource(UUIDSource source, void* context);

}  // namespace vardo
