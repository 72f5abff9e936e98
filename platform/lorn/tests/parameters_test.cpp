// The host's parameter documents: the writer's call log, its document, and the reader's callbacks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lorn/host.h"
#include "lorn/lorn_ids.h"
#include "lorn/lorn_parameters.h"
#include "lorn/lorn_xml.h"

namespace {

using namespace lorn::id;

// The braced text of the first three ids is also spelled out by hand in the refusal test's
// documents. For this one, 0x38448972, 0x172c, 0x47a0 and the bytes a3 7e 38 1e e7 49 37 a2 read
// {38448972-172c-47a0-a37e-381ee74937a2}.
constexpr lornUID kComponent{0x38448972, 0x172c, 0x47a0, {0xa3, 0x7e, 0x38, 0x1e, 0xe7, 0x49, 0x37, 0xa2}};
constexpr lornUID kSet{0x9d79fd54, 0x4f66, 0x45cc, {0xaf, 0xf5, 0x64, 0xc1, 0x10, 0xd2, 0x33, 0xec}};
constexpr lornUID kFormat{0x0bfcfd8b, 0xa46b, 0x4c98, {0xb9, 0xfb, 0x63, 0x5f, 0x8f, 0xc2, 0x17, 0x73}};
constexpr lornUID kRadio{0xfc82c6a0, 0xc930, 0x4551, {0xaf, 0xb3, 0xb3, 0xbf, 0x64, 0x97, 0xcd, 0xb1}};
constexpr lornUID kFolder{0x5d5955ab, 0x6749, 0x46bb, {0x87, 0x1e, 0xf6, 0x74, 0x05, 0x5a, 0x83, 0x17}};
constexpr lornUID kGroup{0x417ee7b2, 0x51e3, 0x45fd, {0x94, 0x26, 0x3e, 0x4b, 0xa2, 0xa2, 0x0a, 0x69}};

// The caller owns the returned reference and must Release it. The checks are EXPECTs because
// gtest's ASSERT macros need a function that returns void. The -1 stands in place of a byte
// length.
ILornString* MakeString(const std::string& text) {
    ILornString* string = nullptr;
    EXPECT_EQ(lorn::CreateString(&string), LORN_OK);
    string->SetText(kLornUTF8, text.c_str(), -1);
    return string;
}

// `data` is read in the type's own binary form and `size` is in bytes. The type definition is
// released before returning, so the value has to live on without this function's reference to it.
// The caller releases the value.
ILornValue* MakeValue(lorn::Host& host, const lornUID& type, const void* data, uint32_t size) {
    ILornTypeDefinition* definition = nullptr;
    EXPECT_EQ(host.Factory()->GetTypeDefinition(type, IID_ILornTypeDefinition, reinterpret_cast<void**>(&definition)),
              LORN_OK);
    ILornValue* value = nullptr;
    EXPECT_EQ(definition->CreateValue(&value), LORN_OK);
    EXPECT_EQ(value->Initialize(), LORN_OK);
    EXPECT_EQ(value->SetValue(type, data, size, 0), LORN_OK);
    definition->Release();
    return value;
}

// The expected log lines and the handler's records both go through this one formatter, so
// comparing them checks which id arrived, not how ids are spelled.
std::string UIDText(const lornUID& uid) { return lorn::FormatUID(uid); }

// Records the reader's callbacks in the writer log's notation.
class Handler final : public Vesk::IParametersHandler {
public:
    // No other interface is offered, so the reader has to work with the pointer given to
    // SetHandler.
    int32_t QueryInterface(const lornUID&, void**) override { return LORN_E_NOINTERFACE; }
    uint32_t AddRef() override { return ++refs; }
    // Never deletes: the handlers are local variables of the tests, and the count exists to be
    // compared after the reader is gone.
    uint32_t Release() override { return --refs; }

    int32_t Start() override { return Record("Start()"); }
    int32_t Component(lornUID id) override { return Record("Begin(" + UIDText(id) + ")"); }
    int32_t Track(uint32_t index) override { return Record("Track(" + std::to_string(index) + ")"); }
    // The version is left out of the record, so the reader's text has three arguments where the
    // writer's log line for the same set has five.
    int32_t ParameterSet(lornUID id, ILornString* name, float, int32_t flags) override {
        return Record("BeginParameterSet(" + UIDText(id) + ", \"" + name->GetUTF8Text() + "\", " +
                      std::to_string(flags) + ")");
    }
    // Copies the type and bytes out during the callback, so the test needs no reference to the
    // value afterwards. The recorded text names just the parameter's id; what it carried is
    // checked through `values`.
    int32_t Parameter(lornUID id, ILornValue* value) override {
        lornUID type{};
        value->GetTypeID(&type);
        const uint8_t* data = static_cast<const uint8_t*>(value->GetData());
        values.emplace_back(type, std::vector<uint8_t>(data, data + value->GetSize()));
        return Record("WriteParameter(" + UIDText(id) + ")");
    }
    int32_t End() override { return Record("End()"); }

    std::vector<std::string> calls;
    std::vector<std::pair<lornUID, std::vector<uint8_t>>> values;
    // The whole text of the call that is to fail, arguments included, such as "Track(0)".
    std::string failAt;
    // Starts at one for the test's own hold, so a reader that released whatever it added leaves it
    // at one again.
    uint32_t refs = 1;

private:
    // Records before comparing, so a call made to fail is still the last entry in `calls`.
    int32_t Record(const std::string& call) {
        calls.push_back(call);
        return call == failAt ? LORN_E_INVALIDARG : LORN_OK;
    }
};

// One sequence of writer calls is checked three ways: against the writer's log, by parsing the
// finished document as XML, and by what the reader calls back from it. Adding or moving a writer
// call shifts the log indices used below.
TEST(ParametersDocument, WriterLogAndDocumentRoundTripThroughTheReader) {
    lorn::Host host;
    void* out = nullptr;
    ASSERT_EQ(host.Factory()->CreateInstance(CompID_ParametersWriter, nullptr, IID_IParametersWriter3, &out), LORN_OK);
    Vesk::IParametersWriter3* writer = static_cast<Vesk::IParametersWriter3*>(out);
    Vesk::IParametersWriter4* writer4 = nullptr;
    // A second interface of the same writer with a reference of its own. Its SetLayoutOption call
    // lands in the same log, as entry 12 between SetDefaultValue and EndGroup.
    ASSERT_EQ(writer->QueryInterface(IID_IParametersWriter4, reinterpret_cast<void**>(&writer4)), LORN_OK);

    ILornString* format = MakeString("Video Format");
    // The quote, ampersand and angle brackets have special meaning in XML. The log must show them
    // raw, while the document must still parse.
    ILornString* choice = MakeString("AVCIntra 100 1080i/50 <&\">");
    ILornString* group = MakeString("Export To:");
    ILornString* empty = MakeString("");
    ILornString* setName = MakeString("Default parameters set");
    const uint32_t zero = 0;
    const uint32_t two = 2;
    const uint32_t one = 1;
    // The path holds two-byte UTF-8 characters. The letter t after \xa9 is no hexadecimal digit,
    // so the escape ends there.
    const char folder[] = "/Users/\xc3\xa9t\xc3\xa9";
    ILornValue* trigger = MakeValue(host, LornTypeID_UInt32, &one, 4);
    ILornValue* position = MakeValue(host, LornTypeID_UInt32, &two, 4);
    ILornValue* boolean = MakeValue(host, LornTypeID_Boolean, &zero, 4);
    // Leaves out the terminating zero: the array is 13 bytes long and the value gets 12, which is
    // what the reader must give back.
    ILornValue* path = MakeValue(host, LornTypeID_UTF8String, folder, sizeof folder - 1);

    ASSERT_EQ(writer->Begin(kComponent, 1.0f), LORN_OK);
    ASSERT_EQ(writer->Track(0), LORN_OK);
    ASSERT_EQ(writer->BeginDescriptions(1.0f), LORN_OK);
    ASSERT_EQ(writer->DeclareParameter(kFormat, format, format, 0, VeskTypeID_Discrete), LORN_OK);
    ASSERT_EQ(writer->AddChoice(choice, 1, 1), LORN_OK);
    ASSERT_EQ(writer->BeginGroup(kGroup, group, group, 1), LORN_OK);
    ASSERT_EQ(writer->SetColumns(2, 2), LORN_OK);
    ASSERT_EQ(writer->DeclareParameter(kRadio, empty, empty, 0, VeskTypeID_Discrete), LORN_OK);
    ASSERT_EQ(writer->SetAlignment(1, 1), LORN_OK);
    ASSERT_EQ(writer->AddDependency(2, &kFolder, trigger, 1), LORN_OK);
    // A dependency may come without a parameter and without a value; both are logged as null.
    ASSERT_EQ(writer->AddDependency(8, nullptr, nullptr, 1), LORN_OK);
    ASSERT_EQ(writer->SetDefaultValue(boolean), LORN_OK);
    ASSERT_EQ(writer4->SetLayoutOption(1, 1), LORN_OK);
    ASSERT_EQ(writer->EndGroup(), LORN_OK);
    ASSERT_EQ(writer->BeginParameterSet(kSet, setName, 1.0f, 1, 0), LORN_OK);
    ASSERT_EQ(writer->WriteParameter(kFormat, position), LORN_OK);
    ASSERT_EQ(writer->WriteParameter(kRadio, boolean), LORN_OK);
    ASSERT_EQ(writer->WriteParameter(kFolder, path), LORN_OK);
    // Misplaced calls are refused and logged with their answer.
    EXPECT_EQ(writer->AddChoice(choice, 2, 0), LORN_E_FAIL);
    // A null value is refused with a different answer from the misplaced call above, and neither
    // refusal may stop Finish from succeeding.
    EXPECT_EQ(writer->WriteParameter(kFormat, nullptr), LORN_E_POINTER);
    ILornString* document = nullptr;
    // Finish is called while the parameter set is still open; no separate call closes the set.
    ASSERT_EQ(writer->Finish(&document), LORN_OK);
    EXPECT_EQ(writer->Track(1), LORN_E_FAIL);  // nothing after the finish

    std::vector<lorn::ParametersWriterCall> log;
    ASSERT_EQ(lorn::ReadParametersWriterCalls(writer, &log), LORN_OK);
    // 18 accepted calls, the two refused ones, Finish itself and the refused Track(1) after it
    // make 22, so refused calls take up entries too.
    ASSERT_EQ(log.size(), 22u);
    const std::string component = UIDText(kComponent);
    EXPECT_EQ(log[0].operation, 1u);
    EXPECT_EQ(log[0].text, "Begin(" + component + ", 1)");
    EXPECT_EQ(log[4].text, "AddChoice(\"AVCIntra 100 1080i/50 <&\">\", 1, 1)");
    EXPECT_EQ(log[4].operation, 10u);
    EXPECT_EQ(log[6].text, "SetColumns(2, 2)");
    EXPECT_EQ(log[6].operation, 17u);
    // A value is logged as its type's name and its content: `trigger` holds 1 and reads UInt32 1.
    EXPECT_EQ(log[9].text, "AddDependency(2, " + UIDText(kFolder) + ", UInt32 1, 1)");
    EXPECT_EQ(log[10].text, "AddDependency(8, null, null, 1)");
    EXPECT_EQ(log[12].operation, 20u);
    EXPECT_EQ(log[14].text, "BeginParameterSet(" + UIDText(kSet) + ", \"Default parameters set\", 1, 1, 0)");
    EXPECT_EQ(log[17].text, "WriteParameter(" + UIDText(kFolder) + ", UTF8String \"" + folder + "\")");
    EXPECT_EQ(log[18].result, LORN_E_FAIL);
    EXPECT_EQ(log[19].result, LORN_E_POINTER);
    EXPECT_EQ(log[21].result, LORN_E_FAIL);

    // The document is XML the host's own DOM parser reads.
    ASSERT_EQ(host.Factory()->CreateInstance(CompID_LornXmlReader, nullptr, IID_ILornXmlParser, &out), LORN_OK);
    UTIL::ILornXmlParser* dom = static_cast<UTIL::ILornXmlParser*>(out);
    // An EXPECT, so that a failure prints the document and the parser is still released.
    EXPECT_EQ(dom->ParseText(document), LORN_OK) << document->GetUTF8Text();
    dom->Release();

    // The reader calls back what the writer's value calls carried, in order.
    ASSERT_EQ(host.Factory()->CreateInstance(CompID_ParametersReader, nullptr, IID_IParametersReader, &out), LORN_OK);
    Vesk::IParametersReader* reader = static_cast<Vesk::IParametersReader*>(out);
    Handler handler;
    EXPECT_EQ(reader->Parse(document), LORN_E_POINTER);  // no handler yet
    ASSERT_EQ(reader->SetHandler(&handler), LORN_OK);
    ASSERT_EQ(reader->Parse(document), LORN_OK);
    // Descriptions, groups, choices, dependencies and defaults lead to no callback; the component,
    // the track, the set and its values do. The refused calls leave no trace either: there are
    // three WriteParameter entries and no Track(1).
    const std::vector<std::string> expected = {
        "Start()",
        "Begin(" + component + ")",
        "Track(0)",
        "BeginParameterSet(" + UIDText(kSet) + ", \"Default parameters set\", 1)",
        "WriteParameter(" + UIDText(kFormat) + ")",
        "WriteParameter(" + UIDText(kRadio) + ")",
        "WriteParameter(" + UIDText(kFolder) + ")",
        "End()",
    };
    EXPECT_EQ(handler.calls, expected);
    ASSERT_EQ(handler.values.size(), 3u);
    EXPECT_EQ(handler.values[0].first, LornTypeID_UInt32);
    // The writer was given the number 2 as a uint32_t, and its four bytes come back lowest first.
    EXPECT_EQ(handler.values[0].second, (std::vector<uint8_t>{2, 0, 0, 0}));
    EXPECT_EQ(handler.values[1].first, LornTypeID_Boolean);
    EXPECT_EQ(handler.values[2].first, LornTypeID_UTF8String);
    EXPECT_EQ(std::string(handler.values[2].second.begin(), handler.values[2].second.end()), folder);

    // A failing callback ends the reading with its result.
    Handler stopping;
    stopping.failAt = "Track(0)";
    // Puts a second handler in the first one's place on the same reader, so the reference counts
    // below cover replacing a handler as well as releasing the reader.
    reader->SetHandler(&stopping);
    EXPECT_EQ(reader->Parse(document), LORN_E_INVALIDARG);
    // Nothing follows the failing call, not even End().
    EXPECT_EQ(stopping.calls.back(), "Track(0)");

    reader->Release();
    // Checked after the reader is released, since it may hold its current handler until then.
    EXPECT_EQ(handler.refs, 1u);
    EXPECT_EQ(stopping.refs, 1u);
    // The list's type is spelled out because the pointers have different interface types.
    // `writer4` and `writer` are two references to one object and are released separately.
    for (ILornUnknown* object : std::initializer_list<ILornUnknown*>{document, trigger, position, boolean, path, format,
                                                                      choice, group, empty, setName, writer4, writer}) {
        object->Release();
    }
}

TEST(ParametersDocument, ReaderRefusesForeignDocumentsWithoutCallingBack) {
    lorn::Host host;
    void* out = nullptr;
    ASSERT_EQ(host.Factory()->CreateInstance(CompID_ParametersReader, nullptr, IID_IParametersReader, &out), LORN_OK);
    Vesk::IParametersReader* reader = static_cast<Vesk::IParametersReader*>(out);
    Handler handler;
    reader->SetHandler(&handler);
    const std::string component = UIDText(kComponent);
    // In order: no XML, a foreign root element, an id without its closing brace, a track index
    // that is no number, hexadecimal data of two bytes, and data of the right form but with
    // characters that are not hexadecimal digits. The last three start with a good component id,
    // so the mistake lies deeper in the document.
    const char* documents[] = {
        "not xml",
        "<Other component=\"" "{38448972-172c-47a0-a37e-381ee74937a2}" "\"/>",
        "<Parameters component=\"{38448972-172c-47a0-a37e-381ee74937a2\"/>",
        "<Parameters component=\"{38448972-172c-47a0-a37e-381ee74937a2}\"><Track index=\"x\"/></Parameters>",
        "<Parameters component=\"{38448972-172c-47a0-a37e-381ee74937a2}\"><ParameterSet id=\"{9d79fd54-4f66-45cc-aff5-"
        "64c110d233ec}\" name=\"n\" version=\"1\" flags=\"1\"><Value id=\"{0bfcfd8b-a46b-4c98-b9fb-635f8fc21773}\" "
        "type=\"{4eb1a950-7103-11d6-a663-0030658a6504}\" data=\"0200\"/></ParameterSet></Parameters>",
        "<Parameters component=\"{38448972-172c-47a0-a37e-381ee74937a2}\"><ParameterSet id=\"{9d79fd54-4f66-45cc-aff5-"
        "64c110d233ec}\" name=\"n\" version=\"1\" flags=\"1\"><Value id=\"{0bfcfd8b-a46b-4c98-b9fb-635f8fc21773}\" "
        "type=\"{4eb1a950-7103-11d6-a663-0030658a6504}\" data=\"zz000000\"/></ParameterSet></Parameters>",
    };
    for (const char* text : documents) {
        ILornString* document = MakeString(text);
        // Any negative result counts as a refusal; the exact code is left open.
        EXPECT_LT(reader->Parse(document), 0) << text;
        document->Release();
    }
    // Not even Start() may have been recorded. The fourth document has a good component before its
    // bad track, so the reader must examine the whole document before it makes its first callback.
    EXPECT_TRUE(handler.calls.empty());
    reader->Release();
}

}  // namespace

namespace {

TEST(ParametersDocument, FourthWriterInterfaceCanBeWithheld) {
    lorn::Host host;
    // The switch is a free function and not tied to this host. Ending on false both checks that
    // the interface comes back and leaves it available to tests that run later in the process.
    for (bool withheld : {false, true, false}) {
        lorn::WithholdParametersWriter4(withheld);
        void* fourth = nullptr;
        const int32_t made = host.Factory()->CreateInstance(CompID_ParametersWriter, nullptr, IID_IParametersWriter4,
                                                            &fourth);
        EXPECT_EQ(made, withheld ? LORN_E_NOINTERFACE : LORN_OK) << withheld;
        // A refusal must leave the out pointer null.
        EXPECT_EQ(fourth == nullptr, withheld);
        if (fourth != nullptr) static_cast<Vesk::IParametersWriter4*>(fourth)->Release();
        // The third interface is answered either way.
        Vesk::IParametersWriter3* third = nullptr;
        ASSERT_EQ(host.Factory()->CreateInstance(CompID_ParametersWriter, nullptr, IID_IParametersWriter3,
                                                 reinterpret_cast<void**>(&third)),
                  LORN_OK);
        void* again = nullptr;
        // The switch must also hold for an object that was made through the third interface, not
        // just for creation.
        EXPECT_EQ(third->QueryInterface(IID_IParametersWriter4, &again), withheld ? LORN_E_NOINTERFACE : LORN_OK);
        if (again != nullptr) static_cast<Vesk::IParametersWriter4*>(again)->Release();
        third->Release();
    }
}

}  // namespace
