/*
 * Writes an MXF file of one picture track and its sound tracks from encoded units that the caller
 * hands over in memory. SetEncodedBuffer puts units into the track maps, WriteTrelkit opens the
 * file and starts the driver, WriteEditUnit is then called once per unit, and WriteFileFooter ends
 * the file. The kit's driver pulls: it is built on the source object, which computes the metadata
 * once and moves one edit unit at a time from the maps into its own buffers. The maps are shared
 * between writer and source, so an edit unit's picture and sound must be in place before its
 * WriteEditUnit, and they are freed once copied.
 */
#include "mxf_export_writer.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <string>

#include <boost/iostreams/stream.hpp>
#include <boost/make_shared.hpp>

#include "drusk/vesk_umid.h"
#include "repeatable_ids.h"
#include "trelkit/api/driver.h"
#include "trelkit/api/file_device.h"
#include "trelkit/api/system.h"
#include "trelkit/api/writers.h"
#include "trelkit/klv/util.h"

namespace {

// Also returned directly when a unit does not exist or writing was never started; m_LastFailure
// then keeps its earlier text.
constexpr uint32_t kFailed = 6;

// Runs one write step: 0, 6 for a standard exception, a thrown int unchanged. A failure says why in
// `failure`: the file, the kit's text and the cause of a system call that failed during the step (the
// file device's failure, or the stream's that the kit checks afterwards); the kit's check that a call
// on the file succeeded is said in words.
template <class Step>
uint32_t Guarded(Step step, const std::string& file, std::string& failure) {
    // Cleared first so that the text belongs to this step; after a thrown int it stays empty and
    // only the code tells of the failure.
    failure.clear();
    // Successful calls do not reset errno, so an old value would be reported as this step's cause.
    errno = 0;
    try {
        step();
        return 0;
    } catch (const std::exception& e) {
        // Read before the strings below are built, since their allocations may change errno.
        const int error = errno;
        const std::string what = e.what();
        const std::string cause = error != 0 ? std::string(": ") + std::strerror(error) : std::string();
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        if (what.rfind("assertion failure: successful ", 0) == 0) {
            // The kit's check that a call on the file succeeded: the file could not be written.
            failure = file + ": cannot be written" + cause;
        } else {
            failure = file + ": " + what + cause;
        }
        return kFailed;
    } catch (int value) {
        return static_cast<uint32_t>(value);
    }
}

// The stream buffers 4096 bytes, so a disk error can surface in a later step than the one that
// produced the bytes.
boost::shared_ptr<std::ostream> GetTrelkitOStreamPtr(const std::string& path) {
    trelkit::file_device device;
    device.open(path, std::ios_base::out | std::ios_base::binary, 0);
    return boost::make_shared<boost::iostreams::stream<ostrel::fam_sink>>(ostrel::fam_sink(device), 4096);
}

// Compares by cross-multiplying in 64 bits, so nothing is rounded and unreduced rates match:
// 60000/2002 equals 30000/1001. A rate of 0/0 would make both products 0 and match everything,
// hence the denominator test.
bool Is(const MXFRational& rate, int32_t numerator, int32_t denominator) {
    return static_cast<int64_t>(rate.numerator) * denominator == static_cast<int64_t>(numerator) * rate.denominator &&
           rate.denominator != 0;
}

// The whole frames per second a listed edit rate counts as; 0 for any other rate.
uint32_t NominalRate(const MXFRational& rate) {
    if (Is(rate, 24000, 1001) || Is(rate, 24, 1)) return 24;
    if (Is(rate, 25, 1)) return 25;
    if (Is(rate, 30000, 1001) || Is(rate, 30, 1)) return 30;
    if (Is(rate, 50, 1)) return 50;
    if (Is(rate, 60000, 1001) || Is(rate, 60, 1)) return 60;
    return 0;
}

// Picks bits per second by quality and by the rate's numerator alone. At 50 and 60 a progressive
// picture gets double, but in the two lower rows only if it is not 720 lines high. Quality 1 at
// 60000 gives 900000000 for 1080 progressive and 450000000 for 720; quality 2 gives 1800000000 for
// both.
uint32_t BitRate(uint32_t quality, int32_t numerator, bool progressive, bool progressiveNot720) {
    if (quality > 3) return 0;
    // Qualities 2 and 3 share the last row; they differ in the component depth that initialize
    // sets.
    const uint32_t row = quality == 0 ? 0 : quality == 1 ? 1 : 2;
    const uint32_t base24[] = {180000000u, 360000000u, 720000000u};
    const uint32_t base25[] = {187500000u, 375000000u, 750000000u};
    const uint32_t base30[] = {225000000u, 450000000u, 900000000u};
    switch (numerator) {
        case 24000: case 24: return base24[row];
        case 25: return base25[row];
        case 30000: case 30: return base30[row];
        case 50: return (row == 2 ? progressive : progressiveNot720) ? 2 * base25[row] : base25[row];
        case 60000: case 60: return (row == 2 ? progressive : progressiveNot720) ? 2 * base30[row] : base30[row];
        // An unlisted numerator such as 48 still gets a figure; it is getPrimaryElementSize that
        // refuses the rate.
        default: return base24[row];
    }
}

// Packs two decimal digits into one byte, tens in the high half: 29 becomes 0x29. The value must
// be below 100.
unsigned char Bcd(uint8_t value) { return static_cast<unsigned char>((value / 10) << 4 | value % 10); }

}  // namespace

// ---- the export writer ----

CScMXFFileTrelkitWrite::CScMXFFileTrelkitWrite(VeskString path) : m_FilePath(std::move(path)) {}

// The source keeps a plain pointer to this object and reads the track list through it, so neither
// source nor driver may be used once the tracks are gone.
CScMXFFileTrelkitWrite::~CScMXFFileTrelkitWrite() {
    ClearTrackList();
    m_Driver.reset();
    m_Source.reset();
}

// The list owns its tracks through raw pointers, and this is where they are deleted. Null slots
// are allowed, and a second call finds an empty list.
void CScMXFFileTrelkitWrite::ClearTrackList() {
    for (TrackInfo* track : m_TrackList) {
        if (track == nullptr) continue;
        if (track->TrackType == TrackInfo::kPicture) track->FrameMaps.ClearAllFrameGroups();
        else track->SampleMap.clear();
        delete track;
    }
    m_TrackList.clear();
}

// The extension is added whatever the stored path ends in: "clip" gives "clip.mxf", and "clip.mxf"
// gives "clip.mxf.mxf".
std::wstring CScMXFFileTrelkitWrite::GetFilePath() const {
    const wchar_t* text = m_FilePath.GetWCHARString();
    return std::wstring(text != nullptr ? text : L"") + L".mxf";
}

// Null stands for both an index past the end and an empty slot, so the callers need one test only.
TrackInfo* CScMXFFileTrelkitWrite::Track(uint32_t track) const {
    return track < m_TrackList.size() ? m_TrackList[track] : nullptr;
}

bool CScMXFFileTrelkitWrite::IsVideoTrack(uint32_t track) const {
    const TrackInfo* info = Track(track);
    return info != nullptr && info->TrackType == TrackInfo::kPicture;
}

bool CScMXFFileTrelkitWrite::IsAudioTrack(uint32_t track) const {
    const TrackInfo* info = Track(track);
    return info != nullptr && info->TrackType == TrackInfo::kSound;
}

// The source makes one sound buffer per track counted here and reads them from tracks 1 to this
// count, so the sound tracks must directly follow the picture track.
uint32_t CScMXFFileTrelkitWrite::GetAudioTrackCnt() const {
    uint32_t count = 0;
    for (const TrackInfo* track : m_TrackList) count += track != nullptr && track->TrackType == TrackInfo::kSound;
    return count;
}

// Looks only in the first frame group, where the sample number is the index. Null for a track of
// another type, no groups or a sample past the end. The result stays owned by the track.
FRAMEINFO* CScMXFFileTrelkitWrite::GetVideoFrame(uint32_t track, uint64_t sample) const {
    if (!IsVideoTrack(track) || m_TrackList[track]->FrameMaps.Groups.empty()) return nullptr;
    const FRAME_GROUP& group = *m_TrackList[track]->FrameMaps.Groups.front();
    return sample < group.Frames.size() ? group.Frames[sample].get() : nullptr;
}

SAMPLEINFO* CScMXFFileTrelkitWrite::GetAudioFrame(uint32_t track, uint64_t sample) const {
    if (!IsAudioTrack(track)) return nullptr;
    const auto& map = m_TrackList[track]->SampleMap;
    return sample < map.size() ? map[sample].get() : nullptr;
}

// On success the unit takes over the array and later frees it with delete[], so data must come
// from new[] and must not be handed in twice. The video lookup returns null for a sound track, so
// the second lookup is reached only when the first finds nothing.
uint32_t CScMXFFileTrelkitWrite::SetEncodedBuffer(uint32_t track, uint64_t sample, uint8_t* data, uint64_t size) {
    std::unique_ptr<uint8_t[]>* bytes = nullptr;
    uint64_t* length = nullptr;
    if (FRAMEINFO* frame = GetVideoFrame(track, sample)) {
        bytes = &frame->EncodedData;
        length = &frame->EncodedSize;
    } else if (SAMPLEINFO* unit = GetAudioFrame(track, sample)) {
        bytes = &unit->EncodedData;
        length = &unit->EncodedSize;
    } else {
        return kFailed;  // the array stays the caller's
    }
    bytes->reset(data);  // frees what the unit held before
    *length = size;
    return 0;
}

// Frees a unit's bytes but leaves its entry in the map, so later sample numbers do not shift. The
// null pointer left behind makes nextEditUnit refuse the unit until it is delivered again. A
// missing track or sample is ignored.
void CScMXFFileTrelkitWrite::DeAllocateWriteBuffer(uint32_t track, uint64_t sample) {
    std::unique_ptr<uint8_t[]>* bytes = nullptr;
    uint64_t* length = nullptr;
    if (IsVideoTrack(track)) {
        // The comma joins both assignments into the one statement under the if; split in two, the
        // second would run with a null frame.
        if (FRAMEINFO* frame = GetVideoFrame(track, sample)) bytes = &frame->EncodedData, length = &frame->EncodedSize;
    } else if (SAMPLEINFO* unit = Track(track) != nullptr && sample < m_TrackList[track]->SampleMap.size()
                                      ? m_TrackList[track]->SampleMap[sample].get()
                                      : nullptr) {
        bytes = &unit->EncodedData, length = &unit->EncodedSize;
    }
    if (bytes == nullptr) return;
    bytes->reset();
    *length = 0;
}

uint32_t CScMXFFileTrelkitWrite::WriteTrelkit() {
    const std::string path = VeskString(GetFilePath().c_str()).GetUTF8String();
    return Guarded([this, &path] {
        // The source needs the picture track first; refuse before the file is made.
        util::assertion_check(!m_TrackList.empty() && IsVideoTrack(0), "picture track first");
        // The file exists from here on, so a failure in a later step leaves it on disk.
        boost::shared_ptr<std::ostream> stream = GetTrelkitOStreamPtr(path);
        boost::shared_ptr<TrelkitWriter> writer = createTrelkitWriter(stream);
        // The constructor initializes the source fully, so its metadata can be asked for as soon
        // as the driver starts.
        m_Source = boost::make_shared<CMXFFileWriterTrelkit>(this, true);
        // Wraps the plain writer and replaces it, so this has to come before start, which must be
        // given the wrapped one.
        writer = boost::make_shared<TrelkitFooterPartitionOffsetRewriter>(writer, stream);
        m_Driver = createTrelkitDriver(m_Source);
        m_Driver->start(writer);
    }, path, m_LastFailure);
}

// Returns 0 without writing when the units have run out, and that also closes the source. With a
// SampleCount of 2, calls one and two write, the third writes nothing and returns 0, and the
// fourth fails.
uint32_t CScMXFFileTrelkitWrite::WriteEditUnit() {
    if (m_Source == nullptr || m_Driver == nullptr) return kFailed;
    return Guarded([this] {
        if (m_Source->nextEditUnit()) m_Driver->writeEditUnit();
    }, VeskString(GetFilePath().c_str()).GetUTF8String(), m_LastFailure);
}

// The duration was fixed from SampleCount at the start and is not compared with the units written,
// so the caller writes them all before this.
uint32_t CScMXFFileTrelkitWrite::WriteFileFooter() {
    if (m_Source == nullptr || m_Driver == nullptr) return kFailed;
    return Guarded([this] { m_Driver->finish(); }, VeskString(GetFilePath().c_str()).GetUTF8String(), m_LastFailure);
}

// ---- the profile and level ----

uint8_t getFERROWBRENNProfileAndLevel(std::pair<uint32_t, uint32_t> displaySize, bool progressive,
                                      std::pair<int32_t, int32_t>, uint32_t depth, MXFRational rate,
                                      uint32_t bitRate, bool rgb) {
    // Returns the code of the first row whose four limits all hold, or 0 when an input is missing,
    // the rate is unlisted or no row is large enough. The unnamed line map argument has no
    // influence.
    if (displaySize.first == 0 || displaySize.second == 0 || depth == 0 || bitRate == 0) return 0;
    // Three full components for RGB; otherwise two samples per pixel, one luma and on average one
    // chroma.
    const uint32_t samples = displaySize.first * displaySize.second * (rgb ? 3u : 2u);
    const uint32_t frames = NominalRate(rate);
    if (frames == 0) return 0;
    // An interlaced size is that of one field, so it counts twice per frame: 1920x540 at 25 gives
    // 2073600 * 2 * 25 = 103680000, the same as 1920x1080 progressive.
    const uint32_t perSecond = samples * (progressive ? 1u : 2u) * frames;
    struct Row {
        uint32_t samples, perSecond, bitRate, depth;
        uint8_t result;
    };
    static const Row rows[] = {{4194304u, 125829120u, 600000000u, 10, 0xE2},
                               {6291456u, 188743680u, 900000000u, 12, 0xE3},
                               {12582912u, 377487360u, 1800000000u, 12, 0xE4},
                               {26542080u, 796262400u, 1800000000u, 12, 0xEB},
                               {53084160u, 1592524800u, 3600000000u, 12, 0xEC}};
    // The limits never fall from row to row, so the first match is the lowest that fits. 1920x1080
    // progressive 4:2:2 at 30 has 4147200 samples and 124416000 per second, which fits 0xE2 at 10
    // bits; at 60 the 248832000 per second needs 0xE4.
    for (const Row& row : rows) {
        if (samples <= row.samples && perSecond <= row.perSecond && bitRate <= row.bitRate && depth <= row.depth)
            return row.result;
    }
    return 0;
}

// ---- the source ----

CMXFFileWriterTrelkit::CMXFFileWriterTrelkit(CScMXFFileTrelkitWrite* file, bool extendedPackageUMID)
    : m_pFile(file), m_ExtendedPackageUMID(extendedPackageUMID) {
    // Runs in the body because initialize reads m_ExtendedPackageUMID, which the initializer list
    // has set by then.
    initialize(file);
}

CMXFFileWriterTrelkit::~CMXFFileWriterTrelkit() = default;

void CMXFFileWriterTrelkit::initialize(CScMXFFileTrelkitWrite* file) {
    m_pFile = file;
    // The counter doubles as the state: -1 is unusable, 0 is ready with no unit read, and above 0
    // is the number of units read. It becomes 0 only at the end, so a failure midway leaves the
    // source refusing calls.
    m_EditUnit = -1;
    util::assertion_check(file != nullptr && file->IsVideoTrack(0), "picture track first");
    const TrackVideoFormat& video = file->m_TrackList[0]->VideoFormat;

    TrelkitProductIdentification product;
    product.companyName = L"Orvane";
    product.productName = L"util";
    product.productVersion.major = 2;
    product.productVersion.release = 4;
    product.versionString = L"2.0b";
    static const unsigned char kProductUID[16] = {0xCE, 0xDE, 0x45, 0x04, 0x82, 0x80, 0x11, 0xDE,
                                                  0x8A, 0x39, 0x08, 0x00, 0x46, 0x78, 0x03, 0x1C};
    product.productUID = MXFUID::fromBytes(kProductUID);
    auto metadata = boost::make_shared<TrelkitDefaultMetadata>(0);
    metadata->productIdentification = product;
    metadata->version = 0x0103;
    // Selects the MPEG HD branch throughout: the picture getter that answers, the element size
    // rule and the sound getter's format check.
    metadata->essenceFormat = 2;

    // The host's mob ids in UMID byte order; the material one marked as a picture material.
    drusk::MobIDToUMID(file->m_MasterMobID, metadata->materialPackageUID.bytes);
    // Patched after the conversion, which fills these bytes, and before the hash and the package
    // UMID below are taken from them.
    metadata->materialPackageUID.bytes[7] = 0x05;
    metadata->materialPackageUID.bytes[10] = 0x0D;
    drusk::MobIDToUMID(file->m_SourceMobID, metadata->sourcePackageUID.bytes);

    // These three numerators are decimal shorthands and are replaced whatever the denominator.
    // Left as 23976/1000, the rate would not equal 24000/1001 exactly and NominalRate would return
    // 0.
    switch (video.EditRateNumerator) {
        case 23976: metadata->editRate = MXFRational{24000, 1001}; break;
        case 5994: metadata->editRate = MXFRational{60000, 1001}; break;
        case 2997: metadata->editRate = MXFRational{30000, 1001}; break;
        default:
            metadata->editRate = MXFRational{static_cast<int32_t>(video.EditRateNumerator),
                                             static_cast<int32_t>(video.EditRateDenominator)};
    }
    const MXFRational rate = metadata->editRate;
    const bool progressive = file->m_Progressive;
    // Needs the corrected rate, as BitRate knows 24000 but not 23976. The 720 test uses the full
    // height, not the halved one.
    metadata->bitRate = BitRate(file->m_BitRateQuality, rate.numerator, progressive,
                                progressive && video.DisplayHeight != 720);
    metadata->progressive = progressive;
    // Interlaced pictures are described by field height, so 1080 becomes 540.
    metadata->displaySize = {video.DisplayWidth, progressive ? video.DisplayHeight : video.DisplayHeight / 2};
    metadata->videoLineMap = video.DisplayHeight == 720 ? std::pair<int32_t, int32_t>(26, 0)
                             : progressive              ? std::pair<int32_t, int32_t>(42, 0)
                                                        : std::pair<int32_t, int32_t>(21, 584);
    metadata->aspectRatio = MXFRational{static_cast<int32_t>(video.AspectRatioNumerator),
                                        static_cast<int32_t>(video.AspectRatioDenominator)};
    metadata->componentDepth = file->m_BitRateQuality == 3 ? 12 : 10;
    // Any other picture format leaves the record's own defaults for both fields.
    if (file->m_PictureFormat == 1) {
        metadata->subsampling = {2, 1};
        metadata->rgbPictureEssence = false;
    } else if (file->m_PictureFormat == 0) {
        metadata->subsampling = {1, 1};
        metadata->rgbPictureEssence = true;
    }
    // The studio profile flag also gives the elements a constant size; without it
    // getPrimaryElementSize returns 0 and every picture unit would be refused.
    metadata->mpeg4StudioProfile = metadata->singleSequence = metadata->constantBFrames = true;
    metadata->lowDelay = metadata->closedGOP = metadata->identicalGOP = true;
    metadata->maxGOP = 1;
    metadata->bPictureCount = 0;
    // Comes after size, depth, bit rate and RGB flag because it is worked out from all of them.
    metadata->profileAndLevel = getFERROWBRENNProfileAndLevel(metadata->displaySize, progressive,
                                                              metadata->videoLineMap, metadata->componentDepth, rate,
                                                              metadata->bitRate, metadata->rgbPictureEssence);

    const uint32_t channels = file->GetAudioTrackCnt();
    metadata->channelCount = channels;
    // Sound units are therefore 3 bytes per sample, which nextEditUnit checks.
    metadata->quantizationBits = 24;
    AES3ChannelStatusData status;
    std::memset(status.bytes, 0, sizeof status.bytes);
    status.bytes[0] = 0x85;  // professional, audio, no emphasis, 48 kHz
    metadata->audioSamplingRates.assign(channels, MXFRational{48000, 1});
    metadata->fixedChannelStatusData.assign(channels, status);
    metadata->ancData = false;
    metadata->dropFrame = file->m_DropFrame;
    metadata->startTimecode = file->m_StartTimecode;
    metadata->origin = 0;
    metadata->duration = static_cast<int64_t>(video.SampleCount);
    // The kit's record starts both at 0; the file has its index in stream 1 and essence in 2.
    metadata->indexSID = 1;
    metadata->bodySID = 2;
    m_MasterMetadata = metadata;

    // Instance UIDs that depend only on the material package.
    std::pair<uint32_t, uint32_t> state(0, 0);
    const UMID& material = metadata->materialPackageUID;
    // The hash reads its start value from state and leaves its result there; the fixed start of 0,
    // 0 is what makes the seed repeatable.
    util::jenkins::hashlittle2(state, material.bytes, material.bytes + material.size());
    auto generator = boost::make_shared<RepeatableUIDGenerator>();
    const uint32_t words[2] = {state.first, state.second};
    generator->engines()->seed(words, words + 2);
    m_UIDGenerator = generator;

    const double perSecond = rate.denominator != 0 ? static_cast<double>(rate.numerator) / rate.denominator : 0.0;
    // Rounds to the nearest whole rate: 30000/1001 is 29.97 and gives 30.
    const uint32_t rounded = static_cast<uint32_t>(perSecond + 0.5);
    const bool doubled = Is(rate, 50, 1) || Is(rate, 60000, 1001) || Is(rate, 60, 1);
    // Timecode at 50 and 60 counts pairs of frames: 60000/1001 rounds to 60 and is halved to 30.
    // This also keeps the frame number below the limit of 40 checked for the stamp.
    m_TimecodeBase = static_cast<uint8_t>(doubled ? rounded >> 1 : rounded);
    m_TimecodeCalculator.reset(createTimecodeCalculator(m_TimecodeBase, metadata->dropFrame, doubled));

    // The drop-frame bit is set once here; nextEditUnit keeps it by masking with 0xC0.
    m_UserStamp[0] = static_cast<unsigned char>((m_UserStamp[0] & ~0x40) | (metadata->dropFrame ? 0x40 : 0));

    // A copy, so the extended form below does not alter the material ID in the metadata.
    m_PackageUMID = material;
    if (m_ExtendedPackageUMID) {
        std::memset(m_PackageUMID.bytes + 32, 0, 32);
        // Byte 12 of a UMID is the length of what follows: 64 bytes less the first 13 is 51, or
        // 0x33. A zero there is left alone.
        if (m_PackageUMID.bytes[12] != 0) m_PackageUMID.bytes[12] = 0x33;
        m_PackageUMID.extended = true;
    }

    // The getters hand out these same buffers, and the next nextEditUnit overwrites their content.
    m_PictureBuffer = boost::make_shared<TrelkitDefaultBuffer>();
    m_SoundBuffers.clear();
    for (uint32_t i = 0; i < channels; ++i) m_SoundBuffers.push_back(boost::make_shared<TrelkitDefaultBuffer>());
    m_EditUnit = 0;
}

// Passes at 0, before the first unit, whereas requireData needs at least one unit read. Both fail
// at -1.
void CMXFFileWriterTrelkit::requireInitialized() const { util::assertion_check(m_EditUnit >= 0, "is initialized"); }
void CMXFFileWriterTrelkit::requireData() const { util::assertion_check(m_EditUnit > 0, "has data"); }

boost::shared_ptr<TrelkitMasterMetadata> CMXFFileWriterTrelkit::getMasterMetadata() {
    requireInitialized();
    return m_MasterMetadata;
}

boost::shared_ptr<MXFUIDGenerator> CMXFFileWriterTrelkit::getInstanceUIDGenerator() {
    requireInitialized();
    return m_UIDGenerator;
}

// With the values initialize sets this is false, because the studio profile flag is on.
bool CMXFFileWriterTrelkit::useSingleBodyPartition() {
    return m_MasterMetadata->version >= 0x0103 && m_MasterMetadata->essenceFormat == 2 &&
           !m_MasterMetadata->mpeg4StudioProfile && m_MasterMetadata->duration != -1;
}

// Units can only be read forward, since each is freed once copied.
void CMXFFileWriterTrelkit::seekEditUnit(int64_t) { util::assertion_check(false, "is seekable"); }

bool CMXFFileWriterTrelkit::nextEditUnit() {
    try {
        return nextEditUnitUnguarded();
    } catch (...) {
        // After any failure the source stays closed, so a later call cannot go on and leave a gap
        // in the file.
        m_EditUnit = -1;
        throw;
    }
}

bool CMXFFileWriterTrelkit::nextEditUnitUnguarded() {
    requireInitialized();
    const int64_t n = m_EditUnit;
    TrelkitDefaultMetadata& metadata = *m_MasterMetadata;
    // The timecode is the start plus the unit's index: a start of 90000 and unit 5 give 90005
    // before normalizing.
    const int32_t count = m_TimecodeCalculator->normalize(
        static_cast<int32_t>(static_cast<uint32_t>(n + metadata.startTimecode - metadata.origin)));
    uint8_t hours = 0, minutes = 0, seconds = 0, frames = 0, field = 0;
    m_TimecodeCalculator->split(static_cast<uint32_t>(count), hours, minutes, seconds, frames, &field);
    // Keeps the digits clear of the flag bits: 39 frames is 0x39, below the 0xC0 mask, and 79
    // seconds is 0x79, below 0x80.
    util::assertion_check(hours < 30 && minutes < 80 && seconds < 80 && frames < 40, "valid tens");
    // Only the digits are replaced: frame 12 with the drop-frame bit set gives 0x40 | 0x12 = 0x52.
    m_UserStamp[0] = static_cast<unsigned char>((m_UserStamp[0] & 0xC0) | Bcd(frames));
    m_UserStamp[1] = static_cast<unsigned char>((m_UserStamp[1] & 0x80) | Bcd(seconds));
    m_UserStamp[2] = static_cast<unsigned char>((m_UserStamp[2] & 0x80) | Bcd(minutes));
    m_UserStamp[3] = static_cast<unsigned char>((m_UserStamp[3] & 0xC0) | Bcd(hours));
    // The timecode system decides which byte carries the field bit; the masks above kept the top
    // bit in both, so it is cleared here before it is set.
    unsigned char& fieldByte = SMPTE12MTimecode::system(m_TimecodeBase) == 1 ? m_UserStamp[3] : m_UserStamp[1];
    fieldByte = static_cast<unsigned char>((fieldByte & 0x7F) | (field != 0 ? 0x80 : 0));

    const TrackVideoFormat& video = m_pFile->m_TrackList[0]->VideoFormat;
    if (n >= 0 && static_cast<uint64_t>(n) < video.SampleCount) {
        // A unit never delivered, or of another size than the file's constant one, would make a
        // short or misplaced element: refuse it.
        FRAMEINFO* frame = m_pFile->GetVideoFrame(0, static_cast<uint64_t>(n));
        util::assertion_check(frame != nullptr && frame->EncodedData != nullptr &&
                                  frame->EncodedSize == getPrimaryElementSize(),
                              "picture unit delivered");
        m_PictureBuffer->buffer().assign(frame->EncodedData.get(), frame->EncodedSize);
        // The bytes are in the kit's buffer now, so the array can go and memory holds only units
        // not yet written.
        m_pFile->DeAllocateWriteBuffer(0, static_cast<uint64_t>(n));
        // Not always whole: 30000/1001 gives 1601.6, so a unit may hold 1601 or 1602 samples, or
        // 4803 or 4806 bytes. At 25 it is 1920.
        const double samplesPerUnit = 48000.0 * metadata.editRate.denominator / metadata.editRate.numerator;
        for (uint32_t i = 1; i <= m_SoundBuffers.size(); ++i) {
            SAMPLEINFO* unit = m_pFile->GetAudioFrame(i, static_cast<uint64_t>(n));
            util::assertion_check(unit != nullptr && unit->EncodedData != nullptr && unit->EncodedSize % 3 == 0 &&
                                      unit->EncodedSize / 3 >= static_cast<uint64_t>(samplesPerUnit) &&
                                      unit->EncodedSize / 3 <= static_cast<uint64_t>(samplesPerUnit) + 1,
                                  "sound unit delivered");
            m_SoundBuffers[i - 1]->buffer().assign(unit->EncodedData.get(), unit->EncodedSize);
            m_pFile->DeAllocateWriteBuffer(i, static_cast<uint64_t>(n));
        }
        // Advanced only when picture and all sound are copied; from here requireData passes.
        m_EditUnit = n + 1;
        return true;
    }
    // Fills in a duration left open as -1 with the number of units read.
    if (metadata.duration == -1 && n >= metadata.origin) metadata.duration = n - metadata.origin;
    m_EditUnit = -1;
    return false;
}

// One lead byte, the eight stamp bytes of the current unit, then eight bytes left zero by the
// initializer.
std::array<unsigned char, 17> CMXFFileWriterTrelkit::getUserStamp() {
    requireData();
    std::array<unsigned char, 17> stamp{};
    stamp[0] = 0x81;
    std::memcpy(stamp.data() + 1, m_UserStamp, 8);
    return stamp;
}

MXFLocalItems CMXFFileWriterTrelkit::getPackageMetadata() {
    requireData();
    MXFLocalItems items;
    for (const auto& [tag, bytes] : createTrelkitPackageMetadata(m_PackageUMID, {})) items.push_back({tag, bytes});
    return items;
}

MXFLocalItems CMXFFileWriterTrelkit::getPictureMetadata() {
    requireData();
    return m_PictureMetadata;
}

// One buffer serves every picture format, and the getters below differ only in the format they
// demand. With the format initialize sets, only the MPEG HD one succeeds.
const boost::shared_ptr<TrelkitDefaultBuffer>& CMXFFileWriterTrelkit::picture(int format, const char* text) const {
    requireData();
    util::assertion_check(m_MasterMetadata->essenceFormat == format, text);
    return m_PictureBuffer;
}

boost::shared_ptr<TrelkitSourceBuffer> CMXFFileWriterTrelkit::getD10PictureElement() {
    return picture(0, "has D-10 essence");
}

boost::shared_ptr<TrelkitSourceBuffer> CMXFFileWriterTrelkit::getD10SoundElement() {
    // Called for its checks alone; the picture buffer it returns is dropped.
    picture(0, "has D-10 essence");
    util::assertion_check(!m_SoundBuffers.empty(), "valid channel");
    return m_SoundBuffers.front();
}

boost::shared_ptr<TrelkitSourceBuffer> CMXFFileWriterTrelkit::getDVCompoundElement() {
    return picture(1, "has DV essence");
}

boost::shared_ptr<TrelkitSourceBuffer> CMXFFileWriterTrelkit::getMPEGHDPictureElement() {
    return picture(2, "has MPEG HD essence");
}

boost::shared_ptr<TrelkitSourceBuffer> CMXFFileWriterTrelkit::getOrvaneRawPictureElement() {
    return picture(4, "has Orvane Raw essence");
}

boost::shared_ptr<TrelkitSourceBuffer> CMXFFileWriterTrelkit::getAVCPictureElement() {
    return picture(5, "has essence");
}

// Channels count from 0 while tracks count from 1 after the picture, so channel 0 is the sound of
// track 1.
boost::shared_ptr<TrelkitSourceBuffer> CMXFFileWriterTrelkit::getAES3SoundElement(uint32_t channel) {
    requireData();
    const int format = m_MasterMetadata->essenceFormat;
    util::assertion_check(format == 1 || format == 2 || format == 4 || format == 5, "has AES3 essence");
    util::assertion_check(channel < m_SoundBuffers.size(), "valid channel");
    return m_SoundBuffers[channel];
}

std::vector<unsigned char> CMXFFileWriterTrelkit::getXMLMetadata() {
    requireInitialized();
    return m_XMLMetadata;
}

// The byte size each picture element must have, against which nextEditUnit checks the delivered
// unit; 0 when the format has no constant size.
uint64_t CMXFFileWriterTrelkit::getPrimaryElementSize() {
    const TrelkitDefaultMetadata& metadata = *m_MasterMetadata;
    const MXFRational rate = metadata.editRate;
    switch (metadata.essenceFormat) {
        case 0:
            util::assertion_check(rate.numerator > 0, "valid edit rate");
            // Uses the exact rate and 64 bits: 50000000 at 30000/1001 is 50050000000 / 30000 / 8 =
            // 208541, and the product alone exceeds 32 bits.
            return static_cast<uint64_t>(metadata.bitRate) * static_cast<uint64_t>(rate.denominator) /
                   static_cast<uint64_t>(rate.numerator) / 8;
        case 1:
            if (Is(rate, 25, 1)) return 144000;
            if (Is(rate, 30000, 1001)) return 120000;
            util::assertion_check(false, "valid edit rate");
            return 0;
        case 2: {
            if (!metadata.mpeg4StudioProfile) return 0;
            const uint32_t frames = NominalRate(rate);
            util::assertion_check(frames != 0, "valid edit rate");
            // Divides by the nominal rate, so 24000/1001 and 24 give the same size: 180000000 / 24
            // / 8 = 937500 bytes.
            return static_cast<uint64_t>(metadata.bitRate) / frames / 8;
        }
        case 4:
            util::assertion_check(metadata.profileAndLevel == 0, "supported Orvane Raw profile and level");
            return 10190824;
        default:
            // Format 5 has a picture getter but no size rule, so it ends here too.
            util::assertion_check(false, "valid essence format");
            return 0;
    }
}
