// The two DMS-1 groups a writer puts into a header: the clip group (static DM track, TrackID
// 101: sequence, static segment, clip framework, contacts list, project, participant, person)
// and the scene group (event DM track, TrackID 102: sequence, event segment, scene framework).
//
// A group is made for the writer's video standard, initialised once, filled, measured and coded
// into the header (MemSetDMS), then destroyed with its sets. The setters store what fits: a
// text the set refuses leaves its item empty (the file is still written) and is told by a
// level-1 log record. Before Initialize, setters and GetTrackID answer 0xFFF8FFFC and nothing is
// coded.
#pragma once

#include <memory>
#include <string>

#include "vardo/mxf_types.h"

class CDMSTrack;
class CDMSSequence;
class CStaticSegment;
class CEventSegment;
class CClipFramework;
class CSceneFramework;
class CContactsList;
class CProject;
class CParticipant;
class CPerson;

class CDMSClip {
public:
    static constexpr unsigned int kTrackID = 101;

    explicit CDMSClip(unsigned int videoStandard);
    virtual ~CDMSClip();

    CDMSClip(const CDMSClip&) = delete;
    CDMSClip& operator=(const CDMSClip&) = delete;

    // Creates the eight sets and links them; 0. A second call starts over with new sets.
    long Initialize();

    // Forward to the set holding the item; 0 whatever the set answered.
    long SetTakeNumber(unsigned short takeNumber);
    long SetProjectNumber(const std::string& number);
    long SetProjectName(const std::string& name);
    long SetJobFunction(const std::string& function);
    long SetFamilyName(const std::string& name);
    long SetFirstGivenName(const std::string& name);

    // The DM track's instance UID; 0.
    long GetTrackID(MXFKEYTag& out) const;
    // Summed length of the eight sets (1,497 bytes); 0 before Initialize.
    unsigned int GetLength() const;
    // Codes the sets in order (track, sequence, segment, clip framework, contacts list, project,
    // participant, person) at buffer + offset, which has room for GetLength() bytes, and answers
    // the offset behind them; 0 for a null buffer or before Initialize.
    unsigned int MemSetDMS(unsigned char* buffer, unsigned int offset);

private:
    std::unique_ptr<CDMSTrack> mx_track;
    std::unique_ptr<CDMSSequence> mx_sequence;
    std::unique_ptr<CStaticSegment> mx_segment;
    std::unique_ptr<CClipFramework> mx_framework;
    std::unique_ptr<CContactsList> mx_contactsList;
    std::unique_ptr<CProject> mx_project;
    std::unique_ptr<CParticipant> mx_participant;
    std::unique_ptr<CPerson> mx_person;
    unsigned int mx_videoStandard;
};

class CDMSScene {
public:
    static constexpr unsigned int kTrackID = 102;

    explicit CDMSScene(unsigned int videoStandard);
    virtual ~CDMSScene();

    CDMSScene(const CDMSScene&) = delete;
    CDMSScene& operator=(const CDMSScene&) = delete;

    // Creates the four sets and links them; 0. A second call starts over with new sets.
    long Initialize();

    // 0 whatever the set answered.
    long SetEventPosition(long long position);
    long SetSceneNumber(const std::string& number);

    long GetTrackID(MXFKEYTag& out) const;
    // Summed length of the four sets (363 bytes); 0 before Initialize.
    unsigned int GetLength() const;
    // Codes track, sequence, event segment and scene framework; as CDMSClip::MemSetDMS.
    unsigned int MemSetDMS(unsigned char* buffer, unsigned int offset);

private:
    std::unique_ptr<CDMSTrack> mx_track;
    std::unique_ptr<CDMSSequence> mx_sequence;
    std::unique_ptr<CEventSegment> mx_segment;
    std::unique_ptr<CSceneFramework> mx_framework;
    unsigned int mx_videoStandard;
};
