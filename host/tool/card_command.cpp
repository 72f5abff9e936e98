/*
 * Prints what DescribeCard learned about one card as labelled lines on standard output. One call
 * fills a CardFacts in which many values sit beside a result code of their own, and Outcome turns
 * each such pair into the value or a failure text, so one refused question does not hide the rest.
 * The volume details depend on infoResult and the format details on formatResult, while a failure
 * inside either group still ends with exit status 0.
 */
#include "card_command.h"

#include <cstdio>
#include <string>

#include "host/card.h"
#include "lorn/host.h"

namespace {

// A result as the facts beside it, or the failure.
std::string Outcome(int32_t result, const std::string& value) {
    // Every non-negative code counts as success, not just LORN_OK.
    if (result >= 0) {
        return value;
    }
    char text[32];
    std::snprintf(text, sizeof text, "failed 0x%08X", static_cast<uint32_t>(result));
    return text;
}

const char* TypeName(int32_t type) {
    // Values outside 1 to 3 still print, as "unknown", which matters because PrintCard calls this
    // before Outcome has looked at the result.
    switch (type) {
        case 1: return "fixed";
        case 2: return "removable";
        case 3: return "network";
        default: return "unknown";
    }
}

void Line(const char* label, const std::string& value) { std::printf("  %-18s %s\n", label, value.c_str()); }

}  // namespace

int PrintCard(vesk_host::Bundle& bundle, const char* folder) {
    vesk_host::CardFacts facts;
    const int32_t result = vesk_host::DescribeCard(bundle, folder, &facts);
    // This has to come before the general negative test: here it means that no component took the
    // folder, an ordinary answer with status 3 on standard output.
    if (result == LORN_E_FAIL) {
        std::printf("no volume component supports %s\n", folder);
        return 3;
    }
    if (result < 0) {
        std::fprintf(stderr, "veskhost: describing the card failed with 0x%08X\n", static_cast<uint32_t>(result));
        return 1;
    }
    std::printf("Volume %s %s\n", facts.component.c_str(), lorn::FormatUID(facts.componentId).c_str());
    std::printf("Volume information: %s\n", Outcome(facts.infoResult, "ok").c_str());
    if (facts.infoResult >= 0) {
        Line("name", Outcome(facts.nameResult, facts.name));
        Line("serial number", Outcome(facts.serialResult, std::to_string(facts.serialNumber)));
        Line("type", Outcome(facts.typeResult, TypeName(facts.type)));
        Line("asset modified", Outcome(facts.assetTimeResult, std::to_string(facts.assetTime)));
        Line("device serial", Outcome(facts.deviceSerialResult, facts.deviceSerial));
        if (facts.hasInfo2) {
            Line("spanning", std::to_string(facts.spanning));
            Line("unlimited streams", std::to_string(facts.unlimitedStreams));
            Line("stream count", std::to_string(facts.streamCount));
            Line("root folder", Outcome(facts.rootFolderResult, facts.rootFolder));
        }
        if (facts.hasInfo3) {
            Line("has UID", std::to_string(facts.hasUID));
            Line("UID", Outcome(facts.uidResult, lorn::FormatUID(facts.uid)));
        }
    }
    std::printf("Media format: %s\n", Outcome(facts.formatResult, "ok").c_str());
    if (facts.formatResult >= 0) {
        Line("UMIDs", std::to_string(facts.supportUMIDs));
        Line("edit lists", std::to_string(facts.supportEDLs));
        // Only 1 means the card holds edit lists; a negative answer is a failure.
        Line("has edit lists", Outcome(facts.hasEDLs, facts.hasEDLs == 1 ? "yes" : "no"));
        Line("AAF", std::to_string(facts.aafSupported));
        for (const vesk_host::ClipCount& clips : facts.clips) {
            // The named string keeps the label's characters alive while Line uses them.
            const std::string label = "clips quality " + std::to_string(clips.quality);
            Line(label.c_str(), Outcome(clips.result, std::to_string(clips.count)));
        }
    }
    return 0;
}
