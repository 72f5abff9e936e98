// The clip writer's frame hook: from the first frame of a clip it takes the start timecode and
// user bits, makes the thumbnail and, for AVC-Intra, turns the frame's first six bytes into a
// filler-data header; later frames pass untouched. The first frame is kept as a copy, so its
// UMID and GPS position can be read when the clip ends, after the caller freed its buffer.
#pragma once

#include <ostwin/writer_interfaces.h>

#include <mostel/codec.h>

#include <memory>
#include <vector>

class CTimecode;
class CUsersBit;

namespace kivo_middle_creator {

class BitmapWriter;

class WriteHook : public Hook {
public:
    static constexpr unsigned char kFillerHeader[6] = {0x00, 0x00, 0x00, 0x01, 0x0C, 0x80};

    WriteHook(const CCodec& codec, unsigned long frameRate, BitmapWriter* bitmapWriter);
    ~WriteHook() override;
    WriteHook(const WriteHook&) = delete;
    WriteHook& operator=(const WriteHook&) = delete;

    // Handles the first non-null frame; the flag is not used. Thumbnail failures propagate.
    void Write(StreamPiece* piece, bool flag) override;
    // The position stored in the first frame's UMID; false (outputs untouched) when none.
    bool GetGPS(long& altitude, double& longitude, double& latitude, unsigned long& source);
    // Hands the kept frame to the bitmap writer again, when there is one.
    void writeBitmap();

    // Null until the first frame.
    CTimecode* GetStartTimecode() const { return mx_startTimecode.get(); }
    CUsersBit* GetStartUsersBit() const { return mx_startUsersBit.get(); }

private:
    void setTimecodeFromFrame();
    void setFiller(StreamPiece* piece);
    void getUMID(unsigned char* umid64);
    static void getGPS(const unsigned char* umid64, long& altitude, double& longitude,
                       double& latitude, unsigned long& source);

    CCodec mx_codec;
    unsigned long long mx_frameRate;
    std::vector<unsigned char> mx_frame;  // copy of the first frame, empty before
    std::unique_ptr<CTimecode> mx_startTimecode;
    std::unique_ptr<CUsersBit> mx_startUsersBit;
    BitmapWriter* mx_bitmapWriter;
};

}  // namespace kivo_middle_creator
