// The content-storage set (key byte 14 = 18) and the essence-container-data set (byte 14 = 23).
#pragma once

#include "vardo/Header/header_base.h"

class CContentStorage : public CMXFHeaderBase {
public:
    CContentStorage();  // 64 bytes; 16 more per reference

    long GetData(unsigned char** out) override;

    // Append a package's or an essence container data's instance UID; 0xFFF8FFFE when full.
    long AddPackage(MXFKEYTag packageUID);
    long AddEssenceContainerData(MXFKEYTag essenceContainerDataUID);

private:
    CMXFUIDBatch mx_packages;
    CMXFUIDBatch mx_essenceContainerData;
};

class CEssenceContainerData : public CMXFHeaderBase {
public:
    CEssenceContainerData();  // 92 bytes: zero linked UMID, IndexSID 1, BodySID 2

    long GetData(unsigned char** out) override;

    long SetIndexSID(unsigned int sid);
    long SetBodySID(unsigned int sid);
    long SetFilePackageUMID(MXFUMIDTag umid);  // the linked package UID

private:
    MXFUMIDTag mx_linkedPackage{};
    unsigned int mx_indexSID = 1;
    unsigned int mx_bodySID = 2;
};
