// The clip XML's vocabulary: code tables that turn the clip model's numeric codes into the short
// texts of the document and back, and the text forms of booleans, numbers, timecodes, frame rates,
// the play rate of variable-frame-rate clips and proxy resolutions.
//
// Table look-ups take a count of entries the caller lets them see. Text to code takes the first
// entry whose text matches exactly; code to text takes the first of the first count - 1 entries
// whose code matches, else entry count - 1 whatever its code (the table's fallback). So a table's
// order matters, and a one-entry table writes its one text for every code.
//
// Everything here is stateless and may be called from any thread. Failures are results; nothing
// is logged (the loaders and writers log).
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

class CTimecode;

// Schema versions in ascending order; compared numerically (3.0 or later is 2 or more).
// Long-GOP documents and documents with an unrecognised namespace are read as XML_VERSION_3_2.
enum XML_VERSION {
    XML_VERSION_1_0 = 0,
    XML_VERSION_2_0 = 1,
    XML_VERSION_3_0 = 2,
    XML_VERSION_3_1 = 3,
    XML_VERSION_3_2 = 4,
};

class CXMLConvert {
public:
    // One table entry: a 64-bit code and a NUL-terminated text of at most 31 characters.
    struct Pair {
        std::uint64_t code;
        char text[32];
    };

    // "true" or "1" give true, "false" or "0" false (exact, case-sensitive). Any other text answers
    // false and leaves `value` untouched.
    static bool StrToBool(const std::string& text, bool& value);
    static const char* BoolToStr(bool value);  // "true" or "false"

    // Code to text with the fallback rule above; null for a count of 0.
    static const char* CodeToStr(const Pair* pTable, unsigned long count, unsigned long code);
    // Text to code over the first `count` entries; false (code untouched) when no text matches.
    static bool StrToCode(const Pair* pTable, unsigned long count, const std::string& text,
                          unsigned long& code);
    // Whether one of the first `count` entries holds `code`.
    static bool IsValid(const Pair* pTable, unsigned long count, unsigned long code);

    // "HH:MM:SS:FF". TCToStr answers false (text partly written) beyond 23:59:59:29. StrToTC
    // answers false for any other shape or a value beyond 23:59:59:29; on success the timecode
    // holds the 4-byte form with every flag bit 0 (its video standard is not touched).
    static bool TCToStr(const CTimecode& timecode, std::string& text);
    static bool StrToTC(const std::string& text, CTimecode& timecode);

    // Plain decimal, no sign, no leading zeros.
    static std::string ToStr(std::uint64_t value);
    // One unsigned decimal that fills the whole text and begins with a digit (no sign, no blank);
    // false (value untouched) otherwise or when it does not fit T.
    template <typename T>
    static bool StrTo(const std::string& text, T& value) {
        static_assert(std::is_unsigned_v<T>, "StrTo reads unsigned numbers");
        std::uint64_t read = 0;
        if (!StrToBounded(text, std::numeric_limits<T>::max(), read)) return false;
        value = static_cast<T>(read);
        return true;
    }

    // Whether XML 1.0 can carry the text as element content: valid UTF-8 (shortest forms, no
    // surrogates, at most U+10FFFF) of characters XML admits (no C0 control but TAB, LF and CR,
    // no U+FFFE or U+FFFF). A text that fails would make the whole document unreadable.
    static bool IsXMLText(const std::string& text);

private:
    static bool StrToBounded(const std::string& text, std::uint64_t max, std::uint64_t& value);
};

class CXMLConvertClip {
public:
    // What a document says about the drop-frame flag of a frame rate.
    enum DropFrameType {
        DROP_FRAME_TRUE = 0,    // the flag is "true"
        DROP_FRAME_FALSE = 1,   // the flag is "false"
        DROP_FRAME_ABSENT = 2,  // no flag
        DROP_FRAME_NONE = 3,    // no flag is considered (long-GOP clips)
    };

    // Results of StrToCodeFrameRate.
    enum FrameRateResult {
        FRAME_RATE_OK = 0,
        FRAME_RATE_UNKNOWN = 1,       // a text this version does not know
        FRAME_RATE_FLAG_MISSING = 2,  // the rate needs a drop-frame flag and has none
        FRAME_RATE_FLAG_UNWANTED = 3, // a drop-frame flag on a rate that takes none
    };

    static const CXMLConvert::Pair mx_pEditUnit[6];
    static const CXMLConvert::Pair mx_pProxyResolution[3];
    static const CXMLConvert::Pair mx_pFrameRate[10];
    static const CXMLConvert::Pair mx_pVRFRState[2];
    static const CXMLConvert::Pair mx_pPulldown[4];
    static const CXMLConvert::Pair mx_pAspectRatio[2];
    static const CXMLConvert::Pair mx_pData[2];
    static const CXMLConvert::Pair mx_pSamplingRate[1];
    static const CXMLConvert::Pair mx_pBitsPerSample[2];
    static const CXMLConvert::Pair mx_pDataSource[2];
    static const CXMLConvert::Pair mx_pSource[3];
    static const CXMLConvert::Pair mx_pVoiceSamplingRate[1];
    static const CXMLConvert::Pair mx_pVoiceBitsPerSample[1];
    static const CXMLConvert::Pair mx_pRecCondition[2];
    static const CXMLConvert::Pair mx_pProxyFileFormat[2];
    static const CXMLConvert::Pair mx_pProxyVideoCodec[2];
    static const CXMLConvert::Pair mx_pProxyAudioCodec[2];
    static const CXMLConvert::Pair mx_pProxyFrameRate[8];
    static const CXMLConvert::Pair mx_pProxyAspectRatio[2];
    static const CXMLConvert::Pair mx_pOnScreenTimecode[2];
    static const CXMLConvert::Pair mx_pProxyAudioSamplingRate[3];

    // The frame-rate text of a code; `dropFlag` becomes "false" when bits 31-30 are 1, "true" when
    // they are 2, and empty otherwise (no "DropFrameFlag" is written then).
    static const char* CodeToStrFrameRate(unsigned long code, std::string& dropFlag);
    // A FrameRateResult. The code is stored whenever the text is known to the version, also with
    // the results 2 and 3; untouched with result 1.
    static long StrToCodeFrameRate(XML_VERSION version, const std::string& text,
                                   DropFrameType dropFrame, unsigned long& code);
    // The play frame rate of a variable-frame-rate clip from the low byte of the frame-rate code
    // and the pulldown (null: none). Pulldown "OTHER" empties the text and answers true (no check);
    // a pulldown that does not fit the rate answers false.
    static bool CodeToStrVFRPlayFrameRate(unsigned long code, const unsigned long* pPulldown,
                                          std::string& text);
    // A name of mx_pProxyResolution, else "<width>x<height>".
    static std::string CodeToStrProxyResolution(unsigned long width, unsigned long height);
    // Names in every version; from 3.2 also "<w>x<h>" with 3 or 4 digits a side, no leading "0".
    static bool StrToCodeProxyResolution(XML_VERSION version, const std::string& text,
                                         unsigned long& width, unsigned long& height);
    // Over 6 entries from 3.0, else the first 3.
    static bool StrToCodeEditUnit(XML_VERSION version, const std::string& text,
                                  unsigned long& code);
    // Over 4 entries from 3.0 ("OTHER"), else the first 3.
    static bool StrToCodePulldown(XML_VERSION version, const std::string& text,
                                  unsigned long& code);
};
