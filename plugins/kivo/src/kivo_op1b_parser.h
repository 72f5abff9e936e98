// The clip XML that a one-file clip carries in its header, read through the host's DOM parser into
// the clip facts the AAF view and the sample provider need. Given a dictionary and a master mob,
// the parser also writes the clip's metadata into the mob as comments while it walks.
//
// Facts the XML leaves unset stay 0, empty or the null id. The DOM keeps white-space text nodes:
// one directly inside "ClipMetadata" switches the comment mode on, and from then on every later
// non-empty text (memo parts excepted) becomes a comment.
#pragma once

#include <cstdio>
#include <cstdint>
#include <string>

#include "aaf/AAF.h"
#include "drusk/vesk_string.h"
#include "frame/lornptr.h"
#include "lorn/lorn_factory.h"
#include "lorn/lorn_xml.h"

namespace Vesk::Impl {

// Where a one-file clip keeps its clip XML: a 2-byte big-endian count, then that many bytes.
inline constexpr uint64_t kKivoXMLCountOffset = 33059;
inline constexpr uint64_t kKivoXMLOffset = 33061;

class KivoOp1BParser {
public:
    // The builder's form: the XML is read from the open stream, whose position moves.
    KivoOp1BParser(ILornComponentFactory* factory, FILE* file);
    // The sample provider's form: `count` bytes of XML, lent for the parse.
    KivoOp1BParser(ILornComponentFactory* factory, const uint8_t* bytes, uint32_t count);
    ~KivoOp1BParser() = default;
    KivoOp1BParser(const KivoOp1BParser&) = delete;
    KivoOp1BParser& operator=(const KivoOp1BParser&) = delete;

    // Reads and parses the XML: 0, 0x8000FFFF when there is no XML to read, the DOM parser's
    // error for malformed XML, or the first failing step's result (what was parsed before it
    // stays).
    int32_t ParseOp1BMetadata();
    // One element and everything below it, depth first: 0, 0x8000000C for a node of another kind
    // than element or text, or the failing step's result.
    int32_t ParseXML(UTIL::ILornXmlDomElement* element);

    // The clip facts.
    int32_t offsetInShot = 0;  // frames
    uint32_t duration = 0;     // frames
    aafRational_t editRate{0, 0};
    uint16_t frameRateBase = 0;  // 24, 25, 30, 50 or 60 once "EditUnit" was read
    uint16_t channelCount = 0;
    uint32_t samplingRate = 0;
    uint32_t samplingRatePresent = 0;
    int16_t bitsPerSample = 0;
    int32_t offsetPresent = 0;
    VeskString userClipName;  // wide
    VeskString className;     // UTF-16
    VeskString clipIdText;
    aafMobID_t clipMobID{};
    aafMobID_t shotMobID{};
    aafTimecode_t startTimecode{0, kAAFTcNonDrop, 0};
    int32_t dropFlag = 0;
    bool clipMetadataMode = false;

    // Set by the builder before the parse; null for the sample provider. Not owned.
    IAAFDictionary* dictionary = nullptr;
    IAAFMob* mob = nullptr;

private:
    int32_t ReadText(std::string& text);
    int32_t ParseAttributes(UTIL::ILornXmlDomElement* element);
    int32_t ApplyText(const std::string& tag, ILornString* text);
    int32_t AddComment(const std::string& name, const std::string& value);

    FILE* m_File = nullptr;
    const uint8_t* m_Bytes = nullptr;
    uint32_t m_Count = 0;
    LornPtr<ILornComponentFactory> m_Factory;
};

}  // namespace Vesk::Impl
