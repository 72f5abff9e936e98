// The host utility library: initialisation, the logger and its sink, and host-string texts.
#include <gtest/gtest.h>

#include "drusk/log_sink.h"
#include "drusk/vesk_init.h"
#include "drusk/vesk_logger.h"
#include "drusk/vesk_string.h"
#include "lorn/host.h"

namespace {

TEST(Initialize, CountsUsersAndKeepsTheFactoryUntilTheLastOneEnds) {
    EXPECT_EQ(VeskInitialize(nullptr), LORN_E_POINTER);
    // Counts are compared with this starting value, because the count is shared by the whole
    // process.
    const int32_t before = drusk::InitializationCount();
    {
        lorn::Host host;
        ILornComponentFactory* factory = host.Factory();
        ASSERT_EQ(VeskInitialize(factory), LORN_OK);
        ASSERT_EQ(VeskInitialize(factory), LORN_OK);
        EXPECT_EQ(drusk::InitializationCount(), before + 2);
        // The library holds one reference of its own.
        EXPECT_EQ(factory->AddRef(), 3u);
        factory->Release();
        VeskTerminate();
        EXPECT_EQ(factory->AddRef(), 3u);
        factory->Release();
        VeskTerminate();
        // With the last user gone the library has let go, leaving the host and this probe. This
        // must happen before the host leaves its scope.
        EXPECT_EQ(factory->AddRef(), 2u);
        factory->Release();
    }
    EXPECT_EQ(drusk::InitializationCount(), before);
    VeskTerminate();  // one too many does nothing
    EXPECT_EQ(drusk::InitializationCount(), before);
}

TEST(Logger, WritesNamedRecordsToTheSink) {
    drusk::LogCapture capture;
    VeskLogger logger;
    // A logger without a name still writes, and its record carries an empty name.
    logger.Write(kLornLogTrace, "before naming");
    const VeskString name("SandrelPemmit Plug-In");
    logger.SetName(name.InArg());
    logger.Write(kLornLogError, "%s 0x%08X %s(%d)\n", "Open failed", 0x80000008u, "container", 12);
    const std::vector<drusk::LogRecord> records = capture.Records();
    // Asserted, not just expected, because the lines below index into the records.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].logger, "");
    EXPECT_EQ(records[0].level, kLornLogTrace);
    EXPECT_EQ(records[1].logger, "SandrelPemmit Plug-In");
    EXPECT_EQ(records[1].level, kLornLogError);
    // The arguments are formatted as in printf, and the newline at the end stays part of the
    // record.
    EXPECT_EQ(records[1].text, "Open failed 0x80000008 container(12)\n");

    // Empties the capture so that the next record is number 0.
    capture.Clear();
    Vesk::LogVersionInfo(&logger, name, VeskString("/Library/X.bundle"));
    ASSERT_EQ(capture.Records().size(), 1u);
    EXPECT_EQ(capture.Records()[0].level, kLornLogLoad);
    EXPECT_EQ(capture.Records()[0].text, "SandrelPemmit Plug-In loaded from /Library/X.bundle");
}

TEST(VeskString, MadeFromEachKindOfText) {
    // The literal is split because a hex escape takes in as many hex digits as follow, and the e
    // would become part of \x9f.
    const VeskString utf8("Gr\xc3\xb6\xc3\x9f" "e");
    // No length is passed, so the closing zero marks the end of the text.
    const uint16_t utf16Text[] = {'G', 'r', 0xF6, 0xDF, 'e', 0};
    const VeskString utf16(utf16Text);
    const VeskString wide(L"Gr\u00f6\u00dfe");
    for (const VeskString* s : {&utf8, &utf16, &wide}) {
        EXPECT_STREQ(s->GetUTF8String(), "Gr\xc3\xb6\xc3\x9f" "e");
        EXPECT_STREQ(s->GetWCHARString(), L"Gr\u00f6\u00dfe");
        EXPECT_EQ(s->GetCodePointCount(), 5);
        EXPECT_EQ(*s, utf8);
    }
    // These checks come after the loop has read the strings in other encodings, so such reads must
    // leave the stored type as it was.
    EXPECT_EQ(utf8.GetUnicodeType(), kLornUTF8);
    // The count is in units of the stored encoding: three ASCII letters and two letters of two
    // bytes make 7 in UTF-8, against 5 in UTF-16.
    EXPECT_EQ(utf8.GetNumCharacters(), 7);
    EXPECT_EQ(utf16.GetUnicodeType(), kLornUTF16);
    EXPECT_EQ(utf16.GetNumCharacters(), 5);
    EXPECT_EQ(wide.GetUnicodeType(), kLornWideChar);
}

TEST(VeskString, ConvertAppendAndFind) {
    // A length of -1 takes the text up to its closing zero.
    VeskString text = VeskStringUtils::CreateWCharVeskString(L"SandrelPemmit Plug-In", -1);
    ASSERT_EQ(text.ConvertTo(kLornUTF8), LORN_OK);
    // Nine characters are the space and the word Unloaded; the rest of the literal is left out.
    ASSERT_EQ(text.Append(" Unloaded and more", 9), LORN_OK);
    EXPECT_STREQ(text.GetUTF8String(), "SandrelPemmit Plug-In Unloaded");
    EXPECT_EQ(text.FindString(VeskString("Plug"), 0), 14);
    // The match begins at 14, so a search from 15 misses it. A negative start finds nothing, even
    // though the text on the next line is present.
    EXPECT_EQ(text.FindString(VeskString("Plug"), 15), -1);
    EXPECT_EQ(text.FindString(VeskString("Pemmit"), -1), -1);

    VeskString copy(text);
    copy += VeskString(L"!");
    EXPECT_STREQ(copy.GetUTF8String(), "SandrelPemmit Plug-In Unloaded!");
    EXPECT_STREQ(text.GetUTF8String(), "SandrelPemmit Plug-In Unloaded");  // a copy is its own string
    // Appending a string to itself must read the old text in full before it changes: 31 characters
    // become 62.
    copy += copy;
    EXPECT_EQ(copy.GetCodePointCount(), 62);
    EXPECT_TRUE(VeskString("a") < VeskString("b"));
    // A text sorts after its own prefix.
    EXPECT_FALSE(VeskString("ab") < VeskString("a"));

    copy.Clear();
    EXPECT_TRUE(copy.IsEmpty());
    EXPECT_STREQ(copy.GetUTF8String(), "");
}

TEST(VeskString, WrapsOrCopiesHostStrings) {
    ILornString* host = nullptr;
    ASSERT_EQ(VeskString::CreateString(&host), LORN_OK);
    host->SetText(kLornUTF8, "VIDEO", -1);
    {
        VeskString borrowed(host, 0);  // adds its own reference
        EXPECT_EQ(borrowed.InArg(), host);
        host->AddRef();
        // Release returns what is left, here the test's reference and the wrapper's.
        EXPECT_EQ(host->Release(), 2u);
        VeskString converted(kLornWideChar, host);  // a copy of the text
        EXPECT_NE(converted.InArg(), host);
        EXPECT_EQ(converted.GetUnicodeType(), kLornWideChar);
        EXPECT_STREQ(converted.GetWCHARString(), L"VIDEO");
        // The conversion worked on a copy, so the host string keeps its encoding.
        EXPECT_EQ(host->GetUnicodeType(), kLornUTF8);
    }
    // From here the wrapper gives up this reference, and the test must not release the host string
    // itself.
    VeskString taken(host, 1);  // takes over the caller's reference
    EXPECT_STREQ(taken.GetUTF8String(), "VIDEO");
    // Asking for an output slot first empties the wrapper, so a callee can store a new string
    // there.
    ILornString** slot = taken.OutArg();
    EXPECT_EQ(*slot, nullptr);
    EXPECT_TRUE(taken.IsEmpty());
    EXPECT_STREQ(taken.GetUTF8String(), "");
    EXPECT_EQ(taken.FindString(VeskString(""), 0), 0);
    EXPECT_EQ(taken.Append("x", 1), LORN_OK);  // an emptied string comes back on use
    EXPECT_STREQ(taken.GetUTF8String(), "x");
}

TEST(VeskStringUtils, SubstringsAndAffixes) {
    const VeskString name = VeskStringUtils::CreateVeskString("0001AB.XML", -1);
    // A count of -1 means up to the end, and a count that is too large is cut to what is there. A
    // negative start is taken as 0 and does not count from the end: -3 with 2 gives the first two
    // characters.
    struct Case {
        int32_t start;
        int32_t count;
        const char* expected;
    } cases[] = {{0, 6, "0001AB"}, {7, -1, "XML"}, {7, 100, "XML"}, {-3, 2, "00"}, {20, 2, ""}, {4, 0, ""}};
    for (const Case& c : cases) {
        EXPECT_STREQ(VeskStringUtils::GetSubString(name, c.start, c.count).GetUTF8String(), c.expected)
            << c.start << "," << c.count;
    }
    const uint16_t utf16[] = {'A', 'V', 'C', '-', 'I', 0};
    // Takes three units and stops before the closing zero.
    const VeskString codec = VeskStringUtils::CreateVeskString(utf16, 3);
    EXPECT_STREQ(codec.GetUTF8String(), "AVC");

    // The last argument chooses the comparison: 1 is case-sensitive, 0 ignores case.
    EXPECT_EQ(VeskStringUtils::IsEndWith(name, VeskString(".XML"), 1), 1);
    EXPECT_EQ(VeskStringUtils::IsEndWith(name, VeskString(".xml"), 1), 0);
    EXPECT_EQ(VeskStringUtils::IsEndWith(name, VeskString(".xml"), 0), 1);
    EXPECT_EQ(VeskStringUtils::IsStartWith(name, VeskString("0001ab"), 0), 1);
    EXPECT_EQ(VeskStringUtils::IsStartWith(name, VeskString("0001ab"), 1), 0);
    // A prefix longer than the text does not match, while an empty one does.
    EXPECT_EQ(VeskStringUtils::IsStartWith(VeskString("AV"), VeskString("AVC"), 1), 0);
    EXPECT_EQ(VeskStringUtils::IsStartWith(name, VeskString(""), 1), 1);
}

TEST(VeskStringUtils, FileCaptionIsTheNameWithoutItsFolder) {
    // The name keeps its extension, and a path that ends in a separator has no caption.
    const struct {
        const char* path;
        const char* caption;
    } cases[] = {
        {"/Volumes/CARD/CONTENTS/VIDEO/C0001V01.MXF", "C0001V01.MXF"},
        {"C0001V01.MXF", "C0001V01.MXF"},
        {"/Volumes/K\xc3\xa4rnten/\xe5\xbd\xb1\xe5\x83\x8f.mxf", "\xe5\xbd\xb1\xe5\x83\x8f.mxf"},
        {"/Volumes/CARD/", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        // Any kind of text gives the same caption, as wide text.
        for (const VeskString& path : {VeskString(c.path), VeskStringUtils::CreateWCharVeskString(
                                                                 VeskString(c.path).GetWCHARString(), -1)}) {
            const VeskString caption = VeskStringUtils::GetFileCaption(path);
            EXPECT_EQ(caption.GetUnicodeType(), kLornWideChar) << c.path;
            EXPECT_STREQ(caption.GetUTF8String(), c.caption) << c.path;
        }
    }
    // A string built without any text must be accepted as well.
    EXPECT_TRUE(VeskStringUtils::GetFileCaption(VeskString()).IsEmpty());
}

}  // namespace
