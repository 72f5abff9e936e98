// Descriptors, locators and sub-descriptors: construction values and their coding, locators absent,
// present-but-empty and parsed from an empty batch, values of the wrong length reported under their
// names with the value kept, byte layouts of the less common values, reports in property order, and a
// multiple descriptor with locators and sub-descriptors through the model coder, the header metadata
// writer and reader and the model parser.
#include <gtest/gtest.h>

#include <sstream>

#include "metadata_test_sets.h"
#include "structural_sets.h"
#include "trelkit/klv/reader.h"
#include "trelkit/klv/writer.h"
#include "trelkit/metadata/descriptors.h"
#include "trelkit/metadata/keys.h"
#include "trelkit/metadata/value_coding.h"
#include "trelkit/mxf/metadata_coding.h"

namespace {

using namespace klv_test;
using namespace metadata_test;
namespace keys = mxfkeys;


// The properties a new RGBA descriptor codes to, with its UID.
MXFPropertyMap RGBAProperties() {
    // Starting from what a new descriptor codes to gives a map with the required properties
    // present and valid. The tests then replace single entries and can put any report down to that
    // change.
    MXFPropertyMap properties = Coded(*boost::make_shared<RGBAPictureDescriptorFactory>(), RGBAPictureDescriptor::create());
    // A fixed UID takes the place of the one the created object had.
    properties[MetadataRootFactory::INSTANCE_UID_KEY] = UidBytes(Uid(1));
    return properties;
}

TEST(MetadataDescriptors, NewDescriptorsAndWhatTheyCode) {
    auto picture = PictureDescriptor::create();
    // 255 is the value of a frame layout that has not been set. It is coded like any other value,
    // as FF below.
    EXPECT_EQ(picture->getFrameLayout(), 255);
    EXPECT_EQ(picture->getStoredWidth(), 0u);
    EXPECT_EQ(picture->getAspectRatio().numerator, 0);
    EXPECT_EQ(picture->getAspectRatio().denominator, 0);
    // The line map starts with two zero entries and not empty, so it codes as a batch of count 2.
    EXPECT_EQ(picture->getVideoLineMap(), std::vector<int>({0, 0}));
    EXPECT_FALSE(picture->hasSignalStandard() || picture->hasDisplayWidth() || picture->hasColourPrimaries() ||
                 picture->hasLinkedTrackID() || picture->hasCodec() || picture->hasLocators());
    // The getter of an absent optional value fails and names the class that declares the property.
    // That is why the codec below is reported under FileDescriptor although a picture is asked.
    EXPECT_EQ(Failure([&] { picture->getDisplayWidth(); }), "assertion failure: PictureDescriptor.displayWidth is present");
    EXPECT_EQ(Failure([&] { picture->getCodec(); }), "assertion failure: FileDescriptor.codec is present");
    PictureDescriptorFactory pictureFactory;
    MXFPropertyMap properties = Coded(pictureFactory, picture);
    // Instance UID, sample rate, essence container and the five required picture rows.
    EXPECT_EQ(properties.size(), 8u);
    EXPECT_EQ(properties.at(keys::pictureDescriptor::frameLayout.key), Bytes{0xFF});
    // Count 2, element size 4, then two zero numbers: 16 bytes.
    EXPECT_EQ(properties.at(keys::pictureDescriptor::videoLineMap.key), Bytes({0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(properties.at(keys::fileDescriptor::sampleRate.key), Bytes(8, 0));
    EXPECT_EQ(properties.at(keys::fileDescriptor::essenceContainer.key), Bytes(16, 0));
    // The sum goes up from the base: the two UIDs, the generic descriptor's locators and
    // sub-descriptors, the file descriptor's five properties and the picture's 26. Optional ones
    // count too, since the primer does not depend on what an object holds.
    EXPECT_EQ(pictureFactory.getSetPrimer().size(), 2u + 2 + 5 + 26);

    auto sound = SoundDescriptor::create();
    // A new sampling rate is 0/1, unlike the aspect ratio, which is 0/0.
    EXPECT_EQ(sound->getAudioSamplingRate().denominator, 1);
    SoundDescriptorFactory soundFactory;
    properties = Coded(soundFactory, sound);
    EXPECT_EQ(properties.at(keys::soundDescriptor::audioSamplingRate.key), Bytes({0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(properties.at(keys::soundDescriptor::locked.key), Bytes{0});
    // Optional properties leave no entry behind, not even a zero one. The loop goes over pointers,
    // which avoids copying the key objects.
    for (const MXFPropertyKey* optional : {&keys::soundDescriptor::dialNorm, &keys::soundDescriptor::audioReferenceLevel,
                                           &keys::soundDescriptor::electroSpatialFormulation,
                                           &keys::soundDescriptor::soundEssenceCompression}) {
        EXPECT_EQ(properties.count(optional->key), 0u);
    }

    auto cdci = CDCIPictureDescriptor::create();
    EXPECT_EQ(cdci->getComponentDepth(), 0u);
    EXPECT_FALSE(cdci->hasVerticalSubsampling());
    // The CDCI descriptor keeps the construction value of the picture part.
    EXPECT_EQ(cdci->getFrameLayout(), 255);
    auto rgba = RGBAPictureDescriptor::create();
    EXPECT_TRUE(rgba->getPixelLayout() == RGBALayout());
    EXPECT_FALSE(rgba->hasPalette());

    // The byte layouts of values set by hand.
    picture->setVideoLineMap({21, 584});
    picture->setAspectRatio(MXFRational{16, 9});
    // Offsets are signed; -1 becomes four FF bytes.
    picture->setDisplayXOffset(-1);
    properties = Coded(pictureFactory, picture);
    EXPECT_EQ(properties.at(keys::pictureDescriptor::videoLineMap.key),
              Bytes({0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 0x15, 0, 0, 2, 0x48}));
    EXPECT_EQ(properties.at(keys::pictureDescriptor::aspectRatio.key), Bytes({0, 0, 0, 0x10, 0, 0, 0, 9}));
    EXPECT_EQ(properties.at(keys::pictureDescriptor::displayXOffset.key), Bytes({0xFF, 0xFF, 0xFF, 0xFF}));
    RGBALayout layout;
    // A component is a letter code and a depth, one byte each. The components not set here stay
    // zero.
    layout.components[0] = {'R', 8};
    layout.components[1] = {'G', 8};
    layout.components[2] = {'B', 8};
    rgba->setPixelLayout(layout);
    rgba->setPalette({0x10, 0x20, 0x30});
    RGBAPictureDescriptorFactory rgbaFactory;
    properties = Coded(rgbaFactory, rgba);
    Bytes pixelLayout = {0x52, 8, 0x47, 8, 0x42, 8};
    // The layout has a fixed length of 16 bytes, room for eight pairs. Three pairs fill 6 bytes
    // and the other 10 are zeros.
    pixelLayout.resize(16, 0);
    EXPECT_EQ(properties.at(keys::rgbaPictureDescriptor::pixelLayout.key), pixelLayout);
    // The palette is coded as a batch of single bytes: count 3, element size 1, then the values.
    EXPECT_EQ(properties.at(keys::rgbaPictureDescriptor::palette.key), Bytes({0, 0, 0, 3, 0, 0, 0, 1, 0x10, 0x20, 0x30}));
    rgba->removePalette();
    EXPECT_EQ(Failure([&] { rgba->getPalette(); }), "assertion failure: RGBAPictureDescriptor.palette is present");
    // Padding bits are a signed 2-byte number, so -2 is FF FE. The reference level is a signed
    // single byte: -20 is 256 - 20 = 236, or EC.
    cdci->setPaddingBits(-2);
    sound->setAudioReferenceLevel(-20);
    EXPECT_EQ(Coded(*boost::make_shared<CDCIPictureDescriptorFactory>(), cdci).at(keys::cdciPictureDescriptor::paddingBits.key),
              Bytes({0xFF, 0xFE}));
    EXPECT_EQ(Coded(soundFactory, sound).at(keys::soundDescriptor::audioReferenceLevel.key), Bytes{0xEC});
}

// Batches may declare elements longer than needed: the start of an element is read and the rest
// skipped. Size 3 on the palette takes 7 from 7 8 9 and 4 from 4 5 6. Size 8 on the line map takes
// 00 00 00 15, which is 21, and skips the four 9s. A size below what an element needs, 0 for the
// palette or 3 for the line map, is an error.
TEST(MetadataDescriptors, WrongLengthsAreReportedAndTheValueKept) {
    struct Case {
        const char* name;
        KLVKey key;
        Bytes value;
        const char* report;  // "" when none
        // Looks at the one property the case changed. A required property has to show its
        // construction value after an error, and an optional one has to be absent.
        std::function<void(const RGBAPictureDescriptor&)> check;
    };
    // Values of fixed length fail in two ways. Too short, as with 14 bytes of the 16 in a pixel
    // layout, the read itself fails; too long, as with 18, the length is reported. Batches can
    // also be well formed yet empty: count 0 gives a present, empty palette and an empty line map,
    // with no report. The locators value announces one 16-byte UID but carries a single byte of
    // it.
    const Case cases[] = {
        {"pixel layout 14", keys::rgbaPictureDescriptor::pixelLayout.key, Bytes(14, 0x41),
         "invalid RGBAPictureDescriptor.pixelLayout value - assertion failure: successful get()",
         [](const RGBAPictureDescriptor& d) { EXPECT_TRUE(d.getPixelLayout() == RGBALayout()); }},
        {"pixel layout 18", keys::rgbaPictureDescriptor::pixelLayout.key, Bytes(18, 0x41),
         "invalid RGBAPictureDescriptor.pixelLayout value - assertion failure: valid external length",
         [](const RGBAPictureDescriptor& d) { EXPECT_TRUE(d.getPixelLayout() == RGBALayout()); }},
        {"palette element size 3", keys::rgbaPictureDescriptor::palette.key, {0, 0, 0, 2, 0, 0, 0, 3, 7, 8, 9, 4, 5, 6}, "",
         [](const RGBAPictureDescriptor& d) { EXPECT_EQ(d.getPalette(), Bytes({7, 4})); }},
        {"palette element size 0", keys::rgbaPictureDescriptor::palette.key, {0, 0, 0, 1, 0, 0, 0, 0, 7},
         "invalid RGBAPictureDescriptor.palette value - assertion failure: valid external length",
         [](const RGBAPictureDescriptor& d) { EXPECT_FALSE(d.hasPalette()); }},
        {"palette count 0", keys::rgbaPictureDescriptor::palette.key, {0, 0, 0, 0, 0, 0, 0, 1}, "",
         [](const RGBAPictureDescriptor& d) { EXPECT_TRUE(d.hasPalette() && d.getPalette().empty()); }},
        {"line map element size 3", keys::pictureDescriptor::videoLineMap.key, {0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 0x15},
         "invalid PictureDescriptor.videoLineMap value - assertion failure: valid external length",
         [](const RGBAPictureDescriptor& d) { EXPECT_EQ(d.getVideoLineMap(), std::vector<int>({0, 0})); }},
        {"line map element size 8", keys::pictureDescriptor::videoLineMap.key,
         {0, 0, 0, 1, 0, 0, 0, 8, 0, 0, 0, 0x15, 9, 9, 9, 9}, "",
         [](const RGBAPictureDescriptor& d) { EXPECT_EQ(d.getVideoLineMap(), std::vector<int>({21})); }},
        {"line map count 0", keys::pictureDescriptor::videoLineMap.key, {0, 0, 0, 0, 0, 0, 0, 4}, "",
         [](const RGBAPictureDescriptor& d) { EXPECT_TRUE(d.getVideoLineMap().empty()); }},
        {"container duration 4", keys::fileDescriptor::containerDuration.key, {0, 0, 0, 5},
         "invalid FileDescriptor.containerDuration value - assertion failure: successful get()",
         [](const RGBAPictureDescriptor& d) { EXPECT_FALSE(d.hasContainerDuration()); }},
        {"stored width 2", keys::pictureDescriptor::storedWidth.key, {2, 0},
         "invalid PictureDescriptor.storedWidth value - assertion failure: successful get()",
         [](const RGBAPictureDescriptor& d) { EXPECT_EQ(d.getStoredWidth(), 0u); }},
        {"signal standard 2", keys::pictureDescriptor::signalStandard.key, {1, 2},
         "invalid PictureDescriptor.signalStandard value - assertion failure: valid external length",
         [](const RGBAPictureDescriptor& d) { EXPECT_FALSE(d.hasSignalStandard()); }},
        {"locators 15", keys::genericDescriptor::locators.key, {0, 0, 0, 1, 0, 0, 0, 0x10, 1},
         "invalid GenericDescriptor.locators value - assertion failure: successful read()",
         [](const RGBAPictureDescriptor& d) { EXPECT_FALSE(d.hasLocators()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MXFPropertyMap properties = RGBAProperties();
        properties[c.key] = c.value;
        // The rows after it are still read.
        properties[keys::pictureDescriptor::colourPrimaries.key] = Bytes(16, 0x0C);
        // Colour primaries and codec belong to base classes, whose rows come after those of the
        // RGBA class. Finding both set at the end shows that an error did not stop the parse
        // early.
        properties[keys::fileDescriptor::codec.key] = Bytes(16, 0x0D);
        RGBAPictureDescriptorFactory factory;
        const ParsedSet parsed = ParseWith(factory, properties);
        // Tests the first character, so an empty string means that no report is expected.
        if (*c.report) {
            // The whole list is compared, so a second report caused by the same bad value would
            // fail the case as well.
            EXPECT_EQ(parsed.reports, std::vector<std::string>{c.report});
        } else {
            // The message after << is evaluated only when the check fails, so reports[0] is not
            // touched while the list is empty.
            EXPECT_TRUE(parsed.reports.empty()) << parsed.reports[0];
        }
        auto descriptor = boost::dynamic_pointer_cast<RGBAPictureDescriptor>(parsed.object);
        c.check(*descriptor);
        EXPECT_EQ(descriptor->getColourPrimaries()[0], 0x0C);
        EXPECT_EQ(descriptor->getCodec()[0], 0x0D);
    }

    // Booleans: any non-zero byte is true and codes as 01.
    MXFPropertyMap cdci = Coded(*boost::make_shared<CDCIPictureDescriptorFactory>(), CDCIPictureDescriptor::create());
    // 80 hex has just the top bit set, and the 02 below just the second. Neither has the lowest
    // bit set, so a test of that bit alone would read both as false.
    cdci[keys::cdciPictureDescriptor::reversedByteOrder.key] = {0x80};
    CDCIPictureDescriptorFactory cdciFactory;
    EXPECT_EQ(Coded(cdciFactory, ParseWith(cdciFactory, cdci).object).at(keys::cdciPictureDescriptor::reversedByteOrder.key),
              Bytes{1});
    MXFPropertyMap sound = Coded(*boost::make_shared<SoundDescriptorFactory>(), SoundDescriptor::create());
    sound[keys::soundDescriptor::locked.key] = {0x02};
    SoundDescriptorFactory soundFactory;
    EXPECT_EQ(Coded(soundFactory, ParseWith(soundFactory, sound).object).at(keys::soundDescriptor::locked.key), Bytes{1});
}

// The order runs from the class's own rows through the picture and file rows to the instance UID.
// Absent optional rows give no report.
TEST(MetadataDescriptors, MissingPropertiesAreReportedInPropertyOrder) {
    struct Case {
        const char* name;
        boost::shared_ptr<MetadataRootFactory> factory;
        std::vector<std::string> reports;
    };
    // Five picture rows, two file rows and the instance UID. The CDCI and RGBA cases put their own
    // rows in front of these eight.
    const std::vector<std::string> picture = {"missing PictureDescriptor.frameLayout", "missing PictureDescriptor.storedWidth",
                                              "missing PictureDescriptor.storedHeight", "missing PictureDescriptor.aspectRatio",
                                              "missing PictureDescriptor.videoLineMap", "missing FileDescriptor.sampleRate",
                                              "missing FileDescriptor.essenceContainer", "missing MetadataRoot.instanceUID"};
    // Takes the first list by value, so it can be extended and returned while the shared list
    // stays unchanged. For CDCI, 2 and 8 make 10 reports; for sound, 4 and 3 make 7.
    auto after = [](std::vector<std::string> first, const std::vector<std::string>& rest) {
        first.insert(first.end(), rest.begin(), rest.end());
        return first;
    };
    const std::vector<std::string> file = {"missing FileDescriptor.sampleRate", "missing FileDescriptor.essenceContainer",
                                           "missing MetadataRoot.instanceUID"};
    // The data descriptor adds no required rows to the file descriptor's, and the container
    // constraints sub-descriptor needs nothing beyond its instance UID.
    const Case cases[] = {
        {"picture", boost::make_shared<PictureDescriptorFactory>(), picture},
        {"CDCI", boost::make_shared<CDCIPictureDescriptorFactory>(),
         after({"missing CDCIPictureDescriptor.componentDepth", "missing CDCIPictureDescriptor.horizontalSubsampling"},
               picture)},
        {"RGBA", boost::make_shared<RGBAPictureDescriptorFactory>(), after({"missing RGBAPictureDescriptor.pixelLayout"}, picture)},
        {"sound", boost::make_shared<SoundDescriptorFactory>(),
         after({"missing SoundDescriptor.audioSamplingRate", "missing SoundDescriptor.locked",
                "missing SoundDescriptor.channelCount", "missing SoundDescriptor.quantizationBits"},
               file)},
        {"data", boost::make_shared<DataDescriptorFactory>(), file},
        {"multiple", boost::make_shared<MultipleDescriptorFactory>(), after({"missing MultipleDescriptor.subDescriptors"}, file)},
        {"network locator", boost::make_shared<NetworkLocatorFactory>(),
         {"missing NetworkLocator.urlString", "missing MetadataRoot.instanceUID"}},
        {"text locator", boost::make_shared<TextLocatorFactory>(),
         {"missing TextLocator.locatorName", "missing MetadataRoot.instanceUID"}},
        {"container constraints", boost::make_shared<ContainerConstraintsSubDescriptorFactory>(),
         {"missing MetadataRoot.instanceUID"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ParsedSet parsed = ParseWith(*c.factory, MXFPropertyMap());
        EXPECT_EQ(parsed.reports, c.reports);
    }

    // Without Component Depth the other CDCI rows and the picture rows are still read.
    CDCIPictureDescriptorFactory factory;
    MXFPropertyMap properties = Coded(factory, CDCIPictureDescriptor::create());
    // The row taken out is the first in the reporting order, so the values below can be read only
    // if parsing goes on after a missing property.
    properties.erase(keys::cdciPictureDescriptor::componentDepth.key);
    properties[keys::cdciPictureDescriptor::horizontalSubsampling.key] = {0, 0, 0, 2};
    // 03 C1 is 3 * 256 + 193 = 961; in the height below, 02 1C is 2 * 256 + 28 = 540.
    properties[keys::cdciPictureDescriptor::colourRange.key] = {0, 0, 3, 0xC1};
    properties[keys::pictureDescriptor::storedHeight.key] = {0, 0, 2, 0x1C};
    const ParsedSet parsed = ParseWith(factory, properties);
    EXPECT_EQ(parsed.reports, std::vector<std::string>{"missing CDCIPictureDescriptor.componentDepth"});
    auto cdci = boost::dynamic_pointer_cast<CDCIPictureDescriptor>(parsed.object);
    EXPECT_EQ(cdci->getHorizontalSubsampling(), 2u);
    EXPECT_EQ(cdci->getColourRange(), 961u);
    EXPECT_EQ(cdci->getStoredHeight(), 540u);
}

TEST(MetadataDescriptors, LocatorsAbsentEmptyOrHeld) {
    auto descriptor = DataDescriptor::create();
    auto locator = NetworkLocator::create();
    // An absent array counts as empty here: 0 would be accepted and 1 is not. The refused call
    // neither takes the locator nor creates the array, as the next checks show.
    EXPECT_EQ(Failure([&] { descriptor->insertLocatorAt(1, locator); }), "assertion failure: valid index");
    EXPECT_FALSE(locator->isOwned());
    EXPECT_EQ(Failure([&] { descriptor->getLocatorCount(); }), "assertion failure: GenericDescriptor.locators is present");
    // On an absent array the presence check comes before the index check, so the message is about
    // the array and not about index 0.
    EXPECT_EQ(Failure([&] { descriptor->removeLocatorAt(0); }), "assertion failure: GenericDescriptor.locators is present");
    DataDescriptorFactory factory;
    EXPECT_EQ(Coded(factory, descriptor).count(keys::genericDescriptor::locators.key), 0u);

    // The first insertion makes the array present.
    descriptor->insertLocatorAt(0, locator);
    auto text = TextLocator::create();
    descriptor->insertLocatorAt(1, text);  // at the count: appends
    EXPECT_EQ(Failure([&] { descriptor->insertLocatorAt(3, NetworkLocator::create()); }), "assertion failure: valid index");
    EXPECT_EQ(descriptor->getLocatorCount(), 2u);
    MXFCodedChildren children;
    // The batch follows the order in the array, and the locators themselves are handed over as
    // children to be coded as sets of their own.
    EXPECT_EQ(Coded(factory, descriptor, &children).at(keys::genericDescriptor::locators.key),
              UidBatch({locator->getInstanceUID(), text->getInstanceUID()}));
    EXPECT_EQ(children.size(), 2u);

    // Emptied: still present, coded as a batch of count 0.
    descriptor->removeLocatorAt(1);
    // Taken from the back, so that both indexes are valid when used. With 0 removed first, the
    // other locator would move down and index 1 would no longer exist.
    descriptor->removeLocatorAt(0);
    EXPECT_TRUE(descriptor->hasLocators());
    EXPECT_EQ(descriptor->getLocatorCount(), 0u);
    MXFPropertyMap properties = Coded(factory, descriptor);
    EXPECT_EQ(properties.at(keys::genericDescriptor::locators.key), Bytes({0, 0, 0, 0, 0, 0, 0, 0x10}));
    // ... which parses as absent, so it is not coded again.
    const ParsedSet parsed = ParseWith(factory, properties);
    EXPECT_TRUE(parsed.reports.empty());
    auto back = boost::dynamic_pointer_cast<DataDescriptor>(parsed.object);
    // The difference between empty and absent is lost in the coded form: an array emptied by hand
    // does not come back after a round trip.
    EXPECT_FALSE(back->hasLocators());
    EXPECT_EQ(Coded(factory, back).count(keys::genericDescriptor::locators.key), 0u);

    // Released locators go elsewhere; an empty element stops coding.
    auto other = SoundDescriptor::create();
    // This works because removeLocatorAt() gave up the ownership of the locator earlier on.
    other->addLocator(locator);
    descriptor->addLocator(text);
    // Drops the array as a whole and releases the locators in it, so `text` can move to the other
    // descriptor.
    descriptor->removeLocators();
    EXPECT_FALSE(descriptor->hasLocators());
    EXPECT_FALSE(text->isOwned());
    other->addLocator(text);
    EXPECT_EQ(Failure([&] { descriptor->addLocator(text); }), "assertion failure: object is not owned");
    // The refused locator would have been the first in a new array. The array has to stay absent,
    // or a failed call would change what the descriptor codes to.
    EXPECT_FALSE(descriptor->hasLocators());
    // An empty pointer goes in without complaint and stops the coding afterwards.
    descriptor->addLocator(boost::shared_ptr<GenericLocator>());
    EXPECT_EQ(Failure([&] { Coded(factory, descriptor); }), "assertion failure: GenericDescriptor.locator is present");
    // The locators have to go first, as their empty element would stop the coding before the
    // sub-descriptors could be shown to do so.
    descriptor->removeLocators();
    descriptor->addGenericSubDescriptor(boost::shared_ptr<SubDescriptor>());
    EXPECT_EQ(Failure([&] { Coded(factory, descriptor); }),
              "assertion failure: GenericDescriptor.genericSubDescriptor is present");
    // Locators and generic sub-descriptors are present or absent independently: this descriptor
    // holds locators and still fails here.
    EXPECT_EQ(Failure([&] { other->getGenericSubDescriptorCount(); }),
              "assertion failure: GenericDescriptor.genericSubDescriptors is present");
}

TEST(MetadataDescriptors, LocatorStrings) {
    NetworkLocatorFactory factory;
    auto locator = NetworkLocator::create();
    MXFPropertyMap properties = Coded(factory, locator);
    // An empty string codes to no bytes at all, without a terminator, and such a value parses
    // without a report.
    EXPECT_EQ(properties.at(keys::networkLocator::urlString.key), Bytes());
    ParsedSet parsed = ParseWith(factory, properties);
    EXPECT_TRUE(parsed.reports.empty());

    // Beyond the basic plane: surrogate pairs, and the same characters back.
    const std::wstring url = L"file:///m\U0001F3A5/a.mxf";
    locator->setURLString(url);
    properties = Coded(factory, locator);
    // The string has 16 characters. The one beyond the basic plane takes two UTF-16 units, so
    // there are 17 units or 34 bytes, and the added 1 is for that second unit and not for a
    // terminator. This counts on a wchar_t that holds the character in one unit.
    EXPECT_EQ(properties.at(keys::networkLocator::urlString.key).size(), 2u * (url.size() + 1));
    parsed = ParseWith(factory, properties);
    EXPECT_EQ(boost::dynamic_pointer_cast<NetworkLocator>(parsed.object)->getURLString(), url);

    // Odd bytes; a URL key with 00 in its thirteenth byte is another key.
    properties[keys::networkLocator::urlString.key] = {0, 'a', 0};
    parsed = ParseWith(factory, properties);
    EXPECT_EQ(parsed.reports, std::vector<std::string>{
                                  "invalid NetworkLocator.urlString value - assertion failure: correct size of UTF-16 string"});
    EXPECT_EQ(boost::dynamic_pointer_cast<NetworkLocator>(parsed.object)->getURLString(), L"");
    KLVKey other = keys::networkLocator::urlString.key;
    other[12] = 0x00;
    // The proper key has to go, or the parse would find it and report the bad value instead of a
    // missing property.
    properties.erase(keys::networkLocator::urlString.key);
    properties[other] = {0, 'b'};
    parsed = ParseWith(factory, properties);
    EXPECT_EQ(parsed.reports, std::vector<std::string>{"missing NetworkLocator.urlString"});
    // The near match is not taken for the URL, but its value is kept with the object under its own
    // key.
    EXPECT_TRUE(parsed.object->hasDarkProperty(other));

    TextLocatorFactory textFactory;
    auto text = TextLocator::create();
    text->setLocatorName(L"Reel 7");
    const ParsedSet textBack = ParseWith(textFactory, Coded(textFactory, text));
    EXPECT_EQ(boost::dynamic_pointer_cast<TextLocator>(textBack.object)->getLocatorName(), L"Reel 7");

    // A container constraints sub-descriptor codes its base properties alone.
    ContainerConstraintsSubDescriptorFactory constraintsFactory;
    auto constraints = ContainerConstraintsSubDescriptor::create();
    constraints->setGenerationUID(Uid(5));
    properties = Coded(constraintsFactory, constraints);
    // The instance UID and the Generation UID. The second is optional and is coded here because it
    // was set.
    EXPECT_EQ(properties.size(), 2u);
    EXPECT_EQ(properties.at(MetadataObjectFactory::GENERATION_UID_KEY), UidBytes(Uid(5)));
}

TEST(MetadataDescriptors, MultipleDescriptorArray) {
    auto multiple = MultipleDescriptor::create();
    auto picture = CDCIPictureDescriptor::create();
    auto sound = SoundDescriptor::create();
    multiple->addSubDescriptor(picture);
    // With one element, 1 would append and 2 is refused before the sound descriptor gets an owner,
    // so it can be inserted properly below.
    EXPECT_EQ(Failure([&] { multiple->insertSubDescriptorAt(2, sound); }), "assertion failure: valid index");
    EXPECT_FALSE(sound->isOwned());
    // Inserting at 0 moves the picture to position 1. The array order is now the reverse of the
    // order of insertion into the test, which the batch and the children have to follow.
    multiple->insertSubDescriptorAt(0, sound);
    EXPECT_EQ(multiple->getSubDescriptorAt(0), sound);
    // The new multiple descriptor refuses the sound descriptor because it already belongs to the
    // first one.
    EXPECT_EQ(Failure([&] { MultipleDescriptor::create()->addSubDescriptor(sound); }),
              "assertion failure: object is not owned");
    auto locator = TextLocator::create();
    multiple->addLocator(locator);

    // Locators come before the file descriptors among the children.
    MultipleDescriptorFactory factory;
    MXFCodedChildren children;
    const MXFPropertyMap properties = Coded(factory, multiple, &children);
    ASSERT_EQ(children.size(), 3u);
    // The full order is locator, sound, picture: the base class's children first, then the class's
    // own array.
    EXPECT_EQ(children.front(), locator);
    EXPECT_EQ(children.back(), picture);
    EXPECT_EQ(properties.at(keys::multipleDescriptor::subDescriptors.key),
              UidBatch({sound->getInstanceUID(), picture->getInstanceUID()}));

    // Resolved in any order, they stand in batch order.
    ParsedSet parsed = ParseWith(factory, properties);
    EXPECT_TRUE(parsed.reports.empty());
    // One reference for the locator and two for the sub-descriptors. The locator's is left
    // unresolved here, as the test is about the file descriptors.
    ASSERT_EQ(parsed.references.size(), 3u);
    auto soundBack = SoundDescriptor::create(), other = SoundDescriptor::create();
    auto pictureBack = CDCIPictureDescriptor::create();
    soundBack->setInstanceUID(sound->getInstanceUID());
    pictureBack->setInstanceUID(picture->getInstanceUID());
    // The picture is second in the batch and is resolved first, so an array filled in order of
    // arrival would have it at position 0.
    parsed.references.find(picture->getInstanceUID())->second->resolve(pictureBack);
    parsed.references.find(sound->getInstanceUID())->second->resolve(soundBack);
    auto back = boost::dynamic_pointer_cast<MultipleDescriptor>(parsed.object);
    ASSERT_EQ(back->getSubDescriptorCount(), 2u);
    EXPECT_EQ(back->getSubDescriptorAt(0), soundBack);
    EXPECT_EQ(back->getSubDescriptorAt(1), pictureBack);

    // An empty batch: no report, an empty array coded as count 0, element size 16.
    MXFPropertyMap empty = properties;
    empty[keys::multipleDescriptor::subDescriptors.key] = {0, 0, 0, 0, 0, 0, 0, 0x10};
    // Without the locators the parsed object has no reference left to resolve, so it can be coded
    // at once and the maps compared whole.
    empty.erase(keys::genericDescriptor::locators.key);
    parsed = ParseWith(factory, empty);
    EXPECT_TRUE(parsed.reports.empty());
    EXPECT_TRUE(Coded(factory, parsed.object) == empty);
    // The empty element stands between two good ones, so a check of the ends of the array would
    // miss it.
    multiple->insertSubDescriptorAt(1, boost::shared_ptr<FileDescriptor>());
    EXPECT_EQ(Failure([&] { Coded(factory, multiple); }), "assertion failure: MultipleDescriptor.subDescriptor is present");
}

TEST(MetadataDescriptors, ClassChecks) {
    dangling_refs_t references;
    MXFPropertyMap properties;
    MXFCodedChildren children;
    auto sound = SoundDescriptor::create();
    EXPECT_EQ(Failure([&] { PictureDescriptorFactory().parseProperties(properties, sound, references); }),
              "assertion failure: object is a PictureDescriptor");
    // An object of the base class is refused as well: a plain picture descriptor does not do for
    // the CDCI factory.
    EXPECT_EQ(Failure([&] { CDCIPictureDescriptorFactory().parseProperties(properties, PictureDescriptor::create(), references); }),
              "assertion failure: object is a CDCIPictureDescriptor");
    EXPECT_EQ(Failure([&] { RGBAPictureDescriptorFactory().codeProperties(sound, properties, children); }),
              "assertion failure: object is a RGBAPictureDescriptor");
    EXPECT_EQ(Failure([&] { NetworkLocatorFactory().codeProperties(TextLocator::create(), properties, children); }),
              "assertion failure: object is a NetworkLocator");
    EXPECT_EQ(Failure([&] { MultipleDescriptorFactory().parseProperties(properties, NetworkLocator::create(), references); }),
              "assertion failure: object is a MultipleDescriptor");
    // Both containers are still empty after two refused coding calls, so the class check comes
    // before any output.
    EXPECT_TRUE(properties.empty() && children.empty());
}

// A multiple descriptor with a locator, a sub-descriptor, a CDCI and a sound descriptor coded to bytes
// by the model and header metadata coders, and read back by the header metadata and model parsers.
TEST(MetadataDescriptors, ATreeCodesToBytesAndParsesBack) {
    auto multiple = MultipleDescriptor::create();
    auto picture = CDCIPictureDescriptor::create();
    picture->setStoredWidth(1920);
    picture->setStoredHeight(540);
    picture->setFrameLayout(1);
    picture->setVideoLineMap({21, 584});
    picture->setComponentDepth(10);
    picture->setHorizontalSubsampling(2);
    picture->setLinkedTrackID(2);
    // Puts a child two levels below the root, so the coder and the parser have to follow children
    // of children.
    picture->addGenericSubDescriptor(ContainerConstraintsSubDescriptor::create());
    auto sound = SoundDescriptor::create();
    sound->setAudioSamplingRate(MXFRational{48000, 1});
    sound->setChannelCount(4);
    sound->setQuantizationBits(24);
    sound->setDialNorm(-31);
    auto locator = NetworkLocator::create();
    locator->setURLString(L"file:///clip.mxf");
    multiple->addLocator(locator);
    multiple->addSubDescriptor(picture);
    multiple->addSubDescriptor(sound);
    multiple->setSampleRate(MXFRational{30000, 1001});

    MXFFormatMetadataModelFactory factory;
    // The factory reports to its own handler and the parse to another. Both have to be looked at,
    // since an error in one would not show in the other.
    auto factoryErrors = boost::make_shared<ErrorRecorder>();
    factory.setErrorHandler(factoryErrors);
    ModelRecorder models;
    ErrorRecorder errors;
    // The tree goes to bytes and back in one step, using the same factory in both directions.
    ParseModelBytes(ModelBytes(factory, multiple), factory, models, errors);
    EXPECT_TRUE(errors.reports.empty()) << errors.reports[0].message;
    EXPECT_TRUE(factoryErrors->reports.empty()) << factoryErrors->reports[0].message;
    // One model, though several sets were written: the other objects have to be reached through
    // the root and do not appear as models of their own.
    ASSERT_EQ(models.objects.size(), 1u);
    auto back = boost::dynamic_pointer_cast<MultipleDescriptor>(models.objects[0]);
    // A failed cast gives an empty pointer, so the test stops here before it is used. The casts
    // below that are checked for null do the same for the sub-descriptors.
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getSampleRate().numerator, 30000);
    ASSERT_EQ(back->getLocatorCount(), 1u);
    EXPECT_EQ(boost::dynamic_pointer_cast<NetworkLocator>(back->getLocatorAt(0))->getURLString(), L"file:///clip.mxf");
    ASSERT_EQ(back->getSubDescriptorCount(), 2u);
    // The picture was added first and has to be first again after its reference was resolved.
    auto pictureBack = boost::dynamic_pointer_cast<CDCIPictureDescriptor>(back->getSubDescriptorAt(0));
    ASSERT_NE(pictureBack, nullptr);
    EXPECT_EQ(pictureBack->getStoredWidth(), 1920u);
    EXPECT_EQ(pictureBack->getVideoLineMap(), std::vector<int>({21, 584}));
    EXPECT_EQ(pictureBack->getComponentDepth(), 10u);
    EXPECT_EQ(pictureBack->getLinkedTrackID(), 2u);
    // An assertion, because the element at index 0 is fetched next.
    ASSERT_EQ(pictureBack->getGenericSubDescriptorCount(), 1u);
    EXPECT_NE(boost::dynamic_pointer_cast<ContainerConstraintsSubDescriptor>(pictureBack->getGenericSubDescriptorAt(0)),
              nullptr);
    auto soundBack = boost::dynamic_pointer_cast<SoundDescriptor>(back->getSubDescriptorAt(1));
    ASSERT_NE(soundBack, nullptr);
    EXPECT_EQ(soundBack->getChannelCount(), 4u);
    EXPECT_EQ(soundBack->getQuantizationBits(), 24u);
    EXPECT_EQ(soundBack->getDialNorm(), -31);
    // An optional value that was not set stays absent through the bytes and does not come back as
    // zero.
    EXPECT_FALSE(soundBack->hasAudioReferenceLevel());
}

}  // namespace
