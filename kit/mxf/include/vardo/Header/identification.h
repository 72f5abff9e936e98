// The identification set (key byte 14 = 30): who wrote the file. 176 bytes.
#pragma once

#include <string>

#include "vardo/Header/header_base.h"

class CIdentification : public CMXFHeaderBase {
public:
    // Defaults: company "Varnel", product "Kivo", version "2.0", LABEL_PRODUCT_ID_INTRA, a
    // random generation UID and a zero modification date.
    CIdentification();

    long GetData(unsigned char** out) override;

    // Each clears its field, then converts the UTF-8 text into it (16, 16 and 4 UTF-16 code
    // units). A longer text is cut after the last whole character that fits; text that is not
    // valid UTF-8 leaves the field empty and answers -1.
    long SetCompanyName(const std::string& name);
    long SetProductName(const std::string& name);
    long SetVersion(const std::string& version);
    // Clears the field, then copies 16 bytes when `uid` is not null.
    long SetProductUID(const unsigned char* uid);
    long SetModifiedDate(MXFTIMESTAMPTag date);

    static constexpr unsigned int kNameUnits = 16;
    static constexpr unsigned int kVersionUnits = 4;

private:
    MXFKEYTag mx_generationUID;
    unsigned short mx_companyName[kNameUnits];
    unsigned short mx_productName[kNameUnits];
    unsigned short mx_version[kVersionUnits];
    MXFKEYTag mx_productUID;
    MXFTIMESTAMPTag mx_modified{};
};
