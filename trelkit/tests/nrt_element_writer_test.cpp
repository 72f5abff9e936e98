// The coder's element and item writers: exact events, namespaces and dark acquisition items.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include "nrt_test_support.h"
#include "trelkit/nrt/element_writer.h"
#include "trelkit/nrt/rates.h"
#include "trelkit/nrt/value_syntax.h"

namespace {

using nrt_test::Assertion;
using nrt_test::Failure;

using nrt_test::Recorder;

// Expected lists are written as a parenthesised Events, because the commas of a bare brace list
// would split the arguments of the EXPECT_EQ macro.
typedef std::vector<std::string> Events;

// A written name takes its namespace from the latest mapping pushed: none at first, then the cdl
// one with its prefix, then the default one, which shows no prefix. The name and value attributes
// stay in no namespace throughout.
TEST(NrtElementWriter, NamespacesAndElements) {
    Recorder recorder;
    NonRealTimeElementWriter writer(recorder);
    writer.openElement("Item", XMLAttributes());
    writer.closeElement("Item");
    writer.pushPrefixMapping("cdl", "urn:ASC:CDL:v1.01");
    // Empty text still produces a text event between start and end, so an empty element can be
    // told from one that was never given text.
    writer.writeTextElement("Slope", "");
    writer.pushPrefixMapping("", "urn:default");
    writer.writeItem("WhiteBalance", "");
    EXPECT_EQ(recorder.events, (Events{
                                   "start {}Item Item",
                                   "end {}Item Item",
                                   "map cdl=urn:ASC:CDL:v1.01",
                                   "start {urn:ASC:CDL:v1.01}Slope cdl:Slope",
                                   "text ''",
                                   "end {urn:ASC:CDL:v1.01}Slope cdl:Slope",
                                   "map =urn:default",
                                   "start {urn:default}Item Item {}name|name=WhiteBalance {}value|value=",
                                   "end {urn:default}Item Item",
                               }));
    // Closing an element removes no mapping, so both pushed ones are still on the stack.
    EXPECT_EQ(writer.namespaceStack().size(), 2u);
}

// Each dark item is stored as raw bytes under a key built from its 16-bit tag, and the writer
// turns those bytes into text with the formatter it is handed.
TEST(NrtElementWriter, DarkItems) {
    auto set = boost::make_shared<MetadataRoot>();
    Recorder recorder;
    NonRealTimeElementWriter writer(recorder);
    // An item is a start event followed by an end event, so the start with its attributes is the
    // last but one.
    auto lastItem = [&] { return recorder.events.size() >= 2 ? recorder.events[recorder.events.size() - 2] : ""; };
    const std::string prefix = "start {}Item Item {}name|name=";

    writer.writeDarkBooleanItem(set, 0xE104, "RotaryShutterMode", formatOnOff);
    EXPECT_TRUE(recorder.events.empty());  // absent: no item at all
    set->setDarkProperty(acquisitionItemKey(0xE104), {0x01});
    writer.writeDarkBooleanItem(set, 0xE104, "RotaryShutterMode", formatOnOff);
    EXPECT_EQ(lastItem(), prefix + "RotaryShutterMode {}value|value=ON");
    set->setDarkProperty(acquisitionItemKey(0xE104), {0x00});
    writer.writeDarkBooleanItem(set, 0xE104, "RotaryShutterMode", formatOnOff);
    EXPECT_EQ(lastItem(), prefix + "RotaryShutterMode {}value|value=OFF");

    // The two bytes are read high byte first: 00 AB gives 00AB, not AB00.
    set->setDarkProperty(acquisitionItemKey(0xE103), {0x00, 0xAB});
    writer.writeDarkUInt16Item(set, 0xE103, "CameraProcessDiscriminationCode", formatHex16);
    EXPECT_EQ(lastItem(), prefix + "CameraProcessDiscriminationCode {}value|value=00AB");
    // Again high byte first: 01 00 is 1 * 256 + 0 = 256.
    set->setDarkProperty(acquisitionItemKey(0xE105), {0x01, 0x00});
    writer.writeDarkUnsignedItem(set, 0xE105, "RawBlackCodeValue", formatUnsigned);
    EXPECT_EQ(lastItem(), prefix + "RawBlackCodeValue {}value|value=256");
    // The count is taken before the failing write, to show that the length is checked before any
    // event goes out.
    const size_t before = recorder.events.size();
    set->setDarkProperty(acquisitionItemKey(0xE103), {0x00, 0xAB, 0x01});
    EXPECT_EQ(Failure([&] { writer.writeDarkUInt16Item(set, 0xE103, "CameraProcessDiscriminationCode", formatHex16); }),
              Assertion("valid external length"));
    EXPECT_EQ(recorder.events.size(), before);

    // A rational is eight bytes, two big-endian 32-bit numbers: 0x10 is 16 and 9 is 9, hence 16/9.
    set->setDarkProperty(acquisitionItemKey(0xE101), {0, 0, 0, 0x10, 0, 0, 0, 9});
    writer.writeDarkRationalItem(set, 0xE101, "EffectiveMarkerCoverage", formatRational, '/');
    EXPECT_EQ(lastItem(), prefix + "EffectiveMarkerCoverage {}value|value=16/9");
    set->setDarkProperty(acquisitionItemKey(0xE102), {0, 0, 0, 0x10, 0, 0, 0, 9});
    writer.writeDarkRationalItem(set, 0xE102, "EffectiveMarkerAspectRatio", formatAspectRatio);
    EXPECT_EQ(lastItem(), prefix + "EffectiveMarkerAspectRatio {}value|value=16:9");
    // A zero denominator does not drop the item: it is written with an empty value, unlike an
    // absent property, which writes nothing.
    set->setDarkProperty(acquisitionItemKey(0xE102), {0, 0, 0, 0x10, 0, 0, 0, 0});
    writer.writeDarkRationalItem(set, 0xE102, "EffectiveMarkerAspectRatio", formatAspectRatio);
    EXPECT_EQ(lastItem(), prefix + "EffectiveMarkerAspectRatio {}value|value=");

    const KLVKey named = *findLabelByName("SceneLinear");
    set->setDarkProperty(acquisitionItemKey(0xE108), std::vector<unsigned char>(named.bytes, named.bytes + 16));
    writer.writeDarkLabelItem(set, 0xE108, "MonitoringCharacteristics", formatLabel);
    EXPECT_EQ(lastItem(), prefix + "MonitoringCharacteristics {}value|value=SceneLinear");
    // A label without a known name falls back to its 16 bytes as 32 upper-case hex digits.
    std::vector<unsigned char> other(16, 0xAB);
    set->setDarkProperty(acquisitionItemKey(0xE10B), other);
    writer.writeDarkLabelItem(set, 0xE10B, "MonitoringBaseCurve", formatLabel);
    std::string hex;
    for (int i = 0; i < 16; ++i) hex += "AB";
    EXPECT_EQ(lastItem(), prefix + "MonitoringBaseCurve {}value|value=" + hex);
}

}  // namespace
