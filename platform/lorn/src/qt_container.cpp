// The host's QuickTime container: tells whether a MOV or MP4 file can be served, builds its AAF
// view and hands out a sample mapping that also delivers decoded pictures and sound.
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "aaf/AAF.h"
#include "components.h"
#include "file_container.h"
#include "indexed_mapping.h"
#include "frame/vesk_interfaces.h"
#include "lorn/lorn_ids.h"
#include "lorn/quicktime.h"
#include "qt_aaf.h"
#include "qt_media.h"
#include "refcounted.h"

namespace lorn {

namespace {

using qt::Facts;

// Sample properties as the host reads them (as the generic MXF container answers them).
constexpr uint64_t kPropertyPresent = 0x1;
// An entry is marked with one of these two, by its key flag: intra for a key entry, forward for
// one that is not.
constexpr uint64_t kPropertyIntra = 0x400;
constexpr uint64_t kPropertyForward = 0x800;
constexpr uint32_t kDependsOnOthers = 2;
// Used both for allocating the sample memory and in the requirements reported to the host, so the
// two agree. It must fit the 16 bits of that report.
constexpr uint32_t kBufferAlignment = 512;

// One clip: the AAF file, owned with one reference.
class Clips final : public RefCounted<Vesk::IAAFClips> {
public:
    // Takes over the caller's reference without adding one; the destructor gives it back.
    explicit Clips(IAAFFile* file) : m_File(file) {}
    ~Clips() override { m_File->Release(); }

    int32_t QueryInterface(const lornUID& iid, void** out) override { return Answer(iid, out, id::IID_IAAFClips); }
    uint32_t Count() override { return 1; }
    int32_t GetMetadata(uint32_t index, IAAFFile** out) override {
        if (out == nullptr) {
            return LORN_E_POINTER;
        }
        *out = nullptr;
        if (index != 0) {
            return LORN_E_BOUNDS;
        }
        // The caller gets a reference of its own and must release it; the file stays valid for
        // that caller even after this object is gone.
        m_File->AddRef();
        *out = m_File;
        return LORN_OK;
    }

private:
    IAAFFile* m_File;
};

// Serves one clip's packet table and its decoded samples through four interfaces on a single
// object with a single reference count. The facts are constant and read without a lock; the
// decoders change as they work and are used under m_Lock.
class Mapping final : public IndexedSampleMapping<Vesk::ISampleMapping>,
                      public Vesk::ISampleProvider2,
                      public Vesk::IUncompressedImageProvider,
                      public Vesk::IUncompressedAudioProvider {
public:
    // Makes one decoder per track at the same index, so a track number checked against the facts
    // is also valid for m_Decoders.
    explicit Mapping(std::shared_ptr<const Facts> facts) : m_Facts(std::move(facts)) {
        for (uint32_t track = 0; track < m_Facts->tracks.size(); ++track) {
            m_Decoders.push_back(std::make_unique<qt::Decoder>(m_Facts, track));
        }
    }

    int32_t QueryInterface(const lornUID& iid, void** out) override {
        if (out == nullptr) {
            return LORN_E_POINTER;
        }
        *out = nullptr;
        // Each interface is a separate base with its own address, so the pointer must be cast to
        // the matching base before it goes into the untyped out. ILornUnknown is answered with the
        // ISampleMapping base each time, which gives the object one stable identity.
        if (iid == id::IID_ILornUnknown || iid == id::IID_ISampleMapping) {
            *out = static_cast<Vesk::ISampleMapping*>(this);
        } else if (iid == id::IID_ISampleProvider || iid == id::IID_ISampleProvider2) {
            *out = static_cast<Vesk::ISampleProvider2*>(this);
        } else if (iid == id::IID_IUncompressedImageProvider) {
            *out = static_cast<Vesk::IUncompressedImageProvider*>(this);
        } else if (iid == id::IID_IUncompressedAudioProvider) {
            *out = static_cast<Vesk::IUncompressedAudioProvider*>(this);
        } else {
            return LORN_E_NOINTERFACE;
        }
        AddRef();
        return LORN_OK;
    }
    uint32_t AddRef() override { return m_Refs.fetch_add(1) + 1; }
    uint32_t Release() override {
        // The new count is kept in a local because no member may be read once the object is
        // deleted. fetch_sub returns the old value, hence the - 1.
        const uint32_t left = m_Refs.fetch_sub(1) - 1;
        if (left == 0) {
            delete this;
        }
        return left;
    }

    // ISampleMapping: track 0 the picture, tracks 1.. the sound streams; one sample per packet.
    uint32_t GetNumberOfTracks() override { return static_cast<uint32_t>(m_Facts->tracks.size()); }
    int32_t GetNumberOfChannels(uint32_t track, uint32_t* out) override {
        if (track >= m_Facts->tracks.size() || out == nullptr) {
            return LORN_E_INVALIDARG;
        }
        *out = m_Facts->tracks[track].channels;
        return LORN_OK;
    }
    int32_t GetNumberOfSamples(uint32_t track, uint64_t* out) override {
        if (track >= m_Facts->tracks.size() || out == nullptr) {
            return LORN_E_INVALIDARG;
        }
        *out = m_Facts->tracks[track].entries.size();
        return LORN_OK;
    }
    // The lookups by sample share Find, which checks the track, the out pointer and the sample
    // before anything is written. A bad track or null pointer gives LORN_E_INVALIDARG, a sample
    // past the end LORN_E_BOUNDS.
    int32_t GetSampleSize(uint32_t track, uint64_t sample, uint64_t* out) override {
        const qt::Entry* entry = nullptr;
        if (const int32_t result = Find(track, sample, out, &entry); result != LORN_OK) {
            return result;
        }
        *out = entry->size;
        return LORN_OK;
    }
    int32_t GetSamplePosition(uint32_t track, uint64_t sample, uint64_t* out) override {
        const qt::Entry* entry = nullptr;
        if (const int32_t result = Find(track, sample, out, &entry); result != LORN_OK) {
            return result;
        }
        *out = entry->position;
        return LORN_OK;
    }
    int32_t GetSampleTemporalOffset(uint32_t, uint64_t, uint64_t*) override { return LORN_E_NOTIMPL; }
    // A key sample answers 0x401 with flags 0, another one 0x801 with flags 2. The properties
    // pointer is required, the flags pointer may be null.
    int32_t GetSampleProperties(uint32_t track, uint64_t sample, uint64_t* properties, uint32_t* flags) override {
        const qt::Entry* entry = nullptr;
        if (const int32_t result = Find(track, sample, properties, &entry); result != LORN_OK) {
            return result;
        }
        *properties = kPropertyPresent | (entry->key ? kPropertyIntra : kPropertyForward);
        if (flags != nullptr) {
            *flags = entry->key ? 0 : kDependsOnOthers;
        }
        return LORN_OK;
    }
    // Counts the samples from this one to the track's end, itself included: sample 40 of 100 gives
    // 60. Gaps between their bytes play no part here; GetNumberOfContiguousBytes looks at those.
    int32_t GetNumberOfContiguousSamples(uint32_t track, uint64_t sample, uint64_t* out) override {
        const qt::Entry* entry = nullptr;
        if (const int32_t result = Find(track, sample, out, &entry); result != LORN_OK) {
            return result;
        }
        *out = m_Facts->tracks[track].entries.size() - sample;
        return LORN_OK;
    }
    // Bytes from the sample's first one on without a gap (the next sample of the track begins
    // where this one ends).
    int32_t GetNumberOfContiguousBytes(uint32_t track, uint64_t sample, uint64_t* out) override {
        const qt::Entry* entry = nullptr;
        if (const int32_t result = Find(track, sample, out, &entry); result != LORN_OK) {
            return result;
        }
        const std::vector<qt::Entry>& entries = m_Facts->tracks[track].entries;
        uint64_t bytes = entry->size;
        // With entries at 1000 (200 bytes), 1200 (300 bytes) and 1600, sample 0 gives 200 + 300 =
        // 500: the second begins where the first ends, the third does not. The last sample of a
        // track gives just its own size. The walk takes longer the longer the unbroken run is.
        for (size_t at = static_cast<size_t>(sample); at + 1 < entries.size(); ++at) {
            if (entries[at + 1].position != entries[at].position + entries[at].size) {
                break;
            }
            bytes += entries[at + 1].size;
        }
        *out = bytes;
        return LORN_OK;
    }

    // ISampleProvider2: samples are decoded when the host asks for them.
    int32_t Setup(uint32_t track) override { return track < m_Facts->tracks.size() ? LORN_OK : LORN_E_INVALIDARG; }
    // Starts no work and only checks the track; the decoding happens inside ProvideSampleRange.
    int32_t PrefetchSampleRange(uint32_t track, uint64_t, uint64_t, uint32_t) override { return Setup(track); }
    // Pictures: `count` pictures of 8-bit planar 4:2:0 from the buffer's first sample on; sound:
    // the 16-bit PCM of `count` packets, channels interleaved.
    int32_t ProvideSampleRange(Vesk::IAVBuffer* buffer, uint32_t track) override {
        if (buffer == nullptr) {
            return LORN_E_POINTER;
        }
        uint32_t bufferTrack = 0;
        uint64_t first = 0;
        uint64_t count = 0;
        // Only negative results count as failure here, so other success codes of the host's buffer
        // pass.
        if (const int32_t result = buffer->GetSampleRange(&bufferTrack, &first, &count); result < 0) {
            return result;
        }
        // The buffer names its own track, which must agree with the argument. The range check also
        // protects the index into m_Decoders below.
        if (bufferTrack != track || track >= m_Facts->tracks.size()) {
            return LORN_E_INVALIDARG;
        }
        // Decoding goes into a local vector first, so the size is known before the host's memory
        // is allocated, and a failed decode leaves that memory untouched.
        std::vector<uint8_t> bytes;
        {
            // One lock serves all decoders, so requests for different tracks decode one after the
            // other. It is released before the calls into the host's buffer, which therefore never
            // run under it.
            std::lock_guard<std::mutex> lock(m_Lock);
            if (const int32_t result = m_Decoders[track]->Decode(first, count, &bytes); result != LORN_OK) {
                return result;
            }
        }
        ILornBuffer* memory = nullptr;
        // A success that comes without a memory object is turned into LORN_E_POINTER, since the
        // steps below use the pointer.
        if (const int32_t result = buffer->GetMemory(&memory); result < 0 || memory == nullptr) {
            return result < 0 ? result : LORN_E_POINTER;
        }
        // From here on errors are kept in result instead of returned at once, so that each path
        // reaches the Release below.
        int32_t result = memory->Allocate(bytes.size(), kBufferAlignment);
        void* data = nullptr;
        if (result == LORN_OK) {
            result = memory->GetData(&data);
        }
        if (result == LORN_OK && data != nullptr) {
            std::copy(bytes.begin(), bytes.end(), static_cast<uint8_t*>(data));
            // Comes after the copy, so the buffer is not marked as filled before the bytes are in
            // place.
            result = memory->SetState(kLornBufferFilled, bytes.size(), 0);
        }
        memory->Release();
        return result;
    }
    // There is nothing to cancel, as no request outlives its ProvideSampleRange call; only the
    // track is checked.
    int32_t CancelSampleRange(uint32_t track, uint64_t, uint64_t, uint32_t) override { return Setup(track); }
    int32_t CancelAllRanges() override { return LORN_OK; }
    int32_t Cleanup(uint32_t track) override {
        if (track >= m_Facts->tracks.size()) {
            return LORN_E_INVALIDARG;
        }
        // Without the lock, Reset could change a decoder while ProvideSampleRange is using it on
        // another thread.
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Decoders[track]->Reset();
        return LORN_OK;
    }
    // The flags are ignored; the call answers like Setup.
    int32_t SetupWithFlags(uint32_t track, uint64_t) override { return Setup(track); }
    int32_t SetSampleProviderParameter(lornUID, ILornValue*) override { return LORN_E_NOTIMPL; }
    int32_t PrefetchSampleRangeWithPlayRate(uint32_t track, uint64_t, uint64_t, uint32_t, float) override {
        return Setup(track);
    }

    // IUncompressedImageProvider: one form, 8-bit planar 4:2:0 at the stream's size.
    int32_t GetNumberOfImageFormats(uint32_t track, uint32_t* out) override {
        if (track != 0 || out == nullptr) {
            return LORN_E_INVALIDARG;
        }
        *out = 1;
        return LORN_OK;
    }
    // Each out pointer may be null and is then skipped, so a caller can ask for single values. The
    // last parameter is left unwritten.
    int32_t GetImageFormat(uint32_t track, uint32_t index, _PixelFormat* pixelFormat, _ChromaSubSampling* chroma,
                           _ComponentType* componentType, _ComponentRangeType* range, _ColorSpace* colorSpace,
                           _TemporalFieldOrder* fieldOrder, _FrameBufferLayout* layout,
                           _BufferLineOrientation* orientation, lornUID*) override {
        if (track != 0) {
            return LORN_E_INVALIDARG;
        }
        if (index != 0) {
            return LORN_E_BOUNDS;
        }
        // 4:2:0 and 8-bit components have no named value among the host's enumerations.
        if (pixelFormat != nullptr) *pixelFormat = kPixelFormat_YCbCr;
        if (chroma != nullptr) *chroma = kChromaSubSampling_None;
        if (componentType != nullptr) *componentType = kComponentType_Unknown;
        if (range != nullptr) *range = kComponentRange_Video;
        if (colorSpace != nullptr) *colorSpace = kColorSpace_Unknown;
        if (fieldOrder != nullptr) *fieldOrder = kFieldOrder_Progressive;
        if (layout != nullptr) *layout = kFrameBufferLayout_Frame;
        if (orientation != nullptr) *orientation = kLineOrientation_TopDown;
        return LORN_OK;
    }
    int32_t GetImageFormatAttribute(uint32_t, uint32_t, lornUID, ILornValue**) override { return LORN_E_NOTIMPL; }
    // Nothing is stored, because index 0 is the only format: the call just confirms it. A wrong
    // track is reported before a wrong index.
    int32_t SetWorkingImageFormat(uint32_t track, uint32_t index) override {
        return track != 0 ? LORN_E_INVALIDARG : index != 0 ? LORN_E_BOUNDS : LORN_OK;
    }
    int32_t SetWorkingImageQuality(uint32_t track, uint32_t) override {
        return track != 0 ? LORN_E_INVALIDARG : LORN_OK;
    }
    // Pictures come at their own size only.
    int32_t SetWorkingImageScale(uint32_t track, float scale) override {
        // The comparison is exact, so any factor other than 1.0 is refused and the host has to
        // scale the picture itself.
        return track != 0 ? LORN_E_INVALIDARG : scale == 1.0f ? LORN_OK : LORN_E_NOTIMPL;
    }
    // Both pointers are required, unlike in GetImageFormat.
    int32_t GetWorkingImageSize(uint32_t track, uint32_t* width, uint32_t* height) override {
        if (track != 0 || width == nullptr || height == nullptr) {
            return LORN_E_INVALIDARG;
        }
        *width = m_Facts->width;
        *height = m_Facts->height;
        return LORN_OK;
    }
    // The size is worked out from the facts alone, so the host can ask before anything has been
    // decoded.
    int32_t GetWorkingImageBufferRequirements(uint32_t track, uint16_t* alignment, uint64_t* size) override {
        if (track != 0 || alignment == nullptr || size == nullptr) {
            return LORN_E_INVALIDARG;
        }
        *alignment = kBufferAlignment;
        *size = qt::PictureBytes(*m_Facts);
        return LORN_OK;
    }

    // IUncompressedAudioProvider: one form, 16-bit little-endian PCM.
    int32_t GetNumberOfAudioFormats(uint32_t track, uint32_t* out) override {
        if (!IsSound(track) || out == nullptr) {
            return LORN_E_INVALIDARG;
        }
        *out = 1;
        return LORN_OK;
    }
    int32_t GetAudioFormat(uint32_t track, uint32_t index, _AudioSampleFormat* format, uint16_t* first,
                           uint16_t* second) override {
        // All three out pointers are required and are checked before the index, so a null pointer
        // gives LORN_E_INVALIDARG even with a wrong index.
        if (!IsSound(track) || format == nullptr || first == nullptr || second == nullptr) {
            return LORN_E_INVALIDARG;
        }
        if (index != 0) {
            return LORN_E_BOUNDS;
        }
        *format = kAudioSampleFormat_A2CL;
        *first = 16;
        *second = 16;
        return LORN_OK;
    }
    int32_t GetAudioFormatAttribute(uint32_t, uint32_t, lornUID, ILornValue**) override { return LORN_E_NOTIMPL; }
    // Accepts index 0 on a sound track and keeps no state, as there is no other format to switch
    // to.
    int32_t SetWorkingAudioFormat(uint32_t track, uint32_t index) override {
        return !IsSound(track) ? LORN_E_INVALIDARG : index != 0 ? LORN_E_BOUNDS : LORN_OK;
    }

private:
    // Goes by position: track 0 is the picture, so it and numbers past the last track are refused
    // by the audio methods.
    bool IsSound(uint32_t track) const { return track >= 1 && track < m_Facts->tracks.size(); }

    // Finds the entry of a sample for the methods above. The out pointer is only tested for null
    // and not written; it is passed in so that the callers share that check. The entry returned
    // points into the constant facts and stays valid as long as the mapping holds them.
    template <class Out>
    int32_t Find(uint32_t track, uint64_t sample, Out* out, const qt::Entry** entry) const {
        if (track >= m_Facts->tracks.size() || out == nullptr) {
            return LORN_E_INVALIDARG;
        }
        const std::vector<qt::Entry>& entries = m_Facts->tracks[track].entries;
        if (sample >= entries.size()) {
            return LORN_E_BOUNDS;
        }
        *entry = &entries[static_cast<size_t>(sample)];
        return LORN_OK;
    }

    // Starts at one for the creator: GetSampleMapping hands that reference to its caller without
    // another AddRef.
    std::atomic<uint32_t> m_Refs{1};
    // Shared with the decoders and with whoever made the mapping, so the mapping goes on working
    // after the container is released.
    std::shared_ptr<const Facts> m_Facts;
    std::mutex m_Lock;  // the decoders
    std::vector<std::unique_ptr<qt::Decoder>> m_Decoders;
};

// Joins the parts for one file: the AAF view from BuildMasterClip and the Mapping are both made
// from the same loaded facts. Methods that use m_Content call Load first and go on only when it
// returns LORN_OK.
class QuickTimeContainer final : public FileContainer<Vesk::IMediaContainer2, Facts> {
public:
    int32_t QueryInterface(const lornUID& iid, void** out) override {
        return Answer(iid, out, id::IID_IMediaContainer, id::IID_IMediaContainer2);
    }

    // The answer is 1 or 0, not an error code, so a file that fails to load simply counts as
    // unsupported.
    int32_t IsContainerSupported() override { return Load() == LORN_OK ? 1 : 0; }
    // Answers without loading the file, so it says nothing about whether this particular file can
    // be served; IsContainerSupported tells that.
    int32_t IsAAFSupported() override { return 1; }
    int32_t GetMasterClips(ILornString*, Vesk::IClips**) override { return LORN_E_NOTIMPL; }
    // A new transient file each call; the caller owns what it takes from the clips.
    int32_t GetAAFMasterClips(Vesk::IAAFClips** out) override {
        if (out == nullptr) {
            return LORN_E_POINTER;
        }
        *out = nullptr;
        if (const int32_t result = Load(); result != LORN_OK) {
            return result;
        }
        IAAFFile* file = nullptr;
        if (const int32_t result = qt::BuildMasterClip(*m_Content, &file); result < 0) {
            return result;
        }
        // Allocated without throwing, because the file is held by a plain pointer here and an
        // exception would leak it. On success Clips owns the reference; on failure it has to be
        // closed and released by hand.
        auto* clips = new (std::nothrow) Clips(file);
        if (clips == nullptr) {
            file->Close();
            file->Release();
            return LORN_E_OUTOFMEMORY;
        }
        *out = clips;
        return LORN_OK;
    }
    int32_t GetSampleMapping(Vesk::ISampleMapping** out) override {
        if (out == nullptr) {
            return LORN_E_INVALIDARG;
        }
        *out = nullptr;
        if (const int32_t result = Load(); result != LORN_OK) {
            return result;
        }
        // The constructor allocates the decoders, so memory can run out there as well as for the
        // object itself. Either way the exception ends here, and the out pointer keeps the null
        // set above.
        try {
            *out = new Mapping(m_Content);
        } catch (const std::bad_alloc&) {
            return LORN_E_OUTOFMEMORY;
        }
        return LORN_OK;
    }
    int32_t GetCapabilities(uint32_t*) override { return LORN_E_NOTIMPL; }

private:
    // A file libavformat cannot serve is one the container does not support.
    int32_t Read(const std::string& path, Facts* out) override {
        // Each failure of ReadFacts is reported as the one code LORN_E_UNEXPECTED; the more exact
        // reason is dropped here.
        return qt::ReadFacts(path, out) == LORN_OK ? LORN_OK : LORN_E_UNEXPECTED;
    }
};

}  // namespace

int32_t CreateQuickTimeContainer(ILornUnknown*, ILornUnknown* outer, const lornUID& iid, void** out) {
    if (out == nullptr) {
        return LORN_E_POINTER;
    }
    *out = nullptr;
    // The object cannot become part of another one, so an outer object is refused before anything
    // is made.
    if (outer != nullptr) {
        return LORN_E_NOAGGREGATION;
    }
    try {
        // The nothrow form covers only the memory of the object itself; a bad_alloc from its
        // construction or from HandOut is caught below, so it does not escape to the host.
        return HandOut(new (std::nothrow) QuickTimeContainer(), iid, out);
    } catch (const std::bad_alloc&) {
        return LORN_E_OUTOFMEMORY;
    }
}

}  // namespace lorn
