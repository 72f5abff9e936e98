// A small OP-Atom sound file assembled from the library's sets and packs (plus test-coded track,
// component and descriptor sets), read by ffprobe and mediainfo, and by the library's readers;
// then hostile variants of its header.
#include <gtest/gtest.h>

#include <fcntl.h>

#include "mostel/log.h"
#include "mxf_test_util.h"
#include "vardo/Header/content_storage.h"
#include "vardo/Header/filler.h"
#include "vardo/Header/identification.h"
#include "vardo/Header/packages.h"
#include "vardo/Header/partition.h"
#include "vardo/Header/preface.h"
#include "vardo/Header/primer.h"
#include "vardo/Header/random_index.h"
#include "vardo/mxf_labels.h"
#include "vardo/read_mxf_audio.h"
#include "vardo/read_mxf_header.h"
#include "vesk_test/support.h"
#include "wendal/file_io.h"

using namespace mxf_test;
using kivo_middle_common::LogCapture;

namespace {

constexpr unsigned int kHeaderArea = 0x8000;
constexpr unsigned int kSamples = 4800;  // 0.1 s at 48 kHz, mono, 24-bit
constexpr unsigned int kEssenceSize = kSamples * 3;
const MXFKEYTag kSoundElementKey = Key("06 0E 2B 34 01 02 01 01 0D 01 03 01 16 01 04 01");
const MXFTIMESTAMPTag kCreated{2024, 5, 17, 13, 45, 30, 0};

MXFUMIDTag MakeUmid(uint8_t last) {
    MXFUMIDTag u{};
    const Bytes prefix = FromHex("06 0A 2B 34 01 01 01 05 01 01 0D 20 13 00 00 00");
    std::copy(prefix.begin(), prefix.end(), u.data);
    for (int i = 16; i < 32; ++i) u.data[i] = static_cast<uint8_t>(0x40 + i);
    u.data[31] = last;
    return u;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Append(Bytes out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
    return out;
}

template <class T>
MXFKEYTag IdOf(const T& set) {
    MXFKEYTag id{};
    set.GetInstanceID(id);
    return id;
}

// What the builder may spoil to make a hostile file.
struct Spoil {
    bool replaceHeaderByteCount = false;
    long long headerByteCount = 0;     // the header partition's value when replaced
    bool op1b = false;                 // OP1b pattern in the header partition
    bool emptyEssence = false;         // essence element of length 0
    long long bodyHeaderByteCount = 0;
    Bytes extraMetadata;               // sets added at the end of the header metadata
};

// The essence samples: a ramp, 24-bit little-endian.
Bytes Samples() {
    Bytes pcm;
    for (unsigned int i = 0; i < kSamples; ++i) {
        const int32_t v = static_cast<int32_t>((i * 977) % 65536) * 64 - 2000000;
        pcm.push_back(static_cast<uint8_t>(v));
        pcm.push_back(static_cast<uint8_t>(v >> 8));
        pcm.push_back(static_cast<uint8_t>(v >> 16));
    }
    return pcm;
}

Bytes BuildOpAtomSoundFile(const Spoil& spoil = {}) {
    const MXFUMIDTag materialUmid = MakeUmid(0x01);
    const MXFUMIDTag fileUmid = MakeUmid(0x02);
    const unsigned int essenceSize = spoil.emptyEssence ? 0 : kEssenceSize;

    CPrimer primer;
    CPreface preface;
    CIdentification identification;
    CContentStorage storage;
    CEssenceContainerData containerData;
    CMaterialPackage material;
    CFilePackage file;

    // Track-side sets and the descriptor, coded by the test.
    const MXFKEYTag tcTrack = Uid(0x71), tcSequence = Uid(0x72), tcComponent = Uid(0x73);
    const MXFKEYTag mTrack = Uid(0x74), mSequence = Uid(0x75), mClip = Uid(0x76);
    const MXFKEYTag fTrack = Uid(0x77), fSequence = Uid(0x78), fClip = Uid(0x79), descriptor = Uid(0x7A);
    const Bytes sound(LABEL_SOUND.data, LABEL_SOUND.data + 16);
    const Bytes tracks = Concat({
        LocalSet(KEY_TRACK).Uid(0x3C0A, tcTrack).U32(0x4801, 1).U32(0x4804, 1).Rational(0x4B01, 25, 1)
            .U64(0x4B02, 0).Uid(0x4803, tcSequence).Code(),
        LocalSet(KEY_SEQUENCE).Uid(0x3C0A, tcSequence).Uid(0x0201, LABEL_TIMECODE).U64(0x0202, 3)
            .Batch(0x1001, {tcComponent}).Code(),
        LocalSet(KEY_TIMECODE_COMPONENT).Uid(0x3C0A, tcComponent).Uid(0x0201, LABEL_TIMECODE).U64(0x0202, 3)
            .U16(0x1502, 25).U64(0x1501, 90000).U8(0x1503, 0).Code(),
        LocalSet(KEY_TRACK).Uid(0x3C0A, mTrack).U32(0x4801, 2).U32(0x4804, 0).Rational(0x4B01, 48000, 1)
            .U64(0x4B02, 0).Uid(0x4803, mSequence).Code(),
        LocalSet(KEY_SEQUENCE).Uid(0x3C0A, mSequence).Item(0x0201, sound).U64(0x0202, kSamples)
            .Batch(0x1001, {mClip}).Code(),
        LocalSet(KEY_SOURCE_CLIP).Uid(0x3C0A, mClip).Item(0x0201, sound).U64(0x1201, 0).U64(0x0202, kSamples)
            .Item(0x1101, Bytes(fileUmid.data, fileUmid.data + 32)).U32(0x1102, 2).Code(),
    });
    const Bytes fileSide = Concat({
        LocalSet(KEY_TRACK).Uid(0x3C0A, fTrack).U32(0x4801, 2).U32(0x4804, 0x16010401).Rational(0x4B01, 48000, 1)
            .U64(0x4B02, 0).Uid(0x4803, fSequence).Code(),
        LocalSet(KEY_SEQUENCE).Uid(0x3C0A, fSequence).Item(0x0201, sound).U64(0x0202, kSamples)
            .Batch(0x1001, {fClip}).Code(),
        LocalSet(KEY_SOURCE_CLIP).Uid(0x3C0A, fClip).Item(0x0201, sound).U64(0x1201, 0).U64(0x0202, kSamples)
            .Item(0x1101, Bytes(32, 0)).U32(0x1102, 0).Code(),
        LocalSet(KEY_AES_ESSENCE_DESCRIPTOR).Uid(0x3C0A, descriptor).U32(0x3006, 2).Rational(0x3001, 48000, 1)
            .U64(0x3002, kSamples).Uid(0x3004, LABEL_AES_CLIP).Rational(0x3D03, 48000, 1).U8(0x3D02, 1)
            .U32(0x3D07, 1).U32(0x3D01, 24).U16(0x3D0A, 3).U32(0x3D09, 144000).Code(),
    });

    preface.SetLastModifiedDate(kCreated);
    preface.SetPrimaryPackage(IdOf(file));
    preface.SetIdentification(IdOf(identification));
    preface.SetContentStorage(IdOf(storage));
    preface.AddEssenceContainer(LABEL_AES_CLIP);
    identification.SetModifiedDate(kCreated);
    storage.AddPackage(IdOf(material));
    storage.AddPackage(IdOf(file));
    storage.AddEssenceContainerData(IdOf(containerData));
    containerData.SetFilePackageUMID(fileUmid);
    material.SetPackageUID(materialUmid);
    material.SetPackageName("Sound take 7");
    material.SetPackageCreationDate(kCreated);
    material.SetPackageModifiedDate(kCreated);
    material.AddTrack(tcTrack);
    material.AddTrack(mTrack);
    file.SetPackageUID(fileUmid);
    file.SetPackageCreationDate(kCreated);
    file.SetPackageModifiedDate(kCreated);
    file.AddTrack(fTrack);
    file.SetDescriptor(descriptor);

    Bytes metadata = Coded(primer);
    for (CMXFHeaderBase* set : std::initializer_list<CMXFHeaderBase*>{&preface, &identification, &storage,
                                                                    &containerData, &material}) {
        metadata = Append(metadata, Coded(*set));
    }
    metadata = Append(metadata, tracks);
    metadata = Append(metadata, Coded(file));
    metadata = Append(metadata, fileSide);
    metadata = Append(metadata, spoil.extraMetadata);

    CPartition header(1, true, true), body(2, true, true), footer(3, true, true);
    for (CPartition* p : {&header, &body, &footer}) {
        p->AddEssenceContainer(LABEL_AES_CLIP);
        p->SetFooterPartition(kHeaderArea + essenceSize);
        if (spoil.op1b && p == &header) p->SetOperationPattern(LABEL_OP1B);
    }
    const unsigned int fill = kHeaderArea - header.GetLength() - static_cast<unsigned int>(metadata.size()) -
                              body.GetLength() - 24;
    CFiller filler;
    EXPECT_EQ(filler.SetSize(fill), 0);
    header.SetHeaderByteCount(spoil.replaceHeaderByteCount ? spoil.headerByteCount
                                                          : static_cast<long long>(metadata.size()));
    header.SetIndexByteCount(fill);
    header.SetIndexSID(1);
    body.SetThisPartition(kHeaderArea - body.GetLength() - 24);
    body.SetBodySID(2);
    body.SetHeaderByteCount(spoil.bodyHeaderByteCount);
    footer.SetThisPartition(kHeaderArea + essenceSize);
    footer.SetPreviousPartition(body.GetThisPartition());

    Bytes out = Append(Append(Append(Coded(header), metadata), Coded(filler)), Coded(body));
    out = Append(out, Bytes(kSoundElementKey.data, kSoundElementKey.data + 16));
    out.push_back(0x87);
    for (int i = 6; i >= 0; --i) out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(essenceSize) >> (8 * i)));
    EXPECT_EQ(out.size(), kHeaderArea);
    if (!spoil.emptyEssence) out = Append(out, Samples());
    out = Append(out, Coded(footer));
    CRandomIndex rip;
    rip.AddPartitionInfo({0, 0});
    rip.AddPartitionInfo({body.GetThisPartition(), 2});
    rip.AddPartitionInfo({footer.GetThisPartition(), 0});
    return Append(out, Coded(rip));
}

std::string WriteFile(const Bytes& bytes, const std::string& name = "sound.mxf") {
    const std::string path = vesk_test::ScratchDir() + "/" + name;
    vesk_test::WriteFileBytes(path, bytes);
    return path;
}

// A stream file of the kit's file I/O, released at the end of the test.
struct Stream {
    Stream() : factory(CFileIOMain::GetFactory(0, nullptr, 0x8000)), io(factory->GetStreamFileIO(0)) {}
    ~Stream() {
        io->Release();
        factory->Release();
    }
    IFileIOFactory* factory;
    IStreamFileIO* io;
};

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
    ASSERT_EQ(vesk_test::Run("ffmpeg -v error -i " + vesk_test::ShellQuote(path) + " -f s24le " +
                             vesk_test::ShellQuote(pcm)).exitCode, 0);
    EXPECT_EQ(vesk_test::ReadFileBytes(pcm), Samples());

    const auto info = vesk_test::Run("mediainfo --Details=1 " + vesk_test::ShellQuote(path));
    ASSERT_EQ(info.exitCode, 0);
    const auto sets = DetailSets(info.output);
    const auto find = [&](const std::string& name) -> const DetailSet& {
        const auto found = SetsNamed(sets, name);
        EXPECT_EQ(found.size(), 1u) << name;
        static const DetailSet none;
        return found.empty() ? none : *found[0];
    };
    EXPECT_EQ(find("Closed and Complete Header Partition Pack").offset, 0u);
    EXPECT_EQ(find("Closed and Complete Body Partition Pack").offset, kHeaderArea - 124 - 24);
    EXPECT_EQ(find("Closed and Complete Footer Partition Pack").offset, kHeaderArea + kEssenceSize);
    EXPECT_EQ(find("Random Index Pack").offset, kHeaderArea + kEssenceSize + 124);
    EXPECT_EQ(find("Closed and Complete Header Partition Pack").Value("OperationalPattern"), "OP-Atom");

    const DetailSet& identification = find("Identification");
    EXPECT_EQ(identification.Value("CompanyName"), "Varnel");
    EXPECT_EQ(identification.Value("ProductName"), "Kivo");
    EXPECT_EQ(identification.Value("VersionString"), "2.0");
    EXPECT_EQ(find("Preface").Value("LastModifiedDate"), "2024-05-17 13:45:30.000");
    EXPECT_EQ(identification.Value("ModificationDate"), "2024-5-17 13:45:30.0");
    EXPECT_EQ(find("Preface").Value("Version"), "1.3");
    EXPECT_EQ(find("Material Package").Value("Name"), "Sound take 7");
    EXPECT_EQ(find("Material Package").Value("PackageCreationDate"), "2024-5-17 13:45:30.0");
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
    ASSERT_EQ(listed.size(), count);
    for (unsigned int i = 0; i < count; ++i) {
        char tag[8];
        std::snprintf(tag, sizeof tag, "%04X", table[i].localTag);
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
    ASSERT_EQ(reader.ReadMetadata(KEY_MATERIAL_PACKAGE, 0x4401, nullptr, &length, &position), 0);
    EXPECT_EQ(length, 32u);
    EXPECT_EQ(ToHex(bytes.data() + position, 32), ToHex(MakeUmid(1).data, 32));
    unsigned char small[8];
    unsigned long capacity = sizeof small;
    EXPECT_EQ(reader.ReadMetadata(KEY_MATERIAL_PACKAGE, 0x4401, small, &capacity, nullptr), 0xFFF8FFFE);
    EXPECT_EQ(reader.ReadMetadata(KEY_PREFACE, 0x7777, nullptr, &length, &position), 0xFFF8FFF9);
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
            const long long n = reader.Read(piece);
            if (n > 0) rest.insert(rest.end(), piece->GetPointer(), piece->GetPointer() + n);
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
    EXPECT_EQ(reader.SetFilename(std::string(255, 'a').c_str()), 0);
    EXPECT_EQ(reader.Open(stream.io, true), 0xFFF8FFFB);
    EXPECT_TRUE(log.HasMessage("Open Error."));

    ASSERT_EQ(reader.SetFilename(path.c_str()), 0);
    ASSERT_EQ(reader.Open(stream.io, false), 0);
    unsigned long offset = 0;
    long long size = 0;
    EXPECT_EQ(reader.GetDataOffset(&offset), 0xFFF8FFFC);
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
    EXPECT_EQ(reader.Close(), 0);
}

TEST(AssembledFile, HeaderReaderClassifiesAndKeepsTheHeader) {
    const Bytes bytes = BuildOpAtomSoundFile();
    const std::string path = WriteFile(bytes);
    CReadMXFHeader header;
    EXPECT_EQ(header.GetHeaderData(nullptr), 0);
    ASSERT_EQ(header.ReadHeader(path.c_str()), 0);
    EXPECT_TRUE(header.IsReadHeader());
    EXPECT_EQ(header.GetOperationalPattern(), 0);
    EXPECT_FALSE(header.IsValidDMS());
    EXPECT_FALSE(header.IsConsumerDV());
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
    EXPECT_FALSE(header.IsReadHeader());
    EXPECT_EQ(header.ReadHeader((path + ".missing").c_str()), 0xFFF8FFFB);
}

TEST(AssembledFile, OperationalPatternsOfTheHeaderReader) {
    struct Case {
        MXFKEYTag pattern;
        int code;
    };
    MXFKEYTag op1bOtherVersion = LABEL_OP1B;
    op1bOtherVersion.data[7] = 0x02;
    const Case cases[] = {{LABEL_OPATOM, 0}, {LABEL_OPATOM_SPANNED, 1}, {LABEL_OP1A, 2}, {LABEL_OP1B, 3},
                          {op1bOtherVersion, -1}};
    for (const Case& c : cases) {
        CPartition p(1, true, true);
        p.SetOperationPattern(c.pattern);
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
        Spoil spoil;
        long baseResult;    // CReadMXFAudio::Open with the header read
        long headerResult;  // CReadMXFHeader::ReadHeader
    };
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
        EXPECT_EQ(reader.IsValidDMS(), c.dms);
    }
}

TEST(HostileFiles, EmptyEssenceLeavesTheReaderOpen) {
    const std::string path = WriteFile(BuildOpAtomSoundFile(Spoil{false, 0, false, true, 0, {}}));
    Stream stream;
    CReadMXFAudio reader;
    reader.SetFilename(path.c_str());
    EXPECT_EQ(reader.Open(stream.io, true), 0xFFF8FFF9);
    EXPECT_TRUE(reader.IsOpened());
    EXPECT_TRUE(reader.IsReadHeader());
    long long size = -1;
    ASSERT_EQ(reader.GetDataSize(&size), 0);
    EXPECT_EQ(size, 0);
}

}  // namespace
