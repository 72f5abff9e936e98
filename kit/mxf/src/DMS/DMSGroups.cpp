// The DMS-1 clip and scene groups: the sets of each, linked by instance UID, coded in group order.
#include "vardo/DMS/dms_groups.h"

#include "DMS/GroupCoding.h"
#include "MXFLog.h"
#include "vardo/DMS/dms_sets.h"

using namespace vardo;

namespace {

constexpr const char* kSource = "DMSGroups";

// The groups write the file with an empty item when a set refuses a text; the caller learns
// of it from the log.
long Dropped(long setResult, const char* function) {
    // Any failure code is logged and then turned into success, so success from a text setter of a
    // group does not prove that the text was stored. The only error those setters pass on is
    // kMXFNotReady.
    if (setResult != kMXFSuccess) VARDO_NOTICE(kSource, function, "Text does not fit its item; item left empty.");
    return kMXFSuccess;
}

}  // namespace

// Only remembers the video standard. No set exists until Initialize runs; before that the setters
// return kMXFNotReady and the group has length 0.
CDMSClip::CDMSClip(unsigned int videoStandard) : mx_videoStandard(videoStandard) {}

CDMSClip::~CDMSClip() = default;

// Creates the eight sets, then links them from the top down: track, sequence, segment, framework,
// then the framework's contacts list, project and participant, and last the person. Another call
// replaces every set, so values given to the earlier ones are lost and must be set again.
long CDMSClip::Initialize() {
    mx_track = std::make_unique<CDMSTrack>(mx_videoStandard, CDMSTrack::kStaticKind);
    mx_sequence = std::make_unique<CDMSSequence>();
    mx_segment = std::make_unique<CStaticSegment>();
    mx_framework = std::make_unique<CClipFramework>();
    mx_contactsList = std::make_unique<CContactsList>();
    mx_project = std::make_unique<CProject>();
    mx_participant = std::make_unique<CParticipant>();
    mx_person = std::make_unique<CPerson>();

    // A link is a copy of the target's instance UID, so the target has to exist first. That is why
    // all sets are created before any is linked.
    mx_track->SetSequence(IdOf(*mx_sequence));
    mx_track->SetTrackID(kTrackID);
    mx_sequence->SetComponent(IdOf(*mx_segment));
    mx_segment->SetDMFramework(IdOf(*mx_framework));
    mx_framework->SetContactsList(IdOf(*mx_contactsList));
    mx_framework->SetProject(IdOf(*mx_project));
    mx_framework->SetParticipant(IdOf(*mx_participant));
    mx_contactsList->SetPerson(IdOf(*mx_person));
    // The contacts list and the participant refer to the same person, so one person set serves
    // both and is coded once.
    mx_participant->SetPerson(IdOf(*mx_person));
    return kMXFSuccess;
}

long CDMSClip::SetTakeNumber(unsigned short takeNumber) {
    // The pointer is empty until Initialize, so this test keeps an early call from dereferencing
    // null. The number has a fixed width and cannot fail to fit, so it does not go through
    // Dropped.
    if (!mx_framework) return kMXFNotReady;
    mx_framework->SetTakeNumber(takeNumber);
    return kMXFSuccess;
}

long CDMSClip::SetProjectNumber(const std::string& number) {
    if (!mx_project) return kMXFNotReady;
    return Dropped(mx_project->SetProjectNumber(number), "SetProjectNumber");
}

long CDMSClip::SetProjectName(const std::string& name) {
    if (!mx_project) return kMXFNotReady;
    return Dropped(mx_project->SetProjectName(name), "SetProjectName");
}

long CDMSClip::SetJobFunction(const std::string& function) {
    if (!mx_participant) return kMXFNotReady;
    return Dropped(mx_participant->SetJobFunction(function), "SetJobFunction");
}

long CDMSClip::SetFamilyName(const std::string& name) {
    if (!mx_person) return kMXFNotReady;
    return Dropped(mx_person->SetFamilyName(name), "SetFamilyName");
}

long CDMSClip::SetFirstGivenName(const std::string& name) {
    if (!mx_person) return kMXFNotReady;
    return Dropped(mx_person->SetFirstGivenName(name), "SetFirstGivenName");
}

// Hands out the track's instance UID, not the number kTrackID that Initialize gave it.
long CDMSClip::GetTrackID(MXFKEYTag& out) const {
    if (!mx_track) return kMXFNotReady;
    return mx_track->GetInstanceID(out);
}

// The track is the first set Initialize creates, and its presence stands for all the others. With
// the lengths declared for the sets, the sum is 76 + 88 + 80 + 185 + 68 + 480 + 212 + 308 = 1497.
unsigned int CDMSClip::GetLength() const {
    if (!mx_track) return 0;
    return SumLengths({mx_track.get(), mx_sequence.get(), mx_segment.get(), mx_framework.get(),
                       mx_contactsList.get(), mx_project.get(), mx_participant.get(), mx_person.get()});
}

unsigned int CDMSClip::MemSetDMS(unsigned char* buffer, unsigned int offset) {
    if (!mx_track) return 0;
    // The same sets in the same order as in GetLength. A set added to one list must be added to
    // the other, or the reported length and the coded bytes no longer match.
    return CodeSets(buffer, offset,
                    {mx_track.get(), mx_sequence.get(), mx_segment.get(), mx_framework.get(), mx_contactsList.get(),
                     mx_project.get(), mx_participant.get(), mx_person.get()});
}

CDMSScene::CDMSScene(unsigned int videoStandard) : mx_videoStandard(videoStandard) {}

CDMSScene::~CDMSScene() = default;

// Follows the same create-then-link order as the clip, with four sets. The event kind makes the
// track code its edit rate, and the event segment adds a position that the static one does not
// have.
long CDMSScene::Initialize() {
    mx_track = std::make_unique<CDMSTrack>(mx_videoStandard, CDMSTrack::kEventKind);
    mx_sequence = std::make_unique<CDMSSequence>();
    mx_segment = std::make_unique<CEventSegment>();
    mx_framework = std::make_unique<CSceneFramework>();

    mx_track->SetSequence(IdOf(*mx_sequence));
    mx_track->SetTrackID(kTrackID);
    mx_sequence->SetComponent(IdOf(*mx_segment));
    mx_segment->SetDMFramework(IdOf(*mx_framework));
    return kMXFSuccess;
}

long CDMSScene::SetEventPosition(long long position) {
    if (!mx_segment) return kMXFNotReady;
    mx_segment->SetEventPosition(position);
    return kMXFSuccess;
}

long CDMSScene::SetSceneNumber(const std::string& number) {
    if (!mx_framework) return kMXFNotReady;
    return Dropped(mx_framework->SetSceneNumber(number), "SetSceneNumber");
}

long CDMSScene::GetTrackID(MXFKEYTag& out) const {
    if (!mx_track) return kMXFNotReady;
    return mx_track->GetInstanceID(out);
}

unsigned int CDMSScene::GetLength() const {
    if (!mx_track) return 0;
    // By the declared lengths this is 88 for the event track, 88 for the sequence, 104 for the
    // segment and 83 for the framework, 363 in all.
    return SumLengths({mx_track.get(), mx_sequence.get(), mx_segment.get(), mx_framework.get()});
}

unsigned int CDMSScene::MemSetDMS(unsigned char* buffer, unsigned int offset) {
    if (!mx_track) return 0;
    return CodeSets(buffer, offset, {mx_track.get(), mx_sequence.get(), mx_segment.get(), mx_framework.get()});
}
