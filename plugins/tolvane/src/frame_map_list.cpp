/*
 * Holds frames in groups of consecutive samples and finds them by group key or by sample number,
 * the earliest created match winning. A group must be created before frames are pushed to it, and
 * one flag shared by all groups decides whether a push raises the group's count.
 */
#include "frame_map_list.h"

#include <algorithm>
#include <stdexcept>

FRAME_GROUP* CScFrameMapList::FindGroup(uint32_t key) const {
    for (const std::unique_ptr<FRAME_GROUP>& group : Groups) {
        if (group->GroupKey == key) {
            return group.get();
        }
    }
    return nullptr;
}

void CScFrameMapList::CreateFrameGroup(uint32_t key, uint64_t first, uint64_t count) {
    auto group = std::make_unique<FRAME_GROUP>();
    group->GroupKey = key;
    group->FirstSample = first;
    group->Count = count;
    Groups.push_back(std::move(group));
    // One non-zero count stops the counting for groups created earlier too.
    if (count != 0) {
        FixedCount = true;
    }
}

void CScFrameMapList::Push_Back(uint32_t key, std::unique_ptr<FRAMEINFO> frame) {
    FRAME_GROUP* group = FindGroup(key);
    if (group == nullptr || frame == nullptr) {
        throw std::logic_error("frame map: no group for the frame");
    }
    group->Frames.push_back(std::move(frame));
    if (!FixedCount) {
        ++group->Count;
    }
}

FRAMEINFO* CScFrameMapList::GetFrame(uint64_t sample) const {
    for (const std::unique_ptr<FRAME_GROUP>& group : Groups) {
        // Testing the start first keeps the unsigned subtraction from wrapping. With FirstSample
        // 100 and Count 50, sample 149 is position 49 and sample 150 is outside.
        if (group->FirstSample <= sample && sample - group->FirstSample < group->Count) {
            const uint64_t position = sample - group->FirstSample;
            // A fixed count can exceed the frames pushed so far, hence the null.
            return position < group->Frames.size() ? group->Frames[position].get() : nullptr;
        }
    }
    return nullptr;
}

uint64_t CScFrameMapList::GetFrameGroupCnt(uint32_t key) const {
    const FRAME_GROUP* group = FindGroup(key);
    return group != nullptr ? group->Count : 0;
}

void CScFrameMapList::LimitFrameGroupCnt(uint32_t key, uint64_t count) {
    if (FRAME_GROUP* group = FindGroup(key)) {
        // The limit can only lower the count; frames beyond it stay stored, but GetFrame no longer
        // reaches them.
        group->Count = std::min(group->Count, count);
    }
}

void CScFrameMapList::ClearAllCompletedDecodeBuffers(uint32_t key) {
    FRAME_GROUP* group = FindGroup(key);
    if (group == nullptr) {
        return;
    }
    for (const std::unique_ptr<FRAMEINFO>& frame : group->Frames) {
        if (frame->DecodeDone && frame->DecodedBuffer) {
            frame->DecodedBuffer.reset();
            frame->DecodedSize = 0;
            frame->DecodeDone = false;
            frame->RefCount = 0;
        }
    }
}

// Destroys the frames too, so pointers obtained from GetFrame become invalid.
void CScFrameMapList::ClearAllFrameGroups() { Groups.clear(); }
