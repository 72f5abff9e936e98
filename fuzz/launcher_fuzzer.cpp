// The launcher's readers over a file of the input's bytes: the three XML files it reads, the
// string tables, and the archive tool's unpacker, which must write nothing outside its
// destination folder: the whole scratch tree around the destination and a canary folder at a
// fixed absolute path (which the seeds' absolute entries name) are compared before and after.
//
// Input: a choice byte, then the file. Choice % 6: 0 the condition file, 1 the start-up file,
// 2 the language list (and the languages it offers), 3 a string table, 4 an archive the
// harness compresses, 5 the bytes as an archive unchanged.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "cpio_archive.h"
#include "falder.h"
#include "fuzz_common.h"
#include "ulvin/resource_bundle.h"
#include "ulvin/ulvin_xml_loader.h"

namespace {

using namespace merrow_ulvin;

using vesk_fuzz::Require;

void Conditions(const std::string& path) {
    std::unique_ptr<CUpdateInfoType> info(CUlvinXMLLoader::LoadConditionXML(path));
    if (!info) return;
    info->GetXmlVersion();
    if (const CConditionsType* conditions = info->GetConditions()) {
        for (const auto& r : conditions->GetRegistryList()) r->GetKeyName();
        for (const auto& u : conditions->GetUIMLogList()) u->GetSignature();
        for (const auto& u : conditions->GetUninstallXMLList()) u->GetAppName();
    }
    if (const CTargetItemsType* items = info->GetTargetItems()) {
        Require(items->GetDisplayNameList().size() == items->GetItemInfoList().size());
    }
}

void Languages(const std::string& path) {
    size_t offered = 0;
    if (auto languages = CUlvinXMLLoader::LoadLanguagesXML(path)) {
        languages->GetFallBackCode();
        offered = languages->GetLanguageList().size();
    }
    const auto chosen = UlvinLanguageInfos::preferredLocalizationsFromLanguagesXML(path, {"ja", "zh-Hans", "en"});
    Require(chosen.size() <= offered);
}

void StringTable(const std::string& path) {
    CBaseObjectList parsed;
    if (CResourceBundleStringTableParser().Parse(path.c_str(), parsed) != 0) {
        CBaseObjectUtil::Destroy(parsed);
        return;
    }
    std::vector<std::string> keys;
    for (CBaseObject* object : parsed) {
        auto* element = dynamic_cast<CResourceBundleStringElement*>(object);
        Require(element != nullptr);
        keys.push_back(element->GetKey());
    }
    CBaseObjectUtil::Destroy(parsed);
    CResourceBundleStringTable table(path.c_str(), "Fuzz");
    // Lookups take C strings: a key holding a NUL cannot be asked for.
    for (const std::string& key : keys) {
        if (key.find('\0') == std::string::npos) Require(table.GetStringForKey(key.c_str()) != nullptr);
    }
}

std::vector<uint8_t> Gzip(const uint8_t* data, size_t size) {
    z_stream stream{};
    Require(deflateInit2(&stream, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK);
    std::vector<uint8_t> out(deflateBound(&stream, size) + 32);
    stream.next_in = const_cast<uint8_t*>(data);
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    Require(deflate(&stream, Z_FINISH) == Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// What the check compares of a tree: each entry's kind, size and link target, by path.
using TreeState = std::map<std::string, std::string>;

void Record(const std::filesystem::path& root, const std::filesystem::path& skipped, TreeState& state) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::recursive_directory_iterator it(root, fs::directory_options::none, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const fs::path& path = it->path();
        if (path == skipped) {
            it.disable_recursion_pending();
            continue;
        }
        const fs::file_status status = it->symlink_status(error);
        std::string facts = std::to_string(static_cast<int>(status.type()));
        if (fs::is_symlink(status)) {
            facts += " -> " + fs::read_symlink(path, error).string();
        } else if (fs::is_regular_file(status)) {
            facts += " " + std::to_string(it->file_size(error));
        }
        state[path.string()] = facts;
    }
    Require(!error);  // a harness failure: the trees are ours
}

// A folder outside the scratch tree at a path the seeds can name; made whole under a temporary
// name and renamed, so a process starting beside another never sees it half made.
const std::filesystem::path& Canary() {
    static const std::filesystem::path canary = [] {
        namespace fs = std::filesystem;
        const fs::path path = "/tmp/vesk-fuzz-launcher-canary";
        std::error_code ignored;
        if (!fs::is_directory(path / "kept", ignored)) {
            const fs::path made = path.string() + "." + std::to_string(getpid());
            fs::create_directories(made / "kept");
            std::ofstream(made / "kept" / "x") << "canary\n";
            if (::rename(made.c_str(), path.c_str()) != 0) fs::remove_all(made, ignored);
        }
        Require(fs::is_regular_file(path / "kept" / "x", ignored));
        return path;
    }();
    return canary;
}

TreeState Outside(const std::filesystem::path& scratch, const std::filesystem::path& destination) {
    TreeState state;
    Record(scratch, destination, state);
    Record(Canary(), {}, state);
    return state;
}

// Unpacks into a fresh folder two levels inside the scratch folder; nothing but the destination
// may change in the scratch tree or the canary.
void Archive(const uint8_t* data, size_t size, bool compress) {
    const auto& scratch = vesk_fuzz::Scratch::Get();
    std::string archive;
    if (compress) {
        const std::vector<uint8_t> packed = Gzip(data, size);
        archive = scratch.Write("archive.cpgz", packed.data(), packed.size());
    } else {
        archive = scratch.Write("archive.cpgz", data, size);
    }
    const std::filesystem::path folder = std::filesystem::path(archive).parent_path();
    const std::filesystem::path fence = folder / "fence";
    const std::filesystem::path destination = fence / "out";
    std::filesystem::remove_all(fence);
    std::filesystem::create_directories(fence);
    const TreeState before = Outside(folder, destination);
    std::fflush(stderr);
    ditto::Unpack(archive, destination.string());
    Require(Outside(folder, destination) == before);
    // Entries may be unwritable folders: open them up before removing.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(fence, ignored)) {
        if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
    }
    std::filesystem::remove_all(fence, ignored);
}

}  // namespace

// The string tables report every defect and lookup on standard output; the fuzzer's own
// reports go to standard error.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Require(std::freopen("/dev/null", "w", stdout) != nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vesk_fuzz::Input input(data, size);
    const uint8_t choice = input.Byte() % 6;
    if (choice >= 4) {
        Archive(input.Data(), input.Size(), choice == 4);
        return 0;
    }
    const char* const names[] = {"Condition.xml", "Startup.xml", "Languages.xml", "UlvinStringTable.def"};
    const std::string path = vesk_fuzz::Scratch::Get().Write(names[choice], input.Data(), input.Size());
    switch (choice) {
        case 0:
            Conditions(path);
            break;
        case 1: {
            std::unique_ptr<CStartupType> startup(CUlvinXMLLoader::LoadStartupXML(path));
            if (startup) {
                startup->GetExec();
                startup->GetParam();
            }
            break;
        }
        case 2:
            Languages(path);
            break;
        default:
            StringTable(path);
            break;
    }
    return 0;
}
