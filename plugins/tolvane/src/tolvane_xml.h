// TOLVANE_XML: one clip of a Tolvane volume as its XML describes it: what the media-profile index
// says of the clip and what the clip's own non-real-time metadata XML adds. Plain values: copies
// are deep and independent, member by member. Members that neither XML reader fills are kept so
// that the record has the same shape wherever it travels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TOLVANE_XML {
    struct DORIDOZECLIP {
        struct COMPONENT {
            struct COMPONENTELEMENTS {
                std::wstring path;  // the Component's uri as a full path
                std::wstring type;
                std::wstring offset;
                std::wstring umid;
                std::wstring mediaId;
                std::wstring channel;
                std::wstring duration;
                std::wstring clipFileName;  // the file name of the clip's clipPath
                std::wstring clipName;      // clipFileName up to its first "."
            };
            std::vector<COMPONENTELEMENTS> elements;
        };
        struct sComponentUMID {
            std::wstring umid;
        };

        std::wstring title;
        std::wstring type;
        std::wstring status;
        std::wstring fps;
        std::wstring dur;
        std::wstring ch;
        std::wstring aspectRatio;
        std::wstring clipPath;  // volume root + the uri from its first "Clip/"
        std::wstring proxyPath;
        std::wstring videoType;
        std::wstring audioType;
        std::wstring audioFormat;
        std::wstring audioChannels;
        std::wstring audioBitsPerSample;
        std::wstring audioSampleRate;
        std::wstring videoFrameRate;
        std::wstring umid;
        std::wstring mediaId;
        std::wstring thumbnailPath;
        std::wstring thumbnailFrame;
        std::wstring offset;
        std::wstring relevantInfoDescription;
        std::wstring relevantInfoUri;   // the clip's non-real-time metadata XML, as written
        std::wstring relevantInfoType;  // "XML" once a RelevantInfo of that type was seen
        COMPONENT components;
        std::wstring componentUmid;  // of the last Component that had one
        std::vector<sComponentUMID> componentUmids;
    };

    struct NONREALTIMEMETADATAXML {
        struct LTCCHANGETABLE {
            struct LTCCHANGE {
                std::wstring frameCount;
                std::wstring value;
                std::wstring status;
            };
            std::wstring tcFps;
            std::wstring halfStep;
            std::vector<LTCCHANGE> changes;
        };
        struct KLVPACKETTABLE {
            std::wstring frameCount;
            std::wstring key;
            std::wstring lengthValue;
            std::wstring status;
        };
        struct VIDEOFORMAT {
            std::wstring videoCodec;
            std::wstring captureFps;
            std::wstring formatFps;
            std::wstring pixel;
            std::wstring aspectRatio;
            std::wstring videoLayout;
        };
        struct AUDIOFORMAT {
            struct AUDIORECPORT {
                std::wstring port;
                std::wstring audioCodec;
                std::wstring trackDst;
                std::wstring channel;
            };
            uint64_t numOfChannel = 0;  // an 8-byte value, copied bit for bit
            std::vector<AUDIORECPORT> recPorts;
        };
        struct DEVICE {
            std::wstring manufacturer;
            std::wstring modelName;
            std::wstring serialNo;
            std::wstring hardware;
            std::wstring software;
        };
        struct UserMeta {
            std::wstring name;
            std::wstring value;
        };
        struct USERDESCRIPTIVEMETADATA {
            std::vector<UserMeta> metas;
        };

        std::wstring lastUpdate;
        std::wstring duration;
        std::wstring ltcStart;
        LTCCHANGETABLE ltcChangeTable;
        KLVPACKETTABLE klvPacketTable;
        std::vector<KLVPACKETTABLE> klvPacketTables;
        std::wstring creationDate;
        std::wstring title1;
        std::wstring title2;
        std::wstring description;
        std::wstring creator;
        std::wstring location;
        std::wstring latitude;
        std::wstring longitude;
        std::wstring altitude;
        std::wstring recordingMode;
        std::wstring lensModelName;
        std::wstring lensSerialNo;
        std::wstring cameraUnit;
        std::wstring recorderUnit;
        VIDEOFORMAT videoFormat;
        AUDIOFORMAT audioFormat;
        DEVICE device;
        USERDESCRIPTIVEMETADATA userDescriptiveMetadata;
        std::wstring cdlSOPNode;
        std::wstring cdlColorCorrection;
        std::wstring cdlSatNode;
        std::wstring cdlId;
        std::wstring cdlDescription;
        std::wstring cdlInputDescription;
        std::wstring cdlSlope;
        std::wstring cdlOffset;
        std::wstring cdlPower;
        std::wstring cdlSaturation;
        std::wstring pairWith;  // the partner clip's umid
        std::wstring eye;       // "left", "right" or as the clip XML says
    };

    DORIDOZECLIP doridozeClip;
    NONREALTIMEMETADATAXML nonRealTimeMetadataXml;
};
