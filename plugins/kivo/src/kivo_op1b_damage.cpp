#include "kivo_op1b_damage.h"

#include <algorithm>
#include <cstring>

#include "frame/key_problem.h"
#include "kivo_op1b_layout.h"
#include "vardo/mxf_utility.h"

namespace Vesk::Impl {

namespace {

// An essence element's key and 4-byte BER length; a sound element's key and 8-byte BER length.
constexpr int64_t kElementLead = 20;
constexpr uint64_t kSoundElementLead = 24;
// The least an element takes: its key, its length and one byte of picture.
constexpr int64_t kLeastElement = kElementLead + 1;

// An element of the generic container holding sound (item type 0x16), in the public or a
// private space.
bool IsSoundElementKey(const uint8_t* key) {
    static const uint8_t kPrefix[7] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01};
    return std::memcmp(key, kPrefix, sizeof kPrefix) == 0 && (key[8] == 0x0D || key[8] == 0x0E) && key[9] == 0x01 &&
           key[10] == 0x03 && key[11] == 0x01 && key[12] == 0x16;
}

std::string Pictures(uint64_t count) { return std::to_string(count) + (count == 1 ? " picture" : " pictures"); }

// What is wrong with the index segment of the picture partition `entry`, whose pictures are
// numbered from `firstPicture`; empty when its entries place every picture inside the partition's
// essence, each after the one before, and it announces as many pictures as it indexes.
std::string VideoBlockDamage(const KivoPartitionEntry& entry, uint64_t packLength, uint64_t firstPicture,
                             uint64_t blockPictures, bool last, uint64_t fileSize) {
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
    const uint64_t essence = entry.dataSize - packLength;
    MXFINDEXENTRYTag first{};
    segment.GetIndexEntryAt(0, first);
    // Places from the essence's start, wide enough for any two stream offsets the file gives.
    using Wide = __int128;
    const auto byteOf = [&](Wide at) { return std::to_string(static_cast<uint64_t>(essenceAt + at)); };
    const auto streamOffset = [](const MXFINDEXENTRYTag& e) {
        return std::to_string(static_cast<uint64_t>(e.streamOffset));
    };
    Wide before = 0;  // where the previous picture stands
    for (unsigned j = 0; j < count; ++j) {
        MXFINDEXENTRYTag e{};
        segment.GetIndexEntryAt(j, e);
        const Wide at = Wide{e.streamOffset} - first.streamOffset;
        if (at < 0) {
            // Before the essence's start, where unit 0 is read: no byte of the file to name.
            return "its index places unit " + std::to_string(firstPicture + j) + " at stream offset " +
                   streamOffset(e) + ", before unit " + std::to_string(firstPicture) + " at stream offset " +
                   streamOffset(first) + " (byte " + std::to_string(essenceAt) + ")";
        }
        const std::string unit = "its index places unit " + std::to_string(firstPicture + j);
        if (j > 0 && at < before + kLeastElement) {
            return unit + " at byte " + byteOf(at) + (at <= before ? ", not after" : ", too close after") + " unit " +
                   std::to_string(firstPicture + j - 1) + " at byte " + byteOf(before);
        }
        if (at > Wide{essence} - kLeastElement) {
            const std::string ends = std::to_string(essenceAt + essence);
            // A place past the file is no byte of it.
            if (Wide{essenceAt} + at > Wide{fileSize}) {
                return unit + " past the end of the file (its partition's essence ends at byte " + ends + ")";
            }
            return unit + " at byte " + byteOf(at) + ", past the end of its partition's essence at byte " + ends;
        }
        before = at;
    }
    return std::string();
}

// What is wrong with the sound partition `entry`: its element's key and length must be those of a
// sound element that ends where the next partition begins, and its index's edit units must fill it.
std::string SoundBlockDamage(KivoFile& file, uint64_t size, const KivoPartitionEntry& entry) {
    const CIndexCommon& segment = *entry.index;
    const uint64_t bytes = segment.GetEditUnitByteCount();
    const int64_t duration = segment.GetDuration();
    const uint64_t elementAt = entry.dataOffset - kSoundElementLead;
    const std::string channel = "sound channel " + std::to_string(entry.track);
    uint8_t lead[kSoundElementLead] = {};
    const int64_t read = file.Seek(static_cast<int64_t>(elementAt), 0) ? file.Read(sizeof lead, lead) : 0;
    const size_t held = read < 0 ? 0 : static_cast<size_t>(read);
    if (held < kKeyLength || !IsSoundElementKey(lead)) {
        return KeyProblemAt(lead, std::min(held, kKeyLength), "sound element", elementAt, size) + " (" + channel + ")";
    }
    const uint64_t length = held == sizeof lead && lead[16] == 0x87 ? BERtoSize(lead + 17, 7) : UINT64_MAX;
    if (length == UINT64_MAX) {
        return "the sound element of " + channel + " at byte " + std::to_string(elementAt) + " has no 8-byte BER "
               "length at byte " + std::to_string(elementAt + 16);
    }
    if (length != entry.dataSize) {
        // Its length must end where the partition that follows begins.
        const uint64_t end = length > UINT64_MAX - entry.dataOffset ? UINT64_MAX : entry.dataOffset + length;
        uint8_t next[kKeyLength] = {};
        const int64_t got = end < size && file.Seek(static_cast<int64_t>(end), 0) ? file.Read(sizeof next, next) : 0;
        const size_t count = got < 0 ? 0 : static_cast<size_t>(got);
        if (end > size || !EndsWhereAKeyBegins(next, count)) {
            return LengthEndProblem("the sound element of " + channel, elementAt, length, end, next, count, size);
        }
        return "the sound element of " + channel + " at byte " + std::to_string(elementAt) + " gives a length of " +
               std::to_string(length) + " bytes, its partition holds " + std::to_string(entry.dataSize) +
               " bytes of sound before the next partition at byte " + std::to_string(entry.dataOffset + entry.dataSize) +
               ": its length is damaged";
    }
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

// Where the key of picture unit `unit` stands, by the index tables that were found whole.
uint64_t UnitByte(const KivoOp1BLayout& layout, uint64_t packLength, uint64_t blockPictures, uint64_t unit) {
    const KivoPartitionEntry& entry = layout.videoList.at(unit / blockPictures);
    MXFINDEXENTRYTag first{}, e{};
    entry.index->GetIndexEntryAt(0, first);
    entry.index->GetIndexEntryAt(static_cast<unsigned>(unit % blockPictures), e);
    return entry.dataOffset + packLength + static_cast<uint64_t>(e.streamOffset - first.streamOffset);
}

}  // namespace

std::string OneFileDamage(const std::string& path, uint64_t headerPictures, uint64_t listedPictures) {
    KivoOp1BLayout layout;
    const int32_t loaded = layout.LoadIndexTables(path);
    // Every partition, pictures and index tables alike, is placed by the random index pack.
    if (Op1bFileView view; layout.file && ViewOf(*layout.file, view)) {
        if (std::string problem = RandomIndexProblem(view); !problem.empty()) {
            return problem;
        }
    }
    if (loaded != 0) {
        return std::string();
    }
    const uint64_t packLength = 20 + uint64_t{layout.partitionPackLength};
    uint64_t indexed = 0;
    for (const KivoPartitionEntry& entry : layout.videoList) {
        indexed += entry.index->GetIndexEntryNum();
    }
    // Where the index that holds them begins: the first picture partition's index partition.
    const std::string indexAt =
        layout.videoList.empty()
            ? std::string()
            : " (from byte " + std::to_string(layout.videoList.front().dataOffset + layout.videoList.front().dataSize) + ")";
    if (headerPictures > indexed) {
        return "its header announces " + Pictures(headerPictures) + ", its index holds " + std::to_string(indexed) +
               indexAt;
    }
    if (listedPictures > indexed) {
        return "its clip XML announces " + Pictures(listedPictures) + ", its index holds " + std::to_string(indexed) +
               indexAt;
    }
    const uint64_t blockPictures = layout.videoList.empty() ? 0 : layout.videoList.front().index->GetIndexEntryNum();
    uint64_t picture = 0;
    for (const KivoPartitionEntry& entry : layout.videoList) {
        const bool last = &entry == &layout.videoList.back();
        if (std::string cause = VideoBlockDamage(entry, packLength, picture, blockPictures, last, layout.fileSize); !cause.empty()) {
            return cause;
        }
        picture += entry.index->GetIndexEntryNum();
    }
    // The reader ends the stream at the header's count: the pictures stored past it would come out
    // of their places.
    if (headerPictures != 0 && headerPictures < indexed) {
        return "its header announces " + Pictures(headerPictures) + ", its index holds " + std::to_string(indexed) +
               ": unit " + std::to_string(headerPictures) + " at byte " +
               std::to_string(UnitByte(layout, packLength, blockPictures, headerPictures)) +
               " lies past its header's count";
    }
    for (const KivoPartitionEntry& entry : layout.audioList) {
        if (std::string cause = SoundBlockDamage(*layout.file, layout.fileSize, entry); !cause.empty()) {
            return cause;
        }
    }
    return std::string();
}

}  // namespace Vesk::Impl
