/*
 * Answers sample mapping, sample delivery and image and audio format queries for one clip, in one
 * of two modes. When Forwarding() holds, calls go to the interfaces SetFilePath took from the
 * inner mapping, with picture numbers and counts adjusted where frame doubling applies. Otherwise
 * answers come from m_Layout, which LoadMXF fills, and pictures come from m_Reader. In that own
 * mode SetupWithFlags comes first, PrefetchSampleRange then requests pictures and
 * ProvideSampleRange collects them. Helpers report failure by throwing an int32_t result, so they
 * belong inside a Guarded lambda, which gives the caller a result code.
 */
#include "kivo_sample_provider.h"

#include "frame/lorn_bundle.h"
#include "frame/lorn_guard.h"
#include "frame/lorncheck.h"
#include "frame/lornids.h"
#include "kivo_component.h"

namespace Vesk::Impl {

namespace {

constexpr uint32_t kWorkingWidth = 1920;
constexpr uint32_t kWorkingHeight = 540;

// Own-mode queries that have no answer for the clip (no load, no audio, a zero duration, an
// entry past the list).
[[noreturn]] void NoAnswer() { throw static_cast<int32_t>(LORN_E_FAIL); }

// Refuses a null output pointer by throwing LORN_E_INVALIDARG, so a method can write through `out`
// straight after the call. Use it only inside a Guarded lambda.
template <class T>
void Require(T* out) {
    if (out == nullptr) {
        throw static_cast<int32_t>(LORN_E_INVALIDARG);
    }
}

}  // namespace

int32_t KivoSampleProvider::LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out) {
    return LornCreateComponent<KivoSampleProvider>(host, outer, iid, out);
}

// Ranges are cancelled before the reader is torn down. The cancel is repeated for as long as it
// answers kKivoCancelAgain; in own mode CancelAllRanges gives LORN_OK, so the loop ends after one
// call.
KivoSampleProvider::~KivoSampleProvider() {
    while (CancelAllRanges() == kKivoCancelAgain) {
    }
    m_Reader.Cleanup();
}

// Both host interfaces are required: the first query that fails ends the setup with its own
// result. Success codes other than LORN_OK are folded into LORN_OK.
int32_t KivoSampleProvider::InitializeInstance(ILornUnknown* host) {
    if (host == nullptr) {
        return LORN_E_POINTER;
    }
    int32_t result = host->QueryInterface(IID_ILornComponentFactory, m_Factory.OutArg());
    if (result < 0) {
        return result;
    }
    result = host->QueryInterface(IID_ILornConsole, m_Console.OutArg());
    return result < 0 ? result : LORN_OK;
}

// Each cast picks the base whose method table the caller expects, since the class has several
// interface bases and their pointers can differ. Ids not listed here go on to CLornUnknown.
int32_t KivoSampleProvider::InternalQueryInterface(const lornUID& iid, void** out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    if (IsEqualUID(iid, IID_ISampleMapping)) {
        return AnswerInterface(static_cast<ISampleMapping*>(this), out);
    }
    // Both ids get the same pointer, so ISampleProvider2 has to keep the methods of
    // ISampleProvider at its start.
    if (IsEqualUID(iid, IID_ISampleProvider) || IsEqualUID(iid, IID_ISampleProvider2)) {
        return AnswerInterface(static_cast<ISampleProvider2*>(this), out);
    }
    if (IsEqualUID(iid, IID_IUncompressedImageProvider)) {
        return AnswerInterface(static_cast<IUncompressedImageProvider*>(this), out);
    }
    if (IsEqualUID(iid, IID_IUncompressedAudioProvider)) {
        return AnswerInterface(static_cast<IUncompressedAudioProvider*>(this), out);
    }
    return CLornUnknown::InternalQueryInterface(iid, out);
}

// Stores the path on every call, but replaces the inner interfaces only for a mapping that is
// neither null nor the one already held. A null mapping therefore leaves an earlier inner mapping
// in place. All three interfaces must be present on a new mapping, as a failed query ends the call
// with an error.
int32_t KivoSampleProvider::SetFilePath(const VeskString& path, ISampleMapping* mapping) {
    return Guarded([&] {
        m_Path = path;
        if (mapping != nullptr && mapping != m_InnerMapping.get()) {
            m_InnerMapping = mapping;
            lorncheck(mapping->QueryInterface(IID_ISampleProvider, m_InnerProvider.OutArg()));
            lorncheck(mapping->QueryInterface(IID_IUncompressedImageProvider, m_InnerImage.OutArg()));
            lorncheck(mapping->QueryInterface(IID_IUncompressedAudioProvider, m_InnerAudio.OutArg()));
        }
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t KivoSampleProvider::LoadMXF() { return m_Layout.LoadMXF(m_Factory.get(), m_Path); }

// Bounds-checked access to the video partitions, where one partition is one encoded unit. An empty
// list refuses every unit. The reference points into m_Layout.videoList, so it must not be kept
// across Cleanup or another load.
const KivoPartitionEntry& KivoSampleProvider::VideoEntry(uint64_t unit) {
    if (unit >= m_Layout.videoList.size()) {
        throw static_cast<int32_t>(LORN_E_INVALIDARG);
    }
    return m_Layout.videoList[unit];
}

// Number of samples in one audio partition, taken from the first and applied to all of them. Zero
// and negative durations are refused before the cast to unsigned, so callers can divide by the
// result.
uint64_t KivoSampleProvider::AudioDuration() {
    if (m_Layout.audioList.empty() || !m_Layout.audioList.front().index) {
        NoAnswer();
    }
    const int64_t duration = m_Layout.audioList.front().index->GetDuration();
    if (duration <= 0) {
        NoAnswer();
    }
    return static_cast<uint64_t>(duration);
}

// Finds the audio partition that holds `sample` of `track` and sets `within` to the sample's place
// inside it. Audio tracks count from 1. With 4 channels and d = 100, sample 250 of track 2 gives q
// = 2, index = 1 + 2 * 4 = 9 and within = 50.
const KivoPartitionEntry& KivoSampleProvider::AudioEntry(uint32_t track, uint64_t sample, uint64_t& within) {
    const uint64_t d = AudioDuration();
    const uint64_t channels = m_Layout.parser ? m_Layout.parser->channelCount : 0;
    const uint64_t q = sample / d;
    // Audio partitions repeat in groups of one per track, each covering d samples.
    if (track == 0 || channels == 0 || q > (UINT64_MAX - (track - 1)) / channels) {
        NoAnswer();
    }
    // Cannot wrap: the test above refused track 0, which would make track - 1 wrap, and any q too
    // large for the sum to fit in 64 bits. The channel count was also checked there before being
    // used as a divisor.
    const uint64_t index = (track - 1) + q * channels;
    if (index >= m_Layout.audioList.size() || !m_Layout.audioList[index].index) {
        NoAnswer();
    }
    within = sample % d;
    return m_Layout.audioList[index];
}

// ISampleMapping

uint32_t KivoSampleProvider::GetNumberOfTracks() {
    if (Forwarding()) {
        return m_InnerMapping->GetNumberOfTracks();
    }
    return 0;
}

int32_t KivoSampleProvider::GetNumberOfChannels(uint32_t track, uint32_t* out) {
    return Guarded([&] {
        if (Forwarding()) {
            return m_InnerMapping->GetNumberOfChannels(track, out);
        }
        if (track == 0) {
            Require(out);
            *out = 1;
        }
        // The returns of a lambda without a stated return type must all have the same type, hence
        // the cast to int32_t here and in the other Guarded bodies.
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t KivoSampleProvider::GetNumberOfSamples(uint32_t track, uint64_t* out) {
    return Guarded([&] {
        if (Forwarding()) {
            const int32_t result = m_InnerMapping->GetNumberOfSamples(track, out);
            // With frame doubling each inner picture counts as two, so 100 inner pictures are
            // reported as 200. Audio counts stay as they are, and a failed call or a null `out` is
            // left to the inner result.
            if (result >= 0 && m_FrameDoubling && track == 0 && out != nullptr) {
                *out *= 2;
            }
            return result;
        }
        // Own mode counts pictures only, for track 0. Unlike the size and position queries, this
        // one does not load the clip, so the count is that of the last load.
        if (out == nullptr || track != 0) {
            return static_cast<int32_t>(LORN_E_INVALIDARG);
        }
        *out = m_Layout.totalVideoSamples;
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t KivoSampleProvider::GetSampleStride(uint32_t, uint64_t*) { return LORN_E_NOTIMPL; }

int32_t KivoSampleProvider::GetSampleSize(uint32_t track, uint64_t sample, uint64_t* out) {
    return Guarded([&] {
        if (Forwarding()) {
            return m_InnerMapping->GetSampleSize(track, Inner(track, sample), out);
        }
        Require(out);
        // Size and position queries may come before Setup or after Cleanup, so the clip is loaded
        // here when no file is open.
        if (!m_Layout.file) {
            LoadMXF();
        }
        // The edit unit size of the first audio partition stands for the whole clip; neither
        // `track` nor `sample` takes part in the answer.
        if (m_Layout.audioList.empty() || !m_Layout.audioList.front().index) {
            NoAnswer();
        }
        *out = m_Layout.audioList.front().index->GetEditUnitByteCount();
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t KivoSampleProvider::GetSamplePosition(uint32_t track, uint64_t sample, uint64_t* out) {
    return Guarded([&] {
        if (Forwarding()) {
            return m_InnerMapping->GetSamplePosition(track, Inner(track, sample), out);
        }
        Require(out);
        if (!m_Layout.file) {
            LoadMXF();
        }
        // Pictures have no byte position of their own here; for video, callers ask for the
        // position of the encoded unit instead.
        if (track == 0) {
            NoAnswer();
        }
        uint64_t within = 0;
        // The position is the start of the partition's data plus the whole edit units before the
        // sample. With data at 4096, 3 bytes per edit unit and within = 50, the result is 4096 +
        // 150 = 4246.
        const KivoPartitionEntry& entry = AudioEntry(track, sample, within);
        *out = entry.dataOffset + static_cast<uint64_t>(entry.index->GetEditUnitByteCount()) * within;
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t KivoSampleProvider::GetSampleTemporalOffset(uint32_t track, uint64_t sample, uint64_t* out) {
    if (Forwarding()) {
        return m_InnerMapping->GetSampleTemporalOffset(track, Inner(track, sample), out);
    }
    return LORN_E_FAIL;
}

int32_t KivoSampleProvider::GetSampleProperties(uint32_t track, uint64_t sample, uint64_t* properties,
                                                uint32_t* flags) {
    if (Forwarding()) {
        return m_InnerMapping->GetSampleProperties(track, Inner(track, sample), properties, flags);
    }
    return LORN_E_FAIL;
}

int32_t KivoSampleProvider::GetSampleDependency(uint32_t track, uint64_t sample, uint32_t kind, uint64_t* out) {
    if (Forwarding()) {
        return m_InnerMapping->GetSampleDependency(track, Inner(track, sample), kind, out);
    }
    return LORN_E_FAIL;
}

int32_t KivoSampleProvider::GetNumberOfEncodedUnits(uint32_t track, uint64_t* out) {
    return Guarded([&] {
        if (Forwarding()) {
            const int32_t result = m_InnerMapping->GetNumberOfEncodedUnits(track, out);
            // Counts double under the same conditions as in GetNumberOfSamples, so units and
            // samples of track 0 stay in step for the caller.
            if (result >= 0 && m_FrameDoubling && track == 0 && out != nullptr) {
                *out *= 2;
            }
            return result;
        }
        Require(out);
        *out = m_Layout.videoList.size();
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t KivoSampleProvider::GetEncodedUnitStride(uint32_t track, uint64_t* out) {
    if (Forwarding()) {
        return m_InnerMapping->GetEncodedUnitStride(track, out);
    }
    return LORN_E_FAIL;
}

int32_t KivoSampleProvider::GetEncodedUnitPosition(uint32_t track, uint64_t unit, uint64_t* out) {
    return Guarded([&] {
        if (Forwarding()) {
            return m_InnerMapping->GetEncodedUnitPosition(track, Inner(track, unit), out);
        }
        // Own mode has encoded units only for track 0. Other tracks return LORN_OK before `out` is
        // checked or written.
        if (track != 0) {
            return static_cast<int32_t>(LORN_OK);
        }
        Require(out);
        *out = VideoEntry(unit).dataOffset;
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t KivoSampleProvider::GetEncodedUnitSizeInBytes(uint32_t track, uint64_t unit, uint64_t* out) {
    return Guarded([&] {
        if (Forwarding()) {
            return m_InnerMapping->GetEncodedUnitSizeInBytes(track, Inner(track, unit), out);
        }
        if (track != 0) {
            return static_cast<int32_t>(LORN_OK);
        }
        Require(out);
        *out = VideoEntry(unit).dataSize;
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t KivoSampleProvider::GetEncodedUnitSizeInSamples(uint32_t track, uint64_t unit, uint64_t* out) {
    return Guarded([&] {
        if (Forwarding()) {
            return m_InnerMapping->GetEncodedUnitSizeInSamples(track, Inner(track, unit), out);
        }
        Require(out);
        // The length of a unit is the duration its own index gives, so units are not assumed to be
        // equally long here.
        const KivoPartitionEntry& entry = VideoEntry(unit);
        if (!entry.index) {
            NoAnswer();
        }
        *out = static_cast<uint64_t>(entry.index->GetDuration());
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t KivoSampleProvider::GetEncodedUnitFirstSample(uint32_t track, uint64_t unit, uint64_t* out) {
    return Guarded([&] {
        if (Forwarding()) {
            return m_InnerMapping->GetEncodedUnitFirstSample(track, unit, out);
        }
        Require(out);
        // Called only for its range check: the entry used below is the preceding one, which would
        // let a unit just past the end through.
        VideoEntry(unit);
        // The first sample is the unit number times the duration of the unit before it, which
        // takes all earlier units to be equally long. The unit's own duration is not used, so a
        // shorter last unit still gets the right start. With 50 pictures per unit, unit 3 starts
        // at 150. Unit 0 looks at itself and gives 0.
        const KivoPartitionEntry& before = VideoEntry(unit == 0 ? 0 : unit - 1);
        if (!before.index) {
            NoAnswer();
        }
        *out = unit * static_cast<uint64_t>(before.index->GetDuration());
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t KivoSampleProvider::GetEncodedUnitContainingSample(uint32_t track, uint64_t sample, uint64_t* out) {
    return Guarded([&] {
        if (Forwarding()) {
            return m_InnerMapping->GetEncodedUnitContainingSample(track, sample, out);
        }
        if (track != 0) {
            return static_cast<int32_t>(LORN_OK);
        }
        Require(out);
        if (!m_Layout.parser) {
            NoAnswer();
        }
        // Only clips with a frame rate base of 25 or 30 get an answer; other values are refused as
        // an invalid argument.
        const uint16_t base = m_Layout.parser->frameRateBase;
        if (base != 25 && base != 30) {
            return static_cast<int32_t>(LORN_E_INVALIDARG);
        }
        // The first unit's duration is the divisor below, so it must exist and be positive. With
        // 50 pictures per unit, sample 149 falls in unit 2 and sample 150 in unit 3.
        if (m_Layout.videoList.empty() || !m_Layout.videoList.front().index ||
            m_Layout.videoList.front().index->GetDuration() <= 0) {
            NoAnswer();
        }
        *out = sample / static_cast<uint64_t>(m_Layout.videoList.front().index->GetDuration());
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t KivoSampleProvider::GetNumberOfContiguousSamples(uint32_t track, uint64_t sample, uint64_t* out) {
    return Guarded([&] {
        if (Forwarding()) {
            return m_InnerMapping->GetNumberOfContiguousSamples(track, Inner(track, sample), out);
        }
        Require(out);
        if (!m_Layout.file) {
            LoadMXF();
        }
        if (track == 0) {
            NoAnswer();
        }
        // Samples of a track are contiguous up to the end of their partition. With d = 100, sample
        // 250 leaves 50 and sample 200 leaves the full 100, so the answer is never 0.
        const uint64_t d = AudioDuration();
        *out = d - sample % d;
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t KivoSampleProvider::GetNumberOfContiguousBytes(uint32_t track, uint64_t sample, uint64_t* out) {
    return Guarded([&] {
        if (Forwarding()) {
            return m_InnerMapping->GetNumberOfContiguousBytes(track, Inner(track, sample), out);
        }
        Require(out);
        if (track == 0) {
            if (!m_Layout.file) {
                LoadMXF();
            }
            NoAnswer();
        }
        uint64_t samples = 0;
        uint64_t size = 0;
        // Both calls are public methods that return a result code, so lorncheck is needed to turn
        // a failure into an early end. Starting from sample 250 with d = 100 and 3 bytes per
        // sample, the answer is 50 * 3 = 150 bytes.
        lorncheck(GetNumberOfContiguousSamples(track, sample, &samples));
        lorncheck(GetSampleSize(track, sample, &size));
        *out = samples * size;
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t KivoSampleProvider::GetNumberOfContiguousEncodedUnits(uint32_t track, uint64_t unit, uint64_t* out) {
    if (Forwarding()) {
        return m_InnerMapping->GetNumberOfContiguousEncodedUnits(track, unit, out);
    }
    return LORN_E_FAIL;
}

int32_t KivoSampleProvider::RegisterSampleRangeHint(uint32_t track, uint64_t first, uint64_t count,
                                                    uint32_t* hintId) {
    if (Forwarding()) {
        return m_InnerMapping->RegisterSampleRangeHint(track, first, count, hintId);
    }
    // Own mode keeps no hints: the call is logged and accepted, and unregistering does the same.
    g_logger.Write(kLornLogTrace, "KivoSampleProvider(%p)::RegisterSampleRangeHint (%d)(%d,%llu,%d)",
                   static_cast<void*>(this), static_cast<int>(track), static_cast<int>(first),
                   static_cast<unsigned long long>(count), hintId != nullptr ? static_cast<int>(*hintId) : 0);
    return LORN_OK;
}

int32_t KivoSampleProvider::UnregisterSampleRangeHint(uint32_t hintId) {
    if (Forwarding()) {
        return m_InnerMapping->UnregisterSampleRangeHint(hintId);
    }
    g_logger.Write(kLornLogTrace, "KivoSampleProvider(%p)::UnregisterSampleRangeHint (%d)", static_cast<void*>(this),
                   static_cast<int>(hintId));
    return LORN_OK;
}

int32_t KivoSampleProvider::SetStorageCallback(IStorageCallback* callback) {
    if (Forwarding()) {
        return m_InnerMapping->SetStorageCallback(callback);
    }
    return LORN_E_FAIL;
}

// ISampleProvider2

int32_t KivoSampleProvider::Setup(uint32_t track) { return SetupWithFlags(track, 0); }

// Own mode loads the clip and then hands its parts to the reader. `flags` reach only the reader;
// the inner provider is set up through plain Setup without them.
int32_t KivoSampleProvider::SetupWithFlags(uint32_t track, uint64_t flags) {
    return Guarded([&] {
        if (Forwarding()) {
            return m_InnerProvider->Setup(track);
        }
        g_logger.Write(kLornLogTrace, "KivoSampleProvider(%p)::Setup track=%d", static_cast<void*>(this),
                       static_cast<int>(track));
        // Has to come before the reader's setup, which takes the file, the pack length and the
        // parser out of the loaded layout.
        LoadMXF();
        // The reader gets plain pointers to the file and parser that m_Layout owns. Cleanup must
        // therefore stop the reader before it releases the file.
        m_Reader.Setup(m_Factory.get(), static_cast<ISampleMapping*>(this), m_Layout.file.get(),
                       m_Layout.partitionPackLength, m_Layout.parser.get(), flags);
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t KivoSampleProvider::PrefetchSampleRange(uint32_t track, uint64_t first, uint64_t count, uint32_t flags) {
    return PrefetchSampleRangeWithPlayRate(track, first, count, flags, 1.0f);
}

// Queues pictures with the reader in own mode. Audio requests succeed without queuing anything.
// The inner provider is called without `rate`, which only the own reader uses.
int32_t KivoSampleProvider::PrefetchSampleRangeWithPlayRate(uint32_t track, uint64_t first, uint64_t count,
                                                            uint32_t flags, float rate) {
    return Guarded([&] {
        if (Forwarding()) {
            return m_InnerProvider->PrefetchSampleRange(track, first, count, flags);
        }
        // A picture past the clip's last is refused here, where it is known which one was asked.
        if (track == 0 && m_Layout.file && first >= m_Layout.totalVideoSamples) {
            // The conversion works on a copy, so m_Path keeps the form it was given in. The null
            // test further down is needed because %s must not be given a null pointer.
            VeskString path(m_Path);
            path.ConvertTo(kLornUTF8);
            g_logger.Write(kLornLogError,
                           "Kivo Plugin: cannot read picture %llu of the MXF file %s: it holds %llu pictures.  %s (%d)",
                           static_cast<unsigned long long>(first), path.GetUTF8String() ? path.GetUTF8String() : "",
                           static_cast<unsigned long long>(m_Layout.totalVideoSamples), "KivoSampleProvider",
                           __LINE__);
            return static_cast<int32_t>(LORN_E_INVALIDARG);
        }
        // Only `first` was checked against the clip's length, and only if a file is open. In a
        // clip of 100 pictures 99 is the last accepted start, and a `count` that runs past the end
        // is passed on unchanged.
        if (track == 0) {
            m_Reader.RequestSample(track, first, count, rate);
        }
        return static_cast<int32_t>(LORN_OK);
    });
}

// In own mode the reader fills the buffer, and a false answer becomes kKivoFrameNotReady. In
// forwarding mode with frame doubling, the buffer is renumbered for the inner provider and then
// set back.
int32_t KivoSampleProvider::ProvideSampleRange(IAVBuffer* buffer, uint32_t track) {
    if (buffer == nullptr) {
        return LORN_E_INVALIDARG;
    }
    return Guarded([&] {
        if (!Forwarding()) {
            return m_Reader.ProvideSample(buffer) ? static_cast<int32_t>(LORN_OK) : kKivoFrameNotReady;
        }
        uint32_t bufferTrack = 0;
        uint64_t first = 0;
        uint64_t count = 0;
        lorncheck(buffer->GetSampleRange(&bufferTrack, &first, &count));
        if (!m_InnerProvider) {
            return static_cast<int32_t>(LORN_E_POINTER);
        }
        // The track recorded in the buffer decides about doubling, not the `track` argument.
        // Without doubling, the buffer goes through with its range untouched.
        if (!(m_FrameDoubling && bufferTrack == 0)) {
            return m_InnerProvider->ProvideSampleRange(buffer, track);
        }
        // The inner clip holds half as many pictures, so outer pictures 6 and 7 both ask for inner
        // picture 3. `count` is kept as it is.
        lorncheck(buffer->SetSampleRange(0, first / 2, count));
        const int32_t result = m_InnerProvider->ProvideSampleRange(buffer, track);
        // Puts the caller's numbering back whether or not the inner call succeeded; otherwise
        // picture 7 would come back labelled 3. The result of this call is not looked at, so the
        // inner provider's result is what the caller gets.
        buffer->SetSampleRange(0, first, count);
        return result;
    });
}

int32_t KivoSampleProvider::CancelSampleRange(uint32_t track, uint64_t first, uint64_t count, uint32_t flags) {
    return Guarded([&] {
        // Nothing is cancelled in own mode: requests already given to m_Reader stay there, and the
        // caller is told LORN_OK.
        return Forwarding() ? m_InnerProvider->CancelSampleRange(track, first, count, flags)
                            : static_cast<int32_t>(LORN_OK);
    });
}

int32_t KivoSampleProvider::CancelAllRanges() {
    return Guarded([&] {
        return Forwarding() ? m_InnerProvider->CancelAllRanges() : static_cast<int32_t>(LORN_OK);
    });
}

int32_t KivoSampleProvider::Cleanup(uint32_t track) {
    return Guarded([&] {
        if (Forwarding()) {
            return m_InnerProvider->Cleanup(track);
        }
        g_logger.Write(kLornLogTrace, "KivoSampleProvider(%p)::Cleanup track=%d", static_cast<void*>(this),
                       static_cast<int>(track));
        // The reader goes first because it was set up with a plain pointer to the file that is
        // closed and released next.
        m_Reader.Cleanup();
        if (m_Layout.file) {
            m_Layout.file->Close();
            // An empty file pointer marks the clip as not loaded. The next size or position query
            // then loads it again, and the prefetch range check is skipped until that happens.
            m_Layout.file.reset();
        }
        m_Layout.videoList.clear();
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t KivoSampleProvider::SetSampleProviderParameter(lornUID, ILornValue*) { return LORN_OK; }

// IUncompressedImageProvider

int32_t KivoSampleProvider::GetNumberOfImageFormats(uint32_t track, uint32_t* out) {
    // The format methods run without Guarded, so a missing inner interface is tested for and
    // answered with LORN_E_POINTER.
    if (Forwarding()) {
        return m_InnerImage ? m_InnerImage->GetNumberOfImageFormats(track, out) : LORN_E_POINTER;
    }
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    *out = 1;
    return LORN_OK;
}

int32_t KivoSampleProvider::GetImageFormat(uint32_t track, uint32_t index, _PixelFormat* pixelFormat,
                                           _ChromaSubSampling* chroma, _ComponentType* componentType,
                                           _ComponentRangeType* range, _ColorSpace* colorSpace,
                                           _TemporalFieldOrder* fieldOrder, _FrameBufferLayout* layout,
                                           _BufferLineOrientation* orientation, lornUID* formatId) {
    if (Forwarding()) {
        return m_InnerImage ? m_InnerImage->GetImageFormat(track, index, pixelFormat, chroma, componentType, range,
                                                           colorSpace, fieldOrder, layout, orientation, formatId)
                            : LORN_E_POINTER;
    }
    // Every description pointer must be given, and all are checked before the first write, so a
    // refused call changes nothing. `formatId` is not checked because own mode never writes to it.
    if (pixelFormat == nullptr || chroma == nullptr || componentType == nullptr || range == nullptr ||
        colorSpace == nullptr || fieldOrder == nullptr || layout == nullptr || orientation == nullptr) {
        return LORN_E_INVALIDARG;
    }
    *pixelFormat = kPixelFormat_YCbCr;
    *chroma = kChromaSubSampling_422;
    *componentType = kComponentType_10BitPacked;
    *range = kComponentRange_Video;
    *colorSpace = kColorSpace_4;
    *fieldOrder = kFieldOrder_Interlaced;
    *layout = kFrameBufferLayout_Frame;
    *orientation = kLineOrientation_TopDown;
    return LORN_OK;
}

int32_t KivoSampleProvider::GetImageFormatAttribute(uint32_t, uint32_t, lornUID, ILornValue**) {
    return LORN_E_NOTIMPL;
}

int32_t KivoSampleProvider::SetWorkingImageFormat(uint32_t track, uint32_t index) {
    if (Forwarding()) {
        return m_InnerImage ? m_InnerImage->SetWorkingImageFormat(track, index) : LORN_E_POINTER;
    }
    // Own mode offers a single image format, so index 0 is the only one in bounds.
    return index != 0 ? LORN_E_BOUNDS : LORN_OK;
}

int32_t KivoSampleProvider::SetWorkingImageQuality(uint32_t track, uint32_t quality) {
    if (Forwarding()) {
        return m_InnerImage ? m_InnerImage->SetWorkingImageQuality(track, quality) : LORN_E_POINTER;
    }
    // The quality value itself has no effect in own mode; only the track is checked.
    return track != 0 ? kKivoWrongTrack : LORN_OK;
}

int32_t KivoSampleProvider::SetWorkingImageScale(uint32_t track, float scale) {
    if (Forwarding()) {
        return m_InnerImage ? m_InnerImage->SetWorkingImageScale(track, scale) : LORN_E_POINTER;
    }
    // Any scale is accepted without effect: GetWorkingImageSize goes on reporting the same fixed
    // size.
    return LORN_OK;
}

int32_t KivoSampleProvider::GetWorkingImageSize(uint32_t track, uint32_t* width, uint32_t* height) {
    if (Forwarding()) {
        return m_InnerImage ? m_InnerImage->GetWorkingImageSize(track, width, height) : LORN_E_POINTER;
    }
    // The track is tested before the pointers, so a wrong track gives kKivoWrongTrack even when
    // the pointers are null.
    if (track != 0) {
        return kKivoWrongTrack;
    }
    if (width == nullptr || height == nullptr) {
        return LORN_E_INVALIDARG;
    }
    *width = kWorkingWidth;
    *height = kWorkingHeight;
    return LORN_OK;
}

int32_t KivoSampleProvider::GetWorkingImageBufferRequirements(uint32_t track, uint16_t* alignment, uint64_t* size) {
    if (Forwarding()) {
        return m_InnerImage ? m_InnerImage->GetWorkingImageBufferRequirements(track, alignment, size)
                            : LORN_E_POINTER;
    }
    return LORN_E_FAIL;
}

// IUncompressedAudioProvider

int32_t KivoSampleProvider::GetNumberOfAudioFormats(uint32_t track, uint32_t* out) {
    if (Forwarding()) {
        return m_InnerAudio ? m_InnerAudio->GetNumberOfAudioFormats(track, out) : LORN_E_POINTER;
    }
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    *out = 1;
    return LORN_OK;
}

int32_t KivoSampleProvider::GetAudioFormat(uint32_t track, uint32_t index, _AudioSampleFormat* format,
                                           uint16_t* first, uint16_t* second) {
    if (Forwarding()) {
        return m_InnerAudio ? m_InnerAudio->GetAudioFormat(track, index, format, first, second) : LORN_E_POINTER;
    }
    if (index != 0) {
        return LORN_E_BOUNDS;
    }
    if (format == nullptr || first == nullptr || second == nullptr) {
        return LORN_E_INVALIDARG;
    }
    const int16_t bits = m_Layout.parser ? m_Layout.parser->bitsPerSample : 0;
    *format = kAudioSampleFormat_A2CB;
    *first = static_cast<uint16_t>(bits);
    *second = static_cast<uint16_t>(bits);
    return LORN_E_FAIL;
}

int32_t KivoSampleProvider::GetAudioFormatAttribute(uint32_t, uint32_t, lornUID, ILornValue**) {
    return LORN_E_NOTIMPL;
}

int32_t KivoSampleProvider::SetWorkingAudioFormat(uint32_t track, uint32_t index) {
    if (Forwarding()) {
        return m_InnerAudio ? m_InnerAudio->SetWorkingAudioFormat(track, index) : LORN_E_POINTER;
    }
    // As with images, own mode lists one audio format, so any index but 0 is out of bounds. The
    // choice is not stored.
    return index != 0 ? LORN_E_BOUNDS : LORN_OK;
}

}  // namespace Vesk::Impl
