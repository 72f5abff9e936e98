// The Pemmit MXF sample side over a file of the input's bytes, as Ebbot builds it (partition and
// fill lengths as four fixed bytes) or as Selvik does (BER lengths): the KLV layer on the bytes
// themselves (the partition pack at the start and behind the footer offset, the index segment
// after it), then the sample mapping over the file. A sample whose position and size both answer
// must lie inside the file; a parsed record must hold no more than its buffer did.
//
// Input: a choice byte (bit 0: Ebbot's lengths, else Selvik's), then the file.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drusk/log_sink.h"
#include "bundle_stand_in.h"
#include "fuzz_common.h"
#include "nlemxf.h"
#include "pemmit_build.h"
#include "pemmit_fuzz_builds.h"
#include "pemmit_sample_mapping.h"

namespace {

using namespace Vesk::Impl;

using vesk_fuzz::Require;

const PemmitBuild kSelvik = vesk_fuzz::PemmitBuildOf(PartitionLengthForm::BER);
const PemmitBuild kEbbot = vesk_fuzz::PemmitBuildOf(PartitionLengthForm::FourBytes);
const PemmitBuild* g_Build = &kSelvik;

uint64_t BigEndian64(const uint8_t* bytes) {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = value << 8 | bytes[i];
    return value;
}

void ParsePartition(const uint8_t* data, size_t size) {
    NLEMXFPartition* partition = nullptr;
    try {
        const NLEMXF_ReturnCode code = ParseNLEMXFPartition(data, size, &partition, g_Build->partitionLengths);
        if (Succeeded(code)) {
            Require(partition != nullptr && partition->essenceContainerItemSize == 16);
            Require((partition->essenceContainers != nullptr) == (partition->essenceContainerCount > 0));
            Require(partition->essenceContainerCount <= size / 16);
        }
    } catch (const char* text) {
        Require(std::strcmp(text, NLEMXF_EOFError) == 0);
    }
    FreeNLEMXFPartition(partition);
}

void ParseIndexSegment(const uint8_t* data, size_t size) {
    NLEMXF_IndexTable* table = nullptr;
    uint32_t consumed = 0;
    try {
        const NLEMXF_ReturnCode code = ParseNLEMXFIndexTable(data, size, &table, &consumed);
        Require(consumed <= size);
        if (table != nullptr) {
            Require(static_cast<uint64_t>(table->indexEntryCount) * table->indexEntryItemSize <= size);
            Require(static_cast<uint64_t>(table->deltaEntryCount) * 6 <= size);
            Require(ParseNLEMXFIndexTable(data, size, &table) == NLEMXF_AlreadyParsed);
        }
        (void)code;
    } catch (const char* text) {
        Require(std::strcmp(text, NLEMXF_EOFError) == 0);
    }
    FreeNLEMXFIndexTable(table);
}

// The queries of one sample; position and size, when both answer, inside the file.
void QuerySample(Vesk::ISampleMapping& mapping, uint64_t n, uint64_t fileSize) {
    uint64_t position = 0, size = 0, value = 0, properties = 0;
    uint32_t extra = 0;
    const int32_t placed = mapping.GetSamplePosition(0, n, &position);
    const int32_t sized = mapping.GetSampleSize(0, n, &size);
    if (placed >= 0 && sized >= 0) {
        Require(position <= fileSize && size <= fileSize - position, "a sample lies inside the file");
    }
    mapping.GetSampleTemporalOffset(0, n, &value);
    mapping.GetSampleProperties(0, n, &properties, &extra);
    mapping.GetNumberOfContiguousSamples(0, n, &value);
    mapping.GetNumberOfContiguousBytes(0, n, &value);
}

}  // namespace

const PemmitBuild& Vesk::Impl::ThisBuild() { return *g_Build; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vesk_fuzz::Input input(data, size);
    g_Build = (input.Byte() & 1) != 0 ? &kEbbot : &kSelvik;
    const uint8_t* file = input.Data();
    const size_t fileSize = input.Size();
    drusk::LogCapture quiet;  // the mapping writes a record for each refusal

    ParsePartition(file, fileSize);
    if (fileSize >= 52) {
        // The footer partition and the first index segment behind it, where the mapping looks.
        const uint64_t footer = BigEndian64(file + 44);
        if (footer < fileSize) {
            ParsePartition(file + footer, fileSize - footer);
            if (fileSize - footer > 124) ParseIndexSegment(file + footer + 124, fileSize - footer - 124);
        }
    }
    ParseIndexSegment(file, fileSize);

    const std::string path = vesk_fuzz::Scratch::Get().Write("C0001V01.MXF", file, fileSize);
    auto* mapping = new PemmitSampleMapping(nullptr);
    mapping->AddRef();
    mapping->SetFilePath(VeskString(path.c_str()));
    uint64_t count = 0;
    uint32_t channels = 0;
    if (mapping->GetNumberOfSamples(0, &count) >= 0) {
        mapping->GetNumberOfChannels(0, &channels);
        // The first samples and the last ones; every sample of a small count.
        for (uint64_t n = 0; n < count && n < 512; ++n) QuerySample(*mapping, n, fileSize);
        for (uint64_t n = count > 512 ? std::max<uint64_t>(count - 16, 512) : count; n < count; ++n) {
            QuerySample(*mapping, n, fileSize);
        }
        QuerySample(*mapping, count, fileSize);
    }
    mapping->Release();
    return 0;
}
