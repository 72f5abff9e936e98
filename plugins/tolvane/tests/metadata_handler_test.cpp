// The metadata handler reads a Tolvane volume's media-profile index and its clips' metadata XML
// into clip records: which Material elements become clips and what each record holds, what the
// clip XML adds, how far a broken or hostile document reaches, and that no path taken from the
// XML leads off the volume. Fixtures are written per test; the well-formed ones pass xmllint.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "drusk/log_sink.h"
#include "drusk/vesk_string.h"
#include "faulty_dom.h"
#include "frame/ids_tolvane.h"
#include "frame/lorn_bundle.h"
#include "frame/lorn_strings.h"
#include "frame/lornids.h"
#include "lorn/host.h"
#include "tolvane_metadata_handler.h"
#include "tolvane_xml_read.h"
#include "vesk_test/support.h"

namespace {

using Vesk::Impl::TolvaneMetadataHandler;
using Clips = std::vector<TOLVANE_XML>;

// Widens byte by byte without decoding, so the result is right only for ASCII. Scratch paths and
// expected values passed through here have to stay within that range.
std::wstring W(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Creates the parent folders first, so a test can name a file in a folder that doesn't exist yet.
// Binary mode keeps the bytes as given, which the invalid UTF-8 fixture depends on, and the
// temporary stream closes at the end of its statement, so the file is complete before a handler
// opens it.
void WriteText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Writes a well-formed fixture and has xmllint confirm it is.
void WriteXml(const std::string& path, const std::string& text) {
    WriteText(path, text);
    // A failed check is an EXPECT, so it marks the test as failed but lets it run on. Fixtures
    // that are broken on purpose go through WriteText instead.
    const vesk_test::CommandResult lint = vesk_test::Run("xmllint --noout " + vesk_test::ShellQuote(path));
    EXPECT_EQ(lint.exitCode, 0) << path << ": " << lint.output;
}

// Puts the Material elements two levels below the root element, inside Contents. The text is
// inserted unescaped, so callers may pass any markup, including elements the handler doesn't know.
std::string Index(const std::string& materials) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MediaProfile>\n<Contents>\n" + materials +
           "\n</Contents>\n</MediaProfile>\n";
}

// Declares the cdl prefix on the root element, so a body can use elements such as cdl:Slope
// without declaring the namespace itself.
std::string ClipXml(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<NonRealTimeMeta xmlns:cdl=\"urn:ASC:CDL:v1.01\">\n" + body + "\n</NonRealTimeMeta>\n";
}

// A Material of an accepted format whose clip XML is Clip/<stem>M01.XML.
std::string Material(const std::string& stem, const std::string& umid = "U") {
    // With stem C0001 the clip is ./Clip/C0001.MXF and its metadata ./Clip/C0001M01.XML, the same
    // name ReadVolume builds when it writes a clip's XML. The type attribute stands before the uri
    // because the handler reads attributes in order and drops a uri that comes before its type.
    return "<Material videoType=\"MPEG4SStP_SQ_1920_1080_422\" umid=\"" + umid + "\" uri=\"./Clip/" + stem +
           ".MXF\"><RelevantInfo type=\"XML\" uri=\"./Clip/" + stem + "M01.XML\"/></Material>\n";
}

// One handler over a volume folder, made on `host` (the stand-in host unless a test brings its own).
struct Handler {
    // A host passed in is borrowed, so it has to outlive this object; tests declare theirs before
    // the Handler.
    explicit Handler(const std::string& folder, ILornUnknown* host = nullptr) {
        ILornUnknown* useHost = host != nullptr ? host : m_Host.Unknown();
        void* out = nullptr;
        EXPECT_EQ(TolvaneMetadataHandler::LornCreate(useHost, nullptr, Vesk::Impl::IID_IMetadata, &out), 0);
        m_Object = static_cast<Vesk::Impl::IMetadata*>(out);
        // LornCreate has handed over one reference and m_Object has taken another. Releasing the
        // first leaves m_Object as the sole owner, so the handler goes away with this struct.
        m_Object->Release();
        // The void pointer was filled in as an IMetadata pointer, so it has to be cast back to
        // exactly that type before the step down to the concrete class. A direct cast could give a
        // wrong address, since the class has several interfaces.
        handler = static_cast<TolvaneMetadataHandler*>(static_cast<Vesk::Impl::IMetadata*>(out));
        const VeskString path(folder.c_str());
        EXPECT_EQ(handler->SetVolume(path.InArg()), 0);
    }
    // Reads the index at `indexPath` (the one the handler finds when empty).
    const Clips& Read(bool clipMetadata = true, std::wstring indexPath = std::wstring()) {
        if (indexPath.empty()) {
            indexPath = handler->GetDORIDOZEXMLPath();
        }
        // The temporary string lives until the end of the full expression, so the raw pointer from
        // get() stays valid for the whole call.
        EXPECT_EQ(handler->DOMParseProc(Vesk::GetILornStringFromWString(indexPath).get(), clipMetadata), 0);
        // The list belongs to the handler, so the reference is good only as long as this Handler.
        // It also grows with each further Read.
        return handler->GetClipList();
    }

    // Declared before m_Object so that it is destroyed after it: the handler is released while its
    // host still exists.
    lorn::Host m_Host;
    LornPtr<Vesk::Impl::IMetadata> m_Object;
    // Borrowed from m_Object, for the calls that IMetadata doesn't offer. It must not be released
    // separately.
    TolvaneMetadataHandler* handler = nullptr;
};

class MetadataHandler : public ::testing::Test {
protected:
    // Each test gets a volume folder inside a scratch folder, which leaves room beside the volume
    // for files that the handler must not reach.
    void SetUp() override {
        VESK_REQUIRE_TOOL("xmllint");
        scratch = vesk_test::ScratchDir();
        volume = scratch + "/vol";
        std::filesystem::create_directories(volume + "/Clip");
    }
    // The volume's index (and the clip XML files named in `clipXml`, by stem) written, then read.
    Clips ReadVolume(const std::string& materials, const std::vector<std::pair<std::string, std::string>>& clipXml = {}) {
        // The index and the named clip XML files are overwritten on each call, so table-driven
        // tests can call this once per case. Clip XML written by an earlier call stays on disk
        // unless the same stem is given again.
        WriteXml(volume + "/DORIDOZE.XML", Index(materials));
        for (const auto& [stem, body] : clipXml) {
            WriteXml(volume + "/Clip/" + stem + "M01.XML", ClipXml(body));
        }
        // A new handler per call keeps the cases apart, because a handler adds to its list instead
        // of replacing it. The list is returned by value since the handler ends with this
        // function.
        Handler handler(volume);
        return handler.Read();
    }
    // The volume folder with its closing slash, which is how the paths in the clip records begin.
    std::wstring Root() const { return W(volume + "/"); }

    std::string scratch;
    std::string volume;
};

// ---- The index ----

struct ExpectedClip {
    std::string clipPath;  // below the volume root; empty for none
    // "left", "right", or empty when the file name gives no eye.
    std::string eye;
    std::string umid;
};

// One index and the clips it should give. The name goes into the failure trace.
struct IndexCase {
    const char* name;
    std::string materials;
    std::vector<ExpectedClip> clips;
};

// Runs each index through ReadVolume and compares the clips by position, so a wrong order fails
// just as a missing clip does. The Material elements here have no RelevantInfo, which means every
// value checked comes from the index alone.
TEST_F(MetadataHandler, IndexMaterialsBecomeClipsInDocumentOrder) {
    const auto material = [](const std::string& type, const std::string& uri, const std::string& umid) {
        return "<Material videoType=\"" + type + "\" uri=\"" + uri + "\" umid=\"" + umid + "\"/>";
    };
    const std::string sq = "MPEG4SStP_SQ_1920_1080_422";
    const std::vector<IndexCase> cases = {
        {"nested at any depth, in document order",
         "<A><B><C>" + material(sq, "./Clip/C0001.MXF", "u1") + "</C></B>" + material(sq, "./Clip/C0002.MXF", "u2") +
             "</A>",
         {{"Clip/C0001.MXF", "", "u1"}, {"Clip/C0002.MXF", "", "u2"}}},
        {"a Material inside a Material",
         "<Material videoType=\"" + sq + "\" umid=\"outer\" uri=\"./Clip/O.MXF\"><Group>" +
             material(sq, "./Clip/I.MXF", "inner") + "</Group></Material>",
         {{"Clip/O.MXF", "", "outer"}, {"Clip/I.MXF", "", "inner"}}},
        {"eye from the suffix in any case",
         material(sq, "./Clip/C0001_R.MXF", "r") + material(sq, "./Clip/C0002_l.MxF", "l") +
             material(sq, "Clip/_L.mxf", "short") + material(sq, "./Clip/C0003_X.MXF", "none"),
         {{"Clip/C0001_R.MXF", "right", "r"},
          {"Clip/C0002_l.MxF", "left", "l"},
          {"Clip/_L.mxf", "left", "short"},
          {"Clip/C0003_X.MXF", "", "none"}}},
        {"the uri from its first Clip/; none without one",
         material(sq, "file:///media/x/Clip/Sub/Clip/C1_L.MXF", "a") + material(sq, "./Other/C0001_L.MXF", "b"),
         {{"Clip/Sub/Clip/C1_L.MXF", "left", "a"}, {"", "", "b"}}},
        {"only the seven picture formats",
         material("MPEG4SStP_Lite_1920_1080_422", "./Clip/1.MXF", "1") +
             material("MPEG4SStP_SQ_1280_720_422", "./Clip/2.MXF", "2") +
             material("MPEG4SStP_Lite_1280_720_422", "./Clip/3.MXF", "3") +
             material("MPEG4SStP_SQ_1920_1080_444RGB", "./Clip/4.MXF", "4") +
             material("MPEG4SStP_HQ_1920_1080_444RGB12", "./Clip/5.MXF", "5") +
             material("MPEG4SStP_HQ_1920_1080_444RGB", "./Clip/6.MXF", "6") +
             material("mpeg4sstp_sq_1920_1080_422", "./Clip/7.MXF", "7") +
             material("MPEG4SStP_SQ_1920_1080_422 ", "./Clip/8.MXF", "8") +
             material("VANTORRAWSQ_4096_2160", "./Clip/9.MXF", "9") + "<Material uri=\"./Clip/10.MXF\"/>",
         {{"Clip/1.MXF", "", "1"},
          {"Clip/2.MXF", "", "2"},
          {"Clip/3.MXF", "", "3"},
          {"Clip/4.MXF", "", "4"},
          {"Clip/5.MXF", "", "5"},
          {"Clip/6.MXF", "", "6"}}},
        {"a uri that leaves the volume counts as absent",
         material(sq, "./Clip/../../etc/x_L.mxf", "up") + material(sq, "/Volumes/X/Clip/..", "end"),
         {{"", "", "up"}, {"", "", "end"}}},
    };
    for (const IndexCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Clips clips = ReadVolume(c.materials);
        // Has to stop the test on a mismatch, because the loop below uses the same index for both
        // lists.
        ASSERT_EQ(clips.size(), c.clips.size());
        for (size_t i = 0; i < clips.size(); ++i) {
            const ExpectedClip& want = c.clips[i];
            // A clip without a path must hold an empty string, not the bare volume root, so the
            // root is added only when a path is expected.
            EXPECT_EQ(clips[i].doridozeClip.clipPath, want.clipPath.empty() ? L"" : Root() + W(want.clipPath)) << i;
            EXPECT_EQ(clips[i].nonRealTimeMetadataXml.eye, W(want.eye)) << i;
            EXPECT_EQ(clips[i].doridozeClip.umid, W(want.umid)) << i;
            // The prefix is nine characters long and common to the accepted formats, so this shows
            // that the record kept the format text.
            EXPECT_EQ(clips[i].doridozeClip.videoType.substr(0, 9), L"MPEG4SStP") << i;
        }
    }
}

// The components of a Material are built from one running set of values: an attribute that a
// Component lacks keeps the value from the one before. The first Material has "Take" in its clip
// path and four components; the second has no "Take" and shows what is left out then.
TEST_F(MetadataHandler, ComponentsCarryUnsetFieldsOver) {
    const Clips clips = ReadVolume(
        "<Material videoType=\"MPEG4SStP_SQ_1920_1080_422\" uri=\"./Clip/Take0001/C0001.MXF\">"
        " <Component type=\"video\" offset=\"0\" mediaId=\"M1\" umid=\"cu1\" uri=\"./Take0001/C0001V.MXF\"/>"
        " <Component type=\"audio\" uri=\"file:///Take0001/C0001A.MXF\"/>"
        " <Component umid=\"cu3\" uri=\"./../Take0001/up.MXF\"/>"
        " <Component uri=\"/etc/passwd\"/>"
        "</Material>"
        "<Material videoType=\"MPEG4SStP_SQ_1920_1080_422\" uri=\"./Clip/C0002.MXF\">"
        " <Component type=\"video\" uri=\"./Clip/C0002.MXF\"/>"
        "</Material>");
    ASSERT_EQ(clips.size(), 2u);
    const auto& take = clips[0].doridozeClip;
    // Components whose uri is refused are still listed, so all four are here.
    ASSERT_EQ(take.components.elements.size(), 4u);
    const auto& first = take.components.elements[0];
    EXPECT_EQ(first.type, L"video");
    EXPECT_EQ(first.offset, L"0");
    EXPECT_EQ(first.mediaId, L"M1");
    EXPECT_EQ(first.umid, L"cu1");
    EXPECT_EQ(first.path, Root() + L"Take0001/C0001V.MXF");
    // The clip names come from the Material's uri, not from the component's own file, which is
    // C0001V.MXF.
    EXPECT_EQ(first.clipFileName, L"C0001.MXF");
    EXPECT_EQ(first.clipName, L"C0001");
    const auto& second = take.components.elements[1];
    EXPECT_EQ(second.type, L"audio");
    EXPECT_EQ(second.offset, L"0");    // carried over
    EXPECT_EQ(second.mediaId, L"M1");  // carried over
    EXPECT_EQ(second.umid, L"cu1");
    EXPECT_EQ(second.path, Root() + L"Take0001/C0001A.MXF");
    // Paths off the volume change nothing: the earlier path stays.
    EXPECT_EQ(take.components.elements[2].path, second.path);
    EXPECT_EQ(take.components.elements[2].umid, L"cu3");
    EXPECT_EQ(take.components.elements[3].path, second.path);
    // The single field ends up with the last umid that was read.
    EXPECT_EQ(take.componentUmid, L"cu3");
    // Four components give two entries, because a component that merely carries a umid over adds
    // none.
    ASSERT_EQ(take.componentUmids.size(), 2u);
    EXPECT_EQ(take.componentUmids[0].umid, L"cu1");
    EXPECT_EQ(take.componentUmids[1].umid, L"cu3");
    // Without "Take" in the clip path, no component gets a path or a clip name.
    const auto& plain = clips[1].doridozeClip.components.elements;
    ASSERT_EQ(plain.size(), 1u);
    // The attributes that don't depend on the path are still filled in.
    EXPECT_EQ(plain[0].type, L"video");
    EXPECT_TRUE(plain[0].path.empty());
    EXPECT_TRUE(plain[0].clipName.empty());
}

TEST_F(MetadataHandler, RelevantInfoRemembersTheLastTypeWithinItsMaterial) {
    // Returns an opening tag only; the index text below adds the children and closes each
    // Material.
    const auto head = [](const char* clip) {
        return std::string("<Material videoType=\"MPEG4SStP_SQ_1920_1080_422\" uri=\"./Clip/") + clip + ".MXF\">";
    };
    const Clips clips = ReadVolume(head("C1") +
                                   " <RelevantInfo type=\"XML\" uri=\"./Clip/A.XML\"/>"
                                   " <RelevantInfo uri=\"./Clip/B.XML\"/>"
                                   " <RelevantInfo type=\"JPG\" uri=\"./Clip/C.JPG\"/>"
                                   "</Material>" +
                                   head("C2") + " <RelevantInfo uri=\"./Clip/D.XML\"/></Material>" + head("C3") +
                                   " <RelevantInfo uri=\"./Clip/E.XML\" type=\"XML\"/></Material>");
    ASSERT_EQ(clips.size(), 3u);
    // C1 names clip XML files that don't exist on the volume, and the clip is returned all the
    // same.
    EXPECT_EQ(clips[0].doridozeClip.relevantInfoUri, L"./Clip/B.XML");
    EXPECT_EQ(clips[0].doridozeClip.relevantInfoType, L"XML");
    // The type is remembered per Material, and read in attribute order.
    EXPECT_EQ(clips[1].doridozeClip.relevantInfoUri, L"");
    EXPECT_EQ(clips[1].doridozeClip.relevantInfoType, L"");
    // In C3 the uri stands before the type, so no type was known when the uri was read and it was
    // dropped. The type that followed was still stored.
    EXPECT_EQ(clips[2].doridozeClip.relevantInfoUri, L"");
    EXPECT_EQ(clips[2].doridozeClip.relevantInfoType, L"XML");
}

// ---- Finding and accepting the index ----

TEST_F(MetadataHandler, TheIndexIsFoundOnlyUnderItsTwoNames) {
    // The two accepted spellings differ in the case of the extension alone; any change in the case
    // of the stem makes the index unfindable.
    const struct {
        const char* file;
        bool found;
    } cases[] = {{"DORIDOZE.XML", true}, {"DORIDOZE.xml", true}, {"doridoze.xml", false}, {"Doridoze.xml", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Each spelling gets a volume of its own, so that an index written for an earlier row
        // can't be found in its place.
        const std::string folder = scratch + "/" + c.file + "_vol";
        WriteXml(folder + "/" + c.file, Index(Material("C0001")));
        Handler handler(folder);
        // An index that isn't there gives an empty path without an exception. A lookup that fails
        // for another reason throws, as the next test shows.
        EXPECT_EQ(handler.handler->GetDORIDOZEXMLPath(), c.found ? W(folder + "/" + c.file) : L"");
    }
}

// Takes the place of stat and fails with an I/O error instead of "no such file", so the lookup
// can't take the failure for an absent index.
int FailingStat(const char*, struct stat*) {
    errno = EIO;
    return -1;
}

// The handler is made while the real stat is in place, and the log capture starts after that, so
// the single record expected below comes from the lookup.
TEST_F(MetadataHandler, AnIndexTheFileSystemCannotConfirmFails) {
    WriteXml(volume + "/DORIDOZE.XML", Index(Material("C0001")));
    Handler handler(volume);
    drusk::LogCapture log;
    Vesk::Impl::SetIndexStatForTesting(&FailingStat);
    int thrown = 0;
    try {
        handler.handler->GetDORIDOZEXMLPath();
    } catch (int code) {
        thrown = code;
    }
    // The hook outlives this test unless it is taken out, so it is reset before the first ASSERT,
    // which could leave the function early. Passing null brings the real lookup back, as the last
    // check confirms.
    Vesk::Impl::SetIndexStatForTesting(nullptr);
    // Errors are thrown as int. The code is above the largest int, so it is compared as an
    // unsigned value.
    EXPECT_EQ(static_cast<uint32_t>(thrown), 0x80000008u);
    const auto records = log.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, kLornLogError);
    // Searching backwards from position 0 tests for a prefix, so the rest of the message after the
    // class name is left open. The 5 is the value of EIO.
    EXPECT_EQ(records[0].text.rfind("Failed to get catalog info, OSStatus = 5, TolvaneMetadataHandler(", 0), 0u)
        << records[0].text;
    // The failure isn't remembered: the same handler finds the index once the file system answers
    // again.
    EXPECT_EQ(handler.handler->GetDORIDOZEXMLPath(), W(volume + "/DORIDOZE.XML"));
}

// Support depends on reading at least one clip from the index. Being well-formed isn't enough, as
// the XAVC row shows, and an index that can't be read gives "no" instead of an error.
TEST_F(MetadataHandler, AVolumeIsSupportedWhenItsIndexGivesAClip) {
    const struct {
        const char* name;
        std::string index;
        bool supported;
    } cases[] = {
        {"an accepted Material", Index(Material("C0001")), true},
        {"no accepted format", Index("<Material videoType=\"XAVC\" uri=\"./Clip/C.MXF\"/>"), false},
        {"not well-formed", "<MediaProfile><Material>", false},
        {"100,000 levels deep", "<a>" + [] {
             std::string deep;
             for (int i = 0; i < 100000; ++i) deep += "<b>";
             deep += Material("C0001");
             for (int i = 0; i < 100000; ++i) deep += "</b>";
             return deep;
         }() + "</a>",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written without the xmllint check, since some rows are meant to fail it.
        WriteText(volume + "/DORIDOZE.XML", c.index);
        Handler handler(volume);
        const VeskString path((volume + "/DORIDOZE.XML").c_str());
        EXPECT_EQ(handler.handler->IsSupportedVolume(path.InArg()), c.supported);
    }
    // Unlike a failed lookup, a path with no file behind it is no error here: the call returns 0
    // and the list stays empty.
    Handler missing(volume);
    const VeskString nowhere((volume + "/NONE.XML").c_str());
    EXPECT_EQ(missing.handler->DOMParseProc(nowhere.InArg(), true), 0);
    EXPECT_TRUE(missing.handler->GetClipList().empty());
}

// Two clips read twice give four records. A caller that wants a fresh list needs a new handler,
// which is why the table-driven tests make one per case.
TEST_F(MetadataHandler, ASecondReadAppendsAgain) {
    WriteXml(volume + "/DORIDOZE.XML", Index(Material("C0001") + Material("C0002")));
    Handler handler(volume);
    // With false the clip XML is left out, so this fixture doesn't write any.
    handler.Read(false);
    EXPECT_EQ(handler.Read(false).size(), 4u);
}

// ---- The clip XML ----

using Check = std::function<void(const TOLVANE_XML&)>;

// The body is wrapped by ClipXml before it is written, and the check gets the one clip that
// results.
struct ClipCase {
    const char* name;
    std::string body;
    Check check;
};

// Flattens the entries into name and value pairs, so that a single comparison covers their number,
// order and content.
std::vector<std::pair<std::wstring, std::wstring>> Metas(const TOLVANE_XML& clip) {
    std::vector<std::pair<std::wstring, std::wstring>> metas;
    for (const auto& meta : clip.nonRealTimeMetadataXml.userDescriptiveMetadata.metas) {
        metas.emplace_back(meta.name, meta.value);
    }
    return metas;
}

// Gives a check for the whole device record. The lambda keeps its own copy of `want`, because the
// table passes temporaries. Values in the table are positional: manufacturer, model name, serial
// number, hardware, software.
Check DeviceIs(const TOLVANE_XML::NONREALTIMEMETADATAXML::DEVICE& want) {
    return [want](const TOLVANE_XML& clip) {
        const auto& got = clip.nonRealTimeMetadataXml.device;
        EXPECT_EQ(got.manufacturer, want.manufacturer);
        EXPECT_EQ(got.modelName, want.modelName);
        EXPECT_EQ(got.serialNo, want.serialNo);
        EXPECT_EQ(got.hardware, want.hardware);
        EXPECT_EQ(got.software, want.software);
    };
}

TEST_F(MetadataHandler, ClipXmlFillsTheRecord) {
    using Pairs = std::vector<std::pair<std::wstring, std::wstring>>;
    // The device rows show that a present but empty manufacturer gets a default, while an absent
    // one stays empty. An Element counts when its hardware is exactly "WIN" or "PACKAGE" with four
    // blanks, so plain "PACKAGE" and its software "9" are ignored. Software is taken only after
    // its hardware was recognised: in software="8" hardware="WIN" it comes too early, which leaves
    // hardware "WIN" and no software.
    const std::vector<ClipCase> cases = {
        {"device with an empty manufacturer",
         "<Device manufacturer=\"\" modelName=\"PDW-1\" serialNo=\"42\">"
         "<Element hardware=\"PACKAGE    \" software=\"1.10\"/></Device>",
         DeviceIs({L"Orvane", L"PDW-1", L"42", L"PACKAGE    ", L"1.10"})},
        {"device hardware without the four blanks, software first",
         "<Device modelName=\"M\"><Element hardware=\"PACKAGE\" software=\"9\"/>"
         "<Element software=\"8\" hardware=\"WIN\"/></Device>",
         DeviceIs({L"", L"M", L"", L"WIN", L""})},
        {"a later matching Element overwrites",
         "<Device manufacturer=\"Maker\"><Element hardware=\"WIN\" software=\"1\"/>"
         "<Element hardware=\"PACKAGE    \" software=\"2\"/></Device>",
         DeviceIs({L"Maker", L"", L"", L"PACKAGE    ", L"2"})},
        {"Meta then Item entries in document order",
         "<UserDescriptiveMetadata><Meta name=\"A\" content=\"1\"/><Meta name=\"B\"/>"
         "<Meta content=\"x\" name=\"C\"/><Meta content=\"y\"/></UserDescriptiveMetadata>"
         "<AcquisitionRecord><Group name=\"G\"><Item name=\"I1\" value=\"v1\"/><Item name=\"I2\" value=\"v2\"/>"
         "<Item value=\"v0\"/><Item name=\"I3\" value=\"v3\"/></Group>"
         "<Group><Item name=\"unnamed\" value=\"no\"/></Group></AcquisitionRecord>",
         [](const TOLVANE_XML& c) {
             // Attribute order matters here too. B has no content and C has its content before its
             // name, so both get an empty value. The Meta and the Item without a name add nothing,
             // and neither does the Item in the Group without a name.
             EXPECT_EQ(Metas(c), (Pairs{{L"A", L"1"}, {L"B", L""}, {L"C", L""}, {L"I1", L"v1"}, {L"I2", L"v2"},
                                        {L"I3", L"v3"}}));
         }},
        {"Item entries before Meta entries when they come first",
         "<AcquisitionRecord><Group name=\"G\"><Item name=\"I\" value=\"v\"/></Group></AcquisitionRecord>"
         "<UserDescriptiveMetadata><Meta name=\"M\" content=\"m\"/></UserDescriptiveMetadata>",
         [](const TOLVANE_XML& c) { EXPECT_EQ(Metas(c), (Pairs{{L"I", L"v"}, {L"M", L"m"}})); }},
        {"Stereoscopic3D replaces the eye the file name gave",
         "<Stereoscopic3D eye=\"right\" pairWith=\"partner-umid\"/>",
         [](const TOLVANE_XML& c) {
             // The file name C0001_L gave "left" from the index, and the clip XML is read
             // afterwards, so its value wins.
             EXPECT_EQ(c.nonRealTimeMetadataXml.eye, L"right");
             EXPECT_EQ(c.nonRealTimeMetadataXml.pairWith, L"partner-umid");
         }},
        {"the later CDL value wins; an empty element changes nothing",
         "<cdl:ColorDecisionList><cdl:ColorDecision><cdl:ColorCorrection><cdl:SOPNode>"
         "<cdl:Slope>1.0 1.0 1.0</cdl:Slope><cdl:Offset>0.1 0.2 0.3</cdl:Offset><cdl:Power>1 1 1</cdl:Power>"
         "</cdl:SOPNode><cdl:SatNode><cdl:Saturation>0.9</cdl:Saturation></cdl:SatNode>"
         "<cdl:Slope>2.0 2.0 2.0</cdl:Slope><cdl:Power/></cdl:ColorCorrection></cdl:ColorDecision>"
         "</cdl:ColorDecisionList><Slope>9</Slope>",
         [](const TOLVANE_XML& c) {
             const auto& m = c.nonRealTimeMetadataXml;
             // The second cdl:Slope stands outside the SOPNode and still replaces 1.0 1.0 1.0, so
             // the nesting isn't checked. The Slope without the cdl prefix comes last and is
             // ignored; otherwise the value would be 9.
             EXPECT_EQ(m.cdlSlope, L"2.0 2.0 2.0");
             EXPECT_EQ(m.cdlOffset, L"0.1 0.2 0.3");
             // The later cdl:Power has no text, so the value read earlier stays.
             EXPECT_EQ(m.cdlPower, L"1 1 1");
             EXPECT_EQ(m.cdlSaturation, L"0.9");
         }},
        {"a CDL value is its first text run, after a child element",
         "<cdl:Slope><x/>first<y/>second</cdl:Slope>",
         [](const TOLVANE_XML& c) { EXPECT_EQ(c.nonRealTimeMetadataXml.cdlSlope, L"first"); }},
    };
    for (const ClipCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The _L stem makes the index supply an eye, which lets each case also show whether the
        // clip XML disturbs it.
        const Clips clips = ReadVolume(Material("C0001_L"), {{"C0001_L", c.body}});
        ASSERT_EQ(clips.size(), 1u);
        // The exception is found by the text of the case name, so renaming that row, or using the
        // word in another, changes what is checked.
        if (std::string(c.name).find("Stereoscopic3D") == std::string::npos) {
            EXPECT_EQ(clips[0].nonRealTimeMetadataXml.eye, L"left");
        }
        c.check(clips[0]);
    }
}

// ---- Broken and hostile documents ----

const char kGoodMeta[] = "<UserDescriptiveMetadata><Meta name=\"Shot\" content=\"ok\"/></UserDescriptiveMetadata>";

// For each kind of unreadable clip XML, the first clip must keep its index data and the second
// must be read as usual.
TEST_F(MetadataHandler, AClipXmlThatDoesNotLoadIsSkippedAndLaterClipsAreRead) {
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<d>";
    for (int i = 0; i < 100000; ++i) deep += "</d>";
    // Each entity refers ten times to the one below it. Nine levels above the 15 characters of l0
    // make l9 stand for 10^9 copies, or 15 billion characters, from a file of a few hundred bytes.
    std::string bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE NonRealTimeMeta [\n<!ENTITY l0 \"lollollollollol\">\n";
    for (int i = 1; i <= 9; ++i) {
        bomb += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j) bomb += "&l" + std::to_string(i - 1) + ";";
        bomb += "\">\n";
    }
    bomb += "]>\n<NonRealTimeMeta><UserDescriptiveMetadata><Meta name=\"bomb\" content=\"&l9;\"/>"
            "</UserDescriptiveMetadata></NonRealTimeMeta>\n";
    // The first row holds a complete Meta ahead of the missing end tag, so an empty result shows
    // that nothing is taken from a document that fails to parse. In the last row, \xC3 opens a
    // two-byte sequence that \x28 can't continue, and \xFF can't occur in UTF-8 at all.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"not well-formed", ClipXml("<UserDescriptiveMetadata><Meta name=\"x\" content=\"y\"/>")},
        {"100,000 levels deep", ClipXml(deep)},
        {"an entity bomb", bomb},
        {"invalid UTF-8", ClipXml("<UserDescriptiveMetadata><Meta name=\"bad\" content=\"\xC3\x28\xFF\"/>"
                                  "</UserDescriptiveMetadata>")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteXml(volume + "/DORIDOZE.XML", Index(Material("C0001", "u1") + Material("C0002", "u2")));
        // The broken file belongs to the first clip on purpose, so the second clip shows that
        // reading went on after it.
        WriteText(volume + "/Clip/C0001M01.XML", c.text);
        WriteXml(volume + "/Clip/C0002M01.XML", ClipXml(kGoodMeta));
        Handler handler(volume);
        const Clips& clips = handler.Read();
        ASSERT_EQ(clips.size(), 2u);
        EXPECT_TRUE(clips[0].nonRealTimeMetadataXml.userDescriptiveMetadata.metas.empty());
        EXPECT_EQ(clips[0].doridozeClip.umid, L"u1");
        EXPECT_EQ(Metas(clips[1]), (std::vector<std::pair<std::wstring, std::wstring>>{{L"Shot", L"ok"}}));
    }
}

// Here the documents parse, and the failure comes in the middle of the walk, at the Poison
// element. Unlike a document that doesn't load, such a clip keeps what was read before that point.
TEST_F(MetadataHandler, AFailedDomCallEndsThatClipOnly) {
    WriteXml(volume + "/DORIDOZE.XML", Index(Material("C0001") + Material("C0002") + Material("C0003")));
    WriteXml(volume + "/Clip/C0001M01.XML",
             ClipXml("<Device modelName=\"before\"/><Poison/><Stereoscopic3D eye=\"right\"/>"));
    // The same two elements in the other order: the eye comes before the failure and has to stay.
    WriteXml(volume + "/Clip/C0002M01.XML", ClipXml("<Stereoscopic3D eye=\"left\"/><Poison/>"));
    WriteXml(volume + "/Clip/C0003M01.XML", ClipXml(kGoodMeta));
    tolvane_test::FaultyHost host("Poison");
    Handler handler(volume, &host);
    const Clips& clips = handler.Read();
    ASSERT_EQ(clips.size(), 3u);
    // What came before the failure stays; what came after it is not read.
    EXPECT_EQ(clips[0].nonRealTimeMetadataXml.device.modelName, L"before");
    // The Stereoscopic3D element follows the failure, and the name C0001 gives no eye either.
    EXPECT_EQ(clips[0].nonRealTimeMetadataXml.eye, L"");
    EXPECT_EQ(clips[1].nonRealTimeMetadataXml.eye, L"left");
    EXPECT_EQ(Metas(clips[2]), (std::vector<std::pair<std::wstring, std::wstring>>{{L"Shot", L"ok"}}));
    // The index and every clip document were ended.
    EXPECT_EQ(host.log.opened.size(), 4u);
    EXPECT_EQ(host.log.ended, 4);
}

// A failure in the index reaches further than one in a clip XML: the clips found so far stay, but
// the whole reading stops there. The call itself still returns 0, which Read checks.
TEST_F(MetadataHandler, AFailedDomCallInTheIndexKeepsTheClipsBeforeIt) {
    WriteXml(volume + "/DORIDOZE.XML", Index(Material("C0001") + "<Poison/>" + Material("C0002")));
    // This file is good and in place, so empty metas below mean that it wasn't opened, not that it
    // had nothing to give.
    WriteXml(volume + "/Clip/C0001M01.XML", ClipXml(kGoodMeta));
    tolvane_test::FaultyHost host("Poison");
    Handler handler(volume, &host);
    const Clips& clips = handler.Read();
    ASSERT_EQ(clips.size(), 1u);
    // The reading ended with the index walk: no clip XML was read, and the index was ended.
    EXPECT_TRUE(clips[0].nonRealTimeMetadataXml.userDescriptiveMetadata.metas.empty());
    EXPECT_EQ(host.log.opened.size(), 1u);
    EXPECT_EQ(host.log.ended, 1);
}

// Three ways off the volume: a uri that climbs out of Clip/, an absolute uri, and an external
// entity. From vol/Clip, "../../outside" ends in the folder beside the volume, where a readable
// file waits. Following either of the first two would therefore show up as a Meta entry.
TEST_F(MetadataHandler, NoPathFromTheXmlLeadsOffTheVolume) {
    // A clip XML beside the volume, which a path climbing out of Clip/ would reach.
    WriteXml(scratch + "/outside/C0001M01.XML", ClipXml(kGoodMeta));
    const std::string secret = scratch + "/secret.txt";
    WriteText(secret, "SECRET");
    WriteXml(volume + "/DORIDOZE.XML",
             Index("<Material videoType=\"MPEG4SStP_SQ_1920_1080_422\" uri=\"./Clip/../../outside/C0001.MXF\">"
                   "<RelevantInfo type=\"XML\" uri=\"./Clip/../../outside/C0001M01.XML\"/></Material>"
                   "<Material videoType=\"MPEG4SStP_SQ_1920_1080_422\" uri=\"./Clip/C0002.MXF\">"
                   "<RelevantInfo type=\"XML\" uri=\"" + scratch + "/outside/C0001M01.XML\"/></Material>" +
                   Material("C0003")));
    // An external entity naming a local file is not loaded.
    WriteText(volume + "/Clip/C0003M01.XML",
              "<?xml version=\"1.0\"?>\n<!DOCTYPE NonRealTimeMeta [<!ENTITY ext SYSTEM \"file://" + secret +
                  "\">]>\n<NonRealTimeMeta xmlns:cdl=\"urn:ASC:CDL:v1.01\"><cdl:Slope>&ext;</cdl:Slope>"
                  "<Device modelName=\"read\"/></NonRealTimeMeta>\n");
    // Made without a failing element; it serves to record which documents are opened.
    tolvane_test::FaultyHost host;
    Handler handler(volume, &host);
    const Clips& clips = handler.Read();
    ASSERT_EQ(clips.size(), 3u);
    EXPECT_EQ(clips[0].doridozeClip.clipPath, L"");
    EXPECT_TRUE(clips[0].nonRealTimeMetadataXml.userDescriptiveMetadata.metas.empty());
    EXPECT_TRUE(clips[1].nonRealTimeMetadataXml.userDescriptiveMetadata.metas.empty());
    // Shows that the document with the entity was itself read past the cdl:Slope, so the empty
    // slope below means the entity gave no text.
    EXPECT_EQ(clips[2].nonRealTimeMetadataXml.device.modelName, L"read");
    EXPECT_EQ(clips[2].nonRealTimeMetadataXml.cdlSlope, L"");
    for (const std::string& opened : host.log.opened) {
        // A prefix test alone would pass a path like vol/Clip/../../outside, so the next line also
        // rules out "..".
        EXPECT_EQ(opened.rfind(volume + "/", 0), 0u) << opened;
        EXPECT_EQ(opened.find(".."), std::string::npos) << opened;
    }
    EXPECT_EQ(host.log.opened.size(), 2u);  // the index and C0003's XML
}

// 10 << 20 is 10,485,760 characters. Both the length and the content are checked, so neither a cut
// nor a damaged value would pass.
TEST_F(MetadataHandler, ATenMegabyteAttributeIsReadWhole) {
    const std::string big(10u << 20, 'x');
    // Past xmllint's own attribute limit, so written without its check.
    WriteText(volume + "/Clip/C0001M01.XML",
              ClipXml("<UserDescriptiveMetadata><Meta name=\"Big\" content=\"" + big + "\"/></UserDescriptiveMetadata>"));
    WriteXml(volume + "/DORIDOZE.XML", Index(Material("C0001")));
    Handler handler(volume);
    const Clips& clips = handler.Read();
    ASSERT_EQ(clips.size(), 1u);
    const auto& metas = clips[0].nonRealTimeMetadataXml.userDescriptiveMetadata.metas;
    ASSERT_EQ(metas.size(), 1u);
    EXPECT_EQ(metas[0].value.size(), big.size());
    EXPECT_EQ(metas[0].value.find_first_not_of(L'x'), std::wstring::npos);
}

// ---- The walk itself ----

// A chain of elements `depth` levels deep, made as it is walked.
class Chain final : public tolvane_test::Counted<UTIL::ILornXmlDomElement> {
public:
    // Levels count from 0, and `depth` is the number of elements in the whole chain.
    Chain(uint32_t level, uint32_t depth) : m_Level(level), m_Depth(depth) {}
    // Answers every interface id with the same element, with a reference added for the caller.
    int32_t QueryInterface(const lornUID&, void** out) override {
        AddRef();
        *out = static_cast<UTIL::ILornXmlDomElement*>(this);
        return LORN_OK;
    }
    int32_t HasAttributes() override { return 0; }
    int32_t HasChildNodes() override { return GetChildCount(); }
    int32_t GetNodeType() override { return UTIL::kLornXmlElementNode; }
    int32_t GetNodeName(ILornString** out) override { return GetTagName(out); }
    int32_t GetNodeValue(ILornString**) override { return LORN_E_NOTIMPL; }
    // The element at level depth - 1 is the last. With a depth of 3, levels 0 and 1 have one child
    // each, and level 2 has none because 2 + 1 < 3 is false.
    uint32_t GetChildCount() override { return m_Level + 1 < m_Depth ? 1 : 0; }
    // Each call makes a new child and hands its reference to the caller, so even a very deep chain
    // needs no tree built in advance.
    int32_t GetChild(uint32_t, UTIL::ILornXmlDomNode** out) override {
        *out = new Chain(m_Level + 1, m_Depth);
        return LORN_OK;
    }
    int32_t GetAttributes(UTIL::ILornXmlDomNameNodeList**) override { return LORN_E_NOTIMPL; }
    int32_t GetParentNode(UTIL::ILornXmlDomNode**) override { return LORN_E_NOTIMPL; }
    // The detached string's reference passes to the caller. Each level has the same tag, so the
    // test can check that the walk passes it on.
    int32_t GetTagName(ILornString** out) override {
        *out = Vesk::GetILornStringFromWString(L"Material").detach();
        return LORN_OK;
    }
    int32_t GetAttribute(ILornString*, ILornString**) override { return LORN_E_NOTIMPL; }

private:
    uint32_t m_Level;
    uint32_t m_Depth;
};

// A chain exactly as deep as the bound is walked to its end. One five times as deep is refused,
// but only after the visitor has seen every element down to the bound, so a caller has to expect
// partial results along with the exception.
TEST(XmlWalk, GoesAsDeepAsTheBoundAndRefusesDeeper) {
    for (const uint32_t depth : {Vesk::Impl::kMaxXmlWalkDepth, 5 * Vesk::Impl::kMaxXmlWalkDepth}) {
        SCOPED_TRACE(depth);
        LornPtr<UTIL::ILornXmlDomElement> root;
        root = new Chain(0, depth);
        // Drops the reference from `new`, leaving the smart pointer as the owner.
        root->Release();
        uint32_t visited = 0;
        int thrown = 0;
        try {
            Vesk::Impl::WalkElements(root.get(), [&](UTIL::ILornXmlDomElement*, const std::wstring& tag) {
                EXPECT_EQ(tag, L"Material");
                ++visited;
            });
        } catch (int code) {
            thrown = code;
        }
        EXPECT_EQ(visited, Vesk::Impl::kMaxXmlWalkDepth);
        EXPECT_EQ(thrown, depth > Vesk::Impl::kMaxXmlWalkDepth ? static_cast<int>(LORN_E_FAIL) : 0);
    }
}

// The input is the part below the volume root. A ".." is refused only as a whole path step: "..x"
// and "x.." are ordinary names, while "Clip//../x" is refused despite the empty step before it. A
// leading slash is refused as well, and an empty remainder stays on the volume.
TEST(XmlPaths, StayOnTheVolume) {
    const struct {
        const wchar_t* remainder;
        bool stays;
    } cases[] = {
        {L"Clip/C0001.MXF", true},   {L"", true},
        {L"Clip/..x/a", true},       {L"Clip/x../a", true},
        {L"Clip/../a", false},       {L"..", false},
        {L"Clip/a/..", false},       {L"/etc/passwd", false},
        {L"Clip//../x", false},
    };
    for (const auto& c : cases) {
        // The address arithmetic gives the row number for the failure message. It needs `c` to be
        // a reference into the array.
        EXPECT_EQ(Vesk::Impl::StaysOnVolume(c.remainder), c.stays) << &c - cases;
    }
}

// ---- The component ----

TEST(MetadataHandlerComponent, IsRegisteredAndAnswersItsInterfaces) {
    const Vesk::BundleTable& table = Vesk::GetBundleTable();
    LornCreateFunc creator = nullptr;
    // Finds the creator through the bundle's table by class id, so the registration itself is
    // under test and not just the function.
    for (uint32_t i = 0; i < table.classCount; ++i) {
        if (IsEqualUID(*table.classes[i].classId, CLSID_LornTolvaneMetadataHandler)) {
            creator = table.classes[i].creator;
        }
    }
    // Stops the test when the class isn't registered, since the creator is called further down.
    ASSERT_EQ(creator, &TolvaneMetadataHandler::LornCreate);
    bool named = false;
    for (uint32_t i = 0; i < table.componentCount; ++i) {
        if (IsEqualUID(*table.components[i].componentId, CompID_TolvaneMetadataHandler)) {
            // The registered name has to match exactly, and the component has to point to the
            // class found above.
            named = std::wstring(table.components[i].name) == L"TolvaneDocumentHandler" &&
                    IsEqualUID(*table.components[i].classId, CLSID_LornTolvaneMetadataHandler);
        }
    }
    EXPECT_TRUE(named);

    lorn::Host host;
    // Counted after the host is made. The host lives to the end of the test, so any difference
    // later comes from the objects made in the block below.
    const int32_t before = CLornUnknown::GetActiveObjectCount();
    {
        // The smart pointers live in this inner block so that all their references are gone before
        // the objects are counted again.
        LornPtr<Vesk::Impl::IMetadata> handler;
        ASSERT_EQ(creator(host.Unknown(), nullptr, Vesk::Impl::IID_IMetadata, handler.OutArg()), 0);
        LornPtr<UTIL::ILornSaxDocumentHandler> document;
        LornPtr<UTIL::ILornSaxErrorHandler> errors;
        EXPECT_EQ(handler->QueryInterface(IID_ILornSaxDocumentHandler, document.OutArg()), 0);
        EXPECT_EQ(handler->QueryInterface(IID_ILornSaxErrorHandler, errors.OutArg()), 0);

        drusk::LogCapture log;
        const VeskString utf8("broken");
        VeskString utf16("late");
        utf16.ConvertTo(kLornUTF16);
        EXPECT_EQ(errors->Warning(utf16.InArg()), 0);
        // The text arrives as UTF-8 where UTF-16 is expected. The log gets a fixed message in
        // place of the text, and the call still reports success.
        EXPECT_EQ(errors->FatalError(utf8.InArg()), 0);
        EXPECT_EQ(document->Element(utf16.InArg()), 0);
        const auto records = log.Records();
        ASSERT_EQ(records.size(), 3u);
        EXPECT_EQ(records[0].text, "TolvaneMetadataHandler::Warning: late");
        EXPECT_EQ(records[1].text, "TolvaneMetadataHandler::FatalError XML is not UTF-16 !");
        EXPECT_EQ(records[2].text, "Element late \n");
        void* none = nullptr;
        // An interface the handler doesn't have must be refused with its own code.
        EXPECT_EQ(handler->QueryInterface(IID_ILornXmlParser, &none), LORN_E_NOINTERFACE);
    }
    // Back at the earlier count, which shows that no reference was left over, the refused query
    // included.
    EXPECT_EQ(CLornUnknown::GetActiveObjectCount(), before);
    void* out = nullptr;
    // A null host is turned down before use.
    EXPECT_EQ(creator(nullptr, nullptr, Vesk::Impl::IID_IMetadata, &out), LORN_E_POINTER);
}

}  // namespace
