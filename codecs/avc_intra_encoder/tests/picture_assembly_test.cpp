// Picture assembly: the ten slices copied or escaped into the output, the budget checks and their
// result codes, cabac_zero_words against the standard's bins-per-byte bound, and the zero fill to
// the exact picture size.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "bitstream/bitstream.h"
#include "enc_records.h"

namespace {

constexpr uint8_t kGuard = 0xEE;

struct Picture {
    explicit Picture(int32_t type) {
        EXPECT_TRUE(kelvar::FillEncInfo(type, &info));
        frame = AllocateAFrame(&info);
        frame->frameQp = 30;
        out.assign(static_cast<size_t>(info.frameSize) + 64, kGuard);
    }
    ~Picture() { kelvar::Release(frame); }
    uint8_t* Slice(int k) const { return frame->bitstream + static_cast<size_t>(info.frameSize) * k; }
    int32_t Header() const { return kelvar::HeaderAreaBytes(info.height); }

    // Slice data of the given lengths: bytes from `alphabet`, the last one 0x80 as a stop bit would
    // make it. Slices with their bit in `ready` are wrapped by the slice coder's step.
    void Fill(const std::vector<int32_t>& lengths, unsigned ready, const std::vector<uint8_t>& alphabet, uint32_t seed) {
        std::mt19937 rng(seed);
        data.assign(10, {});
        for (int k = 0; k < 10; ++k) {
            auto& d = data[k];
            d.resize(static_cast<size_t>(lengths[k]));
            for (auto& b : d) b = alphabet[rng() % alphabet.size()];
            if (!d.empty()) d.back() = 0x80;
            std::copy(d.begin(), d.end(), Slice(k));
            SliceOutput& s = frame->sliceOutputs[k];
            s = SliceOutput{};
            s.rbsp_length = lengths[k];
            if (ready >> k & 1) pass2_terminate_slice(Slice(k), &s);
        }
    }

    EncInfo info{};
    EncFrame* frame;
    std::vector<uint8_t> out;
    std::vector<std::vector<uint8_t>> data;
};

// Ten distinct lengths whose NAL units (5 bytes of start code and header each, no escapes) sum to `written`.
std::vector<int32_t> LengthsFor(int64_t written) {
    const int64_t payload = written - 50;
    const int64_t base = payload / 10 - 14;
    std::vector<int32_t> lengths(10);
    for (int k = 0; k < 10; ++k) lengths[k] = static_cast<int32_t>(base + 3 * ((k * 7) % 10));
    const int64_t sum = std::accumulate(lengths.begin(), lengths.end(), int64_t{0});
    lengths[7] += static_cast<int32_t>(payload - sum);  // slice 7 (base + 27) stays the largest
    return lengths;
}

int64_t AtPercent(int64_t budget, int percent) { return (budget * percent + 99) / 100; }

const std::vector<uint8_t> kPlain = {0x11, 0x42, 0x7F, 0xC3, 0xFE};

std::vector<uint8_t> Unescape(const uint8_t* p, size_t n) {
    std::vector<uint8_t> r;
    int zeros = 0;
    for (size_t i = 0; i < n; ++i) {
        if (zeros == 2 && p[i] == 3) {
            zeros = 0;
            continue;
        }
        r.push_back(p[i]);
        zeros = p[i] == 0 ? zeros + 1 : 0;
    }
    return r;
}

// Walks the assembled units: each starts 00 00 00 01 65, holds no 00 00 0x (x < 3) and no 00 00 03
// before a byte above 3, and unescapes to its slice's data. Returns the bytes after the last unit.
size_t CheckUnits(const Picture& p, size_t end) {
    const uint8_t* o = p.out.data() + p.Header();
    size_t at = 0;
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(std::vector<uint8_t>(o + at, o + at + 5), (std::vector<uint8_t>{0, 0, 0, 1, 0x65})) << k;
        size_t next = at + 5;
        while (next + 3 < end && !(o[next] == 0 && o[next + 1] == 0 && o[next + 2] == 0 && o[next + 3] == 1)) ++next;
        if (k == 9) next = at + 5 + (p.frame->sliceOutputs[9].nal_ready ? p.frame->sliceOutputs[9].nal_length - 5 : 0);
        if (k == 9 && !p.frame->sliceOutputs[9].nal_ready) {
            // Unit length from the data: its escaped size.
            next = at + 5 + static_cast<size_t>(kelvar::EscapedLength(p.data[9].data(), static_cast<int32_t>(p.data[9].size())));
        }
        for (size_t i = at + 5; i + 2 < next; ++i) {
            if (o[i] == 0 && o[i + 1] == 0) {
                EXPECT_GE(o[i + 2], 3) << "slice " << k << " offset " << i;
                if (o[i + 2] == 3 && i + 3 < next) { EXPECT_LE(o[i + 3], 3) << "slice " << k << " offset " << i; }
            }
        }
        EXPECT_EQ(Unescape(o + at + 5, next - at - 5), p.data[k]) << "slice " << k;
        at = next;
    }
    return at;
}

TEST(KelvarPictureAssembly, BudgetChecksAndResults) {
    Picture p(33);
    ASSERT_FALSE(p.info.is420);
    const int64_t budget = p.info.pictureBudget;
    struct Case {
        int64_t written;  // bytes of the ten NAL units
        int32_t check, qp, result;
    };
    const int64_t over106 = AtPercent(budget, 106), at105 = AtPercent(budget, 105);
    const Case cases[] = {
        {over106 + 50, 1, 30, 5},       // the raw slices alone pass 105 %
        {at105 + 50, 1, 30, 1},         // 105 % goes on, then does not fit
        {budget + 1, 1, 30, 1},
        {budget, 1, 30, 0},
        {AtPercent(budget, 85), 1, 30, 0},
        {AtPercent(budget, 85) - 1, 1, 30, 2},
        {AtPercent(budget, 84), 1, 30, 2},
        {AtPercent(budget, 50), 1, 30, 2},
        {AtPercent(budget, 50) - 1, 1, 30, 6},
        {AtPercent(budget, 20), 1, 30, 6},
        {AtPercent(budget, 84), 1, 3, 0},  // QP 3 turns both small checks off
        {AtPercent(budget, 20), 1, 3, 0},
        {AtPercent(budget, 20), 0, 30, 0},
    };
    for (const Case& c : cases) {
        const std::vector<int32_t> lengths = LengthsFor(c.written);
        for (unsigned ready : {0x3FFu, 0x0u, 0x155u}) {
            p.Fill(lengths, ready, kPlain, 5);
            p.frame->frameQp = static_cast<int8_t>(c.qp);
            std::fill(p.out.begin(), p.out.end(), kGuard);
            const int32_t result = pass2_terminate_frame(p.frame, p.out.data(), c.check);
            EXPECT_EQ(result, c.result) << c.written * 100.0 / budget << "% ready " << ready;
            // Largest slice first.
            EXPECT_EQ(p.frame->sliceOrder[0], 7);
            for (int k = 1; k < 10; ++k)
                EXPECT_GE(lengths[p.frame->sliceOrder[k - 1]], lengths[p.frame->sliceOrder[k]]);
            EXPECT_TRUE(std::all_of(p.out.begin(), p.out.begin() + p.Header(), [](uint8_t b) { return b == kGuard; }));
            if (result == 5) {
                EXPECT_TRUE(std::all_of(p.out.begin(), p.out.end(), [](uint8_t b) { return b == kGuard; }));
            }
            if (result != 0) continue;
            EXPECT_EQ(CheckUnits(p, static_cast<size_t>(c.written)), static_cast<size_t>(c.written));
            // Zeros up to the exact picture size, nothing beyond it.
            const auto fillStart = p.out.begin() + p.Header() + c.written;
            EXPECT_TRUE(std::all_of(fillStart, p.out.begin() + p.info.frameSize, [](uint8_t b) { return b == 0; }));
            EXPECT_TRUE(std::all_of(p.out.begin() + p.info.frameSize, p.out.end(), [](uint8_t b) { return b == kGuard; }));
        }
    }
}

TEST(KelvarPictureAssembly, EscapedSlicesAndTheOverflowMark) {
    Picture p(33);
    const std::vector<uint8_t> zeroHeavy = {0, 0, 0, 0, 1, 2, 3, 4, 0x80};
    const std::vector<int32_t> lengths = LengthsFor(AtPercent(p.info.pictureBudget, 70));
    for (unsigned ready : {0x3FFu, 0x0u, 0x2AAu}) {
        p.Fill(lengths, ready, zeroHeavy, ready);
        std::fill(p.out.begin(), p.out.end(), kGuard);
        ASSERT_EQ(pass2_terminate_frame(p.frame, p.out.data(), 0), 0);
        const size_t end = CheckUnits(p, static_cast<size_t>(p.info.pictureBudget));
        EXPECT_GT(end, static_cast<size_t>(AtPercent(p.info.pictureBudget, 70)));  // escapes were inserted
        EXPECT_TRUE(std::all_of(p.out.begin() + p.Header() + end, p.out.begin() + p.info.frameSize,
                                [](uint8_t b) { return b == 0; }));
        // A marked slice: too large, nothing copied.
        p.frame->sliceOutputs[7].overflow = 1;
        std::fill(p.out.begin(), p.out.end(), kGuard);
        EXPECT_EQ(pass2_terminate_frame(p.frame, p.out.data(), 1), 1);
        EXPECT_TRUE(std::all_of(p.out.begin(), p.out.end(), [](uint8_t b) { return b == kGuard; }));
    }
}

TEST(KelvarPictureAssembly, CabacZeroWordsMeetTheBinsPerByteBound) {
    Picture p(1);
    ASSERT_TRUE(p.info.is420);
    const int64_t budget = p.info.pictureBudget, mbs = p.info.mbsPerFrame;
    const int64_t written = AtPercent(budget, 60);
    const std::vector<int32_t> lengths = LengthsFor(written);
    // Bins that the units alone carry, up to bins that need more zero words than the budget has.
    const int64_t carried = (1024 * (written - 40) + 11520 * mbs) / 96;
    const int64_t fullBudget = (1024 * budget + 11520 * mbs) / 96;
    for (int64_t bins : {int64_t{0}, carried / 2, carried, carried + 1000, carried + 200000, (carried + fullBudget) / 2,
                         fullBudget + 100000}) {
        p.Fill(lengths, 0x3FF, kPlain, 9);
        for (int k = 0; k < 10; ++k) p.frame->binCounts[k] = static_cast<int32_t>(bins / 10 + (k == 0 ? bins % 10 : 0));
        std::fill(p.out.begin(), p.out.end(), kGuard);
        const int32_t result = pass2_terminate_frame(p.frame, p.out.data(), 0);
        if (bins > fullBudget) {
            EXPECT_EQ(result, 1) << bins;
            continue;
        }
        ASSERT_EQ(result, 0) << bins;
        const size_t end = CheckUnits(p, static_cast<size_t>(written));
        ASSERT_EQ(end, static_cast<size_t>(written));
        const uint8_t* o = p.out.data() + p.Header();
        int64_t words = 0;
        while (o[end + 3 * words] == 0 && o[end + 3 * words + 1] == 0 && o[end + 3 * words + 2] == 3) ++words;
        EXPECT_TRUE(std::all_of(p.out.begin() + p.Header() + end + 3 * words, p.out.begin() + p.info.frameSize,
                                [](uint8_t b) { return b == 0; }));
        // NumBytesInVclNALunits counts the units without their start code prefixes.
        const int64_t vclBytes = written - 40 + 3 * words;
        EXPECT_LE(96 * bins, 1024 * vclBytes + 11520 * mbs) << bins << " bins, " << words << " words";
        if (bins <= carried / 2) { EXPECT_EQ(words, 0); }
        if (bins >= carried + 1000) { EXPECT_GT(words, 0); }
        // Not far beyond the bound either: a handful of spare words at most.
        if (words > 0) { EXPECT_LE(1024 * (vclBytes - 3 * 20) + 11520 * mbs, 96 * bins) << words; }
    }
    // With the small-picture check on, the zero words count toward the picture's size.
    p.Fill(LengthsFor(AtPercent(budget, 40)), 0x3FF, kPlain, 9);
    for (int k = 0; k < 10; ++k) p.frame->binCounts[k] = 0;
    EXPECT_EQ(pass2_terminate_frame(p.frame, p.out.data(), 1), 6);
    for (int k = 0; k < 10; ++k) p.frame->binCounts[k] = static_cast<int32_t>(fullBudget * 9 / 100);
    EXPECT_EQ(pass2_terminate_frame(p.frame, p.out.data(), 1), 0);
}

}  // namespace
