// The container writer's parameter side: its fixed parameter documents, the reader's callbacks
// that carry the chosen quality back, the project settings it reads from the host, and its answers
// to the host's export queries.
#include <cstring>
#include <string>

#include "frame/ids_tolvane.h"
#include "frame/lorn_guard.h"
#include "frame/lorncheck.h"
#include "frame/lornids.h"
#include "lorn/lorn_settings.h"
#include "tolvane_container_writer.h"

namespace Vesk::Impl {

namespace {

constexpr int32_t kUnknownParameter = static_cast<int32_t>(0xA000006Au);

// An XML text laid out as the documents are: between elements a space, then one tab per level of
// the element that follows.
class Document {
public:
    // The declaration carries no encoding, so a reader falls back on the XML default of UTF-8,
    // which is also what HandOut takes the text to be.
    Document() : m_Text("<?xml version=\"1.0\"?>") {}
    // Indents before the tag is pushed, so an element stands at the depth of its parents: the root
    // gets a space and no tab, its first child a space and one tab. Every Open needs a matching
    // Close.
    Document& Open(const std::string& tag, const std::string& attributes = "") {
        Indent();
        m_Text += "<" + tag + (attributes.empty() ? "" : " " + attributes) + ">";
        m_Open.push_back(tag);
        return *this;
    }
    // Writes the whole element at once and leaves the stack alone, so a Leaf needs no Close. The
    // text and attributes go in unescaped; a caller must pass them ready for XML.
    Document& Leaf(const std::string& tag, const std::string& text, const std::string& attributes = "") {
        Indent();
        m_Text += "<" + tag + (attributes.empty() ? "" : " " + attributes) + ">" + text + "</" + tag + ">";
        return *this;
    }
    // The tag is popped before the indent is written, which puts the closing tag at the depth of
    // its opening one. At least one element must be open, as back() on an empty vector is
    // undefined.
    Document& Close() {
        const std::string tag = m_Open.back();
        m_Open.pop_back();
        Indent();
        m_Text += "</" + tag + ">";
        return *this;
    }
    // The reference lives only as long as the Document; ParameterDocument returns a copy of the
    // text.
    const std::string& Text() const { return m_Text; }

private:
    void Indent() { m_Text += " " + std::string(m_Open.size(), '\t'); }
    std::string m_Text;
    std::vector<std::string> m_Open;
};

const char kComponentId[] = "id=\"CBAB53E7-2274-4923-94EA-66166371275C\"";
const char kQualityId[] = "id=\"1363A2D6-4D5E-4974-9F93-46EC76D1E200\"";
// Kept bare, unlike the two ids above, because it is written both as the text of activeSet and
// inside the id attribute of parameterSet.
const char kSetId[] = "2D17EDBC-45A9-4676-A270-67877E4B1EBC";
// The index is the value the host sends back to ApplyQuality, so the order must match its tables.
// The two 4:2:2 entries come first because the two-choice form lists only entries 0 and 1.
const char* const kChoices[] = {"422 YUV-Lite", "422 YUV-SQ", "444 RGB-SQ", "444 RGB-HQ"};

// The parameter information (with `choices` of the quality values) or, with none, the values.
std::string ParameterDocument(bool information, int choices) {
    // Opens and closes must balance by hand. With information, four elements are opened inside the
    // track and closed again, so both forms reach activeSet at the same depth; the last four
    // closes end parameterSet, track, component and lornComponents.
    Document d;
    d.Open("lornComponents",
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xsi:noNamespaceSchemaLocation=\"./lornparametersxml.xsd\"");
    d.Open("component", kComponentId).Leaf("version", "1.0").Leaf("shortName", "Vesk Tolvane Writeback");
    d.Open("track", "number=\"0\"");
    if (information) {
        d.Open("parameterInfos").Leaf("version", "1.0").Open("parameter", kQualityId);
        d.Leaf("description", "Quality value").Leaf("shortName", "Quality").Leaf("unitName", "Format");
        // The default names a choice the two-choice form does not offer; the host keeps the set's value.
        d.Open("valueInfo").Open("valueInfoDiscrete", "default=\"2\"");
        for (int i = 0; i < choices; ++i) d.Leaf("discrete", kChoices[i], "value=\"" + std::to_string(i) + "\"");
        d.Close().Close().Close().Close();
    }
    d.Leaf("activeSet", kSetId);
    d.Open("parameterSet", std::string("id=\"") + kSetId + "\" readOnly=\"false\"");
    d.Leaf("version", "1.0").Leaf("name", "Parameter Set 1").Leaf("modifiedDateTime", "2012-05-07T12:00:00-05:00");
    // The values document always says 4, whatever the current quality.
    d.Open("parameter", kQualityId).Leaf("valueUInt32", information ? "1" : "4").Close();
    d.Close().Close().Close().Close();
    return d.Text();
}

// Writes *out only on success, and then with a reference that the caller must release. Guarded
// turns what is thrown while the string is built into a result code.
int32_t HandOut(const std::string& utf8, ILornString** out) {
    if (out == nullptr) return LORN_E_POINTER;
    return Guarded([&]() -> int32_t {
        VeskString text(utf8.c_str());
        ILornString* string = text.InArg();
        if (string == nullptr) return LORN_E_OUTOFMEMORY;
        // Taken while `text` still holds the string, so that the string outlives the wrapper's
        // release at the end of the scope.
        string->AddRef();
        *out = string;
        return LORN_OK;
    });
}

}  // namespace

// Maps a quality value to the two members InitEncoder reads, so it has to run before that. Value 0
// gives 4:2:2 at level 0, value 3 gives RGB at level 2, and value 4 gives RGB at level 3, which
// InitEncoder encodes at 12 bits. None of the five pairs meets InitEncoder's fallback to level 1.
// A value above 4 keeps the earlier choice.
void TolvaneContainerWriter::ApplyQuality(uint32_t value) {
    static const uint32_t kForm[] = {1, 1, 0, 0, 0};
    static const uint32_t kLevel[] = {0, 1, 1, 2, 3};
    if (value > 4) return;
    m_bYCbCr422 = kForm[value];
    m_QualityLevel = kLevel[value];
}

// The flag is set last, so after a failed read GetMediaWriterParameter tries again. Height and
// scan type are written straight into the members and may already be new when the edit rate fails.
int32_t TolvaneContainerWriter::ReadHostSettings() {
    return Guarded([&]() -> int32_t {
        if (!m_ComponentFactory) return LORN_E_POINTER;
        LornPtr<IHostSettings> settings;
        lorncheck(m_ComponentFactory->CreateInstance(CompID_HostSettings, nullptr, IID_IHostSettings,
                                                     settings.OutArg()));
        if (!settings) return LORN_E_UNEXPECTED;
        lorncheck(settings->GetUInt32Setting(VeskHostSetting_VideoImageHeight, 16, &m_HostImageHeight));
        lorncheck(settings->GetBooleanSetting(VeskHostSetting_VideoIsProgressive, 16, &m_HostIsProgressive));
        // Starts from the current rate and is copied back only after the call succeeded, so the
        // numerator and denominator change together.
        lornRational32 rate{m_HostEditRate[0], m_HostEditRate[1]};
        lorncheck(settings->GetRationalSetting(VeskHostSetting_VideoEditRate, 16, &rate));
        m_HostEditRate[0] = rate.numerator;
        m_HostEditRate[1] = rate.denominator;
        m_bHostSettingsRead = true;
        return LORN_OK;
    });
}

// Offers the two 4:2:2 choices for 720 lines and for progressive rates of 50 and up: 1080
// progressive at 60000/1001 gets two, 1080 at 25 gets four. Until the host settings have been
// read, all four are listed.
int32_t TolvaneContainerWriter::GetParameterInfos(ILornString** out) {
    const int32_t numerator = m_HostEditRate[0];
    const bool twoChoices =
        m_bHostSettingsRead && (m_HostImageHeight == 720 || (m_HostIsProgressive != 0 &&
                                                             (numerator == 50 || numerator == 60 || numerator == 60000)));
    return HandOut(ParameterDocument(true, twoChoices ? 2 : 4), out);
}

int32_t TolvaneContainerWriter::GetValues(ILornString** out) { return HandOut(ParameterDocument(false, 0), out); }

int32_t TolvaneContainerWriter::GetPresets(ILornString** out) {
    return HandOut("<?xml version=\"1.0\"?><lornComponents/>", out);
}

int32_t TolvaneContainerWriter::ResetValues() {
    ApplyQuality(1);
    return LORN_OK;
}

// Parses the document with this object as the handler: the reader reports back through Start,
// Component, Track and Parameter, and Parameter stores the quality. Positive success codes are
// folded into LORN_OK.
int32_t TolvaneContainerWriter::SetValues(const ILornString* values) {
    if (values == nullptr) return LORN_E_INVALIDARG;
    return Guarded([&]() -> int32_t {
        if (!m_ComponentFactory) return LORN_E_POINTER;
        LornPtr<IParametersReader> reader;
        lorncheck(m_ComponentFactory->CreateInstance(CompID_ParametersReader, nullptr, IID_IParametersReader,
                                                     reader.OutArg()));
        if (!reader) return LORN_E_UNEXPECTED;
        LornPtr<IParametersHandler> handler;
        lorncheck(QueryInterface(IID_IParametersHandler, handler.OutArg()));
        lorncheck(reader->SetHandler(handler.get()));
        const int32_t result = reader->Parse(values);
        return result < 0 ? result : LORN_OK;
    });
}

// Clears what an earlier parse may have left, so no parameter counts until Component has named
// this writer.
int32_t TolvaneContainerWriter::Start() {
    m_bOwnComponent = false;
    return LORN_OK;
}

int32_t TolvaneContainerWriter::End() {
    m_bOwnComponent = false;
    return LORN_OK;
}

// Set anew for each component, so the parameters of a foreign one that follows ours are not taken.
int32_t TolvaneContainerWriter::Component(lornUID id) {
    m_bOwnComponent = IsEqualUID(id, CompID_TolvaneContainerWriter);
    return LORN_OK;
}

// Only track 0 carries the quality. Any other track switches parameters off until the next
// Component call.
int32_t TolvaneContainerWriter::Track(uint32_t number) {
    if (number != 0) m_bOwnComponent = false;
    return LORN_OK;
}

// A parameter that is not ours is answered with LORN_OK, since passing it over is not an error.
int32_t TolvaneContainerWriter::Parameter(lornUID id, ILornValue* value) {
    if (!m_bOwnComponent || !IsEqualUID(id, TolvaneParam_BitRateQuality) || value == nullptr) return LORN_OK;
    return Guarded([&]() -> int32_t {
        // A value shorter than a 32-bit number is passed over rather than read past its end.
        const void* data = value->GetData();
        if (data == nullptr || value->GetSize() < 4) return LORN_OK;
        uint32_t quality = 0;
        // Copied rather than read through a cast pointer, because the value's bytes come without a
        // promise of alignment.
        std::memcpy(&quality, data, 4);
        ApplyQuality(quality);
        return LORN_OK;
    });
}

// With null data the value is created but left unset, for the caller to fill. The factory must
// have been checked before, as it is used here without a test.
int32_t TolvaneContainerWriter::NewValue(const lornUID& type, const void* data, uint32_t size,
                                         LornPtr<ILornValue>& out) {
    LornPtr<ILornTypeDefinition> definition;
    lorncheck(m_ComponentFactory->GetTypeDefinition(type, IID_ILornTypeDefinition, definition.OutArg()));
    if (!definition) return LORN_E_UNEXPECTED;
    lorncheck(definition->CreateValue(&out));
    if (!out) return LORN_E_UNEXPECTED;
    if (data != nullptr) lorncheck(out->SetValue(type, data, size, 0));
    return LORN_OK;
}

// Reads the host settings on first need, then answers by parameter id. On failure *out stays null;
// on success the caller owns one reference.
int32_t TolvaneContainerWriter::GetMediaWriterParameter(lornUID id, ILornValue** out) {
    if (out == nullptr) return LORN_E_POINTER;
    *out = nullptr;
    return Guarded([&]() -> int32_t {
        if (!m_ComponentFactory) return LORN_E_POINTER;
        if (!m_bHostSettingsRead) lorncheck(ReadHostSettings());
        // One value of each type the answers use; the matching one is filled and handed out.
        LornPtr<ILornValue> sint32, uid, array;
        lorncheck(NewValue(LornTypeID_SInt32, nullptr, 0, sint32));
        lorncheck(NewValue(LornTypeID_UID, nullptr, 0, uid));
        lorncheck(NewValue(LornTypeID_Int32Array, nullptr, 0, array));
        // The pointer returned is borrowed from `sint32`; the reference for the caller is added
        // once, at the end.
        auto number = [&](int32_t value) {
            lorncheck(sint32->SetValue(LornTypeID_SInt32, &value, 4, 0));
            return sint32.get();
        };
        ILornValue* answer = nullptr;
        if (IsEqualUID(id, Vesk_Halvo_ExportVolumeVideoFormat_ID)) {
            int32_t format = 0;
            // Heights below 720, such as 486, give 1; 1080 gives 1 when progressive and 2 when
            // interlaced; 720 gives 3. Any other height, such as 900, ends in the
            // unknown-parameter code.
            if (m_HostImageHeight < 720) format = 1;
            else if (m_HostImageHeight == 1080) format = m_HostIsProgressive != 0 ? 1 : 2;
            else if (m_HostImageHeight == 720) format = 3;
            else return kUnknownParameter;  // no format for such a project
            answer = number(format);
        } else if (IsEqualUID(id, Vesk_Halvo_ExportVolumeVideoSampleRate_ID)) {
            if (m_HostImageHeight == 720) {
                // 720-line pictures are delivered at their field rate.
                int32_t& n = m_HostEditRate[0];
                if (n == 30000) n = 60000;
                else if (n == 30) n = 60;
                else if (n == 25) n = 50;
            }
            // Eight bytes: the numerator and the denominator, 32 bits each.
            lorncheck(array->SetValue(LornTypeID_Int32Array, m_HostEditRate, 8, 0));
            answer = array.get();
        } else if (IsEqualUID(id, Vesk_Halvo_ExportVolumeVideoEssenceCoding_ID)) {
            lornUID kValUID{0x04010201, 0, 0, {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01}};
            lorncheck(uid->SetValue(LornTypeID_UID, &kValUID, 16, 0));
            answer = uid.get();
        } else if (IsEqualUID(id, Vesk_Halvo_ExportVolumeAudioSampleRate_ID)) {
            answer = number(48000);
        } else if (IsEqualUID(id, Vesk_Halvo_ExportVolumeAudioBitDepth_ID)) {
            answer = number(24);
        } else if (IsEqualUID(id, Vesk_Halvo_ExportVolumeAudioMixFormat_ID)) {
            answer = number(1);
        } else if (IsEqualUID(id, Vesk_Halvo_ExportVolumeAudioEssenceCoding_ID)) {
            const lornUID none{};
            lorncheck(uid->SetValue(LornTypeID_UID, &none, 16, 0));
            answer = uid.get();
        } else {
            return kUnknownParameter;
        }
        // The three local pointers release their values on return; this reference keeps the answer
        // alive for the caller.
        answer->AddRef();
        *out = answer;
        return LORN_OK;
    });
}

int32_t TolvaneContainerWriter::SetMediaWriterParameter(lornUID, ILornValue*) { return kUnknownParameter; }

}  // namespace Vesk::Impl
