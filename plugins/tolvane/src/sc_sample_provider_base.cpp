/*
 * Answers the host's sample interfaces from a clip engine. SetFilePath or Setup creates the engine
 * and stores its parse result, which Setup and GetNumberOfSamples turn into a refusal when it is
 * not 0. ProvideSampleRange takes the wanted range from the host's buffer and sends it down the
 * sound or the picture path, and both fill host memory. The mapping calls work out positions and
 * sizes from the engine's track list. Track 0 is the picture, and sound tracks follow from 1.
 */
#include "sc_sample_provider_base.h"

#include <algorithm>
#include <cstring>

#include "frame/file_problem.h"
#include "frame/lorn_bundle.h"
#include "frame/lorn_guard.h"
#include "frame/lorncheck.h"
#include "frame/lornids.h"

namespace Vesk::Impl {

namespace {

// Slot length that Setup passes on for each sound track.
constexpr uint32_t kAudioSlotLength = 262144;
// The state a filled host buffer is recorded with.
constexpr uint32_t kBufferFilled = 3;

const uint8_t kImageFormatId[16] = {0xC9, 0x50, 0x9D, 0xA6, 0x09, 0xB6, 0x69, 0x4B,
                                    0xB9, 0x08, 0xA9, 0xA7, 0x12, 0x3F, 0x7B, 0x27};

// Bytes of one sample of a sound track: every channel's.
uint64_t AudioSampleBytes(const TrackAudioFormat& format) {
    // For 24 bits and 2 channels this is 3 * 2 = 6 bytes.
    return uint64_t(format.QuantizationBits / 8) * format.Channels;
}

}  // namespace

// Work in progress is cancelled before the engine goes. Without an engine the cancel just returns
// kNoEngine, which is ignored here.
CScSampleProviderBase::~CScSampleProviderBase() {
    CancelAllRanges();
    m_Engine.reset();
    m_ComponentFactory.Reset();
}

// Allocates the host's memory, lets `write` fill it and then records it as filled. `size` is what
// is allocated, `reported` is the length given with the state, so the two may differ. Failed host
// calls are thrown by lorncheck, while a missing pointer is returned as a result.
int32_t CScSampleProviderBase::FillHostBuffer(IAVBuffer* buffer, uint64_t size, uint64_t reported,
                                              uint32_t alignment, const std::function<void(uint8_t*)>& write) {
    LornPtr<ILornBuffer> memory;
    lorncheck(buffer->GetMemory(&memory));
    if (!memory) {
        return LORN_E_POINTER;
    }
    lorncheck(memory->Allocate(size, alignment));
    void* data = nullptr;
    lorncheck(memory->GetData(&data));
    // An empty buffer may have no data pointer. `write` is then skipped, but the state is still
    // set.
    if (data == nullptr && size != 0) {
        return LORN_E_POINTER;
    }
    if (size != 0) {
        write(static_cast<uint8_t*>(data));
    }
    lorncheck(memory->SetState(kBufferFilled, reported, 0));
    return LORN_OK;
}

// Copies from existing bytes. With size 0 the copy is not run, so `bytes` may then be null.
int32_t CScSampleProviderBase::FillHostBuffer(IAVBuffer* buffer, const uint8_t* bytes, uint64_t size,
                                              uint64_t reported, uint32_t alignment) {
    return FillHostBuffer(buffer, size, reported, alignment,
                          [bytes, size](uint8_t* data) { std::memcpy(data, bytes, size); });
}

// The answers are the same for any clip; a null pointer means the caller does not want that value.
void CScSampleProviderBase::CommonImageFormat(_ComponentType* componentType, _FrameBufferLayout* layout,
                                              _BufferLineOrientation* orientation, lornUID* formatId) {
    if (componentType) *componentType = kComponentType_UInt16;
    if (layout) *layout = kFrameBufferLayout_Frame;
    if (orientation) *orientation = kLineOrientation_TopDown;
    if (formatId) std::memcpy(formatId, kImageFormatId, sizeof kImageFormatId);
}

// Drops a factory from an earlier call before asking for the new one. Positive success codes of
// the host are reduced to LORN_OK.
int32_t CScSampleProviderBase::InitializeInstance(ILornUnknown* host) {
    if (host == nullptr) {
        return LORN_E_POINTER;
    }
    m_ComponentFactory.Reset();
    const int32_t result = host->QueryInterface(IID_ILornComponentFactory, m_ComponentFactory.OutArg());
    return result < 0 ? result : LORN_OK;
}

// Each interface is a separate base of this object, so the cast has to happen before the pointer
// becomes void*; otherwise the caller would get the address of the wrong base. Identifiers not
// listed here go to CLornUnknown.
int32_t CScSampleProviderBase::InternalQueryInterface(const lornUID& iid, void** out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    void* face = nullptr;
    if (IsEqualUID(iid, IID_ISampleMapping)) {
        face = static_cast<ISampleMapping*>(this);
    } else if (IsEqualUID(iid, IID_ISampleProvider)) {
        face = static_cast<ISampleProvider*>(this);
    } else if (IsEqualUID(iid, IID_IUncompressedImageProvider)) {
        face = static_cast<IUncompressedImageProvider*>(this);
    } else if (IsEqualUID(iid, IID_IUncompressedAudioProvider)) {
        face = static_cast<IUncompressedAudioProvider*>(this);
    } else {
        return CLornUnknown::InternalQueryInterface(iid, out);
    }
    *out = face;
    // The caller receives its own reference and has to release it.
    static_cast<ISampleMapping*>(this)->AddRef();
    return LORN_OK;
}

// Creates the engine for the stored path and parses at once. The engine is kept even if the parse
// fails, so later calls find m_Engine set and must look at m_ParseResult to tell whether the clip
// is usable.
void CScSampleProviderBase::MakeEngine() {
    VeskString wide(m_FilePath);
    wide.ConvertTo(kLornWideChar);
    const wchar_t* text = wide.IsEmpty() ? L"" : wide.GetWCHARString();
    m_Engine = NewEngine(CScString(text));
    m_ParseResult = m_Engine->Parse();
}

namespace {

std::string Utf8(const VeskString& path) {
    VeskString utf8(path);
    utf8.ConvertTo(kLornUTF8);
    // The null test matters because a std::string must not be built from a null pointer.
    return utf8.GetUTF8String() != nullptr ? utf8.GetUTF8String() : "";
}

}  // namespace

// Takes the most specific explanation there is: first the parse problem, then a problem with the
// file itself, and last a general sentence. The answer is therefore never empty.
std::string CScSampleProviderBase::ParseCause() const {
    std::string cause = ParseProblem();
    if (cause.empty()) cause = FileProblem(Utf8(m_FilePath));
    return cause.empty() ? "its clip engine does not read its layout" : cause;
}

// Empty means there is nothing to report: no engine, a good parse, or a refusal the engine has
// already marked as recorded.
std::string CScSampleProviderBase::RefusalCause() const {
    if (!m_Engine || m_ParseResult == 0 || m_Engine->m_RefusalRecorded) return std::string();
    return ParseCause();
}

// Logs the missing picture and returns the `result` it was given, so a caller can log and leave in
// one statement.
int32_t CScSampleProviderBase::NoSuchPicture(uint64_t sample, int32_t result) const {
    const uint64_t pictures = m_Engine ? m_Engine->GetNumberOfSamples(0) : 0;
    // For 240 pictures this reads "240 (0 to 239)". Zero is handled apart because pictures - 1
    // would wrap around.
    const std::string held = pictures == 0 ? std::string("none")
                                           : std::to_string(pictures) + " (0 to " + std::to_string(pictures - 1) + ")";
    g_logger.Write(kLornLogError, "OstrelSampleMapping: %s has no picture %llu: it holds %s",
                   Utf8(m_FilePath).c_str(), static_cast<unsigned long long>(sample), held.c_str());
    return result;
}

// Returns LORN_OK without an engine as well, so callers have to test m_Engine themselves. The
// cause is logged only the first time, but each later call still fails.
int32_t CScSampleProviderBase::RefuseUnparsed() {
    if (!m_Engine || m_ParseResult == 0) return LORN_OK;
    if (!m_RefusalLogged) {
        m_RefusalLogged = true;
        g_logger.Write(kLornLogError, "OstrelSampleMapping: %s cannot be read: %s", Utf8(m_FilePath).c_str(),
                       ParseCause().c_str());
    }
    return LORN_E_FAIL;
}

// Only the first path creates an engine. A later call changes the stored path while the existing
// engine stays with the file it was made for.
void CScSampleProviderBase::SetFilePath(const VeskString& path) {
    m_FilePath = path;
    if (!m_Engine) {
        MakeEngine();
    }
}

TrackVideoFormat* CScSampleProviderBase::GetVideoFormat(uint32_t track) const {
    return m_Engine ? m_Engine->GetVideoFormat(track) : nullptr;
}

TrackAudioFormat* CScSampleProviderBase::GetAudioFormat(uint32_t track) const {
    return m_Engine ? m_Engine->GetAudioFormat(track) : nullptr;
}

// ISampleProvider

int32_t CScSampleProviderBase::Setup(uint32_t track) {
    // Creates the engine if SetFilePath has not done so, and stops with the logged refusal if the
    // clip did not parse.
    return Guarded([&]() -> int32_t {
        if (!m_Engine) {
            MakeEngine();
        }
        if (const int32_t refused = RefuseUnparsed()) return refused;
        if (m_Engine->GetTrackType(track) == TrackInfo::kSound) {
            // Sound buffers are counted from 0 without the picture track, so track 1 uses buffer
            // 0.
            m_Engine->SetupAudioBuffer(track - 1, kAudioSlotLength);
        }
        return track < m_Engine->GetNumberOfTracks() ? LORN_OK : LORN_E_INVALIDARG;
    });
}

// Reads track, first sample and count from the buffer itself and checks them before any work
// starts. A track that is not sound goes to ProvidePicture, which asks the engine for track 0.
int32_t CScSampleProviderBase::ProvideSampleRange(IAVBuffer* buffer, uint32_t) {
    return Guarded([&]() -> int32_t {
        if (!m_Engine) return kNoEngine;
        if (buffer == nullptr) return LORN_E_INVALIDARG;
        uint32_t track = 0;
        uint64_t first = 0;
        uint64_t count = 0;
        if (const int32_t result = buffer->GetSampleRange(&track, &first, &count); result < 0) return result;
        if (track >= m_Engine->GetNumberOfTracks()) return LORN_E_INVALIDARG;
        // Gives the class a chance to refuse a range before the engine is asked; the version below
        // accepts any.
        if (const int32_t refused = CheckProvidedRange(track, first)) return refused;
        return m_Engine->GetTrackType(track) == TrackInfo::kSound ? ProvideAudio(buffer, track, first, count)
                                                                  : ProvidePicture(buffer, first, count);
    });
}

int32_t CScSampleProviderBase::CheckProvidedRange(uint32_t, uint64_t) const { return LORN_OK; }

// Delivers exactly one picture; any other count is out of bounds. A picture past the end is logged
// and refused before the engine is asked to decode it.
int32_t CScSampleProviderBase::ProvidePicture(IAVBuffer* buffer, uint64_t first, uint64_t count) {
    if (count != 1) return LORN_E_BOUNDS;
    if (first >= m_Engine->GetNumberOfSamples(0)) return NoSuchPicture(first, CScClipEngineBase::kNoSuchFrame);
    uint8_t* decoded = nullptr;
    uint64_t size = 0;
    if (const int32_t result = m_Engine->GetDecodedBuffer(&decoded, &size, 0, first, count); result != 0) {
        if (result == CScClipEngineBase::kFrameNotDelivered) {
            uint64_t byte = 0;
            // The cause and byte position are fetched before the release below, which gives the
            // failed frame back.
            const std::string failure = m_Engine->FrameFailure(0, first, &byte);
            g_logger.Write(kLornLogError,
                           "OstrelSampleMapping: %s: picture %llu (its element at byte %llu) is not delivered: %s",
                           Utf8(m_FilePath).c_str(), static_cast<unsigned long long>(first),
                           static_cast<unsigned long long>(byte), failure.c_str());
            // Asked for again, it is read and judged anew.
            m_Engine->ReleaseDecodeBuffer(0, first);
        }
        return result;
    }
    // The frame goes back to the engine however the delivery ends.
    struct Release {
        CScClipEngineBase* engine;
        uint64_t frame;
        ~Release() { engine->ReleaseDecodeBuffer(0, frame); }
    } release{m_Engine.get(), first};
    // `decoded` is borrowed from the engine until `release` runs on return, so DeliverPicture must
    // be done with the bytes by then. The guard also covers an exception thrown during delivery.
    return DeliverPicture(buffer, decoded, size);
}

// Lets the engine call back with the sound data, which is copied straight into the host's buffer.
// The reported length equals the copied length.
int32_t CScSampleProviderBase::ProvideAudio(IAVBuffer* buffer, uint32_t track, uint64_t first, uint64_t count) {
    uint8_t* bytes = nullptr;
    uint64_t size = 0;
    // Copied while the delivery holds the engine's sound lock: no later delivery regrows the slot
    // under the copy.
    return m_Engine->GetAudioDecodedBuffer(&bytes, &size, track, first, count,
                                           [buffer](const uint8_t* data, uint64_t length) {
                                               return FillHostBuffer(buffer, data, length, length, 1);
                                           });
}

// Sound tracks have nothing to cancel here and answer LORN_OK. For pictures, `first` has to exist;
// CScMXFFileTrelkit then cancels that one frame whatever the count.
int32_t CScSampleProviderBase::CancelSampleRange(uint32_t track, uint64_t first, uint64_t count, uint32_t) {
    return Guarded([&]() -> int32_t {
        if (!m_Engine) return kNoEngine;
        if (track != 0) return LORN_OK;
        if (first >= m_Engine->GetNumberOfSamples(0)) return LORN_E_INVALIDARG;
        m_Engine->CancelPrefetchRange(0, first, count);
        return LORN_OK;
    });
}

int32_t CScSampleProviderBase::CancelAllRanges() {
    return Guarded([&]() -> int32_t {
        if (!m_Engine) return kNoEngine;
        m_Engine->CancelAllPrefetchRange();
        return LORN_OK;
    });
}

// Cleaning up the picture track cancels all outstanding work; a sound track gives back its own
// buffer, numbered one below the track as in Setup. The answer is LORN_OK even when there is no
// engine.
int32_t CScSampleProviderBase::Cleanup(uint32_t track) {
    return Guarded([&]() -> int32_t {
        if (track == 0) {
            CancelAllRanges();
        } else if (m_Engine && m_Engine->GetTrackType(track) == TrackInfo::kSound) {
            m_Engine->ClearupAudioBuffer(track - 1);
        }
        return LORN_OK;
    });
}

// IUncompressedImageProvider

int32_t CScSampleProviderBase::GetNumberOfImageFormats(uint32_t, uint32_t* out) {
    if (out == nullptr) return LORN_E_INVALIDARG;
    *out = 1;
    return LORN_OK;
}

int32_t CScSampleProviderBase::GetImageFormatAttribute(uint32_t track, uint32_t, lornUID, ILornValue**) {
    return track != 0 ? kScWrongTrack : LORN_E_NOTIMPL;
}

int32_t CScSampleProviderBase::SetWorkingImageFormat(uint32_t track, uint32_t index) {
    if (track != 0) return kScWrongTrack;
    // One format is offered, so 0 is the only valid index.
    if (index != 0) return LORN_E_BOUNDS;
    m_WorkingImageFormat = index;
    return LORN_OK;
}

int32_t CScSampleProviderBase::SetWorkingImageQuality(uint32_t track, uint32_t quality) {
    if (track != 0) return kScWrongTrack;
    // Values above 100 are lowered to 100 and not refused: 150 is stored as 100.
    m_WorkingImageQuality = std::min(quality, 100u);
    return LORN_OK;
}

int32_t CScSampleProviderBase::GetWorkingImageBufferRequirements(uint32_t track, uint16_t* alignment,
                                                                 uint64_t* size) {
    if (track != 0) return kScWrongTrack;
    if (alignment) *alignment = kPictureAlignment;
    if (size) {
        // Asks for the size of sample 0, so this can fail without an engine, whereas a query for
        // the alignment alone succeeds.
        return GetSampleSize(0, 0, size);
    }
    return LORN_OK;
}

// IUncompressedAudioProvider

int32_t CScSampleProviderBase::GetNumberOfAudioFormats(uint32_t, uint32_t* out) {
    if (out == nullptr) return LORN_E_INVALIDARG;
    *out = 1;
    return LORN_OK;
}

// Hands out the block size through `first` and the bits per sample through `second`. The
// one-argument overload supplies the format and returns null when there is none.
int32_t CScSampleProviderBase::GetAudioFormat(uint32_t track, uint32_t index, _AudioSampleFormat* format,
                                              uint16_t* first, uint16_t* second) {
    if (index != 0) return LORN_E_BOUNDS;
    const TrackAudioFormat* audio = GetAudioFormat(track);
    if (audio == nullptr) return LORN_E_FAIL;  // no engine, or not a sound track
    if (format) *format = kAudioSampleFormat_A2CL;
    if (first) *first = static_cast<uint16_t>(audio->BlockAlign);
    if (second) *second = static_cast<uint16_t>(audio->QuantizationBits);
    return LORN_OK;
}

int32_t CScSampleProviderBase::GetAudioFormatAttribute(uint32_t, uint32_t, lornUID, ILornValue**) {
    return LORN_E_NOTIMPL;
}

int32_t CScSampleProviderBase::SetWorkingAudioFormat(uint32_t, uint32_t index) {
    if (index != 0) return LORN_E_BOUNDS;
    m_WorkingAudioFormat = index;
    return LORN_OK;
}

// ISampleMapping

uint32_t CScSampleProviderBase::GetNumberOfTracks() { return m_Engine ? m_Engine->GetNumberOfTracks() : 1; }

// The picture track counts as one channel; a sound track reports the channels of its audio format.
int32_t CScSampleProviderBase::GetNumberOfChannels(uint32_t track, uint32_t* out) {
    if (out == nullptr) return LORN_E_INVALIDARG;
    if (!m_Engine) return kNoEngine;
    if (track >= m_Engine->GetNumberOfTracks()) return LORN_E_INVALIDARG;
    *out = track == 0 ? 1 : m_Engine->GetTrack(track)->AudioFormat.Channels;
    return LORN_OK;
}

int32_t CScSampleProviderBase::GetNumberOfSamples(uint32_t track, uint64_t* out) {
    if (!m_Engine) return kNoEngine;
    // Tested before the arguments, so a clip that did not parse gives its logged refusal even when
    // the track number is wrong.
    if (const int32_t refused = RefuseUnparsed()) return refused;
    if (out == nullptr || track >= m_Engine->GetNumberOfTracks()) return LORN_E_INVALIDARG;
    *out = m_Engine->GetNumberOfSamples(track);
    return LORN_OK;
}

// Sound samples lie a fixed distance apart, such as 6 bytes for 24-bit stereo. A track without a
// sound format answers 0.
int32_t CScSampleProviderBase::GetSampleStride(uint32_t track, uint64_t* out) {
    if (!m_Engine) return kNoEngine;
    if (out == nullptr || track >= m_Engine->GetNumberOfTracks()) return LORN_E_INVALIDARG;
    const TrackAudioFormat* audio = m_Engine->GetAudioFormat(track);
    *out = audio != nullptr ? AudioSampleBytes(*audio) : 0;
    return LORN_OK;
}

// The sample number is not used, because the size is the same throughout a track. Track 0 takes
// its size from PictureSampleSize; another track without a sound format fails.
int32_t CScSampleProviderBase::GetSampleSize(uint32_t track, uint64_t, uint64_t* out) {
    if (out == nullptr) return LORN_E_INVALIDARG;
    if (!m_Engine) return kNoEngine;
    if (track >= m_Engine->GetNumberOfTracks()) return LORN_E_INVALIDARG;
    if (const TrackAudioFormat* audio = m_Engine->GetAudioFormat(track)) {
        *out = AudioSampleBytes(*audio);
        return LORN_OK;
    }
    return track == 0 ? PictureSampleSize(out) : LORN_E_FAIL;
}

// Finds the stored element that holds a sample, or null if none does. The element stays owned by
// the track's SampleMap, so the pointer must not be kept beyond the track list. The caller has to
// make sure that an engine exists.
const SAMPLEINFO* CScSampleProviderBase::AudioElement(uint32_t track, uint64_t sample) const {
    const int64_t element = m_Engine->FindAudioElement(track, sample);
    return element < 0 ? nullptr : m_Engine->GetTrack(track)->SampleMap[size_t(element)].get();
}

// Shared frame for the questions about a sample's place in its element: it checks the arguments,
// finds the element and lets `answer` compute the value. `answer` gets the element, how many
// samples into it the wanted one lies, and the bytes per sample.
template <class Answer>
int32_t CScSampleProviderBase::ElementAnswer(uint32_t track, uint64_t sample, uint64_t* out, Answer answer) const {
    if (!m_Engine) return kNoEngine;
    if (out == nullptr || track >= m_Engine->GetNumberOfTracks() || !m_Engine->IsValidSample(track, sample)) {
        return LORN_E_INVALIDARG;
    }
    // The picture track, and a sample no element holds, answer 0.
    *out = 0;
    if (const TrackAudioFormat* audio = m_Engine->GetAudioFormat(track)) {
        if (const SAMPLEINFO* element = AudioElement(track, sample)) {
            *out = answer(*element, sample - element->FirstSample, AudioSampleBytes(*audio));
        }
    }
    return LORN_OK;
}

// Sample 2010 in an element that starts with sample 2000 at byte 1000 lies 10 samples in; at 6
// bytes each its position is 1000 + 60 = 1060.
int32_t CScSampleProviderBase::GetSamplePosition(uint32_t track, uint64_t sample, uint64_t* out) {
    const auto position = [](const SAMPLEINFO& element, uint64_t within, uint64_t bytes) {
        return element.Offset + within * bytes;
    };
    const int32_t result = ElementAnswer(track, sample, out, position);
    // Where the host reads the sound from: no element is handed out before its key is seen to be
    // its track's.
    if (result == LORN_OK && m_Engine->GetAudioFormat(track) != nullptr) {
        // ElementAnswer does not tell which element it used, so it is looked up again for the key
        // check. If the check fails, the position already written is set back to 0.
        const int64_t element = m_Engine->FindAudioElement(track, sample);
        if (element >= 0 && !m_Engine->SoundElementKeyed(track, size_t(element))) {
            *out = 0;
            return LORN_E_FAIL;
        }
    }
    return result;
}

// Answers 0 for any sample: none is shifted in time against its number.
int32_t CScSampleProviderBase::GetSampleTemporalOffset(uint32_t, uint64_t, uint64_t* out) {
    if (out) *out = 0;
    return LORN_OK;
}

int32_t CScSampleProviderBase::GetSampleProperties(uint32_t track, uint64_t, uint64_t* properties, uint32_t* flags) {
    if (properties) *properties = track == 0 ? 0x401 : 0x4002;
    if (flags) *flags = 0;
    return LORN_OK;
}

int32_t CScSampleProviderBase::GetSampleDependency(uint32_t, uint64_t, uint32_t, uint64_t* out) {
    if (out) *out = 0;
    return LORN_OK;
}

// An encoded unit is the same as a sample here. The unit calls therefore pass on to the sample
// calls, or return the number they were given.
int32_t CScSampleProviderBase::GetNumberOfEncodedUnits(uint32_t track, uint64_t* out) {
    return GetNumberOfSamples(track, out);
}

int32_t CScSampleProviderBase::GetEncodedUnitStride(uint32_t track, uint64_t* out) {
    return GetSampleStride(track, out);
}

int32_t CScSampleProviderBase::GetEncodedUnitPosition(uint32_t track, uint64_t unit, uint64_t* out) {
    return GetSamplePosition(track, unit, out);
}

int32_t CScSampleProviderBase::GetEncodedUnitSizeInBytes(uint32_t track, uint64_t unit, uint64_t* out) {
    return GetSampleSize(track, unit, out);
}

// One unit holds one sample, which is what lets unit and sample numbers stand for each other.
int32_t CScSampleProviderBase::GetEncodedUnitSizeInSamples(uint32_t, uint64_t, uint64_t* out) {
    if (out) *out = 1;
    return LORN_OK;
}

int32_t CScSampleProviderBase::GetEncodedUnitFirstSample(uint32_t, uint64_t unit, uint64_t* out) {
    if (out) *out = unit;
    return LORN_OK;
}

int32_t CScSampleProviderBase::GetEncodedUnitContainingSample(uint32_t, uint64_t sample, uint64_t* out) {
    if (out) *out = sample;
    return LORN_OK;
}

int32_t CScSampleProviderBase::GetNumberOfContiguousSamples(uint32_t track, uint64_t sample, uint64_t* out) {
    // Tested ahead of the engine, so a null `out` gives LORN_E_INVALIDARG even without one;
    // ElementAnswer by itself would answer kNoEngine.
    if (out == nullptr) return LORN_E_INVALIDARG;
    return ElementAnswer(track, sample, out, [](const SAMPLEINFO& element, uint64_t within, uint64_t) {
        // Counts the wanted sample too: 10 samples into an element of 1920, 1910 remain.
        return element.SampleCount - within;
    });
}

// Bytes from the sample to the end of its element: 10 samples of 6 bytes into an element of 11520
// bytes leave 11460.
int32_t CScSampleProviderBase::GetNumberOfContiguousBytes(uint32_t track, uint64_t sample, uint64_t* out) {
    return ElementAnswer(track, sample, out, [](const SAMPLEINFO& element, uint64_t within, uint64_t bytes) {
        return element.Size - within * bytes;
    });
}

int32_t CScSampleProviderBase::GetNumberOfContiguousEncodedUnits(uint32_t track, uint64_t unit, uint64_t* out) {
    return GetNumberOfContiguousSamples(track, unit, out);
}

int32_t CScSampleProviderBase::RegisterSampleRangeHint(uint32_t, uint64_t, uint64_t, uint32_t*) { return LORN_OK; }

// Hints are accepted but not stored, so there is nothing to undo here.
int32_t CScSampleProviderBase::UnregisterSampleRangeHint(uint32_t) { return LORN_OK; }

// Null is refused, so a callback once set cannot be cleared through this call. Replacing one is
// logged as an error but still carried out. The callback is not passed on to the engine here.
int32_t CScSampleProviderBase::SetStorageCallback(IStorageCallback* callback) {
    if (callback == nullptr) return LORN_E_POINTER;
    if (m_StorageCallback != nullptr) {
        g_logger.Write(kLornLogError, "OstrelSampleMapping::SetStorageCallback.  Replacing existing callback.");
    }
    m_StorageCallback = callback;
    return LORN_OK;
}

}  // namespace Vesk::Impl
