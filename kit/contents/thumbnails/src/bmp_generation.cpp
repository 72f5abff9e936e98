// Per-clip thumbnails. DV clips: with caller file I/O the first queued job is decoded from its
// OP-Atom file into the caller's piece; without, every queued DV clip's thumbnail goes to its
// thumbnail item's file. Other clips go through the registered outside decoder.
#include "galdor/bmp_generation.h"

#include <hollin/video.h>

#include <memory>

#include "galdor/avc_create_icon.h"
#include "galdor/bitmap_generator.h"
#include "galdor/generate_writer.h"
#include "galdor_log.h"
#include "mostel/codec.h"
#include "tevish/av_rw_factory.h"
#include "wendal/file_io.h"

namespace kivo_middle_bitmap {

using kivo_middle_clip_manager::CClip;
using kivo_middle_clip_manager::CThumbnail;
using kivo_middle_clip_manager::CVideoGetting;

namespace {

constexpr unsigned long kWideAspect = 0x20000;
constexpr unsigned long kNarrowAspect = 0x10000;

// This platform's file I/O ignores file information; an all-zero record stands for the empty one.
alignas(16) const unsigned char kNoFileInfo[64] = {};
const SFileInfo* EmptyFileInfo() { return reinterpret_cast<const SFileInfo*>(kNoFileInfo); }

// The video codec of a clip (kind 4 when it cannot be read); false when it cannot.
bool ClipCodec(CClip& clip, CCodec& codec)
{
    CVideoGetting video;
    return clip.GetVideoGetting(video) == 0 && video.GetCodec(codec) == 0;
}

// Kinds 0 (consumer DV) and 1 (the DV-based family) are both decoded from their DC coefficients.
bool isDv(CClip& clip)
{
    // A clip whose codec cannot be read counts as not DV, so Add queues it for the outside
    // decoder.
    CCodec codec;
    return ClipCodec(clip, codec) && codec.IsDV();
}

}  // namespace

// ---- ClipBmp ----

ClipBmp::ClipBmp(const CClip& clip, unsigned long frame, const CThumbnail& thumbnail)
    : mx_clip(clip), mx_frame(frame), mx_thumbnail(new CThumbnail(thumbnail))
{
}

// The I/O and the piece are borrowed: the destructor deletes only the thumbnail copy, so the
// caller must keep both alive until the job has run.
ClipBmp::ClipBmp(const CClip& clip, unsigned long frame, const std::string& path, IStreamFileIO* io,
                 StreamPiece* piece)
    : mx_clip(clip), mx_frame(frame), mx_path(path), mx_fileio(io), mx_piece(piece)
{
}

// The thumbnail is duplicated because each ClipBmp deletes its own; a shared pointer would be
// freed twice once a list copies its entries. The I/O and piece pointers are shared, as neither is
// owned.
ClipBmp::ClipBmp(const ClipBmp& other)
    : mx_clip(other.mx_clip),
      mx_frame(other.mx_frame),
      mx_path(other.mx_path),
      mx_fileio(other.mx_fileio),
      mx_piece(other.mx_piece),
      mx_thumbnail(other.mx_thumbnail != nullptr ? new CThumbnail(*other.mx_thumbnail) : nullptr)
{
}

ClipBmp::~ClipBmp()
{
    delete mx_thumbnail;
}

// A clip whose video description or aspect ratio cannot be read counts as not wide.
bool ClipBmp::IsWide()
{
    CVideoGetting video;
    unsigned long aspect = 0;
    return mx_clip.GetVideoGetting(video) == 0 && video.GetAspectRatio(aspect) == 0 && aspect == kWideAspect;
}

// The caller has to release the I/O, as createDvIconWithFileIO does. The factory remains the
// clip's and is not released.
IStreamFileIO* ClipBmp::GetVideoFileIO()
{
    IFileIOFactory* factory = mx_clip.GetFileIOFactory();
    return factory != nullptr ? factory->GetStreamFileIO(0) : nullptr;
}

std::string ClipBmp::GetVideoFileName()
{
    CVideoGetting video;
    std::string name;
    if (mx_clip.GetVideoGetting(video) == 0) {
        video.GetFileName(name);
    }
    return name;
}

// ---- the outside decoder ----

BitmapDecoderFactory* BitmapDecoderFactory::mxs_factory = nullptr;

// Only the pointer is kept, so the factory must outlive every later Create. A second call replaces
// the first, and null unregisters, after which createNonDvIcon fails as soon as it has clips to
// handle.
void BitmapDecoderFactory::Register(BitmapDecoderFactory* factory)
{
    mxs_factory = factory;
}

// The caller owns the decoder; createNonDvIcon holds it in a unique_ptr.
BitmapDecoder* BitmapDecoderFactory::Create()
{
    return mxs_factory != nullptr ? mxs_factory->CreateDecoder() : nullptr;
}

// ---- FileIOWrapper ----

FileIOWrapper::FileIOWrapper(UTILLIB_MEDIA_TYPE media, IFileIOFactory* factory, bool longGop) : mx_media(media)
{
    // For kClipFactoryMedia the clip's factory is borrowed; for other media one is obtained here
    // and has to be released. The destructor tells the two apart by mx_media.
    mx_factory = media == kClipFactoryMedia ? factory : CFileIOMain::GetFactory(media, nullptr, 0x8000);
    if (mx_factory == nullptr) {
        return;
    }
    // Each step needs the result of the one before, so the first failure ends the construction.
    // The caller learns of it by testing GetStreamPiece for null, not through a status.
    if ((mx_fileio = mx_factory->GetStreamFileIO(0)) == nullptr) {
        GALDOR_LOG("IFileIOFactory::GetStreamFileIO() Error.");
        return;
    }
    if ((mx_allocator = mx_fileio->GetLocalStreamPieceAllocator()) == nullptr) {
        GALDOR_LOG("IFileIOStreamPiece::GetLocalStreamPieceAllocator() Error.");
        return;
    }
    // Long-GOP clips get a piece for the 45-row BMP, others one for the 60-row BMP.
    mx_piece = mx_allocator->Allocate(longGop ? kThumbWideFileSize : kThumbFileSize);
}

FileIOWrapper::~FileIOWrapper()
{
    // Things go back in the reverse order of their acquisition: the piece to its allocator, then
    // the allocator, the I/O and last the factory, if it is not the clip's.
    if (mx_allocator != nullptr) {
        mx_allocator->Deallocate(mx_piece);
        mx_allocator->Release();
    }
    if (mx_fileio != nullptr) {
        mx_fileio->Release();
    }
    if (mx_factory != nullptr && mx_media != kClipFactoryMedia) {
        mx_factory->Release();
    }
}

// ---- value tables ----

long getFrameRateThumInfo(unsigned long rate)
{
    // Labels that differ only in their top bits, such as 0x4200007C and 0x8200007C, share a value.
    // Since 0 is a valid result, failure is -1 and callers must test for a negative number.
    switch (rate) {
    case 0x4200007C:
    case 0x8200007C:
        return 0;
    case 0x4100007C:
    case 0x8100007C:
        return 1;
    case 0x4200005E:
    case 0x8200005E:
        return 2;
    case 0x02000058:
        return 3;
    case 0x020000B2:
        return 4;
    case 0x010000B2:
        return 5;
    case 0x02000099:
        return 6;
    default:
        GALDOR_LOG("Not Support FrameRate.");
        return -1;
    }
}

// The rate matters only for DVCPROHD, where a progressive one gives 30 and any other 14. An
// AVC-Intra class other than 50 or 100 matches no return and ends at -1.
long getDvModeThumInfo(unsigned long rate, const CCodec& codec)
{
    if (codec == CCodec::CONSUMER_DV) return 0;
    if (codec == CCodec::DVCPRO25) return 4;
    if (codec == CCodec::DVCPRO50) return 9;
    if (codec == CCodec::DVCPROHD) return CFrameRate(rate).IsProgressive() ? 30 : 14;
    if (codec.IsSubType(CCodec::AVCI_720)) {
        if (codec.GetClass() == 50) return 57;
        if (codec.GetClass() == 100) return 62;
    }
    if (codec.IsSubType(CCodec::AVCI_1080)) {
        if (codec.GetClass() == 50) return 41;
        if (codec.GetClass() == 100) return 46;
    }
    GALDOR_LOG("Not Support CodecType");
    return -1;
}

// ---- CBmpGeneration ----

void CBmpGeneration::Clear()
{
    mx_dvList.clear();
    mx_otherList.clear();
}

// Takes the frame from the clip's own thumbnail item, and queues nothing when the item or its
// offset cannot be read.
long CBmpGeneration::Add(CClip& clip)
{
    CThumbnail thumbnail;
    if (clip.GetThumbnail(thumbnail) != 0) {
        GALDOR_LOG("GetThumbnail");
        return -1;
    }
    unsigned long offset = 0;
    if (thumbnail.GetFrameOffset(offset) != 0) {
        GALDOR_LOG("GetFrameOffset");
        return -1;
    }
    return Add(clip, offset, thumbnail);
}

long CBmpGeneration::Add(CClip& clip, unsigned long frame, CThumbnail& thumbnail)
{
    (isDv(clip) ? mx_dvList : mx_otherList).emplace_back(clip, frame, thumbnail);
    return 0;
}

// Queues a job that writes through the caller's I/O and piece. It goes to the DV list without a
// look at the codec, so the caller answers for that.
long CBmpGeneration::Add(CClip& clip, unsigned long frame, const std::string& path, IStreamFileIO* io,
                         StreamPiece* piece)
{
    if (path.empty()) {
        GALDOR_LOG("FileName is empty");
        return -1;
    }
    unsigned long duration = 0;
    if (clip.GetDuration(duration) != 0) {
        GALDOR_LOG("GetDuration");
        return -1;
    }
    // Frames count from 0: with a duration of 100 the last one accepted is 99, and a duration of 0
    // accepts none.
    if (frame >= duration) {
        GALDOR_LOG("Frame is too large: frame=%lu duration=%lu", frame, duration);
        return -1;
    }
    mx_dvList.emplace_back(clip, frame, path, io, piece);
    return 0;
}

// A failure in the DV list returns before the other clips are touched. The lists are not emptied,
// so a second call repeats the same jobs unless Clear comes between.
long CBmpGeneration::Generate(UTILLIB_MEDIA_TYPE media)
{
    long status = createDvIcon(media);
    if (status != 0) {
        GALDOR_LOG("createDvIcon");
        return status;
    }
    status = createNonDvIcon(media);
    if (status != 0) {
        GALDOR_LOG("createNonDvIcon");
    }
    return status;
}

long CBmpGeneration::createDvIcon(UTILLIB_MEDIA_TYPE media)
{
    if (mx_dvList.empty()) {
        return 0;
    }
    // The front entry chooses the route for the whole list, so entries of the two kinds should not
    // share one generation: behind a front entry with file I/O, the rest are not processed.
    return mx_dvList.front().HasFileIO() ? createDvIconWithFileIO() : createDvIconWithoutFileIO(media);
}

// The list must not be empty, because front() is taken unchecked. createDvIcon tests for that, and
// CreateIcon calls this only after a successful Add.
long CBmpGeneration::createDvIconWithFileIO()
{
    ClipBmp& entry = mx_dvList.front();
    std::unique_ptr<IReadVideo> reader(CAVRWFactory::CreateReadVideoInstance(CAVRWFactory::kOpAtom));
    // Held until the method returns, so reading, decoding and writing all happen under the lock.
    Mutex::Guard guard(mx_lock);
    IStreamFileIO* io = entry.GetVideoFileIO();
    if (io == nullptr) {
        GALDOR_LOG("GetStreamFileIO() Error.");
        return -1;
    }
    // The reader goes before the I/O it reads through.
    auto done = [&](long status) {
        reader.reset();
        io->Release();
        return status;
    };
    if (reader == nullptr || reader->SetFilename(entry.GetVideoFileName().c_str()) != 0) {
        GALDOR_LOG("ReadMXFVideo::SetFilename() Error.");
        return done(-1);
    }
    if (reader->Open(io, true) != 0) {
        GALDOR_LOG("ReadMXFVideo::Open() Error.");
        return done(-1);
    }
    unsigned long type = 0;
    if (reader->GetDVType(&type) != 0) {
        GALDOR_LOG("ReadMXFVideo::GetDVType() Error.");
        reader->Close();
        return done(-1);
    }
    // A 720-line DV-based frame carries two pictures; an odd frame is the second.
    const bool odd = (type & 0x300) == 0x200 && (entry.GetFrame() & 1) != 0;
    unsigned char* data = nullptr;
    const long read = reader->GetDIFData(entry.GetFrame(), &data);
    // The data is still used after this Close and is handed back through ReleaseDIFData, so the
    // reader object itself must live until then; done destroys it afterwards.
    reader->Close();
    // Starting from failure covers a failed read and a null buffer without a branch of their own.
    long status = -1;
    if (read == 0 && data != nullptr) {
        // The reader's DIF buffers hold the largest DV frame, whatever the family.
        status = BmpCreateIconFile(data, entry.IsWide(), entry.GetFileIO(), entry.GetPiece(), entry.GetPath().c_str(),
                                   odd);
        reader->ReleaseDIFData(data);
    }
    return done(status);
}

// Works in two stages: it first collects what each entry needs into a job, then writes all the
// jobs. One entry that cannot be described makes the result -1 even when every job is written.
long CBmpGeneration::createDvIconWithoutFileIO(UTILLIB_MEDIA_TYPE media)
{
    Mutex::Guard guard(mx_lock);
    std::vector<__CREATE_THUMB_INFO> jobs;
    bool failed = false;
    for (ClipBmp& entry : mx_dvList) {
        __CREATE_THUMB_INFO job;
        job.frame = entry.GetFrame();
        CThumbnail* thumbnail = entry.GetThumbnail();
        CVideoGetting video;
        unsigned long aspect = 0;
        unsigned long rate = 0;
        CCodec codec;
        // The chain stops at the first fact that cannot be read. Both values below then become -1,
        // so the single test on modeValue covers missing data, an unsupported rate and an
        // unsupported codec.
        const bool described = thumbnail != nullptr && thumbnail->GetFileName(job.thumbnailPath) == 0 &&
                               entry.GetClip().GetVideoGetting(video) == 0 && video.GetFileName(job.videoPath) == 0 &&
                               video.GetAspectRatio(aspect) == 0 && video.GetFrameRate(rate) == 0 &&
                               video.GetCodec(codec) == 0 && codec.IsDV();
        const long rateValue = described ? getFrameRateThumInfo(rate) : -1;
        const long modeValue = rateValue >= 0 ? getDvModeThumInfo(rate, codec) : -1;
        // The factory is the clip's own, borrowed from the entry, so the jobs must not outlive the
        // list.
        job.factory = entry.GetClip().GetFileIOFactory();
        if (modeValue < 0 || job.factory == nullptr) {
            failed = true;  // this clip gets no thumbnail; the others still do
            continue;
        }
        // Wide here means anything but the narrow value, whereas IsWide asks for the wide value
        // exactly.
        job.wide = aspect != kNarrowAspect;
        job.frameRate = static_cast<uint32_t>(rateValue);
        job.dvMode = static_cast<uint32_t>(modeValue);
        jobs.push_back(job);
    }
    const long written = createDvIconWithoutFileIO(jobs, media);
    return failed ? -1 : written;
}

long CBmpGeneration::createDvIconWithoutFileIO(const std::vector<__CREATE_THUMB_INFO>& jobs,
                                               UTILLIB_MEDIA_TYPE media)
{
    if (jobs.empty()) {
        return 0;
    }
    const bool own = media != kClipFactoryMedia;
    // For kClipFactoryMedia all thumbnails are written through the first job's factory, while each
    // video is still read through its own. Only a factory obtained here is released at the end.
    IFileIOFactory* target = own ? CFileIOMain::GetFactory(media, nullptr, 0x8000) : jobs.front().factory;
    if (target == nullptr) {
        GALDOR_LOG("CFileIOMain::GetFactory() Error.");
        return -1;
    }
    long result = 0;
    for (const __CREATE_THUMB_INFO& job : jobs) {
        if (BmpCreateIconFile(job.factory, EmptyFileInfo(), job.videoPath.c_str(), job.frame, job.wide, target,
                              job.thumbnailPath.c_str()) != 0) {
            GALDOR_LOG("BmpCreateIconFile() Error");
            // The failure is remembered and the loop goes on, so one bad clip does not cost the
            // others their thumbnails.
            result = -1;
        }
    }
    if (own) {
        target->Release();
    }
    return result;
}

// Hands all the clips to the outside decoder as one batch, then fetches the pictures by index and
// writes them one at a time. An empty list succeeds without needing a registered decoder.
long CBmpGeneration::createNonDvIcon(UTILLIB_MEDIA_TYPE media)
{
    if (mx_otherList.empty()) {
        return 0;
    }
    std::unique_ptr<BitmapDecoder> decoder(BitmapDecoderFactory::Create());
    if (decoder == nullptr) {
        GALDOR_LOG("decoder is null");
        return -1;
    }
    for (ClipBmp& entry : mx_otherList) {
        // The decoder is given pointers to the list's own entries, so the list must not change
        // while the decoder may still use them.
        if (!decoder->AddClip(&entry, entry.GetFrame())) {
            GALDOR_LOG("AddClip");
            return -1;
        }
    }
    if (!decoder->Generate()) {
        GALDOR_LOG("Generate");
        return -1;
    }
    const unsigned long size = decoder->Size();
    // Picture i is paired with entry i below, so a different count would leave entries without a
    // picture or index past the list.
    if (size != mx_otherList.size()) {
        GALDOR_LOG("Size: decoder=%lu arg=%lu", size, static_cast<unsigned long>(mx_otherList.size()));
        return -1;
    }
    CClip& first = mx_otherList.front().GetClip();
    // One piece and one I/O serve every entry that brings none of its own. The first clip alone
    // decides the piece's size, and each entry overwrites what the previous one left in it.
    FileIOWrapper wrapper(media, first.GetFileIOFactory(), first.IsLongGop());
    if (wrapper.GetStreamPiece() == nullptr) {
        GALDOR_LOG("GetStreamPiece");
        return -1;
    }
    for (unsigned long i = 0; i < size; ++i) {
        if (!createNonDvIconFile(decoder->GetBitmap(i), wrapper.GetStreamPiece(), wrapper.GetStreamFileIO(),
                                 mx_otherList[i])) {
            // The first failure ends the loop; entries before it keep what was written for them.
            return -1;
        }
    }
    return 0;
}

bool CBmpGeneration::createNonDvIconFile(const unsigned char* picture, StreamPiece* piece, IStreamFileIO* io,
                                         ClipBmp& entry)
{
    // The entry's own piece and I/O come before the shared ones, each chosen separately.
    StreamPiece* target = entry.GetPiece() != nullptr ? entry.GetPiece() : piece;
    GenerateWriter writer(entry.GetFileIO() != nullptr ? entry.GetFileIO() : io, target, entry.GetPath());
    if (!writer.WriteAvc(picture)) {
        GALDOR_LOG("WriteAvc");
        return false;
    }
    // With a path the job is finished here. Without one, the bytes in the piece still have to be
    // handed to the clip's thumbnail item.
    if (!entry.GetPath().empty()) {
        return true;
    }
    CThumbnail* thumbnail = entry.GetThumbnail();
    if (thumbnail == nullptr) {
        GALDOR_LOG("GetThumbnail");
        return false;
    }
    // SetData is given the piece's memory, so it has to follow WriteAvc and come before the next
    // entry reuses a shared piece.
    if (thumbnail->SetData(target->GetPointer()) != 0) {
        GALDOR_LOG("SetData");
        return false;
    }
    return true;
}

// Makes one thumbnail at once, without touching this object's queues. The two AVC kinds go to
// their own makers and everything else takes the DV path. Success on an AVC path returns the
// status of the thumbnail lookup; the DV path returns 0 or -1.
long CBmpGeneration::CreateIcon(CClip* clip, unsigned int frame)
{
    if (clip == nullptr) {
        return -1;
    }
    ICON_INFO_Tag info;
    info.frameOffset = frame;
    CVideoGetting video;
    if (clip->GetVideoGetting(video) == 0) {
        video.GetFileName(info.videoPath);
    }
    CThumbnail thumbnail;
    const long thumbnailStatus = clip->GetThumbnail(thumbnail);
    // Without a thumbnail item bmpPath stays empty, and Add then rejects the job, so the DV path
    // ends at -1.
    if (thumbnailStatus == 0) {
        thumbnail.GetFileName(info.bmpPath);
    }
    CCodec codec;
    ClipCodec(*clip, codec);
    if (codec.GetType() == CCodec::KIND_AVC_INTRA) {
        return CAvciCreateIcon().CreateIcon(info) ? thumbnailStatus : -1;
    }
    if (codec.GetType() == CCodec::KIND_AVC_LONGG) {
        return CAvcgCreateIcon().CreateIcon(info) ? thumbnailStatus : -1;
    }
    // The asked frame, into a piece of exactly the BMP's size; a generation of its own, so the
    // job is the first DV entry and leaves nothing queued behind that borrows the freed I/O.
    IFileIOFactory* factory = clip->GetFileIOFactory();
    // Each resource is requested only if the one before it exists, so the test on piece stands for
    // the whole chain, and the releases below check each one separately.
    IStreamFileIO* io = factory != nullptr ? factory->GetStreamFileIO(0) : nullptr;
    IStreamPieceAllocator* allocator = io != nullptr ? io->GetLocalStreamPieceAllocator() : nullptr;
    StreamPiece* piece = allocator != nullptr ? allocator->Allocate(kThumbFileSize) : nullptr;
    long status = -1;
    if (piece != nullptr) {
        CBmpGeneration one;
        if (one.Add(*clip, frame, info.bmpPath, io, piece) == 0) {
            // Called directly instead of through Generate, which would need a media type this path
            // has no use for. The local generation is gone before the piece and the I/O it borrows
            // are given back.
            status = one.createDvIconWithFileIO() == 0 ? 0 : -1;
        }
        allocator->Deallocate(piece);
    }
    if (allocator != nullptr) {
        allocator->Release();
    }
    if (io != nullptr) {
        io->Release();
    }
    return status;
}

long CBmpGeneration::ChangeThumbnailOffset(kivo_middle_shot_manager::IShot&, unsigned long)
{
    return -1;
}

}  // namespace kivo_middle_bitmap
