// Opening and closing: pool sizes by thread count, refusals, thread-creation failure, and that
// close leaves no thread behind.
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "api/decoder_context.h"
#include "fake_stream.h"

namespace {

// Counts the entries of the process's task directory, one per live thread, the calling thread
// included. If the directory can't be opened the result is 0, so callers compare two readings
// instead of relying on one.
int ThreadsInProcess() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir)) {
            // The directory also lists "." and "..", which are not threads.
            if (entry->d_name[0] != '.') ++count;
        }
        closedir(dir);
    }
    return count;
}

// Opens and closes a decoder for each thread count in turn. Worked store count for four workers:
// 16 for the buffer, 4 / 2 = 2 in flight and 3 of slack give 21. The task count stays at 54 up to
// six workers and is 72 at eight.
TEST(OpenClose, PoolSizesFollowThreadCount) {
    struct Case {
        uint8_t threads;
        uint32_t stores;
        uint32_t tasks;
    };
    // Stores: the 16-picture buffer of the small stream's level, the workers' pictures in flight and
    // the slack (two stores with one worker, three with more).
    const Case cases[] = {{1, 19, 54}, {4, 21, 54}, {6, 22, 54}, {8, 23, 72}};
    const AvcuDecoderServices services = fake_stream::Services();
    {
        // Some runtimes start a helper thread with the first thread the process creates.
        const AvcuStreamInfo info = fake_stream::SmallStream(1);
        AvcuDecoder* decoder = nullptr;
        ASSERT_EQ(OpenDecoderWithServices(&info, &services, &decoder), 0u);
        ASSERT_EQ(avcuCloseDecoder(decoder), 0u);
    }
    // Taken after the warm-up decoder has closed, so a helper thread started by the runtime is
    // already in the baseline and isn't taken for a worker.
    const int threads_before = ThreadsInProcess();
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.threads));
        const AvcuStreamInfo info = fake_stream::SmallStream(c.threads);
        AvcuDecoder* decoder = nullptr;
        ASSERT_EQ(OpenDecoderWithServices(&info, &services, &decoder), 0u);
        ASSERT_NE(decoder, nullptr);
        EXPECT_EQ(decoder->picture_store_count, c.stores);
        EXPECT_EQ(decoder->frame_buffer_count, c.stores);
        EXPECT_EQ(decoder->task_queue->task_count, c.tasks);
        EXPECT_EQ(decoder->live_workers, c.threads);
        // Read straight after opening, with no wait: the workers must already exist when open
        // returns.
        EXPECT_EQ(ThreadsInProcess(), threads_before + c.threads);
        // Every record has its payload and waits in the free heap as a fresh read.
        EXPECT_EQ(decoder->task_queue->free_heap.count, c.tasks);
        for (uint32_t i = 0; i < c.tasks; ++i) {
            EXPECT_EQ(decoder->task_queue->tasks[i].owns_payload, 1);
            EXPECT_EQ(decoder->task_queue->tasks[i].kind, kAvcuTaskReadNalUnit);
        }
        EXPECT_EQ(decoder->picture, &decoder->picture_stores[0]);
        // Only the store of the first picture has its records; no frame buffer has its planes yet.
        for (uint32_t i = 0; i < decoder->picture_store_count; ++i) {
            EXPECT_EQ(decoder->picture_stores[i].macroblocks != nullptr, i == 0) << i;
            EXPECT_EQ(decoder->frame_buffers[i].block, nullptr) << i;
        }
        // 64 x 32 at level 4: min(16, 32768 / 8) x 1.
        EXPECT_EQ(decoder->dpb_size, 16);
        EXPECT_EQ(avcuCloseDecoder(decoder), 0u);
        // Again without a wait, so close has to end its workers before it returns, not just tell
        // them to stop.
        EXPECT_EQ(ThreadsInProcess(), threads_before);
    }
}

// A requested count of zero means one worker per online processor, up to 28. With 40 processors
// that gives 28 workers and 16 + 14 + 3 = 33 stores.
TEST(OpenClose, ThreadCountZeroUsesTheProcessors) {
    const AvcuStreamInfo info = fake_stream::SmallStream(0);
    AvcuDecoder* decoder = nullptr;
    ASSERT_EQ(avcuOpenDecoder(&info, &decoder), 0u);
    const uint32_t processors = GetOnlineProcessorCount();
    EXPECT_EQ(processors, static_cast<uint32_t>(sysconf(_SC_NPROCESSORS_ONLN)));
    EXPECT_EQ(decoder->live_workers, std::min<uint32_t>(processors, 28));
    // The in-flight share rounds up, so a single worker still gets one store: 16 + 1 + 2 = 19, as
    // in the table of the test above.
    EXPECT_EQ(decoder->picture_store_count, 16 + (decoder->live_workers + 1) / 2 + (decoder->live_workers == 1 ? 2u : 3u));
    EXPECT_EQ(avcuCloseDecoder(decoder), 0u);
}

// Calls made to the hook below. It sits at file scope because a plain function can't capture a
// test's locals.
std::atomic<int> g_creations{0};

// Stands in for the decoder's thread creation. The third call reports EAGAIN without starting
// anything; the others start real threads, so the failure falls between successes and leaves
// running workers to be cleaned up.
int FailThirdThread(pthread_t* thread, void* (*body)(void*), void* argument) {
    if (++g_creations == 3) return EAGAIN;
    return pthread_create(thread, nullptr, body, argument);
}

TEST(OpenClose, FailedThreadCreationGivesFiveAndLeavesNothing) {
    AvcuDecoderServices services = fake_stream::Services();
    services.create_thread = FailThirdThread;
    const AvcuStreamInfo info = fake_stream::SmallStream(4);
    // Some runtimes (the thread sanitizer's) start a helper thread with the first thread the process
    // creates: create one first, so that only the decoder's count.
    std::thread([] {}).join();
    const int threads_before = ThreadsInProcess();
    // A non-null start value, never dereferenced: the null check after the call then proves that a
    // failed open writes the output pointer itself.
    AvcuDecoder* decoder = reinterpret_cast<AvcuDecoder*>(0x1);
    // Reset just before opening, so that the third creation counted is the decoder's third worker.
    g_creations = 0;
    EXPECT_EQ(OpenDecoderWithServices(&info, &services, &decoder), 5u);
    EXPECT_EQ(decoder, nullptr);
    // Open still tries the fourth worker after the third has failed, so three threads are running
    // when it gives up.
    EXPECT_EQ(g_creations.load(), 4);
    // Those three must be gone by the time open returns, since the caller has no decoder to close.
    EXPECT_EQ(ThreadsInProcess(), threads_before);
}

// Pairs output formats with bit depths and chroma formats (1 is 4:2:0, 2 is 4:2:2). Result 0 means
// opened and 3 refused; fourcc 0 selects planar output.
TEST(OpenClose, RefusesWhatNoWriterCanWrite) {
    struct Case {
        const char* name;
        uint32_t fourcc;
        uint8_t bit_depth_minus8;
        uint8_t chroma;
        uint32_t expected;
    };
    const Case cases[] = {
        {"planar 8-bit 4:2:0", 0, 0, 1, 0},
        {"planar 10-bit 4:2:2", 0, 2, 2, 0},
        {"yv12 8-bit 4:2:0", AVCU_FOURCC_YV12, 0, 1, 0},
        {"yv12 10-bit", AVCU_FOURCC_YV12, 2, 1, 3},
        {"yv12 4:2:2", AVCU_FOURCC_YV12, 0, 2, 3},
        {"v210 8-bit", AVCU_FOURCC_V210, 0, 2, 3},
        {"v210 10-bit 4:2:2", AVCU_FOURCC_V210, 2, 2, 0},
        {"v210 10-bit 4:2:0", AVCU_FOURCC_V210, 2, 1, 0},
        {"uyvy 8-bit 4:2:0", AVCU_FOURCC_UYVY, 0, 1, 0},
        {"uyvy 8-bit 4:2:2", AVCU_FOURCC_UYVY, 0, 2, 3},
        {"uyvy 10-bit 4:2:2", AVCU_FOURCC_UYVY, 2, 2, 0},
        {"uyvy 10-bit 4:2:0", AVCU_FOURCC_UYVY, 2, 1, 3},
        {"uyvy 12-bit", AVCU_FOURCC_UYVY, 4, 2, 3},
        {"unknown fourcc", AVCU_FOURCC('n', 'v', '1', '2'), 0, 1, 3},
        {"monochrome", 0, 0, 0, 3},
        {"4:4:4", 0, 0, 3, 3},
    };
    const AvcuDecoderServices services = fake_stream::Services();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AvcuStreamInfo info = fake_stream::SmallStream(1, c.fourcc);
        info.bit_depth_luma_minus8 = c.bit_depth_minus8;
        info.chroma_format_idc = c.chroma;
        AvcuDecoder* decoder = nullptr;
        EXPECT_EQ(OpenDecoderWithServices(&info, &services, &decoder), c.expected);
        // The pointer is null before each call, so a refusal has to leave it null and a success
        // has to set it.
        EXPECT_EQ(decoder != nullptr, c.expected == 0);
        if (decoder != nullptr) {
            // In v210 output a 4:2:0 stream needs an extra frame for conversion to 4:2:2; the
            // other accepted rows must not have one.
            EXPECT_EQ(decoder->conversion_frame != nullptr, c.fourcc == AVCU_FOURCC_V210 && c.chroma == 1);
            EXPECT_EQ(avcuCloseDecoder(decoder), 0u);
        }
    }
}

TEST(OpenClose, RefusesPicturesOverTheMacroblockLimitAndNullArguments) {
    AvcuStreamInfo info = fake_stream::SmallStream(1);
    info.pic_width_in_mbs_minus1 = 255;      // 256 x 128 = 32768 macroblocks
    info.pic_height_in_map_units_minus1 = 127;
    AvcuDecoder* decoder = nullptr;
    EXPECT_EQ(avcuOpenDecoder(&info, &decoder), 3u);
    // One more than this is 0 in 32 bits, and 0 x 1 macroblocks would slip under the limit.
    info.pic_width_in_mbs_minus1 = 0xFFFFFFFFu;  // must not wrap to a small size
    info.pic_height_in_map_units_minus1 = 0;
    EXPECT_EQ(avcuOpenDecoder(&info, &decoder), 3u);
    EXPECT_EQ(decoder, nullptr);
    EXPECT_EQ(avcuOpenDecoder(nullptr, &decoder), 6u);
    // The stream info still holds the oversized width, so 6 instead of 3 shows that the null
    // output pointer is reported ahead of the size.
    EXPECT_EQ(avcuOpenDecoder(&info, nullptr), 6u);
    EXPECT_EQ(avcuCloseDecoder(nullptr), 6u);
    EXPECT_EQ(avcuResetDecoder(nullptr), 6u);
    EXPECT_EQ(avcuSeekStream(nullptr, 1), 6u);
}

TEST(OpenClose, StoresFollowTheLevelsPictureBufferAtTheSizeUsersUse) {
    struct Case {
        uint8_t threads;
        uint8_t frame_mbs_only;
        uint32_t stores;
    };
    // 1920 x 1088 at level 4.1: four frames of picture buffer, or eight fields, then per frame one
    // picture in flight per two workers and the slack.
    const Case cases[] = {{1, 1, 7}, {8, 1, 11}, {1, 0, 14}, {8, 0, 22}};
    const AvcuDecoderServices services = fake_stream::Services();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.threads) << " threads, frame_mbs_only "
                                        << static_cast<int>(c.frame_mbs_only));
        AvcuStreamInfo info = fake_stream::SmallStream(c.threads);
        info.level_idc = 41;
        info.frame_mbs_only_flag = c.frame_mbs_only;
        info.pic_width_in_mbs_minus1 = 119;
        // Without frame_mbs_only a map unit spans two macroblock rows, so 34 units cover the same
        // 68 rows.
        info.pic_height_in_map_units_minus1 = c.frame_mbs_only ? 67 : 33;
        info.width = 1920;
        info.height = 1080;
        AvcuDecoder* decoder = nullptr;
        ASSERT_EQ(OpenDecoderWithServices(&info, &services, &decoder), 0u);
        EXPECT_EQ(decoder->picture_store_count, c.stores);
        EXPECT_EQ(decoder->frame_buffer_count, c.stores);
        EXPECT_EQ(decoder->picture_stores[0].allocated_mbs, 8160u);
        // Having a store doesn't mean having its macroblock records: the last one is still without
        // them after opening.
        EXPECT_EQ(decoder->picture_stores[c.stores - 1].macroblocks, nullptr);
        EXPECT_EQ(avcuCloseDecoder(decoder), 0u);
    }
}

TEST(OpenClose, FieldStreamsAndUnknownLevelsSizeThePictureOrderSlack) {
    struct Case {
        uint16_t level;
        uint8_t frame_mbs_only;
        uint8_t expected;
    };
    // 11 x 10 = 110 macroblocks, as frames or as fields of 5 map units.
    const Case cases[] = {{10, 1, 3}, {10, 0, 6}, {11, 1, 8}, {12, 1, 16}, {52, 0, 32}, {99, 1, 16}};
    const AvcuDecoderServices services = fake_stream::Services();
    for (const Case& c : cases) {
        AvcuStreamInfo info = fake_stream::SmallStream(1);
        info.level_idc = c.level;
        info.frame_mbs_only_flag = c.frame_mbs_only;
        info.pic_width_in_mbs_minus1 = 10;
        info.pic_height_in_map_units_minus1 = c.frame_mbs_only ? 9 : 4;
        info.width = 176;
        info.height = 160;
        AvcuDecoder* decoder = nullptr;
        ASSERT_EQ(OpenDecoderWithServices(&info, &services, &decoder), 0u);
        EXPECT_EQ(decoder->dpb_size, c.expected) << "level " << c.level;
        // Plane heights are those of the whole frame even when the stream may carry fields: 160
        // luma rows and half as many for chroma.
        EXPECT_EQ(decoder->frame_buffers[0].height[0], 160u);
        EXPECT_EQ(decoder->frame_buffers[0].height[1], 80u);
        EXPECT_EQ(decoder->picture_stores[0].allocated_mbs, 110u);
        EXPECT_EQ(avcuCloseDecoder(decoder), 0u);
    }
}

}  // namespace
