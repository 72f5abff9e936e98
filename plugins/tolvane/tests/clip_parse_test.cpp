// The clip engine's parse step over clips the kit's driver wrote: track records and formats as
// ffprobe and mediainfo see them, every frame's and audio unit's place as ffprobe's packets and
// a KLV walk give them, the audio cadence, and the refusals of files it cannot serve; the parser
// step by step (the header walk over changed models, the index arithmetic over a made-up segment
// and file) and the camera values of the first edit unit's ANC element.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <atomic>
#include <thread>

#include <unistd.h>

#include <boost/make_shared.hpp>
#include <boost/pointer_cast.hpp>

#include "clip_fixture.h"
#include "frame/key_problem.h"
#include "lorn/host.h"
#include "model_reading.h"
#include "mxf_file_parser_trelkit.h"
#include "mxf_file_support.h"
#include "sc_mxf_file_trelkit.h"
#include "trelkit/acquisition/sets.h"
#include "trelkit/klv/util.h"
#include "trelkit/metadata/audio_descriptors.h"
#include "trelkit/metadata/components.h"
#include "trelkit/metadata/content_storage.h"
#include "trelkit/metadata/packages.h"
#include "trelkit/metadata/tracks.h"
#include "vesk_test/peak_memory.h"
#include "vesk_test/support.h"

namespace {

using namespace tolvane_test;
using driver_test::Quote;
using driver_test::RunOk;

// Writes small clips, edits or damages some of them, and checks what the clip engine and its
// parser make of them. Most tests go from a written clip through an Engine and its Parse to the
// track records, and the frame tests then ask for a frame, wait for it and release it, in that
// order. The model, index and camera tests skip parts of that path: they set parser fields by hand
// and feed it an edited model, a built index segment or metadata sets. A refusal shows as status 6
// from Parse or as a thrown int 6 from the parser. All clips go to one scratch folder, where many
// tests overwrite a file of the same name for each case.
std::string Scratch() {
    // A function static, so the folder is made on the first call and each later call answers the
    // same one.
    static const std::string folder = vesk_test::ScratchDir();
    return folder;
}

// Widens byte by byte, which is right for ASCII paths only; a multi-byte UTF-8 character would
// become several wide ones.
std::wstring Wide(const std::string& path) { return std::wstring(path.begin(), path.end()); }

// An engine together with the host whose factory it receives. The host is declared first so that
// it is built before the engine and destroyed after it. Building an Engine reports nothing about
// the file; a test learns that from Parse.
struct Engine {
    lorn::Host host;
    std::unique_ptr<CScMXFFileTrelkit> engine;
    explicit Engine(const std::string& path, float scale = 1.0f)
        : engine(std::make_unique<CScMXFFileTrelkit>(Wide(path).c_str(), host.Factory(), nullptr, scale)) {}
    CScMXFFileTrelkit* operator->() { return engine.get(); }
};

// ffprobe's packets of a stream type: (stream index, pos, size) in file order.
struct ProbePacket {
    int stream;
    uint64_t pos, size;
};
// The compact writer with p=0 prints one packet a line without a section name, as in
// "stream_index=0|pos=6144|size=5760". Items are matched by key, so the order in which ffprobe
// prints them does not matter.
std::vector<ProbePacket> ProbePackets(const std::string& path, const std::string& type) {
    std::istringstream lines(RunOk("ffprobe -v quiet -select_streams " + type +
                                   " -show_entries packet=stream_index,pos,size -of compact=p=0 " + Quote(path)));
    std::vector<ProbePacket> packets;
    std::string line;
    while (std::getline(lines, line)) {
        ProbePacket p{};
        int found = 0;
        std::istringstream items(line);
        std::string item;
        while (std::getline(items, item, '|')) {
            const size_t eq = item.find('=');
            const std::string key = item.substr(0, eq);
            // The value is converted before the key is looked at, so each item must be numeric;
            // stoull throws on something like N/A, and that ends the test.
            const uint64_t value = std::stoull(item.substr(eq + 1));
            if (key == "stream_index") p.stream = int(value), ++found;
            if (key == "pos") p.pos = value, ++found;
            if (key == "size") p.size = value, ++found;
        }
        // Only a packet with all three values is kept. A dropped packet then shows up in the
        // callers' count checks instead of as a zero position.
        if (found == 3) packets.push_back(p);
    }
    return packets;
}

// The writer option nw=1 leaves out the section wrappers, so the answer is bare "key=value" lines
// that the callers can compare as text.
std::string ProbeStream(const std::string& path, const std::string& type, const std::string& entries) {
    return RunOk("ffprobe -v quiet -select_streams " + type + " -show_entries stream=" + entries +
                 " -of default=nw=1 " + Quote(path));
}

TEST(TolvaneParse, TracksFramesAndAudioUnitsAgreeWithFfprobeAndAWalk) {
    struct Case {
        const char* name;
        ClipSpec spec;
        uint32_t frameRateCode;
        uint32_t storedHeight;  // whole macroblock rows (two fields of them when interlaced)
        const char* mediaInfoRate;
    };
    // Sets just the fields that vary between the cases; the rest keep the defaults of ClipSpec,
    // such as 24-bit sound and origin 0.
    auto spec = [](MXFRational rate, uint32_t width, uint32_t height, bool progressive, uint32_t channels,
                   int64_t frames) {
        ClipSpec s;
        s.editRate = rate;
        s.width = width;
        s.height = height;
        s.progressive = progressive;
        s.channels = channels;
        s.frames = frames;
        return s;
    };
    // Stored heights are whole rows of 16 lines. 720 is 45 rows exactly, and 1080 needs 68 rows,
    // which is 1088. An interlaced field of 540 lines needs 34 rows or 544 lines, and two fields
    // give 1088 again.
    const Case cases[] = {
        {"720p25 no sound", spec({25, 1}, 1280, 720, true, 0, 3), 3, 720, "25.000 Progressive"},
        {"1080i29.97 mono", spec({30000, 1001}, 1920, 1080, false, 1, 6), 4, 1088, "29.970 Interlaced"},
        {"720p59.94 four", spec({60000, 1001}, 1280, 720, true, 4, 7), 9, 720, "59.940 Progressive"},
        {"1080p25 eight", spec({25, 1}, 1920, 1080, true, 8, 2), 3, 1088, "25.000 Progressive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Scratch() + "/parse.mxf";
        WriteTolvaneClip(c.spec, path);
        Engine engine(path);
        ASSERT_EQ(engine->Parse(), 0);
        // Track 0 is the picture and each sound channel has a mono track of its own after it, so
        // channel k, counted from 1, is track k throughout this test.
        ASSERT_EQ(engine->GetNumberOfTracks(), 1 + c.spec.channels);
        const TrackVideoFormat* video = engine->GetVideoFormat(0);
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(video->StoredWidth, c.spec.width);
        EXPECT_EQ(video->StoredHeight, c.storedHeight);
        EXPECT_EQ(video->EditRateNumerator, uint64_t(c.spec.editRate.numerator));
        EXPECT_EQ(video->EditRateDenominator, uint64_t(c.spec.editRate.denominator));
        EXPECT_EQ(video->SampleCount, uint64_t(c.spec.frames));
        EXPECT_EQ(video->FrameRateCode, c.frameRateCode);
        EXPECT_EQ(engine->m_FrameLayout, c.spec.progressive ? 1 : 2);
        EXPECT_EQ(engine->m_PictureKind, 1);
        EXPECT_TRUE(engine->m_IsStudioProfile);
        // 20 bytes are the 16-byte key and a 4-byte length. The audio checks below add this number
        // to a packet position to reach the first sample.
        EXPECT_EQ(engine->m_EssenceHeaderLength, 20u);
        EXPECT_EQ(engine->m_AudioBuffers.size(), c.spec.channels);

        // Header facts as ffprobe and mediainfo give them.
        EXPECT_EQ(ProbeStream(path, "v", "width,height"),
                  "width=" + std::to_string(video->StoredWidth) + "\nheight=" + std::to_string(video->StoredHeight) + "\n");
        EXPECT_EQ(RunOk("mediainfo --Inform='Video;%Width%x%Height% %FrameRate% %ScanType%' " + Quote(path)),
                  std::to_string(video->DisplayWidth) + "x" + std::to_string(video->DisplayHeight) + " " +
                      c.mediaInfoRate + "\n");
        for (uint32_t k = 1; k <= c.spec.channels; ++k) {
            const TrackAudioFormat* audio = engine->GetAudioFormat(k);
            ASSERT_NE(audio, nullptr);
            // A substring search, because only these two lines have to be present. The engine's
            // track k is ffprobe's audio stream k - 1, as ffprobe counts audio streams from 0.
            EXPECT_NE(ProbeStream(path, "a:" + std::to_string(k - 1), "sample_rate,channels")
                          .find("sample_rate=" + std::to_string(audio->SamplingRate) +
                                "\nchannels=" + std::to_string(audio->Channels)),
                      std::string::npos);
        }

        // Each frame's element where ffprobe finds its packet (ffprobe's position is the key's).
        const std::vector<ProbePacket> probedPictures = ProbePackets(path, "v");
        ASSERT_EQ(probedPictures.size(), size_t(c.spec.frames));
        for (size_t j = 0; j < probedPictures.size(); ++j) {
            const FRAMEINFO* frame = engine->GetTrack(0)->FrameMaps.GetFrame(j);
            ASSERT_NE(frame, nullptr);
            EXPECT_EQ(frame->Offset, probedPictures[j].pos) << j;
            // ffprobe's size covers the coded picture only, so that size plus key and length is a
            // lower bound; the engine's size also takes in the fill after the element.
            EXPECT_GE(frame->Size, probedPictures[j].size + engine->m_EssenceHeaderLength) << j;
        }

        // Every frame at its picture element's key, its size reaching the next element.
        const klv_test::Bytes file = klv_test::FileBytes(path);
        std::vector<klv_test::Packet> pictures, sounds;
        for (const klv_test::Packet& p : klv_test::Walk(file)) {
            // Essence element keys have 0x01 in byte 4, and byte 12 tells the item: 0x15 for
            // picture and 0x16 for sound. Testing both keeps partition packs, index segments and
            // fill out of the two lists.
            if (p.key.bytes[0] == 0x06 && p.key.bytes[4] == 0x01 && p.key.bytes[8] == 0x0D && p.key.bytes[12] == 0x15) {
                pictures.push_back(p);
            }
            if (p.key.bytes[0] == 0x06 && p.key.bytes[4] == 0x01 && p.key.bytes[8] == 0x0D && p.key.bytes[12] == 0x16) {
                sounds.push_back(p);
            }
        }
        ASSERT_EQ(pictures.size(), size_t(c.spec.frames));
        TrackInfo* picture = engine->GetTrack(0);
        for (int64_t j = 0; j < c.spec.frames; ++j) {
            const FRAMEINFO* frame = picture->FrameMaps.GetFrame(uint64_t(j));
            ASSERT_NE(frame, nullptr);
            EXPECT_EQ(frame->Sample, uint64_t(j));
            EXPECT_EQ(frame->Offset, pictures[j].offset) << j;
            EXPECT_EQ(frame->ReadOffset, frame->Offset);
            EXPECT_GE(frame->Size, pictures[j].size) << j;
            // The frame's bytes are the picture element and its fill, up to the next element.
            const uint64_t next = c.spec.channels > 0 ? sounds[size_t(j) * c.spec.channels].offset
                                                     : (j + 1 < c.spec.frames ? pictures[j + 1].offset : 0);
            // With four channels, the picture of unit 2 must end where sounds[8] begins, the first
            // sound of the same unit. Without sound it must end at the next picture. The last
            // picture of a silent clip has no known neighbour, which the 0 stands for, and is not
            // compared.
            if (next != 0) {
                EXPECT_EQ(frame->Offset + frame->Size, next) << j;
            }
        }
        // One past the last frame gives null, not a repeat of the last frame.
        EXPECT_EQ(picture->FrameMaps.GetFrame(uint64_t(c.spec.frames)), nullptr);

        // Each audio unit where ffprobe finds its packet, with its samples.
        const std::vector<ProbePacket> probed = ProbePackets(path, "a");
        ASSERT_EQ(probed.size(), size_t(c.spec.frames) * c.spec.channels);
        std::map<int, std::vector<ProbePacket>> byStream;
        // Packets of the channels are interleaved in the file. Grouping them by stream gives each
        // channel its units in order, and since a map iterates by ascending stream index, the k-th
        // group belongs to track k.
        for (const ProbePacket& p : probed) byStream[p.stream].push_back(p);
        ASSERT_EQ(byStream.size(), c.spec.channels);
        uint32_t k = 1;
        for (const auto& [stream, packets] : byStream) {
            const TrackInfo* audio = engine->GetTrack(k);
            ASSERT_EQ(audio->TrackType, TrackInfo::kSound);
            EXPECT_EQ(audio->AudioTrackNumber, k);
            EXPECT_EQ(audio->AudioFormat.Channels, 1u);
            EXPECT_EQ(audio->AudioFormat.QuantizationBits, 24u);
            EXPECT_EQ(audio->AudioFormat.BlockAlign, 3u);
            EXPECT_EQ(audio->AudioFormat.SamplingRate, 48000u);
            ASSERT_EQ(audio->SampleMap.size(), size_t(c.spec.frames));
            // The running sum shows that the units join without gap or overlap. At 30000/1001 the
            // first five counts are 1601, 1602, 1601, 1602 and 1602, so unit 5 must start at
            // sample 8008.
            uint64_t first = 0;
            for (size_t j = 0; j < packets.size(); ++j) {
                const SAMPLEINFO& unit = *audio->SampleMap[j];
                // A sound unit is recorded by its samples and not by its element, unlike a
                // picture: its offset lies past key and length, and its size leaves them out.
                EXPECT_EQ(unit.Offset, packets[j].pos + engine->m_EssenceHeaderLength) << k << " " << j;
                EXPECT_EQ(unit.Size, packets[j].size) << k << " " << j;
                EXPECT_EQ(unit.SampleCount, CadenceSamples(c.spec.editRate, int64_t(j))) << j;
                EXPECT_EQ(unit.FirstSample, first);
                first += unit.SampleCount;
            }
            EXPECT_EQ(audio->AudioFormat.AudioSampleCount, first);
            ++k;
        }
    }
}

}  // namespace

namespace {

// Replaces the value of every local item `tag` (two bytes, then a two-byte length `size`) inside
// [from, to) of the file with `value`; answers how many it changed.
size_t PatchItem(klv_test::Bytes& file, uint16_t tag, uint16_t size, const klv_test::Bytes& value, size_t from = 0,
                 size_t to = SIZE_MAX) {
    size_t changed = 0;
    // The default end is SIZE_MAX, so it is brought down to the file size before the loop computes
    // with it.
    to = std::min(to, file.size());
    // The scan moves byte by byte and does not follow the item structure, so it can hit the same
    // pattern inside other data. Callers therefore narrow the range to the header or the index and
    // check the returned count. The value must be exactly `size` bytes long, or the copy would
    // spill into the next item.
    for (size_t at = from; at + 4 + size <= to; ++at) {
        if (file[at] == (tag >> 8) && file[at + 1] == (tag & 0xFF) && file[at + 2] == 0 && file[at + 3] == size) {
            std::copy(value.begin(), value.end(), file.begin() + at + 4);
            ++changed;
        }
    }
    return changed;
}

void WriteBytes(const std::string& path, const klv_test::Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Uses a fresh engine for each file, so the status comes from this parse alone.
int ParseFile(const std::string& path) {
    Engine engine(path);
    return engine->Parse();
}

TEST(TolvaneParse, RefusesFilesItCannotServeWithoutHangOrCrash) {
    ClipSpec spec;
    spec.width = 1280;
    spec.height = 720;
    spec.channels = 2;
    spec.frames = 4;
    const std::string good = Scratch() + "/good.mxf";
    WriteTolvaneClip(spec, good);
    // The untouched clip must parse first; otherwise the refusals below would prove nothing about
    // the changes made to it.
    ASSERT_EQ(ParseFile(good), 0);
    const klv_test::Bytes bytes = klv_test::FileBytes(good);
    const std::vector<klv_test::Packet> packets = klv_test::Walk(bytes);
    size_t firstPicture = 0, indexSegment = 0;
    for (const klv_test::Packet& p : packets) {
        // Offset 0 can mean "not found yet" because the file begins with its partition pack, never
        // with a picture or an index segment. The two positions later bound the patches: header
        // items are changed before the first picture, index items from the index segment on.
        if (!firstPicture && p.key.bytes[12] == 0x15 && p.key.bytes[4] == 0x01) firstPicture = p.offset;
        if (!indexSegment && p.key.bytes[13] == 0x10 && p.key.bytes[14] == 0x01 && p.key.bytes[4] == 0x02) {
            indexSegment = p.offset;
        }
    }
    ASSERT_NE(firstPicture, 0u);
    ASSERT_NE(indexSegment, 0u);

    struct Case {
        const char* name;
        // Answers whether the file was really altered. The loop asserts on it, so a patch whose
        // tag was not found fails the test and does not pass as a refusal of an unchanged clip.
        std::function<bool(klv_test::Bytes&)> change;
    };
    // Each change leaves the rest of the clip as it was. Byte 16 is the length byte after the
    // first key: 0x89 announces nine length bytes, one more than a 64-bit length can hold. The
    // three cuts end the file inside its header, its index and its first picture.
    const Case cases[] = {
        {"text", [](auto& f) { f.assign(400, 'a'); return true; }},
        {"empty", [](auto& f) { f.clear(); return true; }},
        {"cut in the header", [](auto& f) { f.resize(1000); return true; }},
        {"cut in the index", [&](auto& f) { f.resize(indexSegment + 40); return true; }},
        {"cut in the essence", [&](auto& f) { f.resize(firstPicture + 100); return true; }},
        {"flipped partition key", [](auto& f) { f[5] ^= 0xFF; return true; }},
        {"BER 0x89 at the first partition", [](auto& f) { f[16] = 0x89; return true; }},
        {"EUBC 0", [&](auto& f) { return PatchItem(f, 0x3F05, 4, {0, 0, 0, 0}, indexSegment) > 0; }},
        {"quantization bits 0", [&](auto& f) { return PatchItem(f, 0x3D01, 4, {0, 0, 0, 0}, 0, firstPicture) > 0; }},
        {"edit rate 0/0",
         [&](auto& f) { return PatchItem(f, 0x3001, 8, {0, 0, 0, 0, 0, 0, 0, 0}, 0, firstPicture) > 0; }},
        {"no index", [&](auto& f) {
             // The index segments become fill: same size, a key no one reads.
             size_t n = 0;
             for (const klv_test::Packet& p : klv_test::Walk(f)) {
                 // Only the 16 key bytes are overwritten. The length stays, so the packets after
                 // it are still found where they were.
                 if (Vesk::IsIndexSegmentKey(p.key.bytes)) {
                     std::copy(Vesk::kFillKey, Vesk::kFillKey + Vesk::kKeyLength, f.begin() + p.offset);
                     ++n;
                 }
             }
             return n > 0;
         }},
    };
    for (const Case& c : cases) {
        // Starts from the good bytes for each case, so the changes do not add up.
        klv_test::Bytes changed = bytes;
        ASSERT_TRUE(c.change(changed)) << c.name;
        const std::string path = Scratch() + "/bad.mxf";
        WriteBytes(path, changed);
        EXPECT_EQ(ParseFile(path), 6) << c.name;
    }
    // A file that cannot be opened has a status of its own, 1, apart from the 6 that refused
    // content gets.
    EXPECT_EQ(ParseFile(Scratch() + "/missing.mxf"), 1);

    // A header announcing 2^40 edit units over a file of 4 reads as a cut copy: the 4 whole units
    // are served, the footer's partition pack is named where unit 4 should begin, and nothing is
    // sized by the announced count.
    klv_test::Bytes longer = bytes;
    // The eight bytes are a big-endian count with a 1 in the third byte, 2 to the power of 40 or
    // 1099511627776, the number that the message below must quote. The patch stops at the first
    // picture so that essence bytes cannot match.
    ASSERT_GT(PatchItem(longer, 0x0202, 8, {0, 0, 1, 0, 0, 0, 0, 0}, 0, firstPicture), 0);
    const std::string path = Scratch() + "/longer.mxf";
    WriteBytes(path, longer);
    Engine engine(path);
    ASSERT_EQ(engine->Parse(), 0);
    EXPECT_EQ(engine->GetNumberOfSamples(0), 4u);
    EXPECT_EQ(engine->GetNumberOfSamples(1), 4 * 1920u);  // 25 frames a second at 48 kHz
    // The frame group must be as long as what was found, 4, and not as long as the announced
    // count, which would ask for an enormous table.
    EXPECT_EQ(engine->GetTrack(0)->FrameMaps.GetFrameGroupCnt(0), 4u);
    // Parse answers 0 here, so this text is the only sign that the clip is short. It is searched
    // in two pieces because the byte position between them depends on the file's layout.
    EXPECT_NE(engine->m_ParseProblem.find("edit unit 4 of the 1099511627776 its header announces is not whole: at byte "),
              std::string::npos)
        << engine->m_ParseProblem;
    EXPECT_NE(engine->m_ParseProblem.find("the file holds a partition pack"), std::string::npos)
        << engine->m_ParseProblem;
}

TEST(TolvaneParse, RefusesOtherMakersMxf) {
    // Argument lists for well-formed MXF files that ffmpeg writes: MPEG-2, D-10 and DV, the last
    // in both an ordinary and an OP-Atom wrapping. A valid container is not enough for the parser,
    // which must answer them with the same 6 as a damaged file.
    const char* const kinds[] = {
        "-c:v mpeg2video -threads 1 -slices 2 -b:v 5M -f mxf",
        "-c:v mpeg2video -threads 1 -slices 2 -s 720x608 -pix_fmt yuv422p -b:v 30M -minrate 30M -maxrate 30M -bufsize 1200000 "
        "-rc_init_occupancy 1200000 -g 1 -flags +ildct+low_delay -intra_vlc 1 -non_linear_quant 1 -qmax 12 -ps 1 "
        "-f mxf_d10",
        "-c:v dvvideo -s 720x576 -pix_fmt yuv420p -r 25 -f mxf",
        "-c:v dvvideo -s 720x576 -pix_fmt yuv420p -r 25 -f mxf_opatom",
    };
    int n = 0;
    for (const char* kind : kinds) {
        const std::string path = Scratch() + "/other" + std::to_string(n++) + ".mxf";
        // The -nostdin option keeps ffmpeg from taking over the test's input, and -y lets it
        // replace a file left by an earlier run without asking.
        RunOk("ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 2 " + std::string(kind) +
              " " + Quote(path));
        EXPECT_EQ(ParseFile(path), 6) << kind;
    }
}

}  // namespace

namespace {

// Counts of the first five units stand for every later unit unless a sampled unit (every 70th
// from 70 on, and the last five) differs; then every unit's count is read from its element.
TEST(TolvaneParse, AudioCadenceIsReusedUntilASampledUnitDiffers) {
    struct Case {
        const char* name;
        MXFRational rate;
        int64_t patched;      // this unit carries 1500 samples
        bool detected;        // the cadence test sees it
        int64_t frames = 12;
    };
    // With 12 units the last five are 7 to 11, so a change in unit 9 is seen and one in unit 6 is
    // not. With 100 units the sampled ones are 70 to 74 and 95 to 99, which takes in unit 72 but
    // not unit 60.
    const Case cases[] = {
        {"25p: no test, unit 7 takes unit 2's count", {25, 1}, 7, false},
        {"29.97p: unit 6 lies between the samples", {30000, 1001}, 6, false},
        {"29.97p: unit 9 is among the last five", {30000, 1001}, 9, true},
        {"29.97p, 100 units: unit 72 is among units 70 to 74", {30000, 1001}, 72, true, 100},
        {"29.97p, 100 units: unit 60 lies between the samples", {30000, 1001}, 60, false, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClipSpec spec;
        spec.editRate = c.rate;
        spec.width = 128;  // narrow pictures keep 100 units small
        spec.channels = 2;
        spec.frames = c.frames;
        const int64_t patched = c.patched;
        const MXFRational rate = c.rate;
        // 1500 differs from each regular count used here, 1920, 1601 and 1602, so the patched unit
        // cannot be mistaken for a cadence step. The lambda holds copies of the unit and the rate,
        // as it is stored in the clip's description.
        spec.samples = [patched, rate](int64_t unit) {
            return unit == patched ? 1500u : CadenceSamples(rate, unit);
        };
        const std::string path = Scratch() + "/cadence.mxf";
        WriteTolvaneClip(spec, path);
        Engine engine(path);
        ASSERT_EQ(engine->Parse(), 0);
        const std::vector<ProbePacket> probed = ProbePackets(path, "a");
        for (uint32_t k = 1; k <= 2; ++k) {
            const TrackInfo* audio = engine->GetTrack(k);
            uint64_t first = 0;
            for (int64_t j = 0; j < spec.frames; ++j) {
                const SAMPLEINFO& unit = *audio->SampleMap[size_t(j)];
                const uint64_t real = spec.samples(j);
                // The first five units are read in each case, so they show their real counts.
                // Later units repeat them by position: at 25 frames, unit 7 is reported with unit
                // 2's 1920 samples although its element holds 1500. Once the change is detected,
                // the real count is expected for each unit.
                const uint64_t expected = c.detected || j < 5 ? real : spec.samples(j % 5);
                EXPECT_EQ(unit.SampleCount, expected) << k << " " << j;
                EXPECT_EQ(unit.FirstSample, first);
                first += unit.SampleCount;
                if (c.detected) {
                    // Read each: every unit's size is its packet's.
                    EXPECT_EQ(unit.Size, probed[size_t(j) * 2 + (k - 1)].size) << k << " " << j;
                }
            }
        }
        if (c.rate.numerator == 30000) {
            // 1602/1601 alternate at 30000/1001 and are reused for the unpatched units.
            EXPECT_EQ(engine->GetTrack(1)->SampleMap[8]->SampleCount, CadenceSamples(c.rate, 3));
        }
    }
}

}  // namespace

namespace {

// Asks for a frame until the decode thread has it; bounded by progress (the queues), not a clock.
uint8_t* WaitForFrame(CScMXFFileTrelkit* engine, uint64_t sample, uint64_t* size) {
    uint8_t* out = nullptr;
    // The frame must have been asked for with Request_Push_Back before. A frame that nobody asked
    // for also answers kNotReady, and this loop would then never end. Any other status is recorded
    // as a failure and returns null, which callers have to check before they read.
    for (;;) {
        const int32_t result = engine->GetDecodedBuffer(&out, size, 0, sample, 1);
        if (result == 0) return out;
        EXPECT_EQ(result, CScMXFFileTrelkit::kNotReady);
        if (result != CScMXFFileTrelkit::kNotReady) return nullptr;
        std::this_thread::yield();
    }
}

// Reads the 16-bit word at a word index, low byte first, whatever the alignment: bytes 02 01 give
// 0x0102.
uint16_t Word(const uint8_t* bytes, size_t index) { return uint16_t(bytes[2 * index] | bytes[2 * index + 1] << 8); }

TEST(TolvaneFrames, DeliversNumberedFramesAtEachScaleAndNoneForCutFrames) {
    ClipSpec spec;
    spec.width = 1920;
    spec.height = 1080;
    spec.frames = 3;
    const std::string path = Scratch() + "/frames.mxf";
    WriteTolvaneClip(spec, path);
    for (float scale : {1.0f, 0.5f}) {
        Engine engine(path, scale);
        ASSERT_EQ(engine->Parse(), 0);
        uint8_t* out = nullptr;
        uint64_t size = 0;
        // Not ready and not existing are told apart. Frame 1 exists but was not requested, while
        // frame 3 lies past the last of three frames and gets another status at once.
        EXPECT_EQ(engine->GetDecodedBuffer(&out, &size, 0, 1, 1), CScMXFFileTrelkit::kNotReady);  // never asked
        EXPECT_EQ(engine->GetDecodedBuffer(&out, &size, 0, 3, 1), CScMXFFileTrelkit::kNoSuchFrame);
        // Asked out of order and with frame 1 twice. The results may not depend on the order,
        // since the loop below collects the frames as 0, 1, 2.
        for (uint64_t j : {2u, 0u, 1u, 1u}) engine->Request_Push_Back(0, j, 1);
        for (uint64_t j = 0; j < 3; ++j) {
            out = WaitForFrame(engine.engine.get(), j, &size);
            ASSERT_NE(out, nullptr);
            // Four bytes for each pixel of the stored picture: 1920 * 1088 * 4 = 8355840. At half
            // scale both sides are halved, 960 * 544 * 4 = 2088960.
            EXPECT_EQ(size, scale == 1.0f ? 8355840u : 2088960u);
            // Cb of every even pixel holds the frame number, Y the sample column.
            EXPECT_EQ(Word(out, 0), j);
            // A pixel takes two words, chroma and then Y, so Y of pixel 8 is word 17. One written
            // sample column spans four pixels: pixel 8 falls in column 2 at full size, and at half
            // size it lies over source pixel 16, in column 4.
            EXPECT_EQ(Word(out, 2 * 8 + 1), scale == 1.0f ? 2 : 4);  // pixel 8: column 8 or 16
        }
        // Frame 1 was asked twice: one release keeps it, the second frees it.
        engine->ReleaseDecodeBuffer(0, 1);
        EXPECT_EQ(engine->GetDecodedBuffer(&out, &size, 0, 1, 1), 0);
        engine->ReleaseDecodeBuffer(0, 1);
        engine->ReleaseDecodeBuffer(0, 1);
        EXPECT_EQ(engine->GetDecodedBuffer(&out, &size, 0, 1, 1), CScMXFFileTrelkit::kNotReady);
        // A cancel leaves a handed-out buffer readable until its release.
        uint8_t* held = nullptr;
        // Taken before the cancel on purpose: the pointer is read again after the engine has
        // stopped offering the frame, and only the release that follows gives the buffer up.
        ASSERT_EQ(engine->GetDecodedBuffer(&held, &size, 0, 2, 1), 0);
        engine->CancelPrefetchRange(0, 2, 1);
        EXPECT_EQ(engine->GetDecodedBuffer(&out, &size, 0, 2, 1), CScMXFFileTrelkit::kNotReady);
        EXPECT_EQ(Word(held, 0), 2u);
        engine->ReleaseDecodeBuffer(0, 2);
        engine->CancelAllPrefetchRange();
        EXPECT_TRUE(engine->m_ReadQueue.empty());
        EXPECT_TRUE(engine->m_DecodeQueue.empty());
    }
    // A file cut after the parse: the lost frame is not delivered, and says why; the others still
    // decode.
    Engine engine(path);
    ASSERT_EQ(engine->Parse(), 0);
    const FRAMEINFO* last = engine->GetTrack(0)->FrameMaps.GetFrame(2);
    // Leaves 100 bytes of frame 2 and nothing of what followed it, while frame 0 stays whole. The
    // engine still works from the positions it recorded in the parse, so the loss is only met when
    // the frame is read.
    ASSERT_EQ(truncate(path.c_str(), off_t(last->Offset + 100)), 0);
    for (uint64_t j : {0u, 2u}) engine->Request_Push_Back(0, j, 1);
    uint64_t size = 0;
    const uint8_t* good = WaitForFrame(engine.engine.get(), 0, &size);
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(Word(good, 0), 0u);
    uint8_t* out = nullptr;
    int32_t result = CScMXFFileTrelkit::kNotReady;
    // WaitForFrame would count the status expected here as a failure, so this loop waits on its
    // own and ends with the first answer that is not kNotReady.
    while ((result = engine->GetDecodedBuffer(&out, &size, 0, 2, 1)) == CScMXFFileTrelkit::kNotReady) {
        std::this_thread::yield();
    }
    EXPECT_EQ(result, CScMXFFileTrelkit::kFrameNotDelivered);
    uint64_t byte = 0;
    // The reason is kept with the frame, together with the byte at which the frame begins, so a
    // message to the user can name the place.
    EXPECT_EQ(engine->FrameFailure(0, 2, &byte), "it cannot be read from the file");
    EXPECT_EQ(byte, last->Offset);
}

// Header fields that size reads and buffers are bounded by what the file holds or the format's
// maximum, and a clip that breaks one is refused at parse with a message naming the file, before
// anything is sized from it: a frame's delta past its edit unit (a 4 GB frame in a small file),
// a sound descriptor's sample size, and a sound element's length past the file's end.
TEST(TolvaneParse, HeaderSizesPastTheFileOrTheFormatAreRefused) {
    ClipSpec sound;
    sound.channels = 2;
    ClipSpec anc = sound;
    anc.channels = 0;
    // An ANC element with no packets in it still adds a third element to each edit unit, after
    // which the index has at least the three delta entries that the first case needs.
    anc.anc = [](int64_t) { return AncFrameValue({}); };
    const std::string withSound = Scratch() + "/bounded_sound.mxf", withAnc = Scratch() + "/bounded_anc.mxf";
    WriteTolvaneClip(sound, withSound);
    WriteTolvaneClip(anc, withAnc);
    ASSERT_EQ(ParseFile(withSound), 0);
    ASSERT_EQ(ParseFile(withAnc), 0);

    // The packets are kept in a static vector because the returned pointer refers into it. The
    // pointer is good until the next call, which fills the vector anew, so a caller must finish
    // with one result before it asks for another.
    const auto firstOf = [](const klv_test::Bytes& f, auto match) -> const klv_test::Packet* {
        static std::vector<klv_test::Packet> packets;
        packets = klv_test::Walk(f);
        for (const klv_test::Packet& p : packets) {
            if (match(p.key.bytes)) return &p;
        }
        return nullptr;
    };
    const auto isIndex = [](const uint8_t* k) { return k[4] == 0x02 && k[13] == 0x10 && k[14] == 0x01; };
    const auto isSound = [](const uint8_t* k) { return k[4] == 0x01 && k[12] == 0x16; };
    struct Case {
        const char* name;
        const std::string* clip;
        std::function<bool(klv_test::Bytes&)> change;
        const char* message;
    };
    const Case cases[] = {
        {"third delta past the edit unit", &withAnc,
         [&](klv_test::Bytes& f) {
             const klv_test::Packet* index = firstOf(f, isIndex);
             if (index == nullptr) return false;
             // Delta entries: count, size, then 6 bytes each (position, slice, 32-bit delta).
             for (size_t at = index->valueOffset; at + 12 + 18 <= index->offset + index->size; ++at) {
                 // The item is laid out as tag (2 bytes), length (2), entry count (4) and entry
                 // size (4), so byte 7 is the low byte of the count and byte 11 that of the entry
                 // size. Requiring three entries of six bytes makes a chance match of the tag
                 // unlikely.
                 if (f[at] == 0x3F && f[at + 1] == 0x09 && f[at + 11] == 6 && f[at + 7] >= 3) {
                     // The entries start 12 bytes in. Two entries of 6 bytes and the 2 bytes of
                     // position and slice are skipped, which puts the third delta 26 bytes after
                     // the tag.
                     const size_t delta = at + 12 + 2 * 6 + 2;
                     std::fill(f.begin() + delta, f.begin() + delta + 4, 0);
                     // The delta is big-endian, so this first byte makes it 0xF0000000, close to 4
                     // GB and far beyond the edit unit of 720-line pictures.
                     f[delta] = 0xF0;
                     return true;
                 }
             }
             return false;
         },
         "Frame of "},
        // A block of 8 KiB: the host is told its block alignment in 16 bits.
        {"65536-bit samples", &withSound,
         [&](klv_test::Bytes& f) {
             const klv_test::Packet* index = firstOf(f, isIndex);
             // The value is 65536 in four bytes. The patch ends where the index begins, so only
             // descriptors in the header can be hit.
             return index != nullptr && PatchItem(f, 0x3D01, 4, {0x00, 0x01, 0x00, 0x00}, 0, index->offset) > 0;
         },
         "Sound of 1 channels of 65536 bits not supported: a sound track has 1 to 64 channels of 8 to 32 bits"},
        {"sound element past the file's end", &withSound,
         [&](klv_test::Bytes& f) {
             const klv_test::Packet* element = firstOf(f, isSound);
             // The change needs a long-form length, marked by the high bit of byte 16, because it
             // fills the length bytes that follow. In the short form there are none, and the
             // change reports failure.
             if (element == nullptr || (f[element->offset + 16] & 0x80) == 0) return false;
             // The widest length its form holds: far more than the file.
             std::fill(f.begin() + element->offset + 17, f.begin() + element->valueOffset, 0x7F);
             return true;
         },
         "Sound element of "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        klv_test::Bytes changed = klv_test::FileBytes(*c.clip);
        ASSERT_TRUE(c.change(changed));
        const std::string path = Scratch() + "/bounded.mxf";
        WriteBytes(path, changed);
        Engine engine(path);
        std::string logged;
        // Gathers the refusal messages of this parse. It has to be set before Parse, which is when
        // they are given.
        engine->m_RefusalSink = [&](const std::string& message) { logged += message + "\n"; };
        // Created just before the parse, so the growth it reports leaves out the memory already
        // used for writing and copying the clip.
        vesk_test::PeakResidentGrowth peak;
        const int result = engine->Parse();
        // Reached only when a clip is accepted that should have been refused. The buffers are then
        // asked for as well, so that an oversized one shows in the memory check and not just a
        // wrong status.
        if (result == 0) {
            // What a host would ask for first: the first frame, and the first unit's sound.
            engine->Request_Push_Back(0, 0, 1);
            uint64_t size = 0;
            if (WaitForFrame(engine.engine.get(), 0, &size) != nullptr) engine->ReleaseDecodeBuffer(0, 0);
            if (engine->GetNumberOfTracks() > 1) {
                const uint64_t samples = engine->GetTrack(1)->SampleMap.at(0)->SampleCount;
                engine->SetupAudioBuffer(0, 262144);
                engine->GetAudioDecodedBuffer(nullptr, nullptr, 1, 0, samples, nullptr);
            }
        }
        EXPECT_EQ(result, 6);
        const size_t at = logged.find(c.message);
        EXPECT_NE(at, std::string::npos) << logged;
        // The search starts at the message found above, so the status and the path must follow
        // that message. If it was not found, the search starts at npos and fails as well.
        EXPECT_NE(logged.find(" (6), " + path + "\n", at), std::string::npos) << logged;
        if (peak.Measured()) {
            // 64 MiB leaves room for ordinary parsing and stays far below the sizes announced in
            // the changed fields. The comparison is made only where the peak could be measured.
            EXPECT_LT(peak.GrowthKiB(), 64u * 1024) << "KiB above the resident size";
        }
    }
}

// A frame released and asked for again at once is read again while the decode thread may still be
// finishing the previous delivery; each delivery is the frame itself.
TEST(TolvaneFrames, AFrameAskedForAgainRightAfterItsReleaseIsDecodedAgain) {
    ClipSpec spec;
    spec.width = 1920;
    spec.height = 1080;
    spec.frames = 2;
    const std::string path = Scratch() + "/again.mxf";
    WriteTolvaneClip(spec, path);
    Engine engine(path);
    ASSERT_EQ(engine->Parse(), 0);
    // The overlap of a new request with the end of the last delivery depends on timing, so the
    // round is repeated to give it several chances.
    for (int round = 0; round < 12; ++round) {
        engine->Request_Push_Back(0, 1, 1);
        uint64_t size = 0;
        const uint8_t* out = WaitForFrame(engine.engine.get(), 1, &size);
        ASSERT_NE(out, nullptr) << round;
        EXPECT_EQ(Word(out, 0), 1u) << round;
        // Releases the only request for this frame, so the next round has to decode it again and
        // cannot be handed the same delivery.
        engine->ReleaseDecodeBuffer(0, 1);
    }
}

}  // namespace

namespace {

// A provider copying frames while another thread cancels them and changes the scale: every copy
// comes from a live buffer of a whole frame (the sanitizers watch), and the engine ends clean.
TEST(TolvaneFrames, CopiesDuringCancelsStayValid) {
    ClipSpec spec;
    spec.frames = 6;
    const std::string path = Scratch() + "/cancels.mxf";
    WriteTolvaneClip(spec, path);
    Engine engine(path);
    ASSERT_EQ(engine->Parse(), 0);
    std::atomic<bool> done{false};
    // Works against the loop below on the same engine: it cancels the six frames in turn,
    // everything in each seventh round, and changes the scale in each eleventh. Rounds 0 and 22
    // set full size, round 11 sets half.
    std::thread canceller([&] {
        for (int round = 0; !done; ++round) {
            engine->CancelPrefetchRange(0, uint64_t(round % 6), 1);
            if (round % 7 == 0) engine->CancelAllPrefetchRange();
            if (round % 11 == 0) engine->SetWorkingScaleFactor(round % 2 ? 0.5f : 1.0f);
            std::this_thread::yield();
        }
    });
    std::vector<uint8_t> copy;
    uint64_t delivered = 0;
    for (int round = 0; round < 300; ++round) {
        const uint64_t j = uint64_t(round % 6);
        engine->Request_Push_Back(0, j, 1);
        uint8_t* out = nullptr;
        uint64_t size = 0;
        // Asks once and does not wait. The other thread may already have cancelled the request,
        // and then waiting could go on without end. A frame that is not ready is simply passed
        // over.
        if (engine->GetDecodedBuffer(&out, &size, 0, j, 1) == 0) {
            // Reading each byte is the check itself: the buffer must stay alive and be `size`
            // bytes long until the release below, whatever the other thread cancels meanwhile.
            copy.assign(out, out + size);
            ++delivered;
            engine->ReleaseDecodeBuffer(0, j);
        }
    }
    // The flag ends the other thread's loop, and the join makes sure that no cancel or change of
    // scale can reach the requests that follow. Nothing between the thread's start and this point
    // may return early, since destroying an unjoined thread ends the process.
    done = true;
    canceller.join();
    // Without cancels every asked frame arrives.
    engine->CancelAllPrefetchRange();
    // The other thread may have left the engine at half scale, so full size is set again before
    // the last frame is asked for.
    engine->SetWorkingScaleFactor(1.0f);
    engine->Request_Push_Back(0, 4, 1);
    uint64_t size = 0;
    uint8_t* out = WaitForFrame(engine.engine.get(), 4, &size);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(Word(out, 0), 4u);
    engine->ReleaseDecodeBuffer(0, 4);
    (void)delivered;
}

}  // namespace

namespace {

KLVKey Key(std::initializer_list<uint8_t> bytes) {
    // Callers give all 16 bytes. A longer list would be copied past the end of the key.
    KLVKey key;
    std::copy(bytes.begin(), bytes.end(), key.bytes);
    return key;
}

// The int a call throws, or -1 when it returns.
template <typename F>
int ThrownInt(F f) {
    // The parser refuses a file by throwing its status as an int, 6 in the tests here. Only an int
    // is caught; another exception passes through and fails the test with its own text.
    try {
        f();
    } catch (int code) {
        return code;
    }
    return -1;
}

// The text of the kit's assertion a call throws, or "" when it returns.
template <typename F>
std::string Failure(F f) {
    try {
        f();
    } catch (const util::assertion_failure& e) {
        return e.what();
    }
    return "";
}

// A small clip's model as the reader hands it over, with a fresh engine and parser on its file.
struct ModelCase {
    std::string path;
    boost::shared_ptr<Preface> preface;
    // Held by pointer because the clip has to be written in the constructor's body before an
    // engine is made for it.
    std::unique_ptr<Engine> engine;
    // The parser is given a bare pointer to the engine in Init. Declared last, it is destroyed
    // before the engine.
    boost::shared_ptr<CMXFFileParserTrelkit> parser = boost::make_shared<CMXFFileParserTrelkit>();

    // The order matters: the clip is written first, its model is read back from the file, and the
    // parser is then tied to an engine for the same path. Tests may edit the model afterwards
    // without touching the file. Cases that share the default name overwrite each other's clip,
    // which is harmless as each one writes it anew.
    explicit ModelCase(uint32_t channels, const std::string& name = "model.mxf") : path(Scratch() + "/" + name) {
        ClipSpec spec;
        spec.width = 128;
        spec.height = 720;
        spec.channels = channels;
        spec.frames = 2;
        WriteTolvaneClip(spec, path);
        preface = model_test::ReadModel(path);
        engine = std::make_unique<Engine>(path);
        parser->Init(engine->engine.get());
    }
    // Answers the first source package in storage order, or null when there is none. Its
    // descriptor and tracks are the model's own objects, so changing them changes what Model()
    // hands over.
    boost::shared_ptr<SourcePackage> Source() const {
        const auto storage = preface->getContentStorage();
        for (unsigned long i = 0; i < storage->getPackageCount(); ++i) {
            if (auto p = boost::dynamic_pointer_cast<SourcePackage>(storage->getPackageAt(i))) return p;
        }
        return nullptr;
    }
    // The preface goes in alone; the packages and descriptors are reached through it.
    void Model() { parser->model({preface}); }
};

TEST(TolvaneModel, WalksThePrefaceIntoTrackRecords) {
    {
        ModelCase c(0);
        // Not a Preface first, or nothing at all: 6.
        EXPECT_EQ(ThrownInt([&] { c.parser->model({c.preface->getContentStorage(), c.preface}); }), 6);
        EXPECT_EQ(ThrownInt([&] { c.parser->model({}); }), 6);
    }
    {
        // The material package comes first; the source package is found after it.
        ModelCase c(2);
        // Makes sure that the search really has to step over another package; if the source
        // package came first, the case would prove nothing.
        ASSERT_TRUE(boost::dynamic_pointer_cast<const MaterialPackage>(c.preface->getContentStorage()->getPackageAt(0)));
        // Picture, RGBA picture and two AES3 descriptors: the first picture descriptor, RGB kind, two
        // audio records numbered 1 and 2.
        const auto multiple = boost::dynamic_pointer_cast<MultipleDescriptor>(c.Source()->getDescriptor());
        ASSERT_TRUE(multiple);
        const auto first = boost::dynamic_pointer_cast<const PictureDescriptor>(multiple->getSubDescriptorAt(0));
        ASSERT_TRUE(first);
        // The added descriptor has a different rate, 50/1, so that the track record shows which of
        // the two descriptors was used.
        auto rgba = RGBAPictureDescriptor::create();
        rgba->setSampleRate({50, 1});
        rgba->setEssenceContainer(first->getEssenceContainer());
        multiple->addSubDescriptor(rgba);
        // Origin 2 before 2 frames.
        for (unsigned long i = 0; i < c.Source()->getTrackCount(); ++i) {
            if (auto t = boost::dynamic_pointer_cast<TimelineTrack>(c.Source()->getTrackAt(i))) t->setOrigin(2);
        }
        c.Model();
        EXPECT_EQ(c.parser->m_PictureDescriptor, first);
        // The RGBA descriptor changes the picture kind to 2, where a clip without one has 1,
        // although rate and format still come from the first picture descriptor.
        EXPECT_EQ(c.engine->engine->m_PictureKind, 2);
        ASSERT_EQ(c.engine->engine->GetNumberOfTracks(), 3u);
        EXPECT_EQ(c.engine->engine->GetTrack(0)->TrackType, TrackInfo::kPicture);
        // Code 3 stands for 25/1. Had the added descriptor been used, its 50/1 would give code 8.
        EXPECT_EQ(c.engine->engine->GetTrack(0)->VideoFormat.FrameRateCode, 3u);  // 25/1, not the RGBA's 50/1
        for (uint32_t k : {1u, 2u}) {
            EXPECT_EQ(c.engine->engine->GetTrack(k)->TrackType, TrackInfo::kSound);
            EXPECT_EQ(c.engine->engine->GetTrack(k)->AudioTrackNumber, k);
            EXPECT_EQ(c.engine->engine->GetTrack(k)->LinkedTrackID, 0xFFFFFFFFu);
        }
        // The duration counts the units before the origin too: an origin of 2 and 2 frames make 4.
        // The origin itself is kept apart in the record.
        EXPECT_EQ(c.parser->m_Duration, 4u);
        EXPECT_EQ(c.engine->engine->GetTrack(0)->VideoFormat.SampleCount, 4u);
        EXPECT_EQ(c.engine->engine->GetTrack(0)->VideoFormat.Origin, 2);
        EXPECT_EQ(c.parser->m_SoundDescriptors.size(), 2u);
    }
    {
        // A picture coded otherwise than in Studio Profile: 6.
        ModelCase c(1);
        const auto multiple = boost::dynamic_pointer_cast<MultipleDescriptor>(c.Source()->getDescriptor());
        ASSERT_TRUE(multiple);
        const auto picture = boost::dynamic_pointer_cast<PictureDescriptor>(multiple->getSubDescriptorAt(0));
        ASSERT_TRUE(picture);
        KLVKey coding = picture->getPictureEssenceCoding();
        // Changes one byte of an otherwise valid coding label, so the refusal must come from
        // comparing the label and not from a missing value.
        coding.bytes[13] = 0x7E;
        picture->setPictureEssenceCoding(coding);
        EXPECT_EQ(ThrownInt([&] { c.Model(); }), 6);
        EXPECT_FALSE(c.engine->engine->m_IsStudioProfile);
    }
    {
        // Sound alone: an audio record lasting as the first track, then no index is taken.
        ModelCase c(1);
        const auto multiple = boost::dynamic_pointer_cast<MultipleDescriptor>(c.Source()->getDescriptor());
        boost::shared_ptr<AES3AudioDescriptor> sound;
        for (unsigned long i = 0; i < multiple->getSubDescriptorCount() && !sound; ++i) {
            // The loop condition ends the search at the first AES3 descriptor, so the pointer is
            // not overwritten by later sub-descriptors.
            sound = boost::dynamic_pointer_cast<AES3AudioDescriptor>(multiple->getSubDescriptorAt(i));
        }
        ASSERT_TRUE(sound);
        auto alone = AES3AudioDescriptor::create();  // a set belongs to one owner
        alone->setSampleRate(sound->getSampleRate());
        alone->setAudioSamplingRate(sound->getAudioSamplingRate());
        alone->setQuantizationBits(sound->getQuantizationBits());
        alone->setChannelCount(sound->getChannelCount());
        alone->setFixedChannelStatusData(sound->getFixedChannelStatusData());
        // The sound descriptor takes the place of the whole multiple descriptor, so the model no
        // longer holds any picture description.
        c.Source()->setDescriptor(alone);
        c.Model();
        ASSERT_EQ(c.engine->engine->GetNumberOfTracks(), 1u);
        EXPECT_EQ(c.engine->engine->GetTrack(0)->TrackType, TrackInfo::kSound);
        // Audio tracks are numbered from 1 on their own, even when the first of them sits at
        // position 0 of the track list.
        EXPECT_EQ(c.engine->engine->GetTrack(0)->AudioTrackNumber, 1u);
        EXPECT_EQ(c.parser->m_Duration, 2u);
        MXFIndexTableSegment segment;
        // The byte count is not zero, so the segment is not refused for that; it is refused
        // because no Studio Profile picture was found.
        segment.EditUnitByteCount = 1000;
        EXPECT_EQ(ThrownInt([&] { c.parser->handle(segment); }), 6);
    }
}

TEST(TolvaneModel, RefusesStoredSizesNoDecodedPictureCanHold) {
    // Decoded pictures are sized in 16 bits after taking each side up to 16; two fields double the height.
    struct Size {
        uint32_t width, height;
        uint8_t layout;
        int thrown;
    };
    // A width of 65521 goes up to 65536, one more than 16 bits hold, while 65520 is a multiple of
    // 16 and stays. With two fields, 32760 doubles to 65520 and passes, and 32761 doubles to 65522
    // and goes up to 65536. Doubling 0x80000000 would wrap to 0 in 32 bits, and it must be refused
    // like the zero sizes. The last row is an ordinary picture.
    const Size sizes[] = {{0, 720, 0, 6},     {128, 0, 0, 6},         {65521, 720, 0, 6},
                          {65536, 720, 0, 6}, {128, 32761, 1, 6},     {128, 0x80000000u, 1, 6},
                          {65520, 720, 0, -1}, {128, 32760, 1, -1},   {128, 720, 0, -1}};
    for (const Size& s : sizes) {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height) + " layout " + std::to_string(s.layout));
        ModelCase c(1);
        const auto multiple = boost::dynamic_pointer_cast<MultipleDescriptor>(c.Source()->getDescriptor());
        ASSERT_TRUE(multiple);
        const auto picture = boost::dynamic_pointer_cast<PictureDescriptor>(multiple->getSubDescriptorAt(0));
        ASSERT_TRUE(picture);
        picture->setStoredWidth(s.width);
        picture->setStoredHeight(s.height);
        picture->setFrameLayout(s.layout);
        // A thrown value of -1 means that the model was accepted; ThrownInt gives it when nothing
        // was thrown.
        EXPECT_EQ(ThrownInt([&] { c.Model(); }), s.thrown);
    }
}

TEST(TolvaneModel, PictureFormatsAndEssenceKinds) {
    struct Rate {
        MXFRational rate;
        uint32_t code;
    };
    // The codes run from 1 to 10 in the order of the rows. The last three rows have no code and
    // must give 0. 60000/1000 is one of them although it equals 60: numerator and denominator are
    // compared as written, without reducing the fraction.
    const Rate rates[] = {{{24000, 1001}, 1}, {{24, 1}, 2},  {{25, 1}, 3},   {{30000, 1001}, 4}, {{30, 1}, 5},
                          {{48000, 1001}, 6}, {{48, 1}, 7},  {{50, 1}, 8},   {{60000, 1001}, 9}, {{60, 1}, 10},
                          {{29, 1}, 0},       {{25, 2}, 0},  {{60000, 1000}, 0}};
    CMXFFileParserTrelkit parser;
    for (const Rate& r : rates) {
        auto d = CDCIPictureDescriptor::create();
        d->setSampleRate(r.rate);
        d->setFrameLayout(1);
        d->setStoredWidth(1920);
        d->setStoredHeight(540);
        d->setAspectRatio({16, 9});
        TrackInfo record;
        // Called without Init, so the format has to be worked out from the descriptor and the
        // given record alone, with no engine behind the parser.
        EXPECT_EQ(parser.InsertVideoFormat(*d, 0, record), 0);
        EXPECT_EQ(record.VideoFormat.FrameRateCode, r.code) << r.rate.numerator << "/" << r.rate.denominator;
        EXPECT_EQ(record.VideoFormat.StoredHeight, 1080u);   // two fields
        EXPECT_EQ(record.VideoFormat.DisplayHeight, 1080u);  // from the stored height when not given
        EXPECT_EQ(record.VideoFormat.DisplayWidth, 1920u);
    }

    struct Kind {
        KLVKey label;
        uint32_t kind;
    };
    const uint32_t unset = CMXFFileParserTrelkit::kUnsetKind;
    // Rows that are recognised stand beside near misses. Counting from 0, byte 7 is free for kinds
    // 2 and 3, but a D-10 label with 0 there is not recognised. The last byte is free for D-10,
    // where 0x7F still gives kind 0, yet counts for DV, where 2 is taken and 3 is not.
    const Kind kinds[] = {
        {Key({6, 0x0E, 0x2B, 0x34, 4, 1, 1, 0x00, 0x0D, 1, 3, 1, 2, 4, 0x60, 1}), 2},  // any byte 7
        {Key({6, 0x0E, 0x2B, 0x34, 4, 1, 1, 0x7F, 0x0D, 1, 3, 1, 2, 4, 0x60, 1}), 2},
        {Key({6, 0x0E, 0x2B, 0x34, 4, 1, 1, 2, 0x0D, 1, 3, 1, 2, 4, 0x61, 7}), 3},
        {Key({6, 0x0E, 0x2B, 0x34, 4, 1, 1, 1, 0x0D, 1, 3, 1, 2, 1, 6, 0x7F}), 0},     // D-10 625/50 50 Mb/s
        {Key({6, 0x0E, 0x2B, 0x34, 4, 1, 1, 0, 0x0D, 1, 3, 1, 2, 1, 1, 1}), unset},    // D-10 needs a version
        {Key({6, 0x0E, 0x2B, 0x34, 4, 1, 1, 1, 0x0D, 1, 3, 1, 2, 1, 7, 1}), unset},
        {Key({6, 0x0E, 0x2B, 0x34, 4, 1, 1, 1, 0x0D, 1, 3, 1, 2, 2, 0x41, 2}), 1},     // DV
        {Key({6, 0x0E, 0x2B, 0x34, 4, 1, 1, 1, 0x0D, 1, 3, 1, 2, 2, 0x42, 2}), unset},
        {Key({6, 0x0E, 0x2B, 0x34, 4, 1, 1, 1, 0x0D, 1, 3, 1, 2, 2, 0x41, 3}), unset},
        {Key({6, 0x0E, 0x2B, 0x34, 4, 1, 1, 2, 0x0D, 1, 3, 1, 2, 4, 0x60, 2}), unset},
    };
    for (const Kind& k : kinds) EXPECT_EQ(CMXFFileParserTrelkit::EssenceKindOf(k.label), k.kind) << k.label;
}

TEST(TolvaneModel, AudioFormatsAndNonAudio) {
    struct Case {
        const char* name;
        uint32_t essenceKind;
        std::vector<uint8_t> statusFirstBytes;  // first byte of each channel status entry
        uint32_t nonAudio, bitsPerBlock;
    };
    // Bit 0x02 of a status byte marks data that is not audio. In the second row the last byte,
    // 0x01, lacks the bit, so the 0x02 before it has no effect; 0x03 in the last row has it. A
    // block is 2 channels of 24 bits, 48 in all, but D-10 uses 32 bits for each channel and
    // reaches 64.
    const Case cases[] = {
        {"last entry marks data", 2, {0x00, 0x02}, 1, 48},
        {"only the last entry counts", 2, {0x02, 0x01}, 0, 48},
        {"no entries", 2, {}, 0, 48},
        {"D-10 blocks of 32 bits", 0, {0x03}, 1, 64},
    };
    for (const Case& c : cases) {
        auto d = AES3AudioDescriptor::create();
        d->setAudioSamplingRate({48000, 1});
        d->setQuantizationBits(24);
        d->setChannelCount(2);
        // The number of entries is chosen freely and not tied to the two channels, so the parser
        // has to cope with fewer entries than channels, and with none.
        std::vector<AES3ChannelStatusData> status(c.statusFirstBytes.size());
        for (size_t i = 0; i < status.size(); ++i) status[i].bytes[0] = c.statusFirstBytes[i];
        d->setFixedChannelStatusData(status);
        CMXFFileParserTrelkit parser;
        // Set by hand because no model is walked here. It decides between packed blocks and the
        // 32-bit ones of D-10.
        parser.m_EssenceKind = c.essenceKind;
        TrackInfo record;
        EXPECT_EQ(parser.InsertAudioFormat(*d, 0, record), 0);
        EXPECT_EQ(record.AudioFormat.NonAudio, c.nonAudio) << c.name;
        EXPECT_EQ(record.AudioFormat.BitsPerBlock, c.bitsPerBlock) << c.name;
        EXPECT_EQ(record.AudioFormat.BlockAlign, c.bitsPerBlock / 8) << c.name;
        EXPECT_EQ(record.AudioFormat.SamplingRate, 48000u);
    }
}

// A made-up body: partitions, one index segment with EUBC 1000 and deltas 0, 16, 900 (first
// sound) and 950, and a file whose sound keys carry `samples(j)` 24-bit mono samples.
TEST(TolvaneIndex, FramesAndSoundUnitsFromOneSegment) {
    struct Case {
        const char* name;
        bool opAtom;
        uint32_t essenceKind;  // 0 D-10 reads keys 4 bytes on
        std::vector<uint32_t> deltas;
        MXFRational rate;
        int16_t origin;
        uint64_t frames;
    };
    const Case cases[] = {
        {"OP1a", false, 2, {0, 16, 900, 950}, {25, 1}, 0, 6},
        {"OP-Atom", true, 2, {0, 16, 900, 950}, {25, 1}, 0, 6},
        {"two deltas: frames of EUBC", false, 2, {0, 16}, {25, 1}, 0, 3},
        {"origin 2 at 30000/1001", false, 2, {0, 16, 900, 950}, {30000, 1001}, 2, 7},
        {"D-10", false, 0, {0, 16, 900, 950}, {25, 1}, 0, 6},
    };
    const uint64_t eubc = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first delta belongs to the element at the start of the unit, the second to the
        // picture and those from the third on to the sound tracks. Two deltas therefore describe a
        // clip without sound.
        const bool sound = c.deltas.size() > 2;
        const auto samples = [&](uint64_t j) { return CadenceSamples(c.rate, int64_t(j)); };
        // Partition 0 (body SID 0) leads elsewhere; partition 1 holds body 1: B = 0x300 + 0x80 + 0x100.
        MXFPartitionValue header, body;
        // Both partitions get different positions and header sizes, so using the wrong one is
        // noticed: partition 0 would put the essence at 0x40 + 0x100 = 0x140, where the right
        // start is 0x480.
        header.ThisPartition = 0, header.HeaderByteCount = 0x40, header.BodySID = 0;
        body.ThisPartition = 0x300, body.HeaderByteCount = 0x80, body.BodySID = 1;
        const uint64_t B = 0x300 + 0x80 + 0x100;
        // In the D-10 case the sound headers are written 4 bytes later than the index says, and
        // the parser has to look for them there.
        const uint64_t header4 = c.essenceKind == 0 ? 4 : 0;

        // The sound elements are longer than their units here: room after the last one, so each
        // ends inside the file.
        std::vector<uint8_t> file(B + c.frames * eubc + 2000 * 8, 0);
        // Every element begins with the key unit 0 has there, and a key follows the last unit.
        const uint8_t key[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01,
                                 0x0D, 0x01, 0x03, 0x01, 0x15, 0x01, 0x05, 0x00};
        for (uint64_t j = 0; j < c.frames; ++j) {
            for (size_t k = 0; k < c.deltas.size(); ++k) {
                const auto at = file.begin() + int64_t(B + c.deltas[k] + j * eubc);
                std::copy(key, key + 16, at);
                // Byte 12 separates the two kinds of element: the copied key is a picture's with
                // 0x15, and 0x16 turns it into a sound key.
                if (k >= 2) at[12] = 0x16;  // a sound element's
            }
        }
        std::copy(key, key + 16, file.begin() + int64_t(B + c.frames * eubc));
        for (uint64_t j = 0; j < c.frames && sound; ++j) {
            for (size_t k = 2; k < c.deltas.size(); ++k) {
                const uint64_t at = B + c.deltas[k] + j * eubc + header4;
                file[at] = 0x06;
                // The length is written in bytes, from which the parser has to work back to
                // samples. At 25 frames a unit of 1920 samples takes 1920 * 3 = 5760 bytes, or
                // 15360 with the 8-byte blocks of D-10.
                const uint64_t length = samples(j) * (c.essenceKind == 0 ? 8 : 3);
                // 0x83 announces three length bytes, which follow with the highest first: 5760 is
                // stored as 00 16 80. Together with the key that makes a 20-byte header.
                file[at + 16] = 0x83;
                file[at + 17] = uint8_t(length >> 16), file[at + 18] = uint8_t(length >> 8), file[at + 19] = uint8_t(length);
                // A key where the first track's element ends, whose length is read.
                if (k == 2) std::copy(key, key + 16, file.begin() + int64_t(at + 20 + length));
            }
        }
        const std::string path = Scratch() + "/index.bin";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));

        Engine engine(path);
        // The records that walking a model would produce are made by hand, since this file has no
        // header. They must be in place before handle, which fills in their frames and sound
        // units.
        auto picture = std::make_unique<TrackInfo>();
        picture->TrackType = TrackInfo::kPicture;
        picture->VideoFormat.EditRateNumerator = uint64_t(c.rate.numerator);
        picture->VideoFormat.EditRateDenominator = uint64_t(c.rate.denominator);
        picture->VideoFormat.Origin = c.origin;
        picture->FrameMaps.CreateFrameGroup(0, 0, c.frames);
        engine->m_TrackList.push_back(std::move(picture));
        for (uint32_t k = 1; k <= 2 && sound; ++k) {
            auto audio = std::make_unique<TrackInfo>();
            audio->TrackType = TrackInfo::kSound;
            audio->AudioTrackNumber = k;
            audio->AudioFormat.Channels = 2;
            audio->AudioFormat.QuantizationBits = 24;
            audio->AudioFormat.BlockAlign = c.essenceKind == 0 ? 8 : 3;
            engine->m_TrackList.push_back(std::move(audio));
        }
        engine->m_IsStudioProfile = true;
        auto parser = boost::make_shared<CMXFFileParserTrelkit>();
        parser->Init(engine.engine.get());
        // Each partition is paired with the length of its pack, 0x100, the third term in the start
        // of the essence computed above.
        parser->m_Partitions = {{header, 0x100}, {body, 0x100}};
        parser->m_Duration = c.frames;
        parser->m_EssenceKind = c.essenceKind;
        // Only byte 12 of the label, 0x10, makes this an OP-Atom file. The parser must then reckon
        // with element headers of 24 bytes, not 20.
        if (c.opAtom) parser->m_OperationalPattern = Key({6, 0x0E, 0x2B, 0x34, 4, 1, 1, 2, 0x0D, 1, 2, 1, 0x10, 0, 0, 0});
        MXFIndexTableSegment segment;
        segment.EditUnitByteCount = uint32_t(eubc);
        segment.BodySID = 1;
        for (uint32_t d : c.deltas) segment.DeltaEntryArray.push_back({0, 0, d});
        parser->handle(segment);

        const uint64_t headerLength = c.opAtom ? 24 : 20;
        EXPECT_EQ(engine->m_EssenceHeaderLength, headerLength);
        for (uint64_t j = 0; j < c.frames; ++j) {
            const FRAMEINFO* frame = engine->GetTrack(0)->FrameMaps.GetFrame(j);
            ASSERT_NE(frame, nullptr);
            // The picture is found through the second delta, 16: frame 1 lies at 1152 + 16 + 1000
            // = 2168.
            EXPECT_EQ(frame->Offset, B + 16 + j * eubc) << j;
            EXPECT_EQ(frame->ReadOffset, frame->Offset);
            // With sound, a frame reaches from its own delta to the first sound delta, 900 - 16 =
            // 884 bytes. With only two deltas it is given the whole edit unit.
            EXPECT_EQ(frame->Size, sound ? 884u : eubc) << j;
        }
        if (!sound) continue;
        uint64_t first = 0, beforeOrigin = 0;
        for (uint64_t j = 0; j < c.frames; ++j) {
            for (uint32_t k = 1; k <= 2; ++k) {
                const SAMPLEINFO& unit = *engine->GetTrack(k)->SampleMap[j];
                // Track k uses delta k + 1, because two deltas come before the sound. Unit 1 of
                // track 2 starts at 1152 + 950 + 1000 + 20 = 3122, and in the D-10 case 4 bytes
                // later, at 3126.
                const uint64_t value = c.essenceKind == 0 ? B + headerLength + 4 + c.deltas[k + 1] + j * eubc
                                                          : B + c.deltas[k + 1] + j * eubc + headerLength;
                EXPECT_EQ(unit.Offset, value) << k << " " << j;
                EXPECT_EQ(unit.SampleCount, samples(j)) << k << " " << j;
                EXPECT_EQ(unit.Size, samples(j) * (c.essenceKind == 0 ? 8 : 3)) << k << " " << j;
                EXPECT_EQ(unit.FirstSample, first);
            }
            // Only units before the origin are added. With origin 2 these are units 0 and 1.
            if (int64_t(j) < c.origin) beforeOrigin += samples(j);
            first += samples(j);
        }
        for (uint32_t k = 1; k <= 2; ++k) {
            EXPECT_EQ(engine->GetTrack(k)->AudioFormat.AudioSampleCount, first);
            EXPECT_EQ(engine->GetTrack(k)->AudioFormat.SamplesBeforeOrigin, beforeOrigin);
        }
        if (c.origin == 2) {
            EXPECT_EQ(beforeOrigin, 3203u);  // 1602 + 1601
        }
        // The segment says nothing without a Studio Profile picture.
        engine->m_IsStudioProfile = false;
        EXPECT_EQ(ThrownInt([&] { parser->handle(segment); }), 6);
    }
}

}  // namespace

namespace {

namespace keys = acquisition_keys;

// Builds a curve label whose bytes 9 and 10 follow from byte 8: 0x0E selects 6 and 4, the maker's
// own branch, and other values get 1 and 1. Bytes 13 to 15 name the curve; the standard ones here
// leave the last two at 0.
KLVKey GammaLabel(uint8_t b7, uint8_t b8, uint8_t b13, uint8_t b14 = 0, uint8_t b15 = 0) {
    const bool maker = b8 == 0x0E;
    return Key({6, 0x0E, 0x2B, 0x34, 4, 1, 1, b7, b8, uint8_t(maker ? 6 : 1), uint8_t(maker ? 4 : 1), 1, 1, b13, b14, b15});
}

// Two bytes of the identifier vary: byte 7 is the version and byte 11 the camera. The tests use
// them to show that the version is ignored while the camera decides whether a set is read.
KLVKey VantorSet(uint8_t camera, uint8_t version = 0x1C) {
    return Key({0x96, 0x69, 0x08, 0x00, 0x46, 0x78, 0x03, version, 0x20, 0x50, 0x00, camera, 0xF0, 0xC0, 0x11, 0x81});
}

// The values here are repeated in ExpectFullCamera, so the two must be changed together.
boost::shared_ptr<CameraUnitMetadata> FullCameraSet() {
    auto camera = CameraUnitMetadata::create();
    camera->setISOSensitivity(800);
    camera->setExposureIndexOfPhotoMeter(1600);
    camera->setWhiteBalance(5600);
    camera->setGammaForCDL(3);
    // Ten entries whose three parts all follow from the index, so an exchanged entry or part is
    // noticed: entry 9 is sign 1, mantissa 901, exponent 19.
    std::vector<Binary16> cdl(10);
    for (size_t i = 0; i < cdl.size(); ++i) {
        cdl[i].sign = uint8_t(i % 2);
        cdl[i].mantissa = uint16_t(100 * i + 1);
        cdl[i].exponent = uint8_t(10 + i);
    }
    camera->setASCCDL(cdl);
    camera->setCameraAttributes("AB-1 build 7");
    camera->setCaptureFrameRate({24000, 1001});
    camera->setAutoWhiteBalanceMode(2);
    camera->setCaptureGammaEquation(GammaLabel(1, 4, 2));
    return camera;
}

// Properties are given as raw big-endian bytes. FF FF FF FE is -2 as a signed 32-bit number, and
// 0F FF is 4095. No property is set for the gray value, which must then read as 0. The black value
// is a parameter so that a test can tell which of several sets was used.
boost::shared_ptr<UserDefinedAcquisitionMetadata> UserSet(const KLVKey& identifier, uint16_t black) {
    auto user = UserDefinedAcquisitionMetadata::create();
    user->setUDAMSetIdentifier(identifier);
    user->setDarkProperty(keys::darkKey(0xE101), {0, 0, 0, 9, 0, 0, 0, 10});
    user->setDarkProperty(keys::darkKey(0xE102), {0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0, 3});
    user->setDarkProperty(keys::darkKey(0xE104), {1});
    user->setDarkProperty(keys::darkKey(0xE105), {uint8_t(black >> 8), uint8_t(black)});
    user->setDarkProperty(keys::darkKey(0xE107), {0x0F, 0xFF});
    return user;
}

void ExpectFullCamera(const CAMERA_METADATA& m) {
    EXPECT_TRUE(m.Valid);
    EXPECT_EQ(m.IsoSensitivity, 800);
    EXPECT_EQ(m.ExposureIndex, 1600);
    EXPECT_EQ(m.WhiteBalance, 5600);
    EXPECT_EQ(m.CdlGamma, 3);
    // The loop indexes ten entries, so a shorter list has to end the check here.
    ASSERT_EQ(m.AscCdl.size(), 10u);
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(m.AscCdl[i][0], i % 2);
        EXPECT_EQ(m.AscCdl[i][1], 100 * i + 1);
        EXPECT_EQ(m.AscCdl[i][2], 10 + i);
    }
    EXPECT_EQ(m.CameraAttributes, "AB-1 build 7");
    EXPECT_EQ(m.CaptureFrameRate[0], 24000);
    EXPECT_EQ(m.CaptureFrameRate[1], 1001);
    EXPECT_EQ(m.AutoWhiteBalanceMode, 2);
    EXPECT_EQ(m.GammaCode[0], 1);
    EXPECT_EQ(m.GammaCode[1], 5);
    const KLVKey gamma = GammaLabel(1, 4, 2);
    EXPECT_TRUE(std::equal(gamma.bytes, gamma.bytes + 16, m.CaptureGammaEquation));
}

void ExpectUserValues(const CAMERA_METADATA& m, uint64_t black) {
    EXPECT_EQ(m.MarkerCoverage[0], 9);
    EXPECT_EQ(m.MarkerCoverage[1], 10);
    EXPECT_EQ(m.MarkerAspectRatio[0], -2);
    EXPECT_EQ(m.MarkerAspectRatio[1], 3);
    EXPECT_EQ(m.RotaryShutterMode, 1u);
    EXPECT_EQ(m.RawBlackCodeValue, black);
    EXPECT_EQ(m.RawGrayCodeValue, 0u);  // absent
    EXPECT_EQ(m.RawWhiteCodeValue, 4095u);
}

// Clips whose first edit unit carries camera sets in ANC packets as the kit's coder writes them;
// broken packets leave the clip without camera values but open.
TEST(TolvaneCamera, AncSetsOfTheFirstUnitBecomeFrameZeroValues) {
    auto lens = LensUnitMetadata::create();
    lens->setIrisInFNumber(0x1234);
    // Another maker's user set after ours: ignored, or its black value would replace ours.
    const AcquisitionMetadataObjects sets = {FullCameraSet(), lens, UserSet(VantorSet(0, 0x7F), 256),
                                             UserSet(VantorSet(9), 999)};
    const Bytes data = CodedSets(sets);
    // More than 120 bytes make at least three packets of 60, and the cases below depend on there
    // being a second and a third.
    ASSERT_GT(data.size(), 120u);
    const auto packets = [&](size_t piece) { return AcquisitionPackets(data, piece); };

    struct Case {
        const char* name;
        Bytes unit0;
        bool valid;
    };
    std::vector<AncPacket> tenBit = packets(60);
    tenBit.insert(tenBit.begin(), AncPacket{9, 7, {0x43, 0x05, 9, 1, 0, 0, 0, 0, 0, 0, 0, 0}});
    std::vector<AncPacket> other = packets(254);
    other.insert(other.begin(), AncPacket{9, 4, {0x41, 0x05, 4, 1, 2, 3, 4}});  // not acquisition data
    std::vector<AncPacket> skipped = packets(60);
    // Byte 3 of a payload is the packet number, after the two identifiers and the count. The
    // second packet now says 3 where 2 is due, so the run of numbers breaks there.
    skipped[1].payload[3] = 3;  // 1, 3, 4
    std::vector<AncPacket> coding2 = packets(254);
    coding2.push_back(AncPacket{9, 2, {0}});
    std::vector<AncPacket> shortCount = packets(60);
    // Byte 2 counts the bytes from the packet number up to the last data byte, and a full payload
    // is that count plus 4 bytes long. Cutting it to the count plus 2 removes the last data byte
    // and the checksum, while the count still promises them.
    shortCount.back().payload.resize(shortCount.back().payload[2] + 2);
    Bytes trailing = AncFrameValue(packets(254));
    trailing.push_back(0);
    Bytes cut = AncFrameValue(packets(254));
    cut.resize(cut.size() - 5);
    const Case cases[] = {
        {"one packet", AncFrameValue(packets(254)), true},
        {"three packets numbered 1, 2, 3", AncFrameValue(packets(60)), true},
        {"a 10-bit packet is passed over", AncFrameValue(tenBit), true},
        {"other data identifiers are passed over", AncFrameValue(other), true},
        {"numbers 1, 3", AncFrameValue(skipped), false},
        {"sample coding 2", AncFrameValue(coding2), false},
        {"payload shorter than its count", AncFrameValue(shortCount), false},
        {"a byte after the last packet", trailing, false},
        {"value cut short", cut, false},
        {"sets cut short", AncFrameValue(AcquisitionPackets(Bytes(data.begin(), data.end() - 10))), false},
        {"no packets", AncFrameValue({}), false},
        {"empty element", Bytes(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClipSpec spec;
        spec.width = 128;
        spec.height = 720;
        spec.channels = 1;
        spec.frames = 3;
        const Bytes unit0 = c.unit0;
        const Bytes unit1 = CameraAnc({FullCameraSet()});
        // In each case unit 1 carries a correct set, so if the engine read on past the first unit,
        // the check on frame 1 below would find values.
        spec.anc = [unit0, unit1](int64_t unit) { return unit == 0 ? unit0 : unit1; };
        const std::string path = Scratch() + "/camera.mxf";
        WriteTolvaneClip(spec, path);
        Engine engine(path);
        // Broken camera data must not make the clip unusable: the parse has to succeed in the
        // invalid cases too, and only the camera values are missing.
        ASSERT_EQ(engine->Parse(), 0);
        EXPECT_EQ(engine->GetNumberOfSamples(0), 3u);
        const CAMERA_METADATA m = engine->GetAllCameraMetadata(0);
        EXPECT_EQ(m.Valid, c.valid);
        if (c.valid) {
            ExpectFullCamera(m);
            ExpectUserValues(m, 256);
        }
        // Only the first unit is read.
        EXPECT_FALSE(engine->GetAllCameraMetadata(1).Valid);
    }
}

TEST(TolvaneCamera, GammaCodesAndAbsentValues) {
    // A clip without ANC data, so the parse leaves no camera values behind and those checked below
    // come from the sets handed to GetCameraMetadata.
    ModelCase c(0, "gamma.mxf");
    ASSERT_EQ(c.engine->engine->Parse(), 0);
    struct Case {
        const char* name;
        bool hasGamma;
        KLVKey label;
        uint8_t code[2];
    };
    // An absent label and an unknown one give different answers, 255/255 and 0/0. Standard curves
    // are looked up by byte 13, where 3, 2 and 6 give 1/4, 1/5 and 5/5. A maker's curve has its
    // two numbers in bytes 14 and 15, which are taken over as they are.
    const Case cases[] = {
        {"absent", false, {}, {255, 255}},
        {"standard 4", true, GammaLabel(1, 4, 3), {1, 4}},
        {"standard 5", true, GammaLabel(1, 4, 2), {1, 5}},
        {"others 5", true, GammaLabel(1, 4, 6), {5, 5}},
        {"standard 5, byte 7 free", true, GammaLabel(0x0D, 4, 2), {1, 5}},
        {"maker's curve 5/8", true, GammaLabel(6, 0x0E, 1, 5, 8), {5, 8}},
        {"maker's curve 1/127", true, GammaLabel(6, 0x0E, 1, 1, 127), {1, 127}},
        {"another label", true, GammaLabel(1, 4, 9), {0, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto camera = CameraUnitMetadata::create();
        if (k.hasGamma) camera->setCaptureGammaEquation(k.label);
        // A new parser for each case, but all write to frame 0 of the same engine. Values from the
        // case before must not show through, which the checks for absent values would reveal.
        auto parser = boost::make_shared<CMXFFileParserTrelkit>();
        parser->Init(c.engine->engine.get());
        // Set by hand because this parser has not walked a file and has no count of its own.
        parser->m_EditUnitCount = 1;
        parser->GetCameraMetadata({camera});
        const CAMERA_METADATA m = c.engine->engine->GetAllCameraMetadata(0);
        EXPECT_TRUE(m.Valid);
        EXPECT_EQ(m.GammaCode[0], k.code[0]);
        EXPECT_EQ(m.GammaCode[1], k.code[1]);
        // Everything else absent.
        EXPECT_EQ(m.IsoSensitivity, -1);
        EXPECT_EQ(m.ExposureIndex, -1);
        EXPECT_EQ(m.WhiteBalance, -1);
        EXPECT_EQ(m.CdlGamma, 255);
        EXPECT_TRUE(m.AscCdl.empty());
        EXPECT_TRUE(m.CameraAttributes.empty());
        EXPECT_EQ(m.CaptureFrameRate[0], -1);
        EXPECT_EQ(m.CaptureFrameRate[1], -1);
        EXPECT_EQ(m.AutoWhiteBalanceMode, 255);
        if (!k.hasGamma) {
            // Without a label the stored copy must be all zeros, so a reader can tell it from a
            // real label.
            EXPECT_EQ(std::count(m.CaptureGammaEquation, m.CaptureGammaEquation + 16, 0), 16);
        }
    }
    // The three makers' sets are read; the user values of an empty set are 0.
    for (uint8_t camera : {0, 1, 2}) {
        auto parser = boost::make_shared<CMXFFileParserTrelkit>();
        parser->Init(c.engine->engine.get());
        parser->m_EditUnitCount = 1;
        // The black value differs for each camera, so a result left in the engine by the camera
        // before cannot pass.
        parser->GetCameraMetadata({UserSet(VantorSet(camera), uint16_t(300 + camera))});
        ExpectUserValues(c.engine->engine->GetAllCameraMetadata(0), 300 + camera);
        auto empty = UserDefinedAcquisitionMetadata::create();
        empty->setUDAMSetIdentifier(VantorSet(camera));
        // Given to the same parser right after a full set. The values must fall back to 0 and not
        // keep those of the set before.
        parser->GetCameraMetadata({empty});
        const CAMERA_METADATA m = c.engine->engine->GetAllCameraMetadata(0);
        EXPECT_EQ(m.MarkerCoverage[1], 0);
        EXPECT_EQ(m.RawBlackCodeValue, 0u);
        EXPECT_EQ(m.RawWhiteCodeValue, 0u);
    }
}

// The element decoder and the packet checks on their own, with the kit's failure texts.
TEST(TolvaneCamera, AncValueChecks) {
    const Bytes data = CodedSets({FullCameraSet()});
    auto parser = createMXFAcquisitionMetadataModelParser();
    // Works in two steps, as the engine needs them: the bytes are first split into packets, then
    // the packets are joined and read as sets. Either step may throw, so the failure texts below
    // come from both.
    const auto decode = [&](const Bytes& bytes) {
        MXFANCFrameValue value;
        mxfutil::internalize(bytes, value);
        return parseANCAcquisitionMetadata(value, *parser);
    };
    // Elements wider than a byte keep their first byte.
    Bytes wide = {0, 1, 0, 9, 1, 4, 0, 3, 0, 0, 0, 3, 0, 0, 0, 2, 0x43, 0xAA, 0x05, 0xBB, 0x07, 0xCC};
    MXFANCFrameValue value;
    mxfutil::internalize(wide, value);
    ASSERT_EQ(value.packets.size(), 1u);
    EXPECT_EQ(value.packets[0].lineNumber, 9);
    EXPECT_EQ(value.packets[0].payloadSampleCount, 3);
    EXPECT_EQ(value.packets[0].payload, (Bytes{0x43, 0x05, 0x07}));

    struct Case {
        const char* name;
        Bytes bytes;
        std::string failure;
    };
    std::vector<AncPacket> outOfOrder = AcquisitionPackets(data, 40);
    // The element now starts with packet 2, which breaks the rule that numbers begin at 1, just
    // like the case numbered from 2 on.
    std::swap(outOfOrder[0], outOfOrder[1]);
    Bytes zeroSize = {0, 1, 0, 9, 1, 4, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0};
    // Announces 4294967295 elements and holds one byte. Decoding has to fail when the bytes run
    // out, as the expected text for a read says.
    Bytes hugeCount = {0, 1, 0, 9, 1, 4, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1, 0x43};
    const Case cases[] = {
        {"in order", AncFrameValue(AcquisitionPackets(data, 40)), ""},
        {"from 2 on", AncFrameValue(AcquisitionPackets(data, 40, 2)), "assertion failure: correct packet sequence number"},
        {"two swapped", AncFrameValue(outOfOrder), "assertion failure: correct packet sequence number"},
        {"coding 13", AncFrameValue({AncPacket{9, 13, {1}}}), "assertion failure: valid payloadSampleCoding"},
        {"half a count", Bytes{0}, "assertion failure: successful get()"},
        {"element size 0", zeroSize, "assertion failure: successful seekg()"},
        {"2^32-1 elements of 1 byte", hugeCount, "assertion failure: successful get()"},
        {"left over", Bytes{0, 0, 0}, "assertion failure: valid external length"},
    };
    for (const Case& c : cases) {
        // Case by case the whole text is compared, so a refusal for another reason does not count.
        // An empty text means that nothing was thrown.
        EXPECT_EQ(Failure([&] { decode(c.bytes); }), c.failure) << c.name;
    }
    // The set was spread over packets of 40 bytes, and after joining them exactly one set must
    // come out.
    EXPECT_EQ(decode(AncFrameValue(AcquisitionPackets(data, 40))).size(), 1u);
}

}  // namespace
