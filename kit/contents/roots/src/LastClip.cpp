// The last-clip record "LASTCLIP.TXT": the name of the clip recorded last, the version and the
// number the next clip takes, one per line.
//
// Reading looks at the first 4 KiB only and takes the number only as plain digits within the
// clip-number range, so a hostile record can neither exhaust memory nor wrap the number.
// Writing goes to a file beside the record that is then renamed over it, so a write that fails
// part-way leaves the previous record whole.
#include "RootInfo.h"

#include <hollin/clip_status.h>
#include <hollin/config.h>
#include <wendal/directory.h>
#include <wendal/file_io.h>

#include "RootLog.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace kivo_middle_clip_manager {
namespace {

constexpr std::streamsize kReadLimit = 4096;

// The highest clip number a card names, plus one: the number after its last clip.
unsigned long HighestNextNumber() {
    unsigned long highest = 0;
    for (unsigned long format : {0UL, 1UL})
        if (const Config* config = GetConfiguration(format))
            highest = std::max(highest, config->GetMaxClipNumber(false) + 1);
    return highest;
}

// Plain decimal digits with a value from 1 to the highest next number.
bool ParseNextNumber(const std::string& token, unsigned long& number) {
    if (token.empty() || token.size() > 9) return false;
    unsigned long value = 0;
    for (char c : token) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    if (value == 0 || value > HighestNextNumber()) return false;
    number = value;
    return true;
}

// The file the record is written to before it takes the record's place.
std::string TempPath(const std::string& record) {
    return record.substr(0, record.size() - 1) + "~";
}

}  // namespace

bool CRootInfo::getLastClipName(std::string& name) {
    std::ifstream in(mx_pAttribute->GetLastClipFile(), std::ios::binary);
    if (!in.is_open()) return false;
    std::string head(static_cast<std::size_t>(kReadLimit), '\0');
    in.read(head.data(), kReadLimit);
    head.resize(static_cast<std::size_t>(in.gcount()));
    std::istringstream tokens(head);
    std::string token;
    if (!(tokens >> token)) return true;
    name = token;
    if (!(tokens >> token)) return true;
    mx_strVersion = token;
    if (tokens >> token) ParseNextNumber(token, mx_ulNextNumber);
    return true;
}

bool CRootInfo::repairLastClip() {
    IFileIOFactory* factory = mx_pAttribute->GetFileIOFactory();
    IFileIO* file = factory->GetFileIO(true);
    if (!file) {
        TARNEL_LOG_NULL("pFileIO");
        return false;
    }
    const std::string path = mx_pAttribute->GetLastClipFile();
    struct stat info {};
    bool ok = true;
    errno = 0;
    if (file->Stat(path.c_str(), &info) || errno != ENOENT) {
        if (!file->FileRepair(path.c_str())) {
            TARNEL_LOG_ERROR("writeLastClip --- Can't write %s because file can't repair",
                             path.c_str());
            ok = false;
        }
    }
    file->Release();
    return ok;
}

void CRootInfo::writeLastClip(IClip* clip, bool recomputeNumber) {
    if (!clip) TARNEL_STOP("clip != nullptr");
    if (!mx_pAttribute->IsDirectWrite()) return;
    // Without a factory the record cannot be written; the root goes on without it.
    IFileIOFactory* factory = mx_pAttribute->GetFileIOFactory();
    if (!factory) {
        TARNEL_LOG_NULL("GetFileIOFactory()");
        return;
    }
    std::string name;
    if (clip->GetName(name) != CLIP_SUCCESS) return;
    std::string part;
    if (recomputeNumber && clip->GetFormerPartOfName(part) == CLIP_SUCCESS)
        mx_ulNextNumber = static_cast<unsigned long>(std::atoi(part.c_str())) + 1;
    if (!repairLastClip()) return;

    const std::string text =
        name + "\n" + mxs_strVersion + "\n" + std::to_string(mx_ulNextNumber) + "\n";
    const std::string path = mx_pAttribute->GetLastClipFile();
    const std::string temp = TempPath(path);
    IFileIO* file = factory->GetFileIO(true);
    if (!file) {
        TARNEL_LOG_NULL("pFileIO");
        return;
    }
    bool written = false;
    if (!file->Open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC)) {
        TARNEL_LOG_ERROR("LastClip.txt Open Error");
    } else if (file->Write(text.data(), text.size()) != static_cast<long>(text.size())) {
        TARNEL_LOG_ERROR("LastClip.txt Write Error");
    } else if (!file->Close()) {
        TARNEL_LOG_ERROR("LastClip.txt Close Error");
    } else {
        written = true;
    }
    file->Release();

    IDirectoryOp* directory = factory->GetDirectoryOp();
    if (!directory) {
        TARNEL_LOG_NULL("pDirectoryOp");
        return;
    }
    if (!written) {
        directory->Unlink(temp.c_str());
    } else if (!directory->Rename(temp.c_str(), path.c_str())) {
        TARNEL_LOG_ERROR("LastClip.txt Rename Error");
        directory->Unlink(temp.c_str());
    }
    directory->Release();
}

}  // namespace kivo_middle_clip_manager
