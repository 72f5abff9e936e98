// Timecode calculators. Every constant is computed once at construction; the constructors refuse
// what would make a later step divide by zero or overflow the day.
#include "trelkit/api/timecode.h"

#include <cstdint>
#include <limits>
#include <stdexcept>

namespace {

// The product is taken in 64 bits, so it cannot wrap before it is compared. At 255 fps a day has
// 22,032,000 frames: a multiplier of 97 gives 2,137,104,000 and passes, 98 gives 2,159,136,000 and
// is refused. Staying within int32_t is what lets the calculators cast day counts freely.
void checkFramesPerDay(int64_t framesPerDay, uint32_t multiplier) {
    if (framesPerDay * multiplier > std::numeric_limits<int32_t>::max()) throw std::runtime_error("valid frame rate");
}

// Brings any count, negative ones included, into 0 to framesPerDay - 1. C++ remainders keep the
// sign of the dividend, so with a day of 2,592,000 a count of -1 leaves -1, and adding one day
// gives 2,591,999. framesPerDay must be non-zero and fit int32_t, which the constructors ensure.
int32_t wrapIntoDay(int32_t count, uint32_t framesPerDay) {
    const int32_t day = static_cast<int32_t>(framesPerDay);
    int32_t r = count % day;
    if (r < 0) r += day;
    if (r < 0) throw std::logic_error("positive result");
    return r;
}

// Zero counts as one, so split() never divides by zero. The one caller passes a uint8_t, so the
// narrowing loses nothing.
uint8_t effectiveMultiplier(uint32_t multiplier) { return multiplier == 0 ? 1 : static_cast<uint8_t>(multiplier); }

}  // namespace

RegularTimecodeCalculator::RegularTimecodeCalculator(uint8_t fps, uint32_t multiplier)
    : m_Multiplier(multiplier == 0 ? 1 : multiplier), m_FramesPerSecond(fps) {
    if (fps == 0) throw std::runtime_error("non-zero frame rate");
    // Checked before the day constant is stored, so that constant and its product with the
    // multiplier both fit int32_t.
    checkFramesPerDay(int64_t(fps) * 86400, m_Multiplier);
    m_FramesPerMinute = m_FramesPerSecond * 60;
    m_FramesPerHour = m_FramesPerSecond * 3600;
    m_FramesPerDay = m_FramesPerSecond * 86400;
}

// The count is in sub-frames, m_Multiplier to a frame. At 25 fps and multiplier 2, 183055 gives
// frame 91527 and sub-frame 1, which is 01:01:01:02. Hours are not wrapped at 24, so a count that
// may lie outside the day has to go through normalize() first.
void RegularTimecodeCalculator::split(uint32_t count, uint8_t& hours, uint8_t& minutes, uint8_t& seconds,
                                      uint8_t& frames, uint8_t* subFrame) const {
    const uint32_t n = count / m_Multiplier;
    // A caller with no interest in the sub-frame passes null; the remainder is then dropped.
    if (subFrame) *subFrame = static_cast<uint8_t>(count % m_Multiplier);
    hours = static_cast<uint8_t>(n / uint32_t(m_FramesPerHour));
    // Each remainder can be taken straight from n, because an hour is a whole number of minutes
    // and a minute a whole number of seconds.
    minutes = static_cast<uint8_t>((n % uint32_t(m_FramesPerHour)) / uint32_t(m_FramesPerMinute));
    seconds = static_cast<uint8_t>((n % uint32_t(m_FramesPerMinute)) / uint32_t(m_FramesPerSecond));
    frames = static_cast<uint8_t>(n % uint32_t(m_FramesPerSecond));
}

// The inverse of split(). The range check also bounds the result to getFramesPerDay() - 1, so the
// unsigned arithmetic cannot overflow.
uint32_t RegularTimecodeCalculator::compose(uint8_t hours, uint8_t minutes, uint8_t seconds, uint8_t frames,
                                            uint8_t subFrame) const {
    if (!isInRange(hours, minutes, seconds, frames, subFrame)) throw std::runtime_error("valid timecode");
    const uint32_t n = hours * uint32_t(m_FramesPerHour) + minutes * uint32_t(m_FramesPerMinute) +
                       seconds * uint32_t(m_FramesPerSecond) + frames;
    return n * m_Multiplier + subFrame;
}

// Without dropped numbers each combination within range names a real frame, so the range check is
// the whole test.
bool RegularTimecodeCalculator::isValid(uint8_t hours, uint8_t minutes, uint8_t seconds, uint8_t frames,
                                        uint8_t subFrame) const {
    return isInRange(hours, minutes, seconds, frames, subFrame);
}

// Frames and sub-frames count from zero, hence the strict comparisons: at multiplier 1 the only
// sub-frame accepted is 0.
bool RegularTimecodeCalculator::isInRange(uint8_t hours, uint8_t minutes, uint8_t seconds, uint8_t frames,
                                          uint8_t subFrame) const {
    return hours <= 23 && minutes <= 59 && seconds <= 59 && frames < m_FramesPerSecond && subFrame < m_Multiplier;
}

int32_t RegularTimecodeCalculator::normalize(int32_t count) const { return wrapIntoDay(count, getFramesPerDay()); }

uint32_t RegularTimecodeCalculator::getFramesPerDay() const { return m_Multiplier * uint32_t(m_FramesPerDay); }

// Two frame numbers are dropped per 30 fps, computed without a division: 30 * 137 = 4110, shifted
// right by 11 gives 2; 60 fps gives 4 and 120 fps gives 8.
NTSCDropFrameCalculator::NTSCDropFrameCalculator(uint8_t fps, uint8_t multiplier)
    : m_Multiplier(effectiveMultiplier(multiplier)),
      m_Dropped(static_cast<uint8_t>(((fps * 137) >> 11) & 0x1E)),
      m_FramesPerSecond(fps) {
    if (fps == 0) throw std::runtime_error("non-zero frame rate");
    if (fps % 30 != 0) throw std::runtime_error("valid drop frame rate");
    // This is the length of a minute that drops numbers: 1800 - 2 = 1798 at 30 fps.
    m_FramesPerMinute = m_FramesPerSecond * 60 - m_Dropped;
    // One minute in ten drops nothing, so its numbers are added back: 17980 + 2 = 17982 at 30 fps.
    m_FramesPerTenMinutes = m_FramesPerMinute * 10 + m_Dropped;
    // A day is 144 blocks of ten minutes, 2,589,408 frames at 30 fps.
    checkFramesPerDay(int64_t(m_FramesPerTenMinutes) * 144, m_Multiplier);
    m_FramesPerDay = m_FramesPerTenMinutes * 144;
}

// Works in ten-minute blocks, which all have the same length, then finds the minute inside the
// block. At 30 fps count 1799 is 00:00:59:29 and count 1800 is 00:01:00:02, since 00:01:00:00 and
// 00:01:00:01 do not exist.
void NTSCDropFrameCalculator::split(uint32_t count, uint8_t& hours, uint8_t& minutes, uint8_t& seconds,
                                    uint8_t& frames, uint8_t* subFrame) const {
    const uint32_t n = count / m_Multiplier;
    if (subFrame) *subFrame = static_cast<uint8_t>(count % m_Multiplier);
    const uint32_t blocks = n / uint32_t(m_FramesPerTenMinutes);
    // Signed on purpose: the next steps subtract the dropped count and may go below zero.
    const int32_t r = static_cast<int32_t>(n % uint32_t(m_FramesPerTenMinutes));
    // Truncating division: r below the dropped count stays in the block's first minute.
    const int32_t m = (r - m_Dropped) / m_FramesPerMinute;
    // Adding the dropped count back turns the position into a frame number within the minute. For
    // r = 1800 the remainder is 0 and k is 2; for r = 1 it is -1 and k is 1 again.
    const int32_t k = (r - m_Dropped) % m_FramesPerMinute + m_Dropped;
    hours = static_cast<uint8_t>(blocks / 6);
    minutes = static_cast<uint8_t>((blocks % 6) * 10 + m);
    seconds = static_cast<uint8_t>(k / m_FramesPerSecond);
    frames = static_cast<uint8_t>(k % m_FramesPerSecond);
}

uint32_t NTSCDropFrameCalculator::compose(uint8_t hours, uint8_t minutes, uint8_t seconds, uint8_t frames,
                                          uint8_t subFrame) const {
    if (!isInRange(hours, minutes, seconds, frames, subFrame)) throw std::runtime_error("valid timecode");
    // A dropped number is accepted and moved to the first one that exists in its minute. At 30 fps
    // 00:01:00:00 gets 2 added and 00:01:00:01 gets 1, so both give 1800, the count of
    // 00:01:00:02.
    const int32_t adjustment = (seconds == 0 && minutes % 10 != 0 && frames < m_Dropped) ? m_Dropped - frames : 0;
    const int32_t n = (hours * 6 + minutes / 10) * m_FramesPerTenMinutes + (minutes % 10) * m_FramesPerMinute +
                      seconds * m_FramesPerSecond + frames + adjustment;
    return uint32_t(n) * m_Multiplier + subFrame;
}

// Stricter than compose(): dropped numbers are reported as invalid here although compose() would
// accept and shift them.
bool NTSCDropFrameCalculator::isValid(uint8_t hours, uint8_t minutes, uint8_t seconds, uint8_t frames,
                                      uint8_t subFrame) const {
    if (!isInRange(hours, minutes, seconds, frames, subFrame)) return false;
    return !(seconds == 0 && minutes % 10 != 0 && frames < m_Dropped);
}

bool NTSCDropFrameCalculator::isInRange(uint8_t hours, uint8_t minutes, uint8_t seconds, uint8_t frames,
                                        uint8_t subFrame) const {
    return hours <= 23 && minutes <= 59 && seconds <= 59 && frames < m_FramesPerSecond && subFrame < m_Multiplier;
}

int32_t NTSCDropFrameCalculator::normalize(int32_t count) const { return wrapIntoDay(count, getFramesPerDay()); }

uint32_t NTSCDropFrameCalculator::getFramesPerDay() const { return m_Multiplier * uint32_t(m_FramesPerDay); }

TimecodeCalculator* createTimecodeCalculator(uint8_t fps, bool dropFrame, bool doubled) {
    // The cast selects the uint8_t overload; a plain int would convert equally well to bool and
    // make the call ambiguous.
    return createTimecodeCalculator(fps, dropFrame, static_cast<uint8_t>(doubled ? 2 : 1));
}

// The result comes from new and is handed over raw, so the caller has to delete it.
TimecodeCalculator* createTimecodeCalculator(uint8_t fps, bool dropFrame, uint8_t multiplier) {
    if (fps == 0) throw std::runtime_error("non-zero frame rate");
    if (dropFrame) {
        if (fps % 30 != 0) throw std::runtime_error("valid drop frame rate");
        return new NTSCDropFrameCalculator(fps, multiplier);
    }
    return new RegularTimecodeCalculator(fps, multiplier);
}

// Turns a rational rate into a whole one and decides on drop frame: 30000/1001 becomes 30 drop,
// 24000/1001 becomes 24 without drop, 50/2 becomes 25.
TimecodeCalculator* createTimecodeCalculator(int32_t numerator, int32_t denominator) {
    if (denominator == 0) throw std::runtime_error("non-zero frame rate denominator");
    if (numerator == 0) throw std::runtime_error("non-zero frame rate");
    // Neither term is zero by now, so differing signs mean a negative rate.
    if ((numerator < 0) != (denominator < 0)) throw std::runtime_error("positive frame rate");
    // Two negative terms count as the positive rate; 64 bits keep -2^31 negatable.
    int64_t num = numerator, den = denominator;
    if (num < 0) {
        num = -num;
        den = -den;
    }
    bool dropFrame = false;
    int64_t fps;
    if (num % den == 0) {
        fps = num / den;
    } else if (num % 30000 == 0 && den % 1001 == 0 && (num / 30000) % (den / 1001) == 0) {
        dropFrame = true;
        // Exact, since the tests above leave a whole multiple of 30000/1001: 60000/1001 gives
        // 60060000 / 1001000 = 60.
        fps = (num * 1001) / (den * 1000);
    } else {
        // Rounds to the nearest whole rate. A rate below one half, such as 1/3, becomes 0 and is
        // refused below.
        fps = (num + den / 2) / den;
    }
    if (fps == 0) throw std::runtime_error("non-zero frame rate");
    // Must come before the narrowing, where 256 would turn into 0.
    if (fps > 255) throw std::runtime_error("valid frame rate");
    return createTimecodeCalculator(static_cast<uint8_t>(fps), dropFrame, static_cast<uint8_t>(1));
}
