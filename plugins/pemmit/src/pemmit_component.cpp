/*
 * Gives the plug-in's classes a common failure record, one fixed product identification and a
 * search for text in XML trees. CollectXmlText works inside Guarded, so a throw comes back as a
 * number, and it passes negative numbers to ReportFailure. It calls itself for child elements with
 * a shorter path and the same output vector, which keeps the texts in document order.
 */
#include "pemmit_component.h"

#include <string>

#include "aaf/AAFTypes.h"
#include "frame/ids_selvik.h"
#include "frame/lorn_bundle.h"
#include "frame/lorncheck.h"
#include "frame/lornids.h"
#include "frame/lornptr.h"
#include "lorn/lorn_ids.h"

namespace Vesk::Impl {

// Hands `result` back unchanged, so a caller can log and return in one expression. Positive
// results are logged too, which is why CollectXmlText calls it just for negative ones.
int32_t ReportFailure(int32_t result, int line, const char* source) noexcept {
    if (result != 0) {
        g_logger.Write(kLornLogError, "Pemmit MVP plug-in get error code %d at line %d of file %s", result, line,
                       source);
    }
    return result;
}

// The statics keep the structure and its strings alive after the return; callers share this one
// instance and must not free it.
aafProductIdentification_t* PemmitIdentification() {
    static aafCharacter company[] = L"Quorrel Technology, Inc.";
    static aafCharacter product[] = L"SandrelPemmit Plug-In";
    static aafCharacter version[] = L"3.7.1";
    static aafCharacter platform[] = L"MacOS X";
    static aafProductVersion_t productVersion{3, 7, 1, 6135, kAAFVersionUnknown};
    static aafProductIdentification_t identification{company,  product,        version, CompID_PEMMITMediaVolume,
                                                     platform, &productVersion};
    return &identification;
}

int32_t CollectXmlText(UTIL::ILornXmlDomElement* element, const VeskString& path, std::vector<VeskString>& out,
                       const char* source) noexcept {
    const int32_t result = Guarded([&] {
        if (element == nullptr) {
            return static_cast<int32_t>(LORN_E_UNEXPECTED);
        }
        LornPtr<ILornString> tagName;
        lorncheck(element->GetTagName(&tagName));
        if (!tagName) {
            return static_cast<int32_t>(LORN_E_UNEXPECTED);
        }
        const std::string tag = VeskString(kLornUTF8, tagName.get()).GetUTF8String();
        const std::string whole = path.GetUTF8String();
        // For the path "Bin/Path" the tag is compared with "Bin" and `rest` becomes "Path". For a
        // last component such as "Path", `slash` is npos and substr takes the whole text.
        const size_t slash = whole.find('/');
        // A whole component: an element "Bin" does not stand for "BinPath".
        if (whole.substr(0, slash) != tag) {
            return static_cast<int32_t>(1);
        }
        if (slash != std::string::npos) {
            const VeskString rest(whole.substr(slash + 1).c_str());
            const uint32_t count = element->GetChildCount();
            for (uint32_t i = 0; i < count; ++i) {
                LornPtr<UTIL::ILornXmlDomNode> node;
                lorncheck(element->GetChild(i, &node));
                if (node->GetNodeType() != UTIL::kLornXmlElementNode) {
                    continue;
                }
                LornPtr<UTIL::ILornXmlDomElement> child;
                lorncheck(node->QueryInterface(IID_ILornXmlDomElement, child.OutArg()));
                lorncheck(CollectXmlText(child.get(), rest, out, source));
            }
            return static_cast<int32_t>(LORN_OK);
        }
        // At the last component the text comes from the first child node alone; an element that
        // yields no such node is a failure, not an empty text.
        LornPtr<UTIL::ILornXmlDomNode> first;
        lorncheck(element->GetChild(0, &first));
        if (!first) {
            return static_cast<int32_t>(LORN_E_UNEXPECTED);
        }
        LornPtr<ILornString> text;
        lorncheck(first->GetNodeValue(&text));
        out.emplace_back(text.get(), 0);
        return static_cast<int32_t>(LORN_OK);
    });
    // A path that does not match is an answer, not a failure.
    return result < 0 ? ReportFailure(result, __LINE__, source) : result;
}

}  // namespace Vesk::Impl
