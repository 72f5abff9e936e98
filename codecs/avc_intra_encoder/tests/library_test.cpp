// The library surface: open for every type code and thread count, refusals, the queries and their
// null-handle answers, the format table and the records open makes, and Kelvar's export list.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "enc_records.h"
#include "format_table.h"
#include "vesk_test/support.h"

namespace {

using kelvar::FormatRow;

// Exercises the library from the outside through its calls and from the inside by reading the
// records that open fills. Handle ties an encoder to a scope, so it is closed even when an ASSERT
// leaves the test early; after a refused open it passes null to close, which answers 1. The format
// tests call the record-filling functions without opening anything. The failure test arms global
// counters that must be set back to -1 before other opens can succeed. The last test reaches the
// same calls through the built dynamic library, by symbol name.
struct Handle {
    explicit Handle(int32_t type, int32_t threads) : encoder(AVCIntraOpenEncoderLib(type, threads)) {}
    ~Handle() { AVCIntraCloseEncoderLib(encoder); }
    AVCIntraEncoder* encoder;
};

TEST(KelvarOpen, EveryTypeCodeOpensWithOneToTenThreadsAndReportsItsRow) {
    int count = 0;
    const FormatRow* rows = kelvar::FormatRows(&count);
    ASSERT_EQ(count, 42);
    for (int i = 0; i < count; ++i) {
        const FormatRow& row = rows[i];
        // Every thread count from 1 to 10 across the rows, and 10 for each.
        for (int threads : {1 + i % 10, 10}) {
            // The handle lives for one pass, so each encoder is closed before the next one opens.
            // Row 0 runs with 1 and 10 threads, row 41 with 2 and 10.
            Handle h(row.typeCode, threads);
            ASSERT_NE(h.encoder, nullptr) << row.typeCode;
            int32_t size = 0;
            EXPECT_EQ(AVCIntraGetStreamSizeLib(h.encoder, &size), 0);
            EXPECT_EQ(size, row.frameSize);
            EXPECT_EQ(h.encoder->threadCount, threads);
            EXPECT_EQ(h.encoder->frame->frameSize, row.frameSize);
            EXPECT_EQ(h.encoder->frame->pictureBudget, row.pictureBudget);
            // Budget = frame size - header area - the class's reserve.
            const int reserve = row.height == 1088 ? (row.avcClass == 100 ? 4 : 0) : (row.avcClass == 100 ? 94 : 90);
            // The reserve depends on height and class: a 720-line class 100 row gives up 94 bytes
            // and other 720-line rows 90, while at 1088 lines class 100 gives up 4 and the others
            // none.
            EXPECT_EQ(row.pictureBudget, row.frameSize - kelvar::HeaderAreaBytes(row.height) - reserve) << row.typeCode;
        }
    }
}

TEST(KelvarOpen, ThreadCountsAndRefusedCodes) {
    EXPECT_EQ(AVCIntraOpenEncoderLib(1, 0), nullptr);
    EXPECT_EQ(AVCIntraOpenEncoderLib(1, -3), nullptr);
    {
        // Too many threads are not refused but cut to 10, whereas zero and negative counts above
        // yield null.
        Handle h(1, 64);
        ASSERT_NE(h.encoder, nullptr);
        EXPECT_EQ(h.encoder->threadCount, 10);
        for (int i = 0; i < 10; ++i) EXPECT_NE(h.encoder->pool.slices[i], nullptr);
    }
    // Several of these sit right beside accepted codes, such as 10 after 9 and 32 before 33, so a
    // range check in place of a table lookup would fail here.
    for (int32_t code : {0, 5, 6, 7, 10, 32, 37, 64, 255, 280, -1, 1 << 20}) {
        EXPECT_EQ(AVCIntraOpenEncoderLib(code, 4), nullptr) << code;
    }
}

TEST(KelvarOpen, RowsAndRecordsOfTheExamples) {
    {
        Handle h(266, 2);
        ASSERT_NE(h.encoder, nullptr);
        EXPECT_EQ(h.encoder->info.width, 1440);
        EXPECT_EQ(h.encoder->info.height, 1088);
        EXPECT_EQ(h.encoder->info.interlaced, 0);
        EXPECT_EQ(h.encoder->info.is420, 1);
        EXPECT_EQ(h.encoder->info.frameSize, 280576);
        EXPECT_EQ(h.encoder->info.formatByte, 4);
    }
    {
        Handle h(264, 1);
        ASSERT_NE(h.encoder, nullptr);
        EXPECT_EQ(h.encoder->info.frameSize, 140288);
        EXPECT_EQ(h.encoder->frame->encId[0], 15);
        EXPECT_EQ(h.encoder->frame->encId[1], 111);
        EXPECT_EQ(h.encoder->frame->encId[2], 31);
    }
    {
        Handle h(35, 1);
        int32_t size = 0;
        AVCIntraGetStreamSizeLib(h.encoder, &size);
        EXPECT_EQ(size, 472064);
    }
    EncInfo info{};
    info.typeCode = 33;
    ASSERT_TRUE(kelvar::FillEncInfo(33, &info));
    EXPECT_EQ(kelvar::EncSliceBytes(info), 21344u);
    // 1920 / 16 gives 120 columns and 1088 / 16 gives 68 rows, 8160 macroblocks in all.
    EXPECT_EQ(info.mbsPerFrame, 120 * 68);
}

TEST(KelvarOpen, FormatGroupMembersAndTheirFallbacks) {
    EncInfo info{};
    info.typeCode = 9;
    // The group functions read the code from the record itself, so typeCode must be set before the
    // call.
    EXPECT_EQ(set_enc_info_C50_720_5994P_50P(&info), 0);
    EXPECT_EQ(info.encId0, 9);
    EXPECT_EQ(info.encId1, 105);
    EXPECT_EQ(info.encId2, 25);
    info.typeCode = 1;
    set_enc_info_C50_720_5994P_50P(&info);
    EXPECT_EQ(info.encId0, 15);  // the row of code 264
    EXPECT_EQ(info.frameSize, 140288);
    EXPECT_EQ(info.width, 960);

    EncInfo other{};
    // Code 35 is not a 720-line code, and this group's fallback writes the size only. The odd
    // values put in formatByte and frameSize are markers that must survive the call.
    other.typeCode = 35;
    other.formatByte = 0x5A;
    other.frameSize = 7;
    set_enc_info_C100_C200_720_5994P_50P(&other);
    EXPECT_EQ(other.width, 1280);
    EXPECT_EQ(other.height, 720);
    EXPECT_EQ(other.formatByte, 0x5A);
    EXPECT_EQ(other.frameSize, 7);

    info.typeCode = 3;
    set_enc_info_C50_1080_5994I_50I(&info);
    EXPECT_EQ(info.formatByte, 2);
    info.typeCode = 1;
    set_enc_info_C50_1080_2997P_25P(&info);
    EXPECT_EQ(info.formatByte, 4);
    // The record still holds code 1, so the same code yields format byte 4 from one group and 66
    // from another.
    set_enc_info_C100_C200_1080_5994I_50I(&info);
    EXPECT_EQ(info.formatByte, 66);
    EXPECT_EQ(set_enc_info_C50_1080_5994I_50I(nullptr), 1);
}

// Inverse factors are normAdjust x weight, forward ones floor(MF x 16 / weight), weights placed by
// the frame zig-zag scan with the list's column as the horizontal frequency u: entry 8u + v = 1
// (u 0, v 1: the list's row 1, column 0) takes list entry 2, entry 8 takes list entry 1.
TEST(KelvarOpen, QuantisationTablesFollowTheScalingLists) {
    EncInfo info{};
    ASSERT_TRUE(kelvar::FillEncInfo(35, &info));
    const uint8_t* luma = kelvar::LumaScalingList(kelvar::QuantGroup::C100_1080P);
    // The first index is the quantiser parameter modulo 6, the second picks inverse (1) or forward
    // (0) factors, the third is the coefficient position.
    EXPECT_EQ(info.lumaQuant[0][1][0], 20 * luma[0]);
    EXPECT_EQ(info.lumaQuant[0][1][1], 19 * luma[2]);
    EXPECT_EQ(info.lumaQuant[0][1][8], 19 * luma[1]);
    EXPECT_EQ(info.lumaQuant[5][1][63], 32 * luma[63]);  // (7, 7): both odd
    // The product is formed before the integer division, which drops the fraction: a weight of 16
    // gives 13107, a weight of 18 gives 209712 / 18 = 11650.
    EXPECT_EQ(info.lumaQuant[0][0][0], 13107 * 16 / luma[0]);
    const uint8_t* chroma = kelvar::ChromaScalingList(kelvar::QuantGroup::C100_1080P);
    EXPECT_EQ(info.chromaQuant[2][1][5], 20 * chroma[4]);  // (1, 1) is zig-zag index 4
    EXPECT_EQ(info.chromaQuant[2][0][5], 4194 * 16 / chroma[4]);
    EXPECT_EQ(info.chromaQuant[0][1][15], 16 * chroma[15]);
}

TEST(KelvarQueries, VersionsErrorCodeAndNullHandles) {
    Handle h(1, 2);
    int32_t major = 0, minor = 0;
    EXPECT_EQ(AVCIntraGetEncoderVersionLib(h.encoder, &major, &minor), 0);
    EXPECT_EQ(major, 3);
    EXPECT_EQ(minor, 2);
    char text[16];
    // Filling the buffer with a non-zero letter proves that the call writes the terminator itself;
    // the eight digits and the zero take 9 of the 16 bytes.
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(AVCIntraGetEncoderLocalVersionLib(h.encoder, text), 0);
    EXPECT_STREQ(text, "20121211");
    EXPECT_EQ(AVCIntraGetEncoderErrorCodeLib(h.encoder), 0);
    // Stored codes are translated for the caller: 2 becomes 7, 3 becomes 12, and other non-zero
    // values, negative ones included, become 13.
    for (auto [stored, answer] : {std::pair{2, 7}, {3, 12}, {1, 13}, {-5, 13}}) {
        h.encoder->lastError = stored;
        EXPECT_EQ(AVCIntraGetEncoderErrorCodeLib(h.encoder), answer);
    }
    h.encoder->lastError = 0;

    int32_t size = 0;
    uint8_t buffer[512];
    EXPECT_EQ(AVCIntraGetStreamSizeLib(nullptr, &size), 1);
    EXPECT_EQ(AVCIntraGetParameterSetLib(nullptr, buffer), 1);
    EXPECT_EQ(AVCIntraGetEncoderVersionLib(nullptr, &major, &minor), 1);
    EXPECT_EQ(AVCIntraGetEncoderLocalVersionLib(nullptr, text), 1);
    EXPECT_EQ(AVCIntraCloseEncoderLib(nullptr), 1);
    // A null handle is reported here as 4, unlike the 1 of the other calls, because the return
    // value is itself the error code.
    EXPECT_EQ(AVCIntraGetEncoderErrorCodeLib(nullptr), 4);
}

TEST(KelvarOpen, FailedAllocationsAndThreadStartsAnswerNullAndLeakNothing) {
    // Allocations of open: context, frame, thread handles, one slice per worker.
    for (int fail = 0; fail < 6; ++fail) {
        kelvar::FailAllocationAfter(fail);
        EXPECT_EQ(AVCIntraOpenEncoderLib(1, 3), nullptr) << fail;
    }
    kelvar::FailAllocationAfter(-1);
    // At fail = 3 three workers are already running when the fourth start fails, so open has to
    // stop them before it answers null.
    for (int fail = 0; fail < 4; ++fail) {
        kelvar::FailThreadStartAfter(fail);
        EXPECT_EQ(AVCIntraOpenEncoderLib(35, 4), nullptr) << fail;
    }
    kelvar::FailThreadStartAfter(-1);
    // Shows that the failures above left nothing behind that hinders later opens. Even passes use
    // code 40 with odd thread counts, odd passes code 8 with even ones.
    for (int i = 0; i < 100; ++i) {
        AVCIntraEncoder* encoder = AVCIntraOpenEncoderLib(i % 2 ? 8 : 40, 1 + i % 10);
        ASSERT_NE(encoder, nullptr);
        ASSERT_EQ(AVCIntraCloseEncoderLib(encoder), 0);
    }
}

// Kelvar.dylib resolves its nine entry points by name and exports nothing of the engine's own.
TEST(KelvarLibrary, ExportsTheEntryPointsOnly) {
    // RTLD_NOW binds the functions at load, so an unresolved one fails here and not in a later
    // call; RTLD_LOCAL keeps the library's symbols out of the global lookup.
    void* library = dlopen(KELVAR_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const char* name : {"AVCIntraOpenEncoder", "AVCIntraEncodeAFrame", "AVCIntraEncodeAFrame_SEI",
                             "AVCIntraCloseEncoder", "AVCIntraGetParameterSet", "AVCIntraGetStreamSize",
                             "AVCIntraGetEncoderVersion", "AVCIntraGetEncoderLocalVersion", "AVCIntraGetEncoderErrorCode",
                             "set_enc_info_C50_1080_5994I_50I", "output_aud_and_sei", "UYVY_8bitToYUV_SSE2", "PSHUFB_SSE2",
                             "FAST_MEMSET_FF"}) {
        EXPECT_NE(dlsym(library, name), nullptr) << name;
    }
    // These exist in the test program too, but a lookup through the library's handle does not
    // search the program, so null means the library hides them.
    for (const char* name : {"AVCIntraOpenEncoderLib", "init_fun_slice", "HFilterY_SSE2", "YUY2ToYUV_SSE2"}) {
        EXPECT_EQ(dlsym(library, name), nullptr) << name;
    }
    using Open = AVCIntraEncoder* (*)(int32_t, int32_t);
    using Size = int32_t (*)(AVCIntraEncoder*, int32_t*);
    using Close = int32_t (*)(AVCIntraEncoder*);
    // dlsym returns an untyped pointer, so the compiler cannot check these signatures; they must
    // be kept equal to the exported functions by hand.
    auto open = reinterpret_cast<Open>(dlsym(library, "AVCIntraOpenEncoder"));
    auto size = reinterpret_cast<Size>(dlsym(library, "AVCIntraGetStreamSize"));
    auto close = reinterpret_cast<Close>(dlsym(library, "AVCIntraCloseEncoder"));
    AVCIntraEncoder* encoder = open(73, 2);
    ASSERT_NE(encoder, nullptr);
    int32_t bytes = 0;
    EXPECT_EQ(size(encoder, &bytes), 0);
    EXPECT_EQ(bytes, 571904);
    EXPECT_EQ(close(encoder), 0);
    EXPECT_EQ(open(280, 2), nullptr);
    // The encoder must be closed first, since its worker threads run code that this call may
    // unmap.
    dlclose(library);
}

}  // namespace
