// The volume helper over a card-like folder tree made at test time.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <string>
#include <vector>

#include "drusk/vesk_string.h"
#include "drusk/vesk_volume.h"
#include "vesk_test/support.h"

namespace {

// A null string becomes a visible text, so an unexpected null fails a comparison instead of
// crashing the test. Otherwise the caller's reference is used up.
std::string Take(ILornString* string) {
    if (string == nullptr) {
        return "(null)";
    }
    std::string text = string->GetUTF8Text();
    string->Release();
    return text;
}

// A failed assertion leaves just this helper; the calling function carries on.
void MakeDir(const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path; }

void MakeFile(const std::string& path) { vesk_test::WriteFileBytes(path, {'x'}); }

// ROOT/CONTENTS/{VIDEO,AUDIO,CLIP}, clip XML files of both cases, a folder named like a file.
std::string MakeCard() {
    const std::string root = vesk_test::ScratchDir() + "/CARD 01";
    MakeDir(root);
    MakeDir(root + "/CONTENTS");
    for (const char* folder : {"VIDEO", "AUDIO", "CLIP"}) {
        MakeDir(root + "/CONTENTS/" + folder);
    }
    // Made before 0001AB on purpose of order: a listing in order of creation would differ from the
    // sorted one that the tests expect.
    MakeFile(root + "/CONTENTS/CLIP/0002CD.xml");
    MakeFile(root + "/CONTENTS/CLIP/0001AB.XML");
    MakeFile(root + "/CONTENTS/CLIP/0003EF.XM~");
    MakeFile(root + "/CONTENTS/CLIP/notes.txt");
    // Its name fits *.XML, so a search that did not leave out folders would return it.
    MakeDir(root + "/CONTENTS/CLIP/FOLDER.XML");
    MakeFile(root + "/LASTCLIP.TXT");
    return root;
}

// Collects the names in the order the search gives them. GetFirstFile fills the handle that
// GetNextFile then needs, and a null name ends the walk.
std::vector<std::string> Files(VeskVolume& volume, const char* pattern) {
    std::vector<std::string> names;
    VeskVolume::SearchHandle handle = 0;
    for (ILornString* name = volume.GetFirstFile(pattern, handle); name != nullptr; name = volume.GetNextFile(handle)) {
        names.push_back(Take(name));
    }
    return names;
}

TEST(VeskVolume, WalksACardWithCaseInsensitiveNamesAndPatterns) {
    const std::string root = MakeCard();
    VeskVolume volume{VeskString(root.c_str())};
    // A full path ends in a separator, even when the volume was opened without one.
    EXPECT_EQ(Take(volume.GetFullPath()), root + "/");
    EXPECT_EQ(Take(volume.GetPathSeparator()), "/");
    // The label here is the name of the root folder.
    EXPECT_EQ(Take(volume.GetVolumeLabel()), "CARD 01");

    ASSERT_EQ(volume.ChangeDir("CONTENTS"), LORN_OK);
    EXPECT_NE(volume.DirExists("VIDEO"), 0);
    EXPECT_NE(volume.DirExists("audio"), 0);
    EXPECT_EQ(volume.DirExists("PROXY"), 0);
    EXPECT_EQ(volume.ChangeDir("PROXY"), LORN_E_FAIL);
    EXPECT_EQ(Take(volume.GetFullPath()), root + "/CONTENTS/");  // a failed change stays put

    ASSERT_EQ(volume.ChangeDir("clip"), LORN_OK);
    EXPECT_EQ(Take(volume.GetFullPath()), root + "/CONTENTS/CLIP/");  // the name as on disk
    // The pattern ignores case, the names keep the case they have on disk, and the result is
    // sorted.
    EXPECT_EQ(Files(volume, "*.xml"), (std::vector<std::string>{"0001AB.XML", "0002CD.xml"}));
    EXPECT_EQ(Files(volume, "*.MXF"), std::vector<std::string>());
    // Two question marks stand for exactly two characters.
    EXPECT_EQ(Files(volume, "0001??.XML"), std::vector<std::string>{"0001AB.XML"});
    EXPECT_EQ(Files(volume, "*"), (std::vector<std::string>{"0001AB.XML", "0002CD.xml", "0003EF.XM~", "notes.txt"}));

    // Two searches run side by side; a finished search answers null from then on.
    VeskVolume::SearchHandle xml = 0;
    VeskVolume::SearchHandle txt = 0;
    EXPECT_EQ(Take(volume.GetFirstFile("*.XML", xml)), "0001AB.XML");
    EXPECT_EQ(Take(volume.GetFirstFile("*.txt", txt)), "notes.txt");
    // Separate handles keep the searches from moving each other's position, which the mixed calls
    // below rely on.
    EXPECT_NE(xml, txt);
    EXPECT_EQ(Take(volume.GetNextFile(xml)), "0002CD.xml");
    EXPECT_EQ(volume.GetNextFile(txt), nullptr);
    EXPECT_EQ(volume.GetNextFile(txt), nullptr);
    EXPECT_EQ(volume.GetNextFile(xml), nullptr);
    // A handle that was not given out is answered with null, like a finished search.
    EXPECT_EQ(volume.GetNextFile(12345), nullptr);

    // A leading separator starts at the root; several folders at once; ".." is refused.
    ASSERT_EQ(volume.ChangeDir("/CONTENTS/VIDEO"), LORN_OK);
    EXPECT_EQ(Take(volume.GetFullPath()), root + "/CONTENTS/VIDEO/");
    EXPECT_EQ(volume.ChangeDir("../CLIP"), LORN_E_INVALIDARG);
    EXPECT_EQ(volume.ChangeDir(""), LORN_E_INVALIDARG);
    // A root given with its separator must work like one without.
    VeskVolume other{VeskString((root + "/").c_str())};
    EXPECT_EQ(other.ChangeDir(VeskString("Contents/Clip")), LORN_OK);
    EXPECT_EQ(Files(other, "*.XM~"), std::vector<std::string>{"0003EF.XM~"});
}

TEST(VeskVolume, ModificationDateOfAFileInTheCurrentFolder) {
    const std::string root = MakeCard();
    // Access and modification time are both set to 2010-01-01 00:00:00 UTC, so the value read back
    // is known.
    const utimbuf times{1262304000, 1262304000};
    ASSERT_EQ(utime((root + "/LASTCLIP.TXT").c_str(), &times), 0);
    VeskVolume volume{VeskString(root.c_str())};
    EXPECT_EQ(volume.GetModificationDate(VeskString("LASTCLIP.TXT")), 1262304000u);
    EXPECT_EQ(volume.GetModificationDate(VeskString("lastclip.txt")), 1262304000u);
    // Zero means that there is no such file.
    EXPECT_EQ(volume.GetModificationDate(VeskString("NOTHERE.TXT")), 0u);
    volume.ChangeDir("CONTENTS");
    // The name is looked up in the current folder, so after the change the file one level up is
    // not found.
    EXPECT_EQ(volume.GetModificationDate(VeskString("LASTCLIP.TXT")), 0u);
}

TEST(VeskVolume, MissingFoldersAnswerNoWithoutErrors) {
    const std::string root = vesk_test::ScratchDir();
    MakeFile(root + "/CONTENTS");  // a file where the folder should be
    // Three ways to have no folder: a file has taken the name, the root does not exist, or the
    // path is empty.
    for (const std::string& path : {root, root + "/nothing/here", std::string()}) {
        VeskVolume volume{VeskString(path.c_str())};
        EXPECT_NE(volume.ChangeDir("CONTENTS"), LORN_OK) << path;
        EXPECT_EQ(volume.DirExists("CONTENTS"), 0) << path;
        // Starts at 7 to show that a search without a result resets the handle to 0.
        VeskVolume::SearchHandle handle = 7;
        EXPECT_EQ(volume.GetFirstFile("*.xml", handle), nullptr) << path;
        EXPECT_EQ(handle, 0u);
    }
    VeskVolume missing{VeskString((root + "/nothing").c_str())};
    EXPECT_EQ(missing.GetVolumeType(), Vesk::kVeskVolumeType_Unknown);
    EXPECT_EQ(missing.GetVolumeSerialNumber(), 0u);
    VeskVolume present{VeskString(root.c_str())};
    EXPECT_NE(present.GetVolumeType(), Vesk::kVeskVolumeType_Unknown);
    VeskVolume sibling{VeskString((root + "/CONTENTS").c_str())};
    // Both paths lie on the same file system, so the serial number must agree, although one of
    // them names a file.
    EXPECT_EQ(present.GetVolumeSerialNumber(), sibling.GetVolumeSerialNumber());
}

TEST(FilePattern, MatchesWholeCharactersFoldingOnlyASCII) {
    // Made of 2000 equal letters for the last case, whose pattern has eight stars and ends in a
    // letter that does not occur. A matcher that tried all placements of the stars would not
    // finish in useful time. The string must outlive the table, which keeps a pointer into it.
    const std::string longName(2000, 'a');
    // A star may stand for nothing, a question mark needs one character, and the pattern must
    // cover the whole name, so *.xml does not fit a.xmlx.
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.xml", "0001AB.XML", true},
        {"*.MXF", "clip.mxf", true},
        {"*.xml", "a.xmlx", false},
        {"*.MOV", "clip.mov.txt", false},
        {"0001??.XML", "0001AB.XML", true},
        {"0001??.XML", "0001A.XML", false},
        {"*", "", true},
        {"?", "", false},
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXbYY", false},
        {"LASTCLIP.TXT", "lastclip.txt", true},
        {"?.xml", "\xc3\xa9.xml", true},            // one character, two bytes
        {"\xc3\xa9*", "\xc3\x89.XML", false},       // only ASCII letters fold
        {"*a*a*a*a*a*a*a*b", longName.c_str(), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(drusk::MatchFilePattern(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
    }
}

}  // namespace
