// The clip XML loader over a file of the input's bytes: an intra or long-GOP clip, with or
// without its essence items, built with or without its essence files; then the user area the
// load found, and one at a position the input picks. A user area read must be the file's bytes
// from its position, at most the longest allowed.
//
// Input: a choice byte (bit 0 the configuration, bit 1 a clip built without essence files, bit 2
// the essence items made first), four bytes of a user-area position, then the document.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <hollin/clip_error.h>
#include <hollin/xml/clip_loader.h>
#include <wendal/file_io.h>

#include "ClipImp.h"
#include "fake_location.h"
#include "fuzz_common.h"
#include "kit_quiet.h"

namespace {

using namespace kivo_middle_clip_manager;

using vesk_fuzz::Require;

// The essence items a card scan makes before the XML is read.
void MakeEssence(CClipImp& clip, bool longGop) {
    clip.CreateVideoImp();
    if (!longGop) {
        clip.CreateAudioImp();
        clip.CreateEmptyAudio();
    }
    clip.CreateThumbnailImp();
    clip.CreateVoiceMemoImp(1);
}

void CheckUserArea(CClipLoader& loader, const std::string& path, long position, const uint8_t* data, size_t size) {
    std::string area;
    if (loader.LoadUserArea(path, position, area) != 0) return;
    Require(position >= 0);
    const size_t from = std::min(static_cast<size_t>(position), size);
    const size_t expected = std::min<size_t>(size - from, CLIP_USER_AREA_MAX);
    Require(area.size() == expected);
    Require(area.empty() || std::memcmp(area.data(), data + from, area.size()) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vesk_fuzz::QuietKitLog::Install();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vesk_fuzz::Input input(data, size);
    const uint8_t choice = input.Byte();
    const long position = static_cast<long>(static_cast<int32_t>(input.U32()));
    const unsigned long configuration = choice & 1;
    const bool noAV = (choice & 2) != 0;
    const std::string path = vesk_fuzz::Scratch::Get().Write("0001AB.XML", input.Data(), input.Size());
    const std::string folder = path.substr(0, path.rfind('/'));

    IFileIOFactory* factory = CFileIOMain::GetFactory(0, nullptr, 0x8000);
    Require(factory != nullptr);
    ILocation* location = new testing_support::FakeLocation(folder, factory, configuration == 1);
    CClipImp* clip = noAV ? new CClipImpNoAV("0001AB", *location, false) : new CClipImp("0001AB", *location, false);
    if (choice & 4) MakeEssence(*clip, configuration == 1);
    {
        CClipLoader loader(noAV, factory);
        CClipError error;
        const long result = loader.Load(path, *clip, configuration, error);
        long found = 0;
        if ((result == 0 || result == static_cast<long>(0xFFFCFFF3)) && clip->GetUserAreaPos(found) == 0) {
            CheckUserArea(loader, path, found, input.Data(), input.Size());
            std::string area;
            clip->GetUserArea(area);
        }
        CheckUserArea(loader, path, position, input.Data(), input.Size());
    }
    clip->Release();
    factory->Release();
    return 0;
}
