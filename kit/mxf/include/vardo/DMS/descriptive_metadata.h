// The clip's production information as a caller collects it for a writer: take and scene
// number, project name and number, one person's name and job function. A plain copyable value;
// the writers keep their own copy and turn it into DMS-1 groups (dms_groups.h).
#pragma once

#include <string>

class CDescriptiveMetadata {
public:
    CDescriptiveMetadata();  // empty: ResetParam()

    // Every setter answers 0. Texts are UTF-8 and are not checked here: the DMS-1 sets decide
    // what fits their items.
    long SetVideoStd(unsigned int code);  // recorded only
    // Each sets the static-metadata flag.
    long SetTakeNumber(unsigned short takeNumber);
    long SetProjectName(const std::string& name);
    long SetProjectNumber(const std::string& number);
    long SetFirstGivenName(const std::string& name);
    long SetFamilyName(const std::string& name);
    long SetJobFunction(const std::string& function);
    // Sets the event-metadata flag.
    long SetSceneNumber(const std::string& number);

    unsigned int GetVideoStd() const { return mx_videoStd; }
    unsigned short GetTakeNumber() const { return mx_takeNumber; }
    std::string GetSceneNumber() const { return mx_sceneNumber; }
    std::string GetProjectName() const { return mx_projectName; }
    std::string GetProjectNumber() const { return mx_projectNumber; }
    std::string GetFirstGivenName() const { return mx_firstGivenName; }
    std::string GetFamilyName() const { return mx_familyName; }
    std::string GetJobFunction() const { return mx_jobFunction; }

    // True once a value of the clip group (take number, project, person) was set.
    bool IsSetStaticMetadata() const { return mx_staticMetadata != 0; }
    // True once the scene number was set.
    bool IsSetEventMetadata() const { return mx_eventMetadata != 0; }

    // Video standard 0, texts empty, take number 0, both flags clear; 0.
    long ResetParam();

private:
    std::string mx_jobFunction;
    std::string mx_familyName;
    std::string mx_firstGivenName;
    std::string mx_projectNumber;
    std::string mx_projectName;
    unsigned short mx_takeNumber = 0;
    std::string mx_sceneNumber;
    unsigned char mx_staticMetadata = 0;
    unsigned char mx_eventMetadata = 0;
    unsigned int mx_videoStd = 0;
};
