// Repeatable identifiers against outside references: lookup3's published hash values, the
// standard library's and Boost's minimal-standard engines, iconv's UTF-16BE;
// the UMID layout, the generator's draw pattern and tape-source ids across two processes.
#include <gtest/gtest.h>

#include <boost/random/linear_congruential.hpp>
#include <boost/random/uniform_smallint.hpp>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "repeatable_ids.h"
#include "trelkit/klv/util.h"
#include "trelkit/klv/value_coding.h"
#include "vesk_test/support.h"

namespace {

std::pair<uint32_t, uint32_t> Hash(const std::string& text, uint32_t c, uint32_t b) {
    std::pair<uint32_t, uint32_t> state(c, b);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
    util::jenkins::hashlittle2(state, bytes, bytes + text.size());
    return state;
}

TEST(Jenkins, HashLittle2GivesLookup3sPublishedValues) {
    struct Case {
        const char* text;
        uint32_t c, b;             // in
        uint32_t outC, outB;       // out
    };
    const Case cases[] = {
        {"", 0, 0, 0xdeadbeef, 0xdeadbeef},
        {"", 0, 0xdeadbeef, 0xbd5b7dde, 0xdeadbeef},
        {"", 0xdeadbeef, 0xdeadbeef, 0x9c093ccd, 0xbd5b7dde},
        {"Four score and seven years ago", 0, 0, 0x17770551, 0xce7226e6},
        {"Four score and seven years ago", 0, 1, 0xe3607cae, 0xbd371de4},
        {"Four score and seven years ago", 1, 0, 0xcd628161, 0x6cbea4b3},
    };
    for (const Case& c : cases) {
        const auto state = Hash(c.text, c.c, c.b);
        EXPECT_EQ(state.first, c.outC) << c.text << " " << c.c << " " << c.b;
        EXPECT_EQ(state.second, c.outB) << c.text << " " << c.c << " " << c.b;
    }
}

TEST(Jenkins, PointerAndVectorFormsAgreeAtEveryLengthAndAlignment) {
    std::vector<unsigned char> bytes(64);
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<unsigned char>(i * 37 + 11);
    }
    std::set<std::pair<uint32_t, uint32_t>> seen;
    for (size_t length = 0; length <= 40; ++length) {
        const std::vector<unsigned char> part(bytes.begin(), bytes.begin() + length);
        std::pair<uint32_t, uint32_t> fromVector(0, 0);
        util::jenkins::hashlittle2(fromVector, part.cbegin(), part.cend());
        // The same bytes one past an aligned address.
        std::vector<unsigned char> shifted(length + 1);
        std::copy(part.begin(), part.end(), shifted.begin() + 1);
        std::pair<uint32_t, uint32_t> fromPointer(0, 0);
        util::jenkins::hashlittle2(fromPointer, shifted.data() + 1, shifted.data() + 1 + length);
        EXPECT_EQ(fromVector, fromPointer) << length;
        seen.insert(fromVector);
    }
    EXPECT_EQ(seen.size(), 41u);  // every length hashes apart (each tail case is reached)
}

TEST(MinimalStandard, DrawsEqualTheStandardEngineForValidSeeds) {
    util::minstd_engine one(1);
    uint32_t draw = 0;
    for (int i = 0; i < 10000; ++i) {
        draw = one();
    }
    EXPECT_EQ(draw, 1043618065u);  // the standard's required 10000th value

    for (uint32_t seed : {1u, 2u, 16807u, 123456789u, 0x7FFFFFFEu, 0x40000000u}) {
        util::minstd_engine ours(seed);
        std::minstd_rand0 standard(seed);
        for (int i = 0; i < 2000; ++i) {
            ASSERT_EQ(ours(), standard()) << seed << " draw " << i;
        }
    }
}

TEST(MinimalStandard, SeedsOutsideTheClassicRange) {
    // 0 starts at 1, as the standard engine does.
    util::minstd_engine zero(0);
    std::minstd_rand0 standard(0);
    EXPECT_EQ(zero(), standard());
    EXPECT_EQ(zero(), standard());

    // A multiple of the modulus sticks at 2^31 - 1: every byte it gives is 255.
    for (uint32_t seed : {0x7FFFFFFFu, 0x80000001u}) {
        util::rng_vector engines;
        engines.seed(&seed, &seed + 1);
        util::uniform_smallint bytes;
        for (int i = 0; i < 50; ++i) {
            EXPECT_EQ(bytes(engines), 255) << seed;
        }
        util::minstd_engine stuck(seed);
        EXPECT_EQ(stuck(), 0x7FFFFFFFu);
        EXPECT_EQ(stuck(), 0x7FFFFFFFu);
    }
    // A negative start: 16807 * -1 reduced into 1 .. 2^31 - 1.
    util::minstd_engine negative(0xFFFFFFFFu);
    EXPECT_EQ(negative(), 2147483647u - 16807u);
    // Afterwards it runs as the classic engine from that state.
    std::minstd_rand0 from(2147483647u - 16807u);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(negative(), from());
    }
}

// Bits 10 to 17 of a draw less one. Boost's uniform_smallint scaled draws this way (by the
// largest power of two leaving 32 draws per value) before it moved to a plain remainder for
// integer engines; the identifiers keep the scaled form.
unsigned char ScaledByte(uint32_t draw) { return static_cast<unsigned char>(((draw - 1) >> 10) & 0xFF); }

TEST(MinimalStandard, EnginesTakeTurnsAndBytesAreTheScaledDraw) {
    // One engine per seed word, used in turn, each as Boost's engine of that seed.
    const std::vector<uint32_t> seeds = {1, 987654321, 0x7FFFFFFE, 42};
    util::rng_vector engines;
    engines.seed(seeds.begin(), seeds.end());
    util::rng_vector sameSeeds;
    sameSeeds.seed(seeds.begin(), seeds.end());
    std::vector<boost::random::minstd_rand0> references;
    for (uint32_t seed : seeds) {
        references.emplace_back(seed);
    }
    util::uniform_smallint ours;
    std::vector<int> histogram(256);
    for (int i = 0; i < 40000; ++i) {
        const uint32_t draw = references[i % seeds.size()]();
        ASSERT_EQ(sameSeeds(), draw) << "draw " << i;
        const int got = ours(engines);
        ASSERT_EQ(got, ScaledByte(draw)) << "draw " << i;
        ++histogram[got];
    }
    for (int count : histogram) {
        EXPECT_GT(count, 0);
    }
    // Not the remainder form: the two differ on the first draw of seed 1 (16807).
    EXPECT_EQ(ScaledByte(16807), 16);
    EXPECT_EQ(boost::random::uniform_smallint<int>(0, 255)(*std::make_unique<boost::random::minstd_rand0>(1)),
              (16807 - 1) % 256);

    // An empty seed leaves one engine in state 1; so does a default list.
    util::rng_vector empty;
    empty.seed(seeds.begin(), seeds.begin());
    util::rng_vector fresh;
    boost::random::minstd_rand0 one(1);
    for (int i = 0; i < 100; ++i) {
        const uint32_t expected = one();
        ASSERT_EQ(empty(), expected);
        ASSERT_EQ(fresh(), expected);
    }
}

TEST(Utf16, WideTextCodesAsIconvsUtf16BigEndian) {
    VESK_REQUIRE_TOOL("iconv");
    const std::string dir = vesk_test::ScratchDir();
    const std::string utf8 = "Tape A\xc3\xa9\xe6\x97\xa5\xe6\x9c\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf!";
    const std::wstring wide = L"Tape A\u00e9\u65e5\u672c\U0001F600\U0010FFFF!";
    vesk_test::WriteFileBytes(dir + "/text", std::vector<uint8_t>(utf8.begin(), utf8.end()));
    const vesk_test::CommandResult run = vesk_test::Run("iconv -f UTF-8 -t UTF-16BE " +
                                                        vesk_test::ShellQuote(dir + "/text") + " > " +
                                                        vesk_test::ShellQuote(dir + "/text.16"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::vector<uint8_t> expected = vesk_test::ReadFileBytes(dir + "/text.16");
    mxfutil::bytes_t coded = {0xAA};
    mxfutil::externalize(coded, wide, true);
    EXPECT_EQ(std::vector<uint8_t>(coded.begin(), coded.end()), expected);

    // Appending keeps what was there; a code point past U+10FFFF is refused.
    mxfutil::externalize(coded, std::wstring(L"!"), false);
    EXPECT_EQ(coded.size(), expected.size() + 2);
    try {
        mxfutil::externalize(coded, std::wstring(1, static_cast<wchar_t>(0x110000)), true);
        ADD_FAILURE();
    } catch (const util::assertion_failure& failure) {
        EXPECT_STREQ(failure.what(), "assertion failure: expected legal UTF-32 code point");
    }
}

MXFUID Material() {
    unsigned char bytes[16];
    for (int i = 0; i < 16; ++i) {
        bytes[i] = static_cast<unsigned char>(0xA0 + i);
    }
    return MXFUID::fromBytes(bytes);
}

TEST(TolvaneUMID, BytesOfBothForms) {
    const unsigned char label[12] = {0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01, 0x0D, 0x21};
    for (uint32_t type : {0u, 1u, 2u}) {
        const UMID umid = createFERROWBRENNUMID(type, 0x123456, Material());
        EXPECT_EQ(umid.extended, type == 1);
        EXPECT_EQ(umid.size(), type == 1 ? 64u : 32u);
        EXPECT_EQ(std::memcmp(umid.bytes, label, 12), 0);
        EXPECT_EQ(umid.bytes[12], type == 1 ? 0x33 : 0x13);
        EXPECT_EQ(umid.bytes[13], 0x12);
        EXPECT_EQ(umid.bytes[14], 0x34);
        EXPECT_EQ(umid.bytes[15], 0x56);
        EXPECT_EQ(std::memcmp(umid.bytes + 16, Material().bytes, 16), 0);
        for (int i = 32; i < 64; ++i) {
            EXPECT_EQ(umid.bytes[i], 0) << i;
        }
    }
    EXPECT_EQ(createFERROWBRENNUMID(0, 0xFFFFFF, Material()).bytes[13], 0xFF);
    try {
        createFERROWBRENNUMID(1, 1u << 24, Material());
        ADD_FAILURE();
    } catch (const util::assertion_failure& failure) {
        EXPECT_STREQ(failure.what(), "assertion failure: valid instance number");
    }
}

// The identifiers a generator must give when `draw` yields its engines' draws in turn.
template <class Draw>
std::vector<MXFUID> ExpectedUIDs(Draw draw, size_t count) {
    std::vector<MXFUID> result;
    for (size_t n = 0; n < count; ++n) {
        unsigned char uid[16];
        unsigned char r = ScaledByte(draw());
        for (int i = 0; i < 16; ++i) {
            uid[i] = static_cast<unsigned char>(RepeatableUIDGenerator::seedUID[i] ^ r);
            r = ScaledByte(draw());
        }
        uid[6] = static_cast<unsigned char>((uid[6] & 0x0F) | 0x40);
        uid[8] = static_cast<unsigned char>((uid[8] & 0x3F) | 0x80);
        result.push_back(MXFUID::fromBytes(uid));
    }
    return result;
}

// The same from Boost's engines, for positive seeds (Boost reduces other seeds its own way).
std::vector<MXFUID> ExpectedUIDs(const std::vector<uint32_t>& seeds, size_t count) {
    std::vector<boost::random::minstd_rand0> engines;
    for (uint32_t seed : seeds) {
        engines.emplace_back(seed);
    }
    size_t turn = 0;
    return ExpectedUIDs([&]() { return static_cast<uint32_t>(engines[turn++ % engines.size()]()); }, count);
}

TEST(RepeatableUIDGenerator, DrawsSeventeenBytesPerIdentifier) {
    const std::vector<uint32_t> seeds = {0x17770551, 0x4e7226e6, 7};
    RepeatableUIDGenerator generator;
    generator.engines()->seed(seeds.begin(), seeds.end());
    RepeatableUIDGenerator again;
    again.engines()->seed(seeds.begin(), seeds.end());
    const std::vector<MXFUID> expected = ExpectedUIDs(seeds, 5);
    std::set<MXFUID> distinct;
    for (const MXFUID& uid : expected) {
        const MXFUID made = generator.create();
        EXPECT_EQ(made, uid);
        EXPECT_EQ(again.create(), made);
        EXPECT_EQ(made[6] >> 4, 4);
        EXPECT_EQ(made[8] >> 6, 2);
        distinct.insert(made);
    }
    EXPECT_EQ(distinct.size(), 5u);

    // Unseeded: one engine in state 1.
    RepeatableUIDGenerator unseeded;
    EXPECT_EQ(unseeded.create(), ExpectedUIDs({1}, 1)[0]);
}

// The id of a tape name as its two halves' hashes seed it.
MXFUID FromHalves(const std::wstring& first, const std::wstring& second) {
    std::vector<uint32_t> words;
    for (const std::wstring* half : {&first, &second}) {
        mxfutil::bytes_t bytes;
        mxfutil::externalize(bytes, *half, true);
        std::pair<uint32_t, uint32_t> state(0, 0);
        util::jenkins::hashlittle2(state, bytes.cbegin(), bytes.cend());
        words.push_back(state.first);
        words.push_back(state.second);
    }
    // Hash words may be negative as seeds: the engine list checked above stands in for Boost's.
    util::rng_vector engines;
    engines.seed(words.begin(), words.end());
    return ExpectedUIDs([&]() { return engines(); }, 1)[0];
}

TEST(TapeSourceUUID, SplitsTheNameInTwoHalves) {
    EXPECT_EQ(createFERROWBRENNTapeSourceUUID(L"ab"), FromHalves(L"a", L"b"));
    EXPECT_EQ(createFERROWBRENNTapeSourceUUID(L"abc"), FromHalves(L"a", L"bc"));
    EXPECT_NE(createFERROWBRENNTapeSourceUUID(L"abc"), FromHalves(L"ab", L"c"));
    EXPECT_EQ(createFERROWBRENNTapeSourceUUID(L"TAPE0001"), FromHalves(L"TAPE", L"0001"));
    // A character past U+FFFF hashes as its surrogate pair.
    EXPECT_EQ(createFERROWBRENNTapeSourceUUID(L"x\U0001F600"), FromHalves(L"x", L"\U0001F600"));
    EXPECT_NE(createFERROWBRENNTapeSourceUUID(L"x\U0001F600"), createFERROWBRENNTapeSourceUUID(L"x\uF600"));

    for (const wchar_t* name : {L"", L"A"}) {
        try {
            createFERROWBRENNTapeSourceUUID(name);
            ADD_FAILURE() << name;
        } catch (const util::assertion_failure& failure) {
            EXPECT_STREQ(failure.what(), "assertion failure: usable seed");
        }
    }
    try {
        createFERROWBRENNTapeSourceUUID(std::wstring(L"a") + static_cast<wchar_t>(0x110000));
        ADD_FAILURE();
    } catch (const util::assertion_failure& failure) {
        EXPECT_STREQ(failure.what(), "assertion failure: expected legal UTF-32 code point");
    }
}

std::string Hex(const MXFUID& uid) {
    std::string text;
    char byte[3];
    for (unsigned char b : uid.bytes) {
        std::snprintf(byte, sizeof byte, "%02x", b);
        text += byte;
    }
    return text;
}

TEST(TapeSourceUUID, TwoProcessesGiveOneIdPerTapeName) {
    const std::vector<std::string> names = {"TAPE0001", "TAPE0002", "ab", "Cam\xc3\xa9ra 7", "x\xf0\x9f\x98\x80"};
    std::string command = vesk_test::ShellQuote(VESK_TAPE_IDS);
    std::string expected;
    for (const std::string& name : names) {
        command += " " + vesk_test::ShellQuote(name);
    }
    const vesk_test::CommandResult first = vesk_test::Run(command);
    const vesk_test::CommandResult second = vesk_test::Run(command);
    ASSERT_EQ(first.exitCode, 0) << first.output;
    ASSERT_EQ(second.exitCode, 0) << second.output;
    EXPECT_EQ(first.output, second.output);

    // Each name its own id, and the one this process makes.
    const std::wstring wide[] = {L"TAPE0001", L"TAPE0002", L"ab", L"Cam\u00e9ra 7", L"x\U0001F600"};
    std::istringstream lines(first.output);
    std::set<std::string> distinct;
    for (const std::wstring& name : wide) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_EQ(line, Hex(createFERROWBRENNTapeSourceUUID(name)));
        distinct.insert(line);
    }
    EXPECT_EQ(distinct.size(), 5u);

    // Stored identifiers must keep matching: pinned from the first build.
    EXPECT_EQ(Hex(createFERROWBRENNTapeSourceUUID(L"TAPE0001")), "ecb7d615c7564f829b60d08906cbaf7b");
}

}  // namespace
