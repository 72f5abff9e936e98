/*
 * Converts between 32-byte UMIDs, their hex text and AAF mob ids, and derives a 16-byte identifier
 * from arbitrary data with SHA-1. The hashing runs through a context the caller owns: Begin sets
 * it up, AddData may be called repeatedly with pieces of any size, and Finish pads, writes the
 * identifier and sets the context up again. Full 64-byte blocks go to the compression step as they
 * fill, so no more than one block is held.
 */
#include "drusk/vesk_umid.h"

#include "aaf/AAFTypes.h"
#include "aaf/umid_mobid.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Bits must be 1 to 31, since shifting a 32-bit value by 32 is undefined; the calls here use 1, 5
// and 30.
uint32_t Rotate(uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }

// One 64-byte block of SHA-1.
void Compress(uint32_t state[5], const uint8_t block[64]) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) {
        w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 | uint32_t(block[4 * i + 2]) << 8 |
               block[4 * i + 3];
    }
    for (int i = 16; i < 80; ++i) {
        w[i] = Rotate(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f;
        uint32_t k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const uint32_t next = Rotate(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = Rotate(b, 30);
        b = a;
        a = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

}  // namespace

namespace drusk {

void UMIDToMobID(const uint8_t umid[32], aafMobID_t& mobId) { cravel::UMIDBytesToMobID(umid, mobId); }

// Writes the 32 bytes in UMID order: 12 of label, the length, three of instance, 16 of material.
// The integer parts of the material go out high byte first, so Data1 0x01020304 becomes 01 02 03
// 04.
void MobIDToUMID(const aafMobID_t& mobId, uint8_t umid[32]) {
    std::memcpy(umid, mobId.SMPTELabel, 12);
    umid[12] = mobId.length;
    umid[13] = mobId.instanceHigh;
    umid[14] = mobId.instanceMid;
    umid[15] = mobId.instanceLow;
    umid[16] = static_cast<uint8_t>(mobId.material.Data1 >> 24);
    umid[17] = static_cast<uint8_t>(mobId.material.Data1 >> 16);
    umid[18] = static_cast<uint8_t>(mobId.material.Data1 >> 8);
    umid[19] = static_cast<uint8_t>(mobId.material.Data1);
    umid[20] = static_cast<uint8_t>(mobId.material.Data2 >> 8);
    umid[21] = static_cast<uint8_t>(mobId.material.Data2);
    umid[22] = static_cast<uint8_t>(mobId.material.Data3 >> 8);
    umid[23] = static_cast<uint8_t>(mobId.material.Data3);
    std::memcpy(umid + 24, mobId.material.Data4, 8);
}

}  // namespace drusk

namespace Vesk {

int32_t GetMobIDFromString(const char* utf8, aafMobID_t& mobId) {
    if (utf8 == nullptr) {
        return LORN_E_POINTER;
    }
    std::string text = utf8;
    const std::string prefix = "urn:smpte:umid:";
    if (text.size() >= prefix.size()) {
        std::string head = text.substr(0, prefix.size());
        for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (head == prefix) {
            text.erase(0, prefix.size());
        }
    }
    uint8_t bytes[64];
    size_t digits = 0;
    for (char c : text) {
        if (c == '.' || c == '-' || c == '_' || std::isspace(static_cast<unsigned char>(c))) {
            continue;
        }
        const int value = HexValue(c);
        // The limit is tested before the write: digit 129 would fall outside the 64-byte buffer.
        if (value < 0 || digits >= 128) {
            return LORN_E_INVALIDARG;
        }
        // The first digit of a pair assigns the byte and the second joins it, so the buffer needs
        // no clearing: "4a" gives 0x40, then 0x4a.
        if (digits % 2 == 0) {
            bytes[digits / 2] = static_cast<uint8_t>(value << 4);
        } else {
            bytes[digits / 2] |= static_cast<uint8_t>(value);
        }
        ++digits;
    }
    // Accepts a 32-byte UMID or a 64-byte extended one; drusk::UMIDToMobID takes 32 bytes, so the
    // second half of an extended one is checked as hex and then ignored.
    if (digits != 64 && digits != 128) {
        return LORN_E_INVALIDARG;
    }
    drusk::UMIDToMobID(bytes, mobId);
    return LORN_OK;
}

int32_t GenerateUMIDFromData_Begin(GenerateUMIDFromDataContext* context) {
    if (context == nullptr) {
        return LORN_E_POINTER;
    }
    static const uint32_t kStart[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::memcpy(context->state, kStart, sizeof kStart);
    context->bytes = 0;
    context->used = 0;
    return LORN_OK;
}

// Fills the block and compresses it when full. With 60 bytes held and 10 arriving, 4 complete the
// block and 6 start the next. Null data is accepted with a count of 0.
int32_t GenerateUMIDFromData_AddData(GenerateUMIDFromDataContext* context, uint32_t count, const void* data) {
    // These functions leave `used` below 64 on return, so a larger value means the context was not
    // prepared by Begin.
    if (context == nullptr || (data == nullptr && count != 0) || context->used >= 64) {
        return context == nullptr || context->used >= 64 ? LORN_E_INVALIDARG : LORN_E_POINTER;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    context->bytes += count;
    while (count > 0) {
        const uint32_t take = count < 64 - context->used ? count : 64 - context->used;
        std::memcpy(context->block + context->used, bytes, take);
        context->used += take;
        bytes += take;
        count -= take;
        if (context->used == 64) {
            Compress(context->state, context->block);
            context->used = 0;
        }
    }
    return LORN_OK;
}

int32_t GenerateUMIDFromData_Finish(GenerateUMIDFromDataContext* context, lornUID* out) {
    if (context == nullptr || out == nullptr) {
        return LORN_E_POINTER;
    }
    if (context->used >= 64) {
        return LORN_E_INVALIDARG;
    }
    const uint64_t bits = context->bytes * 8;
    context->block[context->used++] = 0x80;
    // The length needs the last 8 bytes. With 56 held, the 0x80 marker makes 57, so this block is
    // zero-filled and compressed and the length goes into another; with 55 held it still fits.
    if (context->used > 56) {
        std::memset(context->block + context->used, 0, 64 - context->used);
        Compress(context->state, context->block);
        context->used = 0;
    }
    std::memset(context->block + context->used, 0, 56 - context->used);
    for (int i = 0; i < 8; ++i) {
        context->block[56 + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    }
    Compress(context->state, context->block);
    uint8_t digest[20];
    for (int i = 0; i < 20; ++i) {
        digest[i] = static_cast<uint8_t>(context->state[i / 4] >> (24 - 8 * (i % 4)));
    }
    // Laid out as a name-based (version 5) identifier.
    digest[6] = static_cast<uint8_t>((digest[6] & 0x0F) | 0x50);
    digest[8] = static_cast<uint8_t>((digest[8] & 0x3F) | 0x80);
    // The identifier takes the first 16 digest bytes, high byte first; the last 4 go unused.
    out->Data1 = uint32_t(digest[0]) << 24 | uint32_t(digest[1]) << 16 | uint32_t(digest[2]) << 8 | digest[3];
    out->Data2 = static_cast<uint16_t>(digest[4] << 8 | digest[5]);
    out->Data3 = static_cast<uint16_t>(digest[6] << 8 | digest[7]);
    std::memcpy(out->Data4, digest + 8, 8);
    GenerateUMIDFromData_Begin(context);
    return LORN_OK;
}

}  // namespace Vesk
