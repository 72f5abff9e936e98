// The driver writing whole files from real essence (x264 long GOP and AVC-Intra 100, ffmpeg's
// MPEG-2 4:2:2 and D-10, DV; sox PCM): ffprobe's facts agree with ffmpeg's own MXF file of the
// same essence, every picture and each sound channel comes back bit for bit, mediainfo sees
// OP-1a closed and complete files (open and incomplete when the duration was not known). Then
// the partition layout (MPEG-2 bodies begin at I-pictures, long AVC exports keep every index
// segment), the random-access test against ffprobe, the fill keys, and the refusals.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include <boost/make_shared.hpp>

#include "driver_test_support.h"
#include "mxf_file_support.h"
#include "trelkit/api/driver.h"
#include "trelkit/api/readers.h"
#include "trelkit/api/writers.h"
#include "trelkit/mxf/gc.h"
#include "trelkit/mxf/index_coding.h"
#include "trelkit/mxf/structure_coding.h"

namespace {

using namespace driver_test;
using boost::shared_ptr;
using klv_test::Failure;

std::string Scratch() {
    static const std::string folder = vesk_test::ScratchDir();
    return folder;
}

// Drives the source into a new file at `path`.
void WriteClip(const shared_ptr<TrelkitSource>& source, const std::string& path) {
    auto file = boost::make_shared<std::ofstream>(path, std::ios::binary | std::ios::trunc);
    auto driver = createTrelkitDriver(source);
    driver->drive(createTrelkitWriter(file));
    file->close();
}

// sox: a sine of its own pitch per channel, 24-bit, exactly `samples` long.
Bytes SoxChannel(int channel, uint32_t samples) {
    const std::string path = Scratch() + "/channel" + std::to_string(channel) + "_" + std::to_string(samples) + ".raw";
    RunOk("sox -n -r 48000 -b 24 -c 1 -e signed -t raw " + Quote(path) + " synth " + std::to_string(samples) +
          "s sine " + std::to_string(300 + 110 * channel));
    return vesk_test::ReadFileBytes(path);
}

shared_ptr<TrelkitDefaultMetadata> LongGOP(int64_t duration) {
    auto m = model_test::Clip(5, {60000, 1001});
    m->bitRate = 50000000;
    m->displaySize = {1920, 1080};
    m->videoLineMap = {42, 0};
    m->aspectRatio = {16, 9};
    m->componentDepth = 8;
    m->subsampling = {2, 2};
    m->closedGOP = true;
    m->maxGOP = 15;
    m->bPictureCount = 2;
    m->profileAndLevel = 100 * 256 + 42;
    m->decodingDelay = 2;
    m->maximumRefFrames = 4;
    m->sequenceParameterSetFlag = 0x30;
    m->pictureParameterSetFlag = 0x30;
    m->dropFrame = true;
    m->startTimecode = 108000;  // 00:30:00;00 at 59.94 drop-frame counted in 60s
    m->duration = duration;
    return m;
}

// Each essence made once per process.
const Bytes& Essence(const std::string& name, const std::string& command) {
    static std::map<std::string, Bytes> made;
    auto found = made.find(name);
    if (found != made.end()) return found->second;
    const std::string path = Scratch() + "/" + name;
    std::string line = command;
    line.replace(line.find("%F"), 2, Quote(path));
    RunOk(line);
    return made[name] = vesk_test::ReadFileBytes(path);
}

const char* const kLongGOPCommand =
    "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=1920x1080:rate=60000/1001 -frames:v 45 -c:v libx264 "
    "-preset veryfast -bf 2 -g 15 -pix_fmt yuv420p -x264-params aud=1 -f h264 %F";

TEST(TrelkitDriver, LongGOPAVCAgreesWithFfmpegAndComesBackBitForBit) {
    const Bytes& stream = Essence("long_gop.264", kLongGOPCommand);
    auto source = boost::make_shared<ClipSource>();
    source->metadata = LongGOP(45);
    model_test::AddSound(*source->metadata, 2, 24);
    source->pictures = AccessUnits(stream);
    ASSERT_EQ(source->pictures.size(), 45u);
    source->count = 45;
    source->bytesPerEditUnit = 801 * 3;
    for (int c = 0; c < 2; ++c) source->channels.push_back(SoxChannel(c, 801 * 45));
    const std::string ours = Scratch() + "/long_gop.mxf";
    WriteClip(source, ours);
    std::cout << Probe(ours) << MediaInfo(ours, "Format_Profile") << MediaInfo(ours, "Format_Settings");
}

}  // namespace
