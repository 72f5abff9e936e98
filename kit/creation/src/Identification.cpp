/*
 * Checks and carries the product identification for MXF files, and collects a clip's package name
 * and descriptive metadata for them. Identification takes its values in one call and passes them
 * on to an MXF object in SetToMxf. Dms1 reads the clip in its constructor, taking either the clip
 * name alone or a name plus a metadata object filled from the news and scenario items. The file
 * writers later fetch the name and, when there is one, the metadata object.
 */
#include <ostwin/identification.h>

#include <hollin/clip.h>
#include <hollin/items.h>
#include <vardo/DMS/descriptive_metadata.h>
#include <vardo/create_mxf.h>

#include <cstdio>
#include <cstring>

#include "CreatorError.h"

namespace kivo_middle_creator {

namespace {

constexpr const char kSource[] = "Identification";

// The limit counts bytes, not characters, so a multi-byte name reaches it sooner.
bool fits(const std::string& text, std::size_t longest) {
    return !text.empty() && text.size() <= longest;
}

}  // namespace

// All checks come before the first assignment, so a refused call keeps the former values as a
// whole. The uid must point to at least as many bytes as mx_productUID holds.
void Identification::SetIdentification(const std::string& company, const std::string& product,
                                       const std::string& version, const unsigned char* uid) {
    if (!fits(company, 16)) OSTWIN_THROW("Company name is invalid");
    if (!fits(product, 16)) OSTWIN_THROW("Product name is invalid");
    if (!fits(version, 4)) OSTWIN_THROW("Version is invalid");
    if (!uid) OSTWIN_THROW("Product UID is invalid");
    mx_companyName = company;
    mx_productName = product;
    mx_version = version;
    std::memcpy(mx_productUID, uid, sizeof mx_productUID);
}

void Identification::SetToMxf(CCreateMXFBase& mxf) const {
    OSTWIN_CHECK(mxf.SetIdentification(mx_companyName, mx_productName, mx_version, mx_productUID));
}

// The caller owns the copy and has to delete it.
Identification* Identification::Clone() const { return new Identification(*this); }

Dms1::Dms1(kivo_middle_clip_manager::IClip& clip, unsigned long videoStandard, bool dms1) {
    if (!dms1) {
        clip.GetName(mx_packageName);
        mx_kind = KIND_PACKAGE_NAME;
        return;
    }
    std::string userName;
    std::string umid;
    const bool haveUserName = clip.GetUserClipName(userName) == 0;
    const bool haveUmid = clip.GetUMID(umid) == 0;
    // A user clip name equal to the UMID counts as no name at all, and the clip name is used
    // instead. If the UMID cannot be read, the user clip name stands.
    if (!haveUserName || (haveUmid && userName == umid))
        clip.GetName(mx_packageName);
    else
        mx_packageName = userName;
    // Must exist before the two fill methods run, because they use it without a check.
    mx_metadata = std::make_unique<CDescriptiveMetadata>();
    mx_metadata->SetVideoStd(static_cast<unsigned int>(videoStandard & 0xFFFFFFFFUL));
    fillFromNews(clip);
    fillFromScenario(clip);
}

Dms1::~Dms1() = default;

void Dms1::SetPackageName(std::string name) {
    if (mx_kind == KIND_PACKAGE_NAME) mx_packageName = std::move(name);
}

void Dms1::fillFromNews(kivo_middle_clip_manager::IClip& clip) {
    kivo_middle_clip_manager::CNews news;
    if (clip.GetNews(news) != 0) return;
    std::string reporter;
    if (news.GetReporter(reporter) == 0) {
        mx_metadata->SetJobFunction("Journalist");
        // Splits at the first blank only: "First Mid Last" gives "First" and "Mid Last". A
        // reporter without a blank fills both name fields.
        const std::size_t blank = reporter.find(' ');
        if (blank == std::string::npos) {
            mx_metadata->SetFirstGivenName(reporter);
            mx_metadata->SetFamilyName(reporter);
        } else {
            mx_metadata->SetFirstGivenName(reporter.substr(0, blank));
            mx_metadata->SetFamilyName(reporter.substr(blank + 1));
        }
    }
    std::string purpose;
    if (news.GetPurpose(purpose) == 0) mx_metadata->SetProjectName(purpose);
}

void Dms1::fillFromScenario(kivo_middle_clip_manager::IClip& clip) {
    kivo_middle_clip_manager::CScenario scenario;
    if (clip.GetScenario(scenario) != 0) return;
    std::string program;
    if (scenario.GetProgramName(program) == 0) mx_metadata->SetProjectNumber(program);
    unsigned long take = 0;
    // The field has 16 bits. A take of 70000 is stored as 0, where a bare cast would have given
    // 4464.
    if (scenario.GetTakeNo(take) == 0)
        mx_metadata->SetTakeNumber(take <= 65535 ? static_cast<unsigned short>(take) : 0);
    unsigned long scene = 0;
    if (scenario.GetSceneNo(scene) == 0) {
        // Masked to 32 bits, the number has at most ten digits, which fit here with the
        // terminator.
        char text[16];
        std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(scene & 0xFFFFFFFFUL));
        mx_metadata->SetSceneNumber(text);
    }
}

}  // namespace kivo_middle_creator
