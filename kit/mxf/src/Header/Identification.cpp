/*
 * Codes the set that names the product which wrote the file. The constructor fills in defaults and
 * a new generation UID, the setters override the defaults, and GetData writes each field at its
 * fixed offset and width.
 */
#include "vardo/Header/identification.h"

#include <cstring>

#include "SetCoding.h"
#include "Text.h"
#include "vardo/mxf_labels.h"
#include "vardo/mxf_utility.h"

using namespace vardo;

namespace {

// Constant because text fields are coded at full width however short the text is.
constexpr unsigned int kLength = 176;

long SetTextField(const std::string& text, unsigned short* field, size_t units) {
    // Folds the conversion's result into a plain status: a negative value becomes -1 and the rest
    // count as success.
    return Utf8IntoField(text, field, units, true) < 0 ? -1 : kMXFSuccess;
}

}  // namespace

CIdentification::CIdentification()
    : CMXFHeaderBase(KEY_IDENTIFICATION, kLength), mx_generationUID(), mx_productUID(LABEL_PRODUCT_ID_INTRA) {
    CreateUUID(mx_generationUID);
    SetCompanyName("Varnel");
    SetProductName("Kivo");
    SetVersion("2.0");
}

long CIdentification::SetCompanyName(const std::string& name) {
    return SetTextField(name, mx_companyName, kNameUnits);
}

long CIdentification::SetProductName(const std::string& name) {
    return SetTextField(name, mx_productName, kNameUnits);
}

long CIdentification::SetVersion(const std::string& version) {
    return SetTextField(version, mx_version, kVersionUnits);
}

long CIdentification::SetProductUID(const unsigned char* uid) {
    // Clearing first means a null uid resets the product UID to zeros instead of keeping the
    // former one.
    std::memset(mx_productUID.data, 0, sizeof mx_productUID.data);
    if (uid) std::memcpy(mx_productUID.data, uid, sizeof mx_productUID.data);
    return kMXFSuccess;
}

long CIdentification::SetModifiedDate(MXFTIMESTAMPTag date) {
    mx_modified = date;
    return kMXFSuccess;
}

long CIdentification::GetData(unsigned char** out) {
    return RenderSet(out, mx_key, mx_length, mx_instanceUID, [&](SetWriter& w) {
        w.Item(0x3C09, 16);
        w.Key(mx_generationUID);
        w.Item(0x3C01, 2 * kNameUnits);
        w.Utf16(mx_companyName, kNameUnits);
        w.Item(0x3C02, 2 * kNameUnits);
        w.Utf16(mx_productName, kNameUnits);
        w.Item(0x3C04, 2 * kVersionUnits);
        w.Utf16(mx_version, kVersionUnits);
        w.Item(0x3C05, 16);
        w.Key(mx_productUID);
        w.Item(0x3C06, 8);
        w.Timestamp(mx_modified);
    });
}
