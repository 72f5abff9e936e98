// Kivo's one-file clip loading over a file of the input's bytes: the sample provider's layout
// (static key, clip XML, random index pack, index segments behind the body partitions, the XML
// parsed from memory), the builder's XML parse from the open file writing comments into a master
// mob, the audio length over the index tables, and the file package search in the header bytes.
// Then the clip's own check of its index tables, as the container makes it before serving (the
// header's count through the kit's library) and as the listing makes it (a clip XML duration
// beside it). A loaded partition's essence must lie inside the file, a found package UID inside the
// bytes searched, a check's cause name only bytes the file holds, and every AAF object must be
// given back.
//
// Input: the file.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "aaf/AAF.h"
#include "aaf/Cravel.h"
#include "aaf_transient.h"
#include "bundle_stand_in.h"
#include "drusk/log_sink.h"
#include "frame/lornptr.h"
#include "fuzz_common.h"
#include "kivo_op1b_aaf.h"
#include "kivo_op1b_damage.h"
#include "kivo_op1b_layout.h"
#include "kivo_op1b_parser.h"

namespace {

using namespace Vesk::Impl;

using vesk_fuzz::NamesBytesOfTheFile;
using vesk_fuzz::Require;

void Check(int32_t result) { Require(result >= 0); }

using vesk_fuzz::TheHost;

void CheckEntries(const std::vector<KivoPartitionEntry>& entries, uint64_t fileSize) {
    for (const KivoPartitionEntry& entry : entries) {
        Require(entry.dataOffset <= fileSize && entry.dataSize <= fileSize - entry.dataOffset,
                "a loaded partition's essence lies inside the file");
        Require(entry.index != nullptr);
        entry.index->GetDuration();
        entry.index->GetEditUnitByteCount();
    }
}

// The one-file check over the clip's index tables: the header's count from the kit's library, and
// the pictures the loaded index tables place (0 when none) as the header's and as one past it as
// a clip XML's.
void CheckIndexTables(const std::string& path, uint64_t size, uint64_t indexed) {
    static const bool vardo = [] {
        SetVardoLibraryForTesting(VESK_VARDO_LIBRARY);
        return true;
    }();
    Require(vardo);
    const std::string cause = OneFileDamageOf(path);
    NamesBytesOfTheFile(cause, size);
    Require(OneFileDamageOf(path) == cause, "the check gives the same words twice");
    NamesBytesOfTheFile(OneFileDamage(path, indexed, indexed + 1), size);
    NamesBytesOfTheFile(OneFileDamage(path, 0, 0), size);
}

// The builder's parse: the XML read from the open file, comments written into a master mob.
void ParseFromFile(FILE* file) {
    LornPtr<IAAFFile> aaf = vesk_fuzz::TransientFile();
    {
        LornPtr<IAAFDictionary> dictionary;
        Check(aaf->GetDictionary(&dictionary));
        LornPtr<IAAFMob> mob = vesk_fuzz::MasterMob(dictionary.get());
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
    uint64_t indexed = 0;
    {
        KivoOp1BLayout layout;
        if (layout.LoadMXF(TheHost().Factory(), VeskString(path.c_str())) == 0) {
            Require(layout.parser != nullptr && layout.header.empty());
            CheckEntries(layout.videoList, size);
            CheckEntries(layout.audioList, size);
            for (const KivoPartitionEntry& entry : layout.videoList) {
                indexed += static_cast<uint64_t>(std::max<int64_t>(entry.index->GetDuration(), 0));
            }
        }
        // Loaded once, whatever the first load gave.
        Require(layout.LoadMXF(TheHost().Factory(), VeskString(path.c_str())) == 0);
    }
    CheckIndexTables(path, size, indexed);
    FILE* file = std::fopen(path.c_str(), "rb");
    Require(file != nullptr);  // a harness failure: the file was just written
    uint32_t samples = 0;
    uint16_t bytesPerSample = 0;
    GetAudioNSamples(file, &samples, &bytesPerSample);
    ParseFromFile(file);
    std::fclose(file);
    Require(cravel::LiveObjectCount() == live, "every AAF object is given back");

    uint32_t position = 0;
    const MXFUMIDTag umid = GetFilePackageUIDFromHeader(position, data, static_cast<uint32_t>(size));
    bool found = false;
    for (const uint8_t byte : umid.data) found = found || byte != 0;
    if (found) {
        Require(position <= size && size - position >= sizeof umid.data, "a found package UID lies inside the bytes");
    }
    return 0;
}
