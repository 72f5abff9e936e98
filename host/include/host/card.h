// What the host learns about a card through a bundle: the volume facts, the media format's
// answers and the number of master clips at each video quality.
#pragma once

#include <string>
#include <vector>

#include "host/bundle.h"

namespace vesk_host {

struct ClipCount {
    uint32_t quality = 0;  // the video-quality import parameter (1 full resolution, 2 proxies)
    int32_t result = 0;    // of getting the clip list and setting the quality
    uint32_t count = 0;
};

struct CardFacts {
    std::string component;  // the volume component that took the folder
    lornUID componentId{};

    int32_t infoResult = 0;  // GetVolumeInfo
    int32_t serialResult = 0;
    uint32_t serialNumber = 0;
    int32_t nameResult = 0;
    std::string name;
    int32_t typeResult = 0;
    int32_t type = 0;
    int32_t assetTimeResult = 0;
    uint32_t assetTime = 0;
    int32_t deviceSerialResult = 0;
    std::string deviceSerial;
    bool hasInfo2 = false;
    int32_t spanning = 0;
    int32_t unlimitedStreams = 0;
    uint32_t streamCount = 0;
    int32_t rootFolderResult = 0;
    std::string rootFolder;
    bool hasInfo3 = false;
    int32_t hasUID = 0;
    int32_t uidResult = 0;
    lornUID uid{};

    int32_t formatResult = 0;  // GetMediaFormat
    int32_t supportUMIDs = 0;
    int32_t supportEDLs = 0;
    int32_t hasEDLs = 0;  // 1 has edit lists, 0 none, negative a failure
    int32_t aafSupported = 0;

    std::vector<ClipCount> clips;  // qualities 1 and 2
};

// Asks the bundle's volume components for `folder`; the first that supports it describes the
// card. LORN_E_FAIL when none does; 0 otherwise, with each step's own result in *out.
int32_t DescribeCard(Bundle& bundle, const std::string& folder, CardFacts* out);

}  // namespace vesk_host
