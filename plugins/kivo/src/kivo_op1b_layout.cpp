/*
 * Finds a clip's essence by working from the end of the file. A view hides which kind of open file
 * is read, and the random index pack in the last bytes gives the partition offsets. LoadPartitions
 * pairs each body partition with the next entry of SID 0 and reads the index segment there.
 * LoadMXF checks the static key first and parses the clip XML last; LoadIndexTables takes the same
 * path without either. Both set partitionPackLength before LoadPartitions, which derives the start
 * of the sound from it.
 */
#include "kivo_op1b_layout.h"

#include <algorithm>
#include <cstring>

#include "frame/key_problem.h"
#include "vardo/mxf_utility.h"

namespace Vesk::Impl {

const uint8_t kKivoStaticUL[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x09,
                                   0x0E, 0x0E, 0x01, 0x01, 0x11, 0x01, 0x01, 0x00};

namespace {

// The 4-byte length follows the partition pack's 16-byte key.
constexpr uint64_t kPackLengthOffset = 16;
constexpr uint64_t kIndexByteCountOffset = 60;
constexpr uint64_t kIndexSegmentOffset = 156;
// The pack opens with a 16-byte key and a 4-byte length. Each entry is a 4-byte body SID and an
// 8-byte offset, and 4 bytes with the length of the whole pack close it.
constexpr uint32_t kRandomIndexHead = 20;
constexpr uint32_t kRandomIndexEntry = 12;
constexpr uint32_t kHeaderSearchLimit = 0x20000;
// Past the header partition pack's value: its key and length (20 bytes) and the essence element's
// key and length in front of the sound (24 bytes).
constexpr uint64_t kSoundEssenceLead = 44;

const MXFKEYTag kSourcePackageKey = {
    {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x01, 0x01, 0x01, 0x01, 0x37, 0x00}};
constexpr unsigned short kPackageUIDTag = 0x4401;

// A read of `count` bytes at `offset` that stays inside the file.
bool ReadInside(const Op1bFileView& view, uint64_t offset, uint64_t count, uint8_t* out) {
    // The offset is tested first so that the subtraction cannot wrap, and offset + count, which
    // could, is not formed. With a size of 100, 20 bytes at 90 fail because just 10 remain.
    return offset <= view.size && count <= view.size - offset && view.read(offset, count, out);
}

}  // namespace

// The view keeps the pointer and does not own the file, so the file must stay open while the view
// is used. Every read seeks first, so the position left at the end here does no harm.
bool ViewOf(FILE* file, Op1bFileView& view) {
    if (file == nullptr || fseeko(file, 0, SEEK_END) != 0) {
        return false;
    }
    const off_t size = ftello(file);
    if (size < 0) {
        return false;
    }
    view.size = static_cast<uint64_t>(size);
    view.read = [file](uint64_t offset, uint64_t count, uint8_t* out) {
        return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0 && std::fread(out, 1, count, file) == count;
    };
    return true;
}

// The view holds a reference to the file object, which must outlive it. Origin 1 is used here to
// reach the end, so that Tell gives the size; the reads use origin 0, the start.
bool ViewOf(KivoFile& file, Op1bFileView& view) {
    if (!file.Seek(0, 1)) {
        return false;
    }
    const int64_t size = file.Tell();
    if (size < 0) {
        return false;
    }
    view.size = static_cast<uint64_t>(size);
    view.read = [&file](uint64_t offset, uint64_t count, uint8_t* out) {
        return file.Seek(static_cast<int64_t>(offset), 0) &&
               file.Read(count, out) == static_cast<int64_t>(count);
    };
    return true;
}

int32_t ReadRandomIndexPack(const Op1bFileView& view, std::vector<RandomIndexEntry>& entries) {
    entries.clear();
    uint8_t tail[4];
    if (view.size < sizeof tail || !ReadInside(view, view.size - sizeof tail, sizeof tail, tail)) {
        return LORN_E_UNEXPECTED;
    }
    const uint64_t length = BERtoSize(tail, 4);
    const uint64_t limit = view.size < kMaxRandomIndexPack ? view.size : kMaxRandomIndexPack;
    // The length counts the head, the entries and the closing 4 bytes, so 24 is an empty pack and
    // succeeds with no entries. The upper limit is checked before the buffer is allocated.
    if (length < kRandomIndexHead + 4 || length > limit) {
        return LORN_E_UNEXPECTED;
    }
    std::vector<uint8_t> pack(length);
    if (!ReadInside(view, view.size - length, length, pack.data())) {
        return LORN_E_UNEXPECTED;
    }
    // For a length of 324 this is (324 - 20 - 4) / 12 = 25 entries. Bytes too few for a whole
    // entry are left out.
    const uint64_t count = (length - kRandomIndexHead - 4) / kRandomIndexEntry;
    entries.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* entry = pack.data() + kRandomIndexHead + i * kRandomIndexEntry;
        entries.push_back({static_cast<uint32_t>(BERtoSize(entry, 4)), BERtoSize(entry + 4, 8)});
    }
    return LORN_OK;
}

std::string RandomIndexProblem(const Op1bFileView& view) {
    std::vector<RandomIndexEntry> entries;
    uint8_t tail[4];
    if (ReadRandomIndexPack(view, entries) != LORN_OK || !ReadInside(view, view.size - sizeof tail, sizeof tail, tail)) {
        return std::string();
    }
    // The closing length leads back to the pack's first byte, from which each entry's own position
    // is worked out. In a file of 185412 bytes a pack of 324 starts at 185088, and its entry 2
    // stands at 185088 + 20 + 24 = 185132.
    const uint64_t pack = view.size - BERtoSize(tail, 4);
    for (size_t i = 0; i < entries.size(); ++i) {
        const uint64_t offset = entries[i].offset;
        const std::string entry = "its random index pack's entry " + std::to_string(i) + " (at byte " +
                                  std::to_string(pack + kRandomIndexHead + i * kRandomIndexEntry) +
                                  ") places a partition ";
        uint8_t key[Vesk::kKeyLength] = {};
        // An offset too near the end to hold a whole key is treated like one past the end. Either
        // is reported when a later entry has a smaller offset: in a file of 1000 bytes, offsets 0,
        // 5000, 400 report the second entry, while 0, 400, 5000 report none.
        if (offset > view.size || view.size - offset < sizeof key) {
            const bool laterInside = std::any_of(entries.begin() + int64_t(i) + 1, entries.end(),
                                                 [&](const RandomIndexEntry& e) { return e.offset < offset; });
            if (!laterInside) continue;
            // No byte past the end is named as one of the file's.
            return entry + std::to_string(offset) + " bytes into the file, past its end (" +
                   std::to_string(view.size) + " bytes)";
        }
        if (!view.read(offset, sizeof key, key)) {
            return std::string();
        }
        if (!Vesk::IsPartitionPackKey(key)) {
            return entry + "at byte " + std::to_string(offset) + ", where the file holds " +
                   Vesk::KeyFoundText(Vesk::ClassifyKey(key));
        }
    }
    return std::string();
}

int32_t ReadIndexSegment(const Op1bFileView& view, uint64_t partition, std::unique_ptr<CIndexCommon>& segment) {
    // The segment starts inside the file, and the count says no more than the bytes behind it.
    if (view.size < kIndexSegmentOffset || partition > view.size - kIndexSegmentOffset) {
        return LORN_E_UNEXPECTED;
    }
    uint8_t count[8];
    if (!ReadInside(view, partition + kIndexByteCountOffset, sizeof count, count)) {
        return LORN_E_UNEXPECTED;
    }
    const uint64_t length = BERtoSize(count, 8);
    // The check above keeps this subtraction from wrapping. For a file of 1000 bytes and a
    // partition at 800, 44 bytes lie behind the segment's start, so a count of 45 fails before
    // anything is allocated.
    if (length > view.size - partition - kIndexSegmentOffset) {
        return LORN_E_UNEXPECTED;
    }
    std::vector<uint8_t> bytes(length);
    if (length > 0 && !ReadInside(view, partition + kIndexSegmentOffset, length, bytes.data())) {
        return LORN_E_UNEXPECTED;
    }
    segment = std::make_unique<CIndexCommon>(1, 0, 0, true);
    segment->SetData(bytes.data(), static_cast<unsigned long>(length));
    return LORN_OK;
}

MXFUMIDTag GetFilePackageUIDFromHeader(uint32_t& position, const uint8_t* header, uint32_t length) {
    MXFUMIDTag umid{};
    if (header == nullptr || position >= length) {
        return umid;
    }
    // The test above guarantees that position is below length, so the difference is at least 1.
    const uint32_t span = length - position < kHeaderSearchLimit ? length - position : kHeaderSearchLimit;
    long long at = 0;
    unsigned long long size = 0;
    // The size must match exactly before the copy, which fills the whole UMID. On a failed search
    // the position stays as it was.
    if (!GetKeyParam(header + position, span, kSourcePackageKey, kPackageUIDTag, &at, &size) ||
        size != sizeof umid.data) {
        return umid;
    }
    std::memcpy(umid.data, header + position + at, sizeof umid.data);
    position = static_cast<uint32_t>(at);
    return umid;
}

int32_t KivoOp1BLayout::LoadMXF(ILornComponentFactory* factory, const VeskString& path) {
    // The file member is set before the open is tried, so a later call returns LORN_OK without
    // reading, even after a failed first load. A call to LoadIndexTables counts as that first load
    // too, and then no parser is made.
    if (file) {
        return LORN_OK;
    }
    videoList.clear();
    VeskString utf8(path);
    utf8.ConvertTo(kLornUTF8);
    file = std::make_unique<KivoFile>();
    Op1bFileView view;
    if (utf8.GetUTF8String() == nullptr || !file->Open(utf8.GetUTF8String(), true) || !ViewOf(*file, view)) {
        return LORN_E_UNEXPECTED;
    }
    uint8_t key[16];
    if (!ReadInside(view, kKivoStaticKeyOffset, sizeof key, key) || std::memcmp(key, kKivoStaticUL, sizeof key) != 0) {
        return LORN_E_UNEXPECTED;
    }
    uint8_t count[2];
    if (!ReadInside(view, kKivoXMLCountOffset, sizeof count, count)) {
        return LORN_E_UNEXPECTED;
    }
    // Two bytes hold at most 65,535, so this bounds the XML buffer.
    const uint64_t n = BERtoSize(count, 2);
    if (n > view.size) {
        return LORN_E_UNEXPECTED;
    }
    header.assign(n, 0);
    uint8_t pack[4];
    if (!ReadInside(view, kKivoXMLOffset, n, header.data()) || !ReadInside(view, kPackLengthOffset, 4, pack)) {
        return LORN_E_UNEXPECTED;
    }
    // The first of the four bytes announces the long form of the length, and the other three hold
    // the value: 83 00 00 78 gives 120.
    partitionPackLength = static_cast<uint32_t>(BERtoSize(pack + 1, 3));
    fileSize = view.size;
    const int32_t loaded = LoadPartitions(view);
    if (loaded != LORN_OK) {
        return loaded;
    }
    // The parser keeps a pointer into the header bytes and not a copy, so it must parse before
    // they are released and must not be asked to parse again afterwards.
    parser = std::make_unique<KivoOp1BParser>(factory, header.data(), static_cast<uint32_t>(header.size()));
    parser->ParseOp1BMetadata();
    header.clear();
    header.shrink_to_fit();
    return LORN_OK;
}

int32_t KivoOp1BLayout::LoadIndexTables(const std::string& path) {
    if (file) {
        return LORN_OK;
    }
    videoList.clear();
    file = std::make_unique<KivoFile>();
    Op1bFileView view;
    uint8_t pack[4];
    if (!file->Open(path, true) || !ViewOf(*file, view) || !ReadInside(view, kPackLengthOffset, 4, pack)) {
        return LORN_E_UNEXPECTED;
    }
    partitionPackLength = static_cast<uint32_t>(BERtoSize(pack + 1, 3));
    fileSize = view.size;
    return LoadPartitions(view);
}

// Walks the entries once, holding a body partition as pending until an entry with SID 0 closes it.
// A non-zero SID met meanwhile replaces the pending one. A body partition with no index partition
// after it is not listed, and after a failure the lists keep what was added before.
int32_t KivoOp1BLayout::LoadPartitions(const Op1bFileView& view) {
    std::vector<RandomIndexEntry> entries;
    if (ReadRandomIndexPack(view, entries) != LORN_OK) {
        return LORN_E_UNEXPECTED;
    }
    const uint64_t soundLead = partitionPackLength + kSoundEssenceLead;
    bool videoPending = false;
    bool audioPending = false;
    RandomIndexEntry video;
    RandomIndexEntry audio;
    bool firstVideo = true;
    uint64_t videoDuration = 0;
    for (const RandomIndexEntry& entry : entries) {
        if (entry.bodySID == 1 || videoPending) {
            if (entry.bodySID != 0) {
                video = entry;
                videoPending = true;
            } else {
                KivoPartitionEntry done;
                if (entry.offset < video.offset || ReadIndexSegment(view, entry.offset, done.index) != LORN_OK) {
                    return LORN_E_UNEXPECTED;
                }
                // The first video segment's duration is added for every video partition: three
                // partitions with a first duration of 15 make a total of 45.
                if (firstVideo) {
                    videoDuration = static_cast<uint64_t>(done.index->GetDuration());
                    firstVideo = false;
                }
                done.bodySID = video.bodySID;
                done.dataOffset = video.offset;
                // The video range starts at the partition itself, unlike the sound range. A body
                // at 1000 with its index at 5000 gives 4000 bytes.
                done.dataSize = entry.offset - video.offset;
                totalVideoSamples += videoDuration;
                videoList.push_back(std::move(done));
                videoPending = false;
            }
        }
        // SIDs 3 to 18 become tracks 1 to 16 by taking away 2.
        if ((entry.bodySID >= 3 && entry.bodySID <= 18) || audioPending) {
            if (entry.bodySID != 0) {
                audio = entry;
                audioPending = true;
            } else {
                KivoPartitionEntry done;
                // The order of the offsets is tested first so that the subtraction cannot wrap,
                // then the lead must fit in between. With a pack length of 120 the lead is 164, so
                // a body at 1000 and an index at 5000 give sound from 1164, 3836 bytes long.
                if (audio.offset > entry.offset || soundLead > entry.offset - audio.offset ||
                    ReadIndexSegment(view, entry.offset, done.index) != LORN_OK) {
                    return LORN_E_UNEXPECTED;
                }
                done.bodySID = audio.bodySID;
                done.dataOffset = audio.offset + soundLead;
                done.dataSize = entry.offset - audio.offset - soundLead;
                done.track = audio.bodySID - 2;
                audioList.push_back(std::move(done));
                audioPending = false;
            }
        }
    }
    return LORN_OK;
}

}  // namespace Vesk::Impl
