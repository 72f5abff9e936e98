// The clip writer's metadata steps: durations, dates, start and end timecodes, the position
// from the first frame, the shot UMID and the DMS-1 hand-over.
#include <ostwin/clip_writer.h>

#include <ostwin/identification.h>
#include <ostwin/write_hook.h>

#include <hollin/creating_clip_handle.h>
#include <hollin/items.h>
#include <hollin/video.h>
#include <mostel/datetime.h>
#include <yorrin/timecode.h>

#include "CreatorError.h"

namespace kivo_middle_creator {

using kivo_middle_clip_manager::CRelation;
using kivo_middle_clip_manager::CShootingLocation;
using kivo_middle_clip_manager::CVideoSetting;

namespace {
// The macros of CreatorError.h read this name where they are expanded, so every file that uses
// them must have a kSource in scope.
constexpr const char kSource[] = "ClipWriter";
constexpr unsigned long kDataSourceRendering = 1;

CDateTime now() {
    CDateTime date;
    OSTWIN_CHECK(date.SetCurrentTime());
    return date;
}
}  // namespace

// Announces the clip's length ahead of setDuration, which checks the recorded files against it.
// Zero is refused because a zero in mx_requestedDuration means that nothing was announced.
void ClipWriter::SetDuration(unsigned long frames) {
    if (frames == 0) OSTWIN_THROW("Duration is 0");
    if (!mx_clip) OSTWIN_THROW("Clip is not set");
    mx_requestedDuration = frames;
    OSTWIN_CHECK(mx_clip->SetDuration(frames));
}

// Gives the clip the length of its shortest file. With 100 frames announced, a shortest file of 98
// is stored as 98, even if the other files are longer, while 102 throws. Without an announcement
// all files must have the same length.
void ClipWriter::setDuration() {
    if (!mx_manager) OSTWIN_THROW("There is no manager");
    if (!mx_clip) OSTWIN_THROW("Clip is not set");
    const unsigned long long shortest = mx_manager->GetMinDuration();
    if (mx_requestedDuration != 0) {
        // An announced duration may cut the essences, never extend them.
        if (shortest > mx_requestedDuration) OSTWIN_THROW("Duration is too long");
    } else if (!mx_manager->IsSameAvDuration()) {
        OSTWIN_THROW("Duration is mismatch");
    }
    OSTWIN_CHECK(mx_clip->SetDuration(static_cast<unsigned long>(shortest)));
    // Reached only once the clip has taken the length, so a throw above changes neither the
    // running total nor the announcement. Clearing the announcement keeps it from being applied to
    // the next clip.
    mx_prevDuration += shortest;
    mx_requestedDuration = 0;
}

void ClipWriter::setDataSize() {
    if (mx_manager && mx_clip) mx_manager->SetDataSize(*mx_clip);
}

void ClipWriter::setSize() {
    // The duration goes first: when it throws, no offsets or sizes have been stored in the clip.
    setDuration();
    setDataSize();
}

void ClipWriter::SetStartDate() {
    // Without a clip the date is dropped silently, whereas SetDuration throws in that case.
    if (mx_clip) OSTWIN_CHECK(mx_clip->SetStartDate(now()));
}

void ClipWriter::SetEndDate() {
    if (mx_clip) OSTWIN_CHECK(mx_clip->SetEndDate(now()));
}

CTimecode* ClipWriter::GetStartTimecode() const { return mx_hook ? mx_hook->GetStartTimecode() : nullptr; }

CUsersBit* ClipWriter::GetStartUsersBit() const { return mx_hook ? mx_hook->GetStartUsersBit() : nullptr; }

void ClipWriter::SetEndTimecode(const CTimecode& timecode) {
    // Clips that are not Long GOP ignore the end timecode without an error, and so does a clip
    // with no video setting. Only a refused value throws.
    if (!mx_clip || !mx_clip->IsLongGop()) return;
    CVideoSetting video;
    if (mx_clip->GetVideoSetting(video) != 0) return;
    OSTWIN_CHECK(video.SetEndTimecode(timecode));
}

void ClipWriter::SetSpannedTimecode(CTimecode& timecode) {
    if (mx_manager) mx_manager->SetStartTimecode(timecode);
}

void ClipWriter::PreFileClose() {
    // Without manager (a failed SetNextClip) there are no files to give the values to.
    if (mx_metadataDone || !mx_clip || !mx_manager) return;
    setShotUMID();
    setStartTimecode();
    setGPS();
    setDms1();
    // Set last, so a step that throws leaves the flag clear and a later call repeats the whole
    // sequence from the shot UMID.
    mx_metadataDone = true;
}

void ClipWriter::setShotUMID() {
    std::string text;
    CRelation relation;
    // A clip with a relation takes the shot UMID from it, and one without uses its own UMID. A
    // relation that cannot deliver its UMID throws instead of falling back.
    if (mx_clip->GetRelation(relation) == 0) {
        OSTWIN_CHECK(relation.GetShotUMID(text));
    } else {
        mx_clip->GetUMID(text);
    }
    mx_manager->SetShotUMID(getBinaryUmid(text));
}

void ClipWriter::setStartTimecode() {
    if (!mx_hook) return;
    CTimecode* timecode = mx_hook->GetStartTimecode();
    CUsersBit* usersBit = mx_hook->GetStartUsersBit();
    if (!timecode || !usersBit) return;
    // The user bits are read before anything is stored, so a timecode whose bits cannot be read
    // reaches neither the files nor the clip.
    unsigned long bits = 0;
    if (usersBit->GetData(&bits) != 0) return;
    // OP-Atom files keep the timecode their writers were made with.
    if (mx_clip->IsLongGop()) mx_manager->SetStartTimecode(*timecode);
    CVideoSetting video;
    if (mx_clip->GetVideoSetting(video) != 0) return;
    OSTWIN_CHECK(video.SetStartTimecode(*timecode));
    OSTWIN_CHECK(video.SetStartBinaryGroup(bits));
}

void ClipWriter::setGPS() {
    unsigned long dataSource = 0;
    OSTWIN_CHECK(mx_clip->GetDataSource(dataSource));
    // Rendered material gets no shooting position, so the hook is not even asked for one.
    if (dataSource == kDataSourceRendering) return;
    long altitude = 0;
    double longitude = 0.0;
    double latitude = 0.0;
    unsigned long source = 0;
    if (!mx_hook || !mx_hook->GetGPS(altitude, longitude, latitude, source)) return;
    CShootingLocation location;
    // An existing location is reused and overwritten; a new one is created only when the clip has
    // none.
    if (mx_clip->GetShootingLocation(location) != 0) OSTWIN_CHECK(mx_clip->CreateShootingLocation(location));
    OSTWIN_CHECK(location.SetAltitude(altitude));
    OSTWIN_CHECK(location.SetLongitude(longitude));
    OSTWIN_CHECK(location.SetLatitude(latitude));
    OSTWIN_CHECK(location.SetSource(source));
}

void ClipWriter::setDms1() {
    Dms1 dms1(*mx_clip, static_cast<unsigned long>(mx_videoStandard), mx_dms1);
    std::string name;
    mx_clip->GetRenewName(name);
    // An empty name keeps the one the Dms1 constructor chose. For a non-empty one, SetPackageName
    // decides by its kind whether to take it.
    if (!name.empty()) dms1.SetPackageName(name);
    mx_manager->SetDms1(dms1);
}

}  // namespace kivo_middle_creator
