// The material package (key byte 14 = 36) and the file package (source package, byte 14 = 37).
#pragma once

#include <string>

#include "vardo/Header/header_base.h"

class CMaterialPackage : public CMXFHeaderBase {
public:
    CMaterialPackage();  // 516 + 16 n bytes for n tracks

    long GetData(unsigned char** out) override;

    long SetPackageUID(MXFUMIDTag umid);
    long SetPackageCreationDate(MXFTIMESTAMPTag date);
    long SetPackageModifiedDate(MXFTIMESTAMPTag date);
    // Appends a track's instance UID; 0xFFF8FFFE when 255 tracks are held.
    long AddTrack(MXFKEYTag trackUID);
    // Puts `to` in the place of the track `from`; 0, or 0xFFF8FFF9 when `from` is not listed.
    long ReplaceTrack(MXFKEYTag from, MXFKEYTag to);
    // Clears the name, then converts the UTF-8 text into the 400-byte field (no terminator when
    // it fills the field). Invalid UTF-8 or more than 200 UTF-16 code units: the name stays
    // empty and the result is -1.
    long SetPackageName(const std::string& name);

    static constexpr unsigned int kNameUnits = 200;

private:
    MXFUMIDTag mx_packageUID{};
    unsigned short mx_name[kNameUnits];
    MXFTIMESTAMPTag mx_created{};
    MXFTIMESTAMPTag mx_modified{};
    CMXFUIDBatch mx_tracks;
};

class CFilePackage : public CMXFHeaderBase {
public:
    CFilePackage();  // 132 + 16 n bytes for n tracks; no name item

    long GetData(unsigned char** out) override;

    long SetPackageUID(MXFUMIDTag umid);
    long SetPackageCreationDate(MXFTIMESTAMPTag date);
    long SetPackageModifiedDate(MXFTIMESTAMPTag date);
    long AddTrack(MXFKEYTag trackUID);  // 0xFFF8FFFE when 255 tracks are held
    long SetDescriptor(MXFKEYTag descriptorUID);

private:
    MXFUMIDTag mx_packageUID{};
    MXFTIMESTAMPTag mx_created{};
    MXFTIMESTAMPTag mx_modified{};
    CMXFUIDBatch mx_tracks;
    MXFKEYTag mx_descriptor{};
};
