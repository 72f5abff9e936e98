// The volume writer's parameter document: what it offers the user (formats, bit depth, cards or a
// folder), the fixed default values, the values read back, and the host's direct queries.
#include <cstring>
#include <string>

#include "frame/ids_kivo.h"
#include "frame/lorncheck.h"
#include "frame/lornids.h"
#include "frame/utf16_constants.h"
#include "host_information.h"
#include "kivo_component.h"
#include "kivo_media_volume_writer.h"

namespace Vesk {

// One entry per text the parameter document can show: the constant's name, then its English text.
// The two can differ: DVCPRO100_1080i_59_97 reads "DVCPRO 100 1080i/59.94" on screen. Controls
// that need no caption of their own, such as the radio pair, carry an empty text.
#define KIVO_WRITER_TEXTS(X)                                                                                  \
    X(KIVO_FILE_FORMAT, "File Format") X(KIVO_OPATOM, "Kivo Format") X(KIVO_VIDEO_FORMAT, "Video Format")    \
    X(KIVO_AUDIO_BIT_DEPTH, "Audio Bit Depth") X(KIVO_AUDIO_16BIT_DEPTH, "16 Bit")                          \
    X(KIVO_AUDIO_24BIT_DEPTH, "24 Bit") X(KIVO_RADIO, "") X(KIVO_VOLUME_GROUP, "") X(KIVO_CARD_SIZES, "")    \
    X(KIVO_CARD_RADIO, "Kivo Card") X(KIVO_FOLDER_RADIO, "Folder") X(KIVO_GROUP, "Export To:")               \
    X(KIVO_CARD_EMPTY, "Empty slot") X(KIVO_FOLDER, "Folder:") X(KIVO_NONE_CARD, "None")                     \
    X(KIVO_8G_CARD, "8G Card") X(KIVO_16G_CARD, "16G Card") X(KIVO_32G_CARD, "32G Card")                     \
    X(KIVO_64G_CARD, "64G Card") X(NOT_SUPPORTED, "Not Supported")                                           \
    X(KivoParamSet_DefaultParamSet_Name, "Default parameters set")                                           \
    X(DVCPRO100_1080i_59_97, "DVCPRO 100 1080i/59.94") X(DVCPRO100_1080i_50, "DVCPRO 100 1080i/50")          \
    X(AVC50_1080i_59_97, "AVCIntra 50 1080i/59.94") X(AVC50_1080i_50, "AVCIntra 50 1080i/50")                \
    X(AVC100_1080i_59_97, "AVCIntra 100 1080i/59.94") X(AVC100_1080i_50, "AVCIntra 100 1080i/50")            \
    X(AVCLongG25_1080i_59_97, "AVC-LongG422 25 1080i/59.94") X(AVCLongG25_1080i_50, "AVC-LongG422 25 1080i/50") \
    X(AVCLongG50_1080i_59_97, "AVC-LongG422 50 1080i/59.94") X(AVCLongG50_1080i_50, "AVC-LongG422 50 1080i/50") \
    X(AVC50_1080p_29_97, "AVCIntra 50 1080p/29.97") X(AVC50_1080p_25, "AVCIntra 50 1080p/25")                \
    X(AVC100_1080p_29_97, "AVCIntra 100 1080p/29.97") X(AVC100_1080p_25, "AVCIntra 100 1080p/25")            \
    X(AVC50_1080p_23_98, "AVCIntra 50 1080p/23.98") X(AVC100_1080p_23_98, "AVCIntra 100 1080p/23.98")        \
    X(DVCPRO100_720p_59_94, "DVCPRO 100 720p/59.94") X(DVCPRO100_720p_50, "DVCPRO 100 720p/50")              \
    X(AVC50_720p_59_94, "AVCIntra 50 720p/59.94") X(AVC50_720p_50, "AVCIntra 50 720p/50")                    \
    X(AVC100_720p_59_94, "AVCIntra 100 720p/59.94") X(AVC100_720p_50, "AVCIntra 100 720p/50")                \
    X(AVC50_720p_29_97, "AVCIntra 50 720p/29.97") X(AVC50_720p_25, "AVCIntra 50 720p/25")                    \
    X(AVC100_720p_29_97, "AVCIntra 100 720p/29.97") X(AVC100_720p_25, "AVCIntra 100 720p/25")                \
    X(AVC50_720p_23_98, "AVCIntra 50 720p/23.98") X(AVC100_720p_23_98, "AVCIntra 100 720p/23.98")            \
    X(DV_29_97, "DV 29.97i") X(DV_25, "DV 50i") X(DVCPRO25_29_97, "DVCPRO 25 29.97i")                        \
    X(DVCPRO25_25, "DVCPRO 25 50i") X(DVCPRO50_29_97, "DVCPRO 50 29.97i") X(DVCPRO50_25, "DVCPRO 50 50i")    \
    X(AVC200_1080i_59_97, "AVCIntra 200 1080i/59.94") X(AVC200_1080i_50, "AVCIntra 200 1080i/50")            \
    X(AVC200_1080p_29_97, "AVCIntra 200 1080p/29.97") X(AVC200_1080p_25, "AVCIntra 200 1080p/25")            \
    X(AVC200_1080p_23_98, "AVCIntra 200 1080p/23.98") X(AVC200_720p_59_94, "AVCIntra 200 720p/59.94")        \
    X(AVC200_720p_50, "AVCIntra 200 720p/50")

// CFSTR accepts only a string literal, so the second field of an entry can't be a variable or a
// computed string.
#define KIVO_WRITER_TEXT(name, text) const lornUTF16LiteralToUTF16 name(CFSTR(text));
KIVO_WRITER_TEXTS(KIVO_WRITER_TEXT)
#undef KIVO_WRITER_TEXT

namespace Impl {

namespace {

// Returned for a parameter id that GetMediaWriterParameter does not answer. The cast is needed
// because 0xA000006A lies above the int32_t range; as a signed number it is negative, so a test
// for values below zero sees a failure.
constexpr int32_t kUnknownParameter = static_cast<int32_t>(0xA000006Au);

// The video formats offered for a host format and edit-rate numerator (0: any rate), in order.
struct FormatChoices {
    // Compared with the code that HostInformation::GetSupportedVideoFormat reports.
    int32_t hostFormat;
    // Only the numerator of the host's edit rate is compared; the denominator plays no part in the
    // choice.
    int32_t numerator;
    // Unfilled places are null through aggregate initialization, and the reader stops at the first
    // null. A row with all five places filled has no null, so a reader must also stop at five.
    const lornUTF16LiteralToUTF16* choices[5];
};

// Order matters twice. The first label of a row is the one preselected, and a label's position
// plus one is the number it is offered under. For host format 1 at numerator 25, "AVCIntra 50
// 1080p/25" is choice 1 and selected, and "AVCIntra 100 1080p/25" is choice 2. Inserting a label
// in the middle of a row renumbers those after it.
const FormatChoices kFormatChoices[] = {
    {1, 30000, {&AVC50_1080p_29_97, &AVC100_1080p_29_97}},
    {1, 25, {&AVC50_1080p_25, &AVC100_1080p_25}},
    {1, 24000, {&AVC50_1080p_23_98, &AVC100_1080p_23_98}},
    {2, 25, {&DVCPRO100_1080i_50, &AVC50_1080i_50, &AVC100_1080i_50, &AVCLongG25_1080i_50, &AVCLongG50_1080i_50}},
    {2, 30000,
     {&DVCPRO100_1080i_59_97, &AVC50_1080i_59_97, &AVC100_1080i_59_97, &AVCLongG25_1080i_59_97,
      &AVCLongG50_1080i_59_97}},
    {3, 60000, {&DVCPRO100_720p_59_94, &AVC50_720p_59_94, &AVC100_720p_59_94}},
    {3, 50, {&DVCPRO100_720p_50, &AVC50_720p_50, &AVC100_720p_50}},
    {3, 30000, {&AVC50_720p_29_97, &AVC100_720p_29_97}},
    {3, 25, {&AVC50_720p_25, &AVC100_720p_25}},
    {3, 24000, {&AVC50_720p_23_98, &AVC100_720p_23_98}},
    {5, 0, {&DV_25, &DVCPRO25_25, &DVCPRO50_25}},
    {7, 0, {&DV_29_97, &DVCPRO25_29_97, &DVCPRO50_29_97}},
};

// Returns the first matching row, or null when the host's combination has none. Format 3 at 50
// finds the DVCPRO 100 720p/50 row, format 5 matches at any rate, and format 2 at 24000 gives
// null, which the caller turns into "Not Supported". The pointer refers to the constant table, so
// the caller neither frees it nor needs to copy the row.
const FormatChoices* ChoicesFor(int32_t hostFormat, int32_t numerator) {
    for (const FormatChoices& row : kFormatChoices) {
        if (row.hostFormat == hostFormat && (row.numerator == 0 || row.numerator == numerator)) {
            return &row;
        }
    }
    return nullptr;
}

// A host string of a label constant, or of UTF-8 text; an empty label is an empty string.
VeskString Label(const lornUTF16LiteralToUTF16& text) {
    VeskString label(static_cast<const uint16_t*>(text));
    // A null string here is taken as a failed allocation. The helper returns the string itself and
    // has no room for an error code, so the code is thrown as an int; callers build their labels
    // inside Guarded.
    if (label.InArg() == nullptr) {
        throw static_cast<int>(LORN_E_OUTOFMEMORY);
    }
    return label;
}

// Overload for text put together at run time, such as a card's caption, with the same rule for a
// null result.
VeskString Label(const std::string& utf8) {
    VeskString label(utf8.c_str());
    if (label.InArg() == nullptr) {
        throw static_cast<int>(LORN_E_OUTOFMEMORY);
    }
    return label;
}

}  // namespace

// Makes a typed host value in a fixed order: look up the type definition, create an empty value
// from it, initialize it, then copy in `size` bytes from `data`. The pointer checks after
// successful calls catch a host that reports success but hands out nothing. A missing factory
// comes back as a return code, so callers wrap the call in lorncheck.
int32_t KivoMediaVolumeWriter::NewValue(const lornUID& typeId, const void* data, uint32_t size,
                                        LornPtr<ILornValue>& out) {
    if (!m_Factory) {
        return LORN_E_POINTER;
    }
    LornPtr<ILornTypeDefinition> type;
    lorncheck(m_Factory->GetTypeDefinition(typeId, IID_ILornTypeDefinition, type.OutArg()));
    if (!type) {
        return LORN_E_POINTER;
    }
    lorncheck(type->CreateValue(&out));
    if (!out) {
        return LORN_E_POINTER;
    }
    lorncheck(out->Initialize());
    lorncheck(out->SetValue(typeId, data, size, 0));
    return LORN_OK;
}

// Finds out whether the host has the fourth writer interface by creating a writer and dropping it
// again when `trial` goes out of scope. It dereferences m_Factory without a test, so the caller
// must check that first. Only LORN_OK counts as a yes; another success code would count as a no.
bool KivoMediaVolumeWriter::HostOffersWriter4() {
    LornPtr<IParametersWriter4> trial;
    return m_Factory->CreateInstance(CompID_ParametersWriter, nullptr, IID_IParametersWriter4, trial.OutArg()) ==
           LORN_OK;
}

// Builds the whole description in one pass over a writer: the header, the video, file and audio
// choices, the outer group with the radio pair, the inner group with card slots and folder, then
// the default values, and last Finish, which fills `out`. The writer's calls depend on their
// order: a choice or a default value names no parameter and so has to follow the declaration it
// belongs to.
int32_t KivoMediaVolumeWriter::GetParameterInfos(ILornString** out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    return Guarded([&] {
        // The card list comes first because the slot rows further down take their captions from
        // m_Cards.
        BuildKivoCardList(false);
        if (!m_Factory) {
            // The casts give each return of the lambda the same type; without them return type
            // deduction could fail.
            return static_cast<int32_t>(LORN_E_POINTER);
        }
        HostInformation host(m_Factory);
        // The format is kept in a member, while the edit rate is needed only for picking the
        // choices below.
        lorncheck(host.GetSupportedVideoFormat(&m_HostVideoFormat));
        lornRational32 rate{};
        lorncheck(host.GetSupportedVideoEditRate(&rate));
        LornPtr<IParametersWriter3> writer;
        lorncheck(m_Factory->CreateInstance(CompID_ParametersWriter, nullptr, IID_IParametersWriter3,
                                            writer.OutArg()));
        if (!writer) {
            return static_cast<int32_t>(LORN_E_POINTER);
        }
        lorncheck(writer->Begin(CompID_KivoMediaVolumeWriter, 1.0f));
        lorncheck(writer->Track(0));
        lorncheck(writer->BeginDescriptions(1.0f));

        // The same text serves as both label arguments. The caller's temporary label lives until
        // the end of the full call, so the raw string passed on stays valid.
        auto declare = [&](const lornUID& id, const VeskString& label, const lornUID& type) {
            lorncheck(writer->DeclareParameter(id, label.InArg(), label.InArg(), 0, type));
        };
        auto choice = [&](const lornUTF16LiteralToUTF16& label, int32_t number, int32_t selected) {
            lorncheck(writer->AddChoice(Label(label).InArg(), number, selected));
        };
        // Returns the owning pointer, not a raw one, so that a call such as uint32Value(0).get()
        // inside an argument list keeps the value alive until AddDependency returns.
        auto uint32Value = [&](uint32_t number) {
            LornPtr<ILornValue> value;
            lorncheck(NewValue(LornTypeID_UInt32, &number, 4, value));
            return value;
        };
        // A Boolean travels as four bytes here, as it does in WriteValues, and Parameter likewise
        // passes over values shorter than four bytes.
        auto falseDefault = [&] {
            const uint32_t no = 0;
            LornPtr<ILornValue> value;
            lorncheck(NewValue(LornTypeID_Boolean, &no, 4, value));
            lorncheck(writer->SetDefaultValue(value.get()));
        };

        declare(KIVO_VIDEO_FORMAT_UID, Label(KIVO_VIDEO_FORMAT), VeskTypeID_Discrete);
        // With host format 3 and numerator 60000 the user sees DVCPRO 100 as choice 1,
        // preselected, then AVCIntra 50 as 2 and AVCIntra 100 as 3.
        if (const FormatChoices* row = ChoicesFor(m_HostVideoFormat, rate.numerator)) {
            for (int32_t i = 0; i < 5 && row->choices[i] != nullptr; ++i) {
                choice(*row->choices[i], i + 1, i == 0 ? 1 : 0);
            }
        } else {
            // The parameter is declared before the lookup, so an unknown combination still gives
            // it one selected entry instead of an empty list.
            choice(NOT_SUPPORTED, 1, 1);
        }
        declare(KIVO_FILE_FORMAT_UID, Label(KIVO_FILE_FORMAT), VeskTypeID_Discrete);
        choice(KIVO_OPATOM, 1, 1);
        declare(KIVO_AUDIO_BIT_DEPTH_UID, Label(KIVO_AUDIO_BIT_DEPTH), VeskTypeID_Discrete);
        choice(KIVO_AUDIO_16BIT_DEPTH, 1, 1);
        choice(KIVO_AUDIO_24BIT_DEPTH, 2, 0);

        const VeskString group = Label(KIVO_GROUP);
        // Opens the outer group; the radio pair, the inner group and all that it holds sit inside,
        // up to the second EndGroup.
        lorncheck(writer->BeginGroup(KIVO_GROUP_UID, group.InArg(), group.InArg(), 1));
        lorncheck(writer->SetColumns(2, 2));
        declare(KIVO_RADIO_UID, Label(KIVO_RADIO), VeskTypeID_Discrete);
        lorncheck(writer->SetAlignment(1, 1));
        choice(KIVO_CARD_RADIO, 1, 1);
        choice(KIVO_FOLDER_RADIO, 2, 0);
        // The card slots belong to "Kivo Card", the folder and the card size to "Folder".
        for (const lornUID& slot : CARD_UID) {
            // The first argument is the radio's choice number, 1 for the card and 2 for the
            // folder. Value 0 goes with the choice a target belongs to and value 1 with the other,
            // so the slots get 0 under choice 1 and 1 under choice 2, and the folder targets below
            // get the reverse. These calls name targets that are declared only later, but must
            // themselves follow the radio's declaration.
            lorncheck(writer->AddDependency(1, &slot, uint32Value(0).get(), 1));
            lorncheck(writer->AddDependency(2, &slot, uint32Value(1).get(), 1));
        }
        for (const lornUID* target : {&KIVO_FOLDER_UID, &KIVO_CARD_SIZES_UID}) {
            lorncheck(writer->AddDependency(2, target, uint32Value(0).get(), 1));
            lorncheck(writer->AddDependency(1, target, uint32Value(1).get(), 1));
        }
        const VeskString volumeGroup = Label(KIVO_VOLUME_GROUP);
        lorncheck(writer->BeginGroup(KIVO_VOLUME_GROUP_UID, volumeGroup.InArg(), volumeGroup.InArg(), 1));

        bool fourth = false;
        LornPtr<IParametersWriter4> writer4;
        // The fourth interface is optional: a failed query or a refused layout option is no error,
        // it only leaves `fourth` false, and each slot then starts a row of its own.
        if (writer->QueryInterface(IID_IParametersWriter4, writer4.OutArg()) >= 0 && writer4) {
            fourth = writer4->SetLayoutOption(1, 1) >= 0;
        }
        for (size_t i = 0; i < kCardSlots; ++i) {
            if (!fourth) {
                lorncheck(writer->BeginRow(1));
            }
            // The loop runs over the slots, not the cards, so each slot id gets declared. With two
            // cards, slots 0 and 1 describe them and the rest read "Empty slot"; cards beyond
            // kCardSlots are not shown.
            if (i < m_Cards.size()) {
                const _KivoCardInfo& card = *m_Cards[i];
                // The caption is path, serial in brackets, then size text: path P, serial S and
                // size T give "P [S] T".
                declare(CARD_UID[i], Label(card.path + " [" + card.serial + "] " + card.sizeText), LornTypeID_Boolean);
            } else {
                declare(CARD_UID[i], Label(KIVO_CARD_EMPTY), LornTypeID_Boolean);
                lorncheck(writer->AddDependency(8, nullptr, nullptr, 1));
            }
            lorncheck(writer->SetColumns(4));
            falseDefault();
        }
        lorncheck(writer->BeginRow(1));
        declare(KIVO_FOLDER_UID, Label(KIVO_FOLDER), VeskTypeID_FilePath);
        declare(KIVO_CARD_SIZES_UID, Label(KIVO_CARD_SIZES), VeskTypeID_Discrete);
        choice(KIVO_NONE_CARD, 1, 1);
        // Closes the inner group, and the next call the outer one; the pair must match the two
        // BeginGroup calls above.
        lorncheck(writer->EndGroup());
        lorncheck(writer->EndGroup());
        // The defaults go into the same document, so they have to be written before Finish closes
        // it.
        lorncheck(WriteValues(writer.get()));
        lorncheck(writer->Finish(out));
        return static_cast<int32_t>(LORN_OK);
    });
}

// Writes the default parameter set into a writer that the caller has already begun and put on
// track 0; the caller also calls Finish. GetParameterInfos and GetValues share it, so both
// documents carry the same defaults. It takes the base interface, which lets it serve the plain
// writer as well as the third version.
int32_t KivoMediaVolumeWriter::WriteValues(IParametersWriter* writer) {
    return Guarded([&] {
        const VeskString name = Label(KivoParamSet_DefaultParamSet_Name);
        lorncheck(writer->BeginParameterSet(KIVO_ParamSet_UID, name.InArg(), 1.0f, 1, 0));
        auto write = [&](const lornUID& id, const lornUID& type, const void* data, uint32_t size) {
            LornPtr<ILornValue> value;
            lorncheck(NewValue(type, data, size, value));
            lorncheck(writer->WriteParameter(id, value.get()));
        };
        // One zero serves the UInt32 and the Boolean values, since both are passed as four bytes.
        const uint32_t zero = 0;
        for (const lornUID* id : {&KIVO_FILE_FORMAT_UID, &KIVO_VIDEO_FORMAT_UID, &KIVO_AUDIO_BIT_DEPTH_UID,
                                  &KIVO_RADIO_UID}) {
            write(*id, LornTypeID_UInt32, &zero, 4);
        }
        // All slots are written, with or without a card in them, so the set of ids does not depend
        // on what is mounted.
        for (const lornUID& slot : CARD_UID) {
            write(slot, LornTypeID_Boolean, &zero, 4);
        }
        static const char kFolder[] = "/Users";
        // The length leaves out the terminating zero: "/Users" is passed as 6 bytes.
        write(KIVO_FOLDER_UID, LornTypeID_UTF8String, kFolder, static_cast<uint32_t>(std::strlen(kFolder)));
        write(KIVO_CARD_SIZES_UID, LornTypeID_UInt32, &zero, 4);
        return static_cast<int32_t>(LORN_OK);
    });
}

// Writes the defaults alone, not the values last read into the members. It needs neither the card
// list nor the host's format, and the base writer interface is enough.
int32_t KivoMediaVolumeWriter::GetValues(ILornString** out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    if (!m_Factory) {
        return LORN_E_POINTER;
    }
    return Guarded([&] {
        LornPtr<IParametersWriter> writer;
        lorncheck(m_Factory->CreateInstance(CompID_ParametersWriter, nullptr, IID_IParametersWriter,
                                            writer.OutArg()));
        if (!writer) {
            return static_cast<int32_t>(LORN_E_POINTER);
        }
        lorncheck(writer->Begin(CompID_KivoMediaVolumeWriter, 1.0f));
        lorncheck(writer->Track(0));
        lorncheck(WriteValues(writer.get()));
        lorncheck(writer->Finish(out));
        return static_cast<int32_t>(LORN_OK);
    });
}

// Passes this object along as the receiver of the values; Start, Component and Parameter below
// store them in the members.
int32_t KivoMediaVolumeWriter::SetValues(const ILornString* values) {
    return ReadParameterValues(m_Factory.get(), *this, values);
}

// Clears the numbers of an earlier read. With m_ComponentMatches false, Parameter ignores
// everything until Component has seen this writer's id. The folder text and the cards' selected
// flags are not touched here and keep what they hold until a value replaces them.
int32_t KivoMediaVolumeWriter::Start() {
    m_ComponentMatches = false;
    m_FileFormat = 0;
    m_VideoFormat = 0;
    m_AudioBitDepth = 0;
    m_CardSize = 0;
    m_ExportToFolder = 0;
    return LORN_OK;
}

// A foreign component is no error: the call still succeeds, and the flag makes Parameter skip the
// values that follow.
int32_t KivoMediaVolumeWriter::Component(lornUID componentId) {
    m_ComponentMatches = IsEqualUID(componentId, CompID_KivoMediaVolumeWriter);
    return LORN_OK;
}

// Stores one value in the member its id names. It returns LORN_OK in all cases, also when the
// guarded part fails or the id is unknown, so one bad value does not stop the reading of the rest.
int32_t KivoMediaVolumeWriter::Parameter(lornUID id, ILornValue* value) {
    // A value too short for what it should hold is passed over rather than read past its end.
    if (!m_ComponentMatches || value == nullptr || value->GetData() == nullptr || value->GetSize() < 4) {
        return LORN_OK;
    }
    Guarded([&] {
        const uint8_t* data = static_cast<const uint8_t*>(value->GetData());
        const uint32_t size = value->GetSize();
        uint32_t number = 0;
        // Copied byte by byte because the host's data need not be aligned for a uint32_t. The size
        // check above guarantees the four bytes.
        std::memcpy(&number, data, 4);
        if (IsEqualUID(id, KIVO_FILE_FORMAT_UID)) {
            m_FileFormat = number;
        } else if (IsEqualUID(id, KIVO_VIDEO_FORMAT_UID)) {
            m_VideoFormat = number;
        } else if (IsEqualUID(id, KIVO_AUDIO_BIT_DEPTH_UID)) {
            m_AudioBitDepth = number;
        } else if (IsEqualUID(id, KIVO_RADIO_UID)) {
            // A host with the fourth writer interface numbers the folder choice 1, older ones 2.
            const uint32_t folder = m_Factory && HostOffersWriter4() ? 1 : 2;
            // With the fourth interface, 1 means folder and 0 does not; without it, 2 means folder
            // and 1 does not.
            m_ExportToFolder = number == folder ? 1 : 0;
        } else if (IsEqualUID(id, KIVO_FOLDER_UID)) {
            // The text follows the value's first four bytes.
            const char* text = reinterpret_cast<const char*>(data + 4);
            // The size is at least 4 here, so the subtraction cannot wrap. strnlen stops at a zero
            // byte or at the end of the data: a 10-byte value leaves room for 6 characters, enough
            // for "/Users", and a 4-byte one gives an empty text.
            m_Folder = VeskStringUtils::CreateVeskString(text, static_cast<int32_t>(strnlen(text, size - 4)));
        } else if (IsEqualUID(id, KIVO_CARD_SIZES_UID)) {
            m_CardSize = number;
        } else {
            // A slot value is matched to a card by the card's uid, not by its position, so the
            // card list must have been built before. A slot id that no card carries changes
            // nothing.
            for (const lornUID& slot : CARD_UID) {
                if (!IsEqualUID(id, slot)) {
                    continue;
                }
                for (const auto& card : m_Cards) {
                    if (IsEqualUID(card->uid, id)) {
                        card->selected = number != 0;
                    }
                }
            }
        }
        return static_cast<int32_t>(LORN_OK);
    });
    return LORN_OK;
}

// Answers one query by id, from the host's settings, the values read earlier or a fixed number.
// `out` is written only at the very end, so a failed or unknown query leaves the caller's pointer
// as it was.
int32_t KivoMediaVolumeWriter::GetMediaWriterParameter(lornUID id, ILornValue** out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    if (!m_Factory) {
        return LORN_E_POINTER;
    }
    return Guarded([&] {
        // Runs before the id is looked at: a factory without one of these three types fails the
        // call for each id, even one that needs another type.
        for (const lornUID* type : {&LornTypeID_SInt32, &LornTypeID_UID, &LornTypeID_Int32Array}) {
            LornPtr<ILornTypeDefinition> definition;
            lorncheck(m_Factory->GetTypeDefinition(*type, IID_ILornTypeDefinition, definition.OutArg()));
        }
        // Owns the result until detach passes that reference to the caller; on an early exit it
        // releases whatever was made.
        LornPtr<ILornValue> value;
        auto sint32 = [&](int32_t number) { lorncheck(NewValue(LornTypeID_SInt32, &number, 4, value)); };
        HostInformation host(m_Factory);
        if (IsEqualUID(id, Vesk_Halvo_ExportVolumeVideoFormat_ID)) {
            int32_t format = 0;
            lorncheck(host.GetSupportedVideoFormat(&format));
            sint32(format);
        } else if (IsEqualUID(id, Vesk_Halvo_ExportVolumeVideoSampleRate_ID)) {
            lornRational32 rate{};
            lorncheck(host.GetSupportedVideoEditRate(&rate));
            // Numerator first, then denominator, as two 32-bit numbers in 8 bytes: a rate of
            // 30000/1001 becomes {30000, 1001}.
            const int32_t pair[2] = {rate.numerator, rate.denominator};
            lorncheck(NewValue(LornTypeID_Int32Array, pair, 8, value));
        } else if (IsEqualUID(id, Vesk_Halvo_ExportVolumeVideoEssenceCoding_ID)) {
            lorncheck(NewValue(LornTypeID_UID, &m_EssenceCoding, 16, value));
        } else if (IsEqualUID(id, Vesk_Halvo_ExportVolumeAudioSampleRate_ID)) {
            sint32(48000);
        } else if (IsEqualUID(id, Vesk_Halvo_ExportVolumeAudioBitDepth_ID)) {
            // Only the stored value 1 gives 24 bits; the 0 that Start sets, like other numbers,
            // gives 16.
            sint32(m_AudioBitDepth == 1 ? 24 : 16);
        } else if (IsEqualUID(id, Vesk_Halvo_ExportVolumeAudioMixFormat_ID)) {
            sint32(1);
        } else if (IsEqualUID(id, Vesk_Halvo_ExportVolumeAudioEssenceCoding_ID)) {
            const lornUID none{};
            lorncheck(NewValue(LornTypeID_UID, &none, 16, value));
        } else {
            return kUnknownParameter;
        }
        *out = value.detach();
        return static_cast<int32_t>(LORN_OK);
    });
}

}  // namespace Impl
}  // namespace Vesk
