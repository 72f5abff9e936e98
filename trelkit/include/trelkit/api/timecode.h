// Timecode calculators: between a count of edit units and hours, minutes, seconds and frames at a
// whole timecode rate, non-drop-frame at any rate, drop-frame at multiples of 30. A multiplier lets
// one timecode frame span several edit units (50 Hz counted against a 25-frame timecode); the
// sub-frame tells them apart. Creation failures throw std::runtime_error with a bare text; a
// calculator returned is owned by the caller.
#pragma once

#include <cstdint>

class TimecodeCalculator {
public:
    virtual ~TimecodeCalculator() = default;
    // Hours are not reduced modulo 24. `subFrame` may be null.
    virtual void split(uint32_t count, uint8_t& hours, uint8_t& minutes, uint8_t& seconds, uint8_t& frames,
                       uint8_t* subFrame = nullptr) const = 0;
    // Throws std::runtime_error "valid timecode" when a field is out of range; a dropped label
    // composes to the first existing label of its minute.
    virtual uint32_t compose(uint8_t hours, uint8_t minutes, uint8_t seconds, uint8_t frames,
                             uint8_t subFrame) const = 0;
    virtual bool isValid(uint8_t hours, uint8_t minutes, uint8_t seconds, uint8_t frames,
                         uint8_t subFrame) const = 0;
    virtual bool isInRange(uint8_t hours, uint8_t minutes, uint8_t seconds, uint8_t frames,
                           uint8_t subFrame) const = 0;
    // The count wrapped into one day.
    virtual int32_t normalize(int32_t count) const = 0;
    // Multiplier x frames per day; creation keeps it within the signed 32-bit range.
    virtual uint32_t getFramesPerDay() const = 0;
};

class RegularTimecodeCalculator : public TimecodeCalculator {
public:
    RegularTimecodeCalculator(uint8_t fps, uint32_t multiplier);  // multiplier 0 counts as 1

    void split(uint32_t count, uint8_t& hours, uint8_t& minutes, uint8_t& seconds, uint8_t& frames,
               uint8_t* subFrame = nullptr) const override;
    uint32_t compose(uint8_t hours, uint8_t minutes, uint8_t seconds, uint8_t frames,
                     uint8_t subFrame) const override;
    bool isValid(uint8_t hours, uint8_t minutes, uint8_t seconds, uint8_t frames, uint8_t subFrame) const override;
    bool isInRange(uint8_t hours, uint8_t minutes, uint8_t seconds, uint8_t frames,
                   uint8_t subFrame) const override;
    int32_t normalize(int32_t count) const override;
    uint32_t getFramesPerDay() const override;

private:
    uint32_t m_Multiplier;
    int32_t m_FramesPerSecond;
    int32_t m_FramesPerMinute;
    int32_t m_FramesPerHour;
    int32_t m_FramesPerDay;
};

// Drop-frame counting: every minute but each tenth skips its first labels (two at 30, four at 60).
class NTSCDropFrameCalculator : public TimecodeCalculator {
public:
    NTSCDropFrameCalculator(uint8_t fps, uint8_t multiplier);  // fps a multiple of 30; multiplier 0 as 1

    void split(uint32_t count, uint8_t& hours, uint8_t& minutes, uint8_t& seconds, uint8_t& frames,
               uint8_t* subFrame = nullptr) const override;
    uint32_t compose(uint8_t hours, uint8_t minutes, uint8_t seconds, uint8_t frames,
                     uint8_t subFrame) const override;
    bool isValid(uint8_t hours, uint8_t minutes, uint8_t seconds, uint8_t frames, uint8_t subFrame) const override;
    bool isInRange(uint8_t hours, uint8_t minutes, uint8_t seconds, uint8_t frames,
                   uint8_t subFrame) const override;
    int32_t normalize(int32_t count) const override;
    uint32_t getFramesPerDay() const override;

private:
    uint8_t m_Multiplier;
    uint8_t m_Dropped;
    int32_t m_FramesPerSecond;
    int32_t m_FramesPerMinute;
    int32_t m_FramesPerTenMinutes;
    int32_t m_FramesPerDay;
};

// `doubled`: two edit units per timecode frame.
TimecodeCalculator* createTimecodeCalculator(uint8_t fps, bool dropFrame, bool doubled);
// Throws "non-zero frame rate" for fps 0, "valid drop frame rate" for drop frame off multiples of
// 30, "valid frame rate" when multiplier x frames per day leaves the signed 32-bit range.
TimecodeCalculator* createTimecodeCalculator(uint8_t fps, bool dropFrame, uint8_t multiplier);
// A calculator for an edit rate: whole rates count regularly, 30000/1001 multiples drop-frame, any
// other rate regularly at the nearest whole rate. Throws "non-zero frame rate denominator",
// "non-zero frame rate", "positive frame rate" (terms of different signs) and "valid frame rate"
// (a rate of 256 or more, or a day too long); a rate below one half is "non-zero frame rate".
TimecodeCalculator* createTimecodeCalculator(int32_t numerator, int32_t denominator);
