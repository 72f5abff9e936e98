// MXF header metadata read as AAF objects, checked against what ffprobe reads from the same files,
// and hostile headers refused without harm.
#include <algorithm>
#include <cstdio>
#include <sstream>
#include <vector>

#include "aaf_test_support.h"
#include "kit_fixtures.h"
#include "vesk_test/support.h"

namespace {

using aaftest::Com;

// Widens byte by byte without decoding, so only ASCII text comes out as the same characters; paths
// given to the by-path open go through here.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// The mob id a 64-digit UMID text stands for, by the system's convention.
aafMobID_t MobIdFromHex(const std::string& hex) {
    // Starts all zero, so a text shorter than 64 digits leaves the remaining bytes zero. The loop
    // stops at the last complete pair of digits.
    uint8_t umid[32] = {};
    for (size_t i = 0; i < 32 && 2 * i + 1 < hex.size(); ++i) {
        umid[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    }
    aafMobID_t id{};
    // The 32 bytes are taken in order: 12 of label, then length and the three instance bytes, then
    // 16 of material number.
    std::memcpy(id.SMPTELabel, umid, 12);
    id.length = umid[12];
    id.instanceHigh = umid[13];
    id.instanceMid = umid[14];
    id.instanceLow = umid[15];
    // The numeric parts are assembled high byte first, so the result does not depend on the host's
    // byte order: bytes 01 02 03 04 give Data1 0x01020304.
    id.material.Data1 = uint32_t(umid[16]) << 24 | uint32_t(umid[17]) << 16 | uint32_t(umid[18]) << 8 | umid[19];
    id.material.Data2 = static_cast<uint16_t>(umid[20] << 8 | umid[21]);
    id.material.Data3 = static_cast<uint16_t>(umid[22] << 8 | umid[23]);
    std::memcpy(id.material.Data4, umid + 24, 8);
    return id;
}

// Takes the value after the first `"name": ` in ffprobe's JSON, quoted or bare, up to the next
// quote, comma or newline. `"time_base": "1/25"` gives 1/25 and `"width": 1280,` gives 1280. A
// missing name gives an empty string, and later occurrences are never looked at, so the caller
// must narrow the text to the stream it wants.
std::string Field(const std::string& text, const std::string& name) {
    const std::string key = "\"" + name + "\": ";
    size_t at = text.find(key);
    if (at == std::string::npos) {
        return std::string();
    }
    at += key.size();
    if (at < text.size() && text[at] == '"') {
        ++at;
    }
    const size_t end = text.find_first_of("\",\n", at);
    return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// What ffprobe reads from a file.
struct Probe {
    aafMobID_t material{};
    aafMobID_t file{};
    aafLength_t frames = 0;
    // Units per second, the inverse of ffprobe's time base; it stays 0/1 when no time base was
    // found.
    aafRational_t rate{0, 1};
    std::string timecode;
    uint32_t width = 0, height = 0, sampleRate = 0;
};

// Runs ffprobe once and picks the values out of its JSON as text. Package-level values are
// searched in the whole output, stream values only in the chosen stream's slice.
Probe RunProbe(const std::string& path) {
    const auto result = vesk_test::Run("ffprobe -v error -show_format -show_streams -of json " +
                                       vesk_test::ShellQuote(path));
    EXPECT_EQ(result.exitCode, 0);
    // Tracks of companion files show up as streams without a codec; the file's own is the first
    // stream with one.
    const std::string& whole = result.output;
    std::string out = whole;
    // Cuts the output at each "index" key: a slice runs from one key to the next, the last one to
    // the end of the text. If no slice has a codec name, `out` stays the whole output.
    for (size_t at = whole.find("\"index\": "); at != std::string::npos;) {
        const size_t next = whole.find("\"index\": ", at + 1);
        const std::string stream = whole.substr(at, next == std::string::npos ? std::string::npos : next - at);
        if (!Field(stream, "codec_name").empty()) {
            out = stream;
            break;
        }
        at = next;
    }
    Probe probe;
    // ffprobe prints a UMID with a leading 0x, which substr(2) drops before the digits are paired.
    probe.material = MobIdFromHex(Field(whole, "material_package_umid").substr(2));
    probe.file = MobIdFromHex(Field(out, "file_package_umid").substr(2));
    // The "0" in front makes an absent field parse as 0 instead of throwing, and leaves present
    // numbers unchanged because the conversion is decimal. Sound files rely on this for width and
    // height, video files for the sample rate.
    probe.frames = std::stoll("0" + Field(out, "duration_ts"));
    const std::string base = Field(out, "time_base");
    const size_t slash = base.find('/');
    if (slash != std::string::npos) {
        // The time base is turned over to get a rate: 1/25 becomes 25/1 and 1/48000 becomes
        // 48000/1.
        probe.rate = aafRational_t{std::stoi(base.substr(slash + 1)), std::stoi(base.substr(0, slash))};
    }
    probe.timecode = Field(whole, "timecode");
    probe.width = static_cast<uint32_t>(std::stoul("0" + Field(out, "width")));
    probe.height = static_cast<uint32_t>(std::stoul("0" + Field(out, "height")));
    probe.sampleRate = static_cast<uint32_t>(std::stoul("0" + Field(out, "sample_rate")));
    return probe;
}

// Compares every byte of the two ids, label and instance number included, not just the material
// part.
bool operator==(const aafMobID_t& a, const aafMobID_t& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// What Collect finds through the AAF interfaces. The -1 lengths and the zero rates mark values
// that were not read, so a missing object shows up as a mismatch in the tests.
struct Read {
    bool haveMaster = false, haveFile = false;
    aafMobID_t material{}, file{}, clipSource{};
    aafRational_t rate{0, 0};
    aafLength_t length = -1, descriptorLength = -1;
    // A frame rate of 0 makes TimecodeText give an empty string, which equals what Probe holds
    // when ffprobe reports no timecode.
    aafTimecode_t timecode{-1, 0, 0};
    aafUInt32 width = 0, height = 0;
    aafFrameLayout_t layout = kAAFFullFrame;
    aafRational_t audioRate{0, 0};
    std::wstring product;
};

// Gathers the slots by stepping the enumerator until it returns anything but success, so an error
// ends the list just as its end does.
std::vector<Com<IAAFMobSlot>> Slots(IAAFMob* mob) {
    std::vector<Com<IAAFMobSlot>> slots;
    Com<IEnumAAFMobSlots> walk;
    EXPECT_OK(mob->GetSlots(&walk));
    Com<IAAFMobSlot> slot;
    while (walk->NextOne(&slot) == AAFRESULT_SUCCESS) {
        slots.push_back(slot);
    }
    return slots;
}

// Walks all mobs once, filling in the master mob's and file mob's values as they turn up, and
// settles which clip counts only after the walk. If several mobs of one kind are present, the last
// one visited wins.
Read Collect(IAAFFile* file) {
    Read read;
    // The master mob may also list the tracks of companion files; the file's own track is the one
    // whose clip refers to the file's source mob.
    struct Clip {
        aafMobID_t source{};
        aafRational_t rate{0, 0};
        aafLength_t length = -1;
    };
    // Kept until the walk is over, because a clip can be matched only once the file mob's id is
    // known, and that mob may come after the master mob.
    std::vector<Clip> clips;
    Com<IAAFHeader> header;
    EXPECT_OK(file->GetHeader(&header));
    Com<IAAFIdentification> ident;
    if (header->GetIdentificationAt(0, &ident) == AAFRESULT_SUCCESS) {
        wchar_t name[128] = {};
        // The size is passed in bytes, not characters, hence sizeof on a wchar_t array.
        EXPECT_OK(ident->GetProductName(name, sizeof name));
        read.product = name;
    }
    Com<IEnumAAFMobs> mobs;
    EXPECT_OK(header->GetMobs(nullptr, &mobs));
    Com<IAAFMob> mob;
    while (mobs->NextOne(&mob) == AAFRESULT_SUCCESS) {
        aafMobID_t id{};
        EXPECT_OK(mob->GetMobID(&id));
        Com<IAAFSourceMob> source = mob.As<IAAFSourceMob>(IID_IAAFSourceMob);
        // The kind of a mob is told by the interface it answers to; a mob that is neither master
        // nor source is passed over.
        if (mob.As<IAAFMasterMob>(IID_IAAFMasterMob)) {
            read.haveMaster = true;
            read.material = id;
            for (Com<IAAFMobSlot>& slot : Slots(mob.get())) {
                Com<IAAFSegment> segment;
                EXPECT_OK(slot->GetSegment(&segment));
                Com<IAAFSequence> sequence = segment.As<IAAFSequence>(IID_IAAFSequence);
                Com<IEnumAAFComponents> parts;
                // Only slots holding a sequence are looked into; others add neither clip nor
                // timecode.
                if (!sequence || sequence->GetComponents(&parts) != AAFRESULT_SUCCESS) {
                    continue;
                }
                Com<IAAFComponent> part;
                while (parts->NextOne(&part) == AAFRESULT_SUCCESS) {
                    if (Com<IAAFSourceClip> clip = part.As<IAAFSourceClip>(IID_IAAFSourceClip)) {
                        Clip c;
                        aafSourceRef_t ref{};
                        EXPECT_OK(clip->GetSourceReference(&ref));
                        c.source = ref.sourceID;
                        // The edit rate belongs to the slot, while the length is the clip's. They
                        // are stored together because the length counts units of that rate.
                        EXPECT_OK(slot.As<IAAFTimelineMobSlot>(IID_IAAFTimelineMobSlot)->GetEditRate(&c.rate));
                        EXPECT_OK(part->GetLength(&c.length));
                        clips.push_back(c);
                    }
                    if (Com<IAAFTimecode> tc = part.As<IAAFTimecode>(IID_IAAFTimecode)) {
                        // A timecode may sit in a different slot from the clip, so it goes
                        // straight into the result and is not tied to a Clip.
                        EXPECT_OK(tc->GetTimecode(&read.timecode));
                    }
                }
            }
        } else if (source) {
            Com<IAAFEssenceDescriptor> essence;
            if (source->GetEssenceDescriptor(&essence) != AAFRESULT_SUCCESS) {
                continue;  // a tape or other physical source
            }
            Com<IAAFFileDescriptor> descriptor = essence.As<IAAFFileDescriptor>(IID_IAAFFileDescriptor);
            if (!descriptor) {
                continue;
            }
            // Set only once the descriptor has proved to be a file descriptor, so a source mob for
            // a tape cannot be mistaken for the file's own.
            read.haveFile = true;
            read.file = id;
            EXPECT_OK(descriptor->GetLength(&read.descriptorLength));
            if (auto image = essence.As<IAAFDigitalImageDescriptor>(IID_IAAFDigitalImageDescriptor)) {
                // The height comes before the width in this call.
                EXPECT_OK(image->GetStoredView(&read.height, &read.width));
                EXPECT_OK(image->GetFrameLayout(&read.layout));
            }
            if (auto sound = essence.As<IAAFSoundDescriptor>(IID_IAAFSoundDescriptor)) {
                EXPECT_OK(sound->GetAudioSamplingRate(&read.audioRate));
            }
        }
    }
    for (const Clip& c : clips) {
        // A lone clip is taken whatever it refers to: the hand-built headers have no file mob, yet
        // their length and rate must be read. ExpectMatchesProbe checks the reference separately
        // through clipSource.
        if (clips.size() == 1 || std::memcmp(&c.source, &read.file, sizeof c.source) == 0) {
            read.clipSource = c.source;
            read.rate = c.rate;
            read.length = c.length;
        }
    }
    return read;
}

std::string TimecodeText(const aafTimecode_t& tc) {
    // Also keeps the divisions below from dividing by zero.
    if (tc.fps == 0) {
        return "";
    }
    const long long f = tc.startFrame;
    char text[64];
    // Splits the frame count without drop-frame counting. At 25 frames a second, 900005 gives
    // 900005 / 90000 = 10 hours, 600 % 60 = 0 minutes, 36000 % 60 = 0 seconds and 5 frames left,
    // so 10:00:00:05.
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld:%02lld", f / (3600LL * tc.fps), f / (60LL * tc.fps) % 60,
                  f / tc.fps % 60, f % tc.fps);
    return text;
}

class MxfRead : public aaftest::AafTest {};

// A read-only storage over bytes in memory, counting its references.
class MemoryStorage final : public IAAFRawStorage, public IAAFRandomRawStorage {
public:
    explicit MemoryStorage(std::vector<uint8_t> bytes) : m_Bytes(std::move(bytes)) {}
    HRESULT QueryInterface(REFIID iid, void** out) override {
        // Both base interfaces derive from IUnknown, so one of them has to be chosen. Giving the
        // IAAFRawStorage pointer each time keeps the object's identity the same for callers that
        // compare IUnknown pointers.
        if (iid == IID_IUnknown || iid == IID_IAAFRawStorage) {
            *out = static_cast<IAAFRawStorage*>(this);
        } else if (iid == IID_IAAFRandomRawStorage) {
            *out = static_cast<IAAFRandomRawStorage*>(this);
        } else {
            return AAFRESULT_NOINTERFACE;
        }
        ++m_Count;
        return AAFRESULT_SUCCESS;
    }
    uint32_t AddRef() override { return ++m_Count; }
    uint32_t Release() override {
        // The count is kept in a local because the member is gone once the object has deleted
        // itself.
        const uint32_t left = --m_Count;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    HRESULT IsReadable(aafBoolean_t* out) override { return *out = kAAFTrue, AAFRESULT_SUCCESS; }
    // Only positioned reading through ReadAt is provided; the sequential calls and all writing are
    // refused.
    HRESULT Read(aafMemPtr_t, aafUInt32, aafUInt32*) override { return AAFRESULT_NOT_IMPLEMENTED; }
    HRESULT IsWriteable(aafBoolean_t* out) override { return *out = kAAFFalse, AAFRESULT_SUCCESS; }
    HRESULT Write(aafMemConstPtr_t, aafUInt32, aafUInt32*) override { return AAFRESULT_NOT_IMPLEMENTED; }
    HRESULT Synchronize() override { return AAFRESULT_SUCCESS; }
    HRESULT ReadAt(aafUInt64 at, aafMemPtr_t buffer, aafUInt32 size, aafUInt32* read) override {
        // Records the size asked for, before it is cut to what is there, so an oversized request
        // shows even on a tiny file.
        largest = std::max(largest, size);
        // The offset is limited to the end while still 64 bits wide, so narrowing it to size_t
        // cannot wrap it back into the data.
        const size_t from = static_cast<size_t>(std::min<aafUInt64>(at, m_Bytes.size()));
        // A read crossing the end is shortened and still succeeds: 32 bytes asked at offset 90 of
        // 100 give 10, and at or past the end 0. The caller must look at the returned count.
        const size_t take = std::min<size_t>(size, m_Bytes.size() - from);
        std::memcpy(buffer, m_Bytes.data() + from, take);
        *read = static_cast<aafUInt32>(take);
        return AAFRESULT_SUCCESS;
    }
    HRESULT WriteAt(aafUInt64, aafMemConstPtr_t, aafUInt32, aafUInt32*) override { return AAFRESULT_NOT_IMPLEMENTED; }
    HRESULT GetSize(aafUInt64* out) override { return *out = m_Bytes.size(), AAFRESULT_SUCCESS; }
    HRESULT IsExtendable(aafBoolean_t* out) override { return *out = kAAFFalse, AAFRESULT_SUCCESS; }
    HRESULT GetExtent(aafUInt64* out) override { return GetSize(out); }
    HRESULT SetExtent(aafUInt64) override { return AAFRESULT_NOT_IMPLEMENTED; }

    aafUInt32 largest = 0;  // the largest single read asked for

private:
    // Private, so the object can be created only with new and ends only through Release.
    ~MemoryStorage() = default;
    std::vector<uint8_t> m_Bytes;
    // Starts at one for the creator, which must give that reference up with Release.
    uint32_t m_Count = 1;
};

// The runtime's own path: a page cache over the storage, a file on it, then Open.
HRESULT OpenOnStorage(std::vector<uint8_t> bytes, Com<IAAFFile>& file, aafUInt32* largestRead = nullptr) {
    // This reference is held until the end of the function, so that `largest` can still be read
    // whatever the calls below did with theirs.
    auto* storage = new MemoryStorage(std::move(bytes));
    Com<IAAFRawStorage> cached;
    // Two pages of 0x8000 bytes (32 KiB) each. The page size is also the limit the refusal test
    // sets for a single read.
    HRESULT hr = AAFCreateRawStorageCached(storage, 2, 0x8000, &cached);
    if (hr == AAFRESULT_SUCCESS) {
        // Each step runs only if the one before it succeeded, and the first failure is what the
        // caller gets. `file` may already be set when Open is the step that fails.
        hr = AAFCreateAAFFileOnRawStorage(cached.get(), kAAFFileExistence_existing, kAAFFileAccess_read, nullptr, 0,
                                          nullptr, &file);
    }
    if (hr == AAFRESULT_SUCCESS) {
        hr = file->Open();
    }
    if (largestRead != nullptr) {
        *largestRead = storage->largest;
    }
    // Must come after `largest` has been copied out, since this may be the last reference and
    // delete the storage.
    storage->Release();
    return hr;
}

// Opens `path` both ways (by path, and over the cached raw storage then Open).
std::vector<Read> ReadBothWays(const std::string& path) {
    std::vector<Read> reads;
    Com<IAAFFile> byPath;
    EXPECT_OK(AAFFileOpenExistingRead(Wide(path).c_str(), 0, &byPath));
    // EXPECT_OK does not stop the test, so a failed open has to be kept from Collect here; the
    // size check at the end then reports the missing reading too.
    if (byPath) {
        reads.push_back(Collect(byPath.get()));
    }
    Com<IAAFFile> onStorage;
    EXPECT_OK(OpenOnStorage(vesk_test::ReadFileBytes(path), onStorage));
    if (onStorage) {
        reads.push_back(Collect(onStorage.get()));
        // OpenOnStorage has already opened the file, so a second Open must be turned down with
        // this particular code.
        EXPECT_EQ(onStorage->Open(), AAFRESULT_ALREADY_OPEN);
    }
    EXPECT_EQ(reads.size(), 2u);
    return reads;
}

// What both reading paths give for `path` against what ffprobe reads from it.
void ExpectMatchesProbe(const std::string& path, bool video) {
    const Probe probe = RunProbe(path);
    for (const Read& read : ReadBothWays(path)) {
        // ASSERT macros return from this function only, so the test calling it carries on with its
        // next case.
        ASSERT_TRUE(read.haveMaster);
        ASSERT_TRUE(read.haveFile);
        EXPECT_TRUE(read.material == probe.material);
        EXPECT_TRUE(read.file == probe.file);
        EXPECT_TRUE(read.clipSource == probe.file);
        EXPECT_FALSE(read.product.empty());
        // Both sides are text and may both be empty, so a file without a timecode passes only if
        // neither reading finds one.
        EXPECT_EQ(TimecodeText(read.timecode), probe.timecode);
        if (video) {
            // For video both readings count frames, so lengths and rates can be compared directly.
            EXPECT_EQ(read.length, probe.frames);
            EXPECT_EQ(read.descriptorLength, probe.frames);
            EXPECT_EQ(read.rate.numerator, probe.rate.numerator);
            EXPECT_EQ(read.rate.denominator, probe.rate.denominator);
            EXPECT_EQ(read.width, probe.width);
            // Separate fields store the height of one field; ffprobe gives the frame's.
            EXPECT_EQ(read.height * (read.layout == kAAFSeparateFields ? 2 : 1), probe.height);
        } else {
            EXPECT_EQ(read.audioRate.numerator, static_cast<aafInt32>(probe.sampleRate));
            EXPECT_EQ(read.audioRate.denominator, 1);
            EXPECT_GT(read.length, 0);
            // The sound's duration in seconds is the same in both readings.
            ASSERT_GT(read.rate.numerator, 0);
            ASSERT_GT(probe.rate.numerator, 0);
            // Edit units and samples differ, so the two durations are cross-multiplied instead of
            // divided, which keeps the comparison exact. With 3 units at 25/1 and 5760 samples at
            // 48000/1, both sides are 144000.
            EXPECT_EQ(static_cast<long long>(read.length) * read.rate.denominator * probe.rate.numerator,
                      static_cast<long long>(probe.frames) * probe.rate.denominator * read.rate.numerator);
        }
    }
}

TEST_F(MxfRead, FfmpegFilesMatchFfprobe) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("ffprobe");
    const std::string dir = vesk_test::ScratchDir();
    // Each row holds the ffmpeg arguments up to the output path, which is added quoted when the
    // command is run. The rows cover OP-Atom picture, OP-Atom sound and OP1a picture.
    const struct {
        const char* name;
        const char* args;
        bool video;
    } cases[] = {
        {"atom_v.mxf",
         "-f lavfi -i testsrc=size=1280x720:rate=25 -frames:v 3 -timecode 10:00:00:05 -c:v dnxhd -b:v 60M "
         "-pix_fmt yuv422p -f mxf_opatom",
         true},
        {"atom_a.mxf", "-f lavfi -i sine=r=48000 -t 0.12 -ac 1 -c:a pcm_s16le -timecode 00:00:01:00 -f mxf_opatom",
         false},
        {"op1a.mxf",
         "-f lavfi -i testsrc=size=352x288:rate=25 -frames:v 4 -timecode 01:00:00:10 -c:v mpeg2video -f mxf", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name;
        ASSERT_EQ(vesk_test::Run(std::string("ffmpeg -v error -y ") + c.args + " " + vesk_test::ShellQuote(path))
                      .exitCode,
                  0);
        ExpectMatchesProbe(path, c.video);
    }
}

// An MPEG picture descriptor is presented as one, with the coding items the writer gave: the
// profile and level and the longest distance between I pictures as ffprobe reads the stream.
TEST_F(MxfRead, MpegDescriptorsKeepTheirCoding) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("ffprobe");
    const std::string dir = vesk_test::ScratchDir();
    const struct {
        const char* name;
        const char* size;
        const char* flags;
        bool closed;
    } cases[] = {
        {"closed.mxf", "720x576", "-flags +cgop", true},
        {"open.mxf", "720x576", "", false},
        {"hd.mxf", "1920x1080", "-flags +cgop", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name;
        ASSERT_EQ(vesk_test::Run(std::string("ffmpeg -v error -y -f lavfi -i testsrc=size=") + c.size +
                                 ":rate=25 -frames:v 30 -c:v mpeg2video -pix_fmt yuv422p -g 12 -bf 2 " + c.flags +
                                 " -sc_threshold 1000000000 -b:v 20M -maxrate 20M -bufsize 4M -f mxf_opatom " +
                                 vesk_test::ShellQuote(path))
                      .exitCode,
                  0);
        const auto stream = vesk_test::Run("ffprobe -v error -show_entries stream=profile,level -of default=nw=1 " +
                                           vesk_test::ShellQuote(path));
        // The 0x80 added below holds only for this profile, so the encoder's choice is checked
        // first.
        ASSERT_NE(stream.output.find("profile=4:2:2"), std::string::npos) << stream.output;
        // The number starts 6 characters on, past "level="; a level of 5 gives 0x85.
        const size_t levelAt = stream.output.find("level=");
        ASSERT_NE(levelAt, std::string::npos);
        // The 4:2:2 profile is escaped; its level is the indication's low nibble.
        const auto profileAndLevel = static_cast<aafUInt8>(0x80 | std::stoi(stream.output.substr(levelAt + 6)));
        const auto frames = vesk_test::Run("ffprobe -v error -show_entries frame=pict_type -of default=nw=1 " +
                                           vesk_test::ShellQuote(path));
        aafUInt16 maxGOP = 0;
        int lastI = -1, index = 0;
        std::istringstream lines(frames.output);
        for (std::string line; std::getline(lines, line);) {
            // Other lines ffprobe may print are skipped, so that `index` counts pictures only.
            if (line.rfind("pict_type=", 0) != 0) {
                continue;
            }
            if (line == "pict_type=I") {
                if (lastI >= 0) {
                    maxGOP = std::max<aafUInt16>(maxGOP, static_cast<aafUInt16>(index - lastI));
                }
                lastI = index;
            }
            ++index;
        }
        // A short list of frames could hide the longest distance, so all 30 must have been seen.
        ASSERT_EQ(index, 30);
        ASSERT_GT(maxGOP, 0);
        Com<IAAFFile> file;
        ASSERT_OK(OpenOnStorage(vesk_test::ReadFileBytes(path), file));
        Com<IAAFHeader> header;
        ASSERT_OK(file->GetHeader(&header));
        // Asks for file mobs only, so the first one returned is the one that carries the essence
        // descriptor.
        aafSearchCrit_t criterion{};
        criterion.searchTag = kAAFByMobKind;
        criterion.tags.mobKind = kAAFFileMob;
        Com<IEnumAAFMobs> mobs;
        ASSERT_OK(header->GetMobs(&criterion, &mobs));
        Com<IAAFMob> mob;
        ASSERT_OK(mobs->NextOne(&mob));
        Com<IAAFEssenceDescriptor> essence;
        ASSERT_OK(mob.As<IAAFSourceMob>(IID_IAAFSourceMob)->GetEssenceDescriptor(&essence));
        Com<IAAFMPEGVideoDescriptor> mpeg = essence.As<IAAFMPEGVideoDescriptor>(IID_IAAFMPEGVideoDescriptor);
        ASSERT_TRUE(mpeg);
        // The same descriptor must also answer as a CDCI descriptor, the class MPEG descriptors
        // derive from, so that callers knowing only that one still work.
        ASSERT_TRUE(essence.As<IAAFCDCIDescriptor>(IID_IAAFCDCIDescriptor));
        aafUInt8 level = 0;
        EXPECT_OK(mpeg->GetProfileAndLevel(&level));
        EXPECT_EQ(level, profileAndLevel);
        aafUInt16 gop = 0;
        EXPECT_OK(mpeg->GetMaxGOP(&gop));
        EXPECT_EQ(gop, maxGOP);
        aafBoolean_t closed = kAAFFalse;
        EXPECT_OK(mpeg->GetClosedGOP(&closed));
        EXPECT_EQ(closed == kAAFTrue, c.closed);
        aafUInt32 bitRate = 0;
        EXPECT_OK(mpeg->GetBitRate(&bitRate));
        EXPECT_EQ(bitRate, 20000000u);
        // Starts at the opposite of the expected value, so a call that succeeds without writing
        // the result is noticed.
        aafBoolean_t lowDelay = kAAFTrue;
        EXPECT_OK(mpeg->GetLowDelay(&lowDelay));
        EXPECT_EQ(lowDelay, kAAFFalse);
    }
}

// Files the kit's own OP-Atom writers make read the same way; the package UMID the writer was
// given comes out as a mob id by the convention.
TEST_F(MxfRead, KitWrittenFilesMatchFfprobe) {
    VESK_REQUIRE_TOOL("ffprobe");
    const std::string dir = vesk_test::ScratchDir();
    const struct {
        const char* name;
        // Each writer makes one file in the given directory and returns its path and UMID; an
        // empty path means it failed, with the reason in `error`.
        kitfixtures::KitFile (*write)(const std::string&);
        bool video;
    } cases[] = {
        {"DV", &kitfixtures::WriteDV, true},
        {"AVC-Intra", &kitfixtures::WriteAVCIntra, true},
        {"PCM", &kitfixtures::WritePCM, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const kitfixtures::KitFile file = c.write(dir);
        if (file.path.empty()) {
            // Records the failure and goes on, so one broken writer does not keep the others from
            // being tested.
            ADD_FAILURE() << file.error;
            continue;
        }
        ExpectMatchesProbe(file.path, c.video);
        const aafMobID_t given = MobIdFromHex(file.umidHex);
        // The file is read again to compare with the id the writer was handed, which does not
        // depend on ffprobe.
        for (const Read& read : ReadBothWays(file.path)) {
            EXPECT_EQ(TimecodeText(read.timecode), "01:00:00:00");
            EXPECT_TRUE(read.material == given);
        }
    }
}

}  // namespace

namespace {

// A minimal header partition built by hand, for damaging on purpose.
struct Synth {
    // The bytes that follow the partition pack. Primer and Set append in the order they are
    // called, so Primer has to come first; File then puts the pack in front.
    std::vector<uint8_t> metadata;

    // Appends the low `bytes` bytes of the value, highest first: Put(out, 88, 3) adds 00 00 58.
    static void Put(std::vector<uint8_t>& out, uint64_t value, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) {
            out.push_back(static_cast<uint8_t>(value >> (8 * i)));
        }
    }
    // Ids differ only in their last byte, so sets can refer to one another by small numbers.
    static std::vector<uint8_t> Uid(uint8_t n) {
        std::vector<uint8_t> id(16, 0xA0);
        id[15] = n;
        return id;
    }
    // A primer announcing `count` entries of `size` bytes; `entries` (tag, label) are the ones present.
    void Primer(uint32_t count, uint32_t size, const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& entries = {}) {
        const uint8_t key[16] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01,
                                 0x0d, 0x01, 0x02, 0x01, 0x01, 0x05, 0x01, 0x00};
        metadata.insert(metadata.end(), key, key + 16);
        // A BER length in long form: 0x83 says that the length is in the next three bytes.
        metadata.push_back(0x83);
        // The length is that of the entries really written, 8 bytes plus 18 for each tag and
        // label, so three entries give 62. The announced count and item size can therefore be
        // wrong while the packet itself stays well framed.
        Put(metadata, 8 + 18 * entries.size(), 3);
        Put(metadata, count, 4);
        Put(metadata, size, 4);
        for (const auto& [tag, label] : entries) {
            Put(metadata, tag, 2);
            metadata.insert(metadata.end(), label.begin(), label.end());
        }
    }
    // A local set of kind `kind` with instance `id` and the given (tag, value) items.
    void Set(uint16_t kind, uint8_t id, std::vector<std::pair<uint16_t, std::vector<uint8_t>>> items,
             uint32_t extraLength = 0) {
        std::vector<uint8_t> value;
        // Every set starts with its own id under tag 0x3c0a, the id that references from other
        // sets are matched against. `items` is a copy, so the caller's list is not changed.
        items.insert(items.begin(), {0x3c0a, Uid(id)});
        for (const auto& [tag, bytes] : items) {
            Put(value, tag, 2);
            Put(value, bytes.size(), 2);
            value.insert(value.end(), bytes.begin(), bytes.end());
        }
        const uint8_t key[13] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0d, 0x01, 0x01, 0x01, 0x01};
        metadata.insert(metadata.end(), key, key + 13);
        // The kind fills the two key bytes after the 13 common ones, and the zero that follows
        // completes the 16.
        Put(metadata, kind, 2);
        metadata.push_back(0);
        metadata.push_back(0x83);
        // `extraLength` raises only the announced length; no bytes are added for it.
        Put(metadata, value.size() + extraLength, 3);
        metadata.insert(metadata.end(), value.begin(), value.end());
    }
    // Writes the count, the item size of 16 and then the ids: one id makes 24 bytes, an empty list
    // 8.
    static std::vector<uint8_t> Batch(std::initializer_list<uint8_t> ids) {
        std::vector<uint8_t> out;
        Put(out, ids.size(), 4);
        Put(out, 16, 4);
        for (uint8_t id : ids) {
            std::vector<uint8_t> uid = Uid(id);
            out.insert(out.end(), uid.begin(), uid.end());
        }
        return out;
    }
    // Builds the whole file: a 20-byte key and length, an 88-byte partition pack, then the
    // metadata. A nonzero `headerBytes` is announced in place of the real metadata size.
    std::vector<uint8_t> File(uint64_t headerBytes = 0) const {
        std::vector<uint8_t> out = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01,
                                    0x0d, 0x01, 0x02, 0x01, 0x01, 0x02, 0x04, 0x00, 0x83};
        Put(out, 88, 3);
        std::vector<uint8_t> pack(88, 0);
        const uint64_t count = headerBytes != 0 ? headerBytes : metadata.size();
        for (int i = 0; i < 8; ++i) {
            // The header byte count sits at offset 32 of the pack, highest byte first: 300 puts
            // 0x01 in pack[38] and 0x2c in pack[39]. The rest of the pack stays zero.
            pack[32 + i] = static_cast<uint8_t>(count >> (8 * (7 - i)));
        }
        out.insert(out.end(), pack.begin(), pack.end());
        out.insert(out.end(), metadata.begin(), metadata.end());
        return out;
    }
};

// A full 32-byte package id in which only the last byte varies.
std::vector<uint8_t> Umid(uint8_t n) {
    std::vector<uint8_t> umid(32, 0);
    const uint8_t label[12] = {0x06, 0x0a, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01, 0x0d, 0x13};
    std::copy(label, label + 12, umid.begin());
    umid[12] = 0x13;
    umid[31] = n;
    return umid;
}

// Preface (1) -> content storage (2) -> material package (3) -> track (4) -> sequence (5); the
// sequence lists `components`.
Synth Structure(std::vector<uint8_t> components, std::vector<uint8_t> contentRef = Synth::Uid(2)) {
    Synth synth;
    // No entries are needed, as the sets here use only tags that are read without a primer.
    synth.Primer(0, 18);
    synth.Set(0x012f, 1, {{0x3b03, contentRef}, {0x3b06, Synth::Batch({})}});
    synth.Set(0x0118, 2, {{0x1901, Synth::Batch({3})}});
    synth.Set(0x0136, 3, {{0x4401, Umid(7)}, {0x4403, Synth::Batch({4})}});
    synth.Set(0x013b, 4, {{0x4801, {0, 0, 0, 1}}, {0x4b01, {0, 0, 0, 25, 0, 0, 0, 1}}, {0x4803, Synth::Uid(5)}});
    synth.Set(0x010f, 5, {{0x1001, components}});
    // The component is always written, whether or not `components` lists it; its length is 9.
    // Callers cause broken references by changing what is listed, not what is present.
    synth.Set(0x0111, 6, {{0x0202, {0, 0, 0, 0, 0, 0, 0, 9}}});
    return synth;
}

TEST_F(MxfRead, HandBuiltHeaderReads) {
    Com<IAAFFile> file;
    ASSERT_OK(OpenOnStorage(Structure(Synth::Batch({6})).File(), file));
    const Read read = Collect(file.get());
    EXPECT_TRUE(read.haveMaster);
    EXPECT_EQ(read.length, 9);
    EXPECT_EQ(read.rate.numerator, 25);
    aafMobID_t expected{};
    const std::vector<uint8_t> umid = Umid(7);
    // The raw bytes are turned into hex text so that the expected id goes through the same
    // conversion as the ids from ffprobe.
    expected = MobIdFromHex([&] {
        std::string hex;
        char digits[3];
        for (uint8_t b : umid) {
            std::snprintf(digits, sizeof digits, "%02x", b);
            hex += digits;
        }
        return hex;
    }());
    EXPECT_TRUE(read.material == expected);
}

// Items under dynamic tags are read through the primer's labels (registry version aside); a
// dynamic tag of an unknown label is left alone.
TEST_F(MxfRead, DynamicTagsMapThroughThePrimer) {
    // Only the version byte and the last eight bytes vary, so a label can be given a version of
    // its own without touching what identifies the item.
    const auto label = [](std::initializer_list<uint8_t> tail, uint8_t version) {
        std::vector<uint8_t> ul = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, version};
        ul.insert(ul.end(), tail);
        return ul;
    };
    Synth synth;
    synth.Primer(3, 18,
                 {{0x8001, label({0x05, 0x30, 0x04, 0x05, 0, 0, 0, 0}, 0x02)},         // track edit rate
                  {0x8002, label({0x06, 0x01, 0x01, 0x04, 0x06, 0x09, 0, 0}, 0x05)},   // sequence components
                  {0x8003, label({0x0e, 0x77, 0x01, 0x01, 0, 0, 0, 0}, 0x0e)}});      // something private
    synth.Set(0x012f, 1, {{0x3b03, Synth::Uid(2)}, {0x3b06, Synth::Batch({})}});
    synth.Set(0x0118, 2, {{0x1901, Synth::Batch({3})}});
    synth.Set(0x0136, 3, {{0x4401, Umid(7)}, {0x4403, Synth::Batch({4})}});
    // The rate comes under 0x8001 here instead of Structure's 0x4b01: 0xea60 is 60000 and 0x03e9
    // is 1001.
    synth.Set(0x013b, 4, {{0x4801, {0, 0, 0, 1}}, {0x8001, {0, 0, 0xea, 0x60, 0, 0, 0x03, 0xe9}},
                          {0x4803, Synth::Uid(5)}});
    // The components are reachable only through 0x8002, so the length of 9 below proves the
    // mapping. The three bytes under 0x8003 must be stepped over without ending the read.
    synth.Set(0x010f, 5, {{0x8002, Synth::Batch({6})}, {0x8003, {1, 2, 3}}});
    synth.Set(0x0111, 6, {{0x0202, {0, 0, 0, 0, 0, 0, 0, 9}}});
    Com<IAAFFile> file;
    ASSERT_OK(OpenOnStorage(synth.File(), file));
    const Read read = Collect(file.get());
    EXPECT_EQ(read.rate.numerator, 60000);
    EXPECT_EQ(read.rate.denominator, 1001);
    EXPECT_EQ(read.length, 9);
}

// MPEG coding items of the wrong width, or a scanning kind past the known ones, stay absent;
// the others are read.
TEST_F(MxfRead, MpegCodingItemsOfTheWrongWidthStayAbsent) {
    // The four labels differ in a single byte, so a reader that ignored it would mix the items up.
    const auto label = [](uint8_t item) {
        return std::vector<uint8_t>{0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x05,
                                    0x04, 0x01, 0x06, 0x02, 0x01, item, 0, 0};
    };
    Synth synth;
    synth.Primer(4, 18, {{0x8001, label(0x08)}, {0x8002, label(0x0b)}, {0x8003, label(0x04)}, {0x8004, label(0x0a)}});
    synth.Set(0x012f, 1, {{0x3b03, Synth::Uid(2)}, {0x3b06, Synth::Batch({})}});
    synth.Set(0x0118, 2, {{0x1901, Synth::Batch({3})}});
    // A file source package on its own, with an empty track list and a descriptor reference to set
    // 4. It is the only mob, so the first one enumerated is the right one.
    synth.Set(0x0137, 3, {{0x4401, Umid(7)}, {0x4403, Synth::Batch({})}, {0x4701, Synth::Uid(4)}});
    // Only the two-byte 15 is usable. The bit rate has three bytes instead of four, the scanning
    // kind is 7, and the profile and level has two bytes instead of one.
    synth.Set(0x0151, 4, {{0x8001, {0, 15}}, {0x8002, {1, 2, 3}}, {0x8003, {7}}, {0x8004, {0x82, 0}}});
    Com<IAAFFile> file;
    ASSERT_OK(OpenOnStorage(synth.File(), file));
    Com<IAAFHeader> header;
    ASSERT_OK(file->GetHeader(&header));
    Com<IEnumAAFMobs> mobs;
    ASSERT_OK(header->GetMobs(nullptr, &mobs));
    Com<IAAFMob> mob;
    ASSERT_OK(mobs->NextOne(&mob));
    Com<IAAFEssenceDescriptor> essence;
    ASSERT_OK(mob.As<IAAFSourceMob>(IID_IAAFSourceMob)->GetEssenceDescriptor(&essence));
    Com<IAAFMPEGVideoDescriptor> mpeg = essence.As<IAAFMPEGVideoDescriptor>(IID_IAAFMPEGVideoDescriptor);
    ASSERT_TRUE(mpeg);
    aafUInt16 gop = 0;
    EXPECT_OK(mpeg->GetMaxGOP(&gop));
    EXPECT_EQ(gop, 15);
    aafUInt32 bitRate = 0;
    // An absent item has to come back as an error from its getter, not as success with a made-up
    // value.
    EXPECT_NE(mpeg->GetBitRate(&bitRate), AAFRESULT_SUCCESS);
    aafContentScanningType_t scanning = kAAFContentScanning_NotKnown;
    EXPECT_NE(mpeg->GetCodedContentScanning(&scanning), AAFRESULT_SUCCESS);
    aafUInt8 level = 0;
    EXPECT_NE(mpeg->GetProfileAndLevel(&level), AAFRESULT_SUCCESS);
}

TEST_F(MxfRead, HostileHeadersAreRefused) {
    std::vector<std::pair<const char*, std::vector<uint8_t>>> cases;
    {
        std::vector<uint8_t> bytes = Structure(Synth::Batch({6})).File();
        // The last set is 52 bytes long, so this leaves 12 of them and ends inside its 16-byte
        // key, while the pack still announces the full size.
        bytes.resize(bytes.size() - 40);
        cases.push_back({"truncated header partition", bytes});
        // Leaves the 20 bytes of key and length and 40 of the pack's 88. The first case keeps its
        // own copy, so shortening the bytes again does not affect it.
        bytes.resize(60);
        cases.push_back({"truncated partition pack", bytes});
    }
    {
        Synth synth = Structure(Synth::Batch({6}));
        // Nothing refers to set 9, so the refusal has to come from its length alone: 32 real bytes
        // plus 0x7fffff make 0x80001f, which still fits the three length bytes.
        synth.Set(0x0111, 9, {{0x0202, {0, 0, 0, 0, 0, 0, 0, 1}}}, 0x7fffff);
        cases.push_back({"local set past the partition", synth.File()});
    }
    {
        Synth synth;
        // Over four thousand million entries are announced and none is present, so the count must
        // be checked against the packet before it is used.
        synth.Primer(0xffffffffu, 18);
        cases.push_back({"primer with absurd count", synth.File()});
        Synth odd;
        odd.Primer(1, 0xffffffffu);
        cases.push_back({"primer with absurd item size", odd.File()});
    }
    cases.push_back({"header byte count beyond the file", Structure(Synth::Batch({6})).File(uint64_t(1) << 40)});
    // Set 5 is the sequence itself, so following its components without a check would never end.
    cases.push_back({"sequence containing itself", Structure(Synth::Batch({5})).File()});
    // Set 6 exists but no set has the id 0x55, so one good reference must not hide the dangling
    // one.
    cases.push_back({"reference to nothing", Structure(Synth::Batch({6, 0x55})).File()});
    cases.push_back({"content storage missing", Structure(Synth::Batch({6}), Synth::Uid(0x66)).File()});
    {
        std::vector<uint8_t> batch = Synth::Batch({6});
        // The low byte of the count goes from 1 to 255, which would need 4080 bytes of ids where
        // 16 are present.
        batch[3] = 0xff;  // count far beyond the bytes present
        cases.push_back({"batch count beyond its bytes", Structure(batch).File()});
    }
    for (auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        Com<IAAFFile> file;
        aafUInt32 largest = 0;
        // Failure codes are negative as an HRESULT, so any of them will do; the test does not
        // depend on which one a case gives.
        EXPECT_LT(OpenOnStorage(bytes, file, &largest), 0);
        // No single read may exceed one cache page, so sizes announced in a damaged header must
        // not turn into reads of that size.
        EXPECT_LE(largest, 0x8000u);
    }
}

}  // namespace
