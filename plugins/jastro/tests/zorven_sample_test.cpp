// The sample side: every sample read through the container's mapping against ffmpeg's packets and
// demuxed sound, and the codes of the container, clip set, mapping and storage callback.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

#include "aaf/Cravel.h"
#include "drusk/log_sink.h"
#include "frame/lornids.h"
#include "samplecam.h"
#include "vesk_test/mxf_damage.h"
#include "vesk_test/support.h"
#include "zorven_host.h"
#include "zorven_ids.h"

namespace {

using vesk_test::ShellQuote;
using zorven_test::HostString;
using zorven_test::ZorvenHost;

std::vector<int64_t> FramemdSizes(const std::string& path, const std::string& stream) {
    const vesk_test::CommandResult r =
        vesk_test::Run("ffmpeg -nostdin -loglevel error -i " + ShellQuote(path) + " -map 0:" + stream +
                       " -c copy -f framemd5 -");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<int64_t> sizes;
    std::istringstream in(r.output);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        long long index, dts, pts, duration, size;
        if (std::sscanf(line.c_str(), "%lld, %lld, %lld, %lld, %lld", &index, &dts, &pts, &duration, &size) == 5)
            sizes.push_back(size);
    }
    return sizes;
}

// Sizes of the runs veskhost listed in OUT/trackN.txt.
std::vector<int64_t> RunSizes(const std::string& index) {
    std::ifstream in(index);
    std::vector<int64_t> sizes;
    long long first, position, bytes, samples;
    while (in >> first >> position >> bytes >> samples) sizes.push_back(bytes);
    return sizes;
}

TEST(ZorvenSamples, EverySampleEqualsFfmpegsPacketsAndSound) {
    VESK_REQUIRE_TOOL("ffmpeg");
    struct Case {
        const char* name;
        zorven_test::Op1aOptions options;
        const char* summary;  // what veskhost reports of the sound tracks
        size_t soundBytes;
    };
    // At 30000/1001 the sound edit units alternate between 1602 and 1601 samples: six hold 9610, as
    // ffprobe's duration says.
    const Case cases[] = {
        {"25", {2, true, "0.4"}, "properties 2, 19200 samples, 10 runs, 115200 bytes", 115200},
        {"29.97", {1, true, "0.2", "30000/1001", "45M"}, "properties 2, 9610 samples, 6 runs, 57660 bytes", 57660},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string root = vesk_test::ScratchDir() + "/" + c.name;
        const std::string out = root + "/out";
        ASSERT_EQ(vesk_test::Run("mkdir -p " + ShellQuote(out)).exitCode, 0);
        const std::string path = zorven_test::MakeOp1a(root + "/a.mxf", c.options);
        const vesk_test::CommandResult r = vesk_test::Run(std::string(VESK_VESKHOST) + " samples " + VESK_ZORVEN +
                                                          " " + ShellQuote(path) + " " + ShellQuote(out));
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const int sounds = c.options.soundTracks;
        EXPECT_NE(r.output.find("Tracks " + std::to_string(1 + sounds) + "\n"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("Track 0: properties 1025, "), std::string::npos) << r.output;
        for (int track = 1; track <= sounds; ++track)
            EXPECT_NE(r.output.find("Track " + std::to_string(track) + ": " + c.summary), std::string::npos);

        // Pictures: the packets of a stream copy, one by one.
        ASSERT_EQ(vesk_test::Run("ffmpeg -nostdin -loglevel error -i " + ShellQuote(path) +
                                 " -map 0:v -c copy -f rawvideo " + ShellQuote(root + "/v.raw"))
                      .exitCode,
                  0);
        EXPECT_EQ(RunSizes(out + "/track0.txt"), FramemdSizes(path, "v"));
        EXPECT_TRUE(vesk_test::ReadFileBytes(out + "/track0.raw") == vesk_test::ReadFileBytes(root + "/v.raw"));
        // Sound: each track's demuxed PCM, edit unit by edit unit.
        for (int track = 1; track <= sounds; ++track) {
            const std::string pcm = root + "/a" + std::to_string(track) + ".raw";
            ASSERT_EQ(vesk_test::Run("ffmpeg -nostdin -loglevel error -i " + ShellQuote(path) + " -map 0:a:" +
                                     std::to_string(track - 1) + " -c copy -f s24le " + ShellQuote(pcm))
                          .exitCode,
                      0);
            const std::string name = out + "/track" + std::to_string(track);
            EXPECT_EQ(RunSizes(name + ".txt"), FramemdSizes(path, "a:" + std::to_string(track - 1))) << track;
            const std::vector<uint8_t> ours = vesk_test::ReadFileBytes(name + ".raw");
            EXPECT_EQ(ours.size(), c.soundBytes);
            EXPECT_TRUE(ours == vesk_test::ReadFileBytes(pcm)) << track;
        }
    }
}

TEST(ZorvenSamples, ContainerAndClipSetCodes) {
    VESK_REQUIRE_TOOL("ffmpeg");
    ZorvenHost loaded;
    ASSERT_NO_FATAL_FAILURE(loaded.Load());
    const std::string root = vesk_test::ScratchDir();
    const std::string path = zorven_test::MakeOp1a(root + "/a.mxf", {1, true, "0.08"});
    ASSERT_EQ(vesk_test::Run("cp " + ShellQuote(path) + " " + ShellQuote(root + "/B.MXF")).exitCode, 0);
    vesk_test::WriteFileBytes(root + "/clip.mov", {1, 2, 3});
    auto container = [&] {
        return loaded.Create<Vesk::IMediaContainer3>(CompID_SampleCamMovContainer, IID_IMediaContainer3);
    };

    drusk::LogCapture capture;
    LornPtr<Vesk::IMediaContainer3> first = container();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->IsContainerSupported(), 1);
    EXPECT_EQ(first->IsAAFSupported(), 1);
    LornPtr<Vesk::IClips> plain;
    EXPECT_EQ(first->GetMasterClips(HostString(path).get(), &plain), LORN_E_FAIL);
    EXPECT_EQ(first->SetAttributeCallback(nullptr), LORN_E_FAIL);
    uint32_t capabilities = 0;
    EXPECT_EQ(first->GetCapabilities(nullptr), LORN_E_INVALIDARG);
    EXPECT_EQ(first->GetCapabilities(&capabilities), LORN_OK);
    EXPECT_EQ(capabilities, 1u);
    EXPECT_EQ(first->GetFileExtensionCount(), 1u);
    LornPtr<ILornString> extension, shortName;
    EXPECT_EQ(first->GetFileExtension(1, &extension, nullptr, nullptr), LORN_E_BOUNDS);
    EXPECT_FALSE(extension);
    EXPECT_EQ(first->GetFileExtension(0, &extension, nullptr, nullptr), LORN_OK);
    EXPECT_EQ(zorven_test::Utf8(extension.get()), "MXF");
    EXPECT_EQ(first->GetFileExtension(0, nullptr, &shortName, nullptr), LORN_OK);
    EXPECT_EQ(zorven_test::Utf8(shortName.get()), "MXF");

    // The first path stays.
    ASSERT_EQ(first->SetFilePath(HostString(path).get()), LORN_OK);
    EXPECT_EQ(first->SetFilePath(HostString(root + "/clip.mov").get()), static_cast<int32_t>(0xA0000066u));
    bool logged = false;
    for (const drusk::LogRecord& record : capture.Records())
        logged = logged || (record.text == "Container File Path = " + path && record.level == 8);
    EXPECT_TRUE(logged);
    LornPtr<Vesk::IAAFClips> clips;
    ASSERT_EQ(first->GetAAFMasterClips(&clips), LORN_OK);
    EXPECT_EQ(clips->Count(), 1u);
    LornPtr<IAAFFile> file;
    ASSERT_EQ(clips->GetMetadata(0, &file), LORN_OK);
    ASSERT_TRUE(file);
    EXPECT_NE(zorven_test::DumpText(file.get()).find("Name: \"a\""), std::string::npos);
    EXPECT_EQ(clips->GetMetadata(0, nullptr), LORN_OK);
    IAAFFile* untouched = reinterpret_cast<IAAFFile*>(0x40);
    EXPECT_EQ(clips->GetMetadata(1, &untouched), LORN_E_BOUNDS);
    EXPECT_EQ(untouched, reinterpret_cast<IAAFFile*>(0x40));
    LornPtr<Vesk::IClips> clipSet;
    ASSERT_EQ(clips->QueryInterface(IID_IClips, clipSet.OutArg()), LORN_OK);
    EXPECT_EQ(clipSet->Count(), 1u);
    LornPtr<UTIL::ILornXmlParser> parser;
    EXPECT_EQ(clipSet->GetMetadata(0, &parser), LORN_E_FAIL);
    // A second call builds a new file.
    LornPtr<Vesk::IAAFClips> again;
    ASSERT_EQ(first->GetAAFMasterClips(&again), LORN_OK);
    LornPtr<IAAFFile> second;
    ASSERT_EQ(again->GetMetadata(0, &second), LORN_OK);
    EXPECT_NE(second.get(), file.get());
    file->Close();
    second->Close();

    struct Case {
        std::string path;
        int32_t clips, mapping;
    };
    const Case cases[] = {
        {root + "/B.MXF", LORN_OK, LORN_OK},  // case folded, as the volume finds it
        // The mapping has no name test: it tries the file and cannot import it.
        {root + "/clip.mov", LORN_E_UNEXPECTED, LORN_E_FAIL},
        {root + "/missing.mxf", static_cast<int32_t>(0xA0000068u), static_cast<int32_t>(0xA0000068u)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        LornPtr<Vesk::IMediaContainer3> one = container();
        ASSERT_EQ(one->SetFilePath(HostString(c.path).get()), LORN_OK);
        Vesk::IAAFClips* view = reinterpret_cast<Vesk::IAAFClips*>(0x40);
        EXPECT_EQ(one->GetAAFMasterClips(&view), c.clips);
        EXPECT_EQ(view == nullptr, c.clips != LORN_OK);
        if (view != nullptr) view->Release();
        Vesk::ISampleMapping* mapping = reinterpret_cast<Vesk::ISampleMapping*>(0x40);
        EXPECT_EQ(one->GetSampleMapping(&mapping), c.mapping);
        EXPECT_EQ(mapping == nullptr, c.mapping != LORN_OK);
        if (mapping != nullptr) mapping->Release();
    }
    first.Reset();
    clips.Reset();
    again.Reset();
    clipSet.Reset();
    EXPECT_EQ(loaded.bundle->CanUnloadNow(), LORN_OK);
}

TEST(ZorvenSamples, MappingCodes) {
    VESK_REQUIRE_TOOL("ffmpeg");
    ZorvenHost loaded;
    ASSERT_NO_FATAL_FAILURE(loaded.Load());
    const std::string path = zorven_test::MakeOp1a(vesk_test::ScratchDir() + "/a.mxf", {1, true, "0.08"});

    // A mapping no file was opened for.
    LornPtr<Vesk::ISampleMapping> empty =
        loaded.Create<Vesk::ISampleMapping>(CompID_SampleCamSampleMapping, IID_ISampleMapping);
    ASSERT_TRUE(empty);
    uint64_t value = 7;
    uint32_t channels = 0;
    EXPECT_EQ(empty->GetNumberOfTracks(), 0u);
    EXPECT_EQ(empty->GetNumberOfSamples(0, &value), static_cast<int32_t>(0xA0000068u));
    EXPECT_EQ(empty->GetNumberOfChannels(0, &channels), static_cast<int32_t>(0xA0000068u));
    EXPECT_EQ(empty->GetSampleSize(0, 0, &value), static_cast<int32_t>(0xA0000068u));
    EXPECT_EQ(empty->GetNumberOfContiguousBytes(0, 0, &value), static_cast<int32_t>(0xA0000068u));
    EXPECT_EQ(empty->GetSampleSize(0, 0, nullptr), LORN_E_INVALIDARG);
    EXPECT_EQ(empty->SetStorageCallback(nullptr), LORN_E_POINTER);

    LornPtr<Vesk::IMediaContainer3> container =
        loaded.Create<Vesk::IMediaContainer3>(CompID_SampleCamMovContainer, IID_IMediaContainer3);
    ASSERT_EQ(container->SetFilePath(HostString(path).get()), LORN_OK);
    LornPtr<Vesk::ISampleMapping> mapping;
    ASSERT_EQ(container->GetSampleMapping(&mapping), LORN_OK);
    ASSERT_EQ(mapping->GetNumberOfTracks(), 2u);
    uint64_t frames = 0, sounds = 0;
    ASSERT_EQ(mapping->GetNumberOfSamples(0, &frames), LORN_OK);
    ASSERT_EQ(mapping->GetNumberOfSamples(1, &sounds), LORN_OK);
    EXPECT_EQ(frames, 2u);
    EXPECT_EQ(sounds, 3840u);
    EXPECT_EQ(mapping->GetNumberOfSamples(2, &value), LORN_E_INVALIDARG);
    EXPECT_EQ(mapping->GetNumberOfChannels(1, &channels), LORN_OK);
    EXPECT_EQ(channels, 1u);
    EXPECT_EQ(mapping->GetSampleStride(0, &value), LORN_E_FAIL);
    EXPECT_EQ(mapping->GetEncodedUnitStride(0, &value), LORN_E_FAIL);
    EXPECT_EQ(mapping->GetSampleDependency(0, 0, 0, &value), LORN_E_FAIL);

    uint64_t properties = 0;
    uint32_t flags = 9;
    EXPECT_EQ(mapping->GetSampleProperties(0, 0, &properties, &flags), LORN_OK);
    EXPECT_EQ(properties, 1025u);
    EXPECT_EQ(flags, 0u);
    flags = 9;
    EXPECT_EQ(mapping->GetSampleProperties(1, 0, &properties, &flags), LORN_OK);
    EXPECT_EQ(properties, 2u);
    EXPECT_EQ(flags, 9u);

    // Sound sample 100: six bytes, in its edit unit's run.
    uint64_t size = 0, position = 0, contiguous = 0, bytes = 0, unitPosition = 0;
    EXPECT_EQ(mapping->GetSampleSize(1, 100, &size), LORN_OK);
    EXPECT_EQ(mapping->GetSamplePosition(1, 100, &position), LORN_OK);
    EXPECT_EQ(mapping->GetEncodedUnitPosition(1, 100, &unitPosition), LORN_OK);
    EXPECT_EQ(mapping->GetNumberOfContiguousSamples(1, 100, &contiguous), LORN_OK);
    EXPECT_EQ(mapping->GetNumberOfContiguousBytes(1, 100, &bytes), LORN_OK);
    uint64_t start = 0;
    ASSERT_EQ(mapping->GetSamplePosition(1, 0, &start), LORN_OK);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(position, start + 600);
    EXPECT_EQ(unitPosition, position);
    EXPECT_EQ(contiguous, 1920u - 100);
    EXPECT_EQ(bytes, 6 * (1920u - 100));
    EXPECT_EQ(mapping->GetNumberOfContiguousEncodedUnits(1, 100, &value), LORN_OK);
    EXPECT_EQ(value, contiguous);
    EXPECT_EQ(mapping->GetEncodedUnitSizeInSamples(1, 100, &value), LORN_OK);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(mapping->GetEncodedUnitFirstSample(1, 100, &value), LORN_OK);
    EXPECT_EQ(value, 100u);
    EXPECT_EQ(mapping->GetEncodedUnitContainingSample(1, 101, &value), LORN_OK);
    EXPECT_EQ(value, 101u);
    EXPECT_EQ(mapping->GetSampleTemporalOffset(1, 100, &value), LORN_OK);
    EXPECT_EQ(value, 0u);
    // The sample at the track's length has no bytes, without an error.
    for (uint32_t track : {0u, 1u}) {
        const uint64_t end = track == 0 ? frames : sounds;
        EXPECT_EQ(mapping->GetSampleSize(track, end, &size), LORN_OK);
        EXPECT_EQ(mapping->GetSamplePosition(track, end, &position), LORN_OK);
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(position, 0u);
        EXPECT_EQ(mapping->GetSampleSize(track, end - 1, &size), LORN_OK);
        EXPECT_GT(size, 0u);
    }
    uint32_t hint = 0;
    EXPECT_EQ(mapping->RegisterSampleRangeHint(0, 0, 1, &hint), LORN_OK);
    EXPECT_EQ(mapping->UnregisterSampleRangeHint(hint), LORN_OK);
}

TEST(ZorvenSamples, StorageCallback) {
    const std::string root = vesk_test::ScratchDir();
    std::vector<uint8_t> content(1000);
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 7);
    vesk_test::WriteFileBytes(root + "/f.mxf", content);
    drusk::LogCapture capture;
    LornPtr<Vesk::IStorageCallback> storage;
    storage = new Vesk::Impl::SampleCamStorageCallback(VeskString((root + "/f.mxf").c_str()));
    uint64_t length = 0;
    EXPECT_EQ(storage->GetLength(nullptr), LORN_E_POINTER);
    EXPECT_EQ(storage->GetLength(&length), LORN_OK);
    EXPECT_EQ(length, 1000u);
    uint8_t buffer[100] = {};
    EXPECT_EQ(storage->Read(990, nullptr, 10), LORN_E_POINTER);
    EXPECT_EQ(storage->Read(900, buffer, 100), LORN_OK);
    EXPECT_TRUE(std::equal(buffer, buffer + 100, content.begin() + 900));
    EXPECT_TRUE(capture.Records().empty());
    EXPECT_EQ(storage->Read(950, buffer, 100), static_cast<int32_t>(0x80000006u));
    ASSERT_EQ(capture.Records().size(), 1u);
    EXPECT_EQ(capture.Records()[0].text,
              "OstrelSampleMapping error. fread did not read requested bytes. nitemsRead = 50 "
              "SampleCamStorageCallback(195)");
    EXPECT_EQ(capture.Records()[0].level, 2);
    EXPECT_EQ(storage->Read(5000, buffer, 1), static_cast<int32_t>(0x80000006u));
    EXPECT_EQ(storage->QueryInterface(IID_ISampleMapping, reinterpret_cast<void**>(&length)), LORN_E_NOINTERFACE);

    capture.Clear();
    LornPtr<Vesk::IStorageCallback> missing;
    missing = new Vesk::Impl::SampleCamStorageCallback(VeskString((root + "/none.mxf").c_str()));
    EXPECT_EQ(missing->GetLength(&length), static_cast<int32_t>(0x80000006u));
    EXPECT_EQ(missing->Read(0, buffer, 1), static_cast<int32_t>(0x80000006u));
    ASSERT_EQ(capture.Records().size(), 2u);
    EXPECT_EQ(capture.Records()[0].text.rfind("SampleCamStorageCallback error. fopen failed. errno = 2 ", 0), 0u)
        << capture.Records()[0].text;
    EXPECT_EQ(capture.Records()[0].level, 1);
}

}  // namespace

// The damage table: a whole ffmpeg OP-1a file and copies cut inside a picture, inside a unit's last
// sound element and after a whole unit, zero-filled from inside a picture, inside a sound element
// and from a unit's first key, and with every header duration doubled or 2^40, listed by veskhost:
// the start timecode is ffprobe's, the length counts the edit units whose every packet (where
// ffprobe finds them in the whole file) lies whole before the damage, and `samples` delivers every
// listed unit with the file's bytes. A listing shorter than the header announces exits 5 with a
// record naming the file, the first unit left out and its byte; ffmpeg's OP-Atom files, alone or
// with their partner missing, are refused naming the file and the cause.
TEST(ZorvenSamples, DamageTableListsOnlyWholeUnitsAndNamesWhatItLeavesOut) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("ffprobe");
    const std::string root = vesk_test::ScratchDir();
    const std::string whole = zorven_test::MakeOp1a(root + "/whole.mxf", {2, true, "0.4"});
    const std::vector<uint8_t> bytes = vesk_test::ReadFileBytes(whole);
    const std::vector<vesk_test::MxfPacket> packets = vesk_test::MxfPackets(whole);
    ASSERT_EQ(packets.size(), 30u);  // 10 units of a picture and two sound elements
    // The packets of unit 6 in stored order: picture, then the two sound elements.
    const vesk_test::MxfPacket& picture6 = packets[18];
    const vesk_test::MxfPacket& lastSound6 = packets[20];
    ASSERT_EQ(picture6.stream, 0);
    ASSERT_EQ(lastSound6.stream, 2);
    auto raised = [&](int64_t by) {
        std::vector<uint8_t> copy = bytes;
        EXPECT_GT(vesk_test::RaiseDurations(copy, [&](int64_t d) { return by > 0 ? d * by : int64_t(1) << 40; }), 0);
        return copy;
    };
    const struct Case {
        const char* name;
        std::vector<uint8_t> file;
        int64_t units;        // whole units the damage leaves
        uint64_t damageFrom;  // bytes whole from the start (the file's size when none is damaged)
        const char* announced;
    } cases[] = {
        {"whole", bytes, 10, bytes.size(), "10"},
        {"cut inside a picture", vesk_test::CutAt(bytes, picture6.value + picture6.size / 2), 6,
         picture6.value + picture6.size / 2, "10"},
        {"cut inside the last sound element", vesk_test::CutAt(bytes, lastSound6.End() - 1), 6, lastSound6.End() - 1,
         "10"},
        {"cut after a whole unit", vesk_test::CutAt(bytes, lastSound6.End()), 7, lastSound6.End(), "10"},
        {"zero-filled inside a picture", vesk_test::ZeroFilledFrom(bytes, picture6.value + 1000), 6,
         picture6.value + 1000, "10"},
        {"zero-filled inside the last sound element", vesk_test::ZeroFilledFrom(bytes, lastSound6.End() - 100), 6,
         lastSound6.End() - 100, "10"},
        {"zero-filled from a picture's key", vesk_test::ZeroFilledFrom(bytes, picture6.key), 6, picture6.key, "10"},
        {"durations doubled", raised(2), 10, bytes.size(), "20"},
        {"durations 2^40", raised(0), 10, bytes.size(), "1099511627776"},
    };
    // One row's fatal failure ends that row only.
    for (const Case& c : cases) [&] {
        SCOPED_TRACE(c.name);
        const std::string folder = root + "/" + std::to_string(&c - cases);
        ASSERT_EQ(vesk_test::Run("mkdir -p " + ShellQuote(folder + "/out")).exitCode, 0);
        const std::string path = folder + "/clip.mxf";
        vesk_test::WriteFileBytes(path, c.file);
        ASSERT_EQ(vesk_test::WholeUnits(packets, 3, c.damageFrom), c.units);
        const vesk_test::CommandResult listing = vesk_test::Run(std::string(VESK_VESKHOST) + " clips " + VESK_ZORVEN +
                                                                " " + ShellQuote(folder) + " --json");
        const std::string& records = listing.output;  // the bundle's records with the listing
        const vesk_test::ListedClip clip = vesk_test::ListedClipOf(listing.output);
        EXPECT_EQ(clip.result, "0x00000000") << listing.output;
        EXPECT_EQ(vesk_test::TimecodeLabel(clip.startFrame, clip.fps, clip.drop), vesk_test::FfprobeTimecode(path))
            << listing.output;
        EXPECT_EQ(clip.pictureLength, c.units) << listing.output;
        EXPECT_EQ(clip.soundLength, c.units) << listing.output;
        if (c.units == 10 && std::string(c.announced) == "10") {
            EXPECT_EQ(listing.exitCode, 0) << records;
            EXPECT_EQ(records.find("MVP_MSP_TESSEL_MXF] /"), std::string::npos) << records;
        } else {
            // A cut copy's listing: the file, the first unit left out and its byte (none when the
            // file ends where that unit would begin: only bytes the file holds are named).
            EXPECT_EQ(listing.exitCode, 5) << records;
            const std::string at = c.damageFrom == lastSound6.End() && c.file.size() == c.damageFrom
                                       ? " is cut off by the end of the file (" + std::to_string(c.file.size()) +
                                             " bytes)"
                                       : " at byte ";
            EXPECT_NE(records.find("] " + path + ": " + std::to_string(c.units) + " of the " + c.announced +
                                   " edit units the header announces are listed: edit unit " +
                                   std::to_string(c.units) + at),
                      std::string::npos)
                << records;
            EXPECT_NE(records.find("veskhost: the bundle recorded 1 error or warning while listing"), std::string::npos)
                << records;
        }

        const vesk_test::CommandResult samples = vesk_test::Run(std::string(VESK_VESKHOST) + " samples " + VESK_ZORVEN +
                                                                " " + ShellQuote(path) + " " + ShellQuote(folder + "/out"));
        ASSERT_EQ(samples.exitCode, 0) << samples.output;
        const std::string n = std::to_string(c.units);
        EXPECT_NE(samples.output.find("Track 0: properties 1025, " + n + " samples, " + n + " runs"), std::string::npos)
            << samples.output;
        EXPECT_NE(samples.output.find("Track 2: properties 2, " + std::to_string(c.units * 1920) + " samples, " + n +
                                      " runs"),
                  std::string::npos)
            << samples.output;
        // The last listed picture and sound are where ffprobe finds them, and their bytes are the file's.
        for (int track : {0, 2}) {
            std::ifstream runs(folder + "/out/track" + std::to_string(track) + ".txt");
            unsigned long long first = 0, position = 0, size = 0, count = 0;
            while (runs >> first >> position >> size >> count) {
            }
            const vesk_test::MxfPacket& packet = packets[size_t(c.units - 1) * 3 + size_t(track)];
            EXPECT_EQ(position, packet.value) << track;
            EXPECT_EQ(size, packet.size) << track;
            const std::vector<uint8_t> delivered =
                vesk_test::ReadFileBytes(folder + "/out/track" + std::to_string(track) + ".raw");
            ASSERT_GE(delivered.size(), size);
            ASSERT_LE(position + size, c.damageFrom);
            EXPECT_TRUE(std::equal(delivered.end() - int64_t(size), delivered.end(), bytes.begin() + int64_t(position)));
        }
    }();

    // ffmpeg's OP-Atom pair, and each file without its partner: every file is refused, named with why.
    const std::string atom = root + "/atom";
    ASSERT_EQ(vesk_test::Run("mkdir -p " + ShellQuote(atom) + " && ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                             "testsrc2=s=1920x1080:r=25:d=0.12 -c:v dnxhd -b:v 36M -pix_fmt yuv422p -f mxf_opatom " +
                             ShellQuote(atom + "/V.mxf") + " && ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                             "sine=r=48000:d=0.12 -c:a pcm_s24le -f mxf_opatom -mxf_audio_edit_rate 25 " +
                             ShellQuote(atom + "/A.mxf"))
                  .exitCode,
              0);
    // The record of a refused file, DIR its folder.
    const std::string clipWrapped = "DIR/V.mxf: Essence of DIR/V.mxf is clip-wrapped: only frame-wrapped files are read";
    const std::string noPicture = "DIR/A.mxf: No video track found in DIR/A.mxf: it holds no picture track";
    const struct {
        const char* name;
        const char* keep;
        std::vector<std::string> refused;
    } pairs[] = {
        {"OP-Atom pair", "A.mxf V.mxf", {noPicture, clipWrapped}},
        {"picture file missing", "A.mxf", {noPicture}},
        {"sound file missing", "V.mxf", {clipWrapped}},
    };
    for (const auto& p : pairs) {
        SCOPED_TRACE(p.name);
        const std::string folder = root + "/" + std::to_string(&p - pairs) + "-atom";
        ASSERT_EQ(vesk_test::Run("mkdir -p " + ShellQuote(folder) + " && cd " + ShellQuote(atom) + " && cp " + p.keep +
                                 " " + ShellQuote(folder))
                      .exitCode,
                  0);
        const vesk_test::CommandResult listing = vesk_test::Run(std::string(VESK_VESKHOST) + " clips " + VESK_ZORVEN +
                                                                " " + ShellQuote(folder) + " --json");
        EXPECT_EQ(listing.exitCode, 4) << listing.output;
        for (size_t i = 0; i < p.refused.size(); ++i) {
            EXPECT_EQ(vesk_test::ListedClipOf(listing.output, int(i)).result, "0x80000008") << listing.output;
            std::string record = "] MXF file not imported: " + p.refused[i];
            for (size_t at; (at = record.find("DIR")) != std::string::npos;) record.replace(at, 3, folder);
            EXPECT_NE(listing.output.find(record), std::string::npos) << record << "\n" << listing.output;
        }
    }
}

namespace {

// Damage inside a whole ffmpeg OP-1a file, its size kept: zeros or a partition pack over the key
// of picture 5, a partition pack over a sound element of unit 5, zeros inside picture 5 (its key
// whole), the index's edit unit byte count halved or doubled, picture 0's length 16 bytes short or
// long, and header durations one lower than the index's. Through veskhost: a unit whose element
// does not begin with its key is never delivered (`samples` fails at once, exit 1, naming the file,
// unit and byte, after delivering the units before it with the file's bytes); an index whose unit
// size is not the essence's lists the first unit only, with a warning naming the file, unit, byte
// and cause (exit 5), instead of calling the file clip-wrapped; unit 0's lengths size every unit's
// runs, so one that does not end where the next item begins refuses the file, naming the unit,
// byte and cause (exit 4); a header shorter than the index is listed as the header says, with a
// warning saying so (exit 5); the listing reads no unit past the first and last. `frames` answers
// at once: the bundle maps stored essence only.
TEST(ZorvenSamples, DamageInsideTheFileIsNeverServed) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("ffprobe");
    const std::string root = vesk_test::ScratchDir();
    const std::string whole = zorven_test::MakeOp1a(root + "/whole.mxf", {2, true, "0.4"});
    const std::vector<uint8_t> bytes = vesk_test::ReadFileBytes(whole);
    const std::vector<vesk_test::MxfPacket> packets = vesk_test::MxfPackets(whole);
    ASSERT_EQ(packets.size(), 30u);  // 10 units of a picture and two sound elements
    const vesk_test::MxfPacket& picture5 = packets[15];
    const vesk_test::MxfPacket& sound5 = packets[16];  // track 1's element of unit 5
    ASSERT_EQ(picture5.stream, 0);
    ASSERT_EQ(sound5.stream, 1);
    const auto unitBytes = [&](double by) {
        std::vector<uint8_t> copy = bytes;
        EXPECT_GT(vesk_test::ChangeEditUnitByteCounts(copy, [&](int64_t u) { return int64_t(double(u) * by); }), 0);
        return copy;
    };
    const std::string unitSize = " is not where the index puts it: the index gives edit units of ";
    const std::string firstOnly = "1 of the 10 edit units the header announces are listed: edit unit 1 at byte ";
    const vesk_test::MxfPacket& picture0 = packets[0];
    const auto picture0Length = [&](int64_t by) {
        return "the picture element of edit unit 0 at byte " + std::to_string(picture0.key) + " gives a length of " +
               std::to_string(int64_t(picture0.size) + by) +
               " bytes, but the file holds bytes that begin no key where the next item's key should be, at byte " +
               std::to_string(int64_t(picture0.End()) + by) + ": its length is damaged (I_aE)";
    };
    const struct Case {
        const char* name;
        std::vector<uint8_t> file;
        int64_t listed;       // units listed
        int failedTrack;      // the track whose unit 5 `samples` refuses, or -1
        const char* refusal;  // what the refusal says the file holds at the key
        std::string warning;  // the listing's warning after the file's name, or none
        double by = 1;        // the index's unit size against the essence's
        std::string refused = "";  // why the file is not imported, or none
    } cases[] = {
        {"whole", bytes, 10, -1, "", ""},
        {"zeros inside picture 5", vesk_test::ZerosOver(bytes, picture5.value + 100, 4000), 10, -1, "", ""},
        {"zeros over picture 5's key", vesk_test::ZerosOver(bytes, picture5.key, 16), 10, 0, "zeros", ""},
        {"a partition pack over picture 5", vesk_test::PartitionPackOver(bytes, picture5.key), 10, 0,
         "a partition pack", ""},
        {"a partition pack over a sound element of unit 5", vesk_test::PartitionPackOver(bytes, sound5.key), 10, 1,
         "a partition pack", ""},
        {"edit unit byte count halved", unitBytes(0.5), 1, -1, "", firstOnly, 0.5},
        {"edit unit byte count doubled", unitBytes(2), 1, -1, "", firstOnly, 2},
        {"picture 0's length 16 bytes short", vesk_test::LengthChanged(bytes, picture0.key, -16), 0, -1, "", "", 1,
         picture0Length(-16)},
        {"picture 0's length 16 bytes long", vesk_test::LengthChanged(bytes, picture0.key, 16), 0, -1, "", "", 1,
         picture0Length(16)},
        {"header durations one lower than the index's", vesk_test::HeaderDurationsLowered(bytes), 9, -1, "",
         "its header announces 9 edit units where its index places 10: the header's 9 are listed (edit unit 9 at byte " +
             std::to_string(packets[27].key - 512) + " is not listed)"},  // a unit begins 512 bytes before its picture
    };
    for (const Case& c : cases) [&] {
        SCOPED_TRACE(c.name);
        const std::string folder = root + "/" + std::to_string(&c - cases);
        ASSERT_EQ(vesk_test::Run("mkdir -p " + ShellQuote(folder + "/out")).exitCode, 0);
        const std::string path = folder + "/clip.mxf";
        vesk_test::WriteFileBytes(path, c.file);
        const std::string host = std::string(VESK_VESKHOST) + " ";

        const vesk_test::CommandResult listing =
            vesk_test::Run(host + "clips " + VESK_ZORVEN + " " + ShellQuote(folder) + " --json");
        const vesk_test::ListedClip clip = vesk_test::ListedClipOf(listing.output);
        if (!c.refused.empty()) {
            // Refused whole, listing and delivery alike, naming the file and why.
            const std::string record = "] MXF file not imported: " + path + ": " + c.refused;
            EXPECT_EQ(listing.exitCode, 4) << listing.output;
            EXPECT_EQ(clip.result, "0x80000008") << listing.output;
            EXPECT_NE(listing.output.find(record), std::string::npos) << listing.output;
            const vesk_test::CommandResult samples =
                vesk_test::Run(host + "samples " + VESK_ZORVEN + " " + ShellQuote(path) + " " +
                               ShellQuote(folder + "/out"));
            EXPECT_EQ(samples.exitCode, 1) << samples.output;
            EXPECT_NE(samples.output.find(record), std::string::npos) << samples.output;
            EXPECT_EQ(samples.output.find(" samples, "), std::string::npos) << samples.output;
            return;
        }
        EXPECT_EQ(clip.result, "0x00000000") << listing.output;
        EXPECT_EQ(clip.pictureLength, c.listed) << listing.output;
        EXPECT_EQ(clip.soundLength, c.listed) << listing.output;
        EXPECT_EQ(listing.output.find("clip-wrapped"), std::string::npos) << listing.output;
        if (!c.warning.empty()) {
            EXPECT_EQ(listing.exitCode, 5) << listing.output;
            EXPECT_NE(listing.output.find("] " + path + ": " + c.warning), std::string::npos) << listing.output;
            if (c.by != 1) {
                const uint64_t unit = packets[3].key - packets[0].key;
                EXPECT_NE(listing.output.find(unitSize + std::to_string(uint64_t(double(unit) * c.by)) +
                                              " bytes, but edit unit 0 takes " + std::to_string(unit)),
                          std::string::npos)
                    << listing.output;
            }
        } else {
            EXPECT_EQ(listing.exitCode, 0) << listing.output;
        }

        const vesk_test::CommandResult samples =
            vesk_test::Run(host + "samples " + VESK_ZORVEN + " " + ShellQuote(path) + " " +
                           ShellQuote(folder + "/out"));
        EXPECT_EQ(samples.exitCode, c.failedTrack < 0 ? 0 : 1) << samples.output;
        if (c.failedTrack >= 0) {
            const uint64_t key = packets[size_t(15 + c.failedTrack)].key;
            EXPECT_NE(samples.output.find("SampleCamSampleMapping: " + path + ": edit unit 5 of track " +
                                          std::to_string(c.failedTrack) + " is not delivered: the file holds " +
                                          c.refusal + " where its " + (c.failedTrack == 0 ? "picture" : "sound") +
                                          " element key should be, at byte " + std::to_string(key)),
                      std::string::npos)
                << samples.output;
        }
        // Every run delivered is its unit's element, with the file's bytes; the refused track stops
        // before unit 5.
        for (int track = 0; track < 3; ++track) {
            if (c.failedTrack >= 0 && track > c.failedTrack) break;
            const auto runs = vesk_test::SampleRuns(folder + "/out/track" + std::to_string(track) + ".txt");
            const size_t expected = track == c.failedTrack ? 5 : size_t(c.listed);
            ASSERT_EQ(runs.size(), expected) << track;
            const std::string raw = folder + "/out/track" + std::to_string(track) + ".raw";
            ASSERT_EQ(vesk_test::Run("test -f " + ShellQuote(raw)).exitCode, 0) << samples.output;
            const std::vector<uint8_t> delivered = vesk_test::ReadFileBytes(raw);
            size_t at = 0;
            for (size_t u = 0; u < runs.size(); ++u) {
                const vesk_test::MxfPacket& packet = packets[u * 3 + size_t(track)];
                EXPECT_EQ(runs[u].first, packet.value) << track << " " << u;
                EXPECT_EQ(runs[u].second, packet.size) << track << " " << u;
                ASSERT_LE(at + runs[u].second, delivered.size());
                const auto from = delivered.begin() + int64_t(at);
                EXPECT_TRUE(std::equal(from, from + int64_t(runs[u].second), c.file.begin() + int64_t(runs[u].first)))
                    << track << " " << u;
                at += runs[u].second;
            }
        }

        // No decoded pictures here: `frames` says so at once rather than wait.
        const vesk_test::CommandResult frames =
            vesk_test::Run(host + "frames " + VESK_ZORVEN + " " + ShellQuote(path) + " " +
                           ShellQuote(folder + "/f.raw") + " 0 5");
        EXPECT_EQ(frames.exitCode, 1) << frames.output;
        EXPECT_NE(frames.output.find("no decoded pictures here"), std::string::npos) << frames.output;
        EXPECT_EQ(frames.output.find("still not decoded"), std::string::npos) << frames.output;
    }();
}

}  // namespace
