// Writer of one-file OP1b clips: AVC long-GOP frames, an ANC track of placeholder units and up
// to 16 sound channels in one file, cut into body partitions every P frames (two seconds).
//
// Calling order: the setters, Open, then SetXMLData / SetThumbnailData / SetThumbnailPosition
// (they need the layout) and RegisterCallback; WriteVideo for every frame and, after each
// period's last frame, WriteAudio once per channel in channel order; Close. Piece tags: 1 pieces
// the writer built, 2 footer and random index pack (both freed by the writer), 4 the caller's
// frames, 5 + n the caller's sound of channel n (forwarded to the registered callback).
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "mostel/mutex.h"
#include "vardo/DMS/descriptive_metadata.h"
#include "vardo/mxf_types.h"
#include "wendal/file_io.h"

class COp1bBase;
class CTimecode;

class CCreateMXFOp1b : public IFileIOCallback {
public:
    CCreateMXFOp1b();
    ~CCreateMXFOp1b() override;

    CCreateMXFOp1b(const CCreateMXFOp1b&) = delete;
    CCreateMXFOp1b& operator=(const CCreateMXFOp1b&) = delete;

    void CallbackForWriteComplete(unsigned long bytes, int status, int tag) override;

    long SetVideoStandard(unsigned int code);  // also the period P (0 for an unlisted standard)
    unsigned int GetPartitionFrame() const { return mx_partitionFrames; }
    long SetCompType(unsigned int code);
    long SetBytesPerSample(unsigned char bytes);  // 2 or 3, else 0xFFF8FFFE
    // 0 for exactly one picture track, else 0xFFF8FFFA (the value is stored anyway).
    long SetClipType(unsigned int clipType);
    long SetUMID(MXFUMIDTag umid);
    long SetStartTimecode(CTimecode& timecode);
    long SetStartTimecode(long long frames, bool drop);
    long SetDescriptiveMetadata(const CDescriptiveMetadata& dms);
    long SetPackageName(const std::string& name);
    long SetIdentification(const std::string& company, const std::string& product, const std::string& version,
                           const unsigned char* productUID);
    long SetXMLData(const unsigned char* xml, unsigned short size);
    long SetThumbnailData(const unsigned char* data, unsigned short size, unsigned short width,
                          unsigned short height, unsigned char format);
    long SetThumbnailPosition(unsigned int position);

    // 0; 0xFFF8FFFE null path or stream, a path over 255 bytes, a package name over 255 bytes or
    // an unlisted standard; 0xFFF8FFFA more than 16 channels or not one picture track;
    // 0xFFF8FFFB the file cannot be opened; 0xFFF8FFFF a 720-line code at an interlaced standard.
    long Open(const char* path, IStreamFileIO* stream);
    // The padded frame size, or -1.
    long long WriteVideo(StreamPiece* piece, signed char temporalOffset, signed char keyFrameOffset,
                         unsigned char flags);
    long long WriteAudio(StreamPiece* piece, unsigned char channel);  // the piece's size or -1
    long RegisterCallback(IFileIOCallback* callback);
    long Close();

    bool IsOpened() const { return mx_opened; }
    unsigned int GetDuration() const { return mx_duration; }
    long long GetCurrentOffset() const { return mx_currentOffset; }
    unsigned long long GetDataOffset() const { return 0x20000; }

private:
    long ResetParam();
    long FileClose();
    long SetMXFParam(bool full);
    long long WritePiece(StreamPiece* piece, int tag);
    long long WriteOwn(const unsigned char* bytes, unsigned long size, int tag);
    long WriteHeader();
    bool WritePicturePartition(bool withIndex, bool withEssence);
    bool WriteANCPartitions();
    bool ClosePeriod();
    void FreePending();

    char mx_filename[256] = {};
    unsigned int mx_videoStandard = 0;
    unsigned int mx_compressionType = 0;
    unsigned char mx_bytesPerSample = 2;
    unsigned int mx_clipType = 0x1FFFF;
    unsigned int mx_soundChannels = 0;
    MXFTIMESTAMPTag mx_creationDate{};
    std::string mx_packageName;
    MXFUMIDTag mx_umid{};
    unsigned int mx_originFrames = 0;
    CDescriptiveMetadata mx_dms;
    long long mx_startTimecode = 0;
    bool mx_dropFrame = false;
    std::string mx_companyName{"Varnel"};
    std::string mx_productName{"Kivo"};
    std::string mx_versionString{"3.0"};
    unsigned char mx_productUID[16] = {};
    long long mx_currentOffset = 0;
    long long mx_pictureBytes = 0;
    long long mx_soundBytes = 0;
    unsigned int mx_duration = 0;
    IStreamFileIO* mx_stream = nullptr;
    IFileIOCallback* mx_userCallback = nullptr;
    bool mx_opened = false;
    std::unique_ptr<COp1bBase> mx_layout;
    Mutex mx_lock;
    std::deque<StreamPiece*> mx_pending;
    unsigned int mx_partitionFrames = 0;
    int mx_partialFrames = 0;
};
