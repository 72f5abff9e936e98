#include "session.h"

#include <tovrin/tovrin.h>

#include <derrin/shot.h>
#include <derrin/shot_manager.h>
#include <galdor/avc_create_icon.h>
#include <galdor/bmp_generation.h>
#include <gorran/essence_registry.h>
#include <gorran/replace_timecode.h>
#include <hollin/audio.h>
#include <hollin/clip_handle.h>
#include <hollin/creating_clip_handle.h>
#include <hollin/items.h>
#include <hollin/memo.h>
#include <hollin/video.h>
#include <mostel/exception.h>
#include <mostel/log.h>
#include <pirrow/dif_frame.h>
#include <ostwin/bitmap_writer.h>
#include <ostwin/clip_writer.h>
#include <ostwin/writer_interfaces.h>
#include <tarnel/root.h>
#include <vardo/mxf_utility.h>
#include <tarnel/root_attribute.h>
#include <wendal/file_io.h>
#include <yorrin/timecode.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <set>

namespace tovrin {

using kivo_middle_clip_manager::CAudioSetting;
using kivo_middle_clip_manager::CClip;
using kivo_middle_clip_manager::CCreatingClip;
using kivo_middle_clip_manager::CDevice;
using kivo_middle_clip_manager::CHddRootAttribute;
using kivo_middle_clip_manager::CKivoRootAttribute;
using kivo_middle_clip_manager::CNews;
using kivo_middle_clip_manager::CRoot;
using kivo_middle_clip_manager::CRootAttribute;
using kivo_middle_clip_manager::CScenario;
using kivo_middle_clip_manager::CState;
using kivo_middle_clip_manager::CTextMemo;
using kivo_middle_clip_manager::CThumbnail;
using kivo_middle_clip_manager::CVideoSetting;
using kivo_middle_clip_manager::ROOT_2D;
using kivo_middle_creator::ClipWriter;
using kivo_middle_creator::TransmitBuffer;
using kivo_middle_shot_manager::CShot;
using kivo_middle_shot_manager::CShotManager;

namespace {

constexpr const char kCategory[] = "Tovrin";
constexpr const char kSource[] = "session.cpp";  // records name the file, not where it was built
constexpr unsigned long kAspect16by9 = 0x20000;
constexpr unsigned long kClusterSize = 32768;
constexpr std::size_t kLargestAvcIntraFrame = 1143808;  // class 200 at 50 fields
constexpr std::size_t kAvcIntraParameterSets = 512;     // the kit's block in front of a frame

[[noreturn]] void Refuse(int32_t status, const char* what) { throw Refusal{status, what}; }

// A kit status other than 0 ends the call.
void Check(long status, const char* call) {
    if (status != 0) throw kivo_middle_common::Exception(kCategory, call, kSource, __LINE__, status);
}

[[noreturn]] void Fail(const char* call, const char* message) {
    throw kivo_middle_common::Exception(kCategory, call, kSource, __LINE__, message,
                                        kivo_middle_common::ERROR_REFUSED);
}

bool IsBcd(uint8_t byte, unsigned highest) {
    return (byte & 0x0Fu) <= 9 && (byte >> 4u) * 10u + (byte & 0x0Fu) <= highest;
}

// Whether an AVC-Intra frame starts with its own block: a delimiter, then a sequence parameter
// set within the block's 512 bytes.
bool LeadsWithParameterSets(const uint8_t* frame, uint32_t size) {
    static const uint8_t kDelimiter[] = {0x00, 0x00, 0x00, 0x01, 0x09};
    if (size < kAvcIntraParameterSets || !std::equal(kDelimiter, kDelimiter + 5, frame)) return false;
    for (std::size_t i = 5; i + 4 <= kAvcIntraParameterSets; ++i) {
        if (frame[i] == 0 && frame[i + 1] == 0 && frame[i + 2] == 1 && (frame[i + 3] & 0x1F) == 7) return true;
    }
    return false;
}

// One 80x45 RGB 5-6-5 picture (top row first, little-endian words) from the AVC-Intra maker's
// 80x60 bottom-up BGR rows, whose picture lies in stored rows 8 to 52.
std::vector<uint8_t> Rgb565FromLetterbox(const unsigned char* bgr) {
    std::vector<uint8_t> picture(kivo_middle_creator::BitmapWriter::kPictureSize);
    for (unsigned r = 0; r < 45; ++r) {
        const unsigned char* row = bgr + 240 * (52 - r);
        for (int x = 0; x < 80; ++x) {
            const unsigned b = row[3 * x], g = row[3 * x + 1], red = row[3 * x + 2];
            const unsigned word = ((red >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
            picture[2 * (80 * r + x)] = static_cast<uint8_t>(word & 0xFF);
            picture[2 * (80 * r + x) + 1] = static_cast<uint8_t>(word >> 8);
        }
    }
    return picture;
}

// The folders at and under `path`, a few levels down (a card's folders are CONTENTS and its
// children).
std::set<std::string> FoldersAt(const std::string& path) {
    std::set<std::string> folders;
    std::error_code error;
    if (!std::filesystem::is_directory(path, error)) return folders;
    folders.insert(path);
    std::filesystem::recursive_directory_iterator it(path, error), end;
    for (; !error && it != end; it.increment(error)) {
        if (it.depth() >= 3) it.disable_recursion_pending();
        if (it->is_directory(error) && !it->is_symlink(error)) folders.insert(it->path().string());
    }
    return folders;
}

// The root's answer to a load that finished with clips it could not load: a foreign or broken clip
// XML, or the one a recording cut short left behind. The root is loaded and takes new clips.
constexpr long kLoadedWithFailedClips = 0xFFFBFFFA;

// Collects the names of the root's clips that failed to load; matches none.
struct FailedClips : kivo_middle_clip_manager::ICondition {
    bool IsMatch(kivo_middle_clip_manager::IClip& clip) override {
        std::string name;
        if (clip.IsError() && clip.GetName(name) == 0) names.push_back(name);
        return false;
    }
    std::vector<std::string> names;
};

// The file that holds a clip's XML: its clip XML, or the one-file clip that carries it.
std::string ClipXmlFile(const std::string& root, const std::string& name) {
    const std::string contents = root + "/CONTENTS/";
    for (const std::string& file : {contents + "CLIP/" + name + ".XML", contents + "CLIP/" + name + ".xml",
                                    contents + "AVCLIP/" + name + ".MXF"}) {
        struct stat info {};
        if (::stat(file.c_str(), &info) == 0) return file;
    }
    return contents + "CLIP/" + name + ".XML";
}

// Says which clips of the root could not be loaded, once a process for each file: every clip of an
// export loads the root again. The clips are left as they are.
void SayFailedClips(CRoot& root, const std::string& path) {
    static std::mutex lock;
    static std::set<std::string> said;
    FailedClips failed;
    CClip none;
    root.GetClip(none, failed, nullptr);  // answers that no clip matched
    for (const std::string& name : failed.names) {
        const std::string file = ClipXmlFile(path, name);
        {
            std::lock_guard<std::mutex> guard(lock);
            if (!said.insert(file).second) continue;
        }
        kivo_middle_common::Log(kCategory, "Open", kSource, __LINE__, kivo_middle_common::LOG_NOTICE)
            << file << ": clip " << name << " cannot be loaded; it is left as it is and new clips are written beside it";
    }
}

// Removes the folders under `path` that are not in `before` and are empty, deepest first.
void RemoveMadeFolders(const std::string& path, const std::set<std::string>& before) {
    const std::set<std::string> now = FoldersAt(path);
    for (auto it = now.rbegin(); it != now.rend(); ++it) {
        if (before.count(*it) == 0) ::rmdir(it->c_str());  // fails, and so keeps it, unless empty
    }
}

}  // namespace

// One root of the recording and the clip recorded into it.
struct Session::Span {
    Span(const std::string& path, const std::string& secondPath, unsigned long channels, bool oneFile)
        : path(path), foldersBefore(FoldersAt(path)), clip(1, channels, oneFile ? 1 : 0) {
        if (secondPath.empty())
            attribute = std::make_unique<CHddRootAttribute>(path, "", 1, ROOT_2D);
        else
            attribute = std::make_unique<CKivoRootAttribute>(path, secondPath, 1, ROOT_2D, kClusterSize);
        IFileIOFactory* factory = attribute->GetFileIOFactory();
        if (!factory) Fail("Span", "no file access for the path");
        Check(CRoot::InitEnv(path, factory), "CRoot::InitEnv");
        Check(CShotManager().InitRoot(*attribute, root), "CShotManager::InitRoot");
        const long status = root.Load(CState());
        if (status != kLoadedWithFailedClips) Check(status, "CRoot::Load");
        loaded = true;
        if (status == kLoadedWithFailedClips) SayFailedClips(root, path);
        Check(root.CreateClip(clip, nullptr, nullptr), "IRoot::CreateClip");
    }
    ~Span() {
        // The clip's handle goes before the root that holds the clip.
        clip.Cancel();
        clip.release();
        if (loaded) root.Unload();
    }

    std::string path;
    std::set<std::string> foldersBefore;  // what a span given up leaves
    std::unique_ptr<CRootAttribute> attribute;
    CRoot root;
    bool loaded = false;
    CCreatingClip clip;
    unsigned long firstFrame = 0;  // frames of the recording before this span
    uint32_t thumbnailOffset = 0;
    bool thumbnailMade = false;
};

struct Session::Recording {
    Recording() {
        factory = CFileIOMain::GetFactory(0, nullptr, 0);
        if (factory) stream = factory->GetStreamFileIO(0);
        if (stream) allocator = stream->GetLocalStreamPieceAllocator();
        if (!allocator) Fail("Recording", "no stream piece allocator");
    }
    ~Recording() {
        writer.reset();  // cancels a clip still recorded
        spans.clear();
        if (allocator) allocator->Release();
        if (stream) stream->Release();
        if (factory) factory->Release();
    }

    IFileIOFactory* factory = nullptr;
    IStreamFileIO* stream = nullptr;
    IStreamPieceAllocator* allocator = nullptr;
    CShot shot;
    std::vector<std::unique_ptr<Span>> spans;  // the last one is being recorded
    std::unique_ptr<ClipWriter> writer;
    std::unique_ptr<CReplaceTimecode> replace;  // with a start timecode, DV and AVC-Intra
    std::unique_ptr<CTimecode> start;
    unsigned long framesWritten = 0;  // of the whole recording, handed over (a held picture included)
    bool spanOpen = false;
    // A 720p DVCPRO HD picture waiting for its partner (timecode not yet replaced); empty when none.
    std::vector<uint8_t> heldPicture;

    // Long-GOP units not yet taken by the one-file writer; sound not yet written (past the video
    // written so far, or not yet taken by the one-file writer); the span's sound bytes written.
    struct Unit {
        std::vector<uint8_t> bytes;
        uint8_t flags;
        int temporalOffset, keyFrameOffset;
    };
    std::deque<Unit> units;
    std::vector<std::deque<uint8_t>> sound;
    std::vector<unsigned long long> soundWritten;
};

Session::Session(const kivo_middle_creator::Identification* identification) {
    if (identification) mx_identification = std::make_unique<kivo_middle_creator::Identification>(*identification);
}

Session::~Session() = default;

void Session::requireSetting() const {
    if (mx_recording) Refuse(TVR_ERR_STATE, "the clip is already open");
}

void Session::requireOpen() const {
    if (!mx_recording || !mx_recording->spanOpen) Refuse(TVR_ERR_STATE, "no clip is open");
}

void Session::SetFormat(int32_t rate, int32_t drop, int32_t compression) {
    requireSetting();
    Format format;
    if (!MapFormat(rate, drop, compression, format)) Refuse(TVR_ERR_ARGUMENT, "format not recorded");
    mx_format = format;
}

void Session::SetChannel(uint32_t channels) {
    requireSetting();
    if (!IsChannelCount(channels)) Refuse(TVR_ERR_ARGUMENT, "channel count");
    mx_channels = channels;
}

void Session::SetBitsPerSample(int32_t bits) {
    requireSetting();
    if (bits != 16 && bits != 24) Refuse(TVR_ERR_ARGUMENT, "bits per sample");
    mx_bits = static_cast<unsigned long>(bits);
}

void Session::SetStartTimecode(const uint8_t* bcd4) {
    requireSetting();
    if (!bcd4) Refuse(TVR_ERR_ARGUMENT, "null timecode");
    if (!IsBcd(bcd4[0], 59) || !IsBcd(bcd4[1], 59) || !IsBcd(bcd4[2], 59) || !IsBcd(bcd4[3], 23))
        Refuse(TVR_ERR_ARGUMENT, "timecode not BCD");
    mx_timecode = std::vector<uint8_t>(bcd4, bcd4 + 4);
}

void Session::SetText(Text kind, const char* text) {
    requireSetting();
    if (!text) Refuse(TVR_ERR_ARGUMENT, "null text");
    mx_texts[kind] = text;
}

void Session::SetSceneNo(uint32_t scene) {
    requireSetting();
    mx_scene = scene;
}

void Session::SetTakeNo(uint32_t take) {
    requireSetting();
    mx_take = take;
}

void Session::SetShotMark(bool mark) {
    requireSetting();
    mx_shotMark = mark;
}

// ---- opening

std::unique_ptr<Session::Span> Session::openSpan(const std::string& path, const std::string& secondPath) {
    // A target the system will not let us write to (read-only, not ours) fails deep in the kit with
    // a bare status: the cause is said here, with the path. The kit makes a root that is not there
    // yet, in the nearest folder that is.
    std::filesystem::path existing(path);
    std::error_code missing;
    while (!existing.empty() && !std::filesystem::exists(existing, missing) && existing != existing.parent_path()) {
        existing = existing.parent_path();
    }
    if (!existing.empty() && ::access(existing.c_str(), W_OK) != 0) {
        const int error = errno;
        Fail("openSpan", (existing.string() + ": " + std::strerror(error)).c_str());
    }
    const bool longGop = mx_format->codec.IsAvcLongG();
    auto span = std::make_unique<Span>(path, secondPath, mx_channels, longGop);
    describe(*span);
    Check(mx_recording->shot.AddClip(span->clip, nullptr), "IShot::AddClip");
    // The one-file clip's compound writer exists once the clip is registered as temporary.
    if (longGop) Check(span->clip.RegisterTemp(), "RegisterTemp");
    span->firstFrame = mx_recording->framesWritten;
    // Sound queued past the last span's video belongs to this span.
    mx_recording->sound.resize(mx_channels);
    mx_recording->soundWritten.assign(mx_channels, 0);
    return span;
}

void Session::describe(Span& span) {
    CCreatingClip& clip = span.clip;
    CVideoSetting video;
    Check(clip.GetVideoSetting(video), "GetVideoSetting");
    Check(video.SetCodec(mx_format->codec), "SetCodec");
    Check(video.SetFrameRate(mx_format->frameRate), "SetFrameRate");
    Check(video.SetAspectRatio(kAspect16by9), "SetAspectRatio");
    for (unsigned long c = 0; c < mx_channels; ++c) {
        CAudioSetting audio;
        Check(clip.GetAudioSetting(c, audio), "GetAudioSetting");
        Check(audio.SetSamplingRate(48000), "SetSamplingRate");
        Check(audio.SetBitsPerSample(mx_bits), "SetBitsPerSample");
    }
    Check(clip.SetDataSource(1), "SetDataSource");  // rendered, not shot
    if (mx_texts[USER_CLIP_NAME]) Check(clip.SetUserClipName(*mx_texts[USER_CLIP_NAME]), "SetUserClipName");
    if (mx_texts[PERSON]) Check(clip.SetShooter(*mx_texts[PERSON]), "SetShooter");
    if (mx_shotMark) Check(clip.SetShotMark(*mx_shotMark), "SetShotMark");
    if (mx_texts[REPORTER] || mx_texts[PURPOSE] || mx_texts[OBJECT]) {
        CNews news;
        Check(clip.CreateNews(news), "CreateNews");
        if (mx_texts[REPORTER]) Check(news.SetReporter(*mx_texts[REPORTER]), "SetReporter");
        if (mx_texts[PURPOSE]) Check(news.SetPurpose(*mx_texts[PURPOSE]), "SetPurpose");
        if (mx_texts[OBJECT]) Check(news.SetObject(*mx_texts[OBJECT]), "SetObject");
    }
    if (mx_texts[PROGRAM_NAME] || mx_scene || mx_take) {
        CScenario scenario;
        Check(clip.CreateScenario(scenario), "CreateScenario");
        if (mx_texts[PROGRAM_NAME]) Check(scenario.SetProgramName(*mx_texts[PROGRAM_NAME]), "SetProgramName");
        if (mx_scene) Check(scenario.SetSceneNo(*mx_scene), "SetSceneNo");
        if (mx_take) Check(scenario.SetTakeNo(*mx_take), "SetTakeNo");
    }
    if (mx_texts[MANUFACTURER] || mx_texts[SERIAL_NO] || mx_texts[MODEL_NAME]) {
        CDevice device;
        Check(clip.CreateDevice(device), "CreateDevice");
        if (mx_texts[MANUFACTURER]) Check(device.SetManufacturer(*mx_texts[MANUFACTURER]), "SetManufacturer");
        if (mx_texts[SERIAL_NO]) Check(device.SetSerialNo(*mx_texts[SERIAL_NO]), "SetSerialNo");
        if (mx_texts[MODEL_NAME]) Check(device.SetModelName(*mx_texts[MODEL_NAME]), "SetModelName");
    }
    if (mx_texts[TEXT_MEMO]) {
        CTextMemo memo;
        Check(clip.CreateTextMemo(memo), "CreateTextMemo");
        Check(memo.SetText(*mx_texts[TEXT_MEMO]), "SetText");
    }
    CThumbnail thumbnail;
    Check(clip.CreateThumbnail(thumbnail), "CreateThumbnail");
    Check(thumbnail.SetFrameOffset(0), "SetFrameOffset");
    Check(thumbnail.SetWidth(80), "SetWidth");
    Check(thumbnail.SetHeight(mx_format->codec.IsAvcLongG() ? 45 : 60), "SetHeight");
}

void Session::Open(const char* path, const char* secondPath) {
    requireSetting();
    if (!path || !*path) Refuse(TVR_ERR_ARGUMENT, "empty path");
    if (!mx_format) Refuse(TVR_ERR_STATE, "no format");
    CContUtilLib::Init();
    auto recording = std::make_unique<Recording>();
    Check(CShotManager().CreateShot(recording->shot, ""), "CreateShot");
    // Long-GOP units keep the timecode their encoder gave them.
    if (mx_timecode && !mx_format->codec.IsAvcLongG()) {
        const CFrameRate rate(mx_format->frameRate);
        recording->start = std::make_unique<CTimecode>();
        Check(recording->start->SetVideoStd(rate.GetVideoStandard()), "SetVideoStd");
        Check(recording->start->SetDropFlag(rate.IsDrop() ? 1 : 0, false), "SetDropFlag");
        const std::vector<uint8_t>& t = *mx_timecode;
        char text[16];
        std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x", t[3], t[2], t[1], t[0]);
        if (!recording->start->SetStringToTIMECODE(text) || !recording->start->IsValidValue())
            Refuse(TVR_ERR_ARGUMENT, "timecode not valid at the rate");
        recording->replace = std::make_unique<CReplaceTimecode>();
        Check(recording->replace->SetFormat(mx_format->codec, rate), "CReplaceTimecode::SetFormat");
        recording->replace->SetTimecode(*recording->start);
    }
    mx_recording = std::move(recording);
    const std::set<std::string> before = FoldersAt(path);
    try {
        mx_recording->spans.push_back(openSpan(path, secondPath ? secondPath : ""));
        mx_recording->writer =
            std::make_unique<ClipWriter>(mx_recording->spans.back()->clip, true, mx_identification.get());
        mx_recording->writer->SetStartDate();
        mx_recording->spanOpen = true;
    } catch (...) {
        mx_recording.reset();
        RemoveMadeFolders(path, before);
        throw;
    }
}

// ---- writing

void Session::setThumbnailPicture(const uint8_t* frame, uint32_t size) {
    kivo_middle_creator::BitmapWriter* bitmap = mx_recording->writer->GetBitmapWriter();
    if (!bitmap) return;
    // The frame is decoded as the clip's format: the format's own parameter sets go in front. A
    // frame without them would be typed by the source pack of its user data, which an outside
    // encoder fills with a format of its own choosing (another class, rate or size). The decoder
    // reads as much as the largest frame of the family may take.
    std::vector<unsigned char> unit(kAvcIntraParameterSets + kLargestAvcIntraFrame, 0);
    std::size_t at = 0;
    if (!LeadsWithParameterSets(frame, size)) {
        const CFrameRate rate(mx_format->frameRate);
        if (!GetAVCIHeader(static_cast<unsigned int>(rate.GetVideoStandard()),
                           static_cast<unsigned int>(GetCompType(mx_format->codec, rate)), unit.data()))
            Fail("setThumbnailPicture", "no parameter sets for the clip's format");
        at = kAvcIntraParameterSets;
    }
    std::copy(frame, frame + size, unit.begin() + static_cast<std::ptrdiff_t>(at));
    std::vector<unsigned char> letterbox(kivo_middle_bitmap::kAvciPixelBytes);
    kivo_middle_bitmap::CAvciCreateIcon icon;
    if (icon.CreateBmpData(unit.data(), letterbox.data()) != 0)
        Fail("setThumbnailPicture", "AVC-Intra frame not decoded");
    bitmap->SetData(Rgb565FromLetterbox(letterbox.data()).data());
}

// A DV frame of another flavour than the clip's would be stored under the clip's label: refused.
// Consumer DV and DVCPRO 25 share their frame size; at 50 Hz the header's application type tells
// consumer 4:2:0 from DVCPRO 4:1:1 sampling. At 60 Hz both sample 4:1:1 alike and encoders mark
// the type either way, so either format takes either.
void Session::checkDvFlavour(const uint8_t* data, uint32_t size) const {
    CDIFFrame frame;
    unsigned long system = 0, comp = 0;
    bool consumer = false;
    const CFrameRate rate(mx_format->frameRate);
    const bool wantConsumer = mx_format->codec.GetType() == CCodec::KIND_CONSUMER_DV;
    const unsigned long wantComp = GetCompType(mx_format->codec, rate);
    if (frame.SetDIFData(const_cast<uint8_t*>(data), size) != 0 || frame.GetVideoFormat(&system, &comp, &consumer) != 0)
        Refuse(TVR_ERR_ARGUMENT, "frame without a DV source pack");
    if (comp == wantComp &&
        (comp != CDIFFrame::kCompDV25 || system != CDIFFrame::kSystem50Hz || consumer == wantConsumer))
        return;
    auto name = [&](unsigned long c, bool isConsumer) {
        switch (c) {
            case CDIFFrame::kCompDV25:
                return !isConsumer ? "DVCPRO 25 4:1:1" : system == CDIFFrame::kSystem50Hz ? "DV 25 4:2:0" : "DV 25 4:1:1";
            case CDIFFrame::kCompDV50: return "DVCPRO 50";
            case CDIFFrame::kCompHD1080: return "DVCPRO 100 1080";
            case CDIFFrame::kCompHD720: return "DVCPRO 100 720";
            default: return "unknown DV";
        }
    };
    kivo_middle_common::Log(kCategory, "WriteVideo", kSource, __LINE__, kivo_middle_common::LOG_ERROR)
        << name(comp, consumer) << " frame, the clip is " << name(wantComp, wantConsumer);
    Refuse(TVR_ERR_ARGUMENT, "frame of another DV flavour");
}

void Session::requireKind(bool longGop) const {
    if (mx_format->codec.IsAvcLongG() != longGop)
        Refuse(TVR_ERR_STATE, longGop ? "not a long-GOP clip" : "a long-GOP clip takes units");
}

void Session::checkAudio(uint32_t track, const uint8_t* data, uint32_t size) const {
    if (!data) Refuse(TVR_ERR_ARGUMENT, "null data");
    if (track >= mx_channels) Refuse(TVR_ERR_ARGUMENT, "track past the channel count");
    if (size % (mx_bits / 8) != 0) Refuse(TVR_ERR_ARGUMENT, "audio not in whole samples");
}

void Session::WriteVideo(const uint8_t* data, uint32_t size) {
    requireOpen();
    requireKind(false);
    if (!data) Refuse(TVR_ERR_ARGUMENT, "null data");
    if (size != mx_format->frameSize) {
        kivo_middle_common::Log("Tovrin", "WriteVideo", kSource, __LINE__, kivo_middle_common::LOG_ERROR)
            << size << " bytes, frames of " << mx_format->frameSize;
        Refuse(TVR_ERR_ARGUMENT, "frame of another size");
    }
    if (mx_format->codec.IsDV()) checkDvFlavour(data, size);
    Recording& rec = *mx_recording;
    Span& span = *rec.spans.back();
    if (mx_format->codec.IsAvcIntra() && rec.framesWritten == span.firstFrame) setThumbnailPicture(data, size);
    if (picturesInPairs()) {
        // The first picture of a pair waits for the second; the pair is written whole.
        if (rec.heldPicture.empty()) {
            rec.heldPicture.assign(data, data + size);
            ++rec.framesWritten;
            return;
        }
        const std::vector<uint8_t> first = std::move(rec.heldPicture);
        rec.heldPicture.clear();
        writePicture(first.data(), static_cast<uint32_t>(first.size()));
    }
    writePicture(data, size);
    ++rec.framesWritten;
    for (uint32_t c = 0; c < mx_channels; ++c) writeSoundDue(c);
}

bool Session::picturesInPairs() const {
    const CFrameRate rate(mx_format->frameRate);
    return mx_format->codec.IsDV() && rate.IsProgressive() && rate.GetRate() >= 50;
}

void Session::writePicture(const uint8_t* data, uint32_t size) {
    Recording& rec = *mx_recording;
    TransmitBuffer buffer(rec.allocator, data, size);
    if (rec.replace) Check(rec.replace->ReplaceTimecode(buffer.GetStreamPiece()), "ReplaceTimecode");
    const long long written = rec.writer->GetVideoWriter()->Write(buffer);
    if (written != static_cast<long long>(size)) Fail("WriteVideo", "video frame not written");
}

// Sound is written only as far as the video written covers it: a sound file declares the sound
// of its video's frames (the kit counts its samples in whole frames), so it may hold no more.
void Session::WriteAudio(uint32_t track, const uint8_t* data, uint32_t size) {
    requireOpen();
    requireKind(false);
    checkAudio(track, data, size);
    mx_recording->sound[track].insert(mx_recording->sound[track].end(), data, data + size);
    writeSoundDue(track);
}

// At the 1000/1001 rates the samples of a frame depend on its place in the shot: a span's files
// hold the shot's running count over its frames, so the sound of the spans joined is the shot's.
// The long-GOP one-file writer counts its sound from its own first frame.
unsigned long long Session::soundDue() const {
    const Recording& rec = *mx_recording;
    const unsigned long frames = static_cast<unsigned long>(rec.writer->GetDuration());
    const unsigned long before = mx_format->codec.IsAvcLongG() ? 0 : rec.spans.back()->firstFrame;
    const CCalcSize size(CFrameRate(mx_format->frameRate));
    return static_cast<unsigned long long>(size.DurationToAudioSample(before + frames) -
                                           size.DurationToAudioSample(before)) *
           (mx_bits / 8);
}

void Session::writeSoundDue(uint32_t track) {
    Recording& rec = *mx_recording;
    const unsigned long long due = soundDue();
    if (due <= rec.soundWritten[track]) return;
    const std::size_t size = static_cast<std::size_t>(std::min<unsigned long long>(due - rec.soundWritten[track],
                                                                                     rec.sound[track].size()));
    if (size != 0) writeAudioBlock(track, size);
}

void Session::completeSound() {
    const unsigned long long due = soundDue();
    for (uint32_t c = 0; c < mx_channels; ++c) {
        const unsigned long long written = mx_recording->soundWritten[c];
        if (due > written) writeAudioBlock(c, static_cast<std::size_t>(due - written));
    }
}

// The 80x45 picture of the first unit that decodes, handed to the bitmap writer before the first
// unit is written.
void Session::setLongGopThumbnail(const uint8_t* unit, uint32_t size) {
    kivo_middle_creator::BitmapWriter* bitmap = mx_recording->writer->GetBitmapWriter();
    if (!bitmap) return;
    // The decoder's stream facts come from a stream that starts at the sequence parameter set; the
    // unit leads with its delimiter and the kit's user data.
    static const uint8_t kSps[4] = {0x00, 0x00, 0x01, 0x67};
    const uint8_t* from = std::search(unit, unit + size, kSps, kSps + 4);
    if (from == unit + size) from = unit;
    std::vector<unsigned char> bgr(kivo_middle_bitmap::kAvcgPixelBytes);
    kivo_middle_bitmap::CAvcgCreateIcon icon;
    if (icon.CreateBmpData(from, static_cast<unsigned long>(unit + size - from), bgr.data()) != 0)
        Fail("setLongGopThumbnail", "first unit not decoded");
    // Bottom-up rows of 80 BGR pixels, as the AVC-Intra maker's rows 8 to 52 are.
    std::vector<unsigned char> letterbox(kivo_middle_bitmap::kAvciPixelBytes, 0);
    std::copy(bgr.begin(), bgr.end(), letterbox.begin() + 240 * 8);
    bitmap->SetData(Rgb565FromLetterbox(letterbox.data()).data());
}

void Session::WriteVideo1b(const uint8_t* data, uint32_t size, int8_t temporalOffset, int8_t keyFrameOffset,
                           uint8_t frameType) {
    requireOpen();
    requireKind(true);
    if (!data || size == 0) Refuse(TVR_ERR_ARGUMENT, "null or empty unit");
    Recording& rec = *mx_recording;
    if (rec.framesWritten == rec.spans.back()->firstFrame) setLongGopThumbnail(data, size);
    rec.units.push_back({std::vector<uint8_t>(data, data + size), frameType, temporalOffset, keyFrameOffset});
    ++rec.framesWritten;
    drain(false);
}

void Session::WriteAudio1b(uint32_t track, const uint8_t* data, uint32_t size) {
    requireOpen();
    requireKind(true);
    checkAudio(track, data, size);
    mx_recording->sound[track].insert(mx_recording->sound[track].end(), data, data + size);
    drain(false);
}

// `size` bytes of the channel's queue, padded with silence when the queue holds fewer.
void Session::writeAudioBlock(uint32_t track, std::size_t size) {
    Recording& rec = *mx_recording;
    std::deque<uint8_t>& queue = rec.sound[track];
    if (queue.size() < size) queue.resize(size, 0);
    const std::vector<uint8_t> block(queue.begin(), queue.begin() + static_cast<long>(size));
    TransmitBuffer buffer(rec.allocator, block.data(), block.size());
    if (rec.writer->GetAudioWriter(track)->Write(buffer) != static_cast<long long>(size))
        Fail("writeAudioBlock", "audio not written");
    queue.erase(queue.begin(), queue.begin() + static_cast<long>(size));
    rec.soundWritten[track] += size;
}

void Session::drain(bool ending) {
    Recording& rec = *mx_recording;
    kivo_middle_creator::MxfWriter* video = rec.writer->GetVideoWriter();
    for (;;) {
        if (!rec.units.empty() && video->MayWrite()) {
            Recording::Unit& unit = rec.units.front();
            TransmitBuffer buffer(rec.allocator, unit.bytes.data(), unit.bytes.size());
            buffer.SetFrameData(unit.flags, unit.temporalOffset, unit.keyFrameOffset);
            if (video->Write(buffer) <= 0) Fail("drain", "unit not written");
            rec.units.pop_front();
            continue;
        }
        bool wrote = false;
        for (uint32_t c = 0; c < mx_channels && !wrote; ++c) {
            kivo_middle_creator::EssenceWriter* audio = rec.writer->GetAudioWriter(c);
            if (!audio->MayWrite()) continue;
            const std::size_t unit = static_cast<std::size_t>(audio->GetUnit());
            // At the end, the units still queued wait for sound that will not come: silence.
            if (unit != 0 && (rec.sound[c].size() >= unit || (ending && !rec.units.empty()))) {
                writeAudioBlock(c, unit);
                wrote = true;
            }
        }
        if (!wrote) break;
    }
    if (!ending) return;
    if (!rec.units.empty()) Fail("drain", "units the writer did not take");
    // The last block of each channel covers the video's duration.
    completeSound();
}

void Session::SetThumbnailOffset(uint32_t frame) {
    requireOpen();
    Span& span = *mx_recording->spans.back();
    if (frame >= mx_recording->framesWritten - span.firstFrame) Refuse(TVR_ERR_ARGUMENT, "thumbnail beyond the frames written");
    // A one-file clip's thumbnail is made from its first picture only.
    if (frame != 0 && mx_format->codec.IsAvcLongG()) Refuse(TVR_ERR_ARGUMENT, "long-GOP thumbnail of another frame");
    CThumbnail thumbnail;
    Check(span.clip.GetThumbnail(thumbnail), "GetThumbnail");
    Check(thumbnail.SetFrameOffset(frame), "SetFrameOffset");
    span.thumbnailOffset = frame;
}

// ---- ending

// Completes the span's sound to its video's duration with silence, hands the span's first timecode
// to its files, closes and registers its clip, and makes the thumbnail again when another frame
// was asked for. Sound past the span's video stays queued for the next span.
void Session::closeSpan(bool spanning) {
    Recording& rec = *mx_recording;
    Span& span = *rec.spans.back();
    const CFrameRate rate(mx_format->frameRate);
    // 50p and 60p frames advance the timecode every second frame.
    const bool pairs = rate.IsProgressive() && rate.GetRate() >= 50;
    if (picturesInPairs()) {
        // A 720p DV frame carries two pictures, so a DVCPRO HD clip holds its pictures in pairs and
        // cannot close with one. An odd clip's last picture was held back from its files: at the
        // end of the recording it is left out, which may not pass unsaid; spanning, it opens the
        // next span, so the shot loses no picture. AVC-Intra and long-GOP pictures are frames of
        // their own.
        const unsigned long pictures = rec.framesWritten - span.firstFrame;
        if (pictures == 1) Fail("Close", "a 50p or 59.94p clip holds its pictures in pairs, and this one has 1");
        if (!rec.heldPicture.empty()) {
            const unsigned long kept = pictures - 1;
            if (!spanning) {
                kivo_middle_common::Log(kCategory, "Close", kSource, __LINE__, kivo_middle_common::LOG_NOTICE)
                    << "picture " << kept << " left out: a 50p or 59.94p clip holds its pictures in pairs";
            }
            // A thumbnail asked of the picture that goes is made of the last one the clip keeps.
            if (span.thumbnailOffset >= kept) {
                CThumbnail thumbnail;
                Check(span.clip.GetThumbnail(thumbnail), "GetThumbnail");
                Check(thumbnail.SetFrameOffset(kept - 1), "SetFrameOffset");
                span.thumbnailOffset = static_cast<uint32_t>(kept - 1);
            }
        }
    }
    if (mx_format->codec.IsAvcLongG())
        drain(true);
    else
        completeSound();
    if (rec.start) {
        CTimecode first(*rec.start);
        Check(first.Increment(static_cast<long>((span.firstFrame) / (pairs ? 2 : 1))), "Increment");
        rec.writer->SetSpannedTimecode(first);
    }
    rec.writer->SetEndDate();
    CClip registered;
    rec.writer->Close(&registered);
    rec.spanOpen = false;
    if (span.thumbnailOffset != 0) {
        kivo_middle_bitmap::CBmpGeneration generation;
        Check(generation.CreateIcon(&registered, span.thumbnailOffset), "CreateIcon");
    }
}

void Session::NextClip(const char* path, const char* secondPath) {
    requireOpen();
    if (!path || !*path) Refuse(TVR_ERR_ARGUMENT, "empty path");
    Recording& rec = *mx_recording;
    if (rec.framesWritten == rec.spans.back()->firstFrame) Refuse(TVR_ERR_STATE, "no frame in the span");
    closeSpan(true);
    rec.spans.push_back(openSpan(path, secondPath ? secondPath : ""));
    // A picture held for its pair opens the new span.
    if (!rec.heldPicture.empty()) --rec.spans.back()->firstFrame;
    if (!rec.writer->SetNextClip(rec.spans.back()->clip)) Fail("NextClip", "the next clip cannot continue the shot");
    rec.writer->SetStartDate();
    rec.spanOpen = true;
}

void Session::Close() {
    if (!mx_recording) return;
    if (mx_recording->spanOpen && picturesInPairs() &&
        mx_recording->framesWritten - mx_recording->spans.back()->firstFrame == 1) {
        // A clip of one picture of a pair cannot close: it is given up, and takes its files with it
        // (a next card asked for before is refused for the same reason and leaves the clip open).
        Cancel();
        Fail("Close", "a 50p or 59.94p clip holds its pictures in pairs, and this one has 1");
    }
    if (mx_recording->spanOpen) closeSpan(false);
    for (uint32_t c = 0; c < mx_channels; ++c) {
        const std::size_t left = mx_recording->sound[c].size();
        if (left == 0) continue;
        kivo_middle_common::Log(kCategory, "Close", kSource, __LINE__, kivo_middle_common::LOG_NOTICE)
            << "channel " << c << ": " << left / (mx_bits / 8) << " samples past the last frame left out";
    }
    mx_recording.reset();
}

// The clip given up takes its files with it; the folders its span made for it go too, when
// nothing else came into them. Spans closed before it keep theirs.
void Session::Cancel() {
    if (!mx_recording) return;
    std::string path;
    std::set<std::string> before;
    if (mx_recording->spanOpen) {
        path = mx_recording->spans.back()->path;
        before = mx_recording->spans.back()->foldersBefore;
    }
    struct Tidy {
        Session* session;
        const std::string& path;
        const std::set<std::string>& before;
        ~Tidy() {
            session->mx_recording.reset();
            if (!path.empty()) RemoveMadeFolders(path, before);
        }
    } tidy{this, path, before};
    if (mx_recording->spanOpen) mx_recording->writer->Cancel();
}

}  // namespace tovrin
