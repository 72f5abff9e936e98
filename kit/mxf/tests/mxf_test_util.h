// Helpers shared by the MXF library's tests: byte buffers from coded sets, hex text, a
// deterministic UUID source, a small test-side local-set coder and mediainfo's detail lines.
#pragma once

#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "vardo/mxf_types.h"
#include "vardo/mxf_utility.h"

namespace mxf_test {

using Bytes = std::vector<uint8_t>;

inline Bytes FromHex(const std::string& hex) {
    Bytes out;
    std::string digits;
    for (char c : hex) {
        if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
    }
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return out;
}

inline std::string ToHex(const uint8_t* bytes, size_t n) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        if (i) out += ' ';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}
inline std::string ToHex(const Bytes& bytes) { return ToHex(bytes.data(), bytes.size()); }
inline std::string ToHex(const MXFKEYTag& key) { return ToHex(key.data, sizeof key.data); }

// A folder of this process beside the tests' scratch folders (which ScratchDir wipes), for
// outputs made once per process; the caller removes it when done.
inline std::string ProcessFolder(const std::string& name) {
    const char* root = std::getenv("VESK_TEST_TMP");
    const std::filesystem::path base =
        root && *root ? std::filesystem::path(root) : std::filesystem::temp_directory_path() / "vesk-tests";
    const std::filesystem::path dir = base / (name + "." + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir.string();
}

// `size` bytes of `bytes` from `from` on.
inline Bytes Slice(const Bytes& bytes, size_t from, size_t size) {
    return Bytes(bytes.begin() + static_cast<long long>(from), bytes.begin() + static_cast<long long>(from + size));
}

inline MXFKEYTag Key(const std::string& hex) {
    MXFKEYTag key{};
    const Bytes bytes = FromHex(hex);
    std::memcpy(key.data, bytes.data(), bytes.size() < 16 ? bytes.size() : 16);
    return key;
}

inline MXFKEYTag Uid(uint8_t fill) {
    MXFKEYTag key;
    std::memset(key.data, fill, sizeof key.data);
    return key;
}

// Codes an object with GetData and hands the bytes over; empty when GetData fails.
template <class T>
Bytes Coded(T& object) {
    unsigned char* data = nullptr;
    if (object.GetData(&data) != 0 || !data) return {};
    Bytes out(data, data + object.GetLength());
    std::free(data);
    return out;
}

inline uint64_t BigEndian(const uint8_t* p, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

// The value of local item `tag` in the first set with `key` in coded bytes, through the library's
// own lookup; empty when there is none.
inline Bytes ItemValue(const Bytes& bytes, const MXFKEYTag& key, uint16_t tag) {
    long long offset = 0;
    unsigned long long size = 0;
    if (!GetKeyParam(bytes.data(), static_cast<unsigned int>(bytes.size()), key, tag, &offset, &size)) return {};
    return Bytes(bytes.begin() + offset, bytes.begin() + offset + static_cast<long long>(size));
}

// The same in one coded set, whose key is its first 16 bytes.
inline Bytes ItemValue(const Bytes& set, uint16_t tag) {
    MXFKEYTag key{};
    std::memcpy(key.data, set.data(), 16);
    return ItemValue(set, key, tag);
}

// The kit's per-frame user data: units of 8 bytes from `units` on, each an id and data in bytes
// 2, 3, 5 and 6.
inline void PutUserDataUnit(uint8_t* units, unsigned int index, uint8_t id, const Bytes& data) {
    uint8_t* u = units + 8 * index;
    u[0] = id;
    u[2] = data[0];
    u[3] = data[1];
    u[5] = data[2];
    u[6] = data[3];
}

// A 64-byte UMID in user data units 7 to 24 (ids 0x70 on): five-byte packs of an id and four data
// bytes, holding 44 44 40 and then the UMID.
inline void PutUMIDUnits(uint8_t* units, const Bytes& umid) {
    Bytes sequence(90, 0);
    sequence[6] = 0x44;
    sequence[7] = 0x44;
    sequence[8] = 0x40;
    for (unsigned int pos = 9, taken = 0; pos < sequence.size() && taken < 64; ++pos) {
        if (pos % 5 != 0) sequence[pos] = umid[taken++];
    }
    for (unsigned int n = 0; n < 18; ++n) {
        const uint8_t* pack = sequence.data() + 5 * n;
        PutUserDataUnit(units, 7 + n, static_cast<uint8_t>(0x70 + n), {pack[1], pack[2], pack[3], pack[4]});
    }
}

// Installs a counting UUID source for the test's lifetime: UUID n is sixteen bytes of n.
class CountingUUIDs {
public:
    CountingUUIDs() { vardo::SetUUIDSource(&Next, this); }
    ~CountingUUIDs() { vardo::SetUUIDSource(nullptr, nullptr); }

private:
    static void Next(unsigned char out[16], void* context) {
        auto* self = static_cast<CountingUUIDs*>(context);
        std::memset(out, ++self->mx_count, 16);
    }
    uint8_t mx_count = 0;
};

// A test-side coder of local sets, to add sets this library's classes do not cover.
class LocalSet {
public:
    explicit LocalSet(const MXFKEYTag& key) : mx_key(key) {}
    LocalSet& Item(uint16_t tag, const Bytes& value) {
        Put(tag, 2);
        Put(value.size(), 2);
        mx_value.insert(mx_value.end(), value.begin(), value.end());
        return *this;
    }
    LocalSet& U8(uint16_t tag, uint64_t v) { return Int(tag, v, 1); }
    LocalSet& U16(uint16_t tag, uint64_t v) { return Int(tag, v, 2); }
    LocalSet& U32(uint16_t tag, uint64_t v) { return Int(tag, v, 4); }
    LocalSet& U64(uint16_t tag, uint64_t v) { return Int(tag, v, 8); }
    LocalSet& Uid(uint16_t tag, const MXFKEYTag& key) { return Item(tag, Bytes(key.data, key.data + 16)); }
    LocalSet& Rational(uint16_t tag, uint32_t n, uint32_t d) {
        Bytes b;
        AppendInt(b, n, 4);
        AppendInt(b, d, 4);
        return Item(tag, b);
    }
    LocalSet& Batch(uint16_t tag, const std::vector<MXFKEYTag>& uids) {
        Bytes b;
        AppendInt(b, uids.size(), 4);
        AppendInt(b, 16, 4);
        for (const auto& u : uids) b.insert(b.end(), u.data, u.data + 16);
        return Item(tag, b);
    }
    Bytes Code() const {
        Bytes out(mx_key.data, mx_key.data + 16);
        out.push_back(0x83);
        AppendInt(out, mx_value.size(), 3);
        out.insert(out.end(), mx_value.begin(), mx_value.end());
        return out;
    }

private:
    static void AppendInt(Bytes& b, uint64_t v, size_t n) {
        for (size_t i = n; i-- > 0;) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void Put(uint64_t v, size_t n) { AppendInt(mx_value, v, n); }
    LocalSet& Int(uint16_t tag, uint64_t v, size_t n) {
        Bytes b;
        AppendInt(b, v, n);
        return Item(tag, b);
    }
    MXFKEYTag mx_key;
    Bytes mx_value;
};

// mediainfo --Details=1 prints one line per item: "<offset> <Name> - <value> (<n> bytes)",
// with its fields below as "<offset>   <Field>:   <value>".
namespace detail {

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The text after the hexadecimal offset and the spaces behind it; empty without an offset.
inline std::string AfterOffset(const std::string& line) {
    size_t i = 0;
    while (i < line.size() && std::isxdigit(static_cast<unsigned char>(line[i]))) ++i;
    if (i == 0 || i >= line.size() || line[i] != ' ') return {};
    while (i < line.size() && line[i] == ' ') ++i;
    return line.substr(i);
}

inline bool EndsWithByteCount(const std::string& text) {
    return text.size() > 8 && text.compare(text.size() - 7, 7, " bytes)") == 0;
}

}  // namespace detail

// mediainfo's detail listing as sets (lines "<offset> <Set name> ... (<n> bytes)"), each with
// its items (two spaces deeper: "<Item> - <value> (<n> bytes)") and each item's fields (deeper
// lines "<Field>: <value>").
struct DetailItem {
    std::string name;
    std::string value;
    unsigned long offset = 0;
    std::map<std::string, std::string> fields;
};

struct DetailSet {
    std::string name;
    unsigned long offset = 0;
    std::vector<DetailItem> items;

    const DetailItem* Find(const std::string& item) const {
        for (const DetailItem& i : items) {
            if (i.name == item) return &i;
        }
        return nullptr;
    }
    std::string Value(const std::string& item) const {
        const DetailItem* i = Find(item);
        return i ? i->value : std::string();
    }
    // The number at the start of an item's value ("6 (0x6)" gives 6); -1 when absent.
    long long Number(const std::string& item) const {
        const std::string v = Value(item);
        return v.empty() ? -1 : std::stoll(v);
    }
};

inline std::vector<DetailSet> DetailSets(const std::string& details) {
    std::vector<DetailSet> sets;
    for (const std::string& line : detail::Lines(details)) {
        size_t i = 0;
        while (i < line.size() && std::isxdigit(static_cast<unsigned char>(line[i]))) ++i;
        size_t spaces = 0;
        while (i + spaces < line.size() && line[i + spaces] == ' ') ++spaces;
        if (i == 0 || spaces == 0 || i + spaces >= line.size()) continue;
        const unsigned long offset = std::stoul(line.substr(0, i), nullptr, 16);
        std::string text = line.substr(i + spaces);
        if (spaces == 1 && detail::EndsWithByteCount(text)) {
            text = text.substr(0, text.rfind(" ("));
            DetailSet set;
            set.name = text.substr(0, text.find(" - "));
            set.offset = offset;
            sets.push_back(set);
        } else if (spaces == 2 && !sets.empty() && detail::EndsWithByteCount(text)) {
            text = text.substr(0, text.rfind(" ("));
            DetailItem item;
            const size_t dash = text.find(" - ");
            item.name = text.substr(0, dash);
            item.value = dash == std::string::npos ? std::string() : text.substr(dash + 3);
            item.offset = offset;
            sets.back().items.push_back(item);
        } else if (spaces > 2 && !sets.empty() && !sets.back().items.empty()) {
            const size_t colon = text.find(':');
            if (colon == std::string::npos) continue;
            size_t v = colon + 1;
            while (v < text.size() && text[v] == ' ') ++v;
            sets.back().items.back().fields.emplace(text.substr(0, colon), text.substr(v));
        }
    }
    return sets;
}

inline std::vector<const DetailSet*> SetsNamed(const std::vector<DetailSet>& sets, const std::string& name) {
    std::vector<const DetailSet*> found;
    for (const DetailSet& s : sets) {
        if (s.name == name) found.push_back(&s);
    }
    return found;
}

// "060A2B34-0101-0105-..." as bytes.
inline Bytes DashedHex(const std::string& text) { return FromHex(text); }

}  // namespace mxf_test
