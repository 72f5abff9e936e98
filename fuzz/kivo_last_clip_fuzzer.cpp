// The Kivo card root's last-clip record (LASTCLIP.TXT) as a card load reads it: a card folder
// laid out in the scratch folder with the input as its record, the root initialised over it, and
// a recording begun. Whatever the record, the card loads, a recording can begin, and the clip it
// makes is numbered within the clip-number range (four digits, not 0000); a record whose third
// token (of its first 4 KiB) is a number in that range on a 2D card numbers the clip (the card continues its
// numbering from the record, not from 1).
//
// Input: a choice byte (bit 0: the left eye of a 3D pair), then the record.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>

#include <hollin/creating_clip_handle.h>
#include <hollin/video.h>
#include <tarnel/root.h>
#include <wendal/file_io.h>

#include "fuzz_common.h"
#include "kit_quiet.h"

namespace {

using namespace kivo_middle_clip_manager;
using vesk_fuzz::Require;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vesk_fuzz::QuietKitLog::Install();
    vesk_fuzz::Input input(data, size);
    const bool threeD = (input.Byte() & 1) != 0;
    const auto& scratch = vesk_fuzz::Scratch::Get();
    const std::string card = (scratch.Folder() / "card").string();
    std::filesystem::remove_all(card);
    std::filesystem::create_directories(card);
    IFileIOFactory* factory = CFileIOMain::GetFactory(0, nullptr, 0x8000);
    Require(factory != nullptr && CRoot::InitEnv(card, factory) == 0);
    factory->Release();
    scratch.Write("card/LASTCLIP.TXT", input.Data(), input.Size());

    CRoot root;
    Require(root.Initialize(CKivoRootAttribute(card, "SN", 1, threeD ? ROOT_3D_LEFT : ROOT_2D, 32768)) == 0);
    CCreatingClip recording(1, 0, 0);
    Require(root.CreateClip(recording, nullptr, nullptr) == 0);
    CVideoGetting getting;
    std::string path;
    Require(recording.GetVideoGetting(getting) == 0 && getting.GetFileName(path) == 0);
    const std::string name = std::filesystem::path(path).filename().string();
    Require(name.size() >= 4 && name.find_first_not_of("0123456789") >= 4 && name.compare(0, 4, "0000") != 0);
    // The record as the root reads it: three whitespace-separated tokens of its first 4 KiB, the
    // last plain decimal digits.
    std::istringstream record(
        std::string(reinterpret_cast<const char*>(input.Data()), std::min<size_t>(input.Size(), 4096)));
    std::string lastName, version, next;
    if (!threeD && record >> lastName >> version >> next && next.size() <= 4 &&
        next.find_first_not_of("0123456789") == std::string::npos && std::stoul(next) >= 1) {
        Require(std::stoul(name.substr(0, 4)) == std::stoul(next));
    }
    return 0;
}
