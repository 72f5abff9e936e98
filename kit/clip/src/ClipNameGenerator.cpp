// Clip names derived from clip numbers, UMIDs and the process-wide random generator.
#include "ClipNameGenerator.h"

#include "AsciiText.h"

#include <nollan/umid.h>

#include <cstdlib>
#include <ctime>
#include <memory>

namespace kivo_middle_clip_manager {

namespace {

// Builds clip names by joining a zero-padded clip number, characters computed from UMID bytes and,
// in long-GOP names, two random capitals or a sequence number. The calls for new names check the
// number and the UMID pointer, fold the UMID into 16 bits, then reduce and spell that value. The
// spanned variants work on an existing 8-character name and keep its number. The objects hold no
// data of their own; what they share is the rand() state and the flag that tells whether it was
// seeded.
constexpr unsigned long kSequencePosition = 6;  // of the 2-digit sequence in a long-GOP name
constexpr std::string::size_type kGopNameLength = 8;

}  // namespace

bool ClipNameGenerator::mxs_bSeeded = false;

ClipNameGenerator::ClipNameGenerator() {
    // The format policies build a temporary generator for each name, so seeding at every
    // construction would repeat the same letters within one second.
    if (!mxs_bSeeded) {
        std::srand(static_cast<unsigned>(std::time(nullptr)));
        mxs_bSeeded = true;
    }
}

ClipNameGenerator::~ClipNameGenerator() = default;

void ClipNameGenerator::SetRandomSeed(unsigned seed) {
    std::srand(seed);
    mxs_bSeeded = true;
}

unsigned short ClipNameGenerator::getXorNumber(const unsigned char* umid) const {
    unsigned char low = 0;
    unsigned char high = 0;
    // Only bytes 16 to 31 count: UMIDs that differ just in their first half give the same number.
    for (int i = 16; i < 32; i += 2) {
        low ^= umid[i];
        high ^= umid[i + 1];
    }
    return static_cast<unsigned short>(high << 8 | low);
}

char ClipNameGenerator::numberToBase36(unsigned char digit) const {
    return digit < 10 ? static_cast<char>('0' + digit) : static_cast<char>('A' + digit - 10);
}

std::string ClipNameGenerator::getBase36String(unsigned short n) const {
    return {numberToBase36(static_cast<unsigned char>(n / 36)),
            numberToBase36(static_cast<unsigned char>(n % 36))};
}

std::string ClipNameGenerator::getAlphabetString(unsigned short n) const {
    return {static_cast<char>('A' + n / 26), static_cast<char>('A' + n % 26)};
}

std::string ClipNameGenerator::getTwoCharactors(const unsigned char* umid) const {
    // The largest remainder, 1290, is 35 * 36 + 30 and gives "ZU", so two base-36 digits are
    // enough.
    return getBase36String(static_cast<unsigned short>(getXorNumber(umid) % 1291));
}

std::string ClipNameGenerator::getThreeCharactors(const unsigned char* umid) const {
    // The largest remainder, 6736, splits into 673 and 6; 673 is 25 * 26 + 23, so the text is
    // "ZX6".
    const unsigned short y = static_cast<unsigned short>(getXorNumber(umid) % 6737);
    return getAlphabetString(static_cast<unsigned short>(y / 10)) +
           static_cast<char>('0' + y % 10);
}

std::string ClipNameGenerator::getNumberString(unsigned long number, unsigned long width) const {
    std::string text = std::to_string(number);
    // Only pads, never cuts: 7 at width 3 gives "007", 1000 stays "1000".
    if (text.size() < width) text.insert(0, width - text.size(), '0');
    return text;
}

std::string ClipNameGenerator::getRandomNumber() const {
    const unsigned long long r = static_cast<unsigned long long>(std::rand());
    // Scales r by 676 / 2^31. For r = 2147483647 the quotient lies just below 676 and is cut to
    // 675, "ZZ". The product needs 64 bits.
    const unsigned long long k =
        static_cast<unsigned long long>(static_cast<double>(r * 676ULL) / 2147483648.0);
    return getAlphabetString(static_cast<unsigned short>(k));
}

std::string ClipNameGenerator::GenerateIntra(unsigned long number,
                                             const unsigned char* umid) const {
    if (!umid || number >= 10000) return "";
    return getNumberString(number, 4) + getTwoCharactors(umid);
}

std::string ClipNameGenerator::GenerateGop(unsigned long number, const unsigned char* umid) const {
    if (!umid || number >= 1000) return "";
    // Drawn after the checks, so a refused call does not advance the random sequence.
    const std::string letters = getRandomNumber();
    return getNumberString(number, 3) + getThreeCharactors(umid) + letters;
}

std::string ClipNameGenerator::GenerateSpannedName(const std::string& name,
                                                   const std::string& umidText) const {
    // A digit at position 6 is taken as the start of a sequence number, and such a name is
    // refused.
    if (name.size() != kGopNameLength || isAsciiDigit(name[kSequencePosition])) return "";
    std::string spanned = name;
    spanned.replace(kSequencePosition, 2, "00");
    std::unique_ptr<CUmid> umid(
        CUmid::GetInstanceBasicText(reinterpret_cast<const unsigned char*>(umidText.c_str())));
    if (!umid) return "";
    unsigned char basic[32];
    if (!umid->GetBasicUmid(basic)) return "";
    spanned.replace(3, 3, getThreeCharactors(basic));
    return spanned;
}

std::string ClipNameGenerator::GenerateSpannedNameFromNormal(const std::string& name,
                                                             const std::string& umidText) const {
    if (name.size() != kGopNameLength) return "";
    // Both positions must be digits for the name to pass unchanged; a digit followed by a letter
    // ends in the empty answer of GenerateSpannedName.
    if (isAsciiDigit(name[kSequencePosition]) && isAsciiDigit(name[kSequencePosition + 1])) {
        return name;
    }
    return GenerateSpannedName(name, umidText);
}

std::string ClipNameGenerator::GenerateNextGopNumber(std::string name) const {
    unsigned long value = 0;
    // Stops at the first character that is no digit, so a name without leading digits counts as 0
    // and gets "001".
    for (std::string::size_type i = 0; i < 3 && i < name.size() && isAsciiDigit(name[i]); ++i) {
        value = value * 10 + static_cast<unsigned long>(name[i] - '0');
    }
    const std::string rest = name.size() > 3 ? name.substr(3, 5) : std::string();
    return getNumberString(value + 1, 3) + rest;
}

}  // namespace kivo_middle_clip_manager
