// The header partition of an MXF file as AAF objects. Only the header metadata is read; every
// length and count is checked against the bytes actually present before it is used, and strong
// references are followed with a guard against loops.
#include "mxf_reader.h"

#include <map>
#include <set>

#include "aaf/AAFDataDefs.h"
#include "aaf/umid_mobid.h"

namespace cravel::detail {

namespace {

// The limit bounds the buffer allocated in ReadMXFHeader before anything in the metadata has been
// parsed, and it keeps the size small enough for the 32-bit count that ReadExactly takes. It works
// out to 67,108,864 bytes.
constexpr uint64_t kMaxHeaderBytes = 64u << 20;  // far beyond any real header metadata
constexpr size_t kMaxPrimerEntries = 0x10000;    // local tags are 16 bits

// The refusal for malformed input. Because it does not return, the code after a failed check can
// rely on the condition that was tested.
[[noreturn]] void Bad() { Fail(AAFRESULT_BADOPEN); }

// Partition packs and the primer pack share these 13 bytes; key bytes 13 and 14 tell them apart.
// ParseSets looks for 05 01, the primer, and ReadMXFHeader wants 02 in byte 13, the header
// partition.
const uint8_t kPartitionPrefix[13] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0d, 0x01, 0x02, 0x01, 0x01};
const uint8_t kLocalSetPrefix[13] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0d, 0x01, 0x01, 0x01, 0x01};

// Folds n bytes into one number, most significant first: 01 02 gives 0x0102, which is 258. The
// caller must have checked that n bytes are there, and n must not exceed 8 or the leading bytes
// are shifted out.
uint64_t BE(const uint8_t* p, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        v = v << 8 | p[i];
    }
    return v;
}

// A view that owns nothing. The views kept in the sets point into Reader::m_Bytes, so they are
// valid only while that buffer stays alive and unchanged.
struct Bytes {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// The instance UID as a map key. The bytewise comparison only has to give a consistent order; it
// carries no meaning about the sets.
struct UID16 {
    uint8_t b[16];
    bool operator<(const UID16& o) const { return std::memcmp(b, o.b, 16) < 0; }
};

// One local set: its class (key bytes 13 and 14) and its items by local tag.
struct LocalSet {
    uint16_t kind = 0;
    std::map<uint16_t, Bytes> items;

    // Returns null both for an absent item and for one shorter than minSize, so a caller that
    // passes the width it reads needs no further length check. Longer items are accepted. With the
    // default of 0 even an empty item is returned.
    const Bytes* Item(uint16_t tag, size_t minSize = 0) const {
        auto it = items.find(tag);
        return it != items.end() && it->second.size >= minSize ? &it->second : nullptr;
    }
    // Reads the first `size` bytes of the item as a big-endian number. An absent or too short item
    // yields the fallback, so a caller that must tell "absent" from "zero" has to ask Item first,
    // as ReadComponent does for the length.
    uint64_t Unsigned(uint16_t tag, size_t size, uint64_t fallback) const {
        const Bytes* b = Item(tag, size);
        return b != nullptr ? BE(b->data, size) : fallback;
    }
};

// Set kinds (the last two meaningful bytes of the local set key).
enum : uint16_t {
    kFiller = 0x0109,
    kSequence = 0x010f,
    kSourceClip = 0x0111,
    kTimecode = 0x0114,
    kContentStorage = 0x0118,
    kEssenceContainerData = 0x0123,
    kCDCI = 0x0128,
    kRGBA = 0x0129,
    kPreface = 0x012f,
    kIdentification = 0x0130,
    kNetworkLocator = 0x0132,
    kMaterialPackage = 0x0136,
    kSourcePackage = 0x0137,
    kTrack = 0x013b,
    kSound = 0x0142,
    kMultiple = 0x0144,
    kAES3 = 0x0147,
    kWave = 0x0148,
    kMPEGVideo = 0x0151,
};

// Tags below the dynamic range that no registry assigns, for items that only ever come dynamic.
enum : uint16_t {
    kCodedContentType = 0x7f04,
    kLowDelay = 0x7f05,
    kClosedGOP = 0x7f06,
    kMaxGOP = 0x7f08,
    kProfileAndLevel = 0x7f0a,
    kBitRate = 0x7f0b,
};

// The items this reader takes, by the label a primer gives them (bytes 8-15, the registry
// version in byte 7 left aside). A writer may give any of them a dynamic tag; the primer maps it
// back to the static tag used below.
struct KnownItem {
    uint16_t tag;
    uint8_t label[8];
};
const KnownItem kKnownItems[] = {
    {0x3c0a, {0x01, 0x01, 0x15, 0x02, 0x00, 0x00, 0x00, 0x00}}, {0x3b03, {0x06, 0x01, 0x01, 0x04, 0x02, 0x01, 0x00, 0x00}},
    {0x3b06, {0x06, 0x01, 0x01, 0x04, 0x06, 0x04, 0x00, 0x00}}, {0x1901, {0x06, 0x01, 0x01, 0x04, 0x05, 0x01, 0x00, 0x00}},
    {0x1902, {0x06, 0x01, 0x01, 0x04, 0x05, 0x02, 0x00, 0x00}}, {0x2701, {0x06, 0x01, 0x01, 0x06, 0x01, 0x00, 0x00, 0x00}},
    {0x3c01, {0x05, 0x20, 0x07, 0x01, 0x02, 0x01, 0x00, 0x00}}, {0x3c02, {0x05, 0x20, 0x07, 0x01, 0x03, 0x01, 0x00, 0x00}},
    {0x3c04, {0x05, 0x20, 0x07, 0x01, 0x05, 0x01, 0x00, 0x00}}, {0x3c05, {0x05, 0x20, 0x07, 0x01, 0x07, 0x00, 0x00, 0x00}},
    {0x3c09, {0x05, 0x20, 0x07, 0x01, 0x01, 0x00, 0x00, 0x00}}, {0x3c08, {0x05, 0x20, 0x07, 0x01, 0x06, 0x01, 0x00, 0x00}},
    {0x3c06, {0x07, 0x02, 0x01, 0x10, 0x02, 0x03, 0x00, 0x00}}, {0x4401, {0x01, 0x01, 0x15, 0x10, 0x00, 0x00, 0x00, 0x00}},
    {0x4402, {0x01, 0x03, 0x03, 0x02, 0x01, 0x00, 0x00, 0x00}}, {0x4404, {0x07, 0x02, 0x01, 0x10, 0x02, 0x05, 0x00, 0x00}},
    {0x4405, {0x07, 0x02, 0x01, 0x10, 0x01, 0x03, 0x00, 0x00}}, {0x4403, {0x06, 0x01, 0x01, 0x04, 0x06, 0x05, 0x00, 0x00}},
    {0x4701, {0x06, 0x01, 0x01, 0x04, 0x02, 0x03, 0x00, 0x00}}, {0x3002, {0x04, 0x06, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00}},
    {0x4803, {0x06, 0x01, 0x01, 0x04, 0x02, 0x04, 0x00, 0x00}}, {0x0201, {0x04, 0x07, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {0x0202, {0x07, 0x02, 0x02, 0x01, 0x01, 0x03, 0x00, 0x00}}, {0x4801, {0x01, 0x07, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00}},
    {0x4802, {0x01, 0x07, 0x01, 0x02, 0x01, 0x00, 0x00, 0x00}}, {0x4804, {0x01, 0x04, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00}},
    {0x4b01, {0x05, 0x30, 0x04, 0x05, 0x00, 0x00, 0x00, 0x00}}, {0x4b02, {0x07, 0x02, 0x01, 0x03, 0x01, 0x03, 0x00, 0x00}},
    {0x1001, {0x06, 0x01, 0x01, 0x04, 0x06, 0x09, 0x00, 0x00}}, {0x1101, {0x06, 0x01, 0x01, 0x03, 0x01, 0x00, 0x00, 0x00}},
    {0x1102, {0x06, 0x01, 0x01, 0x03, 0x02, 0x00, 0x00, 0x00}}, {0x1201, {0x07, 0x02, 0x01, 0x03, 0x01, 0x04, 0x00, 0x00}},
    {0x1501, {0x07, 0x02, 0x01, 0x03, 0x01, 0x05, 0x00, 0x00}}, {0x1502, {0x04, 0x04, 0x01, 0x01, 0x02, 0x06, 0x00, 0x00}},
    {0x1503, {0x04, 0x04, 0x01, 0x01, 0x05, 0x00, 0x00, 0x00}}, {0x3f01, {0x06, 0x01, 0x01, 0x04, 0x06, 0x0b, 0x00, 0x00}},
    {0x3001, {0x04, 0x06, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00}}, {0x3006, {0x06, 0x01, 0x01, 0x03, 0x05, 0x00, 0x00, 0x00}},
    {0x3203, {0x04, 0x01, 0x05, 0x02, 0x02, 0x00, 0x00, 0x00}}, {0x3202, {0x04, 0x01, 0x05, 0x02, 0x01, 0x00, 0x00, 0x00}},
    {0x3201, {0x04, 0x01, 0x06, 0x01, 0x00, 0x00, 0x00, 0x00}}, {0x320e, {0x04, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00}},
    {0x320c, {0x04, 0x01, 0x03, 0x01, 0x04, 0x00, 0x00, 0x00}}, {0x3301, {0x04, 0x01, 0x05, 0x03, 0x0a, 0x00, 0x00, 0x00}},
    {0x3302, {0x04, 0x01, 0x05, 0x01, 0x05, 0x00, 0x00, 0x00}}, {0x3308, {0x04, 0x01, 0x05, 0x01, 0x10, 0x00, 0x00, 0x00}},
    {0x3d03, {0x04, 0x02, 0x03, 0x01, 0x01, 0x01, 0x00, 0x00}}, {0x3d07, {0x04, 0x02, 0x01, 0x01, 0x04, 0x00, 0x00, 0x00}},
    {0x3d01, {0x04, 0x02, 0x03, 0x03, 0x04, 0x00, 0x00, 0x00}}, {0x3d0a, {0x04, 0x02, 0x03, 0x02, 0x01, 0x00, 0x00, 0x00}},
    {0x3d09, {0x04, 0x02, 0x03, 0x03, 0x05, 0x00, 0x00, 0x00}}, {0x2f01, {0x06, 0x01, 0x01, 0x04, 0x06, 0x03, 0x00, 0x00}},
    {0x4001, {0x01, 0x02, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00}},
    // The MPEG coding items have no static tags; writers always give them dynamic ones, which
    // map to these tags of this reader's own.
    {kCodedContentType, {0x04, 0x01, 0x06, 0x02, 0x01, 0x04, 0x00, 0x00}},
    {kLowDelay, {0x04, 0x01, 0x06, 0x02, 0x01, 0x05, 0x00, 0x00}},
    {kClosedGOP, {0x04, 0x01, 0x06, 0x02, 0x01, 0x06, 0x00, 0x00}},
    {kMaxGOP, {0x04, 0x01, 0x06, 0x02, 0x01, 0x08, 0x00, 0x00}},
    {kProfileAndLevel, {0x04, 0x01, 0x06, 0x02, 0x01, 0x0a, 0x00, 0x00}},
    {kBitRate, {0x04, 0x01, 0x06, 0x02, 0x01, 0x0b, 0x00, 0x00}},
};

// The static tag of a known item with this label, or 0.
uint16_t KnownTag(const uint8_t* ul) {
    // Byte 7 is left out of the comparison, and the remaining 8 bytes are compared from offset 8,
    // so labels that differ only in registry version find the same tag.
    static const uint8_t kPrefix[7] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01};
    if (std::memcmp(ul, kPrefix, 7) != 0) {
        return 0;
    }
    for (const KnownItem& item : kKnownItems) {
        if (std::memcmp(ul + 8, item.label, 8) == 0) {
            return item.tag;
        }
    }
    // Zero works as "unknown" because no entry in the table has tag 0; ReadPrimer tests for it
    // before recording a mapping.
    return 0;
}

// Turns the header metadata into AAF objects in two passes. ParseSets first indexes the local sets
// by instance UID, then the Read methods walk from the preface through the references and build
// objects in m_File. The sets stay unchanged during the second pass, which hands out pointers to
// them.
class Reader {
public:
    Reader(std::vector<uint8_t> header, Ref<CFile> file) : m_Bytes(std::move(header)), m_File(std::move(file)) {}

    void Run() {
        // All sets must be indexed before any reference is followed, since a set may refer to one
        // stored later in the file.
        ParseSets();
        const LocalSet* preface = nullptr;
        // The map runs in UID order, not file order. If several prefaces are present, the one with
        // the highest instance UID is kept.
        for (const auto& [id, set] : m_Sets) {
            if (set.kind == kPreface) {
                preface = &set;
            }
        }
        if (preface == nullptr) {
            Bad();
        }
        ReadIdentifications(*preface);
        if (const Bytes* pattern = preface->Item(0x3b09, 16)) {
            Header()->Set(P::Header_OperationalPattern, UIDFromUL(pattern->data));
        }
        // The content storage is mandatory: a missing reference, a dangling one or a set of
        // another kind ends the read. The two batches inside it may be absent and then simply
        // yield nothing.
        const LocalSet& content = Referenced(*preface, 0x3b03, kContentStorage);
        for (const LocalSet* package : Batch(content, 0x1901)) {
            ReadPackage(*package);
        }
        for (const LocalSet* data : Batch(content, 0x1902)) {
            // A container data set without a full 32-byte package ID is passed over, as there
            // would be no mob to tie the essence data to.
            if (const Bytes* linked = data->Item(0x2701, 32)) {
                Ref<CObject> essence = NewInstance(Model(), C::EssenceData);
                essence->Set(P::EssenceData_MobID, MobID(linked->data));
                Header()->Content()->AppendToList(P::ContentStorage_EssenceData, essence.get());
            }
        }
    }

private:
    cravel::detail::Model* Model() const { return Header()->GetModel(); }
    CHeader* Header() const { return m_File->Header(); }

    // Splits the header metadata into the primer and the local sets, keyed by instance UID.
    void ParseSets() {
        size_t at = 0;
        bool primed = false;
        while (at < m_Bytes.size()) {
            // An item needs at least its 16-byte key and one length byte, hence 17.
            if (m_Bytes.size() - at < 17) {
                Bad();
            }
            const uint8_t* key = &m_Bytes[at];
            size_t lengthSize = 0;
            const uint64_t length = BerLength(at + 16, &lengthSize);
            const size_t value = at + 16 + lengthSize;
            // The length is compared with what remains instead of being added to the offset,
            // because a length of up to 64 bits could wrap the sum. BerLength has already made
            // sure that value does not pass the end, so the subtraction cannot wrap either.
            if (length > m_Bytes.size() - value) {
                Bad();  // the item runs past the header metadata
            }
            const Bytes item{&m_Bytes[value], static_cast<size_t>(length)};
            if (std::memcmp(key, kPartitionPrefix, 13) == 0 && key[13] == 0x05 && key[14] == 0x01) {
                ReadPrimer(item);
                primed = true;
            } else if (std::memcmp(key, kLocalSetPrefix, 13) == 0) {
                // ReadLocalSet translates tags while it parses, so the primer has to come before
                // the first local set; a mapping that arrived later would not reach sets already
                // stored.
                if (!primed) {
                    Bad();
                }
                // Key bytes 13 and 14 are joined into the kind: 01 and 2f give 0x012f, kPreface.
                ReadLocalSet(static_cast<uint16_t>(key[13] << 8 | key[14]), item);
            }
            // Items with other keys, such as fill, are stepped over by their length alone.
            at = value + static_cast<size_t>(length);
        }
    }

    // Decodes the length field that follows a key and reports how many bytes the field itself
    // takes. Below 0x80 the first byte is the length; otherwise its low seven bits count the bytes
    // that follow. For example 83 00 01 00 means three more bytes, a length of 256 and a
    // lengthSize of 4.
    uint64_t BerLength(size_t at, size_t* lengthSize) const {
        if (at >= m_Bytes.size()) {
            Bad();
        }
        const uint8_t first = m_Bytes[at];
        if (first < 0x80) {
            *lengthSize = 1;
            return first;
        }
        const size_t count = first & 0x7f;
        // A count of zero would be the indefinite form, which gives no size to step over, and more
        // than 8 bytes would not fit the 64-bit result.
        if (count == 0 || count > 8 || m_Bytes.size() - at - 1 < count) {
            Bad();
        }
        *lengthSize = 1 + count;
        return BE(&m_Bytes[at + 1], count);
    }

    // Reads the table that maps local tags to labels: a 4-byte count, a 4-byte entry size, then
    // the entries. Only the dynamic tags this reader can use are kept; the rest of the table is
    // checked for size and dropped.
    void ReadPrimer(const Bytes& item) {
        if (item.size < 8) {
            Bad();
        }
        const uint64_t count = BE(item.data, 4);
        const uint64_t size = BE(item.data + 4, 4);
        // An entry is a 2-byte tag and a 16-byte label, so 18 bytes. The count is capped before it
        // is multiplied, which keeps the product small: at most 65,536 * 18 = 1,179,648.
        if (size != 18 || count > kMaxPrimerEntries || count * 18 > item.size - 8) {
            Bad();
        }
        for (uint64_t i = 0; i < count; ++i) {
            const uint8_t* entry = item.data + 8 + i * 18;
            // Dynamic tags (0x8000 and up) of items this reader knows are read as their static tags.
            const auto tag = static_cast<uint16_t>(BE(entry, 2));
            const uint16_t known = KnownTag(entry + 2);
            // Tags below 0x8000 are never remapped, whatever label the primer gives them. A
            // dynamic tag 0x8001 carrying the label of kMaxGOP, for instance, is stored as 0x8001
            // -> 0x7f08.
            if (tag >= 0x8000 && known != 0) {
                m_Dynamic[tag] = known;
            }
        }
    }

    // Splits one set into its items, each a 2-byte tag, a 2-byte size and the value, and files the
    // result under its instance UID. The items remain views into the header buffer; no value is
    // copied.
    void ReadLocalSet(uint16_t kind, const Bytes& item) {
        LocalSet set;
        set.kind = kind;
        size_t at = 0;
        while (at < item.size) {
            if (item.size - at < 4) {
                Bad();
            }
            uint16_t tag = static_cast<uint16_t>(BE(item.data + at, 2));
            // Translating here means the rest of the reader deals in static tags only. A dynamic
            // tag without a mapping keeps its own number, and no lookup below asks for it.
            if (auto dynamic = m_Dynamic.find(tag); dynamic != m_Dynamic.end()) {
                tag = dynamic->second;
            }
            const size_t size = static_cast<size_t>(BE(item.data + at + 2, 2));
            if (size > item.size - at - 4) {
                Bad();  // the item runs past its set
            }
            // If a tag occurs twice in a set, or a dynamic tag maps to one already present, the
            // later item replaces the earlier one.
            set.items[tag] = Bytes{item.data + at + 4, size};
            at += 4 + size;
        }
        const Bytes* instance = set.Item(0x3c0a, 16);
        if (instance == nullptr) {
            return;  // nothing can refer to a set without an instance UID
        }
        UID16 id{};
        std::memcpy(id.b, instance->data, 16);
        // A second set with the same instance UID replaces the first, so a reference resolves to
        // the one that comes last in the file.
        m_Sets[id] = std::move(set);
    }

    // The caller must have checked that 16 bytes are present at ref. A null result means that no
    // stored set has this UID; whether that is an error is left to the caller.
    const LocalSet* Find(const uint8_t* ref) const {
        UID16 id{};
        std::memcpy(id.b, ref, 16);
        auto it = m_Sets.find(id);
        return it != m_Sets.end() ? &it->second : nullptr;
    }

    // The set a strong reference names; a reference to nothing or to a set already on the path
    // being read is refused.
    const LocalSet& Referenced(const LocalSet& from, uint16_t tag, uint16_t kind = 0) {
        // With kind 0 any set will do, which is how tracks and descriptors are followed. This step
        // checks existence and kind only; repetition on the path is caught when the method that
        // reads the set constructs its Visit.
        const Bytes* ref = from.Item(tag, 16);
        const LocalSet* set = ref != nullptr ? Find(ref->data) : nullptr;
        if (set == nullptr || (kind != 0 && set->kind != kind)) {
            Bad();
        }
        return *set;
    }

    // Resolves an array of references in stored order. An absent batch, or one too short for its
    // 8-byte head, counts as empty, but a single reference that leads nowhere refuses the file, so
    // callers never see null entries.
    std::vector<const LocalSet*> Batch(const LocalSet& from, uint16_t tag) {
        std::vector<const LocalSet*> sets;
        const Bytes* batch = from.Item(tag, 8);
        if (batch == nullptr) {
            return sets;
        }
        const uint64_t count = BE(batch->data, 4);
        const uint64_t size = BE(batch->data + 4, 4);
        // Dividing the space avoids multiplying an unchecked count. An item of 56 bytes leaves 48
        // after the head, room for at most three references.
        if (size != 16 || count > (batch->size - 8) / 16) {
            Bad();
        }
        for (uint64_t i = 0; i < count; ++i) {
            const LocalSet* set = Find(batch->data + 8 + i * 16);
            if (set == nullptr) {
                Bad();
            }
            sets.push_back(set);
        }
        return sets;
    }

    // Guards one strong reference against reaching back to a set on the current path.
    class Visit {
    public:
        // The path check stops loops, while the visit count stops a set from being reread through
        // many separate branches. With 10 sets the limit is 2 * 10 + 16 = 36, and the 37th visit
        // is refused. The count covers the whole read and is never lowered.
        Visit(Reader& reader, const LocalSet* set) : m_Reader(reader), m_Set(set) {
            // Each set is owned by one strong reference, so a sound file reads every set once;
            // shared references beyond that could multiply the work without end.
            if (++reader.m_Visits > 2 * reader.m_Sets.size() + 16 || !reader.m_Path.insert(set).second) {
                Bad();
            }
        }
        // Taking the set off the path again lets a sibling branch refer to it; only a set that is
        // still being read is refused.
        ~Visit() { m_Reader.m_Path.erase(m_Set); }
        Visit(const Visit&) = delete;
        Visit& operator=(const Visit&) = delete;

    private:
        Reader& m_Reader;
        const LocalSet* m_Set;
    };

    // Decodes big-endian 16-bit text up to the first zero unit or the end of the item. A null item
    // gives an empty string, and an odd last byte is ignored because the loop needs two bytes per
    // unit.
    static std::wstring Text(const Bytes* b) {
        std::wstring text;
        if (b == nullptr) {
            return text;
        }
        for (size_t i = 0; i + 1 < b->size; i += 2) {
            const wchar_t c = static_cast<wchar_t>(b->data[i] << 8 | b->data[i + 1]);
            if (c == 0) {
                break;
            }
            text.push_back(c);
        }
        return text;
    }

    // Reads 32 bytes, so callers ask Item for that minimum size before passing its data.
    static aafMobID_t MobID(const uint8_t* umid) {
        aafMobID_t id{};
        cravel::UMIDBytesToMobID(umid, id);
        return id;
    }

    // An AAF UID from a SMPTE label: the two halves swapped, the first half's words big-endian.
    static aafUID_t UIDFromUL(const uint8_t* ul) {
        aafUID_t id{};
        // For the label 06 0e 2b 34 04 01 01 01 01 03 02 02 01 00 00 00 this gives Data1
        // 0x01030202, Data2 0x0100 and Data3 0, with the first eight bytes unchanged in Data4.
        // DataDef tests exactly these words.
        id.Data1 = static_cast<aafUInt32>(BE(ul + 8, 4));
        id.Data2 = static_cast<aafUInt16>(BE(ul + 12, 2));
        id.Data3 = static_cast<aafUInt16>(BE(ul + 14, 2));
        std::memcpy(id.Data4, ul, 8);
        return id;
    }

    static aafRational_t Rational(const LocalSet& set, uint16_t tag) {
        const Bytes* b = set.Item(tag, 8);
        if (b == nullptr) {
            // The fallback is 0/1 so that a missing rate does not come out with a zero
            // denominator.
            return aafRational_t{0, 1};
        }
        return aafRational_t{static_cast<aafInt32>(BE(b->data, 4)), static_cast<aafInt32>(BE(b->data + 4, 4))};
    }

    // Unpacks the 8-byte timestamp: a 2-byte year followed by one byte each for the other fields,
    // so 07 e8 at the front is the year 2024. A missing or short item gives a stamp of zeros;
    // field ranges are not checked.
    static aafTimeStamp_t Stamp(const Bytes* b) {
        aafTimeStamp_t stamp{};
        if (b != nullptr && b->size >= 8) {
            stamp.date.year = static_cast<aafInt16>(BE(b->data, 2));
            stamp.date.month = b->data[2];
            stamp.date.day = b->data[3];
            stamp.time.hour = b->data[4];
            stamp.time.minute = b->data[5];
            stamp.time.second = b->data[6];
            stamp.time.fraction = b->data[7];
        }
        return stamp;
    }

    // Finds the dictionary's definition for the data kind a component is labelled with. Null means
    // the label is missing or the lookup found nothing, and ReadComponent then leaves the
    // definition unset.
    CObject* DataDef(const LocalSet& component) {
        const Bytes* ul = component.Item(0x0201, 16);
        if (ul == nullptr) {
            return nullptr;
        }
        aafUID_t id = UIDFromUL(ul->data);
        // Older files label pictures and sound with the legacy (version 1 and 2) words.
        if (id.Data1 == 0x01030202 && (id.Data2 == 0x0100 || id.Data2 == 0x0200)) {
            id = id.Data2 == 0x0100 ? kAAFDataDef_Picture : kAAFDataDef_Sound;
        } else if (id.Data1 == 0x01030201) {
            id = kAAFDataDef_Timecode;
        }
        auto* dictionary = static_cast<CDictionary*>(Header()->DictionaryObject());
        return dictionary->FindDef(P::Dictionary_DataDefinitions, id);
    }

    void ReadIdentifications(const LocalSet& preface) {
        std::vector<Ref<CObject>>& list = Header()->List(P::Header_IdentificationList);
        // The new file's list is emptied first so that it ends up holding just the identifications
        // from the MXF file, in their order.
        list.clear();
        for (const LocalSet* set : Batch(preface, 0x3b06)) {
            Ref<CObject> ident = NewInstance(Model(), C::Identification);
            ident->SetString(P::Identification_CompanyName, Text(set->Item(0x3c01)));
            ident->SetString(P::Identification_ProductName, Text(set->Item(0x3c02)));
            ident->SetString(P::Identification_ProductVersionString, Text(set->Item(0x3c04)));
            if (const Bytes* product = set->Item(0x3c05, 16)) {
                ident->Set(P::Identification_ProductID, UIDFromUL(product->data));
            }
            if (const Bytes* generation = set->Item(0x3c09, 16)) {
                ident->Set(P::Identification_GenerationAUID, UIDFromUL(generation->data));
            }
            // Platform is set only when the file gives it, while the three strings above are set
            // in any case and become empty when their items are missing.
            if (set->Item(0x3c08) != nullptr) {
                ident->SetString(P::Identification_Platform, Text(set->Item(0x3c08)));
            }
            ident->Set(P::Identification_Date, Stamp(set->Item(0x3c06)));
            Header()->AppendToList(P::Header_IdentificationList, ident.get());
        }
    }

    // Builds one mob from a package: its ID and dates, a slot for each timeline track, then for a
    // source package the essence description. A package without a full ID, or a set of any other
    // kind in the batch, refuses the file.
    void ReadPackage(const LocalSet& package) {
        const Bytes* uid = package.Item(0x4401, 32);
        if (uid == nullptr || (package.kind != kMaterialPackage && package.kind != kSourcePackage)) {
            Bad();
        }
        Visit visit(*this, &package);
        Ref<CObject> mob = NewInstance(Model(), package.kind == kMaterialPackage ? C::MasterMob : C::SourceMob);
        mob->Set(P::Mob_MobID, MobID(uid->data));
        if (package.Item(0x4402) != nullptr) {
            mob->SetString(P::Mob_Name, Text(package.Item(0x4402)));
        }
        mob->Set(P::Mob_LastModified, Stamp(package.Item(0x4404)));
        mob->Set(P::Mob_CreationTime, Stamp(package.Item(0x4405)));
        for (const LocalSet* track : Batch(package, 0x4403)) {
            ReadTrack(mob.get(), *track);
        }
        if (package.kind == kSourcePackage && package.Item(0x4701, 16) != nullptr) {
            const LocalSet& descriptor = Referenced(package, 0x4701);
            Ref<CObject> essence = ReadDescriptor(descriptor);
            // ReadDescriptor has already stored a length of 0 when the duration item is missing;
            // here that is replaced by the duration taken from the tracks. Only the top descriptor
            // is adjusted, not the ones inside a multiple descriptor.
            if (essence && descriptor.Item(0x3002, 8) == nullptr) {
                essence->Set(P::FileDescriptor_Length, EssenceTrackDuration(package));
            }
            // ReadDescriptor returns an empty reference for kinds it does not present. The mob is
            // then kept without an essence description rather than dropped.
            if (essence) {
                mob->SetStrong(P::SourceMob_EssenceDescription, essence.get());
            }
        }
        // The mob is added last, so a package that is refused halfway never reaches the header.
        Header()->AddMobObject(mob.get());
    }

    // Without a container duration a file's length is that of its first essence track.
    aafLength_t EssenceTrackDuration(const LocalSet& package) {
        // Tracks are taken in package order. One whose sequence cannot be found or has no data
        // definition is passed over, so with a timecode track first and a picture track of 250
        // units second the result is 250.
        for (const LocalSet* track : Batch(package, 0x4403)) {
            const Bytes* ref = track->kind == kTrack ? track->Item(0x4803, 16) : nullptr;
            const LocalSet* sequence = ref != nullptr ? Find(ref->data) : nullptr;
            const Bytes* def = sequence != nullptr ? sequence->Item(0x0201, 16) : nullptr;
            // These are the same four bytes that become Data1 in UIDFromUL; 01 03 02 01 is the
            // value DataDef treats as timecode.
            if (def != nullptr && !(def->data[8] == 0x01 && def->data[9] == 0x03 && def->data[10] == 0x02 &&
                                    def->data[11] == 0x01)) {  // not a timecode track
                return static_cast<aafLength_t>(sequence->Unsigned(0x0202, 8, 0));
            }
        }
        return 0;
    }

    void ReadTrack(CObject* mob, const LocalSet& track) {
        if (track.kind != kTrack) {
            return;  // event and static tracks carry nothing the clips need
        }
        Visit visit(*this, &track);
        // No kind is demanded here, so a track may refer directly to a single clip or timecode
        // instead of a sequence; ReadComponent handles either.
        const LocalSet& sequence = Referenced(track, 0x4803);
        Ref<CObject> segment = ReadComponent(sequence);
        Ref<CObject> slot = NewInstance(Model(), C::TimelineMobSlot);
        slot->Set(P::MobSlot_SlotID, static_cast<aafSlotID_t>(track.Unsigned(0x4801, 4, 0)));
        if (track.Item(0x4802) != nullptr) {
            slot->SetString(P::MobSlot_SlotName, Text(track.Item(0x4802)));
        }
        const uint64_t number = track.Unsigned(0x4804, 4, 0);
        // A track number of 0 is treated like a missing one, and the property stays unset.
        if (number != 0) {
            slot->Set(P::MobSlot_PhysicalTrackNumber, static_cast<aafUInt32>(number));
        }
        slot->Set(P::TimelineMobSlot_EditRate, Rational(track, 0x4b01));
        slot->Set(P::TimelineMobSlot_Origin, static_cast<aafPosition_t>(track.Unsigned(0x4b02, 8, 0)));
        slot->SetStrong(P::MobSlot_Segment, segment.get());
        mob->AppendToList(P::Mob_Slots, slot.get());
    }

    // Reads a segment and, for a sequence, its parts by recursion. The Visit taken at each level
    // is what ends a sequence that contains itself, directly or through another one.
    Ref<CObject> ReadComponent(const LocalSet& set) {
        Visit visit(*this, &set);
        Ref<CObject> component;
        switch (set.kind) {
        case kSequence:
            component = NewInstance(Model(), C::Sequence);
            component->List(P::Sequence_Components);
            for (const LocalSet* part : Batch(set, 0x1001)) {
                Ref<CObject> child = ReadComponent(*part);
                component->AppendToList(P::Sequence_Components, child.get());
            }
            break;
        case kSourceClip: {
            component = NewInstance(Model(), C::SourceClip);
            const Bytes* source = set.Item(0x1101, 32);
            // A clip without a full 32-byte source ID keeps this zero-initialised one.
            aafMobID_t id{};
            if (source != nullptr) {
                id = MobID(source->data);
            }
            component->Set(P::SourceReference_SourceID, id);
            component->Set(P::SourceReference_SourceMobSlotID, static_cast<aafUInt32>(set.Unsigned(0x1102, 4, 0)));
            component->Set(P::SourceClip_StartTime, static_cast<aafPosition_t>(set.Unsigned(0x1201, 8, 0)));
            break;
        }
        case kTimecode:
            component = NewInstance(Model(), C::Timecode);
            component->Set(P::Timecode_Start, static_cast<aafPosition_t>(set.Unsigned(0x1501, 8, 0)));
            component->Set(P::Timecode_FPS, static_cast<aafUInt16>(set.Unsigned(0x1502, 2, 0)));
            component->Set(P::Timecode_Drop, static_cast<uint8_t>(set.Unsigned(0x1503, 1, 0) != 0 ? 1 : 0));
            break;
        // An unrecognised kind becomes a filler instead of being left out. It still gets its
        // length below, so the components after it in a sequence keep their place in time.
        default:
            component = NewInstance(Model(), C::Filler);
            break;
        }
        if (CObject* def = DataDef(set)) {
            component->SetWeak(P::Component_DataDefinition, def);
        }
        // The length is set only when the item is present, so an unknown length stays distinct
        // from a length of 0.
        if (set.Item(0x0202, 8) != nullptr) {
            component->Set(P::Component_Length, static_cast<aafLength_t>(set.Unsigned(0x0202, 8, 0)));
        }
        return component;
    }

    // Picks the descriptor class from the set's kind, then fills in the properties group by group
    // according to that kind. A multiple descriptor reads its parts by recursion, with the Visit
    // guarding against one that contains itself.
    Ref<CObject> ReadDescriptor(const LocalSet& set) {
        Visit visit(*this, &set);
        Ref<CObject> descriptor;
        switch (set.kind) {
        case kCDCI:
            descriptor = NewInstance(Model(), C::CDCIDescriptor);
            break;
        case kMPEGVideo:
            descriptor = NewInstance(Model(), C::MPEGVideoDescriptor);
            ReadMPEGCoding(set, descriptor.get());
            break;
        case kRGBA:
            descriptor = NewInstance(Model(), C::RGBADescriptor);
            break;
        case kWave:
        case kAES3:
            descriptor = NewInstance(Model(), C::PCMDescriptor);
            break;
        case kSound:
            descriptor = NewInstance(Model(), C::SoundDescriptor);
            break;
        case kMultiple:
            descriptor = NewInstance(Model(), C::MultipleDescriptor);
            descriptor->List(P::MultipleDescriptor_FileDescriptors);
            for (const LocalSet* sub : Batch(set, 0x3f01)) {
                // A part of a kind not presented comes back empty and is skipped, so the list may
                // be shorter than the batch in the file.
                if (Ref<CObject> child = ReadDescriptor(*sub)) {
                    descriptor->AppendToList(P::MultipleDescriptor_FileDescriptors, child.get());
                }
            }
            break;
        default:
            return Ref<CObject>();  // a kind of descriptor this reader does not present
        }
        descriptor->Set(P::FileDescriptor_SampleRate, Rational(set, 0x3001));
        descriptor->Set(P::FileDescriptor_Length, static_cast<aafLength_t>(set.Unsigned(0x3002, 8, 0)));
        if (set.Item(0x3006, 4) != nullptr) {
            descriptor->Set(P::FileDescriptor_LinkedSlotID, static_cast<aafUInt32>(set.Unsigned(0x3006, 4, 0)));
        }
        if (set.kind == kCDCI || set.kind == kMPEGVideo || set.kind == kRGBA) {
            descriptor->Set(P::DigitalImageDescriptor_StoredWidth, static_cast<aafUInt32>(set.Unsigned(0x3203, 4, 0)));
            descriptor->Set(P::DigitalImageDescriptor_StoredHeight, static_cast<aafUInt32>(set.Unsigned(0x3202, 4, 0)));
            if (const Bytes* coding = set.Item(0x3201, 16)) {
                descriptor->Set(P::DigitalImageDescriptor_Compression, UIDFromUL(coding->data));
            }
            if (set.Item(0x320e, 8) != nullptr) {
                descriptor->Set(P::DigitalImageDescriptor_ImageAspectRatio, Rational(set, 0x320e));
            }
            descriptor->Set(P::DigitalImageDescriptor_FrameLayout, static_cast<aafUInt8>(set.Unsigned(0x320c, 1, 0)));
        }
        if (set.kind == kCDCI || set.kind == kMPEGVideo) {
            // Missing coding items fall back to 8 bits per component and a subsampling of 1 in
            // both directions, where most other numbers here fall back to 0.
            descriptor->Set(P::CDCIDescriptor_ComponentWidth, static_cast<aafUInt32>(set.Unsigned(0x3301, 4, 8)));
            descriptor->Set(P::CDCIDescriptor_HorizontalSubsampling,
                            static_cast<aafUInt32>(set.Unsigned(0x3302, 4, 1)));
            descriptor->Set(P::CDCIDescriptor_VerticalSubsampling, static_cast<aafUInt32>(set.Unsigned(0x3308, 4, 1)));
        }
        if (set.kind == kWave || set.kind == kAES3 || set.kind == kSound) {
            descriptor->Set(P::SoundDescriptor_AudioSamplingRate, Rational(set, 0x3d03));
            descriptor->Set(P::SoundDescriptor_Channels, static_cast<aafUInt32>(set.Unsigned(0x3d07, 4, 0)));
            descriptor->Set(P::SoundDescriptor_QuantizationBits, static_cast<aafUInt32>(set.Unsigned(0x3d01, 4, 0)));
            // Block align and average rate belong to the PCM descriptor, which is made for kWave
            // and kAES3 but not for the plain kSound.
            if (set.kind != kSound) {
                descriptor->Set(P::PCMDescriptor_BlockAlign, static_cast<aafUInt16>(set.Unsigned(0x3d0a, 2, 0)));
                descriptor->Set(P::PCMDescriptor_AverageBPS, static_cast<aafUInt32>(set.Unsigned(0x3d09, 4, 0)));
            }
        }
        for (const LocalSet* locator : Batch(set, 0x2f01)) {
            // Locators of other kinds are ignored, although Batch still refuses a reference that
            // names no set.
            if (locator->kind == kNetworkLocator) {
                Ref<CObject> object = NewInstance(Model(), C::NetworkLocator);
                object->SetString(P::NetworkLocator_URLString, Text(locator->Item(0x4001)));
                descriptor->AppendToList(P::EssenceDescriptor_Locator, object.get());
            }
        }
        return descriptor;
    }

    // The coding items a file gives, each only when present with exactly its width.
    static void ReadMPEGCoding(const LocalSet& set, CObject* descriptor) {
        // Item accepts anything at least as long as asked, so equality is tested on top. A value
        // of another width is treated as absent rather than read from its leading bytes.
        const auto exact = [&set](uint16_t tag, size_t size) -> const Bytes* {
            const Bytes* item = set.Item(tag, size);
            return item != nullptr && item->size == size ? item : nullptr;
        };
        // Only 0 to 3 are cast to the scanning enumeration; with any other value the property
        // stays unset.
        if (const Bytes* scanning = exact(kCodedContentType, 1); scanning != nullptr && scanning->data[0] <= 3) {
            descriptor->Set(P::MPEGVideoDescriptor_CodedContentScanning,
                            static_cast<aafContentScanningType_t>(scanning->data[0]));
        }
        const struct {
            uint16_t tag;
            P property;
        } flags[] = {{kLowDelay, P::MPEGVideoDescriptor_LowDelay}, {kClosedGOP, P::MPEGVideoDescriptor_ClosedGOP}};
        for (const auto& flag : flags) {
            if (const Bytes* value = exact(flag.tag, 1)) {
                // Any nonzero byte is stored as 1, so 0xff and 0x01 both read as true.
                descriptor->Set(flag.property, static_cast<uint8_t>(value->data[0] != 0 ? 1 : 0));
            }
        }
        if (const Bytes* gop = exact(kMaxGOP, 2)) {
            descriptor->Set(P::MPEGVideoDescriptor_MaxGOP, static_cast<aafUInt16>(BE(gop->data, 2)));
        }
        if (const Bytes* level = exact(kProfileAndLevel, 1)) {
            descriptor->Set(P::MPEGVideoDescriptor_ProfileAndLevel, static_cast<aafUInt8>(level->data[0]));
        }
        if (const Bytes* rate = exact(kBitRate, 4)) {
            descriptor->Set(P::MPEGVideoDescriptor_BitRate, static_cast<aafUInt32>(BE(rate->data, 4)));
        }
    }

    // The items in m_Sets point into this buffer, so it must not be resized or changed once
    // ParseSets has begun.
    std::vector<uint8_t> m_Bytes;
    Ref<CFile> m_File;
    std::map<uint16_t, uint16_t> m_Dynamic;  // dynamic local tag -> static tag
    // Pointers to these sets are held in batches and in m_Path. A map keeps its elements in place,
    // but erasing or replacing one during the second pass would break them.
    std::map<UID16, LocalSet> m_Sets;
    std::set<const LocalSet*> m_Path;
    size_t m_Visits = 0;
};

const uint8_t kFillPrefix[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x00,
                                 0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00};

// The size counts the whole length field, first byte included, so that key, size and value add up
// to the next item's offset.
struct Ber {
    uint64_t value;
    uint64_t size;
};

// A BER length from at most `available` bytes.
Ber BerAt(const uint8_t* p, size_t available) {
    // The first byte is read without a check, so available must be at least 1. Both callers pass
    // 9, the longest form accepted: one count byte and eight length bytes.
    if (p[0] < 0x80) {
        return Ber{p[0], 1};
    }
    const size_t count = p[0] & 0x7f;
    if (count == 0 || count > 8 || count + 1 > available) {
        Bad();
    }
    return Ber{BE(p + 1, count), count + 1};
}

void ReadExactly(IAAFRandomRawStorage* storage, uint64_t position, uint8_t* buffer, uint32_t size) {
    aafUInt32 got = 0;
    // A read that succeeds but returns fewer bytes is refused as well, so the caller never works
    // on a partly filled buffer.
    if (storage->ReadAt(position, buffer, size, &got) < 0 || got != size) {
        Bad();
    }
}

}  // namespace

// Reads the partition pack at the start of the storage, steps over any fill, loads the header
// metadata in one piece and lets Reader build the file from it. The storage must be readable and
// offer random access; the essence behind the header is not touched.
Ref<CFile> ReadMXFHeader(IAAFRawStorage* storage) {
    aafBoolean_t readable = kAAFFalse;
    if (NotNull(storage)->IsReadable(&readable) < 0 || readable == kAAFFalse) {
        Fail(AAFRESULT_NOT_READABLE);
    }
    void* face = nullptr;
    if (storage->QueryInterface(IID_IAAFRandomRawStorage, &face) < 0 || face == nullptr) {
        Fail(AAFRESULT_INVALID_PARAM);
    }
    auto* random = static_cast<IAAFRandomRawStorage*>(face);
    // Releases the queried interface when the function is left, whether by the return or by one of
    // the failures below.
    struct Releaser {
        IAAFRandomRawStorage* p;
        ~Releaser() { p->Release(); }
    } release{random};

    aafUInt64 fileSize = 0;
    Check(random->GetSize(&fileSize));
    // Room for a 16-byte key and the longest length field of 9 bytes. A shorter file could not
    // hold a usable header, so reading this much at once costs nothing.
    uint8_t head[16 + 9];
    if (fileSize < sizeof head) {
        Bad();
    }
    ReadExactly(random, 0, head, sizeof head);
    if (std::memcmp(head, kPartitionPrefix, 13) != 0 || head[13] != 0x02) {
        Bad();  // not a header partition pack
    }
    const Ber ber = BerAt(head + 16, 9);
    const uint64_t length = ber.value;
    const uint64_t packStart = 16 + ber.size;
    // The pack's fixed fields, up to and including the head of its closing batch, take 88 bytes.
    // The subtraction cannot wrap, as packStart is at most 25 and the file is at least that long.
    if (length < 88 || length > fileSize - packStart) {
        Bad();
    }
    uint8_t pack[88];
    ReadExactly(random, packStart, pack, sizeof pack);
    // Fill after the pack is not counted in the header bytes: the metadata begins after it.
    uint64_t start = packStart + length;
    for (;;) {
        uint8_t key[16 + 9];
        if (fileSize - start < sizeof key) {
            Bad();
        }
        ReadExactly(random, start, key, sizeof key);
        // Bytes 4 to 7 of the key are not compared, so fill items that differ there, for instance
        // in the registry version, are still recognised.
        if (std::memcmp(key, kFillPrefix, 4) != 0 || std::memcmp(key + 8, kFillPrefix + 8, 8) != 0) {
            break;
        }
        const Ber fill = BerAt(key + 16, 9);
        // At least 25 bytes remain at this point and the key and length field take no more than
        // that, so the right side cannot wrap. A fill of 100 bytes at offset 124 with a 4-byte
        // length field moves start to 244.
        if (fill.value > fileSize - start - fill.size - 16) {
            Bad();
        }
        start += 16 + fill.size + fill.value;  // each step moves forward, so the walk ends
    }
    // The header byte count is the 8-byte field at offset 32 of the pack.
    const uint64_t headerBytes = BE(pack + 32, 8);
    if (headerBytes == 0 || headerBytes > kMaxHeaderBytes || headerBytes > fileSize - start) {
        Bad();
    }
    std::vector<uint8_t> metadata(static_cast<size_t>(headerBytes));
    ReadExactly(random, start, metadata.data(), static_cast<uint32_t>(headerBytes));
    Ref<CFile> file = CFile::NewTransient(aafProductIdentification_t{
        const_cast<aafCharacter*>(L""), const_cast<aafCharacter*>(L""), nullptr, aafUID_t{}, nullptr, nullptr});
    // The buffer moves into the reader, whose sets point into it, while the file is shared. The
    // finished file can therefore be returned after Run, and a refusal inside Run means no file is
    // returned at all.
    Reader reader(std::move(metadata), file);
    reader.Run();
    return file;
}

}  // namespace cravel::detail
