// Tolvane media made at test time: a folder with the clip folder, the media-profile index, each
// clip's metadata XML and fixture MXF clips; and a stand-in host whose factory makes this test
// program's own copies of the bundle's components, so a test can look inside them.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "clip_fixture.h"
#include "frame/key_problem.h"
#include "frame/lorn_bundle.h"
#include "frame/lornids.h"
#include "lorn/host.h"
#include "vesk_test/mxf_damage.h"

namespace tolvane_test {

// One Material of the index: its clip file (under "Clip/"), umid and the clip XML's body.
struct MediumClip {
    std::string file;       // "C0001_L.MXF"; empty for no uri
    std::string umid;
    std::string clipXml;    // inner elements of the clip's metadata XML; empty for none
    bool writeFile = true;  // false: the index names a file that is not there
    std::string videoType = "MPEG4SStP_SQ_1920_1080_422";
};

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline std::string IndexXml(const std::vector<MediumClip>& clips) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MediaProfile>\n <Contents>\n";
    for (const MediumClip& clip : clips) {
        xml += "  <Material videoType=\"" + clip.videoType + "\" umid=\"" + clip.umid + "\"";
        if (!clip.file.empty()) xml += " uri=\"./Clip/" + clip.file + "\"";
        xml += ">\n";
        if (!clip.clipXml.empty()) {
            const std::string stem = clip.file.substr(0, clip.file.rfind('.'));
            xml += "   <RelevantInfo type=\"XML\" uri=\"./Clip/" + stem + "M01.XML\"/>\n";
        }
        xml += "  </Material>\n";
    }
    return xml + " </Contents>\n</MediaProfile>\n";
}

inline std::string ClipXml(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<NonRealTimeMeta xmlns:cdl=\"urn:example:cdl\">\n" + body + "\n</NonRealTimeMeta>\n";
}

// Writes the medium into `folder` (which it makes): Clip/, the index named `indexName` and the
// clips, each MXF file a copy of `mxf`.
inline void WriteMedium(const std::string& folder, const std::vector<MediumClip>& clips, const std::string& mxf,
                        const std::string& indexName = "DORIDOZE.XML") {
    std::filesystem::create_directories(folder + "/Clip");
    WriteText(folder + "/" + indexName, IndexXml(clips));
    for (const MediumClip& clip : clips) {
        if (clip.file.empty()) continue;
        if (clip.writeFile) {
            std::filesystem::copy_file(mxf, folder + "/Clip/" + clip.file,
                                       std::filesystem::copy_options::overwrite_existing);
        }
        if (!clip.clipXml.empty()) {
            const std::string stem = clip.file.substr(0, clip.file.rfind('.'));
            WriteText(folder + "/Clip/" + stem + "M01.XML", ClipXml(clip.clipXml));
        }
    }
}

// A small clip written once per test program.
inline const std::string& SmallClip(const std::string& scratch) {
    static const std::string path = [&] {
        ClipSpec spec;
        spec.channels = 2;
        spec.frames = 2;
        const std::string clip = scratch + "/small.mxf";
        WriteTolvaneClip(spec, clip);
        return clip;
    }();
    return path;
}

// What a record says of a damaged copy of a clip: `cause`, and for a unit that does not begin
// where the index puts it, the byte that names its key (after `cause`) followed by `found`.
struct Damage {
    std::string cause;  // empty for a whole copy
    std::string found{};  // empty when no key is named
    uint64_t key = 0;   // the byte that must be named; 0 for any
};

inline const std::string kZerosFound = ", the file holds zeros";
inline const std::string kFooterFound = ", the file holds a partition pack";

// Whether `log` holds `lead` and the record of `damage`. A named key's byte must hold a KLV key in
// `whole` and, in `copy`, zeros when the record says so (from `intact` on) or a partition pack
// when it says that.
inline bool DamageRecorded(const std::string& log, const std::string& lead, const Damage& damage, const Bytes& whole,
                           const Bytes& copy, uint64_t intact) {
    const size_t at = log.find(lead + damage.cause);
    if (at == std::string::npos || damage.cause.empty()) return at != std::string::npos;
    if (damage.found.empty()) return true;
    const size_t number = at + lead.size() + damage.cause.size();
    size_t digits = 0;
    const uint64_t key = std::stoull(log.substr(number), &digits);
    EXPECT_TRUE(damage.key == 0 || key == damage.key) << key;
    if (key + 16 > whole.size() || key + 16 > copy.size()) return false;
    EXPECT_TRUE(Bytes(whole.begin() + int64_t(key), whole.begin() + int64_t(key) + 4) == Bytes({0x06, 0x0E, 0x2B, 0x34}))
        << key;
    const Bytes there(copy.begin() + int64_t(key), copy.begin() + int64_t(key) + 16);
    const bool zeros = damage.found.find(kZerosFound) != std::string::npos;
    EXPECT_EQ(there == Bytes(16, 0), zeros) << key;
    if (zeros) { EXPECT_GE(key, intact); }
    const bool footer = damage.found.find(kFooterFound) != std::string::npos;
    EXPECT_EQ(there[4] == 0x02 && there[5] == 0x05 && there[8] == 0x0D && there[10] == 0x02, footer) << key;
    return log.compare(number + digits, damage.found.size(), damage.found) == 0;
}

// Makes the bundle's components through this program's own copies of their classes.
inline int32_t OwnClassFactory(void*, const lornUID& componentId, ILornClassFactory** out) {
    const Vesk::BundleTable& table = Vesk::GetBundleTable();
    for (uint32_t i = 0; i < table.componentCount; ++i) {
        if (!IsEqualUID(*table.components[i].componentId, componentId)) continue;
        for (uint32_t c = 0; c < table.classCount; ++c) {
            if (IsEqualUID(*table.classes[c].classId, *table.components[i].classId)) {
                return CLornClassFactory::Create(table.classes[c].creator, IID_ILornClassFactory,
                                                 reinterpret_cast<void**>(out));
            }
        }
    }
    return LORN_E_CLASSNOTAVAILABLE;
}

struct OwnComponents {
    lorn::Host host;
    OwnComponents() {
        const Vesk::BundleTable& table = Vesk::GetBundleTable();
        for (uint32_t i = 0; i < table.componentCount; ++i) {
            host.RegisterComponent(*table.components[i].componentId, &OwnClassFactory, this);
        }
    }
    ~OwnComponents() { host.UnregisterComponents(this); }
};

// Where the first index table segment of a clip file stands: its key, and its DeltaEntryArray's
// value (the 4-byte entry count, then the 4-byte entry size); 0 for what the file does not hold.
struct DeltaEntryPlace {
    uint64_t segment = 0;
    uint64_t array = 0;
};
inline DeltaEntryPlace DeltaEntryArrayOf(const Bytes& bytes) {
    DeltaEntryPlace place;
    size_t key = 0;
    while (key + 17 <= bytes.size() && !Vesk::IsIndexSegmentKey(&bytes[key])) ++key;
    if (key + 17 > bytes.size()) return place;
    place.segment = key;
    const uint8_t ber = bytes[place.segment + 16];
    const size_t field = ber < 0x80 ? 1 : 1 + (ber & 0x7F);
    uint64_t length = ber < 0x80 ? ber : 0;
    for (size_t i = 1; i < field; ++i) length = length << 8 | bytes[place.segment + 16 + i];
    const uint64_t end = std::min<uint64_t>(bytes.size(), place.segment + 16 + field + length);
    // Local items: a 2-byte tag and a 2-byte length before each value.
    for (uint64_t at = place.segment + 16 + field; at + 4 <= end;) {
        const uint32_t tag = uint32_t(bytes[at]) << 8 | bytes[at + 1];
        const uint64_t size = uint64_t(bytes[at + 2]) << 8 | bytes[at + 3];
        if (tag == 0x3F09) {
            place.array = at + 4;
            break;
        }
        at += 4 + size;
    }
    return place;
}

// The `count`-byte big-endian number at `at`.
inline uint64_t BigEndianAt(const Bytes& bytes, uint64_t at, int count) {
    uint64_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | bytes[at + size_t(i)];
    return value;
}

// `bytes` with the 4-byte big-endian number at `at` raised by `by`.
inline Bytes NumberRaised(Bytes bytes, uint64_t at, int64_t by) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | bytes[at + size_t(i)];
    value = uint32_t(int64_t(value) + by);
    for (int i = 3; i >= 0; --i, value >>= 8) bytes[at + size_t(i)] = uint8_t(value);
    return bytes;
}

}  // namespace tolvane_test
