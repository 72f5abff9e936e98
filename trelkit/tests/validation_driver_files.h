// Files the driver writes of each format for the validators' tests, made once per process from
// essence ffmpeg makes at test time, with the timeline facts they were written with.
#pragma once

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <boost/make_shared.hpp>

#include "driver_test_support.h"
#include "trelkit/api/driver.h"
#include "trelkit/api/readers.h"
#include "trelkit/api/writers.h"

namespace validation_test {

using namespace driver_test;
using boost::shared_ptr;

// The timeline facts the metadata validator hands the cross validator once the header metadata
// is read; here given when the header partition starts.
struct Timeline {
    // DriverFile fills these members by position in a braced list, so their order must stay as it
    // is there: rate, start, origin, duration, drop.
    MXFRational rate;
    int64_t start = 0, origin = 0, duration = -1;
    bool drop = false;
};

// One finished file with the facts needed to check it; editUnits is the source's count, which the
// tests compare with the system items and edit units that reach their sink.
struct Written {
    klv_test::Bytes bytes;
    Timeline timeline;
    int64_t editUnits;
};

// Describes the sound on the caller's own metadata object, so each call needs fresh metadata. The
// samples argument counts per channel and edit unit.
inline shared_ptr<ClipSource> Source(shared_ptr<TrelkitDefaultMetadata> metadata, std::vector<klv_test::Bytes> pictures,
                                     int64_t count, uint32_t channels, uint32_t samples) {
    auto source = boost::make_shared<ClipSource>();
    source->metadata = metadata;
    source->pictures = std::move(pictures);
    source->count = count;
    model_test::AddSound(*source->metadata, channels, 24);
    source->channels.resize(channels);
    // Three bytes for each 24-bit sample: 1920 samples give 5760 bytes. A format with another
    // sample size has to set this again.
    source->bytesPerEditUnit = samples * 3;
    return source;
}

// The stream identifiers AVC files carry: essence 2, index 1.
inline shared_ptr<TrelkitDefaultMetadata> AVCStreams(shared_ptr<TrelkitDefaultMetadata> metadata) {
    metadata->bodySID = 2;
    metadata->indexSID = 1;
    return metadata;
}

// Builds the clip for one name in kFormats. A name that matches no branch falls through to the raw
// clip, so a misspelling raises no error.
inline shared_ptr<ClipSource> FormatSource(const std::string& format) {
    if (format == "D-10") {
        // Kept for the process so that the D-10 file is read back once; empty pictures mean it has
        // not been read yet.
        static ElementCollector collected;
        if (collected.pictures.empty()) {
            Essence("d10_ffmpeg.mxf", kD10Command);
            auto reader = createTrelkitReader(boost::make_shared<std::ifstream>(Scratch() + "/d10_ffmpeg.mxf", std::ios::binary));
            auto collector = boost::make_shared<ElementCollector>();
            reader->setGCEssenceHandler(collector);
            reader->read();
            collected.pictures = collector->pictures;
            collected.sounds = collector->sounds;
        }
        auto source = boost::make_shared<ClipSource>();
        source->metadata = D10(3);
        source->pictures = collected.pictures;
        // D-10 bypasses Source: the sound elements read from the file are handed over whole, with
        // no channels set up here.
        source->secondElements = collected.sounds;
        source->count = 3;
        return source;
    }
    if (format == "DV") {
        const auto& dv = Essence("dv25.dv",
                                 "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 3 "
                                 "-c:v dvvideo -pix_fmt yuv420p -f dv %F");
        // Four channels of 16 bits, as DV carries them.
        auto source = Source(DV(3), FixedFrames(dv, 144000), 3, 4, 1920);
        // Source has described 24-bit sound, so both the description and the byte count are set
        // again: 1920 * 2 = 3840 bytes instead of 5760.
        model_test::AddSound(*source->metadata, 4, 16);
        source->bytesPerEditUnit = 1920 * 2;
        return source;
    }
    if (format == "MPEG-2") {
        // Small pictures under 1080-line metadata: the validators look at the wrapping only.
        const auto& m2v = Essence("small.m2v",
                                  "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=352x288:rate=30000/1001 "
                                  "-frames:v 6 -c:v mpeg2video -pix_fmt yuv422p -g 3 -bf 1 -flags +cgop -sc_threshold 1000000000 -f mpeg2video %F");
        auto metadata = WithoutSound(model_test::MPEG2(false), 6);
        // An hour at 30 counts a second is 108000; drop-frame skips two numbers in 54 of its 60
        // minutes, and 108000 - 108 = 107892.
        metadata->startTimecode = 107892;  // 01:00:00;00, with ANC
        return Source(metadata, Pictures(m2v), 6, 2, 1602);
    }
    if (format == "AVC long GOP") {
        const auto& avc = Essence("small_gop.264",
                                  "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=320x180:rate=60000/1001 "
                                  "-frames:v 6 -c:v libx264 -preset veryfast -bf 1 -g 3 -pix_fmt yuv420p "
                                  "-x264-params aud=1 -f h264 %F");
        return Source(AVCStreams(LongGOP(6)), AccessUnits(avc), 6, 2, 801);
    }
    if (format == "AVC-Intra 100 1080") {
        const auto& avc = Essence("intra_1080.264",
                                  "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=1920x1080:rate=25 -frames:v 2 "
                                  "-c:v libx264 -pix_fmt yuv422p10le -avcintra-class 100 -f h264 %F");
        auto source = Source(AVCStreams(AVCIntra100(2)), AccessUnits(avc), 2, 4, 1920);
        source->cbeVideo = true;
        return source;
    }
    // Raw camera pictures are carried as they come.
    auto metadata = model_test::Raw();
    // Has to agree with the count of 3 given to Source below, which gets a single picture.
    metadata->duration = 3;
    model_test::AddSound(*metadata, 0, 0);
    return Source(metadata, {klv_test::Bytes(4096, 0x5A)}, 3, 2, 1000);
}

const char* const kFormats[] = {"D-10", "DV", "MPEG-2", "AVC long GOP", "AVC-Intra 100 1080", "raw"};

// Makes each format's file on first request. The reference stays valid through later insertions,
// since map elements don't move; callers that change bytes work on a copy.
inline const Written& DriverFile(const std::string& format) {
    static std::map<std::string, Written> made;
    auto found = made.find(format);
    if (found != made.end()) return found->second;
    auto source = FormatSource(format);
    auto out = boost::make_shared<std::stringstream>();
    createTrelkitDriver(source)->drive(createTrelkitWriter(out));
    const std::string text = out->str();
    // Read after the drive, from the same metadata object the source holds, so the timeline
    // reflects its state once the file is written.
    TrelkitDefaultMetadata& m = *source->metadata;
    Written written{klv_test::Bytes(text.begin(), text.end()), {m.editRate, m.startTimecode, m.origin, m.duration, m.dropFrame},
                    source->count};
    // The assignment yields the map's element, so the returned reference outlives the local.
    return made[format] = written;
}

}  // namespace validation_test
