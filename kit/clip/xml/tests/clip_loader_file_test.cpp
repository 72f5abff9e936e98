// What the clip XML reader does with the file it is given: missing, empty, truncated, malformed
// and hostile files, files that are not regular files, the user area at and beyond its limit,
// a leaf far longer than any valid text, and XML held inside an MXF file, which only a reader
// registered with the essence factory can reach.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "XMLLoader.h"
#include "clip_loader_support.h"

namespace kivo_middle_clip_manager::testing_support {
namespace {

// A clip "0001AB" with the default essence items and its XML at `path`.
struct Subject {
    explicit Subject(unsigned long configuration = 0, Essence essence = Essence())
        : dir(vesk_test::ScratchDir()), clip(dir, "0001AB", configuration) {
        if (configuration == 1) essence.audioChannels = 0;
        essence.proxy = true;  // the documents of version 2.0 on describe one
        clip.Prepare(essence);
        path = dir + "/0001AB.XML";
    }
    Loaded Load(const std::string& file, unsigned long configuration = 0) {
        return LoadPath(clip, file, configuration);
    }
    std::string dir;
    ClipUnderTest clip;
    std::string path;
};

std::string Parsing(const std::string& path) {
    return "Fail to parse XML file(file path = " + path + ").";
}

TEST(ClipLoaderFileTest, UnreadableFilesAreBrokenOrMissing) {
    Subject s;
    const std::string full = ClipDocument(0, 4);
    struct Broken {
        const char* name;
        std::string text;
        std::string parseError;  // expat's message with its line and column
    };
    const std::string billionLaughs =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE KivoMain [\n<!ENTITY a \"aaaaaaaaaa\">\n"
        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n"
        "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">\n<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">\n"
        "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">\n<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">\n"
        "<!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">\n]>\n<KivoMain><ClipContent><ClipName>&h;"
        "</ClipName></ClipContent></KivoMain>\n";
    const std::string cut = full.substr(0, full.find("<Duration>") + 7);
    const int cutLine = static_cast<int>(std::count(cut.begin(), cut.end(), '\n')) + 1;
    // expat places the error at the start of the unclosed tag.
    const int cutColumn = static_cast<int>(cut.rfind('<') - cut.rfind('\n') - 1);
    std::string badUtf8 = full;
    badUtf8.replace(badUtf8.find("Clip &amp; name"), 4, "Cl\xC3\x28");
    const Broken cases[] = {
        {"empty", "", "Parse error. Line : 1  Column : 0  Message : no element found"},
        {"truncated", cut,
         "Parse error. Line : " + std::to_string(cutLine) + "  Column : " +
             std::to_string(cutColumn) + "  Message : unclosed token"},
        {"invalid UTF-8", badUtf8, ""},
        {"billion laughs", billionLaughs, ""},
    };
    for (const Broken& b : cases) {
        SCOPED_TRACE(b.name);
        WriteText(s.path, b.text);
        const Loaded loaded = s.Load(s.path);
        EXPECT_EQ(loaded.result, kBroken);
        EXPECT_TRUE(loaded.error.xmlBroken);
        ASSERT_EQ(loaded.messages.size(), 2u) << loaded.All();
        if (!b.parseError.empty()) {
            EXPECT_EQ(loaded.messages[0], b.parseError);
        } else {
            // expat's own position and text: the form is checked.
            const std::string& m = loaded.messages[0];
            EXPECT_EQ(m.rfind("Parse error. Line : ", 0), 0u) << m;
            EXPECT_NE(m.find("  Column : "), std::string::npos) << m;
            EXPECT_NE(m.find("  Message : "), std::string::npos) << m;
        }
        EXPECT_EQ(loaded.messages[1], Parsing(s.path));
    }

    // A well-formed document of another root: no parse error, only the root's notice.
    WriteText(s.path, "<?xml version=\"1.0\"?>\n<Other><ClipContent/></Other>\n");
    Loaded loaded = s.Load(s.path);
    EXPECT_EQ(loaded.result, kBroken);
    EXPECT_EQ(FlagsOf(loaded.error), std::vector<std::string>{"xmlBroken"});
    EXPECT_EQ(loaded.messages, std::vector<std::string>{"KivoMain element doesn't exist."});

    // Nothing at the path, a folder and a FIFO without a writer: no reader, at once.
    const std::string folder = s.dir + "/folder.XML", fifo = s.dir + "/fifo.XML";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    for (const std::string& path : {s.dir + "/none.XML", folder, fifo}) {
        SCOPED_TRACE(path);
        loaded = s.Load(path);
        EXPECT_EQ(loaded.result, kNoFile);
        EXPECT_EQ(FlagsOf(loaded.error), std::vector<std::string>());
        EXPECT_EQ(loaded.messages, std::vector<std::string>{
                                       "XML file to parse doesn't exist(file path = " + path + ")."});
    }
}

TEST(ClipLoaderFileTest, AnExternalEntityIsNeverRead) {
    Subject s;
    const std::string secret = s.dir + "/secret.txt";
    WriteText(secret, "SECRET-CONTENT");
    std::string text = ClipDocument(0, 4);
    text = Replace(text, "<KivoMain ",
                   "<!DOCTYPE KivoMain [<!ENTITY ext SYSTEM \"file://" + secret + "\">]>\n<KivoMain ");
    text = Replace(text, "Clip &amp; name", "A&ext;B");
    WriteText(s.path, text);
    const Loaded loaded = s.Load(s.path);
    EXPECT_EQ(loaded.result, 0) << loaded.All();
    EXPECT_EQ(FlagsOf(loaded.error), std::vector<std::string>());
    std::string name;
    EXPECT_EQ(s.clip.clip->GetUserClipName(name), 0);
    EXPECT_EQ(name.find("SECRET"), std::string::npos) << name;
    EXPECT_EQ(loaded.All().find("SECRET"), std::string::npos);
}

// Serves a document from memory as the XML inside an MXF file; the middle of it may be a run of
// one character generated as it is read, so a huge document needs no memory of its own.
class MemoryReader : public IXmlReader {
public:
    MemoryReader(std::string head, unsigned long long fill, std::string tail)
        : mx_head(std::move(head)), mx_fill(fill), mx_tail(std::move(tail)) {}
    bool Open(const char* path, IFileIOFactory*) override {
        opened = path;
        return true;
    }
    bool Seek(unsigned long long position) override {
        mx_position = position;
        return position <= size();
    }
    long Read(void* buffer, unsigned long count) override {
        char* out = static_cast<char*>(buffer);
        unsigned long done = 0;
        while (done < count && mx_position < size()) {
            const unsigned long long at = mx_position;
            if (at < mx_head.size()) {
                out[done] = mx_head[at];
            } else if (at < mx_head.size() + mx_fill) {
                out[done] = 'a';
            } else {
                out[done] = mx_tail[at - mx_head.size() - mx_fill];
            }
            ++done;
            ++mx_position;
        }
        return static_cast<long>(done);
    }
    long GetDataSize() override { return static_cast<long>(size()); }
    unsigned long GetBufferSize() override { return 65536; }
    bool Close() override { return true; }

    std::string opened;

private:
    unsigned long long size() const { return mx_head.size() + mx_fill + mx_tail.size(); }
    std::string mx_head;
    unsigned long long mx_fill;
    std::string mx_tail;
    unsigned long long mx_position = 0;
};

class ReaderFactory : public CEssenceFactory {
public:
    ReaderFactory(std::string head, unsigned long long fill = 0, std::string tail = "")
        : mx_head(std::move(head)), mx_fill(fill), mx_tail(std::move(tail)) {
        Register(this);
    }
    ~ReaderFactory() override { Register(nullptr); }
    int made = 0;

protected:
    IEssence* create(IFileIOFactory*) override { return nullptr; }
    ICompoundWriter* createWriter(IClip&, bool) override { return nullptr; }
    IXmlReader* createXmlReader() override {
        ++made;
        return new MemoryReader(mx_head, mx_fill, mx_tail);
    }
    IThumbnailData* createThumbnailData(const std::string&, IFileIOFactory*, bool) override {
        return nullptr;
    }

private:
    std::string mx_head;
    unsigned long long mx_fill;
    std::string mx_tail;
};

TEST(ClipLoaderFileTest, XmlInsideAnMxfFileComesOnlyThroughARegisteredReader) {
    Subject s(1);
    const std::string mxf = s.dir + "/0001AB.MXF";
    Loaded loaded = s.Load(mxf, 1);
    EXPECT_EQ(loaded.result, kNoFile);
    EXPECT_EQ(loaded.messages, std::vector<std::string>{
                                   "XML file to parse doesn't exist(file path = " + mxf + ")."});

    ReaderFactory factory(ClipDocument(1, 4));
    loaded = s.Load(mxf, 1);
    EXPECT_EQ(loaded.result, 0) << loaded.All();
    EXPECT_EQ(factory.made, 1);
    EXPECT_EQ(FlagsOf(loaded.error), std::vector<std::string>());
    EXPECT_EQ(s.clip.clip->GetAudioChannel(), 4u);
    std::string area;
    EXPECT_EQ(s.clip.clip->GetUserArea(area), 0);
    EXPECT_EQ(area, "<UserArea>\n<Note>kept as written</Note>\n</UserArea>\n</KivoMain>\n");
}

unsigned long long StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::stoull(line.substr(std::strlen(field)));
    }
    return 0;
}

TEST(ClipLoaderFileTest, AHundredMebibyteLeafLoadsInBoundedMemory) {
    Subject s(1);
    const std::string doc = ClipDocument(1, 4);
    const std::string marker = "Clip &amp; name";
    const std::size_t at = doc.find(marker);
    ReaderFactory factory(doc.substr(0, at), 100ull << 20, doc.substr(at + marker.size()));
    // Start the peak resident size afresh, so the load's own peak is what is measured.
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5" << std::flush;
    const bool peakReset = clear.good();
    clear.close();
    const unsigned long long before = StatusKiB("VmRSS:");
    const Loaded loaded = s.Load(s.dir + "/0001AB.MXF", 1);
    const unsigned long long peak = StatusKiB("VmHWM:");
    EXPECT_EQ(loaded.result, kContent);
    EXPECT_EQ(FlagsOf(loaded.error), std::vector<std::string>{"userClipName"});
    // The collected text stops one byte past the longest a leaf may hold.
    const std::string kept(CXMLLoader::mxs_ulMaxText + 1, 'a');
    EXPECT_TRUE(loaded.Logged("UserClipName in XML file is invalid(value = \"" + kept + "\")."));
    // Without a fresh peak (a kernel that refuses the reset) the notice above is the check.
    if (peakReset) {
        EXPECT_LT(peak - std::min(peak, before), 48ull * 1024) << "KiB above the resident size";
    }
}

// The document with a user area of `size` bytes counted from its start tag.
std::string WithUserArea(std::size_t size) {
    std::string text = ClipDocument(0, 2);
    const std::size_t at = text.find("<UserArea>");
    const std::string head = "<UserArea><Note>", tail = "</Note></UserArea>\n</KivoMain>\n";
    text.resize(at);
    return text + head + std::string(size - head.size() - tail.size(), 'u') + tail;
}

TEST(ClipLoaderFileTest, TheUserAreaMayBeAtMostItsLimit) {
    for (const std::size_t size : {CLIP_USER_AREA_MAX, CLIP_USER_AREA_MAX + 1}) {
        SCOPED_TRACE(size);
        Subject s;
        const std::string text = WithUserArea(size);
        const std::string area = text.substr(text.find("<UserArea>"));
        ASSERT_EQ(area.size(), size);
        WriteText(s.path, text);
        const Loaded loaded = s.Load(s.path);
        const bool within = size <= CLIP_USER_AREA_MAX;
        EXPECT_EQ(loaded.result, within ? 0 : kContent);
        EXPECT_EQ(FlagsOf(loaded.error),
                  within ? std::vector<std::string>() : std::vector<std::string>{"userArea"});
        EXPECT_EQ(loaded.messages, within ? std::vector<std::string>()
                                          : std::vector<std::string>{"User area size is too large."});

        long position = 0;
        ASSERT_EQ(s.clip.clip->GetUserAreaPos(position), 0);
        EXPECT_EQ(static_cast<std::size_t>(position), text.find("<UserArea>"));
        const std::string first = area.substr(0, CLIP_USER_AREA_MAX);
        std::string read;
        EXPECT_EQ(CClipLoader(false, s.clip.factory()).LoadUserArea(s.path, position, read), 0);
        EXPECT_EQ(read, first);
        read.clear();
        EXPECT_EQ(s.clip.clip->GetUserArea(read), 0);
        EXPECT_EQ(read, first);
    }
    Subject s;
    std::string read = "unchanged";
    kivo_middle_common::LogCapture capture;
    EXPECT_EQ(CClipLoader(false, s.clip.factory()).LoadUserArea(s.dir + "/none.XML", 0, read),
              0xFFFCFFDE);
    EXPECT_EQ(read, "unchanged");
    ASSERT_EQ(capture.Records().size(), 1u);
    EXPECT_EQ(capture.Records()[0].message, "Fail to load UserArea.");
}

}  // namespace
}  // namespace kivo_middle_clip_manager::testing_support
