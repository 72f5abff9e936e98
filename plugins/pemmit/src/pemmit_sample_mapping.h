// Where each sample of a Pemmit MXF file lies and how long it is. The file holds one essence
// (one picture or one sound track) as a single clip-wrapped element, with its index segments
// gathered in the footer; the layout arithmetic below assumes exactly that file:
//
//   0            header partition pack, 124 bytes (one essence container label)
//   124 + H      body partition pack (124), essence key (16) and 8-byte BER length; H is the
//                header partition's header byte count, so the essence value starts at 124+H+148
//   F            footer partition pack, 124 bytes; F is the header partition's footer offset
//   F + 124      index segments, each the same size; the first's 3-byte BER length at F + 140
//
// The essence element's own length bounds every unit, and a file whose essence, footer or index
// is not where and as long as its header says, or whose index entries do not rise inside the
// essence, is refused. A header counting fewer units than the index or the element holds is
// served as it counts, with a warning. A picture is served only when its first bytes begin as a
// picture. A picture file's index segments, lying together, are read at once on the first query.
// Each segment value holds 97 bytes of fixed items and 11 bytes per entry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "aaf/AAFTypes.h"
#include "drusk/vesk_string.h"
#include "frame/lornptr.h"
#include "frame/lornunknown.h"
#include "frame/vesk_interfaces.h"
#include "nlemxf.h"
#include "pemmit_mxf_header.h"

namespace Vesk {

// Reads the mapped file itself when the host gives no callback: one read-only descriptor, opened
// on first use and never retried.
class PEMMITSampleMapping_StorageCallback final : public IStorageCallback, public CLornUnknown {
public:
    explicit PEMMITSampleMapping_StorageCallback(const VeskString& path);
    ~PEMMITSampleMapping_StorageCallback() override;

    LORN_DELEGATING_UNKNOWN
    int32_t GetLength(uint64_t* length) override;
    int32_t Read(uint64_t offset, uint8_t* buffer, uint32_t size) override;

private:
    int32_t Open();

    VeskString m_Path;
    int m_File = -1;
    bool m_OpenTried = false;
};

}  // namespace Vesk

namespace Vesk::Impl {

// Frames of video at `editRate` as 48 kHz samples; an unknown rate leaves `samples` unchanged.
void CalculateAudioSampleLength(uint64_t length, const aafRational_t& editRate, uint64_t& samples);

// The partition pack at `offset` (124 bytes); throws the read's result or 0x8000FFFF. The caller
// frees the record.
bool readPartition(IStorageCallback* callback, uint64_t offset, NLEMXFPartition** partition);

class PemmitSampleMapping final : public ISampleMapping, public CLornUnknown {
public:
    explicit PemmitSampleMapping(ILornUnknown* outer) : CLornUnknown(outer) {}
    ~PemmitSampleMapping() override;
    static int32_t LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);

    LORN_DELEGATING_UNKNOWN
    uint32_t GetNumberOfTracks() override;
    int32_t GetNumberOfChannels(uint32_t track, uint32_t* out) override;
    int32_t GetNumberOfSamples(uint32_t track, uint64_t* out) override;
    int32_t GetSampleStride(uint32_t track, uint64_t* out) override;
    int32_t GetSampleSize(uint32_t track, uint64_t sample, uint64_t* out) override;
    int32_t GetSamplePosition(uint32_t track, uint64_t sample, uint64_t* out) override;
    int32_t GetSampleTemporalOffset(uint32_t track, uint64_t sample, uint64_t* out) override;
    int32_t GetSampleProperties(uint32_t track, uint64_t sample, uint64_t* properties, uint32_t* extra) override;
    int32_t GetSampleDependency(uint32_t track, uint64_t sample, uint32_t kind, uint64_t* out) override;
    int32_t GetNumberOfEncodedUnits(uint32_t track, uint64_t* out) override;
    int32_t GetEncodedUnitStride(uint32_t track, uint64_t* out) override;
    int32_t GetEncodedUnitPosition(uint32_t track, uint64_t unit, uint64_t* out) override;
    int32_t GetEncodedUnitSizeInBytes(uint32_t track, uint64_t unit, uint64_t* out) override;
    int32_t GetEncodedUnitSizeInSamples(uint32_t track, uint64_t unit, uint64_t* out) override;
    int32_t GetEncodedUnitFirstSample(uint32_t track, uint64_t unit, uint64_t* out) override;
    int32_t GetEncodedUnitContainingSample(uint32_t track, uint64_t sample, uint64_t* out) override;
    int32_t GetNumberOfContiguousSamples(uint32_t track, uint64_t sample, uint64_t* out) override;
    int32_t GetNumberOfContiguousBytes(uint32_t track, uint64_t sample, uint64_t* out) override;
    int32_t GetNumberOfContiguousEncodedUnits(uint32_t track, uint64_t unit, uint64_t* out) override;
    int32_t RegisterSampleRangeHint(uint32_t track, uint64_t first, uint64_t count, uint32_t* hintId) override;
    int32_t UnregisterSampleRangeHint(uint32_t hintId) override;
    int32_t SetStorageCallback(IStorageCallback* callback) override;

    int32_t InitializeInstance(ILornUnknown* host) override;
    int32_t InternalQueryInterface(const lornUID& iid, void** out) override;

    // The file the container hands over before the first query (UTF-8 or UTF-16 host text).
    void SetFilePath(const VeskString& path) { m_Path = path; }
    // After the first query: the cause of a failed initialisation in words.
    const std::string& Cause() const { return m_Cause; }

private:
    void Initialize();
    void InitializeFromHeaderMetadata();
    // The first query's checks of the file's structure, in file order; each answers a failure with
    // its cause in m_Cause.
    int32_t CheckFile();
    // The footer offset, the header data offset and the kind its first essence container label gives.
    void ReadHeaderPartition(Impl::EssenceKind& kind);
    // The essence element's key and length: every unit lies inside its value, before the footer.
    int32_t CheckEssenceElement(uint64_t fileLength);
    // The footer partition's key and the first index segment's key and length.
    int32_t CheckFooter(uint64_t fileLength);
    // Whether the sound element holds the samples the header counts.
    int32_t CheckSoundCount(uint64_t fileLength);
    // The essence element ends at the footer, or a fill item fills the bytes between.
    int32_t CheckEssenceEndsAtFooter();
    // Reads every index segment a picture file's header count needs, in one read.
    int32_t LoadPictureIndex(uint64_t fileLength);
    // For a picture file whose header counts more units than its index can hold: the cause when
    // the index is whole, its last segment ending the file (the header counts wrong, the file is
    // not cut); empty otherwise.
    std::string IndexCountedShort(uint64_t fileLength);
    // Every edit unit's entry rises inside the essence.
    int32_t CheckPictureIndex();
    // Reads the file as a cut copy (cut short, zero-filled, or its header announcing more than its
    // essence or index holds) for `cause`; answers the failure.
    int32_t Refuse(const std::string& cause);
    // Refuses a file that ends at `fileLength`, before `what` ends at byte `end`.
    int32_t Cut(uint64_t fileLength, uint64_t end, const std::string& what);
    std::string PathUTF8() const;
    // What is wrong with picture `n` at file byte `at` when it does not begin as a picture (a
    // zero-filled or overwritten unit); empty when it does.
    std::string DamagedPicture(uint64_t n, uint64_t at);
    // A picture is served only when it begins as one: otherwise a record names the file, the unit
    // and the byte, and the failure is answered.
    int32_t CheckPicture(uint64_t n, uint64_t at);
    // Picture `n` (at file byte `at`) is served only when it ends where a picture begins, at `next`
    // (where the index puts the next unit): a moved entry would serve bytes of the next picture, or
    // lose some of its own. Zeros or an item's key there are the next unit's own damage, which
    // CheckPicture finds when that unit is read.
    int32_t CheckPictureEnd(uint64_t n, uint64_t at, uint64_t next);
    // The index entry of edit unit `n`; null when there is none.
    const NLEMXF_IndexEntry* getSample(uint64_t n);
    uint64_t Count() { return m_IsVideo ? m_EditUnitCount : m_AudioSampleCount; }
    uint64_t EssenceStart() const { return m_HeaderDataOffset + 148; }
    // Where the footer's index segment that holds edit unit `n`'s entry begins.
    uint64_t SegmentByte(uint64_t n) const {
        return m_FooterOffset + 124 + (m_EntriesPerSegment == 0 ? 0 : n / m_EntriesPerSegment) * m_SegmentSize;
    }
    uint64_t SoundSampleSize() const { return (m_BitsPerSample * m_ChannelCount) / 8; }

    VeskString m_Path;
    LornPtr<ILornComponentFactory> m_Factory;
    LornPtr<IStorageCallback> m_Callback;
    bool m_NeedsInit = true;
    // The failure of the initialisation, answered by every query after it, and its cause in words.
    int32_t m_InitFailure = 0;
    std::string m_Cause;
    bool m_IsVideo = true;
    uint64_t m_EditUnitCount = 0;
    aafRational_t m_EditRate{0, 0};
    uint32_t m_BitsPerSample = 0;
    uint32_t m_ChannelCount = 0;
    uint64_t m_AudioSampleCount = 0;
    uint64_t m_FooterOffset = 0;
    uint64_t m_HeaderDataOffset = 0;
    // Where the essence element's value ends: no unit reaches past it.
    uint64_t m_EssenceEnd = 0;
    // Where the last unit ends: the essence element's end, or where the index puts the unit after
    // the header's count when it lists one (m_UnitAfterLast, an offset into the essence).
    uint64_t m_LastUnitEnd = 0;
    uint64_t m_UnitAfterLast = 0;
    bool m_IndexListsMore = false;
    uint32_t m_SegmentSize = 0;
    uint32_t m_EntriesPerSegment = 0;
    std::vector<NLEMXF_IndexTable*> m_Segments;
    bool m_SegmentsMade = false;
    // The last picture found to begin as one: its position and its size are asked for in turn.
    uint64_t m_CheckedPicture = UINT64_MAX;
    uint64_t m_CheckedPictureEnd = UINT64_MAX;
};

}  // namespace Vesk::Impl
