// Complete clip XML documents for each configuration and version, with values the clip model
// accepts; the tests edit them and read the values back, the benchmark loads them in bulk.
#pragma once

#include <string>

namespace kivo_middle_clip_manager::testing_support {

// Assembles a whole clip document as one string, appending the elements in document order.
// RootAttributes picks the namespace, and ClipDocument switches parts on by an effective version
// index, so later indexes gain the proxy, then the frame rate ratio and the user area. Long-GOP
// documents take index 4 for these switches but have their own forms for links, essence and
// thumbnail height. The two identifiers are shared by the clip header, the relation and its links,
// so values read back can be compared with these constants.
inline const char* const kClipUmid =
    "060A2B340101010501010D4313000000C5D4E3F2A1B0978685746352413020FF";
// Differs from the clip identifier in the last byte alone, FE against FF, so a value stored in the
// wrong one of the two places still shows up as unequal.
inline const char* const kShotUmid =
    "060A2B340101010501010D4313000000C5D4E3F2A1B0978685746352413020FE";

// The namespace attributes of a document of a configuration (0 intra, 1 long-GOP) and version
// index.
inline std::string RootAttributes(unsigned long configuration, int version) {
    // Indexed by version, so for configuration 0 the caller must pass 0 to 4; index 3, for
    // example, gives a namespace ending in v3.1.
    static const char* const kVersions[] = {"1.0", "2.0", "3.0", "3.1", "3.2"};
    const std::string xsi = "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";
    const std::string urn = "urn:schemas-Ardenwick:Kivo:ClipMetadata:";
    if (configuration == 1) return xsi + " xmlns=\"" + urn + "LongG:v1.0\"";
    // Index 0 declares no default namespace, which leaves the document's elements in no namespace
    // at all.
    if (version == 0) return xsi;
    return xsi + " xmlns=\"" + urn + "v" + kVersions[version] + "\"";
}

// A complete document of a configuration and version index whose every value the clip model
// accepts for the clip "0001AB" with Essence's default items; the values are those the
// per-version tests read back.
inline std::string ClipDocument(unsigned long configuration, int version) {
    const bool longGop = configuration == 1;
    // Long GOP counts as index 4 whatever version was passed, so the tests on v below give it the
    // continuity flag, the 3.2 proxy and the user area.
    const int v = longGop ? 4 : version;
    std::string d = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n";
    d += "<KivoMain " + RootAttributes(configuration, version) + ">\n<ClipContent>\n";
    if (!longGop) d += "<ClipName>0001AB</ClipName>\n";
    d += std::string("<GlobalClipID>") + kClipUmid + "</GlobalClipID>\n";
    // 300 edit units of 1001/30000 s make 10.01 s, which agrees with the long-GOP timecodes below:
    // ten seconds at 30 counted frames are 300.
    d += "<Duration>300</Duration>\n<EditUnit>1001/30000</EditUnit>\n";
    auto link = [&](const char* name, const char* umid) {
        // The name becomes a std::string first because comparing two const char pointers would
        // compare addresses. The flag goes on Previous alone, from index 2 on.
        std::string attrs = std::string(name) == "Previous" && v >= 2 ? " ContinuousFlag=\"true\"" : "";
        std::string l = std::string("<") + name + attrs + ">";
        if (!longGop) l += "<ClipName>0001AB</ClipName>";
        l += std::string("<GlobalClipID>") + umid + "</GlobalClipID>";
        if (!longGop) l += "<KivoSerialNo.>SERIAL-01</KivoSerialNo.>";
        return l + "</" + name + ">\n";
    };
    d += "<Relation>\n<OffsetInShot>7</OffsetInShot>\n";
    d += std::string("<GlobalShotID>") + kShotUmid + "</GlobalShotID>\n<Connection>\n";
    // Next carries the clip's own identifier while Top and Previous carry the shot's, so a link
    // read into the wrong place can be noticed.
    d += link("Top", kShotUmid) + link("Previous", kShotUmid) + link("Next", kClipUmid);
    d += "</Connection>\n</Relation>\n";
    // Long GOP holds UnusedOffset here, beside the essence items; the other form holds it inside
    // Video.
    d += longGop ? "<EssenceList Anything=\"ignored\">\n<UnusedOffset>3</UnusedOffset>\n"
                 : "<EssenceList>\n";
    if (longGop) {
        d += "<Video>\n<Codec Class=\"50\">AVC-LongG50</Codec>\n<ActiveLine>1080</ActiveLine>\n"
             "<FrameRate>59.94i</FrameRate>\n"
             "<VFRRatio VRFRState=\"constant\">24/30</VFRRatio>\n"
             "<TimecodeType>Drop</TimecodeType>\n<StartTimecode>01:00:00:00</StartTimecode>\n"
             "<EndTimecode>01:00:10:00</EndTimecode>\n<StartBinaryGroup>89ABCDEF</StartBinaryGroup>\n"
             "<Pulldown>2:3</Pulldown>\n</Video>\n<Data>ANC</Data>\n"
             "<Audio>\n<Channel>4</Channel>\n<SamplingRate>48000</SamplingRate>\n"
             "<BitsPerSample>24</BitsPerSample>\n</Audio>\n";
    } else {
        // Indexes 0 and 1 share the DV50 text, 2 has a codec text with line count and rate, and 3
        // and 4 add the Class attribute.
        const char* codec = v <= 1 ? "<Codec>DV50_422</Codec>"
                            : v == 2 ? "<Codec>DV100_1080/59.94i</Codec>"
                                     : "<Codec Class=\"100\">AVC-I_1080/59.94i</Codec>";
        d += std::string("<Video ValidAudioFlag=\"true\">\n<VideoFormat>MXF</VideoFormat>\n") +
             codec + "\n<FrameRate DropFrameFlag=\"true\">59.94i</FrameRate>\n";
        if (v >= 2) d += "<VFRRatio VRFRState=\"variable\">24/30</VFRRatio>\n";
        d += "<StartTimecode>01:00:00:00</StartTimecode>\n"
             "<StartBinaryGroup>89ABCDEF</StartBinaryGroup>\n<Pulldown>2:3</Pulldown>\n"
             "<AspectRatio>16:9</AspectRatio>\n<UnusedOffset>5</UnusedOffset>\n"
             "<VideoIndex>\n<StartByteOffset>32768</StartByteOffset>\n"
             "<DataSize>1000000</DataSize>\n</VideoIndex>\n</Video>\n";
        // The two audio items differ in bit depth alone, 16 then 24, so their order can be checked
        // after loading.
        for (const char* bits : {"16", "24"}) {
            d += std::string("<Audio>\n<AudioFormat>MXF</AudioFormat>\n"
                             "<SamplingRate>48000</SamplingRate>\n<BitsPerSample>") +
                 bits +
                 "</BitsPerSample>\n<AudioIndex>\n<StartByteOffset>32768</StartByteOffset>\n"
                 "<DataSize>2880000</DataSize>\n</AudioIndex>\n</Audio>\n";
        }
    }
    d += "</EssenceList>\n<ClipMetadata>\n<UserClipName>Clip &amp; name</UserClipName>\n"
         "<DataSource>RENDERING</DataSource>\n<ShotMark>true</ShotMark>\n"
         "<Access>\n<Creator>A. Creator</Creator>\n"
         "<CreationDate>2026-12-14T09:30:00+09:00</CreationDate>\n"
         "<LastUpdatePerson>B. Editor</LastUpdatePerson>\n"
         "<LastUpdateDate>2026-12-14T10:00:00+09:00</LastUpdateDate>\n</Access>\n"
         "<Device>\n<Manufacturer>Maker</Manufacturer>\n<SerialNo.>SN-1</SerialNo.>\n"
         "<ModelName>Model</ModelName>\n</Device>\n"
         "<Shoot>\n<Shooter>C. Shooter</Shooter>\n"
         "<StartDate>2026-12-14T09:30:00+09:00</StartDate>\n"
         "<EndDate>2026-12-14T09:40:00+09:00</EndDate>\n"
         "<Location>\n<Altitude>+120</Altitude>\n<Longitude>E139.69170</Longitude>\n"
         "<Latitude>N35.68950</Latitude>\n<Source>CAPTURED</Source>\n"
         "<PlaceName>Tokyo</PlaceName>\n</Location>\n</Shoot>\n"
         "<Scenario>\n<ProgramName>Program</ProgramName>\n<SceneNo.>12</SceneNo.>\n"
         "<TakeNo.>3</TakeNo.>\n</Scenario>\n"
         "<News>\n<Reporter>Reporter</Reporter>\n<Purpose>Purpose</Purpose>\n"
         "<Object>Object</Object>\n</News>\n"
         "<MemoList>\n<Memo MemoID=\"0\">\n<Offset>10</Offset>\n<Person>D. Person</Person>\n"
         "<Text>Hello</Text>\n</Memo>\n<Memo MemoID=\"1\">\n<Offset>20</Offset>\n<Voice>\n"
         "<VoiceFormat>WAV</VoiceFormat>\n<VoiceSamplingRate>12000</VoiceSamplingRate>\n"
         "<VoiceBitsPerSample>16</VoiceBitsPerSample>\n<RecCondition>STILL</RecCondition>\n"
         "</Voice>\n</Memo>\n</MemoList>\n";
    // Width 80 with height 45 is 16:9 and with 60 is 4:3; the height follows the configuration,
    // not the version.
    d += std::string("<Thumbnail>\n<FrameOffset>12</FrameOffset>\n") +
         "<ThumbnailFormat>BMP</ThumbnailFormat>\n<Width>80</Width>\n<Height>" +
         (longGop ? "45" : "60") + "</Height>\n</Thumbnail>\n";
    if (v >= 1) {
        const bool v32 = v >= 4;
        d += std::string("<Proxy>\n<ProxyFormat>") + (v32 ? "MOV" : "MP4") +
             "</ProxyFormat>\n<ProxyElementList>\n<ProxyVideo>\n<ProxyVideoCodec>" +
             (v32 ? "AVC" : "MPEG-4") + "</ProxyVideoCodec>\n<ProxyVideoBitRate>" +
             (v32 ? "3000000" : "1500000") + "</ProxyVideoBitRate>\n<ProxyFrameRate>" +
             (v32 ? "59.94" : v == 3 ? "23.98" : "29.97") + "</ProxyFrameRate>\n<ProxyResolution>" +
             (v32 ? "1280x720" : "SIF_NTSC") +
             "</ProxyResolution>\n<AspectRatio>16:9</AspectRatio>\n"
             "<OnScreenTimecode>ON</OnScreenTimecode>\n</ProxyVideo>\n";
        const int streams = v32 ? 4 : 2;
        for (int i = 0; i < streams; ++i) {
            // In the 3.2 form the first stream is LPCM at 48000 and the other three are AAC at
            // 24000. The first stream lists its original channels out of ascending order, 3 1 2,
            // and stream i after it names channel i + 3, so 4, 5 and 6.
            d += std::string("<ProxyAudio>\n<ProxyAudioCodec>") + (v32 && i == 0 ? "LPCM" : "AAC") +
                 "</ProxyAudioCodec>\n<ProxyAudioBitRate>" + (v32 && i == 0 ? "1536000" : "64000") +
                 "</ProxyAudioBitRate>\n<ProxySamplingRate>" + (v32 && i == 0 ? "48000" : "24000") +
                 "</ProxySamplingRate>\n<OriginalChannel>" + (i == 0 ? "3 1 2" : std::to_string(i + 3)) +
                 "</OriginalChannel>\n</ProxyAudio>\n";
        }
        d += "</ProxyElementList>\n</Proxy>\n";
    }
    d += "</ClipMetadata>\n</ClipContent>\n";
    if (v >= 2) d += "<UserArea>\n<Note>kept as written</Note>\n</UserArea>\n";
    return d + "</KivoMain>\n";
}

}  // namespace kivo_middle_clip_manager::testing_support
