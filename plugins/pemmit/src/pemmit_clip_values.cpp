/*
 * Turns a clip's path and rate texts into bin locations, edit rates and sample counts, and looks
 * up a bin's title in the bin list. NormaliseBinPath supplies both values GetBinTitle works from:
 * the list is opened under the root, and FindBinTitle searches it for the relative path. The rate
 * functions keep nothing between calls; an unknown frame rate text falls back to a default, while
 * AudioSamplesOfFrames refuses an unknown rate. Failures while reading the list are thrown inside
 * GetBinTitle and leave it as result codes.
 */
#include "pemmit_clip_values.h"

#include <cstdlib>
#include <limits>

#include "drusk/vesk_string.h"
#include "frame/lorncheck.h"
#include "frame/lornptr.h"
#include "frame/lornids.h"
#include "pemmit_vocabulary.h"

namespace Vesk::Impl {

// For example "/media/./BIN001//CLIP" becomes "/media/BIN001/CLIP", which gives the root
// "/media/", the folder "BIN001" and the relative path "./BIN001/". The search is case-sensitive
// and needs a slash before BIN; without a match the root and folder stay empty.
BinLocation NormaliseBinPath(const std::string& path) {
    std::string text;
    text.reserve(path.size());
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '.' && i + 1 < path.size() && path[i + 1] == '/') {
            continue;
        }
        // The slash left behind by a dropped "./" is caught here too, so "a/./b" ends as "a/b".
        if (path[i] == '/' && !text.empty() && text.back() == '/') {
            continue;
        }
        text += path[i];
    }
    BinLocation location;
    location.relative = ".";
    for (size_t j = 0; j + 3 < text.size(); ++j) {
        if (text.compare(j, 4, "/BIN") == 0) {
            location.root = text.substr(0, j + 1);
            // Only what is there: a short tail gives a short name.
            location.binFolder = text.substr(j + 1, 6);
            // Eight characters take in the slash after the folder, which FindBinTitle's exact
            // comparison needs.
            location.relative += text.substr(j, 8);
            break;
        }
    }
    return location;
}

FrameRate ConvertFrameRateToEditRate(const std::string& text) {
    struct Entry {
        const char* text;
        FrameRate rate;
    };
    static const Entry kRates[] = {
        {"59.94i", {{30000, 1001}, 30}},
        {"29.97PsF", {{30000, 1001}, 30}},
        {"29.97p", {{30000, 1001}, 30}},
        {"50i", {{25000, 1000}, 25}},
        {"25PsF", {{25000, 1000}, 25}},
        {"25p", {{25000, 1000}, 25}},
        {"50p", {{50000, 1000}, 50}},
        {"59.94p", {{60000, 1001}, 60}},
        {"23.98pOver59.94p2-3pd", {{24000, 1001}, 24}},
        {"23.98pOver59.94p2-3-3-2pd", {{24000, 1001}, 24}},
        {"23.98p", {{24000, 1001}, 24}},
    };
    // The whole text must match, so "23.98p" cannot catch the longer pulldown forms and the
    // table's order does not matter.
    for (const Entry& entry : kRates) {
        if (text == entry.text) {
            return entry.rate;
        }
    }
    return {{30000, 1001}, 30};
}

EditRate ConvertEditRate(const std::string& text) {
    const size_t slash = text.find('/');
    if (slash == std::string::npos) {
        return {std::atoi(text.c_str()), 1};
    }
    std::string numerator;
    // Further slashes are skipped and the digits joined, so "1/2/3" gives 23/1. A part without
    // digits becomes 0, which AudioSampleCount answers with 0 samples.
    for (size_t i = slash + 1; i < text.size(); ++i) {
        if (text[i] != '/') {
            numerator += text[i];
        }
    }
    return {std::atoi(numerator.c_str()), std::atoi(text.substr(0, slash).c_str())};
}

uint32_t AudioSampleCount(const EditRate& sampleRate, uint32_t duration, const EditRate& editRate) {
    // samples = (sr.n / sr.d) * duration / (er.n / er.d), in integers wide enough for every
    // product: a double can land one below a whole count.
    const __int128 numerator = static_cast<__int128>(sampleRate.numerator) * duration * editRate.denominator;
    // One frame at 30000/1001 and 48000 Hz is 48048000 / 30000 = 1601.6, cut to 1601; thirty
    // frames give exactly 48048.
    const __int128 denominator = static_cast<__int128>(sampleRate.denominator) * editRate.numerator;
    if (denominator == 0 || numerator == 0) {
        return 0;
    }
    const __int128 samples = numerator / denominator;
    if (samples <= 0) {
        return 0;
    }
    return samples > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                            : static_cast<uint32_t>(samples);
}

bool AudioSamplesOfFrames(uint64_t frames, int32_t rateNumerator, uint64_t& samples) {
    // Five frames at 30000/1001 last 8008 samples, so whole groups are counted at once and the
    // pattern adds the rest: 7 frames are 8008 + 1602 + 1601 = 11211. A remainder never passes 4,
    // so the fifth frame is not listed.
    static const uint64_t k2997[4] = {1602, 1601, 1602, 1601};
    static const uint64_t k5994[4] = {801, 801, 800, 801};
    const uint64_t* pattern = nullptr;
    switch (rateNumerator) {
        case 25:
        case 25000:
            samples = frames * 1920;
            return true;
        case 50:
        case 50000:
            samples = frames * 960;
            return true;
        case 24000:
        case 2398:
            // 48000 * 1001 / 24000 is exactly 2002, so this rate needs no pattern.
            samples = frames * 2002;
            return true;
        case 30000:
            samples = frames / 5 * 8008;
            pattern = k2997;
            break;
        case 60000:
            samples = frames / 5 * 4004;
            pattern = k5994;
            break;
        default:
            // The caller's samples value is left untouched here.
            return false;
    }
    for (uint64_t i = 0; i < frames % 5; ++i) {
        samples += pattern[i];
    }
    return true;
}

namespace {

std::string Utf8(ILornString* text) { return text == nullptr ? std::string() : VeskString(kLornUTF8, text).GetUTF8String(); }

// Walks the children of `element` in document order: a title waits as the candidate until the
// path that follows it is judged.
void WalkBins(UTIL::ILornXmlDomElement* element, const std::string& relative, std::string& title,
              std::string& candidate) {
    LornPtr<ILornString> tagName;
    lorncheck(element->GetTagName(&tagName));
    const std::string tag = Utf8(tagName.get());
    const uint32_t count = element->GetChildCount();
    for (uint32_t i = 0; i < count; ++i) {
        LornPtr<UTIL::ILornXmlDomNode> node;
        lorncheck(element->GetChild(i, &node));
        const int32_t kind = node->GetNodeType();
        if (kind == UTIL::kLornXmlElementNode) {
            LornPtr<UTIL::ILornXmlDomElement> child;
            lorncheck(node->QueryInterface(IID_ILornXmlDomElement, child.OutArg()));
            // The title and candidate are shared by the whole recursion, because a bin's title and
            // path are texts of different elements.
            WalkBins(child.get(), relative, title, candidate);
            continue;
        }
        if (kind != UTIL::kLornXmlTextNode) {
            continue;
        }
        LornPtr<ILornString> value;
        lorncheck(node->GetNodeValue(&value));
        const std::string text = Utf8(value.get());
        if (text.empty()) {
            continue;
        }
        if (tag == TagBinTitle) {
            candidate = text;
        } else if (tag == TagBinPath) {
            const bool found = text == relative;
            if (found) {
                title = candidate;
            }
            // Cleared after every path, matching or not, so a bin without a title cannot inherit
            // the one before it.
            candidate.clear();
            if (found) {
                // Ends the walk of this element only; the callers go on, and a later entry with
                // the same path would replace the title.
                return;
            }
        }
    }
}

}  // namespace

std::string FindBinTitle(UTIL::ILornXmlDomElement* element, const std::string& relative) {
    std::string title;
    std::string candidate;
    if (element != nullptr) {
        WalkBins(element, relative, title, candidate);
    }
    return title;
}

int32_t GetBinTitle(ILornComponentFactory* factory, const BinLocation& location, std::string& title) {
    if (factory == nullptr) {
        return LORN_E_POINTER;
    }
    try {
        LornPtr<UTIL::ILornXmlParser> parser;
        lorncheck(factory->CreateInstance(CompID_LornXmlReader, nullptr, IID_ILornXmlParser, parser.OutArg()));
        const VeskString listPath((location.root + BINLISTXML).c_str());
        lorncheck(parser->OpenFile(listPath.InArg()));
        LornPtr<UTIL::ILornXmlDomElement> root;
        lorncheck(parser->GetDocumentElement(&root));
        // The caller's title is first written here, so a list that cannot be opened leaves it
        // unchanged.
        title = FindBinTitle(root.get(), location.relative);
        parser->Close();
        title += ' ';
        return LORN_OK;
    } catch (int result) {
        return result;
    } catch (...) {
        return LORN_E_UNEXPECTED;
    }
}

}  // namespace Vesk::Impl
