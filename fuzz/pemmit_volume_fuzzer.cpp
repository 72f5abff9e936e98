// The Pemmit volume side over a pack laid out in the scratch folder from the input: the bin list
// (BINLIST.XML beside LOMBERINF.XML), one bin BIN001 with its clip list and folders, and a clip's
// MXF file in its VIDEO folder. Driven as the bundle drives it: pack recognition by the media
// volume made through its creator, the title of the clip's bin from the bin list, and the MXF
// header opened as an AAF file and dumped whole. Whatever the files, recognition answers 0 or 1,
// a title ends in its blank, and every AAF object is given back once the header file is closed.
//
// Input: a choice byte (bit 0: Ebbot's four-byte partition lengths, else Selvik's BER lengths),
// two bytes of the bin list's length (big-endian), the bin list, then the MXF file.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

#include "aaf/AAF.h"
#include "aaf/Cravel.h"
#include "bundle_stand_in.h"
#include "drusk/log_sink.h"
#include "frame/lornids.h"
#include "frame/lornptr.h"
#include "fuzz_common.h"
#include "lorn/host.h"
#include "pemmit_build.h"
#include "pemmit_fuzz_builds.h"
#include "pemmit_clip_values.h"
#include "pemmit_media_volume.h"
#include "pemmit_mxf_header.h"

namespace {

using namespace Vesk::Impl;
using vesk_fuzz::Require;

void Check(int32_t result) { Require(result >= 0); }

const PemmitBuild kSelvik = vesk_fuzz::PemmitBuildOf(PartitionLengthForm::BER);
const PemmitBuild kEbbot = vesk_fuzz::PemmitBuildOf(PartitionLengthForm::FourBytes);
const PemmitBuild* g_Build = &kSelvik;

lorn::Host& TheHost() {
    static lorn::Host host;
    return host;
}

LornPtr<ILornString> HostString(const std::string& text) {
    LornPtr<ILornString> string;
    Check(lorn::CreateString(&string));
    Check(string->SetText(kLornUTF8, text.data(), static_cast<int32_t>(text.size())));
    return string;
}

}  // namespace

const PemmitBuild& Vesk::Impl::ThisBuild() { return *g_Build; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vesk_fuzz::Input input(data, size);
    g_Build = (input.Byte() & 1) != 0 ? &kEbbot : &kSelvik;
    const size_t listSize = std::min<size_t>(size_t{input.Byte()} << 8 | input.Byte(), input.Size());
    const auto& scratch = vesk_fuzz::Scratch::Get();
    const std::string pack = (scratch.Folder() / "pack").string();
    std::filesystem::remove_all(pack);
    for (const char* folder : {"AUDIO", "CLIPINF", "PIC", "VIDEO"}) {
        std::filesystem::create_directories(pack + "/BIN001/" + folder);
    }
    scratch.Write("pack/BINLIST.XML", input.Data(), listSize);
    scratch.Write("pack/LOMBERINF.XML", nullptr, 0);
    scratch.Write("pack/BIN001/CLIPLIST.XML", nullptr, 0);
    const std::string mxf =
        scratch.Write("pack/BIN001/VIDEO/C0001.MXF", input.Data() + listSize, input.Size() - listSize);

    drusk::LogCapture quiet;
    const int live = cravel::LiveObjectCount();
    {
        LornPtr<Vesk::IMediaVolume> volume;
        Check(PemmitMediaVolume::LornCreate(TheHost().Unknown(), nullptr, IID_IMediaVolume,
                                            reinterpret_cast<void**>(volume.OutArg())));
        const int32_t recognised = volume->IsVolumeSupported(HostString(pack).get());
        Require(recognised == 0 || recognised == 1);

        std::string title;
        if (GetBinTitle(TheHost().Factory(), NormaliseBinPath(pack + "/BIN001/CLIPINF/C0001.XML"), title) == 0) {
            Require(!title.empty() && title.back() == ' ');
        }

        MXFHeaderFile header;
        if (OpenMXFHeader(mxf, "fuzz", header) == 0) {
            Require(header.opened && header.file.get() != nullptr && header.header.get() != nullptr);
            std::string dump;
            Check(cravel::DumpFile(header.file.get(), cravel::DumpOptions{}, &dump));
        }
        header.Close();
    }
    Require(cravel::LiveObjectCount() == live);
    return 0;
}
