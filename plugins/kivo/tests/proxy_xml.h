// The clip XML a proxy's master clip reads: the elements the proxy handler takes, with the texts
// going into the document as they stand.
#pragma once

#include <string>

namespace kivo_test {

inline constexpr char kClipId[] = "060A2B340101010501010D4313000000C5D4E3F2A1B0978685746352413020FF";
inline constexpr char kShotId[] = "060A2B340101010501010D43130000001111111122222222333333334444444A";

// One proxy's clip XML; the texts go into the document as they stand.
struct ProxyClip {
    std::string clipId = kClipId;
    std::string relation;  // inside "Relation"
    std::string editUnit = "1001/60000";
    std::string codec = "AVC-I_720/59.94p";
    std::string timecodeFormat;  // attributes of a "TimecodeFormat" element before the start timecode
    std::string startTimecode = "01:00:00:00";
    int audio = 4;
    int proxyAudio = 2;
    std::string proxy = "<ProxyFrameRate>29.97p</ProxyFrameRate><ProxyAudioCodec>AAC</ProxyAudioCodec>";
    std::string before;    // before the clip metadata
    std::string metadata;  // inside "ClipMetadata"; empty: none
};

inline std::string ProxyXml(const ProxyClip& c) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KivoMain><ClipContent>\n<ClipName>0001AB</ClipName>";
    xml += "<GlobalClipID>" + c.clipId + "</GlobalClipID><Duration>300</Duration><EditUnit>" + c.editUnit +
           "</EditUnit>\n<Relation>" + c.relation + "</Relation>\n<EssenceList><Video><Codec Class=\"100\">" +
           c.codec + "</Codec><TimecodeFormat" + c.timecodeFormat + "/><StartTimecode>" + c.startTimecode + "</StartTimecode></Video>";
    for (int i = 0; i < c.audio; ++i) {
        xml += "<Audio><SamplingRate>48000</SamplingRate></Audio>";
    }
    xml += "</EssenceList>\n<Proxy>" + c.proxy;
    for (int i = 0; i < c.proxyAudio; ++i) {
        xml += "<ProxyAudio><Channel>" + std::to_string(i) + "</Channel></ProxyAudio>";
    }
    xml += "</Proxy>\n" + c.before;
    if (!c.metadata.empty()) {
        xml += "<ClipMetadata>" + c.metadata + "</ClipMetadata>\n";
    }
    return xml + "</ClipContent></KivoMain>\n";
}

}  // namespace kivo_test
