// Kivo's checks of a card's OP-Atom file before its clip is listed or served: the walk of its
// items against what its header metadata announces (read through the AAF runtime, as the container
// reads it) and against nothing announced (as the master clip's build asks), where its header
// metadata stands and why it cannot be read. Every cause names only bytes the file holds, the same
// file gives the same words twice, and every AAF object is given back.
//
// Input: the file.
#include <cstdint>
#include <string>

#include "aaf/AAF.h"
#include "aaf/Cravel.h"
#include "bundle_stand_in.h"
#include "drusk/log_sink.h"
#include "frame/lornptr.h"
#include "fuzz_common.h"
#include "kivo_opatom_damage.h"

namespace {

using namespace Vesk::Impl;
using vesk_fuzz::NamesBytesOfTheFile;
using vesk_fuzz::Require;

// What the header metadata announces, through the runtime the container opens the file with;
// nothing when it cannot be opened.
KivoAnnouncedEssence Announced(const std::string& path) {
    KivoAnnouncedEssence announced;
    const std::wstring wide(path.begin(), path.end());
    LornPtr<IAAFFile> file;
    if (AAFFileOpenExistingRead(wide.c_str(), 0, &file) != AAFRESULT_SUCCESS) return announced;
    LornPtr<IAAFHeader> header;
    if (file->GetHeader(&header) == AAFRESULT_SUCCESS) announced = AnnouncedEssence(header.get());
    header.Reset();
    file->Close();
    return announced;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = vesk_fuzz::Scratch::Get().Write("0001AB01.MXF", data, size);
    drusk::LogCapture quiet;
    const int live = cravel::LiveObjectCount();
    const KivoAnnouncedEssence announced = Announced(path);
    for (const KivoAnnouncedEssence& against : {announced, KivoAnnouncedEssence{}}) {
        const std::string cause = OpAtomDamage(path, against);
        NamesBytesOfTheFile(cause, size);
        Require(OpAtomDamage(path, against) == cause, "the walk gives the same words twice");
    }
    const std::string place = HeaderMetadataPlace(path);
    NamesBytesOfTheFile(place, size);
    if (!place.empty()) Require(place.rfind("its header metadata from byte ", 0) == 0, "the place says where it stands");
    const std::string problem = HeaderMetadataProblem(path);
    NamesBytesOfTheFile(problem, size);
    if (place.empty()) Require(problem.empty(), "a file without a header partition pack has no header metadata problem");
    Require(cravel::LiveObjectCount() == live, "every AAF object is given back");
    return 0;
}
