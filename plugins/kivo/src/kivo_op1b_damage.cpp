#include "kivo_op1b_damage.h"

#include "kivo_op1b_layout.h"

namespace Vesk::Impl {

namespace {

// An essence element's key and 4-byte BER length; a sound element's key and 8-byte BER length.
constexpr int64_t kElementLead = 20;
constexpr uint64_t kSoundElementLead = 24;
// The least an element takes: its key, its length and one byte of picture.
constexpr int64_t kLeastElement = kElementLead + 1;

std::string Pictures(uint64_t count) { return std::to_string(count) + (count == 1 ? " picture" : " pictures"); }

// What is wrong with the index segment of the picture partition `entry`, whose pictures are
// numbered from `firstPicture`; empty when its entries place every picture inside the partition's
// essence, each after the one before, and it announces as many pictures as it indexes.
std::string VideoBlockDamage(const KivoPartitionEntry& entry, uint64_t packLength, uint64_t firstPicture,
                             uint64_t blockPictures, bool last) {
    const CIndexCommon& segment = *entry.index;
    const uint64_t indexAt = entry.dataOffset + entry.dataSize;
    const std::string where = "the index segment of its picture partition at byte " + std::to_string(entry.dataOffset) +
                              " (at byte " + std::to_string(indexAt) + ")";
    const unsigned count = segment.GetIndexEntryNum();
    const int64_t duration = segment.GetDuration();
    if (count == 0) {
        return where + " indexes no pictures";
    }
    if (duration != static_cast<int64_t>(count)) {
        return where + " announces " + Pictures(static_cast<uint64_t>(duration < 0 ? 0 : duration)) + " and indexes " +
               std::to_string(count);
    }
    if (segment.GetStartPosition() != static_cast<int64_t>(firstPicture)) {
        return where + " starts at picture " + std::to_string(segment.GetStartPosition()) + ", after " +
               Pictures(firstPicture);
    }
    // The reader takes every partition but the last to hold as many pictures as the first.
    if (last ? count > blockPictures : count != blockPictures) {
        return where + " indexes " + Pictures(count) + ", its first " + std::to_string(blockPictures);
    }
    if (entry.dataSize < packLength) {
        return "its picture partition at byte " + std::to_string(entry.dataOffset) + " ends before its partition pack";
    }
    const uint64_t essenceAt = entry.dataOffset + packLength;
    const int64_t essence = static_cast<int64_t>(entry.dataSize - packLength);
    MXFINDEXENTRYTag first{};
    segment.GetIndexEntryAt(0, first);
    int64_t before = 0;  // where the previous picture stands, from the essence's start
    for (unsigned j = 0; j < count; ++j) {
        MXFINDEXENTRYTag e{};
        segment.GetIndexEntryAt(j, e);
        const int64_t at = e.streamOffset - first.streamOffset;
        const std::string placed = "its index places unit " + std::to_string(firstPicture + j) + " at byte " +
                                   std::to_string(static_cast<int64_t>(essenceAt) + at);
        if (j > 0 && at < before + kLeastElement) {
            return placed + (at <= before ? ", not after" : ", too close after") + " unit " +
                   std::to_string(firstPicture + j - 1) + " at byte " +
                   std::to_string(static_cast<int64_t>(essenceAt) + before);
        }
        if (at > essence - kLeastElement) {
            return placed + ", past the end of its partition's essence at byte " + std::to_string(essenceAt + essence);
        }
        before = at;
    }
    return std::string();
}

// What is wrong with the sound partition `entry`: its index's edit units must fill its element.
std::string SoundBlockDamage(const KivoPartitionEntry& entry) {
    const CIndexCommon& segment = *entry.index;
    const uint64_t bytes = segment.GetEditUnitByteCount();
    const int64_t duration = segment.GetDuration();
    const uint64_t elementAt = entry.dataOffset - kSoundElementLead;
    const std::string channel = "sound channel " + std::to_string(entry.track);
    if (bytes == 0 || duration <= 0) {
        return "the index segment of " + channel + " at byte " + std::to_string(entry.dataOffset + entry.dataSize) +
               " gives " + (bytes == 0 ? "no edit-unit size" : "no duration");
    }
    const unsigned __int128 filled = static_cast<unsigned __int128>(bytes) * static_cast<uint64_t>(duration);
    if (filled != entry.dataSize) {
        return "the index of " + channel + " gives " + std::to_string(duration) + " edit units of " +
               std::to_string(bytes) + " bytes, its element at byte " + std::to_string(elementAt) + " holds " +
               std::to_string(entry.dataSize) + " bytes";
    }
    return std::string();
}

}  // namespace

std::string OneFileDamage(const std::string& path, uint64_t headerPictures, uint64_t listedPictures) {
    KivoOp1BLayout layout;
    if (layout.LoadIndexTables(path) != 0) {
        return std::string();
    }
    const uint64_t packLength = 20 + uint64_t{layout.partitionPackLength};
    uint64_t indexed = 0;
    for (const KivoPartitionEntry& entry : layout.videoList) {
        indexed += entry.index->GetIndexEntryNum();
    }
    if (headerPictures > indexed) {
        return "its header announces " + Pictures(headerPictures) + ", its index holds " + std::to_string(indexed);
    }
    if (listedPictures > indexed) {
        return "its clip XML announces " + Pictures(listedPictures) + ", its index holds " + std::to_string(indexed);
    }
    const uint64_t blockPictures = layout.videoList.empty() ? 0 : layout.videoList.front().index->GetIndexEntryNum();
    uint64_t picture = 0;
    for (const KivoPartitionEntry& entry : layout.videoList) {
        const bool last = &entry == &layout.videoList.back();
        if (std::string cause = VideoBlockDamage(entry, packLength, picture, blockPictures, last); !cause.empty()) {
            return cause;
        }
        picture += entry.index->GetIndexEntryNum();
    }
    for (const KivoPartitionEntry& entry : layout.audioList) {
        if (std::string cause = SoundBlockDamage(entry); !cause.empty()) {
            return cause;
        }
    }
    return std::string();
}

}  // namespace Vesk::Impl
