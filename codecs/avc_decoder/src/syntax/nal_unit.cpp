// The Annex B scanner: start codes, emulation prevention and the payload's word layout.
#include "syntax/nal_unit.h"

#include <cstring>

#include "api/decoder_context.h"
#include "cpu/cpu.h"

namespace {

// The bytes of one output word are written in stream order and swapped once the word is complete,
// so that the reader finds each word's first byte in its top bits.
void SwapWordInPlace(uint8_t* word) {
    uint32_t value;
    std::memcpy(&value, word, 4);
    value = __builtin_bswap32(value);
    std::memcpy(word, &value, 4);
}

// Ends the partly filled last word: zero padding, then the swap.
void FinishPartialWord(uint8_t* payload, uint32_t written, uint32_t word_fill) {
    if (word_fill == 0) return;
    uint8_t* word = payload + written - word_fill;
    for (uint32_t i = word_fill; i < 4; ++i) word[i] = 0;
    SwapWordInPlace(word);
}

bool StartsPicture(int32_t previous_type) { return previous_type >= 1 && previous_type <= 5; }

// An end-of-stream unit ends the stream where it stands: what follows it in the caller's buffer is
// not read, as it would not be had the buffer ended there (no buffer is asked for after it).
bool EndsStream(const AvcuNalUnit* nal) { return nal->nal_unit_type == 11; }

// Room for one more byte and the padded word after it: a growing payload doubles (its bytes so far
// move along), a fixed one has kAvcuNalPayloadBytes. False when no more room can be had.
bool MakeRoom(AvcuNalUnit* nal, uint32_t written) {
    if (nal->payload_capacity == 0 || written + 8 <= nal->payload_capacity) return true;
    if (nal->payload_capacity >= kAvcuNalPayloadBytes) return false;
    const uint32_t capacity = nal->payload_capacity < kAvcuNalPayloadBytes / 2 ? 2 * nal->payload_capacity
                                                                                : kAvcuNalPayloadBytes;
    auto* grown = static_cast<uint8_t*>(cpu_aligned_alloc(capacity, 16));
    if (grown == nullptr) return false;
    cpu_fast_memcpy(grown, nal->payload, written);
    cpu_aligned_free(nal->payload);
    nal->payload = grown;
    nal->payload_capacity = capacity;
    return true;
}

// Reads on through a unit too long for the payload buffer, keeping nothing, to the start code
// after it (`in` is left on its 01 byte) or to the end of the stream; its size in the stream, from
// the header byte, goes to oversized_unit_bytes. kAvcuNalNeedsInput when the buffer ends first.
int32_t DiscardUnit(AvcuDecoder* decoder, const uint8_t** at, const uint8_t* end, int32_t* zero_run) {
    const uint8_t* in = *at;
    int32_t zeros = *zero_run;
    int32_t result = -1;
    while (in < end) {
        const uint8_t byte = *in;
        if (byte == 1 && zeros >= 2) {
            decoder->discarded_unit_bytes -= static_cast<uint64_t>(zeros);  // the start code's zero bytes
            result = kAvcuNalTooLarge;
            break;
        }
        zeros = byte == 0 ? (zeros < 3 ? zeros + 1 : 3) : 0;
        ++decoder->discarded_unit_bytes;
        ++in;
    }
    if (result < 0 && (decoder->end_of_stream || decoder->whole_nal_units)) {
        result = kAvcuNalTooLarge;
        zeros = 0;  // the unit ends with the buffer
    }
    if (result == kAvcuNalTooLarge) {
        decoder->oversized_unit_bytes = decoder->discarded_unit_bytes;
        decoder->oversized_units++;
        decoder->discarding_unit = 0;
        decoder->in_unit = 0;
        decoder->word_fill = 0;
    }
    *at = in;
    *zero_run = zeros;
    return result < 0 ? kAvcuNalNeedsInput : result;
}

}  // namespace

uint8_t ParseNalUnitHeader(const uint8_t* header_byte, AvcuNalUnit* nal, AvcuDecoder* decoder) {
    const int32_t type = *header_byte & 0x1F;
    const uint8_t ref_idc = static_cast<uint8_t>((*header_byte >> 5) & 3);
    nal->nal_unit_type = type;
    uint8_t copy = 0;
    switch (type) {
    case 1:
    case 5:
        nal->nal_ref_idc = ref_idc;
        copy = 1;
        break;
    case 6:
    case 7:
    case 8:
    case 9:
        if (StartsPicture(decoder->prev_nal_unit_type)) AcquirePictureStore(decoder);
        if (type == 7 || type == 8) nal->nal_ref_idc = ref_idc;
        copy = type != 9 ? 1 : 0;
        break;
    case 10:
    case 11:
        // The end of a sequence or stream also ends the picture whose slices came before it: the
        // next sequence's units must not land in that picture.
        if (type == 10 && decoder->picture != nullptr) decoder->decode_key_base = decoder->picture->decode_index + 1;
        if (StartsPicture(decoder->prev_nal_unit_type)) AcquirePictureStore(decoder);
        if (type == 11) decoder->end_of_stream = 1;
        break;
    default:
        // Units the decoder passes over (unspecified, filler, extensions) begin no picture, and the
        // slices before them still end theirs at the next unit that does: a picture timing message
        // after them must not rekey a picture already parsed.
        if (type == 0 || type >= 12) return copy;
        break;
    }
    decoder->prev_nal_unit_type = type;
    decoder->prev_nal_ref_idc = ref_idc;
    return copy;
}

int32_t ExtractNalUnit(AvcuDecoder* decoder, AvcuNalUnit* nal) {
    const uint8_t* in = decoder->input;
    const uint8_t* const end = in + decoder->input_left;
    uint32_t written = decoder->in_unit ? nal->payload_size : 0;
    uint8_t* payload = nal->payload;
    int32_t zero_run = decoder->zero_run;
    int32_t result = -1;
    if (decoder->in_unit && decoder->discarding_unit) {
        result = DiscardUnit(decoder, &in, end, &zero_run);
        nal->payload_size = 0;
        decoder->zero_run = static_cast<int16_t>(zero_run);
        decoder->input_left = static_cast<uint32_t>(end - in);
        decoder->input = in;
        return result;
    }

    // A start code whose 01 byte ended the previous buffer: this buffer begins with its header byte.
    if (zero_run < 0 && in < end) {
        zero_run = 0;
        decoder->in_unit = ParseNalUnitHeader(in, nal, decoder);
        decoder->word_fill = 0;
        decoder->unit_prevention_bytes = 0;
        written = 0;
        ++in;
        if (EndsStream(nal)) in = end;
    }

    while (in < end) {
        const uint8_t byte = *in;
        if (!decoder->in_unit) {
            if (byte == 0) {
                if (zero_run < 3) ++zero_run;
                ++in;
                continue;
            }
            if (byte == 1 && zero_run >= 2) {
                if (in + 1 == end) {
                    zero_run = -1;  // the header byte comes with the next buffer
                    ++in;
                    break;
                }
                ++in;
                decoder->in_unit = ParseNalUnitHeader(in, nal, decoder);
                decoder->word_fill = 0;
                decoder->unit_prevention_bytes = 0;
                written = 0;
                zero_run = 0;
                ++in;
                if (EndsStream(nal)) in = end;
                continue;
            }
            zero_run = 0;
            ++in;
            continue;
        }
        // Inside a wanted unit. Non-zero bytes after fewer than two zero bytes hold neither a start
        // code nor an emulation prevention byte: the stretch up to the next zero byte is copied whole,
        // as far as the payload has room (the byte steps below grow it or give the unit up).
        if (byte != 0 && zero_run < 2) {
            const auto* zero = static_cast<const uint8_t*>(std::memchr(in, 0, static_cast<size_t>(end - in)));
            const int64_t stretch = (zero != nullptr ? zero : end) - in;
            const int64_t capacity = nal->payload_capacity != 0 ? nal->payload_capacity : kAvcuNalPayloadBytes;
            int64_t room = static_cast<int64_t>(kAvcuNalPayloadLimit) - written;
            if (capacity - 7 - static_cast<int64_t>(written) < room) room = capacity - 7 - static_cast<int64_t>(written);
            const int64_t count = stretch < room ? stretch : room;
            if (count > 1) {
                payload = nal->payload;
                std::memcpy(payload + written, in, static_cast<size_t>(count));
                // Swap the words completed, from the partly filled one on.
                uint8_t* word = payload + written - decoder->word_fill;
                uint32_t fill = decoder->word_fill + static_cast<uint32_t>(count);
                for (; fill >= 4; fill -= 4, word += 4) SwapWordInPlace(word);
                decoder->word_fill = fill;
                written += static_cast<uint32_t>(count);
                in += count;
                zero_run = 0;
                continue;
            }
        }
        if (byte != 0 && zero_run >= 2) {
            if (byte == 3) {
                zero_run = 0;  // emulation prevention
                ++decoder->unit_prevention_bytes;
                ++in;
                continue;
            }
            if (byte == 1) {
                // The next start code: its zero bytes leave the payload; `in` stays on the 01 so that
                // the next call recognises the start code.
                FinishPartialWord(payload, written, decoder->word_fill);
                written -= static_cast<uint32_t>(zero_run);
                decoder->in_unit = 0;
                decoder->word_fill = 0;
                result = kAvcuNalReady;
                break;
            }
        }
        if (written >= kAvcuNalPayloadLimit || !MakeRoom(nal, written)) {
            // Too large for the buffer: the rest of the unit is read without keeping it.
            decoder->discarding_unit = 1;
            decoder->discarded_unit_bytes = 1u + written + decoder->unit_prevention_bytes;  // with the header byte
            written = 0;
            result = DiscardUnit(decoder, &in, end, &zero_run);
            break;
        }
        payload = nal->payload;
        payload[written++] = byte;
        zero_run = byte == 0 ? (zero_run < 3 ? zero_run + 1 : 3) : 0;
        if (++decoder->word_fill == 4) {
            SwapWordInPlace(payload + written - 4);
            decoder->word_fill = 0;
        }
        ++in;
    }

    if (result < 0) {
        if (decoder->in_unit && (decoder->end_of_stream || decoder->whole_nal_units)) {
            // The unit ends with the buffer; trailing zero bytes stay in the payload.
            FinishPartialWord(payload, written, decoder->word_fill);
            zero_run = 0;
            decoder->in_unit = 0;
            decoder->word_fill = 0;
            result = kAvcuNalReady;
        } else if (decoder->end_of_stream) {
            zero_run = 0;  // a start code cut by the end of the stream starts nothing
            result = kAvcuNalInputUsedUp;
        } else {
            result = (zero_run != 0 || decoder->in_unit) ? kAvcuNalNeedsInput : kAvcuNalInputUsedUp;
        }
    }
    nal->payload_size = written;
    decoder->zero_run = static_cast<int16_t>(zero_run);
    decoder->input_left = static_cast<uint32_t>(end - in);
    decoder->input = in;
    return result;
}
