// The clip engine's per-frame records and the frame map that holds them in groups of
// consecutive frames.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A frame's camera values, as the camera records them.
struct CameraValues {
    int16_t IsoSensitivity = 0;
    int16_t ExposureIndex = 0;
    int16_t WhiteBalance = 0;
    uint8_t CdlGamma = 0;
    std::vector<std::array<uint16_t, 3>> AscCdl;  // half-precision values as sign, fraction, exponent
    std::string CameraAttributes;
    int32_t CaptureFrameRate[2] = {};
    uint8_t AutoWhiteBalanceMode = 0;
    uint8_t GammaCode[2] = {};
    uint8_t CaptureGammaEquation[16] = {};
};

// A frame's user-defined acquisition values.
struct UserDefinedValues {
    int32_t MarkerCoverage[2] = {};
    int32_t MarkerAspectRatio[2] = {};
    uint32_t RotaryShutterMode = 0;
    uint64_t RawBlackCodeValue = 0;
    uint64_t RawGrayCodeValue = 0;
    uint64_t RawWhiteCodeValue = 0;
};

// The per-frame camera values as one record, passed by value.
struct CAMERA_METADATA : CameraValues, UserDefinedValues {
    bool Valid = false;
};

// One picture frame: where its element lies, its read and decoded buffers while they are held,
// and its camera values.
struct FRAMEINFO : CameraValues, UserDefinedValues {
    uint64_t Sample = 0;
    uint64_t Offset = 0;  // of the element's key
    uint32_t Size = 0;    // bytes to read
    std::unique_ptr<uint8_t[]> ReadBuffer;
    uint64_t ReadSize = 0;
    bool ReadDone = false;
    uint64_t ReadOffset = 0;  // equal to Offset while no buffer is held
    std::unique_ptr<uint8_t[]> DecodedBuffer;
    uint64_t DecodedSize = 0;
    bool DecodeDone = false;
    // With DecodeDone: why the picture could not be delivered (its key is not the picture
    // element's, it cannot be read, its decoder refuses it); empty when it was decoded.
    std::string Failure;
    int32_t RefCount = 0;
    std::unique_ptr<uint8_t[]> EncodedData;  // export only
    uint64_t EncodedSize = 0;
    bool HasCameraMetadata = false;  // camera or user-defined values were stored
    // Hand-outs of DecodedBuffer not yet released, and buffers a cancel took from the frame while
    // handed out: freed at the last release, never under a reader.
    int32_t HandedOut = 0;
    std::vector<std::unique_ptr<uint8_t[]>> RetiredBuffers;

    // Forgets the decoded picture; a handed-out buffer is retired, not freed.
    void DropDecoded() {
        if (DecodedBuffer && HandedOut > 0) RetiredBuffers.push_back(std::move(DecodedBuffer));
        DecodedBuffer.reset();
        DecodedSize = 0;
        DecodeDone = false;
        Failure.clear();
        RefCount = 0;
    }
    void DropRead() {
        ReadBuffer.reset();
        ReadSize = 0;
        ReadDone = false;
        ReadOffset = Offset;
    }
};

// Frames FirstSample, FirstSample + 1, ... at positions 0, 1, ...
struct FRAME_GROUP {
    uint32_t GroupKey = 0;
    uint64_t FirstSample = 0;
    uint64_t Count = 0;
    std::vector<std::unique_ptr<FRAMEINFO>> Frames;
};

class CScFrameMapList {
public:
    CScFrameMapList() = default;
    CScFrameMapList(const CScFrameMapList&) = delete;
    CScFrameMapList& operator=(const CScFrameMapList&) = delete;

    // A group with no frames yet; a non-zero count fixes every group's count from now on.
    void CreateFrameGroup(uint32_t key, uint64_t first, uint64_t count);
    // Appends to the first group with `key` (which must exist), counting the frame unless the
    // counts are fixed.
    void Push_Back(uint32_t key, std::unique_ptr<FRAMEINFO> frame);
    // The frame of `sample` in the first group whose range holds it, or null.
    FRAMEINFO* GetFrame(uint64_t sample) const;
    uint64_t GetFrameGroupCnt(uint32_t key) const;
    // The first group with `key` counts at most `count` frames (a clip cut short of its length).
    void LimitFrameGroupCnt(uint32_t key, uint64_t count);
    // Drops the decoded buffer of every finished frame of the first group with `key`.
    void ClearAllCompletedDecodeBuffers(uint32_t key);
    void ClearAllFrameGroups();

    std::vector<std::unique_ptr<FRAME_GROUP>> Groups;
    bool FixedCount = false;

private:
    FRAME_GROUP* FindGroup(uint32_t key) const;
};
