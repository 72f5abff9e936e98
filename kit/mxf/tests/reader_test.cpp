// The OP-Atom sound file assembled from the library's sets and packs (assembled_files.h), read by
// ffprobe and mediainfo, and by the library's readers; then hostile variants of its header.
#include <gtest/gtest.h>

#include <fcntl.h>

#include "assembled_files.h"
#include "mostel/log.h"
#include "vardo/mxf_labels.h"
#include "vardo/read_mxf_audio.h"
#include "vardo/read_mxf_header.h"
#include "vesk_test/support.h"
#include "wendal/file_io.h"

using namespace mxf_test;
using kivo_middle_common::LogCapture;

namespace {

TEST(AssembledFile, OutsideReadersReportTheCodedValues) {
    VESK_REQUIRE_TOOL("ffprobe");
    VESK_REQUIRE_TOOL("mediainfo");
    const Bytes bytes = BuildOpAtomSoundFile();
    const std::string path = WriteFile(bytes);

    const auto probe = vesk_test::Run("ffprobe -v error -show_entries "
                                      "stream=codec_name,sample_rate,channels,bits_per_sample,duration_ts:"
                                      "format_tags "
                                      "-of default=noprint_wrappers=1 " + vesk_test::ShellQuote(path));
    ASSERT_EQ(probe.exitCode, 0) << probe.output;
    // The texts are looked for anywhere in the output, so ffprobe's order does not matter. 4800
    // samples at 48000 a second are a tenth of a second, or 14,400 bytes at three bytes a sample.
    for (const char* expected : {"codec_name=pcm_s24le", "sample_rate=48000", "channels=1", "duration_ts=4800",
                                 "TAG:company_name=Varnel", "TAG:product_name=Kivo", "TAG:product_version=2.0",
                                 "TAG:modification_date=2024-05-17T13:45:30.000000Z",
                                 "TAG:product_uid=060e2b34-0401-0108-0e0e-010101000001",
                                 "TAG:material_package_name=Sound take 7",
                                 "TAG:material_package_umid=0x060A2B340101010501010D2013000000505152535455565758595A5B5C5D5E01",
                                 "TAG:operational_pattern_ul=060e2b34.04010102.0d010201.10020000",
                                 "TAG:timecode=01:00:00:00"}) {
        EXPECT_NE(probe.output.find(expected), std::string::npos) << expected << "\n" << probe.output;
    }
    // The decoded samples are the ones written.
    const std::string pcm = path + ".raw";
    // The output format matches the coding in the file, so ffmpeg passes the sample values through
    // and the result can be compared byte for byte.
    ASSERT_EQ(vesk_test::Run("ffmpeg -v error -i " + vesk_test::ShellQuote(path) + " -f s24le " +
                             vesk_test::ShellQuote(pcm)).exitCode, 0);
    EXPECT_EQ(vesk_test::ReadFileBytes(pcm), Samples());

    const auto info = vesk_test::Run("mediainfo --Details=1 " + vesk_test::ShellQuote(path));
    ASSERT_EQ(info.exitCode, 0);
    const auto sets = DetailSets(info.output);
    // The lambda returns a reference and so cannot use ASSERT. A missing set is recorded as a
    // failure and answered with an empty static one, so the checks that follow fail without
    // reading a null entry. The references point into sets, which has to stay alive.
    const auto find = [&](const std::string& name) -> const DetailSet& {
        const auto found = SetsNamed(sets, name);
        EXPECT_EQ(found.size(), 1u) << name;
        static const DetailSet none;
        return found.empty() ? none : *found[0];
    };
    EXPECT_EQ(find("Closed and Complete Header Partition Pack").offset, 0u);
    // A partition pack with one essence container takes 124 bytes: a 16-byte key, 4 of length, 88
    // of fixed fields and 16 for the container label. The essence element's key and length take
    // the other 24, so the essence starts exactly at kHeaderArea.
    EXPECT_EQ(find("Closed and Complete Body Partition Pack").offset, kHeaderArea - 124 - 24);
    EXPECT_EQ(find("Closed and Complete Footer Partition Pack").offset, kHeaderArea + kEssenceSize);
    EXPECT_EQ(find("Random Index Pack").offset, kHeaderArea + kEssenceSize + 124);
    EXPECT_EQ(find("Closed and Complete Header Partition Pack").Value("OperationalPattern"), "OP-Atom");

    const DetailSet& identification = find("Identification");
    EXPECT_EQ(identification.Value("CompanyName"), "Varnel");
    EXPECT_EQ(identification.Value("ProductName"), "Kivo");
    EXPECT_EQ(identification.Value("VersionString"), "2.0");
    EXPECT_EQ(find("Preface").Value("LastModifiedDate"), "2024-05-17 13:45:30.000");
    // mediainfo writes the same moment in two ways, with padded numbers for the Preface and
    // without padding here. The expected strings follow the tool's notation for each set.
    EXPECT_EQ(identification.Value("ModificationDate"), "2024-5-17 13:45:30.0");
    EXPECT_EQ(find("Preface").Value("Version"), "1.3");
    EXPECT_EQ(find("Material Package").Value("Name"), "Sound take 7");
    EXPECT_EQ(find("Material Package").Value("PackageCreationDate"), "2024-5-17 13:45:30.0");
    // The last byte is 02, while the material package's UMID above ends in 01: the essence
    // container data has to link to the file package.
    EXPECT_EQ(find("Essence Container Data").Value("LinkedPackageUID"), "50515253-5455-5657-5859-5A5B5C5D5E02");
    EXPECT_EQ(find("Essence Container Data").Value("IndexSID"), "1 (0x1)");
    EXPECT_EQ(find("Essence Container Data").Value("BodySID"), "2 (0x2)");

    // The primer as mediainfo lists it is the library's table, entry for entry.
    unsigned int count = 0;
    const MXFLOCALTAGENTRYTag* table = GetPrimerEntries(&count);
    std::vector<std::string> listed;
    for (const DetailItem& item : find("Primer").items) {
        if (item.name == "LocalTagEntryBatch") listed.push_back(item.value);
    }
    // The loop below indexes listed by the table's count, so a difference in size must stop the
    // test first.
    ASSERT_EQ(listed.size(), count);
    for (unsigned int i = 0; i < count; ++i) {
        char tag[8];
        std::snprintf(tag, sizeof tag, "%04X", table[i].localTag);
        // A listed value starts with four hex digits of tag, then three separating characters; the
        // dashed label begins at character 7. Both are compared by index, so the order of the
        // primer counts too.
        EXPECT_EQ(listed[i].substr(0, 4), tag);
        EXPECT_EQ(ToHex(DashedHex(listed[i].substr(7))), ToHex(table[i].ul)) << i;
    }
}

TEST(AssembledFile, AudioReaderLocatesAndStreamsTheEssence) {
    const Bytes bytes = BuildOpAtomSoundFile();
    const std::string path = WriteFile(bytes);
    Stream stream;
    CReadMXFAudio reader;
    ASSERT_EQ(reader.SetFilename(path.c_str()), 0);
    ASSERT_EQ(reader.Open(stream.io, true), 0);
    EXPECT_TRUE(reader.IsOpened());
    EXPECT_TRUE(reader.IsReadHeader());
    unsigned long offset = 0, type = 0;
    long long size = 0;
    ASSERT_EQ(reader.GetDataOffset(&offset), 0);
    ASSERT_EQ(reader.GetDataSize(&size), 0);
    ASSERT_EQ(reader.GetFileType(&type), 0);
    EXPECT_EQ(offset, kHeaderArea);
    EXPECT_EQ(size, kEssenceSize);
    EXPECT_EQ(type, CReadMXFBase::kFileTypeAudio);
    EXPECT_EQ(reader.GetBitsPerSample(), 24u);
    EXPECT_EQ(reader.GetSamplingRate(), 48000u);
    EXPECT_FALSE(reader.IsValidDMS());

    // Item lookups give positions in the file; the read position stays at the essence.
    unsigned long length = 0;
    long long position = 0;
    // A null buffer turns the call into a query for the item's length and place. The position
    // counts from the start of the file, so it can be used directly as an index into the bytes the
    // file was made from.
    ASSERT_EQ(reader.ReadMetadata(KEY_MATERIAL_PACKAGE, 0x4401, nullptr, &length, &position), 0);
    EXPECT_EQ(length, 32u);
    EXPECT_EQ(ToHex(bytes.data() + position, 32), ToHex(TestUMID(1).data, 32));
    unsigned char small[8];
    // The length argument carries the buffer's size in. Eight bytes cannot take the 32-byte UMID,
    // and the call refuses instead of cutting the value short.
    unsigned long capacity = sizeof small;
    EXPECT_EQ(reader.ReadMetadata(KEY_MATERIAL_PACKAGE, 0x4401, small, &capacity, nullptr), 0xFFF8FFFE);
    EXPECT_EQ(reader.ReadMetadata(KEY_PREFACE, 0x7777, nullptr, &length, &position), 0xFFF8FFF9);
    // A buffer given without its size is refused, although the item exists.
    EXPECT_EQ(reader.ReadMetadata(KEY_PREFACE, 0x3B02, small, nullptr, nullptr), 0xFFF8FFFE);
    long long now = 0;
    ASSERT_EQ(reader.GetFileOffset(&now), 0);
    EXPECT_EQ(now, kHeaderArea);

    // Stream the essence out piece by piece up to the end of the file.
    IStreamPieceAllocator* allocator = stream.io->GetLocalStreamPieceAllocator();
    Bytes rest;
    {
        LogCapture log;
        for (;;) {
            StreamPiece* piece = allocator->Allocate(4096);
            // Read is not limited to the essence: it runs on through the footer partition and the
            // random index pack until the file ends, then gives a negative result and closes the
            // file. A caller that wants the essence alone has to count against GetDataSize.
            const long long n = reader.Read(piece);
            if (n > 0) rest.insert(rest.end(), piece->GetPointer(), piece->GetPointer() + n);
            // The piece goes back before the end is tested, so the last round, which brings no
            // data, returns its piece as well. The allocator is released after that.
            allocator->Deallocate(piece);
            if (n < 0) break;
        }
        EXPECT_TRUE(log.HasMessage("End of file."));
    }
    allocator->Release();
    EXPECT_FALSE(reader.IsOpened());
    ASSERT_EQ(rest.size(), bytes.size() - kHeaderArea);
    EXPECT_EQ(Bytes(rest.begin(), rest.begin() + kEssenceSize), Samples());
    EXPECT_EQ(reader.Seek(0, SEEK_SET), -1);  // closed
}

TEST(AssembledFile, ReaderStatesAndArguments) {
    const std::string path = WriteFile(BuildOpAtomSoundFile());
    Stream stream;
    CReadMXFAudio reader;
    LogCapture log;
    EXPECT_EQ(reader.Open(nullptr, true), 0xFFF8FFFE);
    EXPECT_TRUE(log.HasMessage("Invalid argument."));
    EXPECT_EQ(reader.SetFilename(nullptr), 0xFFF8FFFE);
    EXPECT_EQ(reader.SetFilename(std::string(256, 'a').c_str()), 0xFFF8FFFE);
    // 255 characters is the longest name taken, and setting it does not look at the disk. That no
    // such file exists shows up in Open, as 0xFFF8FFFB.
    EXPECT_EQ(reader.SetFilename(std::string(255, 'a').c_str()), 0);
    EXPECT_EQ(reader.Open(stream.io, true), 0xFFF8FFFB);
    EXPECT_TRUE(log.HasMessage("Open Error."));

    ASSERT_EQ(reader.SetFilename(path.c_str()), 0);
    // With false the file opens but its header is not read. Size queries work in this state, while
    // GetDataOffset and ReadMetadata answer 0xFFF8FFFC until ReadHeader has run.
    ASSERT_EQ(reader.Open(stream.io, false), 0);
    unsigned long offset = 0;
    long long size = 0;
    EXPECT_EQ(reader.GetDataOffset(&offset), 0xFFF8FFFC);
    // The null check comes before the state check, so the same call on the same reader now gives
    // 0xFFF8FFFE.
    EXPECT_EQ(reader.GetDataOffset(nullptr), 0xFFF8FFFE);
    EXPECT_EQ(reader.ReadMetadata(KEY_PREFACE, 0x3B02, nullptr, nullptr, nullptr), 0xFFF8FFFC);
    ASSERT_EQ(reader.GetFileSize(&size), 0);
    EXPECT_EQ(size, static_cast<long long>(BuildOpAtomSoundFile().size()));
    EXPECT_EQ(reader.ReadHeader(), 0);
    EXPECT_EQ(reader.GetDataOffset(&offset), 0);
    EXPECT_EQ(offset, kHeaderArea);
    EXPECT_EQ(reader.Read(nullptr), -1);  // closes the file
    EXPECT_FALSE(reader.IsOpened());
    EXPECT_EQ(reader.GetFileSize(&size), 0xFFF8FFFC);
    // Closing a reader that a failed Read has already closed still succeeds.
    EXPECT_EQ(reader.Close(), 0);
}

TEST(AssembledFile, HeaderReaderClassifiesAndKeepsTheHeader) {
    const Bytes bytes = BuildOpAtomSoundFile();
    const std::string path = WriteFile(bytes);
    CReadMXFHeader header;
    // This call answers 1 when it has copied the header and 0 when it has not, the reverse of the
    // calls here that return 0 for success.
    EXPECT_EQ(header.GetHeaderData(nullptr), 0);
    ASSERT_EQ(header.ReadHeader(path.c_str()), 0);
    EXPECT_TRUE(header.IsReadHeader());
    EXPECT_EQ(header.GetOperationalPattern(), 0);
    EXPECT_FALSE(header.IsValidDMS());
    EXPECT_FALSE(header.IsConsumerDV());
    // The kept header ends where the index bytes begin. From the header area come off the essence
    // element's key and length (24), the body partition pack (124) and the index size that the
    // header partition itself states.
    const unsigned int expectedSize = kHeaderArea - 124 - 24 - [&] {
        CPartition p(1, true, true);
        p.SetData(bytes.data(), bytes.size());
        return static_cast<unsigned int>(p.GetIndexByteCount());
    }();
    EXPECT_EQ(header.GetHeaderSize(), expectedSize);
    Bytes copy(header.GetHeaderSize());
    ASSERT_EQ(header.GetHeaderData(copy.data()), 1);
    EXPECT_EQ(copy, Bytes(bytes.begin(), bytes.begin() + expectedSize));
    EXPECT_EQ(header.ReadHeader(nullptr), 0xFFF8FFFE);
    // A failed ReadHeader also drops what an earlier one had read, so old values cannot pass for
    // those of the new file.
    EXPECT_FALSE(header.IsReadHeader());
    EXPECT_EQ(header.ReadHeader((path + ".missing").c_str()), 0xFFF8FFFB);
}

TEST(AssembledFile, OperationalPatternsOfTheHeaderReader) {
    struct Case {
        MXFKEYTag pattern;
        int code;
    };
    MXFKEYTag op1bOtherVersion = LABEL_OP1B;
    // Byte 7 of a label is its registry version. The reader compares this byte too: the same
    // pattern under another version gets -1, while ReadHeader still succeeds.
    op1bOtherVersion.data[7] = 0x02;
    const Case cases[] = {{LABEL_OPATOM, 0}, {LABEL_OPATOM_SPANNED, 1}, {LABEL_OP1A, 2}, {LABEL_OP1B, 3},
                          {op1bOtherVersion, -1}};
    for (const Case& c : cases) {
        CPartition p(1, true, true);
        p.SetOperationPattern(c.pattern);
        // The file is as small as the reader accepts here: a partition pack and four bytes of
        // metadata area. Without an essence container the pack takes 16 + 4 + 88 = 108 bytes, and
        // 108 + 4 gives the 112 checked below.
        p.SetHeaderByteCount(4);
        const std::string path = WriteFile(Append(Coded(p), Bytes(4, 0)));
        CReadMXFHeader header;
        ASSERT_EQ(header.ReadHeader(path.c_str()), 0);
        EXPECT_EQ(header.GetOperationalPattern(), c.code);
        EXPECT_EQ(header.GetHeaderSize(), 112u);
    }
}

TEST(HostileFiles, AreRefusedByTheReaders) {
    struct Case {
        const char* what;
        // The cases fill this by position: a switch and the header byte count it puts in, a switch
        // for OP1b, one for empty essence, the body partition's header byte count, and extra
        // metadata sets.
        Spoil spoil;
        long baseResult;    // CReadMXFAudio::Open with the header read
        long headerResult;  // CReadMXFHeader::ReadHeader
    };
    // The two readers differ in strictness. CReadMXFHeader stays within the header region and
    // classifies the pattern, so it accepts a bad body partition or OP1b; CReadMXFAudio has to
    // find the essence and refuses all five.
    const Case cases[] = {
        {"header byte count 2^40", {true, 1LL << 40, false, false, 0, {}}, 0xFFF8FFFF, 0xFFF8FFFF},
        {"header byte count past the header area", {true, 0x7F00, false, false, 0, {}}, 0xFFF8FFFF, 0},
        {"negative header byte count", {true, -16, false, false, 0, {}}, 0xFFF8FFFF, 0xFFF8FFFF},
        {"body partition claims header bytes", {false, 0, false, false, 1LL << 40, {}}, 0xFFF8FFFF, 0},
        {"OP1b", {false, 0, true, false, 0, {}}, 0xFFF8FFFF, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = WriteFile(BuildOpAtomSoundFile(c.spoil));
        Stream stream;
        CReadMXFAudio reader;
        ASSERT_EQ(reader.SetFilename(path.c_str()), 0);
        LogCapture log;
        EXPECT_EQ(reader.Open(stream.io, true), c.baseResult);
        EXPECT_FALSE(reader.IsOpened());
        EXPECT_TRUE(log.HasMessage("ReadHeader Error."));
        CReadMXFHeader header;
        EXPECT_EQ(header.ReadHeader(path.c_str()), c.headerResult);
    }
    // The OP1b file names its reason.
    {
        const std::string path = WriteFile(BuildOpAtomSoundFile(Spoil{false, 0, true, false, 0, {}}));
        Stream stream;
        CReadMXFAudio reader;
        reader.SetFilename(path.c_str());
        LogCapture log;
        EXPECT_EQ(reader.Open(stream.io, true), 0xFFF8FFFF);
        // The result code is the same as for a damaged header, so the log message is what tells a
        // wrong operational pattern apart.
        EXPECT_TRUE(log.HasMessage("No OpAtom."));
    }
    // A file shorter than the header area cannot be read.
    {
        const Bytes full = BuildOpAtomSoundFile();
        const std::string path = WriteFile(Bytes(full.begin(), full.begin() + 20000));
        Stream stream;
        CReadMXFAudio reader;
        reader.SetFilename(path.c_str());
        LogCapture log;
        // Running out of bytes gives 0xFFF8FFFB, the code for a file that cannot be opened, and
        // not the 0xFFF8FFFF given for contents that make no sense.
        EXPECT_EQ(reader.Open(stream.io, true), 0xFFF8FFFB);
        EXPECT_TRUE(log.HasMessage("Read Error."));
        CReadMXFHeader header;
        EXPECT_EQ(header.ReadHeader(path.c_str()), 0);  // its header region is all there
    }
}

TEST(AssembledFile, DescriptiveMetadataAndConsumerDV) {
    const MXFKEYTag co50 = Key("06 0E 2B 34 04 01 01 01 04 01 02 02 02 01 02 00");
    struct Case {
        Bytes sets;
        bool dms, consumer;
    };
    // The first and third cases differ in item 0x8001 alone: a framework set counts as descriptive
    // metadata when it has that item, whatever its text. The two descriptor cases differ just in
    // the coding label.
    const Case cases[] = {
        {LocalSet(KEYCLIPFRAMEWORK).Uid(0x3C0A, Uid(1)).Item(0x8001, FromHex("65 6E 67")).Code(), true, false},
        {LocalSet(KEYSCENEFRAMEWORK).Uid(0x3C0A, Uid(1)).Item(0x8001, FromHex("6A 70 6E")).Code(), true, false},
        {LocalSet(KEYCLIPFRAMEWORK).Uid(0x3C0A, Uid(1)).Code(), false, false},  // no language item
        {LocalSet(KEY_CDCI_ESSENCE_DESCRIPTOR).Uid(0x3201, LABEL_PICTURECODING_CO_60I).Code(), false, true},
        {LocalSet(KEY_CDCI_ESSENCE_DESCRIPTOR).Uid(0x3201, co50).Code(), false, false},  // only 525 lines count
    };
    for (const Case& c : cases) {
        Spoil variant;
        variant.extraMetadata = c.sets;
        const std::string path = WriteFile(BuildOpAtomSoundFile(variant));
        CReadMXFHeader header;
        ASSERT_EQ(header.ReadHeader(path.c_str()), 0);
        EXPECT_EQ(header.IsValidDMS(), c.dms);
        EXPECT_EQ(header.IsConsumerDV(), c.consumer);
        Stream stream;
        CReadMXFAudio reader;
        reader.SetFilename(path.c_str());
        ASSERT_EQ(reader.Open(stream.io, true), 0);
        // The audio reader works the flag out on its own pass over the file, so it is held to the
        // same expectation as the header reader.
        EXPECT_EQ(reader.IsValidDMS(), c.dms);
    }
}

TEST(HostileFiles, EmptyEssenceLeavesTheReaderOpen) {
    const std::string path = WriteFile(BuildOpAtomSoundFile(Spoil{false, 0, false, true, 0, {}}));
    Stream stream;
    CReadMXFAudio reader;
    reader.SetFilename(path.c_str());
    // A nonzero result does not mean a closed file here. The header was read and its values can be
    // asked for, so a caller has to check IsOpened or close the reader itself.
    EXPECT_EQ(reader.Open(stream.io, true), 0xFFF8FFF9);
    EXPECT_TRUE(reader.IsOpened());
    EXPECT_TRUE(reader.IsReadHeader());
    // Starting at -1 shows that the 0 checked below was written by the call.
    long long size = -1;
    ASSERT_EQ(reader.GetDataSize(&size), 0);
    EXPECT_EQ(size, 0);
}

}  // namespace
