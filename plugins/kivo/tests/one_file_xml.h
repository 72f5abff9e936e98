// Clip XML for the one-file tests, and the comments the parser writes from it: the elements the one-file parser reads, in the order a card
// writes them, each left out when its text is empty.
#pragma once

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "aaf/AAF.h"
#include "frame/lornptr.h"

namespace one_file_test {

// The comments of a mob, by name.
inline std::map<std::wstring, std::wstring> Comments(IAAFMob* mob) {
    std::map<std::wstring, std::wstring> comments;
    LornPtr<IEnumAAFTaggedValues> values;
    EXPECT_EQ(mob->GetComments(&values), 0);
    LornPtr<IAAFTaggedValue> value;
    while (values && values->NextOne(&value) == 0) {
        wchar_t name[128] = {};
        wchar_t text[256] = {};
        aafUInt32 read = 0;
        EXPECT_EQ(value->GetName(name, sizeof name), 0);
        EXPECT_EQ(value->GetValue(sizeof text - sizeof(wchar_t), reinterpret_cast<aafDataBuffer_t>(text), &read), 0);
        comments[name] = text;
    }
    return comments;
}

inline constexpr char kClipId[] = "060A2B340101010501010D4313000000C5D4E3F2A1B0978685746352413020FF";
inline constexpr char kShotId[] = "060A2B340101010501010D43130000001111111122222222333333334444444A";

struct ClipXmlSpec {
    std::string clipId = kClipId;
    std::string shotId = kShotId;
    std::string offset = "10";  // "OffsetInShot"
    std::string duration = "8";
    std::string editUnit = "1/25";
    std::string timecodeType;  // "Drop", "NonDrop" or none
    std::string startTimecode = "01:00:00:00";
    std::string channels = "2";
    std::string userClipName = "Harbour take";
    // Inside "ClipMetadata" (which is left out when empty): white space, then these elements.
    std::string metadata =
        "\n  <Memo><Offset>5</Offset><Person>Ann</Person><Text>Gull</Text></Memo>\n  <Creator>Bo</Creator>\n";
};

inline std::string Element(const std::string& name, const std::string& text) {
    return text.empty() ? std::string() : "<" + name + ">" + text + "</" + name + ">";
}

inline std::string ClipXml(const ClipXmlSpec& c) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KivoMain><ClipContent>";
    xml += Element("ClipName", "0001AB") + Element("GlobalClipID", c.clipId) + Element("Duration", c.duration) +
           Element("EditUnit", c.editUnit);
    xml += "<Relation>" + Element("OffsetInShot", c.offset) + Element("GlobalShotID", c.shotId) + "</Relation>";
    xml += "<EssenceList><Video><Codec Class=\"LongG\">AVC-LongG25_1080/25i</Codec>" +
           Element("TimecodeType", c.timecodeType) + Element("StartTimecode", c.startTimecode) + "</Video>";
    xml += "<Audio>" + Element("Channel", c.channels) +
           "<SamplingRate>48000</SamplingRate><BitsPerSample>24</BitsPerSample></Audio></EssenceList>";
    xml += Element("UserClipName", c.userClipName);
    if (!c.metadata.empty()) {
        xml += "<ClipMetadata>" + c.metadata + "</ClipMetadata>";
    }
    return xml + "</ClipContent></KivoMain>\n";
}

}  // namespace one_file_test
