// The clip writers and their file writers: a save into a plain file and its failures, the file
// kept open and rewritten in place while a clip is recorded, the text inside a one-file clip, the
// long-GOP twin, and the save to two places.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <unistd.h>

#include <hollin/clip_status.h>

#include "SaveErrorDecider.h"
#include "clip_writer_support.h"
#include "file_writer_doubles.h"

namespace kivo_middle_clip_manager::testing_support {
namespace {

using kivo_middle_clip_parser::DirectFileWriter;
using kivo_middle_clip_parser::NormalFileWriter;
using kivo_middle_clip_parser::OneFileWriter;

// Holds the closing root tag too, since a user area runs to the end of the document. That lets the
// cases below compare it with the tail of a written text.
const std::string kArea = "<UserArea><Kept/></UserArea>\n</KivoMain>\n";

std::string ReadText(const std::string& path) {
    const auto bytes = vesk_test::ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Any failure of stat counts as absent, a missing parent folder included.
bool Exists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

Filling WithUserArea() {
    Filling f;
    f.userArea = kArea;
    return f;
}

// Before the save the clip holds its user area in memory and has no position for it. A successful
// save to the clip's own file records the offset, and from then on GetUserArea reads from that
// file.
TEST(ClipWriter, SaveWritesTheFileAndPointsTheUserAreaIntoIt) {
    FilledClip clip(WithUserArea());
    // Taken before the save, so the expected text is built from the user area still in memory.
    const std::string expected = WriteDocument(*clip, true).text;
    long position = 0;
    EXPECT_EQ(clip->GetUserAreaPos(position), CLIP_ERR_NOT_SET);  // held in memory

    // A null factory means the clip's own medium is used; the failure case below relies on this to
    // bring its faults in through the clip.
    CClipWriter writer(CClipWriter::Normal, *clip, nullptr);
    ASSERT_EQ(writer.Save(clip.path(), true, false), 0);
    // The file times are the clip's last update.
    const auto times = vesk_test::Run("stat -c %X:%Y " + vesk_test::ShellQuote(clip.path()));
    // 1700000000 is the default updateSeconds of Filling; the 540 offset given to the date does
    // not shift it. The times are queried before ReadText because reading the file can move its
    // access time.
    EXPECT_EQ(times.output, "1700000000:1700000000\n");
    EXPECT_EQ(ReadText(clip.path()), expected);
    // The text goes through a temporary file that is renamed to the target, so none may remain
    // once the save is done.
    EXPECT_FALSE(Exists(NormalFileWriter::TemporaryPath(clip.path())));
    ExpectValid(clip.path());
    ASSERT_EQ(clip->GetUserAreaPos(position), 0);
    // The position is a byte offset from the start of the file, and the user area is all that
    // follows it.
    EXPECT_EQ(expected.substr(static_cast<std::size_t>(position)), kArea);
    std::string area;
    ASSERT_EQ(clip->GetUserArea(area), 0);  // now read from the file
    EXPECT_EQ(area, kArea);
    // A later save keeps reading the user area from the file and writes the same text; an intra
    // clip's second target is the same file.
    CClipWriter again(CClipWriter::Normal, *clip, nullptr);
    EXPECT_EQ(again.GetCompoundWriter(), nullptr);
    ASSERT_EQ(again.Save(clip.path(), false, true), 0);
    EXPECT_EQ(ReadText(clip.path()), expected);
}

// Each case breaks one step of the save: opening, writing, closing or renaming the temporary file.
// Whichever step fails, the target keeps its old bytes, the temporary file is gone and the clip
// still has its user area in memory.
TEST(ClipWriter, FailedWriteKeepsTheOldFileAndTheUserArea) {
    struct Case {
        const char* what;
        Fault fault;
        long result;
    };
    // Only a failed open has a code of its own; the three later steps share one. The codes are
    // unsigned literals held as positive values, so long must be 64 bits wide here: with 32 bits
    // this brace initialisation would be a narrowing error.
    const Case cases[] = {{"open", Fault::Open, 0xFFFCFFF2},
                          {"short write", Fault::ShortWrite, 0xFFFCFFF1},
                          {"close", Fault::Close, 0xFFFCFFF1},
                          {"rename", Fault::Rename, 0xFFFCFFF1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the clip, which uses the factory without owning it, so the factory is
        // destroyed last.
        FaultyFactory medium(c.fault);
        FilledClip clip(WithUserArea(), {}, &medium);
        const std::string old = "<?xml version=\"1.0\"?>\n<KivoMain>previous save</KivoMain>\n";
        WriteText(clip.path(), old);
        // Starts after the clip is filled, so that just the records of the save are counted below.
        kivo_middle_common::LogCapture capture;
        CClipWriter writer(CClipWriter::Normal, *clip, nullptr);
        EXPECT_EQ(writer.Save(clip.path(), true, false), c.result);
        EXPECT_EQ(vesk_test::Run("printf '%s' " + vesk_test::ShellQuote(old) + " | cmp - " +
                                 vesk_test::ShellQuote(clip.path()))
                      .exitCode,
                  0);
        EXPECT_FALSE(Exists(NormalFileWriter::TemporaryPath(clip.path())));
        long position = 0;
        // The position may be recorded only once the new file is in place; set earlier, it would
        // point into the old file, which has no such user area.
        EXPECT_EQ(clip->GetUserAreaPos(position), CLIP_ERR_NOT_SET);
        std::string area;
        ASSERT_EQ(clip->GetUserArea(area), 0);
        EXPECT_EQ(area, kArea);
        // One record where it failed, one for the save.
        std::vector<std::string> messages;
        for (const auto& record : capture.Records()) messages.push_back(record.message);
        EXPECT_EQ(messages, std::vector<std::string>(2, "Fail to write XML file."));
    }
}

// A save to a medium other than the clip's own leaves out the serial numbers and must not change
// where the clip looks for its user area.
TEST(ClipWriter, SaveThroughAnotherMediumLeavesTheUserAreaRecordAlone) {
    Filling f = WithUserArea();
    f.dataSource = 1;
    // Adds SER-PREV to the SER-TOP and SER-NEXT that Fill sets for an intra clip, so the search
    // for "SER-" covers three relations.
    f.continuity = true;
    FilledClip clip(f);
    IFileIOFactory* other = CFileIOMain::GetFactory(0, nullptr, 0x8000);
    const std::string path = clip.dir + "/elsewhere.XML";
    CClipWriter writer(CClipWriter::Plain, *clip, other);
    ASSERT_EQ(writer.Save(path, false, false), 0);
    const std::string text = ReadText(path);
    EXPECT_EQ(text.find("SER-"), std::string::npos);
    EXPECT_NE(text.find("<KivoSerialNo./>"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - kArea.size()), kArea);
    long position = 0;
    // An offset into the file on the other medium would be wrong for the clip's own file, so the
    // clip keeps its copy in memory.
    EXPECT_EQ(clip->GetUserAreaPos(position), CLIP_ERR_NOT_SET);
    ExpectValid(path);
    other->Release();
}

// The complete text is written first and the file stays open; the shorter temporary text then
// overwrites it from the start. Without padding, the end of the complete text would remain behind
// the new root element and the file would no longer parse.
TEST(ClipWriter, TemporaryAndNotClosedSavesThroughTheDirectWriter) {
    FilledClip clip(Filling{});
    const std::string complete = WriteDocument(*clip, true).text;
    const std::string temporary = WriteDocument(*clip, false).text;
    // Guards the case itself: padding shows only when the second text is shorter than the first.
    ASSERT_LT(temporary.size(), complete.size());
    CClipWriter writer(CClipWriter::Direct, *clip, nullptr);
    ASSERT_EQ(writer.SaveNotClose(clip.path(), false), 0);
    ASSERT_EQ(writer.SaveTemp(clip.path(), false), 0);
    ASSERT_EQ(writer.Close(), 0);
    ASSERT_EQ(writer.ReleaseFileIO(), 0);
    // The temporary text, padded over what the complete one left, still reads as XML.
    const std::string file = ReadText(clip.path());
    // The first write is rounded up to an even length and the second is padded to match it. A
    // complete text of 901 bytes gives a file of 902, and so does the temporary text written over
    // it.
    EXPECT_EQ(file.size(), complete.size() + complete.size() % 2);
    EXPECT_EQ(file.substr(0, temporary.size()), temporary);
    // Blanks and line ends are the padding used because XML allows white space after the root
    // element.
    EXPECT_EQ(file.find_first_not_of(" \n", temporary.size()), std::string::npos);
    const auto lint = vesk_test::Run("xmllint --noout " + vesk_test::ShellQuote(clip.path()) + " 2>&1");
    EXPECT_EQ(lint.exitCode, 0) << lint.output;
}

TEST(DirectFileWriter, PaddingKeepsEveryRewriteAsLongAsTheOneBefore) {
    struct Case {
        unsigned long length, last, expected;
    };
    // The result is the larger of the two lengths, rounded up to an even number: 900 after 1000
    // gives 1000, 901 after nothing gives 902, and 10 after 11 gives 12. A longer text such as
    // 1200 after 1000 grows the file and needs no padding.
    const Case cases[] = {{900, 1000, 1000}, {999, 1000, 1000}, {901, 0, 902}, {1000, 0, 1000},
                          {1200, 1000, 1200}, {10, 11, 12}, {0, 3, 4}};
    for (const Case& c : cases) {
        const std::string padded = DirectFileWriter::Padded(std::string(c.length, 'x'), c.last);
        EXPECT_EQ(padded.size(), c.expected) << c.length << " after " << c.last;
        EXPECT_EQ(padded.substr(0, c.length), std::string(c.length, 'x'));
    }
    // 900 after 1000: 50 blanks and a line end, then 48 blanks and a line end.
    const std::string dir = vesk_test::ScratchDir();
    const std::string path = dir + "/direct.XML";
    IFileIOFactory* factory = CFileIOMain::GetFactory(0, nullptr, 0x8000);
    DirectFileWriter writer;
    ASSERT_EQ(writer.Write(path, std::string(1000, 'a'), factory, false), 0);
    ASSERT_EQ(writer.Write(path, std::string(900, 'b'), factory, false), 0);
    ASSERT_EQ(writer.CloseAndRelease(), 0);
    const std::string expected =
        std::string(900, 'b') + std::string(50, ' ') + "\n" + std::string(48, ' ') + "\n";
    WriteText(dir + "/expected", expected);
    // On a mismatch cmp names the first differing byte, which is easier to read than two printed
    // strings of a thousand characters.
    const auto cmp = vesk_test::Run("cmp " + vesk_test::ShellQuote(dir + "/expected") + " " +
                                    vesk_test::ShellQuote(path) + " 2>&1");
    EXPECT_EQ(cmp.exitCode, 0) << cmp.output;
    // After a close the next write opens the file anew and is not padded.
    ASSERT_EQ(writer.Write(path, std::string(900, 'c'), factory, true), 0);
    EXPECT_EQ(ReadText(path), std::string(900, 'c'));
    factory->Release();
}

// Open failures come back from Write at once. A failure reported by a completion comes later, so
// Write and Close still answer 0 and Release is the call that gives it back.
TEST(DirectFileWriter, FailuresCloseTheFileAndAreReported) {
    const std::string dir = vesk_test::ScratchDir();
    IFileIOFactory* factory = CFileIOMain::GetFactory(0, nullptr, 0x8000);
    {
        kivo_middle_common::LogCapture capture;
        DirectFileWriter writer;
        EXPECT_EQ(writer.Write(dir + "/missing/folder.XML", "text", factory, true), 0xFFFCFFF2);
        // The file layer names the file and the system's cause first.
        ASSERT_EQ(capture.Records().size(), 2u);
        EXPECT_EQ(capture.Records()[0].message,
                  dir + "/missing/folder.XML: cannot be created: No such file or directory");
        EXPECT_EQ(capture.Records()[1].message,
                  "Can't open file in write mode(file path = " + dir + "/missing/folder.XML).");
        // A null factory is answered with the same code as a file that cannot be opened.
        EXPECT_EQ(writer.Write(dir + "/x.XML", "text", nullptr, true), 0xFFFCFFF2);
    }
    {
        // Completions that report a failure are given back by Release.
        AsyncFactory failing(true);
        DirectFileWriter writer;
        ASSERT_EQ(writer.Write(dir + "/async.XML", "text", &failing, false), 0);
        ASSERT_EQ(writer.Close(), 0);
        // Starts after Write and Close, so the single record counted below is the one Release
        // makes.
        kivo_middle_common::LogCapture capture;
        EXPECT_EQ(writer.Release(), 0xFFFCFFF1);
        ASSERT_EQ(capture.Records().size(), 1u);
        EXPECT_EQ(capture.Records()[0].message, "Fail to write XML file.");
        EXPECT_EQ(writer.Release(), 0);  // reported once
    }
    factory->Release();
}

// Completions from the stream file's own thread while the writer keeps rewriting.
TEST(DirectFileWriter, CompletionsFromAnotherThread) {
    const std::string dir = vesk_test::ScratchDir();
    AsyncFactory factory;
    DirectFileWriter writer;
    // The counter is shared by the stream files of the whole process, so the case compares the
    // difference and not the total.
    const int before = AsyncStreamFile::Reported();
    std::string last;
    for (int i = 0; i < 200; ++i) {
        // Lengths move between 400 and 699 and often shrink: 696 at i = 8 is followed by 433 at i
        // = 9. The letter changes with each round, so a remainder of an earlier text would show up
        // as a letter after the last one.
        last = std::string(static_cast<std::size_t>(400 + (i * 37) % 300), static_cast<char>('a' + i % 26));
        ASSERT_EQ(writer.Write(dir + "/async.XML", last, &factory, false), 0) << i;
    }
    ASSERT_EQ(writer.CloseAndRelease(), 0);
    // Exact only after CloseAndRelease: by then each of the 200 writes must have had its
    // completion, with none lost or reported twice.
    EXPECT_EQ(AsyncStreamFile::Reported() - before, 200);
    const std::string file = ReadText(dir + "/async.XML");
    EXPECT_EQ(file.substr(0, last.size()), last);
    EXPECT_EQ(file.find_first_not_of(" \n", last.size()), std::string::npos);
}

// For a one-file clip the XML is handed to a compound writer instead of being written as a file.
// The writer comes from a registered factory, so the block without one has to run before
// CompoundFactory is created.
TEST(OneFileWriter, TextGoesIntoTheCompoundWriter) {
    Filling f;
    f.configuration = 1;
    f.codec = CCodec::AvcLongG(50, 1080);
    f.proxy = false;
    FilledClip clip(f);
    {
        kivo_middle_common::LogCapture capture;
        OneFileWriter none(*clip, false);  // nothing registered
        EXPECT_EQ(none.GetCompoundWriter(), nullptr);
        EXPECT_EQ(none.Write("clip.MXF", "text", nullptr, true), -1);
        ASSERT_EQ(capture.Records().size(), 1u);
        EXPECT_EQ(capture.Records()[0].message, "mx_writer is null pointer");
    }
    // From here on, writers made for this clip find a compound writer; its log records the calls
    // and the last text for the blocks below.
    CompoundFactory compound;
    const std::string mxf = clip.dir + "/001AA0AA.MXF";
    const std::string xml = clip.dir + "/001AA0AA.XML";
    const std::string expected = WriteDocument(*clip, true).text;
    {
        CClipWriter writer(CClipWriter::Normal, *clip, nullptr);
        ASSERT_NE(writer.GetCompoundWriter(), nullptr);
        ASSERT_EQ(writer.Save(mxf, false, false), 0);
        EXPECT_EQ(compound.log.calls,
                  (std::vector<std::string>{"Open " + mxf, "WriteXml " + std::to_string(expected.size()),
                                            "Close"}));
        EXPECT_EQ(compound.log.text, expected);
        // The text went to the compound writer alone, so no plain file appears at the MXF path.
        EXPECT_FALSE(Exists(mxf));
        // The second target is the separate clip XML file.
        ASSERT_EQ(writer.Save(xml, false, true), 0);
        EXPECT_EQ(ReadText(xml), expected);
        ExpectValid(xml);
        // Still the three calls of the first save: writing the separate XML file does not touch
        // the compound writer.
        EXPECT_EQ(compound.log.calls.size(), 3u);
    }
    {
        SCOPED_TRACE("a text the 16-bit size cannot carry");
        compound.log.calls.clear();
        kivo_middle_common::LogCapture capture;
        OneFileWriter writer(*clip, false);
        // 70000 is above 65535, the largest 16-bit size. The text is refused before the compound
        // writer is opened, so the call log stays empty and a container is not left half written.
        // The write of exactly 65535 below marks the limit.
        EXPECT_EQ(writer.Write(mxf, std::string(70000, 'x'), nullptr, true), -1);
        EXPECT_TRUE(compound.log.calls.empty());
        ASSERT_EQ(capture.Records().size(), 1u);
        EXPECT_EQ(capture.Records()[0].message, "Fail in WriteXml");
        EXPECT_EQ(capture.Records()[0].level, 1);
        EXPECT_EQ(writer.Write(mxf, std::string(65535, 'x'), nullptr, true), 0);
    }
    {
        SCOPED_TRACE("a short write closes the compound writer");
        compound.log.calls.clear();
        compound.log.shortBy = 1;
        OneFileWriter writer(*clip, false);
        // The last argument asks for the file to stay open, so the Close in the log comes from the
        // failure and not from the caller's request.
        EXPECT_EQ(writer.Write(mxf, "text", nullptr, false), -1);
        EXPECT_EQ(compound.log.calls, (std::vector<std::string>{"Open " + mxf, "WriteXml 4", "Close"}));
    }
}

// SaveDual writes the clip to two places. The texts may differ only in the serial numbers of
// related clips, which the second one leaves empty.
TEST(ClipDualWriter, SecondTextHasBlankSerialNumbers) {
    Filling f;
    f.dataSource = 1;
    f.continuity = true;
    FilledClip clip(f);
    IFileIOFactory* second = CFileIOMain::GetFactory(0, nullptr, 0x8000);
    const std::string secondPath = clip.dir + "/second.XML";
    CClipDualWriter writer(*clip, second);
    ASSERT_EQ(writer.SaveDual(clip.path(), secondPath, *clip), 0);
    const std::string main = ReadText(clip.path());
    // The expected second text is derived from the first, so a difference anywhere else fails the
    // comparison.
    std::string expected = main;
    for (const char* serial : {"SER-TOP", "SER-PREV", "SER-NEXT"}) {
        expected = Replace(expected, std::string("<KivoSerialNo.>") + serial + "</KivoSerialNo.>",
                           "<KivoSerialNo./>");
    }
    EXPECT_EQ(ReadText(secondPath), expected);
    ExpectValid(clip.path());
    ExpectValid(secondPath);

    // A second path under a regular file cannot be written; the first file is.
    WriteText(clip.dir + "/plain", "x");
    // Removes the file of the first save, so that finding it again below proves the blocked save
    // wrote it.
    ASSERT_EQ(::unlink(clip.path().c_str()), 0);
    CClipDualWriter blocked(*clip, second);
    // "plain" is a regular file, so no path below it can be opened. The failure of the second
    // target has its own code and does not undo the first file.
    EXPECT_EQ(blocked.SaveDual(clip.path(), clip.dir + "/plain/second.XML", *clip), 0xFFFCFFDC);
    EXPECT_EQ(ReadText(clip.path()), main);
    second->Release();
}

// Writes a large clip, loads it into a fresh one and writes that again; the two texts must agree
// apart from one element.
TEST(ClipWriter, ClipOfSixteenChannelsAndAHundredMemosRoundTrips) {
    Filling f;
    const std::string dir = vesk_test::ScratchDir();
    // Built by hand because FilledClip prepares its clip with the channels EssenceFor gives, two
    // for an intra clip. Fill loops over the channels the clip has, so it sets all sixteen.
    ClipUnderTest big(dir, "0001AB", 0);
    Essence essence = EssenceFor(f);
    essence.audioChannels = 16;
    big.Prepare(essence);
    Fill(*big.clip, f);
    // Runs from 1 to 98, which makes 98 text memos; Fill has already added one text memo and one
    // voice memo.
    for (int i = 1; i < 99; ++i) {  // with the filling's text and voice memo: a hundred
        CTextMemo memo;
        ASSERT_EQ(big.clip->CreateTextMemo(memo), 0);
        ASSERT_EQ(memo.SetText("memo " + std::to_string(i)), 0);
        ASSERT_EQ(memo.SetOffset(static_cast<unsigned long>(i * 10)), 0);
    }
    const std::string path = dir + "/0001AB.XML";
    CClipWriter writer(CClipWriter::Normal, *big.clip, nullptr);
    ASSERT_EQ(writer.Save(path, false, false), 0);
    ExpectValid(path);
    EXPECT_EQ(XPath(path, "count(" + Path("/KivoMain/ClipContent/ClipMetadata/MemoList/Memo") + ")"), "100");
    ClipUnderTest loaded(dir, "0001AB", 0);
    // A load needs the proxy item to exist beforehand, whereas Fill creates it itself; hence the
    // second argument.
    Essence load = EssenceFor(f, true);
    load.audioChannels = 16;
    loaded.Prepare(load);
    const Loaded result = LoadPath(loaded, path, 0);
    EXPECT_EQ(result.result, 0) << result.All();
    // The reloaded clip writes no LastUpdatePerson, so that element is cut from the expected text
    // together with its line end and the eight blanks indenting the next line.
    EXPECT_EQ(WriteDocument(*loaded.clip, true).text,
              Replace(ReadText(path), "<LastUpdatePerson>Editor B</LastUpdatePerson>\n        ", ""));
}

// A missing value is an error only when it is required and the decider is strict. Other error
// codes raise an exception under either kind of check, even from a lenient decider.
TEST(SaveErrorDecider, MissingItemsFailOnlyStrictSaves) {
    const SaveErrorDecider strict(true), lenient(false);
    struct Case {
        const char* what;
        std::function<bool()> call;
        bool result;
        long raised;  // 0: nothing raised
        const char* message;
    };
    // Gives back a call to be made later, inside the try block. It keeps a reference to the
    // decider, so strict and lenient must outlive the table.
    auto required = [](const SaveErrorDecider& d, long code) {
        return [&d, code] { return d.ThrowIfError(code, "StartTimecode", "F", "file.cpp", 7); };
    };
    auto optional = [](const SaveErrorDecider& d, long code) {
        return [&d, code] { return d.ThrowIfErrorOption(code, "F", "file.cpp", 7); };
    };
    // Codes other than kMissing are raised as kInternal; the original code survives just in the
    // message, as 0xfffcfff6 does for the required value.
    const Case cases[] = {
        {"present", required(strict, 0), true, 0, nullptr},
        {"lenient missing", required(lenient, kMissing), false, 0, nullptr},
        {"strict missing", required(strict, kMissing), false, kMissing,
         "Fail to save because StartTimecode doesn't exist."},
        {"required internal", required(lenient, 0xFFFCFFF6), false, kInternal,
         "Hollin module error occurred(errCode = 0xfffcfff6)."},
        {"optional missing", optional(strict, kMissing), false, 0, nullptr},
        {"optional present", optional(lenient, 0), true, 0, nullptr},
        {"optional internal", optional(lenient, 0xFFFCFFE0), false, kInternal,
         "Hollin module error occurred(errCode = 0xfffcffe0)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kivo_middle_common::LogCapture capture;
        long raised = 0;
        // Starts as the opposite of the expected answer, so the check cannot pass on a value the
        // call did not set.
        bool result = !c.result;
        try {
            result = c.call();
        } catch (const DocException& e) {
            raised = e.code;
        }
        EXPECT_EQ(raised, c.raised);
        // A call that raises returns nothing, so the result column counts only for cases with
        // raised = 0.
        if (!c.raised) {
            EXPECT_EQ(result, c.result);
        }
        const auto records = capture.Records();
        if (!c.message) {
            EXPECT_TRUE(records.empty());
            continue;
        }
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].message, c.message);
        EXPECT_EQ(records[0].function, "F");
        EXPECT_EQ(records[0].file, "file.cpp");
        EXPECT_EQ(records[0].line, 7);
    }
}

// A stream file that confirms a write before it returns, yet answers a short count.
class ShortStreamFile : public IStreamFileIO {
public:
    // Takes over the reference to the real file and gives it back in Release.
    explicit ShortStreamFile(IStreamFileIO* real) : mx_real(real) {}
    bool Open(const char* path, int flags) override { return mx_real->Open(path, flags); }
    bool Close() override { return mx_real->Close(); }
    long long Write(StreamPiece* piece, int tag, IFileIOTimeout*) override {
        // The size must be read before the callback runs, because the completion frees the piece.
        const long long size = piece->GetSize();
        if (mx_callback) mx_callback->CallbackForWriteComplete(0, 0, tag);
        // One byte less than asked for, so a piece of 4 bytes answers 3. The data is not passed on
        // to the real file.
        return size - 1;
    }
    long long Read(StreamPiece* piece, IFileIOTimeout* timeout) override {
        return mx_real->Read(piece, timeout);
    }
    long long Seek(unsigned long long offset, int whence) override {
        return mx_real->Seek(offset, whence);
    }
    bool DataSync() override { return true; }
    bool RegisterCallback(IFileIOCallback* callback) override {
        mx_callback = callback;
        return true;
    }
    bool SetFileInfo(const SFileInfo*) override { return true; }
    IStreamPieceAllocator* GetTransferStreamPieceAllocator(IStreamFileIO*) override { return nullptr; }
    // Pieces come from the real file's allocator, so they are allocated and freed as in an
    // ordinary write.
    IStreamPieceAllocator* GetLocalStreamPieceAllocator() override {
        return mx_real->GetLocalStreamPieceAllocator();
    }
    unsigned long GetClusterSize() override { return 0; }
    // Ends the life of both objects. The destructor is private, so an instance must be created
    // with new and given up through this call.
    void Release() override {
        mx_real->Release();
        delete this;
    }

private:
    ~ShortStreamFile() override = default;
    IStreamFileIO* mx_real;
    IFileIOCallback* mx_callback = nullptr;
};

// Replaces just the stream files of a FaultyFactory that has no fault set. It holds its own
// reference to a real factory, from which the wrapped files are made, and releases it on
// destruction.
class ShortStreamFactory : public FaultyFactory {
public:
    ShortStreamFactory() : FaultyFactory(Fault::None), mx_real(CFileIOMain::GetFactory(0, nullptr, 0x8000)) {}
    ~ShortStreamFactory() override { mx_real->Release(); }
    IStreamFileIO* GetStreamFileIO(unsigned long option) override {
        return new ShortStreamFile(mx_real->GetStreamFileIO(option));
    }

private:
    IFileIOFactory* mx_real;
};

// The piece of a short write was already confirmed and freed: it is not freed a second time.
TEST(DirectFileWriter, ShortWriteWhosePieceWasAlreadyConfirmed) {
    ShortStreamFactory factory;
    DirectFileWriter writer;
    kivo_middle_common::LogCapture capture;
    EXPECT_EQ(writer.Write(vesk_test::ScratchDir() + "/short.XML", "text", &factory, false),
              0xFFFCFFF1);
    ASSERT_FALSE(capture.Records().empty());
    EXPECT_EQ(capture.Records()[0].message, "Fail to write XML file.");
    // Closed and released: the next write opens the file anew.
    EXPECT_EQ(writer.Write(vesk_test::ScratchDir() + "/short.XML", "text", &factory, true),
              0xFFFCFFF1);
}

}  // namespace
}  // namespace kivo_middle_clip_manager::testing_support
