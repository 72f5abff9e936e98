// The acquisition-metadata block of the kit's AVC frames: lens-unit, camera-unit and GPS sets
// coded as MXF local sets, found by their keys anywhere in a block of up to 8,704 bytes.
#pragma once

// Lens-unit values kept from the lens set.
struct LENS_METATag {
    unsigned short usIrisFNumber;               // tag 0x8000
    double dFocusPositionFromImagePlane;        // tag 0x8001, coded number
    double dLensZoom35mmStillCameraEquivalent;  // tag 0x8004, coded number
};

// Camera-unit values kept from the camera set.
struct CAMERA_METATag {
    unsigned char ucColorCorrectionFilterWheelSetting;     // 0x8102
    unsigned short usNeutralDensityFilterWheelSetting;     // 0x8103
    unsigned int ulCaptureFrameRate[2];                    // 0x8106 numerator, denominator
    unsigned int ulShutterSpeedAngle;                      // 0x8108
    unsigned int ulShutterSpeedTime[2];                    // 0x8109
    unsigned short usCameraMasterGainAdjustment;           // 0x810A
    unsigned short usISOSensitivity;                       // 0x810B
    unsigned short usElectricalExtenderMagnification;      // 0x810C
    unsigned char ucAutoWhiteBalanceMode;                  // 0x810D
    unsigned short usWhiteBalance;                         // 0x810E
    unsigned short usCameraMasterBlackLevel;               // 0x810F
    unsigned short usCameraKneePoint;                      // 0x8110
    unsigned int ulCameraKneeSlope[2];                     // 0x8111
    unsigned short usCameraLuminanceDynamicRange;          // 0x8112
    unsigned char ucCaptureGammaEquation[16];              // 0x3210, a universal label
};

class CAVCSEIType2 {
public:
    static constexpr unsigned kMaxBlockSize = 8704;

    CAVCSEIType2();
    virtual ~CAVCSEIType2();

    // Keeps the block (not owned) and forgets what was found in an earlier one.
    long SetSEIData(unsigned char* block, unsigned length);
    // First position of the 16 key bytes; 0 when absent (a key at position 0 reads as absent).
    unsigned long GetDataOffset(const unsigned char* key16) const;

    // Size in bytes of the lens or camera set (0 when absent); call before the Get...Metadata below.
    unsigned GetLensMetadataSize();
    unsigned GetCameraMetadataSize();
    // Copy the set's items into `out` (the size above) and decode them.
    long GetLensMetadata(unsigned char* out);
    long GetCameraMetadata(unsigned char* out);
    // Walk items (tag, length, value) and keep the known values; false for an item that runs
    // past `length` or more than 100 items.
    bool GetLensParam(const unsigned char* items, unsigned length);
    bool GetCameraParam(const unsigned char* items, unsigned length);
    bool GetLensMetaParam(LENS_METATag& out) const;
    bool GetCameraMetaParam(CAMERA_METATag& out) const;

    // Finds the GPS altitude, longitude and latitude items; true when all three are there.
    bool GetGPSParam();
    long GetGPSData(unsigned char* altitude4, unsigned char* longitude4, unsigned char* latitude4);
    bool CreateDummyUMID();
    // An extended UMID whose only content is the GPS position.
    long GetDummyUMID(unsigned char* out64);

private:
    CAVCSEIType2(const CAVCSEIType2&) = delete;
    CAVCSEIType2& operator=(const CAVCSEIType2&) = delete;

    unsigned findSet(const unsigned char* key, unsigned long& position, unsigned& size) const;
    long copySet(unsigned long position, unsigned size, unsigned char* out) const;

    unsigned char* mx_block;
    unsigned mx_length;
    unsigned char mx_altitude[4];
    unsigned char mx_longitude[4];
    unsigned char mx_latitude[4];
    bool mx_hasAltitude;
    bool mx_hasLongitude;
    bool mx_hasLatitude;
    unsigned char mx_dummyUmid[64];
    unsigned long mx_lensPosition;
    unsigned mx_lensSize;
    LENS_METATag mx_lens;
    unsigned long mx_cameraPosition;
    unsigned mx_cameraSize;
    CAMERA_METATag mx_camera;
};
