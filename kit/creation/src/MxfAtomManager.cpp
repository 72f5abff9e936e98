/*
 * Treats the separate video and audio files of a clip as one recording by applying each step to a
 * list of writers. Entry 0 is video and entry c + 1 is audio channel c, the order in which
 * MxfAtomCreator builds the list and on which the lookups here depend. Small function objects
 * carry the argument of a step to every writer. The manager owns the writers and deletes them on
 * Cancel, on destruction and when its own constructor fails.
 */
#include <ostwin/mxf_atom_manager.h>

#include <ostwin/mxf_atom_creator.h>

#include <hollin/audio.h>
#include <hollin/creating_clip.h>
#include <hollin/video.h>

#include <algorithm>
#include <cassert>
#include <exception>

#include "CreatorError.h"

namespace kivo_middle_creator {

using kivo_middle_clip_manager::CAudioSetting;
using kivo_middle_clip_manager::CVideoSetting;

namespace {

constexpr const char kSource[] = "MxfAtomManager";

// Start byte offset and essence size of one file into its item of the clip model.
template <class Setting>
void setOffsetAndSize(MxfWriter& writer, Setting& setting) {
    // Works before and after closing, because the writer keeps both values when it closes its
    // file.
    OSTWIN_CHECK(setting.SetStartByteOffset(static_cast<unsigned long>(writer.GetDataOffset())));
    OSTWIN_CHECK(setting.SetDataSize(writer.GetDataSize()));
}

}  // namespace

void F_SetIdentification::operator()(MxfWriter* writer) const {
    // Asserts vanish in release builds, so the list itself must never hold a null. The creator
    // adds nothing but newly made writers.
    assert(writer != nullptr);
    writer->SetIdentification(identification);
}
void F_SetTimecode::operator()(MxfWriter* writer) const {
    assert(writer != nullptr);
    writer->SetStartTimecode(timecode);
}
void F_SetShotUMID::operator()(MxfWriter* writer) const {
    assert(writer != nullptr);
    writer->SetShotUmid(umid);
}
void F_SetDms1::operator()(MxfWriter* writer) const {
    assert(writer != nullptr);
    writer->SetDms1(dms1);
}
void F_CloseMxf::operator()(MxfWriter* writer) const {
    assert(writer != nullptr);
    writer->Close();
}
void F_Delete::operator()(MxfWriter* writer) const {
    assert(writer != nullptr && "p != NULL");
    delete writer;
}
bool F_NotEqualDuration::operator()(MxfWriter* a, MxfWriter* b) const {
    assert(a != nullptr && b != nullptr);
    return a->GetDuration() != b->GetDuration();
}
bool F_CompDuration::operator()(MxfWriter* a, MxfWriter* b) const {
    assert(a != nullptr && b != nullptr);
    return a->GetDuration() < b->GetDuration();
}

MxfAtomManager::MxfAtomManager(unsigned long prevDuration, const MXFUMIDTag& umid,
                               kivo_middle_clip_manager::IClip& clip, Hook& hook,
                               Identification* identification) {
    // If this throws, the creator has already deleted its writers and there is nothing to tidy up
    // here.
    mx_writers = MxfAtomCreator(prevDuration, umid, clip).GetMxfWriter(hook);
    if (!identification) return;
    try {
        std::for_each(mx_writers.begin(), mx_writers.end(), F_SetIdentification{*identification});
    } catch (...) {
        deleteWriters();  // no manager results, so no writer may stay behind
        throw;
    }
}

MxfAtomManager::~MxfAtomManager() { deleteWriters(); }

void MxfAtomManager::deleteWriters() {
    std::for_each(mx_writers.begin(), mx_writers.end(), F_Delete{});
    // Without this, the destructor would delete the same writers again after Cancel.
    mx_writers.clear();
}

void MxfAtomManager::SetDataSize(kivo_middle_clip_manager::ICreatingClip& clip) {
    if (mx_writers.empty()) return;
    CVideoSetting video;
    // A clip without a video setting is passed over, while a missing audio setting throws below.
    if (clip.GetVideoSetting(video) == 0) setOffsetAndSize(*mx_writers[0], video);
    // Written as c + 1 < size so that a list with only the video writer runs no turn.
    for (unsigned long c = 0; c + 1 < mx_writers.size(); ++c) {
        CAudioSetting audio;
        OSTWIN_CHECK(clip.GetAudioSetting(c, audio));
        setOffsetAndSize(*mx_writers[c + 1], audio);
    }
}

void MxfAtomManager::SetDms1(Dms1& dms1) {
    // An exception ends the loop, so the files after the failing one do not get the value. The
    // shot UMID and the start timecode behave the same way; only Close carries on past a failure.
    std::for_each(mx_writers.begin(), mx_writers.end(), F_SetDms1{dms1});
}

void MxfAtomManager::SetShotUMID(const MXFUMIDTag& umid) {
    std::for_each(mx_writers.begin(), mx_writers.end(), F_SetShotUMID{umid});
}

void MxfAtomManager::SetStartTimecode(CTimecode& timecode) {
    std::for_each(mx_writers.begin(), mx_writers.end(), F_SetTimecode{timecode});
}

void MxfAtomManager::Close() {
    // Every file is finished even when one fails; the first failure is then reported.
    std::exception_ptr first;
    for (MxfWriter* writer : mx_writers) {
        try {
            F_CloseMxf{}(writer);
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    if (first) std::rethrow_exception(first);
}

void MxfAtomManager::Cancel() {
    // The writers are deleted whether or not closing succeeds, and the caller still learns of the
    // failure.
    try {
        Close();
    } catch (...) {
        deleteWriters();
        throw;
    }
    deleteWriters();
}

MxfWriter* MxfAtomManager::GetVideoWriter() {
    return mx_writers.empty() ? nullptr : mx_writers[0];
}

EssenceWriter* MxfAtomManager::GetAudioWriter(unsigned long channel) {
    // Channel 0 is entry 1, so a clip without sound gives null for every channel it is asked for.
    return channel + 1 < mx_writers.size() ? mx_writers[channel + 1] : nullptr;
}

unsigned long long MxfAtomManager::GetDuration() {
    // Gives the video length, which can differ from the shortest: with video at 100 frames and
    // audio at 98, this is 100 and GetMinDuration gives 98.
    return mx_writers.empty() ? 0 : mx_writers[0]->GetDuration();
}

unsigned long long MxfAtomManager::GetMinDuration() {
    if (mx_writers.empty()) return 0;
    return (*std::min_element(mx_writers.begin(), mx_writers.end(), F_CompDuration{}))->GetDuration();
}

bool MxfAtomManager::IsSameAvDuration() {
    // Comparing neighbours is enough, since equality carries along the list: 100, 100, 99 is
    // caught at the second pair. An empty list or a single writer counts as equal.
    return std::adjacent_find(mx_writers.begin(), mx_writers.end(), F_NotEqualDuration{}) ==
           mx_writers.end();
}

}  // namespace kivo_middle_creator
