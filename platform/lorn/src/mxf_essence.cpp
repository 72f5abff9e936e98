/*
 * Turns one MXF file into a table of units, each with a file position and a size, from which
 * samples can be located. ReadEssence first takes the kind of essence, the block size and the
 * duration from the header metadata through the AAF library. It then opens the file itself and
 * walks its items once, collecting essence elements and index entries. These are joined into units
 * only after the walk, because an index segment may come before or after the essence it describes.
 * The helpers report failure by throwing Failure, which ReadEssence turns into a result code.
 */
#include "mxf_essence.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <map>

#include "aaf/AAF.h"
#include "aaf_com.h"
#include "lorn/lorn_types.h"
#include "utf.h"

namespace lorn::mxf {

namespace {

using lorn::Com;

constexpr uint64_t kMaxIndexSegment = 64u << 20;  // far beyond any real index segment
constexpr size_t kMaxUnits = 1u << 20;             // edit units, runs or index entries one mapping keeps

struct Failure {
    int32_t code;
};
[[noreturn]] void Fail(int32_t code = LORN_E_UNEXPECTED) { throw Failure{code}; }
// A negative result becomes the code that ReadEssence returns; zero and positive results pass.
void Check(HRESULT hr) {
    if (hr < 0) {
        Fail(hr);
    }
}

// Reads a big-endian number of n bytes, at most 8: the bytes 01 02 give 0x0102, which is 258. With
// more than 8 the leading bytes would be shifted out.
uint64_t BE(const uint8_t* p, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        v = v << 8 | p[i];
    }
    return v;
}

// What the header metadata says about the file's essence.
struct Facts {
    bool sound = false;
    uint32_t channels = 1;
    // Bytes of one sample over all channels. It stays 0 for anything but sound; for sound
    // ReadFacts lets only 1 to 65536 through, so MapSound can divide by it.
    uint32_t blockAlign = 0;
    int64_t length = -1;  // edit units of the descriptor, -1 when not given
};

Facts ReadFacts(const std::string& path) {
    std::wstring wide;
    // Each code point becomes one wchar_t, which relies on wchar_t being wide enough to hold it.
    for (char32_t c : utf::FromUTF8(path)) {
        wide.push_back(static_cast<wchar_t>(c));
    }
    Com<IAAFFile> file;
    Check(AAFFileOpenExistingRead(wide.c_str(), 0, file.Out()));
    Com<IAAFHeader> header;
    Check(file->GetHeader(header.Out()));
    aafSearchCrit_t criterion{};
    criterion.searchTag = kAAFByMobKind;
    criterion.tags.mobKind = kAAFFileMob;
    Com<IEnumAAFMobs> mobs;
    Check(header->GetMobs(&criterion, mobs.Out()));
    Com<IAAFMob> mob;
    Facts facts;
    bool found = false;
    // The first file mob with a usable descriptor decides. Mobs without one are passed over, and
    // finding none is a failure.
    while (!found && mobs->NextOne(mob.Out()) == AAFRESULT_SUCCESS) {
        Com<IAAFSourceMob> source;
        Com<IAAFEssenceDescriptor> essence;
        if (!mob.As(IID_IAAFSourceMob, source) || source->GetEssenceDescriptor(essence.Out()) < 0) {
            continue;
        }
        Com<IAAFFileDescriptor> descriptor;
        Com<IAAFMultipleDescriptor> multiple;
        // This is asked before the plain file descriptor, because a multiple descriptor is a file
        // descriptor too and would otherwise be taken for the stream's own.
        if (essence.As(IID_IAAFMultipleDescriptor, multiple)) {
            aafUInt32 count = 0;
            if (multiple->CountFileDescriptors(&count) < 0 || count != 1) {
                Fail();  // several essence streams in one file
            }
            Check(multiple->GetFileDescriptorAt(0, descriptor.Out()));
        } else if (!essence.As(IID_IAAFFileDescriptor, descriptor)) {
            continue;
        }
        found = true;
        aafLength_t length = 0;
        // A zero, negative or unreadable length leaves -1, which MapPictures takes as unknown and
        // not as an empty file.
        if (descriptor->GetLength(&length) >= 0 && length > 0) {
            facts.length = length;
        }
        Com<IAAFSoundDescriptor> sound;
        if (descriptor.As(IID_IAAFSoundDescriptor, sound)) {
            facts.sound = true;
            aafUInt32 channels = 0;
            aafUInt32 bits = 0;
            Check(sound->GetChannelCount(&channels));
            Check(sound->GetQuantizationBits(&bits));
            aafUInt16 align = 0;
            Com<IAAFPCMDescriptor> pcm;
            if (descriptor.As(IID_IAAFPCMDescriptor, pcm) && pcm->GetBlockAlign(&align) >= 0 && align != 0) {
                facts.blockAlign = align;
            } else {
                // Without a usable PCM block size, each channel takes whole bytes: 2 channels of
                // 20 bits give 2 * ((20 + 7) / 8) = 6.
                facts.blockAlign = channels * ((bits + 7) / 8);
            }
            facts.channels = channels;
            if (facts.channels == 0 || facts.blockAlign == 0 || facts.blockAlign > 0x10000) {
                Fail();
            }
        }
    }
    if (!found) {
        Fail();
    }
    Check(file->Close());
    return facts;
}

class File {
public:
    explicit File(const std::string& path) : m_Fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (m_Fd < 0) {
            Fail();
        }
        const off_t end = ::lseek(m_Fd, 0, SEEK_END);
        if (end < 0) {
            Fail();
        }
        m_Size = static_cast<uint64_t>(end);
    }
    ~File() { ::close(m_Fd); }
    // A copy would close the same descriptor a second time.
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    uint64_t Size() const { return m_Size; }
    // Up to `size` bytes at `at`; the number read.
    size_t Read(uint64_t at, uint8_t* buffer, size_t size) const {
        size_t done = 0;
        while (done < size) {
            // pread may deliver fewer bytes than asked, so the loop goes on until the buffer is
            // full or the file ends. Callers that need every byte compare the returned count.
            const ssize_t n = ::pread(m_Fd, buffer + done, size - done, static_cast<off_t>(at + done));
            if (n < 0) {
                Fail();
            }
            if (n == 0) {
                break;
            }
            done += static_cast<size_t>(n);
        }
        return done;
    }

private:
    int m_Fd;
    uint64_t m_Size = 0;
};

struct IndexEntry {
    int8_t temporalOffset = 0;
    uint8_t flags = 0;
    uint64_t streamOffset = 0;
};

// Edit units of one size from `start` on, for `duration` units (0: to the end).
struct ConstantRun {
    uint64_t duration = 0;
    uint32_t editUnitBytes = 0;
};

struct Index {
    std::map<uint64_t, ConstantRun> constant;  // by first edit unit; a repeated segment replaces its copy
    std::map<uint64_t, IndexEntry> entries;    // by edit unit

    // The size of every edit unit of constant size, or 0.
    uint32_t ConstantSize(uint64_t unit) const {
        // upper_bound finds the first run that begins after the unit, so the run before it is the
        // only candidate. With runs {0: duration 100, size 512} and {100: duration 0, size 600},
        // unit 99 gives 512 and unit 5000 gives 600. A unit before the first run or past the end
        // of its run gives 0.
        auto it = constant.upper_bound(unit);
        if (it == constant.begin()) {
            return 0;
        }
        --it;
        const bool inside = it->second.duration == 0 || unit - it->first < it->second.duration;
        return inside ? it->second.editUnitBytes : 0;
    }
};

void ReadIndexSegment(const std::vector<uint8_t>& value, Index* index) {
    uint64_t start = 0;
    ConstantRun run;
    const uint8_t* entries = nullptr;
    size_t entriesSize = 0;
    // Each item is a 2-byte tag, a 2-byte size and then its bytes. Both bounds are tested before
    // the item is touched. Unknown tags are skipped, as are the number items when their size is
    // not the expected one.
    for (size_t at = 0; at < value.size();) {
        if (value.size() - at < 4) {
            Fail();
        }
        const auto tag = static_cast<uint16_t>(BE(&value[at], 2));
        const auto size = static_cast<size_t>(BE(&value[at + 2], 2));
        if (size > value.size() - at - 4) {
            Fail();
        }
        const uint8_t* item = &value[at + 4];
        if (tag == 0x3f0c && size == 8) {
            start = BE(item, 8);
        } else if (tag == 0x3f0d && size == 8) {
            run.duration = BE(item, 8);
        } else if (tag == 0x3f05 && size == 4) {
            run.editUnitBytes = static_cast<uint32_t>(BE(item, 4));
        } else if (tag == 0x3f0a) {
            entries = item;
            entriesSize = size;
        }
        at += 4 + size;
    }
    // Stored only after the loop, since the start may follow the values that belong to it. A size
    // of 0 means the segment states no constant size.
    if (run.editUnitBytes != 0) {
        if (index->constant.size() >= kMaxUnits) {
            Fail();
        }
        index->constant[start] = run;
    }
    if (entries == nullptr) {
        return;
    }
    if (entriesSize < 8) {
        Fail();
    }
    const uint64_t count = BE(entries, 4);
    const uint64_t each = BE(entries + 4, 4);
    // An entry takes at least 11 bytes: the temporal offset at 0, the flags at 2 and the stream
    // offset at 3 to 10. The count must fit the bytes present: an item of 65535 bytes holds at
    // most (65535 - 8) / 11 = 5957 entries.
    if (each < 11 || count > (entriesSize - 8) / each || index->entries.size() + count > kMaxUnits) {
        Fail();
    }
    // Longer entries are stepped over by their stated size. Keys count from the segment's start,
    // so a start of 250 with 3 entries fills 250, 251 and 252, and a repeated segment overwrites
    // its own keys.
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* e = entries + 8 + i * each;
        index->entries[start + i] = IndexEntry{static_cast<int8_t>(e[0]), e[2], BE(e + 3, 8)};
    }
}

struct Element {
    uint64_t key = 0;    // where the item begins
    uint64_t value = 0;  // where its bytes begin
    uint64_t size = 0;
    uint64_t streamOffset = 0;  // of the item's key in its essence container
};

bool IsPartitionPack(const uint8_t* key) {
    static const uint8_t kPrefix[13] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01,
                                        0x0d, 0x01, 0x02, 0x01, 0x01};
    // Byte 13 may be 2, 3 or 4, and the last two bytes are not looked at.
    return std::memcmp(key, kPrefix, 13) == 0 && key[13] >= 0x02 && key[13] <= 0x04;
}
bool IsIndexSegment(const uint8_t* key) {
    static const uint8_t kKey[16] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01,
                                     0x0d, 0x01, 0x02, 0x01, 0x01, 0x10, 0x01, 0x00};
    return std::memcmp(key, kKey, 16) == 0;
}
// An element of the generic container (picture, sound or data), in the public or a private space.
bool IsEssenceElement(const uint8_t* key) {
    static const uint8_t kPrefix[7] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01};
    // Byte 7 is not compared, and bytes 13 to 15 are left open; Walk uses bytes 12 to 15 to tell
    // streams apart.
    return std::memcmp(key, kPrefix, 7) == 0 && (key[8] == 0x0d || key[8] == 0x0e) && key[9] == 0x01 &&
           key[10] == 0x03 && key[11] == 0x01 && key[12] >= 0x05 && key[12] <= 0x18;
}

// Every essence element of the file's one stream, and its index, in file order.
void Walk(const File& file, std::vector<Element>* elements, Index* index) {
    const uint64_t size = file.Size();
    uint64_t at = 0;
    bool haveStream = false;
    uint8_t stream[4] = {};
    uint64_t bodyOffset = 0;       // stream offset where the current partition's essence begins
    bool partitionStarted = false;  // an element of the current partition was seen
    uint64_t partitionBase = 0;     // file position of that first element's key
    // The smallest item is a 16-byte key and one length byte. Every item is checked to end inside
    // the file, so at never passes size and the subtraction cannot wrap.
    while (size - at >= 17) {
        uint8_t head[16 + 9] = {};
        const size_t got = file.Read(at, head, sizeof head);
        const uint8_t lengthByte = head[16];
        uint64_t length = lengthByte;
        size_t lengthSize = 1;
        if (lengthByte >= 0x80) {
            // From 0x80 on, the low seven bits count the length bytes that follow: 83 00 10 00
            // gives lengthSize 4 and length 4096, so the value begins 20 bytes after the key. A
            // bare 0x80, more than 8 length bytes, or a length cut off by the end of the file
            // fails.
            lengthSize = 1 + (lengthByte & 0x7f);
            if (lengthSize == 1 || lengthSize > 9 || 16 + lengthSize > got) {
                Fail();
            }
            length = BE(head + 17, lengthSize - 1);
        }
        const uint64_t value = at + 16 + lengthSize;
        // The order matters: size - value would wrap if value were not first known to be within
        // size.
        if (value > size || length > size - value) {
            Fail();  // an item runs past the end of the file
        }
        if (IsPartitionPack(head)) {
            uint8_t pack[64] = {};
            if (length < 88 || file.Read(value, pack, sizeof pack) != sizeof pack) {
                Fail();
            }
            // The body offset belongs to the partition's first essence element, so the base
            // position is taken anew from the next element found.
            bodyOffset = BE(pack + 52, 8);
            partitionStarted = false;
        } else if (IsIndexSegment(head)) {
            // Tested before the vector is sized, so a damaged length cannot ask for a huge
            // allocation.
            if (length > kMaxIndexSegment) {
                Fail();
            }
            std::vector<uint8_t> segment(static_cast<size_t>(length));
            if (file.Read(value, segment.data(), segment.size()) != segment.size()) {
                Fail();
            }
            ReadIndexSegment(segment, index);
        } else if (IsEssenceElement(head)) {
            if (!haveStream) {
                // These four bytes of the first element's key identify the stream for the rest of
                // the walk.
                std::memcpy(stream, head + 12, 4);
                haveStream = true;
            } else if (std::memcmp(stream, head + 12, 4) != 0) {
                Fail();  // a second essence stream
            }
            if (!partitionStarted) {
                partitionStarted = true;
                partitionBase = at;
            }
            if (elements->size() >= kMaxUnits) {
                Fail();
            }
            // With a body offset of 1000, the partition's first key at 5000 and this one at 5600,
            // the stream offset is 1600. Whatever lies between the elements counts as well, key
            // and length bytes included.
            elements->push_back(Element{at, value, length, bodyOffset + (at - partitionBase)});
        }
        at = value + length;  // every step moves forward
    }
}

// The file position of a stream offset, through the element that holds it.
bool PositionOf(const std::vector<Element>& elements, uint64_t streamOffset, uint64_t* out) {
    for (const Element& e : elements) {
        // The element's key and length bytes are part of its range. With the key at 5000, the
        // value at 5020, 480 bytes and stream offset 0, it covers offsets 0 to 499, and offset 20
        // is position 5020.
        const uint64_t end = e.streamOffset + (e.value - e.key) + e.size;
        if (streamOffset >= e.streamOffset && streamOffset < end) {
            *out = e.key + (streamOffset - e.streamOffset);
            return true;
        }
    }
    return false;
}

void MapPictures(const Facts& facts, const std::vector<Element>& elements, const Index& index, Essence* out) {
    // A single element is taken to hold the whole clip unless the header gives a length of exactly
    // 1; an unknown length counts as a clip too.
    const bool clipWrapped = elements.size() == 1 && facts.length != 1;
    if (!clipWrapped) {
        // One element per edit unit.
        for (const Element& e : elements) {
            // The default flags 0x80 share no bit with the mask 0x30 that the sample mapping
            // applies, so a unit without an index entry is reported as standing alone.
            out->units.push_back(Unit{e.value, e.size, 0, 0x80, 0});
        }
    } else if (index.ConstantSize(0) != 0) {
        // Edit units of constant size (segment by segment) one after the other.
        const Element& e = elements.front();
        const uint64_t end = e.value + e.size;
        uint64_t position = e.value;
        for (uint64_t i = 0; i < kMaxUnits; ++i) {
            const uint32_t size = index.ConstantSize(i);
            // Stops at the first unit that has no constant size or no longer fits: 1000 bytes with
            // a size of 300 give units at 0, 300 and 600, and the last 100 bytes belong to none.
            if (size == 0 || size > end - position) {
                break;
            }
            out->units.push_back(Unit{position, size, 0, 0x80, 0});
            position += size;
        }
    } else {
        // Variable edit units inside one element: where each begins is in the index.
        const Element& e = elements.front();
        const uint64_t end = e.value + e.size;
        for (auto it = index.entries.begin(); it != index.entries.end(); ++it) {
            // The map yields its keys in ascending order, so each must equal the number of units
            // made so far, beginning with 0.
            if (it->first != out->units.size()) {
                Fail();  // a gap in the index
            }
            uint64_t position = 0;
            // An offset that falls on the element's key or length bytes comes out before e.value
            // and is refused, since no edit unit can begin there.
            if (!PositionOf(elements, it->second.streamOffset, &position) || position < e.value) {
                Fail();
            }
            out->units.push_back(Unit{position, 0, 0, 0x80, 0});
        }
        // Sizes need a second pass, because a unit ends where the next begins: positions 5020 and
        // 5320 with an end of 6020 give 300 and 700. Entries must therefore follow file order.
        for (size_t i = 0; i < out->units.size(); ++i) {
            const uint64_t next = i + 1 < out->units.size() ? out->units[i + 1].position : end;
            if (next < out->units[i].position) {
                Fail();
            }
            out->units[i].size = next - out->units[i].position;
        }
    }
    // Runs for all three layouts, once the units exist. Index entries past the last unit are
    // ignored.
    for (size_t i = 0; i < out->units.size(); ++i) {
        if (auto it = index.entries.find(i); it != index.entries.end()) {
            out->units[i].temporalOffset = it->second.temporalOffset;
            out->units[i].flags = it->second.flags;
        }
    }
    // The header's duration wins over units past it (a file still being written).
    if (facts.length >= 0 && static_cast<uint64_t>(facts.length) < out->units.size()) {
        // With a length of 10, twelve units become ten. This must come before sampleCount is set,
        // because the mapping uses a sample number below that count directly as an index into
        // units.
        out->units.resize(static_cast<size_t>(facts.length));
    }
    if (out->units.empty()) {
        Fail();  // nothing says where the edit units are
    }
    out->sampleCount = out->units.size();
}

void MapSound(const Facts& facts, const std::vector<Element>& elements, Essence* out) {
    uint64_t samples = 0;
    for (const Element& e : elements) {
        // Only whole blocks count: with 4-byte blocks, elements of 4098 and 4096 bytes give 1024
        // samples each, starting at 0 and 1024. Elements shorter than a block are left out, so
        // first samples rise strictly, as the mapping's search by sample needs.
        const uint64_t count = e.size / facts.blockAlign;
        if (count != 0) {
            out->units.push_back(Unit{e.value, count * facts.blockAlign, 0, 0x80, samples});
            samples += count;
        }
    }
    out->sampleCount = samples;
}

}  // namespace

int32_t ReadEssence(const std::string& path, Essence* out) {
    if (out == nullptr) {
        return LORN_E_POINTER;
    }
    try {
        const Facts facts = ReadFacts(path);
        const File file(path);
        std::vector<Element> elements;
        Index index;
        Walk(file, &elements, &index);
        if (elements.empty()) {
            return LORN_E_UNEXPECTED;
        }
        // Filled locally and moved out at the end, so a failure leaves the caller's object as it
        // was.
        Essence essence;
        essence.sound = facts.sound;
        essence.channels = facts.channels;
        essence.blockAlign = facts.blockAlign;
        if (facts.sound) {
            MapSound(facts, elements, &essence);
        } else {
            MapPictures(facts, elements, index, &essence);
        }
        *out = std::move(essence);
        return LORN_OK;
    } catch (const Failure& failure) {
        return failure.code;
    } catch (const std::bad_alloc&) {
        return LORN_E_OUTOFMEMORY;
    }
}

}  // namespace lorn::mxf
