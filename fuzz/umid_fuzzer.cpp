// UMIDs taken from outside: basic and extended UMIDs as bytes and as text, the 3D right-eye
// forms, time/date and spatial-coordinate fields, and the date conversions, each followed by
// every getter on what was accepted.
//
// Input: 1 byte choosing the entry point, then its argument. Binary arguments are fixed-size
// (shorter inputs are not tried); text arguments are NUL-terminated copies of up to the length
// the form has, so short texts are tried too.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_common.h"
#include "kit_quiet.h"
#include "nollan/umid.h"

namespace {

// Null is accepted because the factory results are passed in unchecked. `bytes` and `text` are
// reused by call after call, so they are sized for the largest form: 64 bytes binary, 128
// characters and a NUL as text.
void Getters(CUmid* umid) {
    if (umid == nullptr) return;
    unsigned char bytes[64];
    unsigned char text[129];
    SUmidTimeDate timeDate;
    SUmidSpatialCoordinates coordinates;
    umid->GetBasicUmid(bytes);
    umid->GetBasicUmidText(text);
    umid->GetExtendedUmid(bytes);
    umid->GetExtendedUmidText(text);
    umid->GetMaterialType();
    umid->GetInstNum();
    umid->Is3D();
    umid->Is3DLeft();
    umid->Is3DRight();
    umid->GetTimeDate(&timeDate);
    umid->GetTimeDate(bytes);
    umid->GetSptlCoord(&coordinates);
    umid->GetSptlCoord(bytes);
    umid->GetCountryCode(text);
    umid->GetOrgCode(text);
    umid->GetUserCode(text);
    umid->Equal(umid);
    // Setting back what was read must be accepted or refused, never harm.
    if (umid->GetTimeDate(&timeDate)) umid->SetTimeDate(&timeDate);
    // The getter runs again with its result tested, so the setter sees a struct only when filling
    // it succeeded.
    if (umid->GetSptlCoord(&coordinates)) umid->SetSptlCoord(&coordinates);
}

// The next `count` bytes as an exact-size buffer; empty when the input holds fewer.
std::vector<unsigned char> Fixed(vesk_fuzz::Input& input, size_t count) {
    // Every caller asks for a nonzero count, so an empty result can only mean the input was too
    // short, and callers test empty() for that. The vector holds exactly `count` bytes, which lets
    // a memory checker notice a read past the last one.
    if (input.Size() < count) return {};
    std::vector<unsigned char> bytes(input.Data(), input.Data() + count);
    return bytes;
}

// Up to `count` bytes and a NUL.
std::vector<unsigned char> Text(vesk_fuzz::Input& input, size_t count) {
    // With 10 bytes left and a count of 64, the result is those 10 bytes and the NUL. A zero byte
    // inside the input ends the text earlier.
    const size_t take = input.Size() < count ? input.Size() : count;
    std::vector<unsigned char> text(input.Data(), input.Data() + take);
    text.push_back(0);
    return text;
}

}  // namespace

// `scratch` is new in each run, so nothing set on it carries over to the next input. The entry
// point is the first byte modulo 10: 23 runs case 3, and a remainder of 9 falls to the default.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vesk_fuzz::QuietKitLog::Install();
    vesk_fuzz::Input input(data, size);
    const uint8_t choice = input.Byte();
    CUmid scratch;
    switch (choice % 10) {
    case 0: {
        const auto bytes = Fixed(input, 32);
        if (bytes.empty()) break;
        // The unique_ptr owns what the factory returns, so the object is deleted when the case
        // ends.
        std::unique_ptr<CUmid> umid(CUmid::GetInstanceBasic(bytes.data()));
        Getters(umid.get());
        unsigned char right[32];
        CUmid::Get3DRightUmid(bytes.data(), right);
        CUmidBasic::IsBasicUmid(bytes.data());
        scratch.IsValidUniversalLabel(bytes.data());
        // The comparison runs only after the same bytes were accepted, so both sides come from one
        // source.
        if (scratch.SetBasicUmid(bytes.data())) scratch.EqualBasicUmid(bytes.data());
        break;
    }
    case 1: {
        const auto text = Text(input, 64);
        std::unique_ptr<CUmid> umid(CUmid::GetInstanceBasicText(text.data()));
        Getters(umid.get());
        // Room for the 64 characters of a basic UMID as text and its NUL.
        unsigned char right[65];
        CUmid::Get3DRightUmidText(text.data(), right);
        break;
    }
    case 2: {
        const auto bytes = Fixed(input, 64);
        if (bytes.empty()) break;
        std::unique_ptr<CUmid> umid(CUmid::GetInstanceExtended(bytes.data()));
        Getters(umid.get());
        break;
    }
    case 3: {
        const auto text = Text(input, 128);
        std::unique_ptr<CUmid> umid(CUmid::GetInstanceExtendedText(text.data()));
        Getters(umid.get());
        break;
    }
    case 4: {
        // The material byte is taken before the date, so this case needs nine bytes after the
        // choice byte.
        const uint8_t material = input.Byte();
        const auto bytes = Fixed(input, 8);
        if (bytes.empty()) break;
        scratch.IsValidTimeDate(bytes.data(), material);
        // Getters run only on an accepted date; the validity check above runs either way and does
        // not decide this.
        if (scratch.SetTimeDate(bytes.data())) Getters(&scratch);
        break;
    }
    case 5: {
        const auto bytes = Fixed(input, 12);
        if (bytes.empty()) break;
        scratch.IsValidSptlCoord(bytes.data());
        if (scratch.SetSptlCoord(bytes.data())) Getters(&scratch);
        break;
    }
    case 6: {
        // The remainder picks one setter, so 7 goes to SetOrgCode. The getters follow even when
        // the code was refused.
        const uint8_t which = input.Byte();
        const auto text = Text(input, 8);
        if (which % 3 == 0) scratch.SetCountryCode(text.data());
        if (which % 3 == 1) scratch.SetOrgCode(text.data());
        if (which % 3 == 2) scratch.SetUserCode(text.data());
        Getters(&scratch);
        break;
    }
    case 7: {
        // The length lies between 0 and 64, and the text gets up to two characters for each byte:
        // 64 allows 128 characters.
        const uint8_t bytes = static_cast<uint8_t>(input.Byte() % 65);
        const auto text = Text(input, 2u * bytes);
        // A zero length still allocates one byte, so data() points at real storage while the
        // length passed stays 0.
        std::vector<unsigned char> binary(bytes == 0 ? 1 : bytes);
        scratch.TextToBinary(text.data(), binary.data(), bytes);
        break;
    }
    case 8: {
        const uint32_t mjd = input.U32();
        unsigned year = 0, month = 0, day = 0;
        // Only a date that GetYMD produced is converted back here.
        if (scratch.GetYMD(mjd, &year, &month, &day)) scratch.GetMJD(year, month, day);
        // These values are independent of the date above, so months and days far out of range
        // reach GetMJD too.
        scratch.GetMJD(input.U32(), input.U32(), input.U32());
        break;
    }
    default: {
        SUmidTimeDate timeDate{};
        SUmidSpatialCoordinates coordinates{};
        // Binding by reference works only for fields that are exactly unsigned int; the wider and
        // the flag fields are filled separately below.
        auto take = [&input](unsigned int& field) { field = input.U32(); };
        take(timeDate.uiCountRate);
        take(timeDate.uiHour);
        take(timeDate.uiMinute);
        take(timeDate.uiSecond);
        take(timeDate.uiFrame);
        take(timeDate.uiYear);
        take(timeDate.uiMonth);
        take(timeDate.uiDay);
        take(timeDate.uiTimeZone);
        take(coordinates.ulAltitudeBase);
        take(coordinates.uiKindofObject);
        take(coordinates.uiAltInfo);
        take(coordinates.uiPDOP);
        coordinates.ulAltitude = uint64_t(input.U32()) << 32 | input.U32();
        // Only the lowest bit counts: 6 gives 0 and 7 gives 1.
        coordinates.bLongitudinalFlag = input.Byte() & 1;
        coordinates.bLatitudeFlag = input.Byte() & 1;
        uint64_t longitude = uint64_t(input.U32()) << 32 | input.U32();
        uint64_t latitude = uint64_t(input.U32()) << 32 | input.U32();
        // The eight bytes are copied as they stand, not converted as a number, so a floating-point
        // field can also receive NaN or infinity.
        std::memcpy(&coordinates.dLongitudinal, &longitude, sizeof longitude);
        std::memcpy(&coordinates.dLatitude, &latitude, sizeof latitude);
        // Neither result is checked, so the getters run on whatever combination was accepted.
        scratch.SetTimeDate(&timeDate);
        scratch.SetSptlCoord(&coordinates);
        Getters(&scratch);
        break;
    }
    }
    return 0;
}
