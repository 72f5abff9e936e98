// veskhost: the stand-in host on the command line.
//   veskhost info BUNDLE            loads the bundle, starts it and prints its plug-in and component table
//   veskhost volume BUNDLE FOLDER   asks the bundle's volume components whether FOLDER is a volume they
//                                   support; exit status 0 when one does, 3 when none does
//   veskhost card BUNDLE FOLDER     prints the card's volume facts, media format answers and clip counts
//                                   per video quality; exit status 3 when no volume component takes it
//   veskhost clips BUNDLE FOLDER [--json]  prints the AAF dump of every master clip of the folder, or
//                                   with --json their names, ids, start timecodes, tracks and comments;
//                                   exit status 4 when a clip fails, 5 when the bundle recorded an
//                                   error or warning while listing
//   veskhost samples BUNDLE FILE OUT  reads every sample of FILE through the bundle's container and
//                                   its sample mapping into OUT/trackN.raw, with OUT/trackN.txt
//   veskhost frames BUNDLE CLIP OUT N...  writes frames N... of CLIP, as its container's sample
//                                   provider delivers them, to OUT one after the other
//   veskhost export BUNDLE CARD TARGET [FORMAT]  exports every master clip of CARD through the card
//                                   volume's partner writer into the folder TARGET; FORMAT is the
//                                   position chosen in the writer's video-format list (default 0);
//                                   a volume without a writer has each clip written to
//                                   TARGET/<clip name>.mxf by the bundle's container writer;
//                                   exit status 1 when a clip was refused, 5 when every clip was
//                                   written but the bundle recorded an error or warning while the
//                                   export ran, 2 for a FORMAT given to a container writer
//   veskhost proxy FILE [OUT]       prints the AAF view and tracks of a MOV or MP4 file through the host's
//                                   QuickTime container, and writes its pictures to OUT
// BUNDLE may name several bundles joined by ',', loaded on one host, so the components of one can
// create those of another (a volume bundle's partner container in a second bundle); the commands
// ask the first, info prints every table.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "card_command.h"
#include "clips_command.h"
#include "export_command.h"
#include "frames_command.h"
#include "proxy_command.h"
#include "host/bundle.h"
#include "host/volume.h"
#include "lorn/lorn_ids.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: veskhost info BUNDLE\n"
                         "       veskhost volume BUNDLE FOLDER\n"
                         "       veskhost card BUNDLE FOLDER\n"
                         "       veskhost clips BUNDLE FOLDER [--json]\n"
                         "       veskhost samples BUNDLE FILE OUT\n"
                         "       veskhost frames BUNDLE CLIP OUT N...\n"
                         "       veskhost export BUNDLE CARD TARGET [FORMAT]\n"
                         "       veskhost proxy FILE [OUT]\n"
                         "  BUNDLE  Name.bundle or its image; several joined by ',' are loaded on one host and\n"
                         "          the first is asked\n"
                         "  info    print the plug-in and component table of each BUNDLE\n"
                         "  volume  ask the volume components of BUNDLE whether FOLDER is a volume they support\n"
                         "  card    print the volume facts, media format and clip counts of the card FOLDER\n"
                         "  clips   print the AAF dump of every master clip of the volume FOLDER; exits 1\n"
                         "          when FOLDER is not a folder, 3 when no volume component supports it, 4\n"
                         "          when a clip fails, 5 when the bundle recorded an error or warning (a clip,\n"
                         "          track or units dropped or refused)\n"
                         "  samples read every sample of FILE through its container's sample mapping into\n"
                         "          OUT/trackN.raw (bytes) and OUT/trackN.txt (first sample, position, bytes, samples);\n"
                         "          exits 1 when FILE cannot be read, a mapping call fails or a listed sample has\n"
                         "          no bytes, 3 when no volume component supports a folder of FILE\n"
                         "  frames  write frames N... of CLIP, as its container's sample provider delivers\n"
                         "          them, to OUT one after the other; exits 1 at the first frame not delivered\n"
                         "          (naming how many pictures the clip has when its mapping lists them)\n"
                         "  export  export every master clip of CARD through its volume's writer into the\n"
                         "          folder TARGET, FORMAT the position in the writer's video-format list;\n"
                         "          without a volume writer, each clip to one file through the bundle's\n"
                         "          container writer (which takes no FORMAT: exits 2); exits 1 when a clip\n"
                         "          was refused, 5 when every clip was written but the bundle recorded an error\n"
                         "          or warning while the export ran (media it does not list, a medium cut short)\n"
                         "  proxy   print the AAF view and tracks of the MOV or MP4 FILE; write its pictures\n"
                         "          (8-bit planar 4:2:0) to OUT\n");
    return 2;
}

std::string TypeName(const lornUID& type) {
    using namespace lorn::id;
    if (type == LornTypeID_Boolean) return "Boolean";
    if (type == LornTypeID_UInt32) return "UInt32";
    if (type == LornTypeID_SInt32) return "SInt32";
    if (type == LornTypeID_UID) return "UID";
    if (type == LornTypeID_UnicodeString) return "UnicodeString";
    if (type == LornTypeID_UTF8String) return "UTF8String";
    if (type == LornTypeID_Int32Array) return "Int32Array";
    return lorn::FormatUID(type);
}

std::string ValueText(const lorn::DefinitionAttribute& attribute) {
    if (attribute.size == -1) {
        return "\"" + lorn::ToUTF8(lorn::AttributeText(attribute)) + "\"";
    }
    if (attribute.value.size() == 4) {
        int32_t number = 0;
        std::memcpy(&number, attribute.value.data(), 4);
        return std::to_string(number);
    }
    std::string hex;
    char byte[3];
    for (uint8_t b : attribute.value) {
        std::snprintf(byte, sizeof byte, "%02x", b);
        hex += byte;
    }
    return hex.empty() ? "(empty)" : hex;
}

void PrintTable(const vesk_host::Bundle& bundle) {
    const lorn::PluginDefinitionRecord& plugin = bundle.Plugin();
    std::printf("Plug-in      %s\n", lorn::ToUTF8(plugin.name).c_str());
    std::printf("  id         %s\n", lorn::FormatUID(plugin.pluginId).c_str());
    std::printf("  version    %u.%u\n", plugin.major, plugin.minor);
    std::printf("  vendor     %s %s\n", lorn::ToUTF8(plugin.vendorName).c_str(), lorn::FormatUID(plugin.vendorId).c_str());
    for (const lorn::DefinitionAttribute& attribute : plugin.attributes) {
        if (attribute.attributeId == lorn::id::LORNATTR_Definition_Description) {
            std::printf("  description %s\n", lorn::ToUTF8(lorn::AttributeText(attribute)).c_str());
        }
    }
    std::printf("  components %u\n", plugin.componentCount);
    std::printf("Index  Name                      Version  Component id                            "
                "Class id                                Attributes\n");
    for (size_t index = 0; index < bundle.Components().size(); ++index) {
        const lorn::ComponentDefinitionRecord& component = bundle.Components()[index];
        std::string attributes;
        for (const lorn::DefinitionAttribute& attribute : component.attributes) {
            attributes += (attributes.empty() ? "" : ", ") + lorn::FormatUID(attribute.attributeId) + " " +
                          TypeName(attribute.valueTypeId) + " " + ValueText(attribute);
        }
        const std::string version = std::to_string(component.major) + "." + std::to_string(component.minor);
        std::printf("%-6zu %-25s %-8s %s  %s  %s\n", index, lorn::ToUTF8(component.name).c_str(), version.c_str(),
                    lorn::FormatUID(component.componentId).c_str(), lorn::FormatUID(component.classId).c_str(),
                    attributes.empty() ? "-" : attributes.c_str());
    }
}

using Bundles = std::vector<std::unique_ptr<vesk_host::Bundle>>;

// Loads, starts and registers each bundle of the ','-separated list on the host, in list order;
// false (with a message) on failure.
bool Open(lorn::Host& host, const char* paths, Bundles* bundles) {
    std::string list(paths);
    for (size_t start = 0; start <= list.size();) {
        const size_t comma = std::min(list.find(',', start), list.size());
        const std::string path = list.substr(start, comma - start);
        start = comma + 1;
        std::unique_ptr<vesk_host::Bundle> bundle;
        std::string error;
        int32_t result = vesk_host::Bundle::Load(host, path, &bundle, &error);
        if (result < 0) {
            std::fprintf(stderr, "veskhost: %s\n", error.c_str());
            return false;
        }
        result = bundle->Start();
        if (result < 0) {
            std::fprintf(stderr, "veskhost: LornStartup of %s failed with 0x%08X\n", path.c_str(),
                         static_cast<uint32_t>(result));
            return false;
        }
        result = bundle->Register();
        if (result < 0) {
            std::fprintf(stderr, "veskhost: registration of %s failed with 0x%08X\n", path.c_str(),
                         static_cast<uint32_t>(result));
            return false;
        }
        bundles->push_back(std::move(bundle));
    }
    return true;
}

int Info(const char* paths) {
    lorn::Host host;
    Bundles bundles;
    if (!Open(host, paths, &bundles)) {
        return 1;
    }
    for (const auto& bundle : bundles) {
        PrintTable(*bundle);
    }
    return 0;
}

int Volume(const char* paths, const char* folder) {
    lorn::Host host;
    Bundles bundles;
    if (!Open(host, paths, &bundles)) {
        return 1;
    }
    std::vector<vesk_host::VolumeAnswer> answers;
    const int32_t result = vesk_host::AskVolumeComponents(*bundles.front(), folder, &answers);
    if (result < 0) {
        std::fprintf(stderr, "veskhost: asking the volume components failed with 0x%08X\n",
                     static_cast<uint32_t>(result));
        return 1;
    }
    if (answers.empty()) {
        std::fprintf(stderr, "veskhost: the bundle has no volume component\n");
        return 1;
    }
    bool supported = false;
    for (const vesk_host::VolumeAnswer& answer : answers) {
        std::printf("%s %s: %s\n", answer.component.c_str(), lorn::FormatUID(answer.componentId).c_str(),
                    answer.supported == 1 ? "supported" : "not supported");
        supported = supported || answer.supported == 1;
    }
    return supported ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "info") == 0) {
        return Info(argv[2]);
    }
    if (argc == 4 && std::strcmp(argv[1], "volume") == 0) {
        return Volume(argv[2], argv[3]);
    }
    if (argc == 4 && std::strcmp(argv[1], "card") == 0) {
        lorn::Host host;
        Bundles bundles;
        return Open(host, argv[2], &bundles) ? PrintCard(*bundles.front(), argv[3]) : 1;
    }
    if ((argc == 4 || (argc == 5 && std::strcmp(argv[4], "--json") == 0)) && std::strcmp(argv[1], "clips") == 0) {
        lorn::Host host;
        Bundles bundles;
        return Open(host, argv[2], &bundles) ? PrintClips(*bundles.front(), argv[3], argc == 5) : 1;
    }
    if (argc == 5 && std::strcmp(argv[1], "samples") == 0) {
        lorn::Host host;
        Bundles bundles;
        return Open(host, argv[2], &bundles) ? WriteSamples(*bundles.front(), argv[3], argv[4]) : 1;
    }
    if (argc >= 6 && std::strcmp(argv[1], "frames") == 0) {
        std::vector<uint64_t> frames;
        for (int i = 5; i < argc; ++i) {
            char* end = nullptr;
            const unsigned long long frame = std::strtoull(argv[i], &end, 10);
            if (end == argv[i] || *end != '\0' || argv[i][0] == '-') {
                return Usage();
            }
            frames.push_back(frame);
        }
        lorn::Host host;
        Bundles bundles;
        return Open(host, argv[2], &bundles) ? WriteFrames(*bundles.front(), argv[3], argv[4], frames) : 1;
    }
    if ((argc == 5 || argc == 6) && std::strcmp(argv[1], "export") == 0) {
        char* end = nullptr;
        const unsigned long format = argc == 6 ? std::strtoul(argv[5], &end, 10) : 0;
        if (argc == 6 && (end == argv[5] || *end != '\0' || argv[5][0] == '-' || format > 0xFFFFFFFFul)) {
            return Usage();
        }
        lorn::Host host;
        Bundles bundles;
        return Open(host, argv[2], &bundles)
                   ? ExportClips(*bundles.front(), argv[3], argv[4], static_cast<uint32_t>(format), argc == 6)
                   : 1;
    }
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "proxy") == 0) {
        return PrintProxy(argv[2], argc == 4 ? argv[3] : nullptr);
    }
    return Usage();
}
