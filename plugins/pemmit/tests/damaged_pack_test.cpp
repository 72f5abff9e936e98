// Damaged Pemmit packs through veskhost, as a user meets them: one clip of a 1080-line intra
// MPEG-2 picture file and a PCM sound file (ffmpeg's, laid out as a card's), whole, cut, filled
// with zeros from inside a unit to the end, with header durations raised, or missing. What
// `clips --json` lists, what `samples` delivers (against ffprobe's packets and the PCM bytes) and
// the exit statuses, through Selvik and through Caldus beside Ebbot: a file either bundle cannot
// read as its header says is refused whole, naming the file and the cause, by the listing and by
// `samples` alike.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>

#include "frame/key_problem.h"
#include "pack_generator.h"
#include "pemmit_mxf_writer.h"
#include "vesk_test/damage_sweep.h"
#include "vesk_test/mxf_damage.h"
#include "vesk_test/support.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint64_t Number(const Bytes& bytes, size_t at, int size) {
    uint64_t value = 0;
    for (int i = 0; i < size; ++i) {
        value = value << 8 | bytes[at + i];
    }
    return value;
}

// 3 edit units made 2, 5760 sound samples 3840: a clip one edit unit shorter.
int64_t TwoThirds(int64_t duration) { return duration * 2 / 3; }

// Where the essence element's value starts and the footer partition pack lies, from the header
// partition pack of a card-layout file.
uint64_t EssenceStart(const Bytes& file) { return 124 + Number(file, 52, 8) + 148; }
uint64_t Footer(const Bytes& file) { return Number(file, 44, 8); }

// The clip's two card files, made once, and what a whole copy delivers.
struct Essence {
    Bytes video;
    Bytes sound;
    Bytes ffmpegVideo;   // ffmpeg's own OP-Atom file, no card file
    Bytes packets;       // the pictures as ffmpeg copies them, end to end
    Bytes pcm;           // the sound samples
    Bytes otherSound;    // the sound file as ffmpeg numbered it: another clip's
    Bytes shortSound;    // a whole sound file of the clip 2 edit units long
    uint64_t secondPicture = 0;  // stream offset of picture 1
    uint64_t lastPicture = 0;    // stream offset of picture 2
};

void MakeEssence(const std::string& scratch, Essence& out, const std::string& gop = "-g 1") {
    const std::string video = scratch + "/video.mxf";
    const std::string sound = scratch + "/sound.mxf";
    ASSERT_EQ(vesk_test::Run("ffmpeg -v error -y -f lavfi -i testsrc=size=1920x1080:rate=25 -frames:v 3 "
                             "-c:v mpeg2video " + gop + " -pix_fmt yuv422p -b:v 50M -f mxf_opatom " +
                             vesk_test::ShellQuote(video))
                  .exitCode,
              0);
    ASSERT_EQ(vesk_test::Run("ffmpeg -v error -y -f lavfi -i sine=r=48000:f=440 -t 0.12 -ac 1 -c:a pcm_s16le "
                             "-f mxf_opatom " + vesk_test::ShellQuote(sound))
                  .exitCode,
              0);
    const std::string packets = scratch + "/packets.bin", pcm = scratch + "/sound.pcm";
    ASSERT_EQ(vesk_test::Run("ffmpeg -v error -y -i " + vesk_test::ShellQuote(video) + " -map 0:v -c copy -f data " +
                             vesk_test::ShellQuote(packets))
                  .exitCode,
              0);
    // A card's sound file holds two channels; ffmpeg writes one to an OP-Atom file, so its samples
    // are doubled into both and its descriptor says two.
    ASSERT_EQ(vesk_test::Run("ffmpeg -v error -y -i " + vesk_test::ShellQuote(sound) +
                             " -map 0:a -af 'pan=stereo|c0=c0|c1=c0' -c:a pcm_s16le -f s16le " +
                             vesk_test::ShellQuote(pcm))
                  .exitCode,
              0);
    out.packets = vesk_test::ReadFileBytes(packets);
    out.pcm = vesk_test::ReadFileBytes(pcm);
    ASSERT_EQ(out.pcm.size(), 5760u * 4);  // 3 edit units of 25 per second, 16-bit stereo

    std::vector<pemmit_test::Packet> probed = pemmit_test::ParsePackets(
        vesk_test::Run("ffprobe -v error -show_packets -of compact -show_entries packet=pts,pos,size,flags " +
                       vesk_test::ShellQuote(video))
            .output);
    ASSERT_EQ(probed.size(), 3u);
    out.secondPicture = probed[0].size;
    out.lastPicture = probed[0].size + probed[1].size;
    out.ffmpegVideo = vesk_test::ReadFileBytes(video);
    Bytes videoBytes = out.ffmpegVideo;
    pemmit_test::SetAcceptedProductId(videoBytes);
    pemmit_test::LowerTrackIds(videoBytes);
    out.video = pemmit_test::VideoLayout(videoBytes, probed, 2);

    // The sound file belongs to the same clip: the picture file's material package.
    Bytes soundBytes = vesk_test::ReadFileBytes(sound);
    pemmit_test::SetAcceptedProductId(soundBytes);
    pemmit_test::LowerTrackIds(soundBytes, 1);
    ASSERT_EQ(pemmit_test::ChangeHeaderItems(soundBytes, 0x3d07, 4, [](int64_t) { return int64_t{2}; }), 1u);
    ASSERT_EQ(pemmit_test::ChangeHeaderItems(soundBytes, 0x3d0a, 2, [](int64_t) { return int64_t{4}; }), 1u);
    ASSERT_EQ(pemmit_test::ChangeHeaderItems(soundBytes, 0x3d09, 4, [](int64_t) { return int64_t{192000}; }), 1u);
    const auto umid = [](const std::string& hex) {
        Bytes bytes;
        for (size_t i = 0; i + 2 <= hex.size(); i += 2) {
            bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        }
        return bytes;
    };
    const Bytes videoUmid = umid(vesk_test::FfprobeMaterialPackageUMID(video));
    const Bytes soundUmid = umid(vesk_test::FfprobeMaterialPackageUMID(sound));
    ASSERT_EQ(videoUmid.size(), 32u);
    out.otherSound = pemmit_test::PemmitFile(soundBytes, out.pcm, {pemmit_test::Entry{}}, 1000,
                                             pemmit_test::kSoundContainer);
    ASSERT_GE(pemmit_test::ReplaceBytes(soundBytes, soundUmid, videoUmid), 1u);
    out.sound = pemmit_test::PemmitFile(soundBytes, out.pcm, {pemmit_test::Entry{}}, 1000,
                                        pemmit_test::kSoundContainer);
    ASSERT_GE(vesk_test::RaiseDurations(soundBytes, TwoThirds), 2);
    out.shortSound = pemmit_test::PemmitFile(soundBytes, Bytes(out.pcm.begin(), out.pcm.begin() + 3840 * 4),
                                             {pemmit_test::Entry{}}, 1000, pemmit_test::kSoundContainer);
}

// The pack of one clip, its clip list leading its entries as `lead` says (naming the clip twice
// when `twice`), its XML giving `duration`.
void MakePack(const std::string& root, const std::string& lead, const std::string& duration = "3",
              bool twice = false) {
    pemmit_test::PackSpec spec;
    spec.bins = {pemmit_test::CompleteBin(1)};
    spec.binListText = pemmit_test::TitledBinListXml(spec.bins);
    pemmit_test::MakePack(root, spec);
    const std::string clipEntry = "<Clip><ClipInfFile>" + lead + "CLIPINF/C0001.XML</ClipInfFile></Clip>";
    const std::string list = "<?xml version=\"1.0\"?>\n<ClipList><List>" + clipEntry + (twice ? clipEntry : "") +
                             "</List></ClipList>\n";
    vesk_test::WriteFileBytes(root + "/BIN001/CLIPLIST.XML", Bytes(list.begin(), list.end()));
    pemmit_test::ClipSpec clip;
    clip.duration = duration;
    clip.frameRate = "25p";
    const std::string xml = pemmit_test::ClipXml(clip);
    vesk_test::WriteFileBytes(root + "/BIN001/CLIPINF/C0001.XML", Bytes(xml.begin(), xml.end()));
}

int64_t Doubled(int64_t duration) { return 2 * duration; }
int64_t TwoToThe40(int64_t) { return int64_t{1} << 40; }
int64_t OneLower(int64_t duration) { return duration - 1; }

Bytes Durations(Bytes bytes, const std::function<int64_t(int64_t)>& change) {
    EXPECT_GE(vesk_test::RaiseDurations(bytes, change), 3);
    return bytes;
}

// The essence element's 8-byte BER length, which ends at `valueStart`, changed by `delta`.
Bytes ElementLength(Bytes bytes, uint64_t valueStart, int64_t delta) {
    const uint64_t length = Number(bytes, valueStart - 7, 7) + static_cast<uint64_t>(delta);
    for (int i = 0; i < 7; ++i) {
        bytes[valueStart - 1 - i] = static_cast<uint8_t>(length >> (8 * i));
    }
    return bytes;
}

enum class Damaged { None, Video, Sound };

struct Row {
    std::string name;
    Damaged file;
    // The damaged file's bytes; empty for a missing file.
    Bytes bytes;
    // What the listing and `samples` of the damaged file say: the cause of a refused file, or a
    // text of the listing's own.
    std::string cause;
    int clipsExit;
    // Only through Selvik, which joins the clip's files into one clip.
    bool selvikOnly = false;
    // Listed whole: `samples` of the damaged file delivers this many pictures, then fails at the
    // next one, naming it (its cause is `cause`).
    int servedBefore = -1;
    // The clip XML's duration, and whether the clip list names the clip twice.
    std::string clipDuration = "3";
    bool twice = false;
    // Selvik lists a clip from its files alone: what their XML says does not change it.
    bool selvikQuiet = false;
    // The damaged file is there with no bytes (not missing).
    bool emptyFile = false;
    // Listed shorter than the clip XML says, a warning naming the cause (`cause`) and the file:
    // the pictures and sound samples Selvik lists (from the files, what `samples` delivers of
    // each), and Caldus lists (from the XML, capped by the shortest file).
    bool shortened = false;
    int64_t selvikPictures = 3, selvikSamples = 5760, caldusPictures = 3, caldusSamples = 5760;
    // The folder of the scratch space the pack lies under.
    std::string under = std::string();
};

// The index entries' stream offsets set by `change` (given the entries' places in the file).
Bytes Index(Bytes bytes, const std::function<void(Bytes&, const std::vector<uint64_t>&)>& change) {
    const std::vector<uint64_t> places = vesk_test::IndexStreamOffsetPlaces(bytes);
    EXPECT_EQ(places.size(), 3u);
    if (places.size() == 3) {
        change(bytes, places);
    }
    return bytes;
}

std::vector<Row> Table(const Essence& e) {
    const uint64_t videoEssence = EssenceStart(e.video), soundEssence = EssenceStart(e.sound);
    const uint64_t insidePicture = videoEssence + e.secondPicture + 1000;
    const uint64_t insideSound = soundEssence + e.pcm.size() / 2 + 1;
    const std::string videoEnd = std::to_string(videoEssence + e.packets.size());
    const std::string soundEnd = std::to_string(soundEssence + e.pcm.size());
    const std::string videoSize = std::to_string(e.video.size());
    std::vector<Row> rows = {
        {"whole", Damaged::None, {}, "", 0},
        {"cut inside a picture", Damaged::Video, vesk_test::CutAt(e.video, insidePicture),
         "it ends at byte " + std::to_string(insidePicture) + ", " +
             std::to_string(std::stoull(videoEnd) - insidePicture) + " bytes before the end of its essence element",
         4},
        {"cut inside sound", Damaged::Sound, vesk_test::CutAt(e.sound, insideSound),
         "it ends at byte " + std::to_string(insideSound) + ", " + std::to_string(std::stoull(soundEnd) - insideSound) +
             " bytes before the end of its essence element",
         4},
        {"sound cut inside its index", Damaged::Sound, vesk_test::CutAt(e.sound, e.sound.size() - 5),
         "it ends at byte " + std::to_string(e.sound.size() - 5) + ", 5 bytes before the end of its footer partition "
             "and index",
         4},
        {"picture zero-filled from inside a picture", Damaged::Video, vesk_test::ZeroFilledFrom(e.video, insidePicture),
         "the file holds zeros where its footer partition key should be, at byte " + std::to_string(Footer(e.video)),
         4},
        // Index segments of two entries: the second begins 124 + 20 + 97 + 22 bytes into the footer.
        {"picture zero-filled from its second index segment", Damaged::Video,
         vesk_test::ZeroFilledFrom(e.video, Footer(e.video) + 263),
         "the file holds zeros where its index table segment key should be, at byte " +
             std::to_string(Footer(e.video) + 263),
         4},
        {"last picture zeroed, the footer kept", Damaged::Video,
         vesk_test::ZerosOver(e.video, videoEssence + e.lastPicture, Footer(e.video) - videoEssence - e.lastPicture),
         "edit unit 2 at byte " + std::to_string(videoEssence + e.lastPicture) +
             " begins with zeros (a zero-filled copy?)",
         4},
        {"sound zero-filled from its middle", Damaged::Sound, vesk_test::ZeroFilledFrom(e.sound, insideSound),
         "the file holds zeros where its footer partition key should be, at byte " + std::to_string(Footer(e.sound)),
         4},
        {"picture durations doubled", Damaged::Video, Durations(e.video, Doubled),
         "its header announces 6 edit units, but its index table lists 3, whole to the end of the file at byte " +
             videoSize + " (a damaged header?)",
         4},
        {"picture durations 2^40", Damaged::Video, Durations(e.video, TwoToThe40),
         "its header announces 1099511627776 edit units, but its index table lists 3, whole to the end of the file "
         "at byte " + videoSize + " (a damaged header?)",
         4},
        {"picture cut inside its index", Damaged::Video, vesk_test::CutAt(e.video, e.video.size() - 5),
         "it ends at byte " + std::to_string(e.video.size() - 5) +
             ", 5 bytes before the end of the footer partition and index its header's 3 edit units need (a cut copy?)",
         4},
        {"sound durations doubled", Damaged::Sound, Durations(e.sound, Doubled),
         "its essence element ends at byte " + soundEnd +
             " after 5760 samples, before the 11520 samples (6 edit units) its header announces (a damaged copy?)",
         4},
        {"sound durations 2^40", Damaged::Sound, Durations(e.sound, TwoToThe40),
         "its essence element ends at byte " + soundEnd +
             " after 5760 samples, before the 2111062325329920 samples (1099511627776 edit units) its header "
             "announces",
         4},
        {"picture file not a card's (ffmpeg's own)", Damaged::Video, e.ffmpegVideo,
         "the container does not take it as a Pemmit MXF file", 4},
        {"picture file missing", Damaged::Video, {}, "left out: its video file ", 5},
        {"sound file missing", Damaged::Sound, {}, "was refused: No such file or directory", 4},
        {"sound file of another clip", Damaged::Sound, e.otherSound,
         "belongs to another clip: its material package differs from that of the clip's files before it", 4,
         true},
        // Index entries believed only when they rise inside the essence.
        {"picture index entries 1 and 2 swapped", Damaged::Video,
         Index(e.video,
               [&](Bytes& b, const std::vector<uint64_t>& at) {
                   vesk_test::SetStreamOffset(b, at[1], e.lastPicture);
                   vesk_test::SetStreamOffset(b, at[2], e.secondPicture);
               }),
         "its index table puts edit unit 2 at byte " + std::to_string(videoEssence + e.secondPicture) +
             ", not after edit unit 1 at byte " + std::to_string(videoEssence + e.lastPicture) + " (a damaged index?)",
         4},
        {"picture index entry 1 pointing back to 0", Damaged::Video,
         Index(e.video, [](Bytes& b, const std::vector<uint64_t>& at) { vesk_test::SetStreamOffset(b, at[1], 0); }),
         "its index table puts edit unit 1 at byte " + std::to_string(videoEssence) +
             ", not after edit unit 0 at byte " + std::to_string(videoEssence) + " (a damaged index?)",
         4},
        {"picture index entry 1 past the essence", Damaged::Video,
         Index(e.video,
               [&](Bytes& b, const std::vector<uint64_t>& at) {
                   vesk_test::SetStreamOffset(b, at[1], e.packets.size() + 1000);
               }),
         "its index table segment at byte " + std::to_string(Footer(e.video) + 124) + " puts edit unit 1 at offset " +
             std::to_string(e.packets.size() + 1000) + " of its essence, past the end of its " +
             std::to_string(e.packets.size()) + " bytes (a damaged index?)",
         4},
        {"picture index entry 0 past the essence", Damaged::Video,
         Index(e.video,
               [&](Bytes& b, const std::vector<uint64_t>& at) {
                   vesk_test::SetStreamOffset(b, at[0], e.packets.size() + 1000);
               }),
         "its index table segment at byte " + std::to_string(Footer(e.video) + 124) + " puts edit unit 0 at offset " +
             std::to_string(e.packets.size() + 1000) + " of its essence, past the end of its " +
             std::to_string(e.packets.size()) + " bytes (a damaged index?)",
         4},
        {"picture index entry 2 a copy of entry 1", Damaged::Video,
         Index(e.video,
               [&](Bytes& b, const std::vector<uint64_t>& at) {
                   vesk_test::SetStreamOffset(b, at[2], e.secondPicture);
               }),
         "its index table puts edit unit 2 at byte " + std::to_string(videoEssence + e.secondPicture) +
             ", not after edit unit 1 at byte " + std::to_string(videoEssence + e.secondPicture) +
             " (a damaged index?)",
         4},
        // A picture overwritten in the middle is found when it is read: picture 0 is served, not 1.
        {"partition pack over picture 1", Damaged::Video,
         vesk_test::Overwritten(e.video, videoEssence + e.secondPicture, Bytes(e.video.begin(), e.video.begin() + 124)),
         "edit unit 1 at byte " + std::to_string(videoEssence + e.secondPicture) +
             " begins with no picture header (a damaged copy?): it is not served",
         0, false, 1},
        {"zeros over picture 1's start", Damaged::Video,
         vesk_test::Overwritten(e.video, videoEssence + e.secondPicture, Bytes(16, 0)),
         "edit unit 1 at byte " + std::to_string(videoEssence + e.secondPicture) +
             " begins with zeros (a zero-filled copy?): it is not served",
         0, false, 1},
        // An entry moved inside the essence: the picture before it would end inside the next one, or
        // lose its own last bytes; it is not served, nor anything after it.
        {"picture index entry 1 moved 16 bytes forward", Damaged::Video,
         Index(e.video,
               [&](Bytes& b, const std::vector<uint64_t>& at) {
                   vesk_test::SetStreamOffset(b, at[1], e.secondPicture + 16);
               }),
         "edit unit 0 at byte " + std::to_string(videoEssence) + " ends where its index table puts edit unit 1, at "
             "byte " + std::to_string(videoEssence + e.secondPicture + 16) +
             ", but no picture begins there (a damaged index?): it is not served",
         0, false, 0},
        {"picture index entry 1 moved 6 bytes back", Damaged::Video,
         Index(e.video,
               [&](Bytes& b, const std::vector<uint64_t>& at) {
                   vesk_test::SetStreamOffset(b, at[1], e.secondPicture - 6);
               }),
         "edit unit 0 at byte " + std::to_string(videoEssence) + " ends where its index table puts edit unit 1, at "
             "byte " + std::to_string(videoEssence + e.secondPicture - 6) +
             ", but no picture begins there (a damaged index?): it is not served",
         0, false, 0},
        // Damage outside the files: a clip XML longer than its files, a clip listed twice.
        {"clip XML duration 6 over files of 3", Damaged::None, {},
         "is listed with 3 frames: its XML gives a duration of 6, but its file ", 5, false, -1, "6", false, true},
        {"clip named twice in the clip list", Damaged::None, {},
         "listed once: the clip list names it more than once", 5, false, -1, "3", true},
    };
    // Files cut to a few bytes: named with the cause, not only a code.
    for (const auto& [file, bytes] :
         {std::pair{Damaged::Video, 17}, std::pair{Damaged::Sound, 17}, std::pair{Damaged::Video, 0}}) {
        Row row{std::string(file == Damaged::Video ? "picture" : "sound") + " file cut to " + std::to_string(bytes) +
                    " bytes",
                file, vesk_test::CutAt(file == Damaged::Video ? e.video : e.sound, static_cast<uint64_t>(bytes)),
                bytes == 0 ? "an empty file (0 bytes)"
                           : "it holds only " + std::to_string(bytes) +
                                 " bytes, fewer than the 124 of its header partition pack (a cut copy?)",
                4};
        row.emptyFile = bytes == 0;
        rows.push_back(row);
    }
    // Counts that disagree inside a file: refused, naming the byte.
    const std::string videoEnd16 = std::to_string(videoEssence + e.packets.size() - 16);
    rows.push_back({"picture essence element 16 bytes short", Damaged::Video,
                    ElementLength(e.video, videoEssence, -16),
                    "its essence element ends at byte " + videoEnd16 +
                        ", 16 bytes before its footer partition, and the file holds bytes that begin no key where "
                        "its KLV fill item key should be, at byte " + videoEnd16 + " (a damaged copy?)",
                    4});
    rows.push_back({"a fill item's key over the picture essence element's", Damaged::Video,
                    vesk_test::Overwritten(e.video, videoEssence - 24, Bytes(Vesk::kFillKey, Vesk::kFillKey + 16)),
                    "the file holds a KLV fill item where its essence element key should be, at byte " +
                        std::to_string(videoEssence - 24),
                    4});
    rows.push_back({"picture header partition pack 16 bytes longer", Damaged::Video,
                    vesk_test::Overwritten(e.video, 19, {static_cast<uint8_t>(e.video[19] + 16)}),
                    "its header partition pack gives a length of 120 bytes at byte 16, but the fields and essence "
                    "container labels it holds make 104 (a damaged copy?)",
                    4});
    // Header durations one lower than what the index or the essence holds: listed short with a
    // warning saying which count was taken, the last unit ending where the next begins.
    Row lowerPictures{"picture durations one lower than its index", Damaged::Video, Durations(e.video, OneLower),
                      "its header announces 2 edit units, but its index table puts edit unit 2 at byte " +
                          std::to_string(videoEssence + e.lastPicture) +
                          ": the 2 are served, edit unit 1 ending there (a damaged header?)",
                      5};
    lowerPictures.shortened = true;
    lowerPictures.selvikPictures = 2, lowerPictures.caldusPictures = 2, lowerPictures.caldusSamples = 3840;
    rows.push_back(lowerPictures);
    Row lowerSound{"sound durations an edit unit lower than its essence", Damaged::Sound, Durations(e.sound, TwoThirds),
                   "its essence element holds 5760 samples, to byte " + soundEnd +
                       ", more than the 3840 samples (2 edit units) its header announces: those are served, the "
                       "last ending at byte " + std::to_string(soundEssence + 3840 * 4) + " (a damaged header?)",
                   5};
    lowerSound.shortened = true;
    lowerSound.selvikSamples = 3840, lowerSound.caldusPictures = 2, lowerSound.caldusSamples = 3840;
    rows.push_back(lowerSound);
    // A whole sound file shorter than the clip XML: Caldus lists the clip as long as the sound
    // holds, telling sound from pictures by what the file holds, whatever folders its path runs
    // through.
    for (const std::string under : {"", "MY_VIDEO_CARDS/"}) {
        Row shortSound{"sound file of 2 edit units" + (under.empty() ? "" : " under " + under), Damaged::Sound,
                       e.shortSound, "frames: its XML gives a duration of 3, but its file ", 5};
        shortSound.shortened = true;
        shortSound.selvikQuiet = true;
        shortSound.selvikSamples = 3840, shortSound.caldusPictures = 2, shortSound.caldusSamples = 3840;
        shortSound.under = under;
        rows.push_back(shortSound);
    }
    return rows;
}

// Runs every row through `bundles` (clip entries led by `lead`).
void RunTable(const std::string& bundles, const std::string& lead, bool selvik) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("ffprobe");
    const std::string scratch = vesk_test::ScratchDir();
    Essence e;
    ASSERT_NO_FATAL_FAILURE(MakeEssence(scratch, e));
    int n = 0;
    for (const Row& row : Table(e)) {
        if (row.selvikOnly && !selvik) {
            continue;
        }
        SCOPED_TRACE(row.name);
        if (!row.under.empty()) {
            mkdir((scratch + "/" + row.under).c_str(), 0755);  // once for its rows
        }
        const std::string root = scratch + "/" + row.under + "pack" + std::to_string(n++);
        ASSERT_NO_FATAL_FAILURE(MakePack(root, lead, row.clipDuration, row.twice));
        const std::string video = root + "/BIN001/VIDEO/C0001V01.MXF";
        const std::string sound = root + "/BIN001/AUDIO/C0001A01.MXF";
        const std::string& damagedPath = row.file == Damaged::Sound ? sound : video;
        for (const auto& [path, whole, kind] :
             {std::tuple{video, &e.video, Damaged::Video}, std::tuple{sound, &e.sound, Damaged::Sound}}) {
            if (row.file != kind) {
                vesk_test::WriteFileBytes(path, *whole);
            } else if (!row.bytes.empty() || row.emptyFile) {
                vesk_test::WriteFileBytes(path, row.bytes);
            }
        }

        const vesk_test::CommandResult listing = vesk_test::Run(std::string(VESK_VESKHOST) + " clips " + bundles +
                                                                " " + vesk_test::ShellQuote(root) + " --json");
        // Every record says something: no bare code and line.
        EXPECT_EQ(listing.output.find("get error code"), std::string::npos) << listing.output;
        const bool quiet = selvik && row.selvikQuiet;
        EXPECT_EQ(listing.exitCode, quiet ? 0 : row.clipsExit) << listing.output;
        const vesk_test::ListedClip clip = vesk_test::ListedClipOf(listing.output);
        const auto samplesOf = [&](const std::string& path, const std::string& out) {
            return vesk_test::Run(std::string(VESK_VESKHOST) + " samples " + bundles + " " +
                                  vesk_test::ShellQuote(path) + " " + vesk_test::ShellQuote(out));
        };
        if (row.shortened) {
            // Listed once, short, a warning naming the file; each file delivers what it holds.
            EXPECT_EQ(listing.output.find("{\"index\": 1,"), std::string::npos) << listing.output;
            EXPECT_EQ(clip.result, "0x00000000") << listing.output;
            EXPECT_EQ(clip.pictureLength, selvik ? row.selvikPictures : row.caldusPictures) << listing.output;
            EXPECT_EQ(clip.soundLength, selvik ? row.selvikSamples : row.caldusSamples) << listing.output;
            if (!quiet) {
                EXPECT_NE(listing.output.find(damagedPath), std::string::npos) << listing.output;
                EXPECT_NE(listing.output.find(row.cause), std::string::npos) << listing.output;
            }
            const uint64_t pictureEnds[] = {0, e.secondPicture, e.lastPicture, e.packets.size()};
            for (const auto& [path, expected] :
                 {std::pair{video, Bytes(e.packets.begin(), e.packets.begin() + static_cast<ptrdiff_t>(
                                                                                     pictureEnds[row.selvikPictures]))},
                  std::pair{sound, Bytes(e.pcm.begin(), e.pcm.begin() + row.selvikSamples * 4)}}) {
                const std::string out = root + (path == video ? "/out-video" : "/out-sound");
                const vesk_test::CommandResult samples = samplesOf(path, out);
                ASSERT_EQ(samples.exitCode, 0) << samples.output;
                EXPECT_TRUE(vesk_test::ReadFileBytes(out + "/track0.raw") == expected) << path;
            }
            continue;
        }
        if (row.file == Damaged::None || row.servedBefore >= 0) {
            // Listed whole, once: the clip's own lengths, whatever its XML gives.
            EXPECT_EQ(listing.output.find("{\"index\": 1,"), std::string::npos) << listing.output;
            if (row.servedBefore < 0 && !quiet) {
                EXPECT_NE(listing.output.find(row.cause), std::string::npos) << listing.output;
            }
            EXPECT_EQ(clip.result, "0x00000000") << listing.output;
            EXPECT_EQ(clip.pictureLength, 3) << listing.output;
            EXPECT_EQ(clip.soundLength, 5760) << listing.output;  // samples at 48 kHz
            // The pictures are ffmpeg's packets, the sound its PCM samples, byte for byte.
            if (row.servedBefore >= 0) {
                // The whole pictures before the damage, then a failure naming the file, the picture and
                // its byte.
                const uint64_t pictureEnds[] = {0, e.secondPicture, e.lastPicture};
                const vesk_test::CommandResult samples = samplesOf(video, root + "/out");
                EXPECT_EQ(samples.exitCode, 1) << samples.output;
                EXPECT_NE(samples.output.find(video + ": " + row.cause), std::string::npos) << samples.output;
                EXPECT_TRUE(vesk_test::ReadFileBytes(root + "/out/track0.raw") ==
                            Bytes(e.packets.begin(),
                                  e.packets.begin() + static_cast<ptrdiff_t>(pictureEnds[row.servedBefore])));
                continue;
            }
            for (const auto& [path, expected, count] :
                 {std::tuple{video, &e.packets, "3 samples"}, std::tuple{sound, &e.pcm, "5760 samples"}}) {
                const std::string out = root + "/out" + std::to_string(&path == &video);
                const vesk_test::CommandResult samples = samplesOf(path, out);
                ASSERT_EQ(samples.exitCode, 0) << samples.output;
                EXPECT_NE(samples.output.find(count), std::string::npos) << samples.output;
                EXPECT_TRUE(vesk_test::ReadFileBytes(out + "/track0.raw") == *expected) << path;
            }
            continue;
        }
        // Nothing listed as good; the file named with the cause.
        EXPECT_NE(clip.result, "0x00000000") << listing.output;
        EXPECT_EQ(clip.pictureLength, -1) << listing.output;
        EXPECT_NE(listing.output.find(damagedPath), std::string::npos) << listing.output;
        EXPECT_NE(listing.output.find(row.cause), std::string::npos) << listing.output;
        if (row.clipsExit == 5) {
            EXPECT_EQ(listing.output.find("{\"index\": 0,"), std::string::npos) << listing.output;  // no clip
        }
        if (row.selvikOnly) {
            continue;  // the file itself is whole
        }
        const vesk_test::CommandResult samples = samplesOf(damagedPath, root + "/out");
        EXPECT_NE(samples.exitCode, 0) << samples.output;
        // One record names the file and the cause; no bare code and line before it.
        EXPECT_EQ(samples.output.find("get error code"), std::string::npos) << samples.output;
        EXPECT_NE(samples.output.find(damagedPath), std::string::npos) << samples.output;
        if ((!row.bytes.empty() || row.emptyFile) && row.cause.rfind("the container", 0) != 0) {
            EXPECT_NE(samples.output.find(damagedPath + " cannot be read: " + row.cause), std::string::npos)
                << samples.output;
        }
    }
}

// The damage sweep over a pack of one clip: every length, count and key of its picture file, or of
// its sound file, changed in turn, the pack listed and the file delivered through Selvik in this
// process, each run held to the rule (refused or warned naming the file, a byte and the cause, or a
// picture refused at delivery so; nothing damaged served; no byte past the file's end).
void SweepPack(Damaged which, size_t every, const std::string& bundles = VESK_SELVIK, const char* lead = "./") {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("ffprobe");
    const std::string scratch = vesk_test::ScratchDir();
    Essence e;
    ASSERT_NO_FATAL_FAILURE(MakeEssence(scratch, e));
    const std::string root = scratch + "/pack";
    ASSERT_NO_FATAL_FAILURE(MakePack(root, lead));
    const std::string video = "BIN001/VIDEO/C0001V01.MXF", sound = "BIN001/AUDIO/C0001A01.MXF";
    vesk_test::WriteFileBytes(root + "/" + video, e.video);
    vesk_test::WriteFileBytes(root + "/" + sound, e.sound);
    vesk_test::sweep::HostRunner runner(bundles);
    ASSERT_EQ(runner.Error(), "");
    vesk_test::sweep::Options options;
    options.every = every;
    options.whole = {vesk_test::sweep::FieldKind::kIndexEntryOffset, vesk_test::sweep::FieldKind::kIndexArray};
    const vesk_test::sweep::SweepReport report = vesk_test::sweep::Sweep(
        runner, {root, which == Damaged::Video ? video : sound}, scratch + "/copies", options);
    EXPECT_GT(report.runs, 100u) << report.Text();
    EXPECT_TRUE(report.failures.empty()) << report.Text();
}

// Valid packs of intra and long-GOP pictures, through Selvik and through Caldus beside Ebbot, in
// this process: listed with no record, each file delivering ffmpeg's packets and PCM samples.
TEST(PemmitValidPacks, ListWithoutAWordAndDeliverWhatFfmpegReads) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("ffprobe");
    const std::string scratch = vesk_test::ScratchDir();
    const struct {
        const char* name;
        const char* gop;
    } codings[] = {{"intra", "-g 1"}, {"long-GOP", "-g 3 -bf 0"}};
    for (const auto& coding : codings) {
        SCOPED_TRACE(coding.name);
        Essence e;
        ASSERT_EQ(mkdir((scratch + "/" + coding.name).c_str(), 0755), 0);
        ASSERT_NO_FATAL_FAILURE(MakeEssence(scratch + "/" + coding.name, e, coding.gop));
        for (const auto& [bundles, lead] : {std::pair{std::string(VESK_SELVIK), "./"},
                                            std::pair{std::string(VESK_CALDUS) + "," + VESK_EBBOT, "/"}}) {
            SCOPED_TRACE(bundles);
            const std::string root = scratch + "/" + coding.name + "/pack" + (lead[0] == '.' ? "S" : "C");
            ASSERT_NO_FATAL_FAILURE(MakePack(root, lead));
            vesk_test::WriteFileBytes(root + "/BIN001/VIDEO/C0001V01.MXF", e.video);
            vesk_test::WriteFileBytes(root + "/BIN001/AUDIO/C0001A01.MXF", e.sound);
            vesk_test::sweep::HostRunner runner(bundles);
            ASSERT_EQ(runner.Error(), "");
            for (const auto& [file, expected] : {std::pair{"BIN001/VIDEO/C0001V01.MXF", &e.packets},
                                                 std::pair{"BIN001/AUDIO/C0001A01.MXF", &e.pcm}}) {
                const vesk_test::sweep::RunResult run = runner.Run(root, root + "/" + file);
                const std::vector<std::string> problems = vesk_test::sweep::CleanRunProblems(run);
                EXPECT_TRUE(problems.empty()) << file << ": " << run.Summary();
                ASSERT_EQ(run.tracks.size(), 1u) << run.Summary();
                EXPECT_TRUE(run.tracks[0].bytes == *expected) << file << ": " << run.Summary();
            }
        }
    }
}

TEST(PemmitSweep, PictureFile) { SweepPack(Damaged::Video, 4); }

TEST(PemmitSweep, SoundFile) { SweepPack(Damaged::Sound, 4); }

// The older build's pair reads the picture file by the same rule.
TEST(PemmitSweep, PictureFileThroughCaldusWithEbbot) {
    SweepPack(Damaged::Video, 8, std::string(VESK_CALDUS) + "," + VESK_EBBOT, "/");
}

TEST(PemmitDamagedPacks, Selvik) { RunTable(VESK_SELVIK, "./", true); }

TEST(PemmitDamagedPacks, CaldusWithEbbot) { RunTable(std::string(VESK_CALDUS) + "," + VESK_EBBOT, "/", false); }

}  // namespace
