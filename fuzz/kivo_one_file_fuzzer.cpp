// Kivo's one-file clip loading over a file of the input's bytes: the sample provider's layout
// (static key, clip XML, random index pack, index segments behind the body partitions, the XML
// parsed from memory), the builder's XML parse from the open file writing comments into a master
// mob, the audio length over the index tables, and the file package search in the header bytes.
// A loaded partition's essence must lie inside the file, a found package UID inside the bytes
// searched, and every AAF object must be given back.
//
// Input: the file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "aaf/AAF.h"
#include "aaf/AAFClassDefUIDs.h"
#include "aaf/Cravel.h"
#include "bundle_stand_in.h"
#include "drusk/log_sink.h"
#include "frame/lornptr.h"
#include "fuzz_common.h"
#include "kivo_op1b_aaf.h"
#include "kivo_op1b_layout.h"
#include "kivo_op1b_parser.h"
#include "lorn/host.h"

namespace {

using namespace Vesk::Impl;

void Require(bool condition) {
    if (!condition) std::abort();
}

void Check(int32_t result) { Require(result >= 0); }

lorn::Host& TheHost() {
    static lorn::Host host;
    return host;
}

void CheckEntries(const std::vector<KivoPartitionEntry>& entries, uint64_t fileSize) {
    for (const KivoPartitionEntry& entry : entries) {
        Require(entry.dataOffset <= fileSize && entry.dataSize <= fileSize - entry.dataOffset);
        Require(entry.index != nullptr);
        entry.index->GetDuration();
        entry.index->GetEditUnitByteCount();
    }
}

// The builder's parse: the XML read from the open file, comments written into a master mob.
void ParseFromFile(FILE* file) {
    static aafCharacter company[] = L"Vesk";
    static aafCharacter product[] = L"One-file fuzzing";
    static aafCharacter version[] = L"1.0";
    static aafCharacter platform[] = L"Linux";
    static aafProductVersion_t productVersion{1, 0, 0, 0, kAAFVersionUnknown};
    static aafProductIdentification_t identification{
        company, product, version,
        aafUID_t{0x71B0C3E2, 0x5D4A, 0x4E86, {0x9F, 0x13, 0x2C, 0x6B, 0xA0, 0x58, 0xE4, 0x37}}, platform,
        &productVersion};
    LornPtr<IAAFFile> aaf;
    Check(AAFFileOpenTransient(&identification, &aaf));
    {
        LornPtr<IAAFDictionary> dictionary;
        Check(aaf->GetDictionary(&dictionary));
        LornPtr<IAAFMob> mob;
        Check(dictionary->CreateInstance(AUID_AAFMasterMob, IID_IAAFMob, reinterpret_cast<IUnknown**>(mob.OutArg())));
        LornPtr<IAAFMasterMob> master;
        Check(mob->QueryInterface(IID_IAAFMasterMob, master.OutArg()));
        Check(master->Initialize());
        KivoOp1BParser parser(TheHost().Factory(), file);
        parser.dictionary = dictionary.get();
        parser.mob = mob.get();
        parser.ParseOp1BMetadata();
    }
    Check(aaf->Close());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = vesk_fuzz::Scratch::Get().Write("C0001.MXF", data, size);
    drusk::LogCapture quiet;
    const int live = cravel::LiveObjectCount();
    {
        KivoOp1BLayout layout;
        if (layout.LoadMXF(TheHost().Factory(), VeskString(path.c_str())) == 0) {
            Require(layout.parser != nullptr && layout.header.empty());
            CheckEntries(layout.videoList, size);
            CheckEntries(layout.audioList, size);
        }
        // Loaded once, whatever the first load gave.
        Require(layout.LoadMXF(TheHost().Factory(), VeskString(path.c_str())) == 0);
    }
    FILE* file = std::fopen(path.c_str(), "rb");
    Require(file != nullptr);  // a harness failure: the file was just written
    uint32_t samples = 0;
    uint16_t bytesPerSample = 0;
    GetAudioNSamples(file, &samples, &bytesPerSample);
    ParseFromFile(file);
    std::fclose(file);
    Require(cravel::LiveObjectCount() == live);

    uint32_t position = 0;
    const MXFUMIDTag umid = GetFilePackageUIDFromHeader(position, data, static_cast<uint32_t>(size));
    bool found = false;
    for (const uint8_t byte : umid.data) found = found || byte != 0;
    if (found) Require(position <= size && size - position >= sizeof umid.data);
    return 0;
}
