// The clip document writer: clips filled through the clip model's setters, written, checked by
// xmllint against the schema of the version chosen, read back by the loader and written again.
#include <gtest/gtest.h>

#include "clip_writer_support.h"

namespace kivo_middle_clip_manager::testing_support {
namespace {

// Each case fills a clip, writes it and checks the schema name found in the text, then loads the
// saved file into a second clip object and writes that one for a text comparison. The label goes
// to SCOPED_TRACE, so a failure names its case.
struct RoundTrip {
    const char* what;
    Filling filling;
    const char* schema;
};

// Starts from the default Filling, so a case states just what differs from it; the MP4 proxy case
// is that default unchanged.
Filling With(std::function<void(Filling&)> change) {
    Filling f;
    change(f);
    return f;
}

TEST(ClipDocument, ClipsOfEveryVersionRoundTripThroughTheLoader) {
    const RoundTrip cases[] = {
        {"DVCPRO50 59.94i without proxy", With([](Filling& f) { f.proxy = false; }), "intra-1.0"},
        {"MP4 proxy", Filling{}, "intra-2.0"},
        {"user area, rendered clip with continuity",
         With([](Filling& f) {
             f.proxy = false;
             f.dataSource = 1;
             f.continuity = true;
             f.userArea = "<UserArea><Note a=\"1\">kept as is</Note></UserArea>\n</KivoMain>\n";
         }),
         "intra-3.0"},
        {"AVC-Intra 1080 25p", With([](Filling& f) {
             f.codec = CCodec::AvcI(100, 1080);
             f.frameRate = 0x02000099;
         }),
         "intra-3.1"},
        {"three proxy channels", With([](Filling& f) { f.proxyChannels = 3; }), "intra-3.2"},
        {"long GOP", With([](Filling& f) {
             f.configuration = 1;
             f.codec = CCodec::AvcLongG(50, 1080);
             f.proxy = false;
         }),
         "longg-1.0"},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = vesk_test::ScratchDir();
        const unsigned long configuration = c.filling.configuration;
        const std::string name = ClipName(configuration);
        ClipUnderTest original(dir, name, configuration);
        original.Prepare(EssenceFor(c.filling));
        Fill(*original.clip, c.filling);
        // A fatal assertion inside Fill leaves Fill alone, so this test has to stop here itself
        // before it writes a half-filled clip.
        if (HasFatalFailure()) return;
        const Written first = WriteDocument(*original.clip, true);
        ASSERT_EQ(first.result, 0) << first.text << ::testing::PrintToString(first.messages);
        EXPECT_EQ(SchemaOf(first.text), c.schema);
        const std::string path = dir + "/" + name + ".XML";
        WriteText(path, first.text);
        ExpectValid(path);

        // This clip shares directory, name and configuration with the first but is not passed to
        // Fill, so what it writes has to come from the load and its essence.
        ClipUnderTest loaded(dir, name, configuration);
        loaded.Prepare(EssenceFor(c.filling, true));
        const Loaded result = LoadPath(loaded, path, configuration);
        EXPECT_EQ(result.result, 0) << result.All();
        // A person read from the file is written again only once given anew.
        std::string person;
        EXPECT_EQ(loaded.clip->GetUpdatePerson(person), 0);
        EXPECT_EQ(person, "Editor B");
        // The expected text is the first one less the LastUpdatePerson element, its line break and
        // the indentation after it, so a change to the written layout there must be repeated here.
        EXPECT_EQ(WriteDocument(*loaded.clip, true).text,
                  Replace(first.text, "<LastUpdatePerson>Editor B</LastUpdatePerson>\n        ", ""));
    }
}

}  // namespace
}  // namespace kivo_middle_clip_manager::testing_support
