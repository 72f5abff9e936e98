/*
 * Opens one MXF file for the picture and one for each audio channel of a clip, and returns their
 * writers with video first and the channels in order. The channel count is checked, then the video
 * file and the audio files are made, and a guard deletes the finished writers if a later one
 * fails. For each file, a creator sets up a library object and passes it to an MxfAtomWriter,
 * whose constructor opens the file. The caller owns the returned writers.
 */
#include <ostwin/mxf_atom_creator.h>

#include <ostwin/mxf_atom_writer.h>

#include <gorran/mxf_parameter.h>
#include <hollin/audio.h>
#include <hollin/clip.h>
#include <hollin/video.h>
#include <mostel/codec.h>
#include <nollan/umid.h>
#include <vardo/create_mxf.h>
#include <yorrin/timecode.h>

#include <memory>

#include "CreatorError.h"

namespace kivo_middle_creator {

using kivo_middle_clip_manager::CAudioGetting;
using kivo_middle_clip_manager::CVideoGetting;
using kivo_middle_clip_manager::IClip;
using kivo_middle_contents_utility::MxfParameter;

namespace {

// Three classes share this file, so the methods that throw pick one of these names as a local
// kSource for the error macros.
constexpr const char kAtomSource[] = "MxfAtomCreator";
constexpr const char kVideoSource[] = "MxfVideoCreator";
constexpr const char kAudioSource[] = "MxfAudioCreator";

// SetVideoStandard accepts just these codes, and GetAudioSample has a case for each of them, so
// both must be changed together.
constexpr unsigned long kStandards[] = {0x0100007C, 0x0200005E, 0x0200007C, 0x010000B2,
                                        0x02000099, 0x020000B2, 0x02000058};

// Destroys the writers made so far when a later one fails.
struct WriterList {
    std::vector<MxfWriter*>& writers;
    // Stays false until the last writer is made. Any exception before that makes the destructor
    // delete the writers and empty the caller's list.
    bool done = false;
    ~WriterList() {
        if (done) return;
        for (MxfWriter* writer : writers) delete writer;
        writers.clear();
    }
};

}  // namespace

// Only the address of the clip is kept, so the clip must outlive this object.
MxfAtomCreator::MxfAtomCreator(unsigned long prevDuration, const MXFUMIDTag& umid, IClip& clip)
    : mx_prevDuration(prevDuration), mx_umid(umid), mx_clip(&clip) {}

std::vector<MxfWriter*> MxfAtomCreator::GetMxfWriter(Hook& hook) {
    constexpr const char* kSource = kAtomSource;
    CVideoGetting video;
    OSTWIN_CHECK(mx_clip->GetVideoGetting(video));
    CCodec codec;
    OSTWIN_CHECK(video.GetCodec(codec));
    // Refused here, before any file is opened or writer made.
    if (codec.GetType() == CCodec::KIND_AVC_LONGG) OSTWIN_THROW("Long GOP is not support");
    std::vector<MxfWriter*> writers;
    getAtomWriter(hook, writers);
    return writers;
}

void MxfAtomCreator::getAtomWriter(Hook& hook, std::vector<MxfWriter*>& writers) {
    WriterList made{writers};
    // The MXF library refuses to open a video file for a channel count it has no clip type
    // for, so the count is checked before any file is opened.
    const unsigned long channels = mx_clip->GetAudioChannel();
    // The temporary object serves only for its checks: 3 or 6 channels throw at this point. A clip
    // without sound skips the call, because channel 0 of 0 would be rejected as out of range.
    if (channels != 0) MxfAudioCreator().SetChannel(0, channels, true);
    getVideo(hook, writers);
    getAudio(writers);
    made.done = true;
}

void MxfAtomCreator::getVideo(Hook& hook, std::vector<MxfWriter*>& writers) {
    MxfVideoCreator creator;
    creator.SetUMID(mx_umid);
    creator.SetPrevDuration(static_cast<unsigned long>(mx_prevDuration));
    // Has to be the first entry, since MxfAtomManager takes index 0 for video.
    writers.push_back(creator.GetMxfWriter(*mx_clip, hook));
}

void MxfAtomCreator::getAudio(std::vector<MxfWriter*>& writers) {
    constexpr const char* kSource = kAtomSource;
    CVideoGetting video;
    OSTWIN_CHECK(mx_clip->GetVideoGetting(video));
    unsigned long frameRate = 0;
    OSTWIN_CHECK(video.GetFrameRate(frameRate));
    // Every audio file gets the standard of the clip's picture, which SetVideoStandard checks
    // against its list.
    const unsigned long standard = MxfParameter(*mx_clip).GetVideoStandard();
    const unsigned long channels = mx_clip->GetAudioChannel();
    for (unsigned long c = 0; c < channels; ++c) {
        CAudioGetting audio;
        OSTWIN_CHECK(mx_clip->GetAudioGetting(c, audio));
        std::string name;
        OSTWIN_CHECK(audio.GetFileName(name));
        unsigned long bits = 0;
        OSTWIN_CHECK(audio.GetBitsPerSample(bits));
        MxfAudioCreator creator;
        creator.SetMxfAudioFilePath(name);
        creator.SetChannel(c, channels, true);
        creator.SetVideoStandard(standard);
        creator.SetUMID(mx_umid);
        creator.SetPrevDuration(static_cast<unsigned long>(mx_prevDuration));
        // Only 24 bits take three bytes; any other depth is stored in two.
        creator.SetBytesPerSample(bits == 24 ? 3 : 2);
        // Added to the list at once, so the guard in getAtomWriter can delete it when a later
        // channel fails.
        writers.push_back(creator.GetMxfWriter(mx_clip->GetFileIOFactory()));
    }
}

MxfWriter* MxfVideoCreator::GetMxfWriter(IClip& clip, Hook& hook) {
    constexpr const char* kSource = kVideoSource;
    auto mxf = std::make_unique<CCreateMXFVideo>();
    MxfParameter parameter(clip);
    CVideoGetting video;
    clip.GetVideoGetting(video);  // an unbound handle fails the next call
    std::string name;
    OSTWIN_CHECK(video.GetFileName(name));
    OSTWIN_CHECK(mxf->SetFilename(name.c_str()));
    CCodec codec;
    OSTWIN_CHECK(video.GetCodec(codec));
    OSTWIN_CHECK(mxf->SetDVType(static_cast<unsigned int>(parameter.GetVideoCompType())));
    OSTWIN_CHECK(mxf->SetConsumerDV(codec == CCodec::CONSUMER_DV));
    // A zero means that nothing came before this clip, and the library's own default is left
    // alone.
    if (mx_prevDuration != 0) OSTWIN_CHECK(mxf->SetPrevDuration(static_cast<long long>(mx_prevDuration)));
    unsigned long aspect = 0;
    OSTWIN_CHECK(video.GetAspectRatio(aspect));
    OSTWIN_CHECK(mxf->SetWide(aspect == 0x20000));
    OSTWIN_CHECK(mxf->SetVideoStandard(static_cast<unsigned int>(parameter.GetVideoStandard())));
    OSTWIN_CHECK(mxf->SetClipType(static_cast<unsigned int>(parameter.GetClipType())));
    OSTWIN_CHECK(mxf->SetUMID(mx_umid));
    OSTWIN_CHECK(mxf->SetChannel(0));
    CTimecode start = parameter.GetDefaultTimecode();
    OSTWIN_CHECK(mxf->SetStartTimecode(start));
    OSTWIN_CHECK(mxf->SetCreationDate(MXFTIMESTAMPTag{}));
    // The writer takes over the library object only if its constructor succeeds. Releasing it
    // afterwards lets the unique_ptr free it when opening throws; releasing it earlier would leak
    // it.
    auto* writer = new MxfAtomWriter(mxf.get(), clip.GetFileIOFactory(), 0, name.c_str(), &hook);
    mxf.release();
    return writer;
}

// Gives each creator a UMID of its own from the start, which SetUMID replaces when the file
// belongs to a clip.
MxfAudioCreator::MxfAudioCreator() { setDefaltUMID(); }

void MxfAudioCreator::setDefaltUMID() {
    constexpr const char* kSource = kAudioSource;
    std::unique_ptr<CUmid> umid(CUmid::CreateUmid(8, 7, UMID_LR_NONE));
    if (!umid) OSTWIN_THROW("Fail to CreateUmid");
    if (!umid->GetBasicUmid(mx_umid.data)) OSTWIN_THROW("Fail GetBasicUmid");
}

void MxfAudioCreator::SetMxfAudioFilePath(const std::string& path) {
    constexpr const char* kSource = kAudioSource;
    if (path.empty()) OSTWIN_THROW("Audio file name is empty");
    mx_filePath = path;
}

void MxfAudioCreator::SetVideoStandard(unsigned long code) {
    constexpr const char* kSource = kAudioSource;
    // The stored standard changes only on a match, so a refused code keeps the former one.
    for (unsigned long standard : kStandards)
        if (standard == code) {
            mx_videoStandard = code;
            return;
        }
    OSTWIN_THROW("Invalid video standard");
}

void MxfAudioCreator::SetBytesPerSample(unsigned long bytes) {
    constexpr const char* kSource = kAudioSource;
    if (bytes != 2 && bytes != 3) OSTWIN_THROW("Invalid bytes per sample");
    mx_bytesPerSample = static_cast<unsigned int>(bytes);
}

void MxfAudioCreator::SetChannel(unsigned long channel, unsigned long channelCount,
                                 bool withVideo) {
    constexpr const char* kSource = kAudioSource;
    // Channels count from 0, so with 2 channels only 0 and 1 pass. Both checks precede the
    // assignments, and a refused call changes nothing.
    if (channel >= channelCount) OSTWIN_THROW("Channel is over");
    if (channelCount != 1 && channelCount != 2 && channelCount != 4 && channelCount != 8)
        OSTWIN_THROW("Invalid clip type");
    // The low digits carry the channel count: 2 channels give 0x10102 with video and 0x10002
    // without.
    mx_clipType = (withVideo ? 0x10100 : 0x10000) + channelCount;
    mx_channel = channel;
}

unsigned long MxfAudioCreator::GetAudioSample(unsigned long frames) const {
    // In the first group of standards five frames hold 8008 samples, or 1601.6 each, so whole
    // samples must be spread unevenly. The table holds the running total within a group of five: 7
    // frames give 8008 + 3204 = 11212.
    static constexpr unsigned long kFiveFrames[5] = {0, 1600, 3204, 4804, 6408};
    switch (mx_videoStandard) {
        case 0x0100007C:
        case 0x0200005E:
        case 0x0200007C:
            return 8008 * (frames / 5) + kFiveFrames[frames % 5];
        case 0x010000B2:
        case 0x02000099:
        case 0x020000B2:
            return 1920 * frames;
        case 0x02000058:
            return 2002 * frames;
        default:
            // No standard has been set, so no sample count can be given.
            return 0;
    }
}

void MxfAudioCreator::checkMxfAudioCreatorParameter() const {
    constexpr const char* kSource = kAudioSource;
    // The setters refuse an empty path and a standard of 0, so finding either here means that its
    // setter has not succeeded yet.
    if (mx_filePath.empty()) OSTWIN_THROW("File name is empty");
    if (mx_videoStandard == 0) OSTWIN_THROW("video standard is invalid");
}

MxfWriter* MxfAudioCreator::GetMxfWriter(IFileIOFactory* factory) {
    constexpr const char* kSource = kAudioSource;
    // Checked before the library object is made, since the writer cannot get a stream without a
    // factory.
    if (!factory) OSTWIN_THROW_CODE(-1);
    checkMxfAudioCreatorParameter();
    auto mxf = std::make_unique<CCreateMXFAudio>();
    OSTWIN_CHECK(mxf->SetFilename(mx_filePath.c_str()));
    OSTWIN_CHECK(mxf->SetVideoStandard(static_cast<unsigned int>(mx_videoStandard)));
    OSTWIN_CHECK(mxf->SetClipType(static_cast<unsigned int>(mx_clipType)));
    OSTWIN_CHECK(mxf->SetUMID(mx_umid));
    if (mx_prevDuration != 0) OSTWIN_CHECK(mxf->SetPrevDuration(static_cast<long long>(mx_prevDuration)));
    OSTWIN_CHECK(mxf->SetChannel(static_cast<unsigned int>(mx_channel)));
    CTimecode start;
    OSTWIN_CHECK(start.SetVideoStd(0x0100007C));
    OSTWIN_CHECK(mxf->SetStartTimecode(start));
    OSTWIN_CHECK(mxf->SetCreationDate(MXFTIMESTAMPTag{}));
    OSTWIN_CHECK(mxf->SetBytesPerSample(static_cast<unsigned short>(mx_bytesPerSample)));
    // Audio files are opened as kind 1, where video uses 0. They get no hook, so the hook sees
    // picture data only.
    auto* writer = new MxfAtomWriter(mxf.get(), factory, 1, mx_filePath.c_str(), nullptr);
    mxf.release();
    return writer;
}

}  // namespace kivo_middle_creator
