// The preface set (key byte 14 = 2F): the root of the header metadata.
#pragma once

#include "vardo/Header/header_base.h"

class CPreface : public CMXFHeaderBase {
public:
    CPreface();

    long GetData(unsigned char** out) override;

    long SetLastModifiedDate(MXFTIMESTAMPTag date);
    long SetIdentification(MXFKEYTag identificationUID);
    long SetContentStorage(MXFKEYTag contentStorageUID);
    long SetOperationPattern(MXFKEYTag label);
    // Also switches the primary-package item on (20 bytes more).
    long SetPrimaryPackage(MXFKEYTag packageUID);
    // Append one label each; 0xFFF8FFFE once 255 labels are held.
    long AddEssenceContainer(MXFKEYTag label);
    long AddDMScheme(MXFKEYTag label);

private:
    unsigned int ComputeLength() const;

    MXFTIMESTAMPTag mx_lastModified{};
    MXFKEYTag mx_primaryPackage{};
    bool mx_hasPrimaryPackage = false;
    MXFKEYTag mx_identification{};
    MXFKEYTag mx_contentStorage{};
    MXFKEYTag mx_operationPattern;
    CMXFUIDBatch mx_essenceContainers;
    CMXFUIDBatch mx_dmSchemes{true};
};
