// The host's generic MXF container: for one MXF file it tells whether the file's essence can be
// mapped and hands out the sample mapping through which the host reads the samples itself.
#include <memory>
#include <new>

#include "components.h"
#include "file_container.h"
#include "indexed_mapping.h"
#include "frame/vesk_interfaces.h"
#include "lorn/lorn_ids.h"
#include "mxf_essence.h"
#include "refcounted.h"

namespace lorn {

namespace {

using mxf::Essence;
using mxf::Unit;

// Sample properties as the host reads them: a sample that stands alone, and how it depends on
// others (the index entry's prediction bits).
constexpr uint64_t kPropertyPresent = 0x1;
constexpr uint64_t kPropertyIntra = 0x400;
constexpr uint64_t kPropertyForward = 0x800;
constexpr uint64_t kPropertyBidirectional = 0x1000;
constexpr uint32_t kDependsOnOthers = 2;

// For pictures a sample is one edit unit with its own entry in units. For sound a sample is one
// block of blockAlign bytes, and a unit is a run of many such blocks. The methods that take a
// sample number go through Find, which checks the arguments and picks the unit; when it fails they
// return its code and leave the caller's values unwritten.
class SampleMapping final : public IndexedSampleMapping<RefCounted<Vesk::ISampleMapping>> {
public:
    explicit SampleMapping(std::shared_ptr<const Essence> essence) : m_Essence(std::move(essence)) {}

    int32_t QueryInterface(const lornUID& iid, void** out) override { return Answer(iid, out, id::IID_ISampleMapping); }

    uint32_t GetNumberOfTracks() override { return 1; }
    // Picture essence reports 1 here, the default that ReadFacts leaves when there is no sound
    // descriptor.
    int32_t GetNumberOfChannels(uint32_t track, uint32_t* out) override {
        if (track != 0 || out == nullptr) {
            return LORN_E_INVALIDARG;
        }
        *out = m_Essence->channels;
        return LORN_OK;
    }
    int32_t GetNumberOfSamples(uint32_t track, uint64_t* out) override {
        if (track != 0 || out == nullptr) {
            return LORN_E_INVALIDARG;
        }
        *out = m_Essence->sampleCount;
        return LORN_OK;
    }
    int32_t GetSampleSize(uint32_t track, uint64_t sample, uint64_t* out) override {
        const Unit* unit = nullptr;
        if (const int32_t result = Find(track, sample, out, &unit); result != LORN_OK) {
            return result;
        }
        *out = m_Essence->sound ? m_Essence->blockAlign : unit->size;
        return LORN_OK;
    }
    // A sound sample is found by its distance from the start of its run: with 6-byte blocks and a
    // run at position 2000 whose first sample is 1000, sample 1003 lies at 2000 + 3 * 6 = 2018.
    int32_t GetSamplePosition(uint32_t track, uint64_t sample, uint64_t* out) override {
        const Unit* unit = nullptr;
        if (const int32_t result = Find(track, sample, out, &unit); result != LORN_OK) {
            return result;
        }
        *out = m_Essence->sound ? unit->position + (sample - unit->firstSample) * m_Essence->blockAlign
                                : unit->position;
        return LORN_OK;
    }
    // The offset is signed but travels in an unsigned value. It is widened to 64 bits with its
    // sign first, so -2 arrives as 0xFFFFFFFFFFFFFFFE and a cast back to a signed type restores
    // it.
    int32_t GetSampleTemporalOffset(uint32_t track, uint64_t sample, uint64_t* out) override {
        const Unit* unit = nullptr;
        if (const int32_t result = Find(track, sample, out, &unit); result != LORN_OK) {
            return result;
        }
        *out = m_Essence->sound ? 0 : static_cast<uint64_t>(static_cast<int64_t>(unit->temporalOffset));
        return LORN_OK;
    }
    // flags is optional and may be null, properties may not. Sound samples are reported as
    // standing alone, whatever their unit holds.
    int32_t GetSampleProperties(uint32_t track, uint64_t sample, uint64_t* properties, uint32_t* flags) override {
        const Unit* unit = nullptr;
        if (const int32_t result = Find(track, sample, properties, &unit); result != LORN_OK) {
            return result;
        }
        if (flags != nullptr) {
            *flags = 0;
        }
        // Only the bits in 0x30 decide: 0 is a sample that stands alone, 0x20 is forward, and both
        // 0x10 and 0x30 come out as bidirectional.
        const uint8_t prediction = m_Essence->sound ? 0 : unit->flags & 0x30;
        *properties = kPropertyPresent;
        if (prediction == 0) {
            *properties |= kPropertyIntra;
            return LORN_OK;
        }
        *properties |= prediction == 0x20 ? kPropertyForward : kPropertyBidirectional;
        if (flags != nullptr) {
            *flags = kDependsOnOthers;
        }
        return LORN_OK;
    }
    int32_t GetNumberOfContiguousSamples(uint32_t track, uint64_t sample, uint64_t* out) override {
        const Unit* unit = nullptr;
        if (const int32_t result = Find(track, sample, out, &unit); result != LORN_OK) {
            return result;
        }
        *out = m_Essence->sampleCount - sample;
        return LORN_OK;
    }
    // Bytes that follow the sample's first byte without a gap, up to the end of the essence.
    int32_t GetNumberOfContiguousBytes(uint32_t track, uint64_t sample, uint64_t* out) override {
        const Unit* unit = nullptr;
        if (const int32_t result = Find(track, sample, out, &unit); result != LORN_OK) {
            return result;
        }
        const std::vector<Unit>& units = m_Essence->units;
        // Bytes of the run that lie before the sample. With 4-byte blocks, sample 1000 of a
        // 4096-byte run starting at sample 0 has 4000 bytes before it, which leaves 96 in the run.
        const uint64_t from = m_Essence->sound ? (sample - unit->firstSample) * m_Essence->blockAlign : 0;
        uint64_t bytes = unit->size - from;
        // Following units are added only while each begins exactly where the one before it ends.
        // When every unit is an element of its own, the next element's key and length bytes lie in
        // between, so the count stops at the end of the current unit.
        for (auto at = units.begin() + (unit - units.data()); at + 1 != units.end(); ++at) {
            if ((at + 1)->position != at->position + at->size) {
                break;
            }
            bytes += (at + 1)->size;
        }
        *out = bytes;
        return LORN_OK;
    }
private:
    // The unit that holds `sample`: LORN_E_INVALIDARG for another track or a null out,
    // LORN_E_BOUNDS past the last sample.
    template <class Out>
    int32_t Find(uint32_t track, uint64_t sample, Out* out, const Unit** unit) const {
        if (track != 0 || out == nullptr) {
            return LORN_E_INVALIDARG;
        }
        const Essence& essence = *m_Essence;
        // This test also protects the lookups below: pictures have as many units as samples, and a
        // sound essence with at least one sample has at least one run.
        if (sample >= essence.sampleCount) {
            return LORN_E_BOUNDS;
        }
        if (!essence.sound) {
            *unit = &essence.units[static_cast<size_t>(sample)];
            return LORN_OK;
        }
        // Sound runs in sample order: the last run that begins at or before the sample.
        size_t low = 0;
        // The run at low always begins at or before the sample, which holds from the start because
        // the first run begins at sample 0. With runs at 0, 1024 and 2048, sample 1500 moves low
        // to 1, then high to 2, and the second run is the answer.
        size_t high = essence.units.size();
        while (high - low > 1) {
            const size_t middle = low + (high - low) / 2;
            (essence.units[middle].firstSample <= sample ? low : high) = middle;
        }
        *unit = &essence.units[low];
        return LORN_OK;
    }

    // Shared and const, so the mapping stays usable after its container is gone, and its methods
    // can read it without a lock.
    std::shared_ptr<const Essence> m_Essence;
};

class GenericMXFContainer final : public FileContainer<Vesk::IMediaContainer, Essence> {
public:
    int32_t QueryInterface(const lornUID& iid, void** out) override {
        return Answer(iid, out, id::IID_IMediaContainer);
    }

    // The load itself is the test, so a file counts as supported only if its essence could be
    // read, the same condition under which GetSampleMapping goes on.
    int32_t IsContainerSupported() override { return Load() == LORN_OK ? 1 : 0; }
    // This container hands out samples only; clips come from the plug-ins.
    int32_t IsAAFSupported() override { return 0; }
    int32_t GetMasterClips(ILornString*, Vesk::IClips**) override { return LORN_E_NOTIMPL; }
    int32_t GetAAFMasterClips(Vesk::IAAFClips**) override { return LORN_E_NOTIMPL; }
    int32_t GetSampleMapping(Vesk::ISampleMapping** out) override {
        if (out == nullptr) {
            return LORN_E_INVALIDARG;
        }
        *out = nullptr;
        if (const int32_t result = Load(); result != LORN_OK) {
            return result;
        }
        // Each call makes a new mapping, but all of them share the content already loaded, so the
        // unit table is not copied.
        auto* mapping = new (std::nothrow) SampleMapping(m_Content);
        if (mapping == nullptr) {
            return LORN_E_OUTOFMEMORY;
        }
        *out = mapping;
        return LORN_OK;
    }

private:
    // Supplies the parsing step for the base class; the error codes of ReadEssence pass through
    // unchanged.
    int32_t Read(const std::string& path, Essence* out) override { return mxf::ReadEssence(path, out); }
};

}  // namespace

int32_t CreateGenericMXFContainer(ILornUnknown*, ILornUnknown* outer, const lornUID& iid, void** out) {
    if (out == nullptr) {
        return LORN_E_POINTER;
    }
    *out = nullptr;
    if (outer != nullptr) {
        return LORN_E_NOAGGREGATION;
    }
    // The non-throwing new keeps an allocation failure from leaving the factory as an exception;
    // HandOut then receives a null object.
    return HandOut(new (std::nothrow) GenericMXFContainer(), iid, out);
}

}  // namespace lorn
