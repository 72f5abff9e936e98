// SEI parsing. Every message is read from its own start and the reader is then put at the end of
// its payload, so a message the decoder reads only in part, or not at all, never shifts the next.
#include "syntax/sei.h"

#include <cstring>

#include "api/decoder_context.h"
#include "syntax/parameter_sets.h"

// Turns the SEI messages of one NAL unit into timing keys, flags and camera data on the picture
// being assembled. ParseSeiMessages takes each message's type and size, hands the payload to the
// matching reader and moves to the payload's end. The readers share state through the decoder: a
// buffering period raises timing_restart, and the next picture timing message that sets keys
// consumes it and moves decode_key_base. A buffering period must therefore be read before the
// timing of the picture that begins it. Camera user data goes through a UUID and tag check, then
// pack by pack into user_data.bytes and source_pack.
const uint8_t kAvcuCameraUserDataUuid[16] = {0xf7, 0x49, 0x3e, 0xb3, 0xd4, 0x00, 0x47, 0x96,
                                             0x86, 0x86, 0xc9, 0x70, 0x7b, 0x64, 0x37, 0x2a};

namespace {

enum : uint32_t {
    kBufferingPeriod = 0,
    kPicTiming = 1,
    kUserDataUnregistered = 5,
    kRecoveryPoint = 6,
};

// Byte 0 of a pack is its id. The Store functions take their values from bytes 2, 3, 5 and 6 only.
constexpr uint32_t kPackBytes = 8;
constexpr uint8_t kTimecodePack = 0x13;
constexpr uint8_t kUserBitsPack = 0x14;
constexpr uint8_t kSourcePack = 0x60;
constexpr uint8_t kRecordingDatePack = 0x62;
constexpr uint8_t kRecordingTimePack = 0x63;

// Clock timestamps per pic_struct (0 for the reserved values).
constexpr uint8_t kNumClockTs[16] = {1, 1, 1, 2, 2, 3, 3, 2, 3, 0, 0, 0, 0, 0, 0, 0};

// Keeps the buffer's start and size beside the bit reader, because working out a position needs
// all three.
struct SeiReader {
    AvcuBitReader bits;
    const uint32_t* words;
    uint32_t size;

    uint64_t Position() const { return BitReaderPosition(&bits, words, size); }
};

// payloadType and payloadSize: a run of 0xFF bytes, each adding 255, then the last byte.
uint32_t ReadExtendedByteValue(AvcuBitReader* bits) {
    // Bytes FF FF 05 give 255 + 255 + 5 = 515. The end_of_data test ends the run when the data
    // stops in the middle of it.
    uint32_t value = 0;
    uint32_t byte = ReadBits(bits, 8);
    while (byte == 0xFF && !bits->end_of_data) {
        value += 255;
        byte = ReadBits(bits, 8);
    }
    return value + byte;
}

void ReadBufferingPeriod(AvcuBitReader* bits, AvcuDecoder* decoder) {
    // The widths of the delays come from the active SPS, so without one the message is left unread
    // and no restart is raised.
    const AvcuSeqParamSet* sps = decoder->picture->active_sps;
    if (sps == nullptr) return;
    ReadUnsignedExpGolomb(bits);  // seq_parameter_set_id
    // Both the NAL and the VCL set use the same hrd widths and entry count. With 24-bit delays,
    // one entry and both flags set, 2 * 1 * 2 * 24 = 96 bits are read. The values are dropped, but
    // reading them lets the caller notice a message longer than its stated size.
    const uint32_t delay_bits = sps->hrd.initial_cpb_removal_delay_length_minus1 + 1u;
    const int entries = sps->hrd.cpb_cnt_minus1 + 1;
    const int sets = (sps->nal_hrd_parameters_present_flag ? 1 : 0) + (sps->vcl_hrd_parameters_present_flag ? 1 : 0);
    for (int set = 0; set < sets; ++set) {
        for (int i = 0; i < entries; ++i) {
            ReadBits(bits, delay_bits);  // initial_cpb_removal_delay
            ReadBits(bits, delay_bits);  // initial_cpb_removal_delay_offset
        }
    }
    decoder->timing_restart = 1;
}

// Keeps nothing: the fields are walked so that the next timestamp of the same message starts at
// the right bit.
void ReadClockTimestamp(AvcuBitReader* bits, const AvcuSeqParamSet* sps) {
    ReadBits(bits, 2);  // ct_type
    ReadBit(bits);      // nuit_field_based_flag
    ReadBits(bits, 5);  // counting_type
    const uint32_t full_timestamp = ReadBit(bits);
    ReadBit(bits);      // discontinuity_flag
    ReadBit(bits);      // cnt_dropped_flag
    ReadBits(bits, 8);  // n_frames
    // A full timestamp has its 17 bits without flags. Otherwise each unit has its own flag, and
    // minutes can only follow seconds, and hours only minutes.
    if (full_timestamp) {
        ReadBits(bits, 6 + 6 + 5);  // seconds, minutes, hours
    } else if (ReadBit(bits)) {     // seconds_flag
        ReadBits(bits, 6);
        if (ReadBit(bits)) {        // minutes_flag
            ReadBits(bits, 6);
            if (ReadBit(bits)) ReadBits(bits, 5);  // hours_flag
        }
    }
    if (sps->hrd.time_offset_length > 0) ReadBits(bits, sps->hrd.time_offset_length);
}

void ReadPicTiming(AvcuBitReader* bits, AvcuDecoder* decoder) {
    AvcuPictureStore* picture = decoder->picture;
    const AvcuSeqParamSet* sps = picture->active_sps;
    if (sps == nullptr) return;
    const bool has_delays = sps->nal_hrd_parameters_present_flag || sps->vcl_hrd_parameters_present_flag;
    if (has_delays) {
        picture->cpb_removal_delay = ReadBits(bits, sps->hrd.cpb_removal_delay_length_minus1 + 1u);
        picture->dpb_output_delay = ReadBits(bits, sps->hrd.dpb_output_delay_length_minus1 + 1u);
    }
    if (sps->pic_struct_present_flag) {
        // Four bits give 0 to 15, so the value always indexes kNumClockTs within its 16 entries. A
        // pic_struct of 5 allows up to three timestamps, each behind its own flag.
        picture->pic_struct = static_cast<uint8_t>(ReadBits(bits, 4));
        for (int i = 0; i < kNumClockTs[picture->pic_struct] && !bits->end_of_data; ++i) {
            if (ReadBit(bits)) ReadClockTimestamp(bits, sps);
        }
    }
    // Without HRD delays the message gives no keys: the picture keeps those of decoding order. With
    // output in decoding order the delays place nothing either; the picture's repeats come in place.
    if (decoder->decode_order_output && has_delays) {
        picture->has_pic_timing = 1;
        return;
    }
    // RefusedTools uses this flag to tell a B picture whose timing came without delays from one
    // that had no timing at all.
    if (!has_delays) {
        picture->timing_without_delays = 1;
        return;
    }
    picture->has_pic_timing = 1;
    picture->keys_from_delays = 1;
    decoder->keys_by_delays = 1;
    // Both delays add up from the period's base: with base 1000, removal delay 4 and output delay
    // 6, the picture decodes at 1004 and is displayed at 1010.
    picture->decode_key = picture->cpb_removal_delay + decoder->decode_key_base;
    picture->display_key = picture->decode_key + picture->dpb_output_delay;
    picture->output_key = decoder->decode_order_output ? picture->decode_key : picture->display_key;
    // The first picture of a period still counts from the old base, so its key must be computed
    // before the base moves. With base 1000 and delay 50 it gets 1050, which becomes the base; a
    // following delay of 2 then gives 1052.
    if (decoder->timing_restart) {
        decoder->decode_key_base = picture->decode_key;
        decoder->timing_restart = 0;
        picture->period_start = 1;
    }
}

struct Pack {
    uint8_t bytes[kPackBytes];
};

// Takes all eight bytes whatever the id, so the reader stays aligned to packs even when the
// content is ignored.
Pack ReadPack(AvcuBitReader* bits) {
    Pack pack;
    for (uint8_t& byte : pack.bytes) byte = static_cast<uint8_t>(ReadBits(bits, 8));
    return pack;
}

// Spreads packed bits to one value per output byte, in slots 16 to 29. A byte 3 of 0xD9 becomes 1,
// 5 and 9 in slots 20 to 22.
void StoreTimecode(const Pack& pack, uint8_t* out) {
    out[16] = pack.bytes[2] >> 7;
    out[17] = (pack.bytes[2] >> 6) & 1;
    out[18] = (pack.bytes[2] >> 4) & 3;
    out[19] = pack.bytes[2] & 15;
    out[20] = pack.bytes[3] >> 7;
    out[21] = (pack.bytes[3] >> 4) & 7;
    out[22] = pack.bytes[3] & 15;
    out[23] = pack.bytes[5] >> 7;
    out[24] = (pack.bytes[5] >> 4) & 7;
    out[25] = pack.bytes[5] & 15;
    out[26] = pack.bytes[6] >> 7;
    out[27] = (pack.bytes[6] >> 6) & 1;
    out[28] = (pack.bytes[6] >> 4) & 3;
    out[29] = pack.bytes[6] & 15;
}

// Fills slots 32 to 39 with the high nibble first: 0xAB in byte 2 gives 10 in slot 32 and 11 in
// slot 33.
void StoreUserBits(const Pack& pack, uint8_t* out) {
    const int sources[4] = {2, 3, 5, 6};
    for (int i = 0; i < 4; ++i) {
        out[32 + 2 * i] = pack.bytes[sources[i]] >> 4;
        out[33 + 2 * i] = pack.bytes[sources[i]] & 15;
    }
}

void StoreRecordingDate(const Pack& pack, uint8_t* out) {
    out[64] = pack.bytes[2] >> 7;
    out[65] = (pack.bytes[2] >> 6) & 1;
    out[67] = (pack.bytes[2] >> 4) & 3;
    out[68] = (pack.bytes[3] >> 4) & 3;
    out[69] = pack.bytes[3] & 15;
    out[70] = pack.bytes[5] >> 5;
    out[71] = (pack.bytes[5] >> 4) & 1;
    out[72] = pack.bytes[5] & 15;
    out[73] = pack.bytes[6] >> 4;
    out[74] = pack.bytes[6] & 15;
}

void StoreRecordingTime(const Pack& pack, uint8_t* out) {
    out[48] = (pack.bytes[3] >> 4) & 7;
    out[49] = pack.bytes[3] & 15;
    out[50] = (pack.bytes[5] >> 4) & 7;
    out[51] = pack.bytes[5] & 15;
    out[52] = (pack.bytes[6] >> 4) & 3;
    out[53] = pack.bytes[6] & 15;
}

// A value outside this set leaves source_pack as it was.
bool KnownSourceKind(uint8_t byte3) {
    return byte3 == 6 || byte3 == 12 || byte3 == 25 || byte3 == 50 || byte3 == 255;
}

// The packs of the camera user data after the UUID and tag; `left` bytes of payload remain.
int32_t ReadCameraPacks(AvcuBitReader* bits, uint32_t left, AvcuPictureStore* picture) {
    // Slots are filled while packs arrive, so a failure midway leaves some of them written. The
    // `left` budget is checked before every read, which keeps the reader inside the payload.
    uint8_t* out = picture->user_data.bytes;
    const uint8_t required_ids[3] = {kTimecodePack, kUserBitsPack, kSourcePack};
    for (uint8_t id : required_ids) {
        if (left < kPackBytes) return kAvcuCodeSeiMalformed;
        const Pack pack = ReadPack(bits);
        left -= kPackBytes;
        // The first three packs must come in exactly this order.
        if (pack.bytes[0] != id) return kAvcuCodeSeiMalformed;
        if (id == kTimecodePack) StoreTimecode(pack, out);
        if (id == kUserBitsPack) StoreUserBits(pack, out);
        if (id == kSourcePack && KnownSourceKind(pack.bytes[3])) {
            picture->source_pack[0] = pack.bytes[3];
            picture->source_pack[1] = pack.bytes[5];
            picture->source_pack[2] = pack.bytes[6];
        }
    }
    // Packs 4 to 7 must be present, but their ids are not enforced: only the sixth and seventh are
    // kept, and only when they are the recording date and time.
    for (int i = 4; i <= 7; ++i) {
        if (left < kPackBytes) return kAvcuCodeSeiMalformed;
        const Pack pack = ReadPack(bits);
        left -= kPackBytes;
        if (i == 6 && pack.bytes[0] == kRecordingDatePack) StoreRecordingDate(pack, out);
        if (i == 7 && pack.bytes[0] == kRecordingTimePack) StoreRecordingTime(pack, out);
    }
    // The payload length is exact. Seven packs (56 bytes), 144, 264, 8 and a tail of 11 make 483,
    // or 503 with the UUID and tag; a first source byte of 255 shortens the tail to 5 and the
    // whole to 497.
    const uint32_t tail = picture->source_pack[0] == 255 ? 5 : 11;
    const uint32_t skipped[4] = {18 * kPackBytes, 33 * kPackBytes, kPackBytes, tail};
    for (uint32_t bytes : skipped) {
        if (left < bytes) return kAvcuCodeSeiMalformed;
        SkipBits(bits, 8ull * bytes);
        left -= bytes;
    }
    if (left != 0) return kAvcuCodeSeiMalformed;
    // Set last, so it marks data whose whole layout was checked.
    out[0] = 1;
    return 0;
}

int32_t ReadUserDataUnregistered(AvcuBitReader* bits, uint32_t size, AvcuPictureStore* picture) {
    // 16 bytes of UUID and 4 of tag are needed before the sender can be told.
    if (size < 20) return kAvcuCodeSeiMalformed;
    uint8_t uuid[16];
    for (uint8_t& byte : uuid) byte = static_cast<uint8_t>(ReadBits(bits, 8));
    // User data of another kind is no error: 0 is returned and the caller skips the rest.
    if (std::memcmp(uuid, kAvcuCameraUserDataUuid, sizeof(uuid)) != 0) return 0;
    if (ReadBits(bits, 32) != kAvcuCameraUserDataTag) return 0;
    return ReadCameraPacks(bits, size - 20, picture);
}

}  // namespace

int32_t ParseSeiMessages(const AvcuNalUnit* nal, AvcuDecoder* decoder) {
    SeiReader reader;
    reader.words = reinterpret_cast<const uint32_t*>(nal->payload);
    reader.size = nal->payload_size;
    InitBitReader(reader.words, reader.size, &reader.bits);
    AvcuBitReader* bits = &reader.bits;
    const uint64_t end = 8ull * reader.size;
    int32_t result = 0;
    do {
        const uint32_t type = ReadExtendedByteValue(bits);
        const uint32_t size = ReadExtendedByteValue(bits);
        const uint64_t start = reader.Position();
        // Computed in 64 bits, as a 32-bit size times 8 could wrap and pass the check against the
        // unit's end.
        const uint64_t payload_end = start + 8ull * size;
        if (bits->end_of_data || payload_end > end) return kAvcuCodeSeiMalformed;
        switch (type) {
        case kBufferingPeriod:
            ReadBufferingPeriod(bits, decoder);
            break;
        case kPicTiming:
            ReadPicTiming(bits, decoder);
            break;
        case kUserDataUnregistered:
            // A malformed camera message does not end the loop, so the messages after it are still
            // read.
            result = ReadUserDataUnregistered(bits, size, decoder->picture);
            break;
        case kRecoveryPoint:
            ReadUnsignedExpGolomb(bits);  // recovery_frame_cnt
            ReadBits(bits, 1 + 1 + 2);     // exact_match_flag, broken_link_flag, changing_slice_group_idc
            decoder->picture->recovery_point = 1;
            break;
        default:
            break;  // nothing the decoder uses: skipped
        }
        const uint64_t position = reader.Position();
        // Must come before the skip, whose unsigned difference would wrap. For a 10-byte payload
        // of which 20 bits were read, the skip is 60 bits.
        if (position > payload_end) return kAvcuCodeSeiMalformed;  // the message overran its size
        SkipBits(bits, payload_end - position);
    } while (MoreRbspData(bits));
    return result;
}
