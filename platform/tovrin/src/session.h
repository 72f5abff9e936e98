// One export session behind a Tovrin handle: the clip's description gathered by the setters,
// then, from Open, the roots of the spans, the shot, the clip being recorded and the kit's clip
// writer. A refused call throws a Refusal, a kit failure kivo_middle_common::Exception; a refused
// call leaves the session as it was.
#pragma once

#include "codes.h"

#include <ostwin/identification.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <mostel/exception.h>

namespace tovrin {

// A refusal of the caller's arguments or order, with the status the entry point answers.
struct Refusal {
    int32_t status;
    const char* what;
};

class Session {
public:
    explicit Session(const kivo_middle_creator::Identification* identification);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void SetFormat(int32_t rate, int32_t drop, int32_t compression);
    void SetChannel(uint32_t channels);
    void SetBitsPerSample(int32_t bits);
    void SetStartTimecode(const uint8_t* bcd4);
    // The clip's own items the setters fill: one text per kind, scene and take numbers, the
    // shot mark and a text memo.
    enum Text { USER_CLIP_NAME, PERSON, REPORTER, PURPOSE, OBJECT, PROGRAM_NAME, MANUFACTURER,
                SERIAL_NO, MODEL_NAME, TEXT_MEMO, TEXT_KINDS };
    void SetText(Text kind, const char* text);
    void SetSceneNo(uint32_t scene);
    void SetTakeNo(uint32_t take);
    void SetShotMark(bool mark);

    void Open(const char* path, const char* secondPath);
    void WriteVideo(const uint8_t* data, uint32_t size);
    void WriteAudio(uint32_t track, const uint8_t* data, uint32_t size);
    // Long-GOP units and sound are queued and written in the order the one-file writer takes.
    void WriteVideo1b(const uint8_t* data, uint32_t size, int8_t temporalOffset, int8_t keyFrameOffset,
                      uint8_t frameType);
    void WriteAudio1b(uint32_t track, const uint8_t* data, uint32_t size);
    void SetThumbnailOffset(uint32_t frame);
    void NextClip(const char* path, const char* secondPath);
    void Close();
    void Cancel();

private:
    struct Span;
    void requireOpen() const;
    void requireSetting() const;
    std::unique_ptr<Span> openSpan(const std::string& path, const std::string& secondPath);
    void describe(Span& span);
    void setThumbnailPicture(const uint8_t* frame, uint32_t size);
    void setLongGopThumbnail(const uint8_t* unit, uint32_t size);
    void requireKind(bool longGop) const;
    void checkDvFlavour(const uint8_t* data, uint32_t size) const;
    void checkAudio(uint32_t track, const uint8_t* data, uint32_t size) const;
    // Whether the clip stores its pictures in pairs (720p DVCPRO HD): a picture is then written only
    // with its partner, so a clip's essence never holds a picture its duration leaves out.
    bool picturesInPairs() const;
    void writePicture(const uint8_t* data, uint32_t size);
    // Writes what the one-file writer takes now; `ending` pads the sound a unit waits for, then
    // writes the rest of the sound, padded to the video's duration.
    void drain(bool ending);
    void writeAudioBlock(uint32_t track, std::size_t size);
    // Bytes of each channel's sound the span's video written so far covers.
    unsigned long long soundDue() const;
    // Writes the channel's queued sound up to what the video covers.
    void writeSoundDue(uint32_t track);
    // Writes every channel's sound up to what the video covers, padded with silence.
    void completeSound();
    // `spanning`: the recording goes on in a next span, which takes a picture held for its pair.
    void closeSpan(bool spanning);

    std::unique_ptr<kivo_middle_creator::Identification> mx_identification;
    std::optional<Format> mx_format;
    uint32_t mx_channels = 0;
    unsigned long mx_bits = 16;
    std::optional<std::string> mx_texts[TEXT_KINDS];
    std::optional<uint32_t> mx_scene, mx_take;
    std::optional<bool> mx_shotMark;
    std::optional<std::vector<uint8_t>> mx_timecode;  // BCD frames, seconds, minutes, hours

    struct Recording;
    std::unique_ptr<Recording> mx_recording;
};

}  // namespace tovrin
