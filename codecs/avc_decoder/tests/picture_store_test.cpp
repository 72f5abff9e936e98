// The picture-store pool: first use in order, recycling rules, frame-buffer release, reset.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "api/decoder_context.h"
#include "cpu/cpu.h"
#include "macroblock/macroblock.h"
#include "macroblock/prediction_context.h"
#include "syntax/parameter_sets.h"

namespace {

constexpr uint32_t kStores = 24;

// A decoder with only the pool filled in, every store used once and output.
class StorePool : public ::testing::Test {
public:
    void SetUp() override {
        std::memset(&decoder_, 0, sizeof(decoder_));
        tasks_.clear();
        tasks_.reserve(8);
        queue_ = AvcuTaskQueue{};
        stores_.resize(kStores);
        frames_.resize(kStores);
        for (auto& store : stores_) ASSERT_EQ(InitPictureStore(4, &store), 1);
        decoder_.picture_stores = stores_.data();
        decoder_.picture_store_count = kStores;
        decoder_.dpb_size = 16;
    }
    void TearDown() override {
        for (auto& store : stores_) FreePictureStore(&store);
    }
    // Takes all 24 stores; each becomes an output, unreferenced frame with a frame buffer, but still
    // held by the output side.
    void FillPool() {
        for (uint32_t i = 0; i < kStores; ++i) {
            ASSERT_EQ(AcquirePictureStore(&decoder_), 0);
            AvcuPictureStore* store = decoder_.picture;
            store->reference_marking = kAvcuReference;
            store->unused_key = store->output_key;
            store->frame_buffer = &frames_[i];
            frames_[i].users = 1;
        }
    }
    // A task record of `kind` working on `picture`.
    void AddTask(uint32_t kind, AvcuPictureStore* picture) {
        tasks_.emplace_back();
        tasks_.back().kind = kind;
        tasks_.back().slice.picture = picture;
        queue_.tasks = tasks_.data();
        queue_.task_count = static_cast<uint8_t>(tasks_.size());
        decoder_.task_queue = &queue_;
    }
    // Makes store i reusable as far as every test of the scan goes.
    void Release(uint32_t i) {
        stores_[i].reference_marking = kAvcuNonReference;
        stores_[i].holds = 0;
        stores_[i].reference_users = 0;
    }
    AvcuDecoder decoder_;
    AvcuTaskQueue queue_{};
    std::vector<AvcuTask> tasks_;
    std::vector<AvcuPictureStore> stores_;
    std::vector<AvcuFrameBuffer> frames_;
};

TEST_F(StorePool, StoresAreFirstUsedInIndexOrderWithDefaultKeys) {
    for (uint32_t i = 0; i < kStores; ++i) {
        ASSERT_EQ(AcquirePictureStore(&decoder_), 0);
        EXPECT_EQ(decoder_.picture, &stores_[i]);
        EXPECT_EQ(decoder_.picture->decode_key, 2 * i);
        EXPECT_EQ(decoder_.picture->output_key, 2 * i);
        EXPECT_EQ(decoder_.picture->holds, 1);
        EXPECT_EQ(decoder_.picture->older, i == 0 ? nullptr : &stores_[i - 1]);
        EXPECT_EQ(decoder_.newest_picture, &stores_[i]);
    }
    EXPECT_EQ(decoder_.pictures_started, kStores);
}

TEST_F(StorePool, TwentyFifthPictureRecyclesByTheRules) {
    struct Case {
        const char* name;
        uint32_t output_position;
        void (*prepare)(StorePool*);
        int expected_store;  // -1: no store, result 9
    };
    // Output keys of the filled pool are 0, 2, ..., 46.
    const Case cases[] = {
        {"first released store in index order", 48,
         [](StorePool* p) { p->Release(9); p->Release(5); }, 5},
        {"reference marked unused counts as released", 48,
         [](StorePool* p) { p->Release(7); p->stores_[7].reference_marking = kAvcuReferenceMarkedUnused; }, 7},
        {"a picture still referenced stays", 10,
         [](StorePool* p) { p->Release(4); p->stores_[4].reference_marking = kAvcuReference; }, -1},
        {"a picture that lists it as reference keeps it", 10,
         [](StorePool* p) { p->Release(4); p->stores_[4].reference_users = 1; }, -1},
        {"a store not yet output stays", 8, [](StorePool* p) { p->Release(4); p->stores_[4].holds = 1; }, -1},
        {"unused key must lie behind the output position", 8, [](StorePool* p) { p->Release(4); }, -1},
        {"the newest picture is never taken", 60,
         [](StorePool* p) { p->Release(23); p->decoder_.dpb_size = 255; }, -1},
        // However far the output has moved past them, stores that are still references or not yet
        // output are never handed out: pictures still to be decoded may predict from them.
        {"a reference far behind the output is kept", 200,
         [](StorePool* p) { p->stores_[0].holds = 0; }, -1},
        {"a picture listed by a pending slice is kept however far behind", 200,
         [](StorePool* p) { p->Release(0); p->stores_[0].reference_users = 1; }, -1},
        {"held pictures are kept while they are references", 200, [](StorePool*) {}, -1},
        {"oldest still ahead of the position is kept", 0xFFFFFFF0u, [](StorePool*) {}, -1},
        // A picture that is never output (it failed) keeps its hold; its store comes back once the
        // output has passed it and nothing refers to it.
        {"a passed non-reference that was never output", 48,
         [](StorePool* p) { p->stores_[3].reference_marking = kAvcuNonReference; }, 3},
        {"a never-output picture still ahead of the position", 6,
         [](StorePool* p) { p->stores_[3].reference_marking = kAvcuNonReference; }, -1},
        {"a never-output picture a task still works on", 48,
         [](StorePool* p) {
             p->stores_[3].reference_marking = kAvcuNonReference;
             p->AddTask(kAvcuTaskPReconstruction, &p->stores_[3]);
         },
         -1},
        // A non-reference picture the output passed gives up its hold when one of its slices is
        // dropped; a slice of it that another worker still parses or reconstructs writes into the
        // store and counts its macroblocks off it, so the store waits for that slice to end.
        {"a passed picture, dropped, whose slice is still parsed", 48,
         [](StorePool* p) {
             p->Release(3);
             p->stores_[3].skipped = 1;
             p->AddTask(kAvcuTaskCabacBSlice, &p->stores_[3]);
         },
         -1},
        {"a passed picture, dropped, whose slice is still reconstructed", 48,
         [](StorePool* p) {
             p->Release(3);
             p->stores_[3].skipped = 1;
             p->AddTask(kAvcuTaskBReconstruction, &p->stores_[3]);
         },
         -1},
        {"a passed picture, dropped, with no slice left", 48,
         [](StorePool* p) {
             p->Release(3);
             p->stores_[3].skipped = 1;
             p->AddTask(kAvcuTaskBReconstruction, &p->stores_[5]);
         },
         3},
        {"the field partner of a picture whose output is queued", 48,
         [](StorePool* p) {
             p->stores_[3].reference_marking = kAvcuNonReference;
             p->stores_[2].structure = kAvcuTopField;
             p->stores_[2].next_in_output = &p->stores_[3];
             p->AddTask(kAvcuTaskOutputPicture, &p->stores_[2]);
         },
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        FillPool();
        c.prepare(this);
        decoder_.output_position = c.output_position;
        const int32_t result = AcquirePictureStore(&decoder_);
        if (c.expected_store < 0) {
            EXPECT_EQ(result, kAvcuResultWaitStore);
            EXPECT_EQ(decoder_.picture, nullptr);
            continue;
        }
        ASSERT_EQ(result, 0);
        AvcuPictureStore* taken = &stores_[c.expected_store];
        EXPECT_EQ(decoder_.picture, taken);
        EXPECT_EQ(frames_[c.expected_store].users, 0) << "the frame buffer is given back";
        EXPECT_EQ(taken->frame_buffer, nullptr);
        EXPECT_EQ(taken->decode_key, 2 * kStores);
        EXPECT_EQ(taken->decode_index, kStores);
        EXPECT_EQ(taken->holds, 1);
        EXPECT_EQ(taken->older, &stores_[23]);
        EXPECT_EQ(stores_[23].newer, taken);
    }
}

// A store the pool takes for the first time gets its records untouched; the picture's first slice
// numbers them, once, whichever of its slices comes first.
TEST(StoreRecords, PoolRecordsAreNumberedByTheFirstSlice) {
    AvcuPictureStore store;
    ASSERT_EQ(PreparePictureStore(300, &store), 1);
    ASSERT_TRUE(EnsureMacroblockRecords(&store));
    EXPECT_EQ(store.records_numbered, 0);
    std::thread other([&] { NumberRecords(&store); });
    NumberRecords(&store);
    other.join();
    EXPECT_EQ(store.records_numbered, 1);
    for (uint32_t i = 0; i < 300; ++i) ASSERT_EQ(store.macroblocks[i].mb_addr, i);
    store.macroblocks[7].mb_addr = 0;  // numbered stores are left alone
    NumberRecords(&store);
    EXPECT_EQ(store.macroblocks[7].mb_addr, 0);
    FreePictureStore(&store);
}

TEST_F(StorePool, RecycledStoreIsCutOutOfBothChains) {
    FillPool();
    // Output chain 3 <-> 4 <-> 5.
    stores_[3].next_in_output = &stores_[4];
    stores_[4].prev_in_output = &stores_[3];
    stores_[4].next_in_output = &stores_[5];
    stores_[5].prev_in_output = &stores_[4];
    Release(4);
    decoder_.output_position = 100;
    ASSERT_EQ(AcquirePictureStore(&decoder_), 0);
    ASSERT_EQ(decoder_.picture, &stores_[4]);
    EXPECT_EQ(stores_[3].next_in_output, &stores_[5]);
    EXPECT_EQ(stores_[5].prev_in_output, &stores_[3]);
    EXPECT_EQ(stores_[3].newer, &stores_[5]);
    EXPECT_EQ(stores_[5].older, &stores_[3]);
    EXPECT_EQ(stores_[4].prev_in_output, nullptr);
}

TEST_F(StorePool, ResetClearsStoreButKeepsNumberedRecords) {
    AvcuPictureStore& store = stores_[0];
    store.mb_count = 4;
    store.decoded = 1;
    store.output_key = 77;
    store.macroblocks[2].mb_type = 64;
    store.macroblocks[2].mb_addr = 99;
    AvcuMacroblock* records = store.macroblocks;
    ASSERT_EQ(ResetPictureStore(&store), 1);
    EXPECT_EQ(store.macroblocks, records);
    EXPECT_EQ(store.decoded, 0);
    EXPECT_EQ(store.output_key, 0u);
    EXPECT_EQ(records[2].mb_type, 0u);
    EXPECT_EQ(records[2].mb_addr, 2);
    EXPECT_EQ(ResetPictureStore(nullptr), 0);
    EXPECT_EQ(InitPictureStore(4, nullptr), 0);
}

TEST(ParameterSetLists, ResetKeepsClearedHeadsAndFreesEveryVersion) {
    auto Aligned = [](size_t bytes) {
        void* p = cpu_aligned_alloc(bytes, 16);
        std::memset(p, 0, bytes);
        return p;
    };
    auto* sps_head = static_cast<AvcuSeqParamSet*>(Aligned(sizeof(AvcuSeqParamSet)));
    auto* pps_head = static_cast<AvcuPicParamSet*>(Aligned(sizeof(AvcuPicParamSet)));
    // Id 0 with two versions, id 1 with one; later versions share their id's next_id link.
    auto* sps_v2 = static_cast<AvcuSeqParamSet*>(Aligned(sizeof(AvcuSeqParamSet)));
    auto* sps_id1 = static_cast<AvcuSeqParamSet*>(Aligned(sizeof(AvcuSeqParamSet)));
    sps_head->valid = 1;
    sps_head->next_version = sps_v2;
    sps_head->next_id = sps_id1;
    sps_v2->next_id = sps_id1;
    auto* pps_id3 = static_cast<AvcuPicParamSet*>(Aligned(sizeof(AvcuPicParamSet)));
    pps_head->valid = 1;
    pps_head->next_id = pps_id3;
    ResetParameterSetLists(sps_head, pps_head);  // the leak checker sees any version left behind
    EXPECT_EQ(sps_head->valid, 0);
    EXPECT_EQ(sps_head->next_version, nullptr);
    EXPECT_EQ(sps_head->next_id, nullptr);
    EXPECT_EQ(pps_head->valid, 0);
    EXPECT_EQ(pps_head->next_id, nullptr);
    FreeParameterSetLists(sps_head, pps_head);
}


// The rows a block reads: 6-tap luma reaches 3 lines below the block, bilinear chroma 1; vectors in
// quarter luma and eighth chroma samples; reads past either edge are clamped.
struct RowsCase {
    const char* what;
    int planes;
    int32_t frame_height;
    int32_t block_y;
    int32_t block_height;
    int32_t mv_y;
    int32_t rows_total;
    int32_t rows;
};

TEST(RowProgress, RowsNeededCoverTheInterpolationMargin) {
    const RowsCase cases[] = {
        {"luma still, top row: 3 lines into the next", 1, 64, 0, 16, 0, 4, 2},
        {"luma a quarter up still reaches them", 1, 64, 0, 16, -1, 4, 2},
        {"luma 2 lines up: 1 line into the next", 1, 64, 0, 16, -8, 4, 2},
        {"luma 2.25 lines up fits the row", 1, 64, 0, 16, -9, 4, 1},
        {"luma 16 lines up: the row itself", 1, 64, 16, 16, -64, 4, 2},
        {"luma far up clamps to the top row", 1, 64, 32, 16, -4000, 4, 1},
        {"luma 8x8 at y 8, 24 lines down", 1, 64, 8, 8, 96, 4, 3},
        {"luma past the bottom: every row", 1, 64, 48, 16, 400, 4, 4},
        {"1080 luma bottom row still", 1, 1088, 1072, 16, 0, 68, 68},
        {"1080 luma row 30, 100 lines down", 1, 1088, 480, 16, 400, 68, 38},
        {"chroma 4:2:0 still", 2, 32, 0, 8, 0, 4, 2},
        {"chroma 4:2:0 one line up fits the row", 2, 32, 0, 8, -8, 4, 1},
        {"chroma 4:2:0 an eighth up fits the row", 2, 32, 0, 8, -1, 4, 1},
        {"chroma 4:2:0 an eighth down reaches the next", 2, 32, 0, 8, 1, 4, 2},
        {"chroma 4:2:2 row 1 still", 2, 64, 16, 16, 0, 4, 3},
        {"chroma 4:2:2 four lines down", 2, 64, 16, 16, 32, 4, 3},
    };
    for (const RowsCase& c : cases) {
        AvcuInterpolationRequest request{};
        request.frame_height = c.frame_height;
        request.block_y = c.block_y;
        request.block_height = c.block_height;
        request.mv_y = c.mv_y;
        EXPECT_EQ(ReferenceRowsNeeded(&request, c.planes, c.rows_total), c.rows) << c.what;
    }
}

// A waiter sleeps until the rows it needs are published, or until the picture stops early, which
// it is told.
TEST(RowProgress, WaitersWakeOnRowsAndOnAbort) {
    AvcuPictureStore store;
    ASSERT_EQ(InitPictureStore(16, &store), 1);
    store.rows_total = 4;
    bool whole = false;
    std::thread waiter([&] { whole = AwaitRows(&store, 3); });
    PublishRows(&store, 1, false);
    PublishRows(&store, 3, false);
    waiter.join();
    EXPECT_TRUE(whole);
    EXPECT_TRUE(AwaitRows(&store, 3));

    bool after_abort = true;
    std::thread late([&] { after_abort = AwaitRows(&store, 4); });
    PublishRows(&store, 0, true);
    late.join();
    EXPECT_FALSE(after_abort);
    EXPECT_EQ(store.rows_final, 4);
    FreePictureStore(&store);
}

}  // namespace
