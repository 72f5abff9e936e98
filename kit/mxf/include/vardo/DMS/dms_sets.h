// The descriptive-metadata sets: DM tracks, their sequence and segments (also used by the
// kit's private frameworks), and the DMS-1 clip and scene frameworks with the contacts list,
// participant, person and project they refer to.
//
// Each set fixes its key, items and length at construction; setters change item values only
// (the sequence alone gains its duration item once a duration is set). Coding: key, 4-byte BER
// length, items with 2-byte tags and lengths, big-endian values; strong references to one set
// are coded as a batch of one UID (count 1, size 16, UID: 24 bytes). UTF-16 text items hold
// big-endian code units, zero-filled, no terminator; ASCII items the bytes, zero-filled.
#pragma once

#include <string>

#include "vardo/Header/header_base.h"

// DM track (static or event kind).
class CDMSTrack : public CMXFHeaderBase {
public:
    static constexpr unsigned int kStaticKind = 0x30010;
    static constexpr unsigned int kEventKind = 0x30011;

    // `kind` kEventKind makes an event track (88 bytes, with the edit rate of `videoStandard`,
    // 0/0 for an unknown one); any other kind a static track (76 bytes, no edit rate item).
    CDMSTrack(unsigned int videoStandard, unsigned int kind);

    long GetData(unsigned char** out) override;

    long SetTrackID(unsigned int trackID);
    long SetSequence(MXFKEYTag sequenceUID);
    bool IsEventTrack() const { return mx_event; }

private:
    bool mx_event;
    MXFRATIONALTag mx_editRate;
    unsigned int mx_trackID = 0;
    MXFKEYTag mx_sequence{};
};

// Sequence of a DM track: 88 bytes, 100 once it has a duration other than 0.
class CDMSSequence : public CMXFHeaderBase {
public:
    CDMSSequence();

    long GetData(unsigned char** out) override;

    long SetComponent(MXFKEYTag segmentUID);
    long SetDuration(long long duration);  // 0 removes the duration item

private:
    long long mx_duration = 0;
    MXFKEYTag mx_component{};
};

// Segment of a static DM track: 80 bytes.
class CStaticSegment : public CMXFHeaderBase {
public:
    CStaticSegment();

    long GetData(unsigned char** out) override;

    long SetDMFramework(MXFKEYTag frameworkUID);

private:
    MXFKEYTag mx_framework{};
};

// Segment of an event DM track: duration 1 at an event start position; 104 bytes.
class CEventSegment : public CMXFHeaderBase {
public:
    CEventSegment();

    long GetData(unsigned char** out) override;

    long SetDMFramework(MXFKEYTag frameworkUID);
    long SetEventPosition(long long position);
    long long GetEventPosition() const { return mx_position; }

private:
    long long mx_position = 0;
    MXFKEYTag mx_framework{};
};

// DMS-1 clip framework: language "en", the clip kind "moving pictures and sound", references to
// the contacts list, project and participant, and the take number; 185 bytes.
class CClipFramework : public CMXFHeaderBase {
public:
    CClipFramework();

    long GetData(unsigned char** out) override;

    long SetContactsList(MXFKEYTag contactsListUID);
    long SetProject(MXFKEYTag projectUID);
    long SetParticipant(MXFKEYTag participantUID);
    long SetTakeNumber(unsigned short takeNumber);

    static constexpr unsigned int kClipKindUnits = 30;

private:
    unsigned short mx_clipKind[kClipKindUnits];
    MXFKEYTag mx_contactsList{};
    MXFKEYTag mx_project{};
    MXFKEYTag mx_participant{};
    unsigned short mx_takeNumber = 0;
};

// DMS-1 scene framework: language "en" and the scene number; 83 bytes.
class CSceneFramework : public CMXFHeaderBase {
public:
    CSceneFramework();

    long GetData(unsigned char** out) override;

    // More than 32 bytes: 0xFFF8FFFE, the item keeps its content. Else cleared and copied; 0.
    long SetSceneNumber(const std::string& number);

    static constexpr unsigned int kSceneNumberSize = 32;

private:
    unsigned char mx_sceneNumber[kSceneNumberSize];
};

// DMS-1 contacts list: the one person; 68 bytes.
class CContactsList : public CMXFHeaderBase {
public:
    CContactsList();

    long GetData(unsigned char** out) override;

    long SetPerson(MXFKEYTag personUID);

private:
    MXFKEYTag mx_person{};
};

// DMS-1 participant: its own UID, the job function and the person; 212 bytes.
class CParticipant : public CMXFHeaderBase {
public:
    CParticipant();

    long GetData(unsigned char** out) override;

    long SetPerson(MXFKEYTag personUID);
    // Clears the item, then converts the UTF-8 text into it. A text needing more than 120 bytes
    // or invalid UTF-8 leaves the item empty: -1. Else 0.
    long SetJobFunction(const std::string& function);

    static constexpr unsigned int kJobFunctionUnits = 60;

private:
    MXFKEYTag mx_participantUID;
    unsigned short mx_jobFunction[kJobFunctionUnits];
    MXFKEYTag mx_person{};
};

// DMS-1 person: its own UID, family and first given name; 308 bytes.
class CPerson : public CMXFHeaderBase {
public:
    CPerson();

    long GetData(unsigned char** out) override;

    // As CParticipant::SetJobFunction, 120-byte items.
    long SetFamilyName(const std::string& name);
    long SetFirstGivenName(const std::string& name);

    static constexpr unsigned int kNameUnits = 60;

private:
    MXFKEYTag mx_personUID;
    unsigned short mx_familyName[kNameUnits];
    unsigned short mx_firstGivenName[kNameUnits];
};

// DMS-1 project: number (ASCII, 32 bytes) and name (UTF-16, 400 bytes); 480 bytes.
class CProject : public CMXFHeaderBase {
public:
    CProject();

    long GetData(unsigned char** out) override;

    // As CSceneFramework::SetSceneNumber.
    long SetProjectNumber(const std::string& number);
    // As CParticipant::SetJobFunction, a 400-byte item.
    long SetProjectName(const std::string& name);

    static constexpr unsigned int kProjectNumberSize = 32;
    static constexpr unsigned int kProjectNameUnits = 200;

private:
    unsigned char mx_projectNumber[kProjectNumberSize];
    unsigned short mx_projectName[kProjectNameUnits];
};
