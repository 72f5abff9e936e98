#include <ostwin/clip_writer.h>

#include <ostwin/bitmap_writer.h>
#include <ostwin/identification.h>
#include <ostwin/mxf_1b_manager.h>
#include <ostwin/mxf_atom_manager.h>
#include <ostwin/write_hook.h>

#include <gorran/mxf_parameter.h>
#include <hollin/creating_clip_handle.h>
#include <hollin/items.h>
#include <hollin/video.h>
#include <mostel/codec.h>

#include <exception>

#include "CreatorError.h"

namespace kivo_middle_creator {

using kivo_middle_clip_manager::CClip;
using kivo_middle_clip_manager::CCreatingClip;
using kivo_middle_clip_manager::CRelation;
using kivo_middle_clip_manager::CThumbnail;
using kivo_middle_clip_manager::CVideoGetting;
using kivo_middle_clip_manager::IClip;

namespace {

constexpr const char kSource[] = "ClipWriter";
constexpr unsigned long kAspect16by9 = 0x20000;

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The clip's codec, read into a value preset to "no codec" so a partly read value cannot pass
// for another kind.
CCodec readCodec(CVideoGetting& video) {
    CCodec codec(CCodec::KIND_NONE, 0);
    OSTWIN_CHECK(video.GetCodec(codec));
    return codec;
}

}  // namespace

MXFUMIDTag ClipWriter::getBinaryUmid(const std::string& text) {
    MXFUMIDTag umid{};
    if (text.size() != 2 * sizeof umid.data) OSTWIN_THROW("UMID is invalid");
    for (std::size_t i = 0; i < sizeof umid.data; ++i) {
        const int high = hexValue(text[2 * i]);
        const int low = hexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) OSTWIN_THROW("UMID is invalid");
        umid.data[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return umid;
}

ClipWriter::ClipWriter(CCreatingClip& clip, bool dms1, Identification* identification)
    : mx_clip(&clip), mx_dms1(dms1) {
    if (identification && !identification->GetCompanyName().empty())
        mx_identification.reset(identification->Clone());
    openEssence();
}

ClipWriter::~ClipWriter() {
    // The clip model drops the clip's own writer and files; the writers are not cancelled first.
    if (mx_clip) {
        mx_clip->Cancel();
        if (mx_bitmapWriter) mx_bitmapWriter->Discard();
    }
    mx_manager.reset();
    mx_hook.reset();
    mx_bitmapWriter.reset();
    mx_identification.reset();
}

// ---- opening a clip

void ClipWriter::openEssence() {
    makeBitmapWriter();
    makeHook();
    makeManager();
    setShotUMID();
}

bool ClipWriter::isWide() {
    CVideoGetting video;
    OSTWIN_CHECK(mx_clip->GetVideoGetting(video));
    unsigned long aspect = 0;
    OSTWIN_CHECK(video.GetAspectRatio(aspect));
    return aspect == kAspect16by9;
}

void ClipWriter::makeBitmapWriter() {
    mx_hook.reset();  // it refers to the bitmap writer
    mx_bitmapWriter.reset();
    kivo_middle_clip_manager::ICompoundWriter* compoundWriter = mx_clip->GetCompoundWriter();
    CThumbnail thumbnail;
    if (mx_clip->GetThumbnail(thumbnail) != 0) return;
    std::string fileName;
    OSTWIN_CHECK(thumbnail.GetFileName(fileName));
    const bool wide = isWide();
    mx_bitmapWriter = std::make_unique<BitmapWriter>(wide, fileName, mx_clip->GetFileIOFactory(), compoundWriter);
}

void ClipWriter::makeHook() {
    CVideoGetting video;
    OSTWIN_CHECK(mx_clip->GetVideoGetting(video));
    const CCodec codec = readCodec(video);
    unsigned long frameRate = 0;
    OSTWIN_CHECK(video.GetFrameRate(frameRate));
    mx_videoStandard = kivo_middle_contents_utility::MxfParameter(*mx_clip).GetVideoStandard();
    mx_hook = std::make_unique<WriteHook>(codec, frameRate, mx_bitmapWriter.get());
}

void ClipWriter::makeManager() {
    std::string text;
    OSTWIN_CHECK(mx_clip->GetUMID(text));
    const MXFUMIDTag umid = getBinaryUmid(text);
    CVideoGetting video;
    OSTWIN_CHECK(mx_clip->GetVideoGetting(video));
    if (readCodec(video).GetType() == CCodec::KIND_AVC_LONGG) {
        mx_manager = std::make_unique<Mxf1bManager>(umid, *mx_clip, *mx_hook);
    } else {
        mx_manager = std::make_unique<MxfAtomManager>(static_cast<unsigned long>(mx_prevDuration), umid,
                                                      *mx_clip, *mx_hook, mx_identification.get());
    }
}

// ---- answers

MxfWriter* ClipWriter::GetVideoWriter() { return mx_manager ? mx_manager->GetVideoWriter() : nullptr; }

EssenceWriter* ClipWriter::GetAudioWriter(unsigned long channel) {
    return mx_manager ? mx_manager->GetAudioWriter(channel) : nullptr;
}

unsigned long long ClipWriter::GetDuration() { return mx_manager ? mx_manager->GetDuration() : 0; }

bool ClipWriter::IsLongGop() { return mx_clip && mx_clip->IsLongGop(); }

// ---- ending a clip

void ClipWriter::Close(IClip* registered) {
    if (!mx_clip || !mx_manager) return;
    setSize();
    registerClip(registered);
}

void ClipWriter::registerClip(IClip* registered) {
    PreFileClose();
    mx_metadataDone = false;
    mx_manager->Close();
    // A clip without relation is the one the next clip of a spanned recording must name.
    mx_prevClipUmid.clear();
    CRelation relation;
    if (mx_clip->GetRelation(relation) != 0) OSTWIN_CHECK(mx_clip->GetUMID(mx_prevClipUmid));
    CClip clip;
    OSTWIN_CHECK(mx_clip->Register(clip));
    if (registered && clip.Clone(*registered) != 0) OSTWIN_THROW("Clone error");
    mx_hook.reset();
    mx_bitmapWriter.reset();
    mx_clip = nullptr;
}

void ClipWriter::Cancel() {
    if (!mx_manager) return;
    // The clip is given up in the clip model even when the writers fail to end.
    std::exception_ptr writers;
    try {
        mx_manager->Cancel();
    } catch (...) {
        writers = std::current_exception();
    }
    CCreatingClip* clip = mx_clip;
    mx_clip = nullptr;
    // The thumbnail file is the bitmap writer's, not the clip model's: the clip model keeps a
    // one-file clip's thumbnail in its clip file and removes no thumbnail file for it.
    if (mx_bitmapWriter) mx_bitmapWriter->Discard();
    if (clip && clip->Cancel() != 0)
        OSTWIN_THROW_TYPED("ICreatingClip::Cancel() Error", kivo_middle_common::ERROR_REFUSED);
    if (writers) std::rethrow_exception(writers);
}

void ClipWriter::clearManager() { mx_manager.reset(); }

// ---- spanning

bool ClipWriter::SetNextClip(CCreatingClip& next) {
    try {
        if (mx_clip) OSTWIN_THROW("clip is not closed");
    } catch (const kivo_middle_common::Exception&) {
        return false;
    }
    mx_clip = &next;
    try {
        setShotUmidToPrevClip();
        clearManager();
        openEssence();
    } catch (const kivo_middle_common::Exception&) {
        // No manager of the previous clip may stay: a later Close or Cancel would act on it.
        clearManager();
        return false;
    }
    return true;
}

void ClipWriter::setShotUmidToPrevClip() {
    if (mx_prevClipUmid.empty()) return;
    CRelation relation;
    OSTWIN_CHECK(mx_clip->GetRelation(relation));
    std::string prev;
    OSTWIN_CHECK(relation.GetPrevUMID(prev));
    if (prev != mx_prevClipUmid) OSTWIN_THROW("UMID between clips is mismatched");
    std::string shot;
    OSTWIN_CHECK(relation.GetShotUMID(shot));
    // The previous clip's closed files take the shot UMID of the recording.
    if (mx_manager) mx_manager->SetShotUMID(getBinaryUmid(shot));
}

}  // namespace kivo_middle_creator
