// Makes new clip names from a clip number and the material number of the clip's UMID: intra
// names are 4 digits and 2 base-36 characters, long-GOP names 3 digits, 2 capitals and a digit
// from the UMID, then 2 random capitals (or, in the names of a spanned clip, a 2-digit sequence
// number). Failure is an empty answer, never a partial name.
//
// The random letters come from the process-wide rand() generator, seeded with the time of day at
// the first construction unless SetRandomSeed fixed the seed before (tests that need repeatable
// names do that).
#pragma once

#include <string>

namespace kivo_middle_clip_manager {

class ClipNameGenerator {
public:
    ClipNameGenerator();
    ~ClipNameGenerator();

    // `umid` is a 32-byte binary basic UMID, `umidText` its 64-character hexadecimal form.
    std::string GenerateIntra(unsigned long number, const unsigned char* umid) const;
    std::string GenerateGop(unsigned long number, const unsigned char* umid) const;
    std::string GenerateSpannedName(const std::string& name, const std::string& umidText) const;
    std::string GenerateSpannedNameFromNormal(const std::string& name,
                                              const std::string& umidText) const;
    // A name numbered 999 gives a 4-digit number and a 9-character name.
    std::string GenerateNextGopNumber(std::string name) const;

    // The exclusive or of the material number's eight little-endian 16-bit words.
    unsigned short getXorNumber(const unsigned char* umid) const;
    char numberToBase36(unsigned char digit) const;               // digit < 36
    std::string getBase36String(unsigned short n) const;         // n < 1296
    std::string getAlphabetString(unsigned short n) const;       // n < 676
    std::string getTwoCharactors(const unsigned char* umid) const;    // "00" to "ZU"
    std::string getThreeCharactors(const unsigned char* umid) const;  // "AA0" to "ZX9"
    std::string getNumberString(unsigned long number, unsigned long width) const;
    std::string getRandomNumber() const;  // two capitals

    // Seeds the process-wide generator and marks it seeded, so the time of day is not used.
    static void SetRandomSeed(unsigned seed);

private:
    static bool mxs_bSeeded;
};

}  // namespace kivo_middle_clip_manager
