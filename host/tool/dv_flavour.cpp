#include "dv_flavour.h"

namespace veskhost {

namespace {

// The header DIF block opens the frame: byte 3 holds the system flag (bit 7 set: 625 lines, 50 Hz),
// byte 4 the application type (0: consumer DV, 1: DVCPRO). The VAUX source pack of the first DIF
// sequence (id 0x60) lies at byte 448; its fourth byte holds the 50 Hz flag (0x20) and the signal
// type in its low five bits.
constexpr size_t kHeaderFlags = 4;
constexpr size_t kSourcePack = 448;

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

uint32_t DvFlavour::FrameSize() const {
    const uint32_t dv25 = fifty ? 144000 : 120000;
    switch (family) {
        case kDv25:
        case kDvcpro25: return dv25;
        case kDvcpro50:
        case kDvcpro100_720: return 2 * dv25;  // half a 1080-line frame
        case kDvcpro100_1080: return 4 * dv25;
        default: return 0;
    }
}

std::string DvFlavour::Name() const {
    switch (family) {
        case kDv25: return fifty ? "DV 25 4:2:0" : "DV 25 4:1:1";
        case kDvcpro25: return "DVCPRO 25 4:1:1";
        case kDvcpro50: return "DVCPRO 50";
        case kDvcpro100_1080: return "DVCPRO 100 1080";
        case kDvcpro100_720: return "DVCPRO 100 720";
        default: return "unknown DV";
    }
}

bool DvFlavour::FitsFormat(const DvFlavour& format) const {
    if (family == kUnknown || fifty != format.fifty) return false;
    if (family == format.family) return true;
    const bool dv25 = family == kDv25 || family == kDvcpro25;
    const bool formatDv25 = format.family == kDv25 || format.family == kDvcpro25;
    return !fifty && dv25 && formatDv25;
}

DvFlavour DvFlavourOfFrame(const uint8_t* frame, size_t size) {
    DvFlavour flavour;
    if (frame == nullptr || size < kSourcePack + 5 || (frame[0] & 0xE0) != 0 || frame[kSourcePack] != 0x60) {
        return flavour;
    }
    const uint8_t signal = frame[kSourcePack + 3];
    flavour.fifty = (signal & 0x20) != 0;
    const bool consumer = (frame[kHeaderFlags] & 0x07) == 0;
    switch (signal & 0x1F) {
        case 0: case 1: case 3: flavour.family = consumer ? DvFlavour::kDv25 : DvFlavour::kDvcpro25; break;
        case 2: case 4: case 5: case 8: case 9: flavour.family = DvFlavour::kDvcpro50; break;
        case 20: case 21: flavour.family = DvFlavour::kDvcpro100_1080; break;
        case 24: flavour.family = DvFlavour::kDvcpro100_720; break;
        default: break;
    }
    if (flavour.FrameSize() > size) flavour.family = DvFlavour::kUnknown;
    return flavour;
}

DvFlavour DvFlavourOfFormat(const std::string& label) {
    DvFlavour flavour;
    flavour.fifty = EndsWith(label, " 50i") || EndsWith(label, "/50");
    if (label.rfind("DV ", 0) == 0) flavour.family = DvFlavour::kDv25;
    else if (label.rfind("DVCPRO 25 ", 0) == 0) flavour.family = DvFlavour::kDvcpro25;
    else if (label.rfind("DVCPRO 50 ", 0) == 0) flavour.family = DvFlavour::kDvcpro50;
    else if (label.rfind("DVCPRO 100 1080", 0) == 0) flavour.family = DvFlavour::kDvcpro100_1080;
    else if (label.rfind("DVCPRO 100 720", 0) == 0) flavour.family = DvFlavour::kDvcpro100_720;
    return flavour;
}

}  // namespace veskhost
