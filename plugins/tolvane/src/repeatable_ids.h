// Identifiers that come out the same every time they are made from the same input: the UMID of
// this plug-in's label around a given material number, the UUID of a tape source from its name,
// and a UID generator whose sequence depends only on its seed words.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "trelkit/api/interfaces.h"
#include "trelkit/klv/types.h"
#include "trelkit/metadata/values.h"

namespace util {

namespace jenkins {

// lookup3's hashlittle2 over [first, last), byte by byte (independent of alignment and byte
// order). state.first is the primary value (c), state.second the secondary (b), in and out.
void hashlittle2(std::pair<uint32_t, uint32_t>& state, const unsigned char* first, const unsigned char* last);
void hashlittle2(std::pair<uint32_t, uint32_t>& state, std::vector<unsigned char>::const_iterator first,
                 std::vector<unsigned char>::const_iterator last);

}  // namespace jenkins

// The minimal-standard engine (multiplier 16807, modulus 2^31 - 1) over a signed state.
class minstd_engine {
public:
    static constexpr int64_t kModulus = 2147483647;

    // The seed word read as signed, reduced with the sign of the word kept. A word of 0 cannot
    // start the engine and starts it at 1, as the standard library's engine does.
    explicit minstd_engine(uint32_t word);
    // The next state, in 1 to 2^31 - 1 (a residue of 0 becomes 2^31 - 1).
    uint32_t operator()();

private:
    int32_t m_State;
};

// Engines used in turn, one draw each; default and after an empty seed one engine in state 1.
class rng_vector {
public:
    rng_vector();

    template <class Iterator>
    void seed(Iterator first, Iterator last) {
        m_Engines.clear();
        for (; first != last; ++first) {
            m_Engines.emplace_back(static_cast<uint32_t>(*first));
        }
        if (m_Engines.empty()) {
            m_Engines.emplace_back(1u);
        }
        m_Position = 0;
    }
    uint32_t operator()();

private:
    std::vector<minstd_engine> m_Engines;
    size_t m_Position = 0;
};

// One byte (0 to 255) per engine draw.
class uniform_smallint {
public:
    unsigned char operator()(rng_vector& engines) const;
};

}  // namespace util

// UIDs drawn from a list of engines and mixed into a seed identifier, in the form of version-4 UUIDs.
template <class EngineList>
class TrelkitRandomUIDGeneratorBase : public MXFUIDGenerator {
public:
    explicit TrelkitRandomUIDGeneratorBase(const MXFUID& seed)
        : m_Seed(seed), m_Engines(boost::make_shared<EngineList>()) {}

    // The engine list, to be seeded before the first create().
    const boost::shared_ptr<EngineList>& engines() const { return m_Engines; }

    // 17 draws per identifier: one byte for each of the 16 seed bytes, then one discarded.
    MXFUID create() override {
        unsigned char bytes[16];
        unsigned char r = m_Distribution(*m_Engines);
        for (int i = 0; i < 16; ++i) {
            bytes[i] = static_cast<unsigned char>(m_Seed[i] ^ r);
            r = m_Distribution(*m_Engines);
        }
        bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
        bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
        return MXFUID::fromBytes(bytes);
    }

private:
    MXFUID m_Seed;
    boost::shared_ptr<EngineList> m_Engines;
    util::uniform_smallint m_Distribution;
};

class RepeatableUIDGenerator : public TrelkitRandomUIDGeneratorBase<util::rng_vector> {
public:
    RepeatableUIDGenerator();

    // Every repeatable identifier depends on these bytes: never change them.
    static const MXFUID seedUID;
};

// A UMID with this plug-in's label (material type 0x0D, method 0x21): 64 bytes when `type` is 1
// (extended), else 32; `instance` below 2^24 ("valid instance number").
UMID createFERROWBRENNUMID(uint32_t type, uint32_t instance, const MXFUID& material);

// The identifier of a tape source: the name (at least 2 characters, "usable seed") split in two
// halves, each coded as UTF-16BE and hashed, seeds one generator whose first UID is the answer.
MXFUID createFERROWBRENNTapeSourceUUID(const std::wstring& tapeName);
