// What `veskhost export` leaves in the target folder and what it says: a clip whose writing fails
// leaves the folder as it was (empty, or an earlier export's card, listing and bytes, thumbnail
// included); DV clips of another flavour than the format's are refused before the writer sees
// them, in both directions; a target holding a clip it cannot load takes new clips and keeps that
// one as it was; DVCPRO HD 720p clips pass through frame for frame, and only they hold their pictures
// in pairs (AVC-Intra 720p clips of one or three pictures keep them all), an odd one listed and
// exported without its last picture and a shot spanned after an odd picture losing none; x264's
// AVC-Intra 50 1080i clips at 50i and 59.94i record on a card and export; a missing target folder, a
// format past the writer's list and a project the writer has no format for are named as such; sound
// files no clip XML names are named in one warning per clip; a good export writes nothing but
// veskhost's own lines on standard output and no log lines.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kivo_card_maker.h"
#include "mostel/log.h"
#include "vesk_test/support.h"

namespace {

using kivo_card::Bytes;

std::string Quoted(const std::string& text) { return vesk_test::ShellQuote(text); }

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct Exported {
    int exitCode = -1;
    std::string out, err;  // standard output; standard error less the bundle's own records
    std::string records;  // the bundle's own records on standard error
};

// `veskhost export` of `card` into `target` at format `position`, its two streams apart; `before` is
// shell run first in the same shell (a limit).
Exported Export(const std::string& card, const std::string& target, int position, const std::string& before = "") {
    const std::string base = std::filesystem::path(card).parent_path().string() + "/export";
    const auto run = vesk_test::Run("( " + before + std::string(VESK_VESKHOST) + " export " + Quoted(VESK_BRANNIC) + " " +
                                    Quoted(card) + " " + Quoted(target) + " " + std::to_string(position) + " > " +
                                    Quoted(base + ".out") + " 2> " + Quoted(base + ".err") + " )");
    Exported r;
    r.exitCode = run.exitCode;
    const Bytes out = vesk_test::ReadFileBytes(base + ".out");
    r.out.assign(out.begin(), out.end());
    r.err = vesk_test::Run("grep -v -e 'Plug-In\\]' -e AVCU_ENC -e '^ channel=' -e '^\\[mxf @' " + Quoted(base + ".err"))
                .output;
    r.records = vesk_test::Run("grep -e 'Plug-In\\]' " + Quoted(base + ".err")).output;
    return r;
}

// Every entry under `folder` with its bytes ("/" for a folder), by path below it.
std::map<std::string, Bytes> Snapshot(const std::string& folder) {
    std::map<std::string, Bytes> entries;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
        entries[e.path().string().substr(folder.size())] =
            e.is_directory() ? Bytes{'/'} : vesk_test::ReadFileBytes(e.path().string());
    }
    return entries;
}

std::string Listing(const std::map<std::string, Bytes>& entries) {
    std::string text;
    for (const auto& [path, bytes] : entries) text += path + " " + std::to_string(bytes.size()) + "\n";
    return text;
}

// A clip recorded through the clip-writer library: frames as given, a 300 Hz tone per channel.
struct Clip {
    const char* name;
    int32_t compression, rate, drop;
    unsigned samplesPerFrame;  // 48 kHz
    unsigned channels = 1;     // each with the tone
};

// A mono 16-bit 48 kHz tone of `samples` samples, written to `path` (empty when sox fails).
Bytes Tone(const std::string& path, size_t samples) {
    const auto made = vesk_test::Run("sox -n -r 48000 -b 16 -e signed-integer -c 1 -L -t raw " + Quoted(path) +
                                     " synth " + std::to_string(samples) + "s sine 300");
    return made.exitCode == 0 ? vesk_test::ReadFileBytes(path) : Bytes{};
}

// A clip-writer handle for a 16-bit clip of `clip`'s name, format and channels from 00:00:00:01,
// opened on the card at `root`: "" or what failed.
std::string OpenClip(const kivo_card::Tovrin& t, const Clip& clip, const std::string& root, TvrHandleTag** out,
                     const char* serial = "SERIAL0001") {
    static const uint8_t kProduct[16] = {0x6E, 0xC0, 0xB7, 0xD0, 0x3D, 0xCD, 0xD7, 0x4A,
                                         0xAC, 0xFB, 0xF0, 0x3A, 0x4F, 0x42, 0xA2, 0x31};
    const uint8_t timecode[4] = {0x00, 0x00, 0x00, 0x01};
    if (t.SetIdentification("Varnel", "Kivo", "4.0", kProduct) != 0) return "TvrSetIdentification failed";
    TvrHandleTag* h = t.GetNewHandle();
    if (h == nullptr) return "no handle";
    if (t.SetUserClipName(h, clip.name) != 0 || t.SetBitsPerSample(h, 16) != 0 ||
        t.SetFormat(h, clip.rate, clip.drop, clip.compression) != 0 || t.SetChannel(h, clip.channels) != 0 ||
        t.SetStartTimecode(h, timecode) != 0 || t.Open(h, root.c_str(), serial) != 0) {
        return "setting up the clip failed";
    }
    *out = h;
    return "";
}

// With `killed`, the process ends by SIGKILL once the frames are written, before the clip is closed.
std::string Record(const std::string& root, const Clip& clip, const std::vector<Bytes>& frames, bool killed = false) {
    const kivo_card::Tovrin& t = kivo_card::TovrinLibrary();
    if (!t.loaded) return "the clip-writer library did not load";
    const Bytes sound = Tone(root + "/../tone.raw", clip.samplesPerFrame * frames.size());
    if (sound.empty()) return "sox made no tone";
    TvrHandleTag* h = nullptr;
    const std::string opened = OpenClip(t, clip, root, &h);
    if (!opened.empty()) return opened;
    for (const Bytes& frame : frames) {
        if (t.WriteVideo(h, frame.data(), static_cast<uint32_t>(frame.size())) != 0) return "TvrWriteVideo failed";
    }
    for (uint32_t c = 0; c < clip.channels; ++c) {
        if (t.WriteAudio(h, c, sound.data(), static_cast<uint32_t>(sound.size())) != 0) return "TvrWriteAudio failed";
    }
    if (killed) ::raise(SIGKILL);
    if (t.SetThumbnailOffset(h, 0) != 0 || t.Close(h) != 0) return "closing the clip failed";
    return std::string();
}

// What a recording killed midway leaves on the card at `root` (its interim clip XML among it): the
// clip recorded by a child process that is killed before it closes the clip.
std::string RecordKilled(const std::string& root, const Clip& clip, const std::vector<Bytes>& frames) {
    if (!kivo_card::TovrinLibrary().loaded) return "the clip-writer library did not load";
    const pid_t child = ::fork();
    if (child < 0) return "fork failed";
    if (child == 0) {
        Record(root, clip, frames, true);
        ::_exit(1);  // not killed: the recording failed
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return "waitpid failed";
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? std::string() : "the recording was not killed";
}

// `count` frames of `size` bytes each from the stream ffmpeg or x264 wrote to `file`, each after `lead` bytes.
std::vector<Bytes> FramesOf(const std::string& command, const std::string& file, size_t lead, size_t size,
                            unsigned count) {
    const auto run = vesk_test::Run(command);
    EXPECT_EQ(run.exitCode, 0) << command << "\n" << run.output;
    const Bytes stream = vesk_test::ReadFileBytes(file);
    EXPECT_EQ(stream.size(), count * (lead + size));
    std::vector<Bytes> frames;
    for (size_t at = 0; at + lead + size <= stream.size(); at += lead + size) {
        frames.emplace_back(stream.begin() + static_cast<long>(at + lead),
                            stream.begin() + static_cast<long>(at + lead + size));
    }
    return frames;
}

// 576i/25 DV frames of ffmpeg: 4:2:0 is consumer DV, 4:1:1 DVCPRO 25.
std::vector<Bytes> Dv576(const std::string& work, const char* pixels, unsigned count) {
    const std::string file = work + "/" + pixels + ".dv";
    return FramesOf("ffmpeg -y -v error -f lavfi -i testsrc=size=720x576:rate=25 -frames:v " + std::to_string(count) +
                        " -pix_fmt " + pixels + " -c:v dvvideo -threads 2 -f dv " + Quoted(file),
                    file, 0, 144000, count);
}

class KivoExportFiles : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"ffmpeg", "ffprobe", "x264", "sox", "mediainfo"}) VESK_REQUIRE_TOOL(tool);
        m_Work = vesk_test::ScratchDir();
    }
    std::string m_Work;
};

// A clip whose writing fails after its first frames (the host cannot decode its third picture)
// leaves the target as it was: an empty folder stays empty, and an earlier export's card keeps its
// files byte for byte, its thumbnails and last-clip record included.
TEST_F(KivoExportFiles, AFailedClipLeavesTheTargetAsItWas) {
    const std::string good = m_Work + "/good", bad = m_Work + "/bad";
    std::filesystem::create_directories(good);
    std::filesystem::create_directories(bad);
    const kivo_card::Export clip = {"harbour avci", 7, 2, 16, {0x10, 0x00, 0x00, 0x02}};
    ASSERT_EQ(kivo_card::ExportClip(good, clip, 3), "");
    ASSERT_EQ(kivo_card::ExportClip(bad, clip, 3), "");
    // The third picture of the bad card's clip becomes zero bytes after its access unit delimiter: it
    // begins as a picture does, and no longer decodes.
    const std::string video = bad + "/CONTENTS/VIDEO";
    ASSERT_EQ(std::distance(std::filesystem::directory_iterator(video), std::filesystem::directory_iterator()), 1);
    const std::string file = std::filesystem::directory_iterator(video)->path().string();
    const auto packets = vesk_test::Run("ffprobe -v error -select_streams v -show_entries packet=pos,size -of "
                                        "default=nw=1 " + Quoted(file));
    std::vector<long> pos, size;
    std::istringstream lines(packets.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("pos=", 0) == 0) pos.push_back(std::stol(line.substr(4)));
        if (line.rfind("size=", 0) == 0) size.push_back(std::stol(line.substr(5)));
    }
    ASSERT_EQ(pos.size(), 3u) << packets.output;
    Bytes bytes = vesk_test::ReadFileBytes(file);
    std::fill(bytes.begin() + pos[2] + 8, bytes.begin() + pos[2] + size[2], 0);
    vesk_test::WriteFileBytes(file, bytes);

    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "into an earlier export" : "into an empty folder");
        const std::string target = m_Work + (earlier ? "/earlier" : "/empty");
        std::filesystem::create_directories(target);
        if (earlier) {
            const Exported first = Export(good, target, 2);
            ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
            ASSERT_EQ(std::distance(std::filesystem::recursive_directory_iterator(target + "/CONTENTS/ICON"),
                                    std::filesystem::recursive_directory_iterator()),
                      1);
        }
        const std::map<std::string, Bytes> before = Snapshot(target);
        const Exported run = Export(bad, target, 2);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(Has(run.err, "veskhost: stored picture 2 does not decode\n")) << run.err;
        EXPECT_TRUE(Has(run.err, "clip 0 (harbour avci) refused: writing it failed; no file written")) << run.err;
        const std::map<std::string, Bytes> after = Snapshot(target);
        EXPECT_EQ(Listing(after), Listing(before));
        EXPECT_TRUE(after == before);
    }
}

// Consumer DV (4:2:0) and DVCPRO 25 (4:1:1) clips of 576 lines have frames of one size: each goes
// to its own format with its label, and to the other's is refused before anything is written;
// neither goes to DVCPRO 50, whose frames are twice the size.
TEST_F(KivoExportFiles, DvClipsOfAnotherFlavourAreRefusedBeforeWriting) {
    const std::string card = m_Work + "/card";
    std::filesystem::create_directories(card);
    ASSERT_EQ(Record(card, {"consumer dv", 0, 1, 1, 1920}, Dv576(m_Work, "yuv420p", 2)), "");
    ASSERT_EQ(Record(card, {"dvcpro", 1, 1, 1, 1920}, Dv576(m_Work, "yuv411p", 2)), "");
    struct Case {
        int position;
        const char* format;
        const char* written;  // the clip taken, and the chroma mediainfo reads in its file
        const char* chroma;
        std::vector<std::string> refusals;
    } cases[] = {
        {0, "DV 50i", "consumer dv", "4:2:0",
         {"clip 1 (dvcpro) refused: its frames are DVCPRO 25 4:1:1 (144000 bytes), the writer's format DV 50i takes "
          "DV 25 4:2:0 frames (144000 bytes); no file written"}},
        {1, "DVCPRO 25 50i", "dvcpro", "4:1:1",
         {"clip 0 (consumer dv) refused: its frames are DV 25 4:2:0 (144000 bytes), the writer's format DVCPRO 25 50i "
          "takes DVCPRO 25 4:1:1 frames (144000 bytes); no file written"}},
        {2, "DVCPRO 50 50i", nullptr, nullptr,
         {"clip 0 (consumer dv) refused: its frames are DV 25 4:2:0 (144000 bytes), the writer's format DVCPRO 50 50i "
          "takes DVCPRO 50 frames (288000 bytes); no file written",
          "clip 1 (dvcpro) refused: its frames are DVCPRO 25 4:1:1 (144000 bytes), the writer's format DVCPRO 50 50i "
          "takes DVCPRO 50 frames (288000 bytes); no file written"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const std::string target = m_Work + "/out" + std::to_string(c.position);
        std::filesystem::create_directories(target);
        const Exported run = Export(card, target, c.position);
        EXPECT_EQ(run.exitCode, 1);
        for (const std::string& refusal : c.refusals) EXPECT_TRUE(Has(run.err, refusal)) << run.err;
        // Refused before the writer began: not a line of the writer's failure.
        EXPECT_FALSE(Has(run.err, "writing it failed")) << run.err;
        EXPECT_FALSE(Has(run.err, "Tovrin")) << run.err;
        if (c.written == nullptr) {
            EXPECT_TRUE(std::filesystem::is_empty(target)) << Listing(Snapshot(target));
            continue;
        }
        EXPECT_TRUE(Has(run.out, "1 clips written, 1 refused")) << run.out;
        std::vector<std::string> video;
        for (const auto& e : std::filesystem::directory_iterator(target + "/CONTENTS/VIDEO")) video.push_back(e.path());
        ASSERT_EQ(video.size(), 1u);
        const auto chroma =
            vesk_test::Run("mediainfo --Output='Video;%ChromaSubsampling%' " + Quoted(video[0])).output;
        EXPECT_EQ(chroma, std::string(c.chroma) + "\n");
    }
}

// A target card holding a clip it cannot load, a foreign or broken clip XML or the one a recording
// killed midway left behind, takes new clips: a two-clip card exports whole beside it, the clip it
// cannot load keeps its files byte for byte, and the export names that clip's XML once.
TEST_F(KivoExportFiles, ATargetHoldingAClipItCannotLoadTakesNewClips) {
    const std::string card = m_Work + "/card";
    std::filesystem::create_directories(card);
    ASSERT_EQ(Record(card, {"first", 0, 1, 1, 1920}, Dv576(m_Work, "yuv420p", 2)), "");
    ASSERT_EQ(Record(card, {"second", 0, 1, 1, 1920}, Dv576(m_Work, "yuv420p", 1)), "");
    struct Case {
        const char* what;
        std::function<std::string(const std::string& target)> make;  // empty, or what went wrong
        const char* xml;  // the clip XML it cannot load, below the target
    } cases[] = {
        {"a broken clip XML",
         [](const std::string& target) {
             std::filesystem::create_directories(target + "/CONTENTS/CLIP");
             vesk_test::WriteFileBytes(target + "/CONTENTS/CLIP/0001AA.XML", Bytes{'<', 'x', '/', '>', '\n'});
             return std::string();
         },
         "/CONTENTS/CLIP/0001AA.XML"},
        {"a recording killed midway",
         [this](const std::string& target) {
             return RecordKilled(target, {"killed", 0, 1, 1, 1920}, Dv576(m_Work, "yuv420p", 2));
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string target = m_Work + "/" + std::string(c.what).substr(2, 6);
        std::filesystem::create_directories(target);
        ASSERT_EQ(c.make(target), "");
        const std::map<std::string, Bytes> before = Snapshot(target);
        std::string xml = c.xml ? target + c.xml : std::string();
        if (xml.empty()) {
            for (const auto& [path, bytes] : before) {
                if (path.rfind("/CONTENTS/CLIP/", 0) == 0) xml = target + path;
            }
        }
        ASSERT_TRUE(std::filesystem::exists(xml)) << Listing(before);
        const Exported run = Export(card, target, 0);
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_TRUE(Has(run.out, "2 clips written, 0 refused\n")) << run.out << run.err;
        // Said once, though every clip loads the card again.
        const std::string said = xml + ": clip " + std::filesystem::path(xml).stem().string() + " cannot be loaded";
        const size_t at = run.err.find(said);
        EXPECT_NE(at, std::string::npos) << run.err;
        EXPECT_EQ(run.err.find(said, at + 1), std::string::npos) << run.err;
        // The kit's records name their source files without the build's folders.
        EXPECT_FALSE(Has(run.err, "/src/")) << run.err;
        // Its files as they were; the two clips beside them.
        const std::map<std::string, Bytes> after = Snapshot(target);
        for (const auto& [path, bytes] : before) {
            const auto found = after.find(path);
            ASSERT_NE(found, after.end()) << path;
            EXPECT_TRUE(found->second == bytes) << path;
        }
        size_t xmls = 0;
        for (const auto& [path, bytes] : after) xmls += path.rfind("/CONTENTS/CLIP/", 0) == 0 ? 1 : 0;
        EXPECT_EQ(xmls, 3u) << Listing(after);
        const std::string listed = vesk_test::Run(std::string(VESK_VESKHOST) + " clips " + Quoted(VESK_BRANNIC) +
                                                  " " + Quoted(target) + " --json 2>/dev/null").output;
        EXPECT_TRUE(Has(listed, "\"name\": \"first\"")) << listed;
        EXPECT_TRUE(Has(listed, "\"name\": \"second\"")) << listed;
    }
}

// DVCPRO HD 720p clips of ffmpeg, recorded on a card at 50p and at 59.94p, pass through to the
// writer's DVCPRO 100 720p format of their rate: the exported file holds the card's frames byte for
// byte, and ffprobe and mediainfo read it as DVCPRO HD 960x720 at the clip's rate.
TEST_F(KivoExportFiles, DvcproHd720pClipsPassThrough) {
    struct Case {
        const char* what;
        int32_t rate;  // the library's rate code: 3 720p/50, 2 720p/59.94
        const char* fps;
        size_t frameSize;
        unsigned samplesPerFrame;
        int position;  // of the writer's DVCPRO 100 720p format in the project's list
        const char* format;
    } cases[] = {{"720p/50", 3, "50", 288000, 960, 0, "DVCPRO 100 720p/50"},
                 {"720p/59.94", 2, "60000/1001", 240000, 801, 0, "DVCPRO 100 720p/59.94"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string work = m_Work + "/" + std::to_string(c.rate);
        const std::string card = work + "/card", target = work + "/out", dv = work + "/v.dv";
        std::filesystem::create_directories(card);
        std::filesystem::create_directories(target);
        const std::vector<Bytes> frames = FramesOf(std::string("ffmpeg -y -v error -f lavfi -i testsrc=size=960x720:rate=") +
                                                       c.fps + " -frames:v 4 -pix_fmt yuv422p -c:v dvvideo -threads 2 "
                                                       "-f dv " + Quoted(dv),
                                                   dv, 0, c.frameSize, 4);
        ASSERT_EQ(frames.size(), 4u);
        ASSERT_EQ(Record(card, {"dvcpro hd", 3, c.rate, 1, c.samplesPerFrame}, frames), "");
        // The writer's list for the project names the format at its position.
        const Exported list = Export(card, target, 99);
        EXPECT_TRUE(Has(list.err, std::to_string(c.position) + " " + c.format + ",")) << list.err;
        const Exported run = Export(card, target, c.position);
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_TRUE(Has(run.out, "1 clips written, 0 refused\n")) << run.out << run.err;
        std::vector<std::string> video, source;
        for (const auto& e : std::filesystem::directory_iterator(target + "/CONTENTS/VIDEO")) video.push_back(e.path());
        for (const auto& e : std::filesystem::directory_iterator(card + "/CONTENTS/VIDEO")) source.push_back(e.path());
        ASSERT_EQ(video.size(), 1u);
        ASSERT_EQ(source.size(), 1u);
        // The card's frames (ffmpeg's, with the clip's timecode in their subcode) byte for byte.
        const std::string md5 = " -map 0:v -c copy -f framemd5 - | grep -v '^#' | cut -d, -f6";
        const std::string stored = vesk_test::Run("ffmpeg -v error -i " + Quoted(source[0]) + md5).output;
        EXPECT_EQ(std::count(stored.begin(), stored.end(), '\n'), 4);
        EXPECT_EQ(vesk_test::Run("ffmpeg -v error -i " + Quoted(video[0]) + md5).output, stored);
        EXPECT_EQ(vesk_test::FfprobeTimecode(video[0]), vesk_test::FfprobeTimecode(source[0]));
        const auto probe = vesk_test::Run("ffprobe -v error -select_streams v -count_frames -show_entries "
                                          "stream=codec_name,width,height,nb_read_frames -of csv=p=0 " +
                                          Quoted(video[0]));
        EXPECT_EQ(probe.output, "dvvideo,960,720,4\n");
        const auto info = vesk_test::Run("mediainfo --Output='Video;%Format_Commercial_IfAny%,%Width%x%Height%,"
                                         "%ScanType%' " + Quoted(video[0]));
        EXPECT_EQ(info.output, "DVCPRO HD,960x720,Progressive\n");
    }
}

// A small file system of its own at `folder` (tmpfs with `options`), taken away again at the end.
class Mount {
public:
    Mount(const std::string& folder, const std::string& options) : m_Folder(folder) {
        std::filesystem::create_directories(folder);
        m_Mounted = vesk_test::Run("mount -t tmpfs -o " + options + " tmpfs " + Quoted(folder) + " 2>&1").exitCode == 0;
    }
    ~Mount() {
        if (m_Mounted) vesk_test::Run("umount " + Quoted(m_Folder));
    }
    bool Mounted() const { return m_Mounted; }

private:
    std::string m_Folder;
    bool m_Mounted = false;
};

// A target the system does not let the export write: each failure names the target or file and the
// system's cause in words, and the target is left as it was. A read-only one, one too full for the
// clip's frames, and one with room for the frames but not for the rest of the clip.
TEST_F(KivoExportFiles, ErrorsOfReadOnlyAndFullTargetsNameTheirCause) {
    const std::string card = m_Work + "/card";
    std::filesystem::create_directories(card);
    ASSERT_EQ(Record(card, {"five", 0, 1, 1, 1920}, Dv576(m_Work, "yuv420p", 5)), "");
    struct Case {
        const char* what;
        const char* options;
        std::vector<std::string> said;  // on standard error, the target's path standing for %T
    } cases[] = {
        {"read-only", "size=4m,ro", {"%T: Read-only file system",
                                        "BeginClip failed with 0x8000FFFF (unexpected failure): Unable to open a Kivo "
                                        "session."}},
        {"full", "size=64k",
         {"refused: BeginClip failed with 0x8000FFFF (unexpected failure): Not enough space on the current volume: 5 frames of 144000 bytes, room for 0 (65536 "
          "bytes free in %T)."}},
        // Room for the five frames (whole pages of 4096 bytes), not for the files' headers and sound.
        {"full midway", "size=720896", {"%T/CONTENTS/", ": No space left on device"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string target = m_Work + "/" + std::string(c.what).substr(0, 4);
        const Mount mount(target, c.options);
        if (!mount.Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
        const std::map<std::string, Bytes> before = Snapshot(target);
        const Exported run = Export(card, target, 0);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(Has(run.out, "0 clips written, 1 refused: five\n")) << run.out;
        for (std::string said : c.said) {
            if (const size_t at = said.find("%T"); at != std::string::npos) said.replace(at, 2, target);
            EXPECT_TRUE(Has(run.err, said)) << said << "\n" << run.err;
        }
        EXPECT_FALSE(Has(run.err, "/src/")) << run.err;
        EXPECT_EQ(Listing(Snapshot(target)), Listing(before));
    }
}

// x264's AVC-Intra 50 1080i frames, as x264 writes them, record on a card at 50i and at 59.94i,
// and the card exports to the AVC-Intra 50 format of its rate.
TEST_F(KivoExportFiles, X264AvcIntra50InterlacedClipsRecordAndExport) {
    struct Case {
        const char* what;
        int32_t rate, drop;
        const char* fps;
        size_t frameSize;
        unsigned samplesPerFrame;
        const char* frameRate;  // ffprobe's
    } cases[] = {{"1080i/50", 1, 1, "25", 280576, 1920, "25/1"},
                 {"1080i/59.94", 0, 1, "30000/1001", 232448, 1601, "30000/1001"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string work = m_Work + "/" + c.fps[0] + "x";
        const std::string card = work + "/card", target = work + "/out";
        std::filesystem::create_directories(card);
        std::filesystem::create_directories(target);
        const std::string raw = work + "/in.yuv", stream = work + "/v.264";
        const std::vector<Bytes> frames = FramesOf(
            std::string("ffmpeg -y -v error -f lavfi -i testsrc2=size=1440x1080:rate=") + c.fps +
                " -frames:v 3 -pix_fmt yuv420p10le -f rawvideo " + Quoted(raw) +
                " && x264 --quiet --avcintra-class 50 --threads 2 --input-res 1440x1080 --input-csp i420 "
                "--input-depth 10 --output-depth 10 --fps " + c.fps + " --interlaced --tff -o " + Quoted(stream) + " " +
                Quoted(raw),
            stream, 512, c.frameSize, 3);
        ASSERT_EQ(frames.size(), 3u);
        ASSERT_EQ(Record(card, {"class 50", 5, c.rate, c.drop, c.samplesPerFrame}, frames), "");
        const Exported run = Export(card, target, 1);
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_TRUE(Has(run.out, "1 clips written, 0 refused\n")) << run.out << run.err;
        std::vector<std::string> video;
        for (const auto& e : std::filesystem::directory_iterator(target + "/CONTENTS/VIDEO")) video.push_back(e.path());
        ASSERT_EQ(video.size(), 1u);
        const auto probe = vesk_test::Run("ffprobe -v error -select_streams v -count_frames -show_entries "
                                          "stream=codec_name,width,height,r_frame_rate,nb_read_frames -of csv=p=0 " +
                                          Quoted(video[0]));
        EXPECT_EQ(probe.output, std::string("h264,1440,1080,") + c.frameRate + ",3\n");
    }
}

// The causes named: a missing target folder before anything is read, a format past the writer's
// list with the positions there are. A good export prints veskhost's own lines alone on standard
// output, and no log lines of the clip-writer library on standard error.
TEST_F(KivoExportFiles, ErrorsNameTheirCauseAndAGoodExportLogsNothing) {
    const std::string card = m_Work + "/card";
    std::filesystem::create_directories(card);
    ASSERT_EQ(kivo_card::ExportClip(card, {"harbour avci", 7, 2, 16, {0x10, 0x00, 0x00, 0x02}}, 2), "");

    Exported run = Export(card, m_Work + "/missing", 2);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "veskhost: the target folder " + m_Work + "/missing does not exist\n");
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(std::filesystem::exists(m_Work + "/missing"));

    const std::string target = m_Work + "/out";
    std::filesystem::create_directories(target);
    run = Export(card, target, 7);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "veskhost: FORMAT 7 is past the writer's video-format list for this project (1920x1080i at "
                       "30000/1001): 0 DVCPRO 100 1080i/59.94, 1 AVCIntra 50 1080i/59.94, 2 AVCIntra 100 1080i/59.94, "
                       "3 AVC-LongG422 25 1080i/59.94, 4 AVC-LongG422 50 1080i/59.94\n");
    EXPECT_TRUE(std::filesystem::is_empty(target));

    run = Export(card, target, 2);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "clip 0: AVC-Intra pictures decoded by the host to 10-bit YCbCr 4:2:2 1920x1080\n"
                       "clip 0: 2 frames, 2 sound tracks\n1 clips written, 0 refused\n");
    EXPECT_EQ(run.err, "");
}

// Refusals that a user must hear of: the clips counted written are those a listing of the target
// finds, whatever stops the writer, and a clip of the medium that cannot be read is refused alone.
class KivoExportRefusals : public KivoExportFiles {
protected:
    // The clips a listing of `target` finds, by name.
    static std::vector<std::string> Listed(const std::string& target) {
        const std::string json = vesk_test::Run(std::string(VESK_VESKHOST) + " clips " + Quoted(VESK_BRANNIC) + " " +
                                                Quoted(target) + " --json 2>/dev/null").output;
        std::vector<std::string> names;
        const std::string key = "\"clip\": {\"name\": \"";
        for (size_t at = json.find(key); at != std::string::npos; at = json.find(key, at + 1)) {
            const size_t from = at + key.size();
            names.push_back(json.substr(from, json.find('"', from) - from));
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // The count of the last line: "N clips written, ...".
    static int WrittenCount(const std::string& out) {
        const size_t at = out.rfind(" clips written, ");
        if (at == std::string::npos) return -1;
        const size_t line = out.rfind('\n', at);
        return std::stoi(out.substr(line == std::string::npos ? 0 : line + 1));
    }
};

// A clip whose close fails (no inode left for its clip XML, a read-only clip folder) is refused with
// its cause, leaves none of its files, and the export ends with status 1: at every inode limit of a
// small file system, the clips counted written are the ones a listing of the target finds.
TEST_F(KivoExportRefusals, AClipWhoseCloseFailsIsNotCountedWritten) {
    const std::string card = m_Work + "/card";
    std::filesystem::create_directories(card);
    ASSERT_EQ(Record(card, {"first", 0, 1, 1, 1920}, Dv576(m_Work, "yuv420p", 2)), "");
    ASSERT_EQ(Record(card, {"second", 0, 1, 1, 1920}, Dv576(m_Work, "yuv420p", 2)), "");
    bool closeFailed = false;
    // From too few for the card's folders, through the files' and the XML's, to enough for both clips.
    for (int inodes = 9; inodes <= 18; ++inodes) {
        SCOPED_TRACE("nr_inodes=" + std::to_string(inodes));
        const std::string target = m_Work + "/inodes" + std::to_string(inodes);
        const Mount mount(target, "size=8m,nr_inodes=" + std::to_string(inodes));
        if (!mount.Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
        const Exported run = Export(card, target, 0);
        const std::vector<std::string> listed = Listed(target);
        EXPECT_EQ(WrittenCount(run.out), static_cast<int>(listed.size())) << run.out << run.err;
        EXPECT_EQ(run.exitCode, listed.size() == 2 ? 0 : 1) << run.out << run.err;
        closeFailed = closeFailed || Has(run.err, "closing it (FinishWrite) failed");
        // Every XML on the target is a listed clip's: a refused clip left none behind.
        size_t xmls = 0;
        if (std::filesystem::is_directory(target + "/CONTENTS/CLIP")) {
            for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(target + "/CONTENTS/CLIP")) ++xmls;
        }
        EXPECT_EQ(xmls, listed.size());
    }
    // Some limit lets the picture and sound files in and not the clip XML.
    EXPECT_TRUE(closeFailed);

    // A read-only clip folder: both clips refused, the XML's path and the system's cause named.
    const std::string target = m_Work + "/roclip";
    std::filesystem::create_directories(target + "/CONTENTS/CLIP");
    const Mount mount(target + "/CONTENTS/CLIP", "size=64k,ro");
    if (!mount.Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    const Exported run = Export(card, target, 0);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Has(run.out, "0 clips written, 2 refused: first, second\n")) << run.out << run.err;
    EXPECT_TRUE(Has(run.err, "clip 0 (first) refused: closing it (FinishWrite) failed")) << run.err;
    EXPECT_TRUE(Has(run.err, target + "/CONTENTS/CLIP/")) << run.err;
    EXPECT_TRUE(Has(run.err, "Read-only file system")) << run.err;
    EXPECT_TRUE(Listed(target).empty());
    for (const char* folder : {"/CONTENTS/VIDEO", "/CONTENTS/AUDIO"}) {
        EXPECT_FALSE(std::filesystem::exists(target + folder) && !std::filesystem::is_empty(target + folder))
            << Listing(Snapshot(target));
    }
}

// A clip of the source card that cannot be read (its picture or sound file cut or zero-filled) is
// refused with the bundle's account of it, given once, and named as the card names it (the records
// name its files); the other clips export.
TEST_F(KivoExportRefusals, AnUnreadableSourceClipIsRefusedAndTheOthersExport) {
    struct Case {
        const char* what;
        const char* folder;  // of the damaged file, below CONTENTS
        bool zeros;  // zero-filled from its middle on, else cut there
    } cases[] = {{"picture cut", "VIDEO", false},
                 {"picture zero-filled", "VIDEO", true},
                 {"sound cut", "AUDIO", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string work = m_Work + "/" + std::string(c.what).substr(0, 3) + (c.zeros ? "z" : "c");
        const std::string card = work + "/card", target = work + "/out";
        std::filesystem::create_directories(card);
        std::filesystem::create_directories(target);
        ASSERT_EQ(Record(card, {"first", 0, 1, 1, 1920}, Dv576(work, "yuv420p", 2)), "");
        const std::set<std::string> firstFiles = [&] {
            std::set<std::string> files;
            for (const auto& e : std::filesystem::directory_iterator(card + "/CONTENTS/" + c.folder)) {
                files.insert(e.path().string());
            }
            return files;
        }();
        ASSERT_EQ(Record(card, {"second", 0, 1, 1, 1920}, Dv576(work, "yuv420p", 2)), "");
        std::string damaged;
        for (const auto& e : std::filesystem::directory_iterator(card + "/CONTENTS/" + c.folder)) {
            if (!firstFiles.count(e.path().string())) damaged = e.path().string();
        }
        ASSERT_FALSE(damaged.empty());
        // The card's name of the second clip: its clip XML's, which its files' names begin with.
        std::string name;
        for (const auto& e : std::filesystem::directory_iterator(card + "/CONTENTS/CLIP")) {
            const std::string stem = e.path().stem().string();
            if (std::filesystem::path(damaged).filename().string().rfind(stem, 0) == 0) name = stem;
        }
        ASSERT_EQ(name.size(), 6u) << damaged;
        Bytes bytes = vesk_test::ReadFileBytes(damaged);
        if (c.zeros) {
            std::fill(bytes.begin() + static_cast<long>(bytes.size() / 2), bytes.end(), 0);
        } else {
            bytes.resize(bytes.size() / 2);
        }
        vesk_test::WriteFileBytes(damaged, bytes);
        const Exported run = Export(card, target, 0);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(Has(run.out, "1 clips written, 1 refused: " + name + "\n")) << run.out << run.err;
        EXPECT_TRUE(Has(run.err, "clip 1 (" + name + ") refused: it cannot be read: ")) << run.err;
        // The bundle's account of the damaged file, once.
        size_t accounts = 0;
        for (size_t at = run.records.find(damaged + " cannot be listed: "); at != std::string::npos;
             at = run.records.find(damaged + " cannot be listed: ", at + 1)) {
            ++accounts;
        }
        EXPECT_EQ(accounts, 1u) << run.records;
        EXPECT_EQ(Listed(target), std::vector<std::string>{"first"});
    }
}

// A card clip whose clip XML is lost (its picture and sound files still there) is not listed, and the
// listing and an export of the card say so: a warning names its files and veskhost exits 5, while the
// other clips list and export as before.
TEST_F(KivoExportRefusals, PictureAndSoundFilesNoClipXmlNamesAreNamed) {
    const std::string card = m_Work + "/card", target = m_Work + "/out";
    std::filesystem::create_directories(card);
    std::filesystem::create_directories(target);
    const std::vector<Bytes> frames = Dv576(m_Work, "yuv420p", 2);
    std::map<std::string, std::string> names;  // clip XML stem: user clip name
    for (const char* clip : {"first", "second", "third"}) {
        ASSERT_EQ(Record(card, {clip, 0, 1, 1, 1920}, frames), "");
        for (const auto& e : std::filesystem::directory_iterator(card + "/CONTENTS/CLIP")) {
            names.emplace(e.path().stem().string(), clip);
        }
    }
    ASSERT_EQ(names.size(), 3u);
    std::string lost;
    for (const auto& [stem, clip] : names) {
        if (std::string(clip) == "second") lost = stem;
    }
    std::filesystem::remove(card + "/CONTENTS/CLIP/" + lost + ".XML");
    const std::string warning = "no clip XML of the card names " + card + "/CONTENTS/VIDEO/" + lost + ".MXF, " + card +
                                "/CONTENTS/AUDIO/" + lost + "00.MXF: their clip is not listed (CONTENTS/CLIP/" + lost +
                                ".XML missing?)";

    // Standard error alone.
    const auto listing = vesk_test::Run("( " + std::string(VESK_VESKHOST) + " clips " + Quoted(VESK_BRANNIC) + " " +
                                        Quoted(card) + " 2>&1 >/dev/null )");
    EXPECT_EQ(listing.exitCode, 5) << listing.output;
    EXPECT_TRUE(Has(listing.output, warning)) << listing.output;
    EXPECT_TRUE(Has(listing.output, "veskhost: the bundle recorded 1 error or warning while listing (above)"))
        << listing.output;
    EXPECT_EQ(Listed(card), (std::vector<std::string>{"first", "third"}));

    const Exported run = Export(card, target, 0);
    EXPECT_EQ(run.exitCode, 5) << run.out << run.err;
    EXPECT_TRUE(Has(run.records, warning)) << run.records;
    EXPECT_TRUE(Has(run.out, "2 clips written, 0 refused\n")) << run.out << run.err;
    EXPECT_TRUE(Has(run.err, "veskhost: the bundle recorded 1 error or warning while listing " + card + " (above)\n"))
        << run.err;
    EXPECT_EQ(Listed(target), (std::vector<std::string>{"first", "third"}));
}

// A clip of four channels that lost its clip XML and its picture file leaves four sound files that no
// clip XML names: one warning names them all, with the clip XML their names point at.
TEST_F(KivoExportRefusals, SoundFilesOfOneClipAloneAreNamedInOneWarning) {
    const std::string card = m_Work + "/card";
    std::filesystem::create_directories(card);
    const std::vector<Bytes> frames = Dv576(m_Work, "yuv420p", 2);
    ASSERT_EQ(Record(card, {"first", 0, 1, 1, 1920}, frames), "");
    std::set<std::string> before;
    for (const auto& e : std::filesystem::directory_iterator(card + "/CONTENTS/CLIP")) {
        before.insert(e.path().stem().string());
    }
    ASSERT_EQ(Record(card, {"four", 0, 1, 1, 1920, 4}, frames), "");
    std::string lost;
    for (const auto& e : std::filesystem::directory_iterator(card + "/CONTENTS/CLIP")) {
        if (!before.count(e.path().stem().string())) lost = e.path().stem().string();
    }
    ASSERT_EQ(lost.size(), 6u);
    ASSERT_TRUE(std::filesystem::remove(card + "/CONTENTS/CLIP/" + lost + ".XML"));
    ASSERT_TRUE(std::filesystem::remove(card + "/CONTENTS/VIDEO/" + lost + ".MXF"));
    std::string files;
    for (const char* channel : {"00", "01", "02", "03"}) {
        ASSERT_TRUE(std::filesystem::exists(card + "/CONTENTS/AUDIO/" + lost + channel + ".MXF"));
        files += (files.empty() ? "" : ", ") + card + "/CONTENTS/AUDIO/" + lost + channel + ".MXF";
    }
    const auto listing = vesk_test::Run("( " + std::string(VESK_VESKHOST) + " clips " + Quoted(VESK_BRANNIC) + " " +
                                        Quoted(card) + " 2>&1 >/dev/null )");
    EXPECT_EQ(listing.exitCode, 5) << listing.output;
    EXPECT_TRUE(Has(listing.output, "no clip XML of the card names " + files + ": their clip is not listed "
                                    "(CONTENTS/CLIP/" + lost + ".XML missing?)")) << listing.output;
    size_t warnings = 0;
    for (size_t at = listing.output.find("no clip XML"); at != std::string::npos;
         at = listing.output.find("no clip XML", at + 1)) {
        ++warnings;
    }
    EXPECT_EQ(warnings, 1u) << listing.output;
    EXPECT_TRUE(Has(listing.output, "veskhost: the bundle recorded 1 error or warning while listing (above)"))
        << listing.output;
    EXPECT_EQ(Listed(card), std::vector<std::string>{"first"});
}

// A card whose project the writer has no format for (AVC-Intra 100 1080p/50, which the clip-writer
// library records and the card lists) is not exported, and the export says why, once, and ends with
// its count line naming the clips refused.
TEST_F(KivoExportRefusals, AnExportWithNoFormatForItsProjectSaysSoAndCounts) {
    const std::string card = m_Work + "/card", target = m_Work + "/out";
    std::filesystem::create_directories(card);
    std::filesystem::create_directories(target);
    const std::string raw = m_Work + "/in.yuv", stream = m_Work + "/v.264";
    const std::vector<Bytes> frames =
        FramesOf("ffmpeg -y -v error -f lavfi -i testsrc2=size=1920x1080:rate=50 -frames:v 2 -pix_fmt yuv422p10le "
                 "-f rawvideo " + Quoted(raw) + " && x264 --quiet --avcintra-class 100 --input-csp i422 --output-csp "
                 "i422 --threads 2 --input-res 1920x1080 --input-depth 10 --output-depth 10 --fps 50 -o " +
                     Quoted(stream) + " " + Quoted(raw) + " 2>/dev/null",
                 stream, 512, 568320, 2);
    ASSERT_EQ(frames.size(), 2u);
    ASSERT_EQ(Record(card, {"p50 one", 7, 3, 1, 960}, frames), "");
    ASSERT_EQ(Record(card, {"p50 two", 7, 3, 1, 960}, frames), "");
    EXPECT_EQ(Listed(card), (std::vector<std::string>{"p50 one", "p50 two"}));
    for (int position : {0, 3}) {
        SCOPED_TRACE(position);
        const Exported run = Export(card, target, position);
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        EXPECT_TRUE(Has(run.err, "veskhost: the writer has no video format for this project (1920x1080p at 50/1): its "
                                 "video-format list offers only \"Not Supported\"\n")) << run.err;
        EXPECT_TRUE(Has(run.err, "clip 0 (p50 one) refused: the writer has no video format for this project")) << run.err;
        EXPECT_FALSE(Has(run.err, "BeginWrite")) << run.err;
        EXPECT_TRUE(Has(run.out, "0 clips written, 2 refused: p50 one, p50 two\n")) << run.out << run.err;
        EXPECT_TRUE(std::filesystem::is_empty(target)) << Listing(Snapshot(target));
    }
}

// A file-size limit makes the clip's writes fail: the clip is refused and leaves nothing, and
// veskhost is not killed by the limit's signal.
TEST_F(KivoExportRefusals, AFileSizeLimitRefusesTheClip) {
    const std::string card = m_Work + "/card", target = m_Work + "/out";
    std::filesystem::create_directories(card);
    std::filesystem::create_directories(target);
    // 30 frames of 144,000 bytes: past a limit of 3000 blocks of 1024 bytes.
    ASSERT_EQ(Record(card, {"long", 0, 1, 1, 1920}, Dv576(m_Work, "yuv420p", 30)), "");
    const Exported run = Export(card, target, 0, "ulimit -f 3000; ");
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_TRUE(Has(run.out, "0 clips written, 1 refused: long\n")) << run.out << run.err;
    EXPECT_TRUE(Has(run.err, "File too large")) << run.err;
    EXPECT_TRUE(std::filesystem::is_empty(target)) << Listing(Snapshot(target));
}

// Only 720p DVCPRO HD holds its pictures in pairs: a clip of an odd number is recorded without its
// last picture, in its files as in its clip XML, which the clip-writer library's records say; the
// card then lists the clip and exports its pictures, at 50p and at 59.94p. One of a single picture is
// refused with that reason and leaves no file. AVC-Intra 50 and 100 720p clips at 50p and 59.94p keep
// every picture, one alone included, with no such record, and a card of one such picture exports.
TEST_F(KivoExportRefusals, Only720pDvcproHdClipsHoldTheirPicturesInPairs) {
    struct Coding {
        const char* what;
        int32_t compression, rate;  // the library's codes: 3 DVCPRO 100, 4 and 6 AVC-Intra 50 and 100 at 720
                                    // lines; 3 720p/50, 2 720p/59.94
        const char* size;
        const char* fps;
        size_t lead, frameSize;  // x264 leads each picture with the parameter sets the card keeps once
        unsigned samplesPerFrame;
        int exported;  // -1, or the position of the coding's own format in the writer's list for the
                       // project, to which the card of its exported case is exported
    } codings[] = {{"DVCPRO HD 720p/50", 3, 3, "960x720", "50", 0, 288000, 960, 0},
                   {"DVCPRO HD 720p/59.94", 3, 2, "960x720", "60000/1001", 0, 240000, 801, 0},
                   {"AVC-Intra 50 720p/50", 4, 3, "960x720", "50", 512, 140288, 960, -1},
                   {"AVC-Intra 50 720p/59.94", 4, 2, "960x720", "60000/1001", 512, 116224, 801, 1},
                   {"AVC-Intra 100 720p/50", 6, 3, "1280x720", "50", 512, 284160, 960, 2},
                   {"AVC-Intra 100 720p/59.94", 6, 2, "1280x720", "60000/1001", 512, 236032, 801, -1}};
    const std::string pairs = "a 50p or 59.94p clip holds its pictures in pairs";
    // ffprobe's answer for the picture stream of `file`, its pictures counted by decoding them. (Its
    // reader says it misses the offset of the picture after a one-picture AVC-Intra file's last: the
    // file's second index segment, for the pictures after the first, then announces none.)
    const auto probed = [](const std::string& file, const char* entries) {
        std::string said = vesk_test::Run(std::string("ffprobe -v error -select_streams v -count_frames -show_entries "
                                                      "stream=") + entries + " -of csv=p=0 " + Quoted(file)).output;
        const std::string quirk = "failed to find absolute offset of ";
        if (said.rfind("[mxf @ ", 0) == 0 && said.find(quirk) < said.find('\n')) said.erase(0, said.find('\n') + 1);
        return said;
    };
    const auto videoFiles = [](const std::string& card) {
        std::vector<std::string> video;
        if (std::filesystem::is_directory(card + "/CONTENTS/VIDEO")) {
            for (const auto& e : std::filesystem::directory_iterator(card + "/CONTENTS/VIDEO")) video.push_back(e.path());
        }
        return video;
    };
    for (const Coding& coding : codings) {
        SCOPED_TRACE(coding.what);
        const std::string work = m_Work + "/" + std::to_string(coding.compression) + "-" + std::to_string(coding.rate);
        std::filesystem::create_directories(work);
        const bool dv = coding.compression == 3;
        const std::string stream = work + "/v.bin", raw = work + "/in.yuv";
        const std::string intra = coding.compression == 4 ? "50 --input-csp i420 --output-csp i420"
                                                          : "100 --input-csp i422 --output-csp i422";
        const std::vector<Bytes> all = FramesOf(
            dv ? std::string("ffmpeg -y -v error -f lavfi -i testsrc=size=960x720:rate=") + coding.fps +
                     " -frames:v 3 -pix_fmt yuv422p -c:v dvvideo -threads 2 -f dv " + Quoted(stream)
               : std::string("ffmpeg -y -v error -f lavfi -i testsrc2=size=") + coding.size + ":rate=" + coding.fps +
                     " -frames:v 3 -pix_fmt " + (coding.compression == 4 ? "yuv420p10le" : "yuv422p10le") +
                     " -f rawvideo " + Quoted(raw) + " && x264 --quiet --avcintra-class " + intra +
                     " --threads 2 --input-res " + coding.size + " --input-depth 10 --output-depth 10 --fps " +
                     coding.fps + " -o " + Quoted(stream) + " " + Quoted(raw) + " 2>/dev/null",
            stream, coding.lead, coding.frameSize, 3);
        ASSERT_EQ(all.size(), 3u);
        struct Case {
            unsigned pictures;
            const char* recorded;  // Record's answer
            std::string said;  // a record of the library; empty: none of a picture left out or of pairs
            long stored;  // pictures in the card's file
            bool exported;  // the card is exported when its coding has a position
        };
        const std::vector<Case> cases =
            dv ? std::vector<Case>{{3, "", "picture 2 left out: " + pairs, 2, true},
                                   {1, "closing the clip failed", pairs + ", and this one has 1", 0, false}}
               : std::vector<Case>{{3, "", "", 3, false}, {1, "", "", 1, true}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.pictures);
            const std::string card = work + "/" + std::to_string(c.pictures);
            std::filesystem::create_directories(card);
            kivo_middle_common::LogCapture records;
            EXPECT_EQ(Record(card, {"odd", coding.compression, coding.rate, 1, coding.samplesPerFrame},
                             std::vector<Bytes>(all.begin(), all.begin() + c.pictures)),
                      c.recorded);
            bool said = false, pairsSaid = false;
            for (const auto& record : records.Records()) {
                said = said || (!c.said.empty() && Has(record.message, c.said));
                pairsSaid = pairsSaid || Has(record.message, pairs) ||
                            (record.message.rfind("picture ", 0) == 0 && Has(record.message, " left out"));
            }
            EXPECT_EQ(said, !c.said.empty());
            EXPECT_EQ(pairsSaid, !c.said.empty());
            const std::vector<std::string> video = videoFiles(card);
            if (c.stored == 0) {
                EXPECT_TRUE(video.empty());
                EXPECT_TRUE(Listed(card).empty());
                continue;
            }
            ASSERT_EQ(video.size(), 1u);
            EXPECT_EQ(probed(video[0], "nb_read_frames"), std::to_string(c.stored) + "\n");
            // The card's own listing reads the clip whole, with nothing to say.
            const auto listing = vesk_test::Run("( " + std::string(VESK_VESKHOST) + " clips " + Quoted(VESK_BRANNIC) +
                                                " " + Quoted(card) + " 2>&1 >/dev/null )");
            EXPECT_EQ(listing.exitCode, 0) << listing.output;
            EXPECT_EQ(Listed(card), std::vector<std::string>{"odd"});
            if (coding.exported < 0 || !c.exported) continue;
            // The card exports to its own coding: one clip of the pictures it keeps.
            const std::string target = card + "-out";
            std::filesystem::create_directories(target);
            const Exported run = Export(card, target, coding.exported);
            EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
            EXPECT_TRUE(Has(run.out, "clip 0: " + std::to_string(c.stored) + " frames, 1 sound tracks\n1 clips written, "
                                     "0 refused\n")) << run.out << run.err;
            EXPECT_EQ(Listed(target), std::vector<std::string>{"odd"});
            const std::vector<std::string> written = videoFiles(target);
            ASSERT_EQ(written.size(), 1u);
            std::string shape = coding.size;  // "W,H", as ffprobe prints them
            std::replace(shape.begin(), shape.end(), 'x', ',');
            EXPECT_EQ(probed(written[0], "codec_name,width,height,nb_read_frames"),
                      (dv ? "dvvideo," : "h264,") + shape + "," + std::to_string(c.stored) + "\n");
            if (!dv) continue;
            // DV frames pass through: the card's, byte for byte.
            const std::string md5 = " -map 0:v -c copy -f framemd5 - | grep -v '^#' | cut -d, -f6";
            const std::string stored = vesk_test::Run("ffmpeg -v error -i " + Quoted(video[0]) + md5).output;
            EXPECT_EQ(std::count(stored.begin(), stored.end(), '\n'), c.stored);
            EXPECT_EQ(vesk_test::Run("ffmpeg -v error -i " + Quoted(written[0]) + md5).output, stored);
        }
    }
}

// A DVCPRO HD 720p shot of six pictures spanned over two cards after the third loses no picture
// between them and says nothing of pictures left out: the first card keeps two, the third picture
// opens the second card, whose timecode follows on. Each card lists its clip, and the two hold the
// shot's pictures in order.
TEST_F(KivoExportRefusals, ADvcproHdShotSpannedAfterAnOddPictureLosesNone) {
    const kivo_card::Tovrin& t = kivo_card::TovrinLibrary();
    ASSERT_TRUE(t.loaded && t.NextClip);
    const std::string stream = m_Work + "/v.dv";
    const std::vector<Bytes> frames = FramesOf("ffmpeg -y -v error -f lavfi -i testsrc=size=960x720:rate=50 -frames:v 6 "
                                               "-pix_fmt yuv422p -c:v dvvideo -threads 2 -f dv " + Quoted(stream),
                                               stream, 0, 288000, 6);
    ASSERT_EQ(frames.size(), 6u);
    const std::string first = m_Work + "/first", second = m_Work + "/second";
    std::filesystem::create_directories(first);
    std::filesystem::create_directories(second);
    const Bytes sound = Tone(m_Work + "/tone.raw", 5760);
    ASSERT_EQ(sound.size(), 11520u);
    kivo_middle_common::LogCapture records;
    TvrHandleTag* h = nullptr;
    ASSERT_EQ(OpenClip(t, {"spanned", 3, 3, 1, 960}, first, &h), "");  // 720p/50, DVCPRO 100
    // Three pictures and their sound (960 samples each), then three more on the next card.
    const auto feed = [&](unsigned from, unsigned to) {
        for (unsigned i = from; i < to; ++i) {
            ASSERT_EQ(t.WriteVideo(h, frames[i].data(), static_cast<uint32_t>(frames[i].size())), 0) << i;
        }
        ASSERT_EQ(t.WriteAudio(h, 0, sound.data() + 1920 * from, 1920 * (to - from)), 0);
    };
    feed(0, 3);
    ASSERT_EQ(t.NextClip(h, second.c_str(), "SERIAL0002"), 0);
    feed(3, 6);
    ASSERT_EQ(t.Close(h), 0);
    for (const auto& record : records.Records()) {
        EXPECT_FALSE(Has(record.message, " left out")) << record.message;
    }

    // Each card lists its clip with nothing to say; the pictures of both, decoded, are the shot's.
    std::string decoded;
    const std::string md5 = " -map 0:v -f framemd5 - | grep -v '^#' | cut -d, -f6";
    const std::pair<std::string, unsigned> cards[] = {{first, 2u}, {second, 4u}};
    for (const auto& [card, pictures] : cards) {
        SCOPED_TRACE(card);
        const auto listing = vesk_test::Run("( " + std::string(VESK_VESKHOST) + " clips " + Quoted(VESK_BRANNIC) + " " +
                                            Quoted(card) + " 2>&1 >/dev/null )");
        EXPECT_EQ(listing.exitCode, 0) << listing.output;
        EXPECT_EQ(Listed(card), std::vector<std::string>{"spanned"});
        std::vector<std::string> video;
        for (const auto& e : std::filesystem::directory_iterator(card + "/CONTENTS/VIDEO")) video.push_back(e.path());
        ASSERT_EQ(video.size(), 1u);
        const std::string those = vesk_test::Run("ffmpeg -v error -i " + Quoted(video[0]) + md5).output;
        EXPECT_EQ(std::count(those.begin(), those.end(), '\n'), static_cast<long>(pictures));
        decoded += those;
        // The second card's clip begins where the first's two pictures (one timecode frame) end.
        EXPECT_EQ(vesk_test::FfprobeTimecode(video[0]), card == first ? "01:00:00:00" : "01:00:00:01");
    }
    EXPECT_EQ(decoded, vesk_test::Run("ffmpeg -v error -i " + Quoted(stream) + md5).output);
}

// A DV 480i shot of five pictures recorded over three cards, 1, 1 and 3 pictures, so that the later
// cards begin off the five-picture sound cadence: the cards' sound joined is the shot's, each
// sample once, and the recording (of ffmpeg's frames, without user bits) says nothing. The second
// card, exported alone, gives a clip of its own picture and sound at its own start timecode, which
// lists again.
TEST_F(KivoExportRefusals, ALaterCardOfASpannedShotExportsAlone) {
    const kivo_card::Tovrin& t = kivo_card::TovrinLibrary();
    ASSERT_TRUE(t.loaded && t.NextClip);
    const std::string stream = m_Work + "/v.dv";
    const std::vector<Bytes> frames = FramesOf("ffmpeg -y -v error -f lavfi -i testsrc=size=720x480:rate=30000/1001 "
                                               "-frames:v 5 -pix_fmt yuv411p -c:v dvvideo -threads 2 -f dv " +
                                                   Quoted(stream),
                                               stream, 0, 120000, 5);
    ASSERT_EQ(frames.size(), 5u);
    const Bytes sound = Tone(m_Work + "/tone.raw", 8008);
    ASSERT_EQ(sound.size(), 16016u);
    kivo_middle_common::LogCapture records;
    TvrHandleTag* h = nullptr;
    const unsigned spans[3] = {1, 1, 3};
    std::vector<std::string> cards;
    unsigned frame = 0;
    for (unsigned s = 0; s < 3; ++s) {
        cards.push_back(m_Work + "/card" + std::to_string(s));
        std::filesystem::create_directories(cards.back());
        const std::string serial = "SERIAL000" + std::to_string(s);
        if (s == 0) {
            ASSERT_EQ(OpenClip(t, {"spanned", 0, 0, 0, 1602}, cards.back(), &h, serial.c_str()), "");  // 480i/59.94, DV
        } else {
            ASSERT_EQ(t.NextClip(h, cards.back().c_str(), serial.c_str()), 0);
        }
        // Each span's pictures, then their sound: 1600, 1604, 1600, 1604 and 1600 samples.
        const unsigned from = frame;
        for (unsigned i = 0; i < spans[s]; ++i, ++frame) {
            ASSERT_EQ(t.WriteVideo(h, frames[frame].data(), static_cast<uint32_t>(frames[frame].size())), 0);
        }
        const auto sampleAt = [](unsigned f) { return std::vector<unsigned>{0, 1600, 3204, 4804, 6408, 8008}[f]; };
        ASSERT_EQ(t.WriteAudio(h, 0, sound.data() + 2 * sampleAt(from), 2 * (sampleAt(frame) - sampleAt(from))), 0);
    }
    ASSERT_EQ(t.Close(h), 0);
    // ffmpeg's frames carry no user bits, which is no fault; every sample is taken.
    for (const auto& record : records.Records()) ADD_FAILURE() << record.message;

    const std::string md5 = " -map 0:v -f framemd5 - | grep -v '^#' | cut -d, -f6";
    auto only = [](const std::string& card, const char* folder) {
        std::vector<std::string> files;
        for (const auto& e : std::filesystem::directory_iterator(card + "/CONTENTS/" + folder)) files.push_back(e.path());
        return files;
    };
    Bytes joined;
    for (const std::string& card : cards) {
        SCOPED_TRACE(card);
        const std::vector<std::string> audio = only(card, "AUDIO");
        ASSERT_EQ(audio.size(), 1u);
        const std::string raw = m_Work + "/back.raw";
        ASSERT_EQ(vesk_test::Run("ffmpeg -y -v error -i " + Quoted(audio[0]) + " -map 0:a -f s16le " + Quoted(raw))
                      .exitCode,
                  0);
        const Bytes back = vesk_test::ReadFileBytes(raw);
        joined.insert(joined.end(), back.begin(), back.end());
    }
    EXPECT_EQ(joined.size(), sound.size());
    EXPECT_TRUE(joined == sound) << "the cards' sound joined is not the shot's";

    // The second card alone: one clip, its own picture, at the timecode it starts at.
    const std::string target = m_Work + "/target";
    std::filesystem::create_directories(target);
    const Exported run = Export(cards[1], target, 0);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(Has(run.out, "1 clips written, 0 refused")) << run.out << run.err;
    const auto listing = vesk_test::Run("( " + std::string(VESK_VESKHOST) + " clips " + Quoted(VESK_BRANNIC) + " " +
                                        Quoted(target) + " 2>&1 >/dev/null )");
    EXPECT_EQ(listing.exitCode, 0) << listing.output;
    EXPECT_EQ(Listed(target).size(), 1u);
    ASSERT_TRUE(std::filesystem::is_directory(target + "/CONTENTS/VIDEO"));
    const std::vector<std::string> video = only(target, "VIDEO");
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(vesk_test::Run("ffmpeg -v error -i " + Quoted(video[0]) + md5).output,
              vesk_test::Run("ffmpeg -v error -i " + Quoted(only(cards[1], "VIDEO")[0]) + md5).output);
    EXPECT_EQ(vesk_test::FfprobeTimecode(video[0]), vesk_test::FfprobeTimecode(only(cards[1], "VIDEO")[0]));
    // Its sound is the card's, as far as a clip of one picture, beginning a shot, holds (1600 samples).
    const std::vector<std::string> audio = only(target, "AUDIO");
    ASSERT_EQ(audio.size(), 1u);
    const std::string raw = m_Work + "/exported.raw";
    ASSERT_EQ(vesk_test::Run("ffmpeg -y -v error -i " + Quoted(audio[0]) + " -map 0:a -f s16le " + Quoted(raw)).exitCode,
              0);
    EXPECT_TRUE(vesk_test::ReadFileBytes(raw) == Bytes(sound.begin() + 2 * 1600, sound.begin() + 2 * 3200));
    EXPECT_EQ(vesk_test::FfprobeTimecode(only(cards[1], "VIDEO")[0]), "01:00:00;01");
}

// A card folder the export cannot use is named with the system's cause, and the target is left as it
// was: a picture folder that is a file, a read-only thumbnail folder.
TEST_F(KivoExportRefusals, CardFoldersItCannotUseAreNamedWithTheirCause) {
    const std::string card = m_Work + "/card";
    std::filesystem::create_directories(card);
    ASSERT_EQ(Record(card, {"five", 0, 1, 1, 1920}, Dv576(m_Work, "yuv420p", 2)), "");
    {
        const std::string target = m_Work + "/file";
        std::filesystem::create_directories(target + "/CONTENTS");
        vesk_test::WriteFileBytes(target + "/CONTENTS/VIDEO", Bytes{'x'});
        const std::map<std::string, Bytes> before = Snapshot(target);
        const Exported run = Export(card, target, 0);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(Has(run.err, target + "/CONTENTS/VIDEO/: cannot be made: it is there and is not a folder"))
            << run.err;
        EXPECT_TRUE(Has(run.err, "clip 0 (five) refused: BeginClip failed")) << run.err;
        EXPECT_EQ(Listing(Snapshot(target)), Listing(before));
    }
    const std::string target = m_Work + "/icon";
    std::filesystem::create_directories(target + "/CONTENTS/ICON");
    const Mount mount(target + "/CONTENTS/ICON", "size=64k,ro");
    if (!mount.Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    const Exported run = Export(card, target, 0);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Has(run.err, target + "/CONTENTS/ICON/")) << run.err;
    EXPECT_TRUE(Has(run.err, ".BMP: cannot be created: Read-only file system")) << run.err;
    EXPECT_TRUE(Listed(target).empty());
}

}  // namespace
