// Descriptive values the clip creator puts into its MXF files: the writing product's
// identification, and a clip's package name with its DMS-1 set.
#pragma once

#include <memory>
#include <string>

class CCreateMXFBase;
class CDescriptiveMetadata;

namespace kivo_middle_clip_manager {
class IClip;
}

namespace kivo_middle_creator {

class Identification {
public:
    Identification() = default;
    Identification(const Identification& other) = default;
    Identification& operator=(const Identification& other) = default;

    // Company and product 1-16 characters, version 1-4, a non-null 16-byte UID. Checked in that
    // order; the first bad one throws and every field keeps its old value.
    void SetIdentification(const std::string& company, const std::string& product,
                           const std::string& version, const unsigned char* uid);
    // Hands the four values to the file writer; a non-zero status is thrown.
    void SetToMxf(CCreateMXFBase& mxf) const;
    Identification* Clone() const;

    const std::string& GetCompanyName() const { return mx_companyName; }
    const std::string& GetProductName() const { return mx_productName; }
    const std::string& GetVersion() const { return mx_version; }
    const unsigned char* GetProductUID() const { return mx_productUID; }

private:
    std::string mx_companyName;
    std::string mx_productName;
    std::string mx_version;
    unsigned char mx_productUID[16] = {};
};

class Dms1 {
public:
    enum Kind { KIND_PACKAGE_NAME = 1, KIND_DMS1 = 2 };

    // DMS-1 off: the clip's name as package name. On: the user clip name (or the clip's name)
    // and a DMS-1 set from the clip's news and scenario items. Unreadable fields stay unset.
    Dms1(kivo_middle_clip_manager::IClip& clip, unsigned long videoStandard, bool dms1);
    ~Dms1();
    Dms1(const Dms1&) = delete;
    Dms1& operator=(const Dms1&) = delete;

    // Replaces the package name of a set made with DMS-1 off; with DMS-1 on it does nothing.
    void SetPackageName(std::string name);

    const std::string& GetPackageName() const { return mx_packageName; }
    CDescriptiveMetadata* GetDescriptiveMetadata() const { return mx_metadata.get(); }
    int GetKind() const { return mx_kind; }

private:
    void fillFromNews(kivo_middle_clip_manager::IClip& clip);
    void fillFromScenario(kivo_middle_clip_manager::IClip& clip);

    std::string mx_packageName;
    std::unique_ptr<CDescriptiveMetadata> mx_metadata;
    int mx_kind = KIND_DMS1;
};

}  // namespace kivo_middle_creator
