// Clip XML that the kit's clip document writer writes, of every schema version it writes, read by
// the clip-XML metadata handler through the host's SAX parser: the values the writer was given
// come back out of the AAF file.
#include <gtest/gtest.h>

#include "aaf/Cravel.h"
#include "clip_writer_support.h"
#include "frame/ids_kivo.h"
#include "frame/lornids.h"
#include "kivo_metadata.h"
#include "kivo_test_host.h"
#include "lorn/lorn_xml.h"

namespace {

namespace kit = kivo_middle_clip_manager::testing_support;

std::string After(const std::string& dump, const std::string& key, size_t from = 0) {
    const size_t at = dump.find(key, from);
    return at == std::string::npos ? "(none)" : dump.substr(at + key.size(), dump.find('\n', at) - at - key.size());
}

kit::Filling With(std::function<void(kit::Filling&)> change) {
    kit::Filling f;
    change(f);
    return f;
}

TEST(KivoWriterDocuments, EveryVersionTheWriterWritesIsReadWithItsValues) {
    const int liveBefore = cravel::LiveObjectCount();
    struct Case {
        const char* what;
        kit::Filling filling;
        const char* schema;
        int audioTracks;
        const char* editRate;
        // 01:02:03:04 counted at the clip's rate (drop-frame at 59.94i: 107892 + 3596 + 90 + 4), less
        // the offset in the shot of 12
        // null: a one-file clip, whose XML names no track index; its memo's mark slot has no index 2
        // to go to in a master mob holding only the timecode, so the document fails
        const char* timecodeStart;
    } cases[] = {
        {"DVCPRO50 59.94i without proxy", With([](kit::Filling& f) { f.proxy = false; }), "intra-1.0", 2,
         "30000/1001", "111570"},
        {"MP4 proxy", kit::Filling{}, "intra-2.0", 2, "30000/1001", "111570"},
        {"rendered clip with continuity", With([](kit::Filling& f) {
             f.proxy = false;
             f.dataSource = 1;
             f.continuity = true;
         }),
         "intra-3.0", 2, "30000/1001", "111570"},
        {"AVC-Intra 1080 25p", With([](kit::Filling& f) {
             f.codec = CCodec::AvcI(100, 1080);
             f.frameRate = 0x02000099;
         }),
         "intra-3.1", 2, "25/1", "93067"},
        {"three proxy channels", With([](kit::Filling& f) { f.proxyChannels = 3; }), "intra-3.2", 2, "30000/1001",
         "111570"},
        {"long GOP", With([](kit::Filling& f) {
             f.configuration = 1;
             f.codec = CCodec::AvcLongG(50, 1080);
             f.proxy = false;
         }),
         "longg-1.0", 0, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string card = vesk_test::ScratchDir() + "/" + c.schema;
        kivo_test::MakeTree(card, {"CONTENTS/", "CONTENTS/CLIP/"});
        const std::string name = kit::ClipName(c.filling.configuration);
        std::string text;
        {
            kit::ClipUnderTest clip(card + "/CONTENTS/CLIP", name, c.filling.configuration);
            clip.Prepare(kit::EssenceFor(c.filling));
            kit::Fill(*clip.clip, c.filling);
            ASSERT_FALSE(HasFatalFailure());
            const kit::Written written = kit::WriteDocument(*clip.clip, true);
            ASSERT_EQ(written.result, 0) << written.text;
            ASSERT_EQ(kit::SchemaOf(written.text), c.schema);
            text = written.text;
        }
        const std::string path = card + "/CONTENTS/CLIP/" + name + ".XML";
        kit::WriteText(path, text);

        kivo_test::KivoTestHost host;
        auto handler = host.Create<UTIL::ILornSaxDocumentHandler>(CompID_KivoMetadataHandler,
                                                                  IID_ILornSaxDocumentHandler);
        LornPtr<Vesk::Impl::IMetadata> metadata;
        ASSERT_EQ(handler->QueryInterface(Vesk::Impl::IID_IMetadata, metadata.OutArg()), LORN_OK);
        auto parser = host.Create<UTIL::ILornXmlSaxParser>(CompID_LornXmlSaxReader, IID_ILornXmlSaxParser);
        ASSERT_EQ(parser->SetDocumentHandler(handler.get()), LORN_OK);
        ASSERT_EQ(metadata->SetVolume(kivo_test::HostString(host.Host(), card).get()), LORN_OK);
        const int32_t parsed = parser->Parse(0, kivo_test::HostString(host.Host(), path).get());
        LornPtr<IAAFFile> file;
        *&file = metadata->GetMetadata();
        if (c.timecodeStart == nullptr) {
            EXPECT_EQ(parsed, static_cast<int32_t>(0x8AEA0009u));
            EXPECT_FALSE(file);
            continue;
        }
        ASSERT_EQ(parsed, LORN_OK) << text;
        ASSERT_TRUE(file);
        std::string dump;
        cravel::DumpOptions options;
        options.timestamps = false;
        ASSERT_EQ(cravel::DumpFile(file.get(), options, &dump), 0);
        file->Close();

        const size_t master = dump.find("] MasterMob");
        const size_t source = dump.find("] SourceMob");
        // The shot id comes before the essence list: the clip joins the shot.
        EXPECT_EQ(After(dump, "MobID: ", master),
                  "urn:smpte:umid:060a2b34.01010105.01010d43.13000000.c5d4e3f2.a1b0.9786.85746352413020fe");
        EXPECT_EQ(After(dump, "MobID: ", source),
                  "urn:smpte:umid:060a2b34.01010105.01010d43.13a10000.c5d4e3f2.a1b0.9786.85746352413020fe");
        EXPECT_EQ(After(dump, "Name: ", master), "\"Harbour & <tide>\"");
        EXPECT_EQ(After(dump, "EditRate: ", master), c.editRate);
        EXPECT_EQ(After(dump, "Start: ", master), c.timecodeStart) << dump.substr(master, 1500);
        // The master timecode runs from the shot's start (offset 12) to the clip's end (300 frames).
        EXPECT_EQ(After(dump, "Length: ", master), "312");
        for (int i = 1; i <= c.audioTracks; ++i) {
            EXPECT_NE(dump.find("SlotName: \"A" + std::to_string(i) + "\"", master), std::string::npos);
        }
        EXPECT_NE(dump.find("/CONTENTS/VIDEO/" + name + ".MXF\""), std::string::npos);
        EXPECT_NE(dump.find("Value: String \"First memo(Person E)\""), std::string::npos);
        EXPECT_EQ(After(dump, "Position: "), "37");
        EXPECT_NE(dump.find("Name: \"Shooter\"\n          Value: String \"Shooter C\""), std::string::npos);
        EXPECT_NE(dump.find("Name: \"Video File Format\"\n          Value: String \"MXF (OP-Atom)\""),
                  std::string::npos);
        EXPECT_NE(dump.find("Name: \"HeadFrameOffset\"\n          Value: String \"10\""), std::string::npos);
    }
    EXPECT_EQ(cravel::LiveObjectCount(), liveBefore);
}

}  // namespace
