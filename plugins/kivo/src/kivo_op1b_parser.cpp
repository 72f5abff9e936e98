/*
 * Reads the clip XML into plain fields and passes text it has no field for to a mob as comments.
 * The XML comes from memory or from an open file. ParseXML walks the tree in document order and
 * hands each text node to ApplyText with the tag around it. Values take effect as they are met, so
 * an element that uses another's value, as StartTimecode uses EditUnit and TimecodeType, must come
 * after it. The first failure ends the walk, and fields set by then keep their values.
 */
#include "kivo_op1b_parser.h"

#include <cctype>
#include <vector>

#include "drusk/vesk_time.h"
#include "drusk/vesk_umid.h"
#include "frame/lornids.h"
#include "host_information.h"
#include "kivo_marks.h"

namespace Vesk::Impl {

namespace {

// Decimal digits at the start of the text (after blanks and a sign); no digits give 0.
int64_t LeadingNumber(const char* text) {
    while (std::isspace(static_cast<unsigned char>(*text))) {
        ++text;
    }
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+') {
        ++text;
    }
    int64_t value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
        // The limit is tested before the multiplication, so the value stays below about 1.1e13 and
        // cannot overflow. Further digits are skipped. "12abc" gives 12.
        if (value < (int64_t{1} << 40)) {  // far past any 32-bit field; stops growing there
            value = value * 10 + (*text - '0');
        }
    }
    return negative ? -value : value;
}

bool IsMemoPart(const std::string& tag) {
    return tag == "Offset" || tag == "Person" || tag == "Text" || tag == "Thumbnail";
}

}  // namespace

KivoOp1BParser::KivoOp1BParser(ILornComponentFactory* factory, FILE* file) : m_File(file) {
    m_Factory = factory;
}

// The bytes are not copied: they must stay valid until ParseOp1BMetadata has run.
KivoOp1BParser::KivoOp1BParser(ILornComponentFactory* factory, const uint8_t* bytes, uint32_t count)
    : m_Bytes(bytes), m_Count(count) {
    m_Factory = factory;
}

// An open file takes precedence; the memory block is used when there is none.
int32_t KivoOp1BParser::ReadText(std::string& text) {
    if (m_File == nullptr) {
        if (m_Bytes == nullptr) {
            return LORN_E_UNEXPECTED;
        }
        text.assign(reinterpret_cast<const char*>(m_Bytes), m_Count);
        return LORN_OK;
    }
    uint8_t count[2];
    if (std::fseek(m_File, static_cast<long>(kKivoXMLCountOffset), SEEK_SET) != 0 ||
        std::fread(count, 1, 2, m_File) != 2) {
        return LORN_E_UNEXPECTED;
    }
    // At most 65,535 bytes: a short read means the count runs past the file.
    const size_t n = static_cast<size_t>(count[0]) << 8 | count[1];
    text.assign(n, '\0');
    if (std::fseek(m_File, static_cast<long>(kKivoXMLOffset), SEEK_SET) != 0 ||
        std::fread(text.data(), 1, n, m_File) != n) {
        return LORN_E_UNEXPECTED;
    }
    return LORN_OK;
}

int32_t KivoOp1BParser::ParseOp1BMetadata() {
    if (!m_Factory) {
        return LORN_E_POINTER;
    }
    LornPtr<UTIL::ILornXmlParser> parser;
    int32_t result = m_Factory->CreateInstance(CompID_LornXmlReader, nullptr, IID_ILornXmlParser, parser.OutArg());
    if (result < 0) {
        return result;
    }
    if (!parser) {
        return LORN_E_POINTER;
    }
    std::string xml;
    result = ReadText(xml);
    if (result < 0) {
        return result;
    }
    // The text is handed over as a C string, so it ends at the first zero byte, if there is one.
    VeskString text(xml.c_str());
    // From here on a failure is carried in result and not returned at once, so that the reader is
    // closed on every path.
    result = parser->ParseText(text.InArg());
    LornPtr<UTIL::ILornXmlDomElement> root;
    if (result >= 0) {
        result = parser->GetDocumentElement(&root);
    }
    if (result >= 0 && !root) {
        result = LORN_E_POINTER;
    }
    if (result >= 0) {
        result = ParseXML(root.get());
    }
    parser->Close();
    return result < 0 ? result : LORN_OK;
}

int32_t KivoOp1BParser::ParseAttributes(UTIL::ILornXmlDomElement* element) {
    // Any answer other than 1 is taken as no attributes and is not an error.
    if (element->HasAttributes() != 1) {
        return LORN_OK;
    }
    LornPtr<UTIL::ILornXmlDomNameNodeList> attributes;
    int32_t result = element->GetAttributes(&attributes);
    if (result < 0) {
        return result;
    }
    const uint32_t count = attributes->GetLength();
    for (uint32_t i = 0; i < count; ++i) {
        LornPtr<UTIL::ILornXmlDomNode> node;
        result = attributes->Item(i, &node);
        if (result < 0) {
            return result;
        }
        if (node->GetNodeType() != UTIL::kLornXmlAttributeNode) {
            return LORN_E_BOUNDS;
        }
        LornPtr<UTIL::ILornXmlDomAttribute> attribute;
        result = node->QueryInterface(IID_ILornXmlDomAttribute, attribute.OutArg());
        LornPtr<ILornString> name;
        LornPtr<ILornString> value;
        if (result >= 0) {
            result = attribute->GetName(&name);
        }
        if (result >= 0) {
            result = attribute->GetValue(&value);
        }
        if (result < 0) {
            return result;
        }
        if (std::string(name->GetUTF8Text()) == "Class") {
            // One field serves the whole document, so each element with this attribute overwrites
            // it and the last one met remains.
            className = VeskString(value->GetUTF8Text());
            className.ConvertTo(kLornUTF16);
        }
    }
    return LORN_OK;
}

// Calls itself for child elements, so the depth of the recursion is that of the document. Text
// belongs to the element directly around it: in <A>x<B>y</B></A>, x is applied under A and y under
// B.
int32_t KivoOp1BParser::ParseXML(UTIL::ILornXmlDomElement* element) {
    LornPtr<ILornString> tagName;
    int32_t result = element->GetTagName(&tagName);
    if (result < 0) {
        return result;
    }
    const std::string tag = tagName->GetUTF8Text();
    result = ParseAttributes(element);
    if (result < 0) {
        return result;
    }
    const uint32_t children = element->GetChildCount();
    for (uint32_t i = 0; i < children; ++i) {
        LornPtr<UTIL::ILornXmlDomNode> node;
        result = element->GetChild(i, &node);
        if (result < 0) {
            return result;
        }
        switch (node->GetNodeType()) {
            case UTIL::kLornXmlElementNode: {
                LornPtr<UTIL::ILornXmlDomElement> child;
                result = node->QueryInterface(IID_ILornXmlDomElement, child.OutArg());
                if (result >= 0) {
                    result = ParseXML(child.get());
                }
                break;
            }
            case UTIL::kLornXmlTextNode: {
                LornPtr<ILornString> text;
                result = node->GetNodeValue(&text);
                if (result >= 0) {
                    // An element whose text is split into several nodes is applied once for each,
                    // and for a plain field the last one counts.
                    result = ApplyText(tag, text.get());
                }
                break;
            }
            default:
                // A node that is neither element nor text, such as an XML comment, stops the whole
                // parse.
                result = LORN_E_BOUNDS;
                break;
        }
        if (result < 0) {
            return result;
        }
    }
    return LORN_OK;
}

int32_t KivoOp1BParser::AddComment(const std::string& name, const std::string& value) {
    // Without a mob, or before ClipMetadata has been met, the text is dropped and the parse goes
    // on.
    if (!clipMetadataMode || mob == nullptr) {
        return LORN_OK;
    }
    const int32_t result = AddDescriptiveMetadataEx(VeskString(name.c_str()), VeskString(value.c_str()), mob);
    // A comment that was not stored does not end the parse; other codes go back to the caller.
    return result == LORN_OK || result == kCommentNotStored ? LORN_OK : result;
}

int32_t KivoOp1BParser::ApplyText(const std::string& tag, ILornString* text) {
    const char* utf8 = text->GetUTF8Text();
    if (tag == "OffsetInShot") {
        offsetInShot = static_cast<int32_t>(LeadingNumber(utf8));
        // Lets a reader of the fields tell an offset of 0 that was given from one that was absent.
        offsetPresent = 1;
    } else if (tag == "Duration") {
        duration = static_cast<uint32_t>(LeadingNumber(utf8));
    } else if (tag == "EditUnit") {
        ConvertEditRate(utf8, editRate);
        // Set together with the edit rate, because StartTimecode below needs it to turn its text
        // into frames.
        frameRateBase = TimecodeFPSOf(editRate.numerator);
    } else if (tag == "Channel") {
        channelCount = static_cast<uint16_t>(LeadingNumber(utf8));
    } else if (tag == "SamplingRate") {
        samplingRate = static_cast<uint32_t>(LeadingNumber(utf8));
        samplingRatePresent = 1;
    } else if (tag == "BitsPerSample") {
        bitsPerSample = static_cast<int16_t>(LeadingNumber(utf8));
    } else if (tag == "UserClipName") {
        userClipName = VeskString(utf8);
        userClipName.ConvertTo(kLornWideChar);
        // The name is kept in its field in any case, and also becomes a comment once ClipMetadata
        // has been met.
        return AddComment(tag, utf8);
    } else if (tag == "StartTimecode") {
        // Uses the frame rate base and the drop flag as they stand now. Elements that change them
        // later do not recompute this value.
        startTimecode = {StartTimecodeFrames(utf8, frameRateBase, dropFlag == 1),
                         dropFlag == 1 ? kAAFTcDrop : kAAFTcNonDrop, frameRateBase};
    } else if (tag == "TimecodeType") {
        // The comparison is exact, so any text but "Drop" means non-drop.
        dropFlag = std::string(utf8) == "Drop" ? 1 : 0;
    } else if (tag == "GlobalClipID") {
        clipIdText = VeskString(utf8);
        const int32_t result = GetMobIDFromString(utf8, clipMobID);
        return result < 0 ? result : LORN_OK;
    } else if (tag == "GlobalShotID") {
        const int32_t result = GetMobIDFromString(utf8, shotMobID);
        return result < 0 ? result : LORN_OK;
    } else if (IsMemoPart(tag)) {
        // A memo's parts are never comments.
    } else if (tag == "ClipMetadata") {
        // Text directly inside ClipMetadata, even blanks, turns this on, and nothing in these
        // methods turns it off again. From then on, unknown tags become comments wherever they
        // stand.
        clipMetadataMode = true;
    } else if (*utf8 != '\0') {
        // An unknown tag with empty text adds no comment.
        return AddComment(tag, utf8);
    }
    return LORN_OK;
}

}  // namespace Vesk::Impl
