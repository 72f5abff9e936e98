// Thumbnails of whole clips of the clip model: clips are queued with the frame to show and
// Generate writes one BMP per clip, DV clips through the block-DC decode and other clips through
// a decoder an outside component may register. CreateIcon makes one clip's thumbnail at once,
// choosing the AVC-Intra or long-GOP maker by the clip's codec.
#pragma once

#include <hollin/clip_handle.h>
#include <hollin/items.h>

#include <string>
#include <vector>

#include "mostel/codec.h"
#include "mostel/mutex.h"

class IFileIOFactory;
class IStreamFileIO;
class IStreamPieceAllocator;
class StreamPiece;

namespace kivo_middle_shot_manager {
class IShot;
}

namespace kivo_middle_bitmap {

// The media type handed to the file-I/O factory; 10: use the clip's own factory.
using UTILLIB_MEDIA_TYPE = unsigned long;
constexpr UTILLIB_MEDIA_TYPE kClipFactoryMedia = 10;

// One queued clip. Copies own their own thumbnail handle.
class ClipBmp {
public:
    ClipBmp(const kivo_middle_clip_manager::CClip& clip, unsigned long frame,
            const kivo_middle_clip_manager::CThumbnail& thumbnail);
    // Borrows the file I/O and the piece.
    ClipBmp(const kivo_middle_clip_manager::CClip& clip, unsigned long frame, const std::string& path,
            IStreamFileIO* io, StreamPiece* piece);
    ClipBmp(const ClipBmp& other);
    ClipBmp& operator=(const ClipBmp& other) = delete;  // handles are not re-bound by assignment
    ~ClipBmp();

    bool HasFileIO() const { return mx_fileio != nullptr; }
    // The entry's own thumbnail handle; null when it was added without one.
    kivo_middle_clip_manager::CThumbnail* GetThumbnail() const { return mx_thumbnail; }
    // The video item's aspect ratio is 0x20000 (16:9).
    bool IsWide();
    // A stream file I/O from the clip's factory (the caller releases it), or null.
    IStreamFileIO* GetVideoFileIO();
    std::string GetVideoFileName();

    kivo_middle_clip_manager::CClip& GetClip() { return mx_clip; }
    unsigned long GetFrame() const { return mx_frame; }
    const std::string& GetPath() const { return mx_path; }
    IStreamFileIO* GetFileIO() const { return mx_fileio; }
    StreamPiece* GetPiece() const { return mx_piece; }

private:
    kivo_middle_clip_manager::CClip mx_clip;
    unsigned long mx_frame;
    std::string mx_path;
    IStreamFileIO* mx_fileio = nullptr;
    StreamPiece* mx_piece = nullptr;
    kivo_middle_clip_manager::CThumbnail* mx_thumbnail = nullptr;
};

// The outside decoder of non-DV clips: its pictures are 80x45 RGB565 (7200 bytes each).
class BitmapDecoder {
public:
    virtual bool AddClip(ClipBmp* clip, unsigned long frame) = 0;
    virtual bool Generate() = 0;
    virtual unsigned long Size() = 0;
    virtual const unsigned char* GetBitmap(unsigned long index) = 0;
    virtual ~BitmapDecoder() = default;
};

class BitmapDecoderFactory {
public:
    virtual ~BitmapDecoderFactory() = default;
    virtual BitmapDecoder* CreateDecoder() = 0;

    // Replaces the registered factory (null: none). Not owned.
    static void Register(BitmapDecoderFactory* factory);
    // A decoder of the registered factory (the caller deletes it), or null.
    static BitmapDecoder* Create();

private:
    static BitmapDecoderFactory* mxs_factory;
};

// Scoped file I/O for the thumbnails of one batch: a factory (the clip's for media type 10, else
// its own), a stream file I/O, its local allocator and one piece of 10854 bytes (long-GOP) or 14454.
class FileIOWrapper {
public:
    FileIOWrapper(UTILLIB_MEDIA_TYPE media, IFileIOFactory* factory, bool longGop);
    ~FileIOWrapper();
    FileIOWrapper(const FileIOWrapper&) = delete;
    FileIOWrapper& operator=(const FileIOWrapper&) = delete;

    IStreamFileIO* GetStreamFileIO() const { return mx_fileio; }
    StreamPiece* GetStreamPiece() const { return mx_piece; }

private:
    UTILLIB_MEDIA_TYPE mx_media;
    IFileIOFactory* mx_factory = nullptr;
    IStreamFileIO* mx_fileio = nullptr;
    IStreamPieceAllocator* mx_allocator = nullptr;
    StreamPiece* mx_piece = nullptr;
};

// One DV job of the batch without caller file I/O.
struct __CREATE_THUMB_INFO {
    bool wide = false;
    uint32_t dvMode = 0;
    uint32_t frameRate = 0;
    std::string videoPath;
    std::string thumbnailPath;
    unsigned long frame = 0;
    IFileIOFactory* factory = nullptr;
};

class CBmpGeneration {
public:
    CBmpGeneration() = default;
    ~CBmpGeneration() = default;
    CBmpGeneration(const CBmpGeneration&) = delete;
    CBmpGeneration& operator=(const CBmpGeneration&) = delete;

    void Clear();
    // The clip's thumbnail item and its frame offset; 0 or -1.
    long Add(kivo_middle_clip_manager::CClip& clip);
    // DV clips to the DV list, the others to the other list; 0.
    long Add(kivo_middle_clip_manager::CClip& clip, unsigned long frame, kivo_middle_clip_manager::CThumbnail& thumbnail);
    // A BMP file at `path` through the caller's file I/O and piece (DV list, whatever the codec);
    // -1 for an empty path or a frame not below the clip's duration.
    long Add(kivo_middle_clip_manager::CClip& clip, unsigned long frame, const std::string& path, IStreamFileIO* io,
             StreamPiece* piece);
    // DV thumbnails, then the others; 0, -1 or a failing call's status. DV thumbnails that could be
    // made are written even when another entry fails.
    long Generate(UTILLIB_MEDIA_TYPE media);
    // The thumbnail of `frame` of one clip (long-GOP clips: frame 0 only); 0 or -1.
    long CreateIcon(kivo_middle_clip_manager::CClip* clip, unsigned int frame);
    long ChangeThumbnailOffset(kivo_middle_shot_manager::IShot& shot, unsigned long offset);  // -1

    size_t DvCount() const { return mx_dvList.size(); }
    size_t OtherCount() const { return mx_otherList.size(); }

private:
    long createDvIcon(UTILLIB_MEDIA_TYPE media);
    long createDvIconWithFileIO();
    long createDvIconWithoutFileIO(UTILLIB_MEDIA_TYPE media);
    long createDvIconWithoutFileIO(const std::vector<__CREATE_THUMB_INFO>& jobs, UTILLIB_MEDIA_TYPE media);
    long createNonDvIcon(UTILLIB_MEDIA_TYPE media);
    bool createNonDvIconFile(const unsigned char* picture, StreamPiece* piece, IStreamFileIO* io, ClipBmp& entry);

    std::vector<ClipBmp> mx_dvList;
    std::vector<ClipBmp> mx_otherList;
    Mutex mx_lock;
};

// Frame-rate and DV-mode values of a DV job; -1 for a rate or codec without one.
long getFrameRateThumInfo(unsigned long rate);
long getDvModeThumInfo(unsigned long rate, const CCodec& codec);

}  // namespace kivo_middle_bitmap
