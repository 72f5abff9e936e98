// The last-clip record: what a recording writes (compared byte for byte with cmp), which roots
// write it, the numbering and first-loaded clip a record gives, records that are absent, short
// or hostile, deletions, and writes that fail part-way or on a file that cannot be repaired.
#include "root_test_support.h"

#include <functional>
#include <memory>
#include <utility>

namespace kivo_middle_clip_manager::roots_testing {
namespace {

using kivo_middle_common::LogCapture;

// What the fault factory does to the record's files.
struct Faults {
    bool shortWrite = false;  // writes of a LASTCLIP file stop half-way
    bool refuseRepair = false;
};

class FaultFileIO : public IFileIO {
public:
    FaultFileIO(IFileIO* real, std::shared_ptr<Faults> faults)
        : mx_real(real), mx_faults(std::move(faults)) {}
    bool Open(const char* path, int flags) override {
        mx_record = std::string(path).find("LASTCLIP") != std::string::npos;
        return mx_real->Open(path, flags);
    }
    bool Close() override { return mx_real->Close(); }
    long Write(const void* data, unsigned long length) override {
        if (mx_record && mx_faults->shortWrite) length /= 2;
        return mx_real->Write(data, length);
    }
    long Read(void* buffer, unsigned long length) override { return mx_real->Read(buffer, length); }
    long long Seek(unsigned long long offset, int whence) override {
        return mx_real->Seek(offset, whence);
    }
    bool Stat(struct stat* info) override { return mx_real->Stat(info); }
    bool Stat(const char* path, struct stat* info) override { return mx_real->Stat(path, info); }
    bool Utime(const char* path, struct utimbuf* times) override {
        return mx_real->Utime(path, times);
    }
    bool FileRepair(const char* path) override {
        return !mx_faults->refuseRepair && mx_real->FileRepair(path);
    }
    bool Access(const char* path, int mode) override { return mx_real->Access(path, mode); }
    void Release() override {
        mx_real->Release();
        delete this;
    }

private:
    IFileIO* mx_real;
    std::shared_ptr<Faults> mx_faults;
    bool mx_record = false;
};

class FaultFactory : public IFileIOFactory {
public:
    explicit FaultFactory(std::shared_ptr<Faults> faults)
        : mx_real(CFileIOMain::GetFactory(1, nullptr, 32768)), mx_faults(std::move(faults)) {}
    ~FaultFactory() override { mx_real->Release(); }
    IFileIO* GetFileIO(bool option) override {
        return new FaultFileIO(mx_real->GetFileIO(option), mx_faults);
    }
    IStreamFileIO* GetStreamFileIO(unsigned long option) override {
        return mx_real->GetStreamFileIO(option);
    }
    IDirectoryScan* GetDirectoryScan() override { return mx_real->GetDirectoryScan(); }
    IDirectoryOp* GetDirectoryOp() override { return mx_real->GetDirectoryOp(); }
    IConnectionOp* GetConnectionOp() override { return nullptr; }
    unsigned long GetMediaType() override { return mx_real->GetMediaType(); }
    unsigned long GetClusterSize() override { return mx_real->GetClusterSize(); }
    IFileIOFactory* Clone() override { return new FaultFactory(mx_faults); }
    void Release() override { delete this; }

private:
    IFileIOFactory* mx_real;
    std::shared_ptr<Faults> mx_faults;
};

// A Kivo card whose medium fails as the test says.
class FaultKivoAttribute : public CKivoRootAttribute {
public:
    FaultKivoAttribute(const std::string& folder, std::shared_ptr<Faults> faults)
        : CKivoRootAttribute(folder, "SN", 1, ROOT_2D, 32768), mx_faults(std::move(faults)) {}
    CRootAttribute* Clone() const override { return new FaultKivoAttribute(*this); }

protected:
    IFileIOFactory* getFileIOFactory() const override { return new FaultFactory(mx_faults); }

private:
    std::shared_ptr<Faults> mx_faults;
};

class LastClip : public ::testing::Test {
protected:
    void SetUp() override {
        scratch = vesk_test::ScratchDir();
        CDateTime::OverrideTimezone(0);
    }
    void TearDown() override { CDateTime::ResetOverrides(); }
    std::string Card(const std::string& name) { return MakeRootFolder(scratch + "/" + name); }
    std::string scratch;
};

// The four numbers of a clip name.
std::string Number(const std::string& name) { return name.substr(0, 4); }

TEST_F(LastClip, RecordingOnACardWritesNameVersionAndNextNumberExactly) {
    VESK_REQUIRE_TOOL("cmp");
    const std::string folder = Card("card");
    const std::string record = folder + "/LASTCLIP.TXT";
    WriteText(record, "0003AB\n7.5\n9\n");  // a clip not on the card; another version
    CRoot root;
    ASSERT_EQ(root.Initialize(CKivoRootAttribute(folder, "SN", 1, ROOT_2D, 32768)), 0);
    const std::string name = Record(root, 1700000000);
    ASSERT_EQ(Number(name), "0009");
    WriteText(scratch + "/expected", name + "\n1.0\n10\n");
    const auto compared = vesk_test::Run("cmp " + vesk_test::ShellQuote(record) + " " +
                                         vesk_test::ShellQuote(scratch + "/expected"));
    EXPECT_EQ(compared.exitCode, 0) << compared.output;
    EXPECT_FALSE(std::filesystem::exists(folder + "/LASTCLIP.TX~"));

    // The card-adapter SD writes the record the same way; the next recording goes on from 10.
    CRoot adapter;
    ASSERT_EQ(adapter.Initialize(CKivoAdapterSdRootAttribute(folder, "SN", 1, ROOT_2D, 32768)), 0);
    EXPECT_EQ(ListNames(adapter, kNotLoaded), Lines{name});  // the record's clip, loaded first
    const std::string next = Record(adapter, 1700000060);
    EXPECT_EQ(Number(next), "0010");
    EXPECT_EQ(ReadText(record), next + "\n1.0\n11\n");
}

TEST_F(LastClip, HardDiskAndSdRootsReadTheRecordButNeverWriteIt) {
    const std::string folder = Card("card");
    Lines names;
    {
        CRoot recorder;
        ASSERT_EQ(recorder.Initialize(CKivoRootAttribute(folder, "SN", 1, ROOT_2D, 32768)), 0);
        for (long long at : {1700000000LL, 1700000060LL, 1700000120LL})
            names.push_back(Record(recorder, at));
    }
    const std::string record = folder + "/LASTCLIP.TXT";
    // Names the middle clip and numbers from 20.
    const std::string middle = names[1];
    const std::string text = middle + "\n1.0\n20\n";
    WriteText(record, text);
    const std::vector<std::pair<const char*, std::function<CRootAttribute*()>>> kinds = {
        {"hdd", [&] { return new CHddRootAttribute(folder, "SN", 1, ROOT_2D); }},
        {"usb sd", [&] { return new CUsbSdRootAttribute(folder, "SN"); }},
        {"sd", [&] { return new CSdRootAttribute(folder, 32768); }},
    };
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        SCOPED_TRACE(kinds[k].first);
        const std::unique_ptr<CRootAttribute> attribute(kinds[k].second());
        CRoot root;
        ASSERT_EQ(root.Initialize(*attribute), 0);
        EXPECT_EQ(ListNames(root, kNotLoaded), Lines{middle});
        const std::string added = Record(root, 1700000200);
        EXPECT_EQ(Number(added), "0020");
        EXPECT_EQ(ReadText(record), text);
        ASSERT_EQ(root.Load(CState()), 0);
        CClip clip;
        ASSERT_EQ(root.GetClip(added, clip), 0);
        ASSERT_EQ(clip.Delete(), 0);
        EXPECT_EQ(ReadText(record), text);
    }
}

// Records that give no usable number leave the numbering at 1 (2000 on a 3D root); a plain
// number within the clip numbers is taken.
TEST_F(LastClip, AbsentShortAndHostileRecordsFallBackToTheFirstNumber) {
    struct Case {
        const char* label;
        std::string record;  // empty: no record file
        const char* number;
    };
    const std::vector<Case> cases = {
        {"absent", "", "0001"},
        {"empty", "\n", "0001"},
        {"name only", "0005AB\n", "0001"},
        {"name and version", "0005AB 1.0\n", "0001"},
        {"not a number", "0005AB\n1.0\nten\n", "0001"},
        {"negative", "0005AB\n1.0\n-5\n", "0001"},
        {"zero", "0005AB\n1.0\n0\n", "0001"},
        {"thirty digits", "0005AB\n1.0\n" + std::string(30, '7') + "\n", "0001"},
        {"past the last clip", "0005AB\n1.0\n10001\n", "0001"},
        {"digits then text", "0005AB\n1.0\n12ab\n", "0001"},
        {"beyond the first 4 KiB", "0005AB" + std::string(5000, ' ') + "1.0 7\n", "0001"},
        {"binary", std::string("\0\xff\x01\n\0\0 7", 9), "0001"},
        {"a usable number", "0005AB 1.0 7", "0007"},
        {"the number after the last clip", "0005AB\r\n1.0\r\n10000\r\n", "0001"},
    };
    for (const Case& c : cases) {
        for (const bool threeD : {false, true}) {
            SCOPED_TRACE(std::string(c.label) + (threeD ? " 3D" : ""));
            const std::string folder = Card(std::string(threeD ? "3d " : "2d ") + c.label);
            if (!c.record.empty()) WriteText(folder + "/LASTCLIP.TXT", c.record);
            CRoot root;
            ASSERT_EQ(root.Initialize(CKivoRootAttribute(folder, "SN", 1,
                                                         threeD ? ROOT_3D_LEFT : ROOT_2D, 32768)),
                      0);
            EXPECT_EQ(Number(Record(root, 1700000000)), threeD ? "2000" : c.number);
        }
    }
}

// A record of one 100 MB token: only its head is read, and it names no clip.
TEST_F(LastClip, AHundredMegabyteTokenIsReadOnlyAsFarAsItsHead) {
    const std::string folder = Card("card");
    {
        std::ofstream out(folder + "/LASTCLIP.TXT", std::ios::binary);
        const std::string block(1 << 20, '9');
        for (int i = 0; i < 100; ++i) out << block;
    }
    CRoot root;
    ASSERT_EQ(root.Initialize(CKivoRootAttribute(folder, "SN", 1, ROOT_2D, 32768)), 0);
    EXPECT_EQ(ListNames(root, kNotLoaded), Lines{});
    const std::string name = Record(root, 1700000000);
    EXPECT_EQ(Number(name), "0001");
    EXPECT_EQ(ReadText(folder + "/LASTCLIP.TXT"), name + "\n1.0\n2\n");
}

// Deleting rewrites the record for the latest remaining clip (creation date, then name) with the
// number unchanged; deleting the last clip leaves the record naming it. A number the record was
// not allowed to give is never written back.
TEST_F(LastClip, DeletionsRewriteTheRecordForTheLatestRemainingClip) {
    const std::string folder = Card("card");
    const std::string record = folder + "/LASTCLIP.TXT";
    CKivoRootAttribute attribute(folder, "SN", 1, ROOT_2D, 32768);
    Lines names;
    {
        CRoot recorder;
        ASSERT_EQ(recorder.Initialize(attribute), 0);
        // The second and third share a date: the third is latest by name.
        for (long long at : {1700000000LL, 1700000900LL, 1700000900LL, 1700000300LL})
            names.push_back(Record(recorder, at));
        EXPECT_EQ(ReadText(record), names[3] + "\n1.0\n5\n");
    }
    WriteText(record, names[3] + "\n1.0\n-5\n");
    CRoot root;
    ASSERT_EQ(root.Initialize(attribute), 0);
    ASSERT_EQ(root.Load(CState()), 0);
    const Lines order = {names[0], names[3], names[1], names[2]};
    EXPECT_EQ(ListNames(root), order);
    const auto remove = [&root](const std::string& name) {
        CClip clip;
        ASSERT_EQ(root.GetClip(name, clip), 0);
        ASSERT_EQ(clip.Delete(), 0);
    };
    remove(names[3]);
    EXPECT_EQ(ReadText(record), names[2] + "\n1.0\n1\n");
    remove(names[2]);
    EXPECT_EQ(ReadText(record), names[1] + "\n1.0\n1\n");
    remove(names[0]);
    EXPECT_EQ(ReadText(record), names[1] + "\n1.0\n1\n");
    remove(names[1]);
    EXPECT_EQ(ReadText(record), names[1] + "\n1.0\n1\n");
    CClip none;
    EXPECT_EQ(root.GetLastClip(none), kNoClip);
}

// A write that stops part-way, or a record that cannot be repaired, leaves the previous record
// whole and leaves nothing beside it.
TEST_F(LastClip, AFailedWriteKeepsThePreviousRecord) {
    const std::string folder = Card("card");
    const std::string record = folder + "/LASTCLIP.TXT";
    auto faults = std::make_shared<Faults>();
    CRoot root;
    ASSERT_EQ(root.Initialize(FaultKivoAttribute(folder, faults)), 0);
    const std::string first = Record(root, 1700000000);
    const std::string kept = first + "\n1.0\n2\n";
    ASSERT_EQ(ReadText(record), kept);

    faults->shortWrite = true;
    {
        LogCapture log;
        const std::string second = Record(root, 1700000060);
        EXPECT_EQ(Number(second), "0002");
        EXPECT_TRUE(log.HasMessage("LastClip.txt Write Error"));
        EXPECT_EQ(ReadText(record), kept);
        EXPECT_FALSE(std::filesystem::exists(folder + "/LASTCLIP.TX~"));
    }
    faults->shortWrite = false;
    faults->refuseRepair = true;
    {
        LogCapture log;
        Record(root, 1700000120);
        EXPECT_TRUE(log.HasMessage("writeLastClip --- Can't write " + record +
                                   " because file can't repair"));
        EXPECT_EQ(ReadText(record), kept);
    }
    // Without a record the repair is not asked for: a new record is written.
    std::filesystem::remove(record);
    const std::string fourth = Record(root, 1700000180);
    EXPECT_EQ(ReadText(record), fourth + "\n1.0\n5\n");
    // A file in the way of the write is an open error; the record stays.
    faults->refuseRepair = false;
    std::filesystem::create_directory(folder + "/LASTCLIP.TX~");
    {
        LogCapture log;
        Record(root, 1700000240);
        EXPECT_TRUE(log.HasMessage("LastClip.txt Open Error"));
        EXPECT_EQ(ReadText(record), fourth + "\n1.0\n5\n");
    }
}

}  // namespace
}  // namespace kivo_middle_clip_manager::roots_testing
