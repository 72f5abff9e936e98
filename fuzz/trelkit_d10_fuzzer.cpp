// The Trelkit D-10 essence parser, with its SDTI-CP system item parser, over any bytes read by the
// KLV reader: the input may be refused with the kit's exceptions, never crash. Events come inside
// the essence; a system item's container label and package metadata are either taken or refused
// with the kit's exception.
//
// Input: the first byte picks the checks (bit 0: the events also go to a D-10 coder; when it takes
// them all, its packages read back give the same system items, pictures and sound, each package
// the size the layout gives); the rest is an essence stream as a body partition holds it.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "klv_test_support.h"
#include "trelkit/klv/errors.h"
#include "trelkit/klv/reader.h"
#include "trelkit/klv/util.h"
#include "trelkit/klv/writer.h"
#include "trelkit/mxf/d10.h"

namespace {

using vesk_fuzz::Completes;
using vesk_fuzz::Require;

using Bytes = std::vector<unsigned char>;

struct Event {
    char kind = 0;  // 's' system item, 'p' picture, 'a' sound
    uint16_t continuityCount = 0;
    MXFSDTICPStamp creationStamp = {}, userStamp = {};
    klvutil::local_items_t packageMetadata;
    Bytes bytes;
};

class Recorder : public MXFD10EssenceHandler {
public:
    explicit Recorder(MXFD10EssenceHandler* coder = nullptr) : m_Coder(coder) {}

    std::vector<Event> events;
    std::vector<KLVKey> labels;  // of each system item
    std::vector<uint8_t> bitmaps, rates;
    bool coderTookAll() const { return m_Coder != nullptr && !m_CoderFailed; }
    bool finished() const { return !m_InEssence; }

    void startEssence(uint64_t kagSize) override {
        Require(!m_InEssence);
        m_InEssence = true;
        toCoder([&] { m_Coder->startEssence(kagSize); });
    }
    void endEssence() override {
        Require(m_InEssence);
        m_InEssence = false;
        toCoder([&] { m_Coder->endEssence(); });
    }
    void systemItem(const MXFSDTICPSystemMetadata& metadata, const klvutil::local_items_t& packageMetadata) override {
        Require(m_InEssence);
        Event event;
        event.kind = 's';
        event.continuityCount = metadata.continuityCount;
        event.creationStamp = metadata.creationStamp;
        event.userStamp = metadata.userStamp;
        event.packageMetadata = packageMetadata;
        events.push_back(event);
        labels.push_back(metadata.essenceContainer);
        bitmaps.push_back(metadata.bitmap);
        rates.push_back(metadata.contentPackageRate);
        Completes<util::assertion_failure>([&] { parseD10PackageMetadata(packageMetadata); });
        Completes<util::assertion_failure>([&] {
            const std::unique_ptr<MXFD10Parameters> parameters = MXFD10Parameters::create(metadata.essenceContainer);
            Require(D10Layout::indexTableSegment(*parameters, 2, 1).EditUnitByteCount == D10Layout::contentPackageSize(*parameters));
        });
        toCoder([&] { m_Coder->systemItem(metadata, packageMetadata); });
    }
    void pictureElement(const unsigned char* data, uint64_t size) override { element('p', data, size); }
    void soundElement(const unsigned char* data, uint64_t size) override { element('a', data, size); }

private:
    void element(char kind, const unsigned char* data, uint64_t size) {
        Require(m_InEssence && (data != nullptr || size == 0 || size > 0xFFFFFF));
        Event event;
        event.kind = kind;
        if (data != nullptr) event.bytes.assign(data, data + size);
        events.push_back(event);
        toCoder([&] {
            if (kind == 'p') {
                m_Coder->pictureElement(data, size);
            } else {
                m_Coder->soundElement(data, size);
            }
        });
    }
    // Once the coder refuses an event it gets no more: what it wrote stays as it is.
    template <typename F>
    void toCoder(F f) {
        if (m_Coder == nullptr || m_CoderFailed) return;
        m_CoderFailed = !Completes<util::assertion_failure>(f);
    }

    MXFD10EssenceHandler* m_Coder;
    bool m_CoderFailed = false;
    bool m_InEssence = false;
};

// Reads `bytes` through a D-10 parser into `recorder`; false when the stream is refused.
bool Parse(const unsigned char* data, size_t size, Recorder& recorder) {
    klv_test::ErrorRecorder errors;
    MXFD10EssenceParser parser(&recorder);
    parser.setErrorHandler(&errors);
    klv_test::MemoryStream in(data, size, true);
    GenericKLVReader reader(&parser);
    reader.setErrorHandler(&errors);
    try {
        reader.read(in);
    } catch (const klvutil::parse_error&) {
        return false;
    } catch (const util::assertion_failure&) {
        return false;
    }
    Require(recorder.finished());
    return true;
}

// The coder's packages read back: the same events, system items as the coder builds them.
void CheckCoded(const std::string& coded, const Recorder& source, const MXFD10Parameters& parameters) {
    const Bytes bytes(coded.begin(), coded.end());
    Recorder back;
    Require(Parse(bytes.data(), bytes.size(), back));
    Require(back.events.size() == source.events.size());
    size_t packages = 0;
    for (size_t i = 0; i < back.events.size(); ++i) {
        const Event &ours = back.events[i], &theirs = source.events[i];
        Require(ours.kind == theirs.kind && ours.bytes == theirs.bytes);
        if (ours.kind != 's') continue;
        const uint8_t stamps = (theirs.creationStamp[0] ? 0x20 : 0) | (theirs.userStamp[0] ? 0x10 : 0);
        Require(back.bitmaps[packages] == (0x4C | stamps));
        Require(back.rates[packages] == parameters.contentPackageRate());
        Require(back.labels[packages].identical(parameters.essenceContainer(false)));
        Require(ours.continuityCount == theirs.continuityCount && ours.packageMetadata == theirs.packageMetadata);
        Require(ours.creationStamp == (theirs.creationStamp[0] ? theirs.creationStamp : MXFSDTICPStamp{}));
        Require(ours.userStamp == (theirs.userStamp[0] ? theirs.userStamp : MXFSDTICPStamp{}));
        ++packages;
    }
    // Whole packages when each came as system item, picture and sound.
    bool regular = back.events.size() % 3 == 0;
    for (size_t i = 0; regular && i < back.events.size(); ++i) regular = back.events[i].kind == "spa"[i % 3];
    if (regular) Require(bytes.size() == packages * D10Layout::contentPackageSize(parameters));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool code = data[0] & 1;
    ++data, --size;
    std::ostringstream out;
    GenericKLVWriter writer(out);  // started and ended by the coder's padder
    MXFD10EssenceCoder coder(&writer);
    Recorder recorder(code ? &coder : nullptr);
    if (!Parse(data, size, recorder) || !recorder.coderTookAll() || recorder.labels.empty()) return 0;
    CheckCoded(out.str(), recorder, coder.getParameters());
    return 0;
}
