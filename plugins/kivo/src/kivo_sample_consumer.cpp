// The export's sample consumer (see kivo_sample_consumer.h).
#include "kivo_sample_consumer.h"

#include <dlfcn.h>

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>

#include "frame/lorn_guard.h"
#include "frame/lornids.h"
#include "host_information.h"
#include "kivo_component.h"
#include "kivo_tovrin_wrapper.h"
#include "lorn/lorn_types.h"
#include "macos/loader.h"

namespace Vesk {

namespace {

// Empty means Kelvar.dylib under the host's library path. It is read in InitializeInstance, so a
// later change does not touch consumers already made.
std::string g_KelvarLibrary;

// Trace lines go to standard error: standard output is the host's.
__attribute__((format(printf, 1, 2))) void Trace(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
}

// Throws the code as an int for the Guarded call around the public operations. It does not return,
// so the lines after a failed test may count on the tested condition.
[[noreturn]] void Fail(int32_t result = LORN_E_UNEXPECTED) { throw static_cast<int>(result); }

// A negative clip-writer status fails the operation.
void CheckTovrin(int32_t status) {
    if (status < 0) Fail();
}

KivoTovrinWrapper& Tovrin() {
    if (gKivoSDKWrapper == nullptr) Fail();
    return *gKivoSDKWrapper;
}

Impl::KivoAlignedBytes AlignedBuffer(size_t bytes) {
    // The memory is not cleared, and since it comes from the aligned operator new[], it must be
    // given back through the matching aligned delete.
    return Impl::KivoAlignedBytes(static_cast<uint8_t*>(::operator new[](bytes, std::align_val_t{16})));
}

void Append(std::vector<uint8_t>& to, const uint8_t* data, size_t length) {
    // The limit is tested before anything is added, so a refused append leaves the buffer
    // unchanged; reaching the limit exactly is allowed.
    if (to.size() + length > Impl::KivoSampleConsumer::kLongGAudioBytes) Fail();
    to.insert(to.end(), data, data + length);
}

// Bytes of one v210 picture of a 1280 x 720 or 1920 x 1080 raster: what either encoder reads.
uint64_t V210PictureBytes(bool lines720) { return lines720 ? uint64_t{3456} * 720 : uint64_t{5120} * 1080; }

}  // namespace

void SetKelvarLibraryForTesting(const char* path) { g_KelvarLibrary = path == nullptr ? std::string() : path; }

namespace Impl {

int32_t KivoSampleConsumer::LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out) {
    return LornCreateComponent<KivoSampleConsumer>(host, outer, iid, out);
}

KivoSampleConsumer::~KivoSampleConsumer() {
    // The encoders go first: closing an intra encoder calls into the library that dlclose then
    // unloads.
    CloseEncoders();
    if (m_Kelvar != nullptr) dlclose(m_Kelvar);
}

int32_t KivoSampleConsumer::InitializeInstance(ILornUnknown* host) {
    if (host == nullptr) return LORN_E_POINTER;
    return Guarded([&] {
        const int32_t result = host->QueryInterface(IID_ILornComponentFactory, m_Factory.OutArg());
        if (result < 0) return result;
        uint32_t first = 0, second = 0, third = 0;
        HostInformation::GetNumberOfCores(first, second, third);
        m_ThreadCount = second;
        const std::string path = g_KelvarLibrary.empty()
                                     ? std::string(HostInformation::GetLibraryPath()) + "Kelvar.dylib"
                                     : g_KelvarLibrary;
        m_Kelvar = macos_dlopen(path.c_str(), RTLD_LAZY);
        if (m_Kelvar == nullptr) return static_cast<int32_t>(LORN_E_UNEXPECTED);
        // Looks up one entry point and gives it the type of the member that receives it. A missing
        // one fails the whole initialisation, so an initialised consumer has all four.
        auto bind = [&](auto& pointer, const char* name) {
            pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(dlsym(m_Kelvar, name));
            if (pointer == nullptr) Fail();
        };
        bind(m_GetStreamSize, "AVCIntraGetStreamSize");
        bind(m_OpenEncoder, "AVCIntraOpenEncoder");
        bind(m_EncodeAFrame, "AVCIntraEncodeAFrame");
        bind(m_CloseEncoder, "AVCIntraCloseEncoder");
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t KivoSampleConsumer::InternalQueryInterface(const lornUID& iid, void** out) {
    if (out == nullptr) return LORN_E_INVALIDARG;
    if (IsEqualUID(iid, IID_ISampleConsumer) || IsEqualUID(iid, IID_ISampleConsumer2)) {
        return AnswerInterface(static_cast<ISampleConsumer2*>(this), out);
    }
    return CLornUnknown::InternalQueryInterface(iid, out);
}

int32_t KivoSampleConsumer::Initialize(TvrHandleTag* handle, TvrCompression compression, TvrFrameRate rate) {
    // The session is only kept and is not closed by this class, so it must stay open until the
    // last Cleanup.
    m_Session = handle;
    m_Format = KivoExportFormat(compression, rate);
    return LORN_OK;
}

int32_t KivoSampleConsumer::SetMetadataForTrack(const ClipExportMetadata& metadata) {
    return Guarded([&] {
        // Setup takes the channels, the sample size and the start timecode from this copy, so it
        // has to be set before.
        m_Metadata = metadata;
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t KivoSampleConsumer::AddSpannedClipInfo(uint32_t index, const KivoSpannedClipInfo_s& info) {
    return Guarded([&] {
        // emplace keeps the first entry when an index comes twice. The walk over the spans starts
        // at 0 and steps by one, so the indexes must run without gaps.
        m_Spans.emplace(index, info);
        return static_cast<int32_t>(LORN_OK);
    });
}

uint32_t KivoSampleConsumer::ChannelOf(uint32_t track) const {
    const auto found = m_Metadata.soundTracks.find(track);
    if (found == m_Metadata.soundTracks.end()) Fail();
    return static_cast<uint32_t>(found->second);
}

KivoAudioCache_s& KivoSampleConsumer::CacheOf(uint32_t track) {
    const auto found = m_AudioCaches.find(ChannelOf(track));
    if (found == m_AudioCaches.end()) Fail();
    return found->second;
}

const KivoSpannedClipInfo_s& KivoSampleConsumer::CurrentSpan() const {
    const auto found = m_Spans.find(m_SpanIndex);
    if (found == m_Spans.end()) Fail();
    return found->second;
}

uint32_t KivoSampleConsumer::CurrentSpanEnd() const {
    // m_SpanEnd counts from the start of the whole clip and is put to 0 by SetupVideo; while it is
    // 0, the current span's own length stands in for it.
    return m_SpanEnd != 0 ? static_cast<uint32_t>(m_SpanEnd) : CurrentSpan().duration;
}

// ---------------------------------------------------------------------------------------------
// Setup

int32_t KivoSampleConsumer::Setup(uint32_t track, uint64_t flags) {
    return Guarded([&] {
        Trace("[AVCU_ENC] Setup (track = %08ld)\n", static_cast<long>(track));
        Trace("[AVCU_ENC] Setup (flags = %08ld)\n", static_cast<long>(flags));
        if (track == VideoTrack() && m_IntraEncoder == nullptr) {
            SetupVideo();
        } else {
            SetupAudio(track);
        }
        return static_cast<int32_t>(LORN_OK);
    });
}

// Opens the intra encoder, the long-GOP encoder or neither; with neither, ConsumeSample passes the
// pictures on as they come. The unset mark of -1 tells a format that needs the intra encoder but
// got no type from one that was given a type.
void KivoSampleConsumer::SetupVideo() {
    constexpr CompressionType kUnset = -1;
    CompressionType type = kUnset;
    AvcuEncType mode = 0;
    if (NeedAVCIEncoder(&type)) {
        // A format the encoder has no type for cannot be coded.
        if (type == kUnset || m_OpenEncoder == nullptr) Fail();
        m_IntraEncoder = m_OpenEncoder(type, static_cast<int32_t>(m_ThreadCount));
        if (m_IntraEncoder == nullptr) Fail();
        int32_t bytes = 0;
        // The size is asked once, because each intra picture is later coded into, and written
        // from, a buffer of just this many bytes.
        if (m_GetStreamSize(m_IntraEncoder, &bytes) != 0 || bytes <= 0) Fail();
        m_IntraFrameBytes = static_cast<uint32_t>(bytes);
    } else if (NeedAVCGEncoder(&mode) && m_LongGEncoder == nullptr) {
        OpenLongGEncoder(mode);
    }
    m_SpanIndex = 0;
    m_SpanEnd = 0;
}

// Opens the encoder and fills the structures that LongGStep reuses for each picture. The output
// points into m_OutputBuffer, so that buffer has to live as long as the encoder.
void KivoSampleConsumer::OpenLongGEncoder(AvcuEncType mode) {
    m_OutputBuffer = AlignedBuffer(kLongGOutputBytes);
    // Labels need the GOP length even for a clip without sound.
    SetLongGCadence();
    m_EncInfo = AvcuEncInfo{};
    m_EncInfo.thread_count = 0;
    m_EncInfo.enc_mode = mode;
    m_EncOutput = AvcuEncOutput{};
    m_EncOutput.p_destination = m_OutputBuffer.get();
    AvcuEncoder* encoder = nullptr;
    if (avcuOpenEncoder(&m_EncInfo, &encoder) != 0 || encoder == nullptr) Fail();
    m_LongGEncoder = encoder;
    m_EncInput = AvcuEncInput{};
    m_EncInput.encoder = encoder;

    uint8_t hours = 0, minutes = 0, seconds = 0, frames = 0;
    // The start position in frames becomes hours, minutes, seconds and frames, which the encoder
    // takes as separate decimal digits: frame 17 gives tens 1 and units 7.
    ConvertTimcode(static_cast<uint32_t>(m_Metadata.startPosition), m_Metadata.timecodeFps, m_Metadata.dropFrame,
                   &hours, &minutes, &seconds, &frames);
    AvcuTimecode timecode{};
    timecode.drop_frame = m_Metadata.dropFrame ? 1 : 0;
    timecode.frame_tens = frames / 10;
    timecode.frame_units = frames % 10;
    timecode.second_tens = seconds / 10;
    timecode.second_units = seconds % 10;
    timecode.minute_tens = minutes / 10;
    timecode.minute_units = minutes % 10;
    timecode.hour_tens = hours / 10;
    timecode.hour_units = hours % 10;
    // A refused timecode is only traced: the pictures are coded all the same.
    int32_t result = avcuSetTC(encoder, &timecode);
    if (result != 0) Trace("[AVCU_ENC] Setup::avcuSetTC Err (_avcu_error = %d)\n", result);
    result = avcuSetVITC(encoder, &timecode);
    if (result != 0) Trace("[AVCU_ENC] Setup::avcuSetVITC Err (_avcu_error = %d)\n", result);
    Trace("[AVCU_ENC] Setup::avcuOpenEncoder (_enc_input.p_source = %08lx _enc_info.enc_mode = %x)\n",
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(m_EncInput.p_source)), mode);
    // m_FrameCnt counts the pictures written, m_TypeFrameCnt the place in the label pattern, its
    // mirror the same but without flushed pictures, and m_PicturesGiven the pictures handed to the
    // encoder.
    m_FrameCnt = m_TypeFrameCnt = m_TypeFrameCntMirror = m_PicturesGiven = 0;
}

void KivoSampleConsumer::SetLongGCadence() {
    struct Cadence {
        uint32_t gop, period;
    };
    // Indexed by the rate code, 0 to 6; both numbers are in pictures. Code 1 has a GOP of 24 and
    // hands its sound over after each 50 pictures.
    constexpr Cadence kByRate[7] = {{30, 60}, {24, 50}, {60, 120}, {48, 100}, {30, 60}, {24, 50}, {24, 48}};
    const TvrFrameRate rate = m_Format.Rate();
    if (rate < 0 || rate > 6) Fail();
    m_Gop = kByRate[rate].gop;
    m_AudioPeriod = kByRate[rate].period;
}

void KivoSampleConsumer::SetupAudio(uint32_t track) {
    const uint32_t channel = ChannelOf(track);
    const uint32_t frameSize = GetFrameSize();
    if (frameSize == 0) Fail();
    // Each call drops the long-GOP sound of all channels, so every track has to be set up before
    // the first sample arrives.
    m_LongGAudio.clear();
    uint32_t frames = 0;
    AvcuEncType mode = 0;
    if (NeedAVCGEncoder(&mode)) {
        m_LongGAudio.resize(kLongGChannels);
        SetLongGCadence();
        // Multiplied in 64 bits so that a product too large for 32 is seen and refused instead of
        // wrapping round.
        const uint64_t span = uint64_t{MaxSpandDuration_4_longg(&mode)} * m_Metadata.timecodeFps;
        if (span > 0xFFFFFFFFu) Fail();
        frames = static_cast<uint32_t>(span);
    } else {
        // The most pictures whose bytes still fit 32 bits, cut to whole groups of five: at 576000
        // bytes a picture 7456 fit and 7455 are kept.
        frames = 0xFFFFFFFFu / frameSize;
        frames -= frames % 5;
    }
    const uint64_t capacity = uint64_t{GetAudioSize(frameSize, m_Metadata.bitsPerSample, frames)} + 8008;
    if (capacity > 0xFFFFFFFFu) Fail();
    KivoAudioCache_s cache;
    cache.capacity = static_cast<uint32_t>(capacity);
    // The memory starts unfilled, and "used" says how much of it holds sound. Setting up a channel
    // again replaces its cache and drops what it held.
    cache.data.reset(new uint8_t[cache.capacity]);
    m_AudioCaches[channel] = std::move(cache);
    Trace("[AVCU_ENC] Setup::_audioCache\n channel= %d\n", static_cast<int>(channel));
}

// ---------------------------------------------------------------------------------------------
// Samples

int32_t KivoSampleConsumer::ConsumeSample(IAVBuffer* buffer) {
    if (buffer == nullptr) return LORN_E_POINTER;
    return Guarded([&] {
        LornPtr<ILornBuffer> memory;
        int32_t result = buffer->GetMemory(&memory);
        if (result < 0) return result;
        if (!memory) Fail(LORN_E_POINTER);
        uint32_t track = 0;
        uint64_t sample = 0, count = 0;
        result = buffer->GetSampleRange(&track, &sample, &count);
        if (result < 0) return result;
        Trace("[AVCU_ENC] ConsumeSample:GetSampleRange (track = %d,sample =%d,nSample = %d)\n",
                    static_cast<int>(track), static_cast<int>(sample), static_cast<int>(count));
        uint32_t kind = 0;
        uint64_t length = 0;
        int32_t flag = 0;
        result = memory->GetState(&kind, nullptr, &length, &flag);
        if (result < 0) return result;
        // A state flag other than 0 is handed back to the caller as the result, and the sample is
        // not consumed.
        if (flag != 0) return flag;
        if (kind != kLornBufferFilled) Fail(static_cast<int32_t>(0xA000006Fu));
        void* data = nullptr;
        result = memory->GetData(&data);
        if (result < 0) return result;
        if (data == nullptr && length != 0) Fail(LORN_E_POINTER);
        const auto* bytes = static_cast<const uint8_t*>(data);
        if (track == VideoTrack()) {
            if (NeedAVCIEncoder(nullptr)) {
                // Pictures of an AVC-Intra export are never written uncoded.
                if (m_IntraEncoder == nullptr) Fail();
                // The coder reads a whole picture of the raster (even compression codes are the
                // 720-line ones): a shorter buffer is refused rather than read past its end.
                if (length < V210PictureBytes(m_Format.Compression() % 2 == 0)) Fail();
                EncodeIntra(bytes, sample);
            } else if (NeedAVCGEncoder(nullptr)) {
                if (m_LongGEncoder == nullptr) Fail();
                // The encoder reads a whole picture from the buffer: a shorter one (a stored DV
                // frame, say) is refused rather than read past its end.
                if (length < V210PictureBytes((m_EncInfo.enc_mode & 0x10) != 0)) Fail();
                // A return of false is no error here: the encoder has taken the picture and gives
                // nothing out yet. Cleanup fetches what is still held.
                LongGStep(bytes, false);
            } else {
                WritePassThrough(bytes, length, sample);
            }
        } else {
            ConsumeAudio(track, bytes, length);
        }
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t KivoSampleConsumer::ConsumeSampleEx(IAVBuffer*, uint64_t, uint64_t) { return LORN_E_NOTIMPL; }

void KivoSampleConsumer::EncodeIntra(const uint8_t* data, uint64_t sample) {
    // The buffer is made for this picture and freed on return, so the writer must be done with it
    // when TvrWriteVideo comes back.
    auto coded = AlignedBuffer(m_IntraFrameBytes);
    const int32_t full = m_Format.Compression() == 4 || m_Format.Compression() == 5 ? 1 : 0;
    // Any non-zero result means the picture was refused or did not fit its size.
    if (m_EncodeAFrame(m_IntraEncoder, data, coded.get(), sample, AVCINTRA_INPUT_V210, full) != 0) Fail();
    CheckTovrin(Tovrin().TvrWriteVideo(m_Session, coded.get(), m_IntraFrameBytes));
}

void KivoSampleConsumer::WritePassThrough(const uint8_t* data, uint64_t length, uint64_t sample) {
    if (length > 0xFFFFFFFFu) Fail();
    const auto bytes = static_cast<uint32_t>(length);
    CheckTovrin(Tovrin().TvrWriteVideo(m_Session, data, bytes));
    // 720p DVCPRO 100 is stored in frame pairs: an odd span's last frame is written twice. The
    // span's end (not its length) is what a clip-wide sample number reaches.
    const uint32_t end = CurrentSpanEnd();
    const TvrFrameRate rate = m_Format.Rate();
    // In a single span of 101 pictures, sample 100 meets 100 + 1 == 101 and is written again,
    // which makes 102. Other formats and rates, and even ends, take one write per picture.
    if (sample + 1 == end && m_Format.Compression() == 3 && end % 2 == 1 && (rate == 2 || rate == 3)) {
        CheckTovrin(Tovrin().TvrWriteVideo(m_Session, data, bytes));
    }
}

void KivoSampleConsumer::ConsumeAudio(uint32_t track, const uint8_t* data, uint64_t length) {
    if (track == 0) Fail();
    const uint32_t channel = ChannelOf(track);
    // Looked up before the format is tested, so a track that was not set up fails for long-GOP
    // sound too, although that sound does not go into the cache.
    KivoAudioCache_s& cache = CacheOf(track);
    if (NeedAVCGEncoder(nullptr)) {
        ConsumeLongGAudio(channel, data, length);
        return;
    }
    // The cache never grows.
    if (uint64_t{cache.used} + length >= cache.capacity) Fail();
    // With a length of 0 the pointer may be null, and memcpy must not be given one.
    if (length != 0) std::memcpy(cache.data.get() + cache.used, data, length);
    cache.used += static_cast<uint32_t>(length);
}

void KivoSampleConsumer::ConsumeLongGAudio(uint32_t channel, const uint8_t* data, uint64_t length) {
    if (length == 0) return;
    if (channel >= m_LongGAudio.size() || length > kLongGAudioBytes) Fail();
    LongGAudio& audio = m_LongGAudio[channel];
    ++audio.frames;
    Trace("[AVCU_ENC] ConsumeSample::audio (audio siz = %d audio_framecnt = %d)\n", static_cast<int>(length),
                static_cast<int>(audio.frames));
    // Sound passes through three stages, so a buffer comes out two calls after it went in: when
    // the third arrives, the first is in stage 2. The oldest stage is filled first, so that no
    // buffer is overwritten before it has moved on.
    audio.stages[2] = std::move(audio.stages[1]);
    audio.stages[1] = std::move(audio.stages[0]);
    audio.stages[0].assign(data, data + length);
    // Until the first picture is written no sound is put out, though the stages have already
    // moved.
    if (m_FrameCnt == 0) return;
    Append(audio.output, audio.stages[2].data(), audio.stages[2].size());
    // At the end of a span the run is written whatever its length; otherwise it goes out at whole
    // periods, with a period of 60 after pictures 60, 120 and so on.
    if (m_FrameCnt == m_SpanEnd) {
        AddRateZeroCadence(audio.output);
        WriteLongGAudio(channel, audio.output);
    } else if (m_FrameCnt >= m_AudioPeriod && m_AudioPeriod != 0 && m_FrameCnt % m_AudioPeriod == 0) {
        WriteLongGAudio(channel, audio.output);
    }
}

// 29.97 interlaced long-GOP sound comes at the host's cadence; a run ending inside a 5-frame
// cadence is brought to the writer's: silence added where the writer's holds more samples, the
// host's last samples left out where it holds fewer (after 1 and 3 frames).
void KivoSampleConsumer::AddRateZeroCadence(std::vector<uint8_t>& output) const {
    if (m_Format.Rate() != 0 || m_FrameCnt % 5 == 0) return;
    // After 62 pictures the remainder is 2, and entry 2 of both tables is compared; the difference
    // in samples, times the bytes of a sample, is the correction.
    const auto m = static_cast<uint32_t>(m_FrameCnt % 5);
    const int64_t samples = int64_t{SIZE_AUDIO_SAMPLE_60HZ[m]} - int64_t{SIZE_AUDIO_SAMPLE_60HZ_QUORREL[m]};
    const int64_t bytes = samples * BytesPerSample();
    if (bytes < 0) {
        // The cut is limited to what the buffer holds, so a short run becomes empty instead of its
        // size going below zero.
        output.resize(output.size() - std::min<uint64_t>(output.size(), static_cast<uint64_t>(-bytes)));
        return;
    }
    if (output.size() + static_cast<uint64_t>(bytes) > kLongGAudioBytes) Fail();
    output.resize(output.size() + static_cast<uint64_t>(bytes), 0);
}

void KivoSampleConsumer::WriteLongGAudio(uint32_t channel, std::vector<uint8_t>& output) {
    const int32_t status = Tovrin().TvrWriteAudio1b(m_Session, channel, output.data(),
                                                    static_cast<uint32_t>(output.size()));
    // A refused write is traced and does not stop the export; the buffer is emptied either way, so
    // the next run starts afresh.
    if (status < 0) Trace("[AVCU_ENC] ConsumeSample::TvrWriteAudio1b ERROR");
    output.clear();
}

// ---------------------------------------------------------------------------------------------
// Long-GOP pictures

KivoSampleConsumer::LongGPicture KivoSampleConsumer::LongGLabels(bool flushing) const {
    LongGPicture picture;
    const uint64_t counter = m_TypeFrameCnt;
    const auto i = static_cast<uint32_t>(counter % m_Gop);
    uint32_t type = 0;
    // With a GOP of 30, counter 29 takes entry 29 of the first-GOP tables, 30 takes entry 0 of the
    // other ones and 61 takes entry 1.
    if (counter < m_Gop) {
        type = g_LongGFrameTypeFirstGOP[i];
        picture.keyFrameOffset = g_keyFrameOffsetFirst[i];
    } else {
        type = g_LongGFrameTypeNthGOP[i];
        picture.keyFrameOffset = g_keyFrameOffsetNth[i];
    }
    picture.frameType = LongGFrameTypeByte(type);
    picture.temporalOffset = g_tempOffset[counter % 3];
    if (flushing) {
        // The trailing pictures of the stream: their offsets follow where the last full
        // cadence stopped. Past the two trailing pictures the regular cadence applies.
        const uint64_t k = (m_TypeFrameCntMirror + 2) % 3;
        // The mirror stands still while flushing, so "past" is 0 for the first trailing picture
        // and 1 for the second. A mirror of 29 gives k = 31 % 3 = 1, one of 30 gives 2, and one of
        // 31 gives 0, which keeps the regular offset.
        const uint64_t past = counter - m_TypeFrameCntMirror;
        if (k == 1 && past < 2) picture.temporalOffset = g_tempOffset_r1[past];
        if (k == 2 && past < 2) picture.temporalOffset = g_tempOffset_r2[past];
        // A stream of one picture shows it where it is stored.
        if (m_PicturesGiven == 1) picture.temporalOffset = 0;
    }
    return picture;
}

// Gives the encoder one picture, or null to draw out one it still holds, and writes what comes
// out. It returns true only if a picture was written; Cleanup ends its loop on false. The GOP
// marks have to be handled before the labels are made, and the counters move on only after the
// write, as the labels depend on their values before it.
bool KivoSampleConsumer::LongGStep(const void* source, bool flushing) {
    m_EncInput.p_source = source;
    if (source != nullptr) ++m_PicturesGiven;
    m_AvcuResult = avcuEncodeStream(&m_EncInput, &m_EncOutput);
    const auto address = [](const void* p) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)); };
    const char* stage = flushing ? "Cleanup2" : "ConsumeSample";
    if (!flushing) Trace("[AVCU_ENC] ConsumeSample:avcuEncodeStream (_message = %x)\n", m_AvcuResult);
    Trace("[AVCU_ENC] %s:avcuEncodeStream (_enc_input.p_source = %08lx)\n", stage, address(source));
    Trace("[AVCU_ENC] %s:avcuEncodeStream (_enc_output.display_order = %08d)\n", stage,
                static_cast<int>(m_EncOutput.display_order));
    Trace("[AVCU_ENC] %s:avcuEncodeStream (_enc_output.first_picture_gop = %08d)\n", stage,
                static_cast<int>(m_EncOutput.first_picture_gop));
    Trace("[AVCU_ENC] %s:avcuEncodeStream (_enc_output.p_destination = %08lx)\n", stage,
                address(m_EncOutput.p_destination));
    Trace("[AVCU_ENC] %s:avcuEncodeStream (_enc_output.stream_ordern = %08d)\n", stage,
                static_cast<int>(m_EncOutput.stream_ordern));
    Trace("[AVCU_ENC] %s:avcuEncodeStream (_enc_output.stream_size = %08d)\n", stage,
                static_cast<int>(m_EncOutput.stream_size));
    // 12 reports a late but complete picture; any other non-zero result coded nothing usable.
    if (m_AvcuResult != AVCU_ENC_OK && m_AvcuResult != AVCU_ENC_ERR_TIMEOUT) Fail();
    // An empty output is normal while pictures are still held back, and when flushing it says that
    // none are left.
    if (m_EncOutput.stream_size == 0) return false;

    if (m_EncOutput.first_picture_gop == 1) {
        // p is the length of the GOP that has just ended. The counter starts at 0 in the first GOP
        // and at m_Gop in later ones, so a count above m_Gop has one GOP taken off: with 30, a
        // count of 42 gives 12, and the two offsets become -13 and -14.
        uint64_t p = m_TypeFrameCnt;
        if (p > m_Gop) p -= m_Gop;
        g_keyFrameOffsetNth[1] = static_cast<int8_t>(-static_cast<int64_t>(p + 1));
        g_keyFrameOffsetNth[2] = static_cast<int8_t>(-static_cast<int64_t>(p + 2));
        if (!flushing) {
            if (p != m_Gop) {
                const auto found = m_Spans.find(m_SpanIndex);
                if (found == m_Spans.end()) Fail();
                found->second.duration += static_cast<uint32_t>(p);
                m_SpanEnd += p;
            }
            m_TypeFrameCntMirror = m_Gop;
        }
        // Puts this picture at entry 0 of the later-GOP tables, however long the last GOP was.
        m_TypeFrameCnt = m_Gop;
    }
    if (m_EncOutput.first_picture_gop == 2) {
        // Mark 2 starts the count over, so the picture is labelled from entry 0 of the first-GOP
        // tables.
        m_FrameCnt = m_TypeFrameCnt = 0;
        if (!flushing) m_TypeFrameCntMirror = 0;
    }
    const LongGPicture picture = LongGLabels(flushing);
    if (!flushing) {
        Trace("[AVCU_ENC] ConsumeSample (_frameCnt = %08d,_type_frameCnt =%08d, (%08d))\n",
                    static_cast<int>(m_FrameCnt), static_cast<int>(m_TypeFrameCnt),
                    static_cast<int>(m_TypeFrameCnt % m_Gop));
    }
    const int32_t status = Tovrin().TvrWriteVideo1b(m_Session, m_EncOutput.p_destination, m_EncOutput.stream_size,
                                                     picture.temporalOffset, picture.keyFrameOffset,
                                                     picture.frameType);
    if (status < 0) {
        if (flushing) {
            Trace("[AVCU_ENC] Cleanup::TvrWriteVideo1b LORN_E_UNEXPECTED-------------");
            Trace("[AVCU_ENC] Cleanup::TvrWriteVideo1b (g_tempOffset = %08d)\n", picture.temporalOffset);
            Trace("[AVCU_ENC] Cleanup::TvrWriteVideo1b (keyFrame = %08ld)\n", long{picture.keyFrameOffset});
            Trace("[AVCU_ENC] Cleanup::TvrWriteVideo1b (frameType = %08ld)\n", long{picture.frameType});
            Trace("[AVCU_ENC] Cleanup::TvrWriteVideo1b LORN_E_UNEXPECTED-------------");
        } else {
            Trace("[AVCU_ENC] ConsumeSample::TvrWriteVideo1b LORN_E_UNEXPECTED-------------");
            Trace("[AVCU_ENC] ConsumeSample::TvrWriteVideo1b (_enc_output.p_destination = %08x)\n",
                        static_cast<unsigned>(address(m_EncOutput.p_destination)));
            Trace("[AVCU_ENC] ConsumeSample::TvrWriteVideo1b (g_tempOffset = %d)\n", picture.temporalOffset);
            Trace("[AVCU_ENC] ConsumeSample::TvrWriteVideo1b (keyFrame = %x)\n",
                        static_cast<unsigned>(static_cast<uint8_t>(picture.keyFrameOffset)));
            Trace("[AVCU_ENC] ConsumeSample::TvrWriteVideo1b (frameType = %x)\n", picture.frameType);
            Trace("[AVCU_ENC] ConsumeSample::TvrWriteVideo1b LORN_E_UNEXPECTED-------------");
        }
        Fail();
    }
    const char* writer = flushing ? "Cleanup" : "ConsumeSample";
    Trace("[AVCU_ENC] %s::TvrWriteVideo1b (g_tempOffset = %08ld)\n", writer, long{picture.temporalOffset});
    Trace("[AVCU_ENC] %s::TvrWriteVideo1b (keyFrame = %08ld)\n", writer, long{picture.keyFrameOffset});
    Trace("[AVCU_ENC] %s::TvrWriteVideo1b (frameType = %08ld)\n", writer, long{picture.frameType});
    // Reached only when the writer took the picture, so a refused one is not counted.
    ++m_FrameCnt;
    ++m_TypeFrameCnt;
    if (!flushing) ++m_TypeFrameCntMirror;
    Trace("[AVCU_ENC] _frameCnt %d(_type_frameCnt %d)\n", static_cast<int>(m_FrameCnt),
                static_cast<int>(m_TypeFrameCnt));
    return true;
}

// The sound held back behind the last pictures: after the first flushed picture the oldest
// delayed run when a period ends there, after the second everything left.
void KivoSampleConsumer::FlushLongGAudio(uint64_t flushed) {
    for (uint32_t channel = 0; channel < m_LongGAudio.size(); ++channel) {
        LongGAudio& audio = m_LongGAudio[channel];
        // Only channels that were given sound: the writer refuses those past the clip's channels.
        if (audio.frames == 0) continue;
        if (flushed == 1) {
            if (m_AudioPeriod == 0 || m_FrameCnt % m_AudioPeriod != 0) continue;
            // Stage 2 has already gone out with the last sample, so stage 1 is the oldest sound
            // left. It is emptied after use so that the second call does not add it again.
            Append(audio.output, audio.stages[1].data(), audio.stages[1].size());
            if (!audio.output.empty()) WriteLongGAudio(channel, audio.output);
            audio.stages[1].clear();
            audio.output.clear();
        } else if (flushed == 2) {
            // If the first call wrote nothing, stage 1 still holds its sound and goes out here
            // ahead of the newer stage 0.
            Append(audio.output, audio.stages[1].data(), audio.stages[1].size());
            Append(audio.output, audio.stages[0].data(), audio.stages[0].size());
            audio.stages[1].clear();
            audio.stages[0].clear();
            AddRateZeroCadence(audio.output);
            if (audio.output.empty()) continue;
            const auto size = static_cast<int>(audio.output.size());
            WriteLongGAudio(channel, audio.output);
            Trace("[AVCU_ENC] Cleanup::TvrWriteAudio1b temp(track = %d channel = %d audio_framecnt = %d "
                        "video_frmcnt)\n",
                        static_cast<int>(channel), static_cast<int>(channel), static_cast<int>(audio.frames));
            Trace("[AVCU_ENC] Cleanup::TvrWriteAudio1b temp(size = %d )\n", size);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Span ends

int32_t KivoSampleConsumer::NotifyFrameIsComplete(uint64_t sample) {
    return Guarded([&] {
        const bool longG = NeedAVCGEncoder(nullptr);
        const KivoSpannedClipInfo_s& span = CurrentSpan();
        if (m_SpanEnd == 0) m_SpanEnd = span.duration;
        // Long-GOP pictures come out of the encoder behind their frames: before the first, no span
        // can end (a one-frame clip's would end with nothing written).
        if (longG && m_FrameCnt == 0) return static_cast<int32_t>(LORN_OK);
        // For long-GOP the caller's sample number runs ahead of the writer, so the number of the
        // last picture written takes its place.
        if (longG) sample = m_FrameCnt - 1;
        if (sample != m_SpanEnd - 1) return static_cast<int32_t>(LORN_OK);

        if (m_SpanIndex + 1 == m_Spans.size()) {
            const uint32_t total = GetAudioSize(GetFrameSize(), m_Metadata.bitsPerSample, span.duration);
            for (auto& [channel, cache] : m_AudioCaches) {
                // Sound that falls short of the last span's pictures is filled up with silence; a
                // cache that already has enough is left as it is.
                if (cache.used >= total) continue;
                if (total >= cache.capacity) Fail();
                std::memset(cache.data.get() + cache.used, 0, total - cache.used);
                cache.used = total;
            }
        }
        // Long-GOP sound goes out by its own path in ConsumeLongGAudio and FlushLongGAudio, so
        // only cached sound is written here.
        if (!longG) WriteSpanAudio();
        CheckTovrin(Tovrin().TvrSetThumbnailOffset(m_Session, 0));
        ++m_SpanIndex;
        if (m_SpanIndex >= m_Spans.size()) return static_cast<int32_t>(LORN_OK);
        // The next clip must open with a picture that needs none from the clip before, so the
        // encoder is asked for an IDR picture.
        if (longG) avcuSetIDR(m_LongGEncoder);
        const KivoSpannedClipInfo_s& next = CurrentSpan();
        CheckTovrin(Tovrin().TvrNextClip(m_Session, next.path.c_str(), next.secondPath.c_str()));
        // Ends add up: after 100, a span of 50 ends at 150, to match sample numbers that run
        // through the whole clip.
        m_SpanEnd += next.duration;
        return static_cast<int32_t>(LORN_OK);
    });
}

void KivoSampleConsumer::WriteSpanAudio() {
    const uint32_t frames = CurrentSpan().duration;
    const bool oddDvcpro100 = m_Format.Compression() == 3 && frames % 2 == 1;
    // Channels are written under their position in the map, 0, 1 and so on, and not under the
    // channel number that is their key.
    uint32_t index = 0;
    for (auto& [channel, cache] : m_AudioCaches) {
        if (oddDvcpro100 && (m_Format.Rate() == 2 || m_Format.Rate() == 3)) {
            // The doubled last frame's sound, as silence.
            const uint32_t extra = m_Format.Rate() == 3 ? 1902 : SIZE_AUDIO_SAMPLE_60HZ_P_ADD[frames % 10] * BytesPerSample();
            if (uint64_t{cache.used} + extra >= cache.capacity) Fail();
            std::memset(cache.data.get() + cache.used, 0, extra);
            cache.used += extra;
        }
        CheckTovrin(Tovrin().TvrWriteAudio(m_Session, index, cache.data.get(), cache.used));
        // Only the fill level goes back to 0; the memory stays for the next span's sound.
        cache.used = 0;
        ++index;
    }
}

// ---------------------------------------------------------------------------------------------
// Clean-up

int32_t KivoSampleConsumer::Cleanup(uint32_t track) {
    return Guarded([&] {
        if (track != VideoTrack()) {
            // Only the cache is dropped. The long-GOP sound stays in m_LongGAudio, so audio tracks
            // can be cleaned up before the video track, whose flush still writes it.
            KivoAudioCache_s& cache = CacheOf(track);
            cache.data.reset();
            cache.capacity = cache.used = 0;
            m_AudioCaches.erase(ChannelOf(track));
            return static_cast<int32_t>(LORN_OK);
        }
        if (m_IntraEncoder != nullptr) {
            m_CloseEncoder(m_IntraEncoder);
            m_IntraEncoder = nullptr;
        }
        if (m_LongGEncoder == nullptr) return static_cast<int32_t>(LORN_OK);
        uint64_t flushed = 0;
        try {
            // With two pictures held, the step returns true twice and FlushLongGAudio gets 1 and
            // 2; the third step finds nothing and ends the loop.
            while (LongGStep(nullptr, true)) {
                FlushLongGAudio(++flushed);
            }
            // A clip of one picture flushes only one: the sound held back goes out all the same.
            if (flushed < 2) FlushLongGAudio(2);
        } catch (...) {
            // A failed flush still frees the encoder and the buffer before the error goes on to
            // the caller.
            CloseEncoders();
            throw;
        }
        CloseEncoders();
        return static_cast<int32_t>(LORN_OK);
    });
}

void KivoSampleConsumer::CloseEncoders() {
    // m_CloseEncoder is null when the library was not bound. The pointers are cleared below, so
    // Cleanup followed by the destructor closes nothing twice.
    if (m_IntraEncoder != nullptr && m_CloseEncoder != nullptr) m_CloseEncoder(m_IntraEncoder);
    m_IntraEncoder = nullptr;
    if (m_LongGEncoder != nullptr) avcuCloseEncoder(m_LongGEncoder);
    m_LongGEncoder = nullptr;
    m_OutputBuffer.reset();
}

}  // namespace Impl
}  // namespace Vesk
