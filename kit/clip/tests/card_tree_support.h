// Card trees for the file mapper and location tests: empty files made at test time, a file-I/O
// factory over the real one that fails chosen operations (tests run as root, so failures come
// from injected faults or impossible paths, never from permissions), a scan observer that
// records what it is told, and `find` listings of a tree.
#pragma once

#include <hollin/clip_handle.h>
#include <hollin/clip_status.h>
#include <hollin/file_mapper.h>
#include <hollin/location_manager.h>
#include <nollan/umid.h>

#include <gtest/gtest.h>
#include <vesk_test/support.h>
#include <wendal/directory.h>
#include <wendal/file_io.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace kivo_middle_clip_manager::testing_support {

// A basic UMID from the UMID library with a zero material number, so the names made from it
// repeat ("AA0" in long-GOP names); 32 bytes, or its 64-character text.
inline std::string Umid() {
    CUmidBasic umid;
    unsigned char bytes[32];
    if (!umid.CreateBasicUmid(6, UMID_LR_NONE) || !umid.GetBasicUmid(bytes)) return "";
    std::memset(bytes + 16, 0, 16);
    if (!umid.SetBasicUmid(bytes) || !umid.GetBasicUmid(bytes)) return "";
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

inline std::string UmidText() {
    const std::string bytes = Umid();
    CUmidBasic umid;
    unsigned char text[65] = {};
    if (bytes.empty() || !umid.SetBasicUmid(reinterpret_cast<const unsigned char*>(bytes.data())) ||
        !umid.GetBasicUmidText(text)) {
        return "";
    }
    return reinterpret_cast<const char*>(text);
}

// Writes `size` bytes ('x') at `path`, making its folders.
inline void MakeFile(const std::string& path, std::size_t size = 0) {
    std::filesystem::create_directories(path.substr(0, path.rfind('/')));
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

inline void MakeFiles(const std::string& root, const std::vector<std::string>& files) {
    for (const std::string& file : files) MakeFile(root + "/" + file);
}

// The sorted output lines of `find root <arguments>`, with the root cut from each path.
inline std::vector<std::string> Find(const std::string& root, const std::string& arguments) {
    const auto result =
        vesk_test::Run("cd " + vesk_test::ShellQuote(root) + " && find . " + arguments);
    std::vector<std::string> lines;
    std::istringstream in(result.output);
    for (std::string line; std::getline(in, line);) {
        if (line != ".") lines.push_back(line.substr(0, 2) == "./" ? line.substr(2) : line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Which operations fail: a path fails when it contains the text (empty: no fault), or a call
// fails when it is the Nth of its kind (counting from 1; 0: no fault).
struct Faults {
    std::string unlinkPath;
    std::string mkdirPath;
    std::string scanPath;
    unsigned renameCall = 0;
    unsigned renames = 0;
    unsigned long mediaType = 0;  // 1 or 5: a medium written directly
};

class FaultDirectoryOp : public IDirectoryOp {
public:
    FaultDirectoryOp(IDirectoryOp* real, std::shared_ptr<Faults> faults)
        : mx_real(real), mx_faults(std::move(faults)) {}
    bool Mkdir(const char* path, unsigned short mode) override {
        return !hits(mx_faults->mkdirPath, path) && mx_real->Mkdir(path, mode);
    }
    bool Mkdir_r(const char* path, unsigned short mode) override {
        return !hits(mx_faults->mkdirPath, path) && mx_real->Mkdir_r(path, mode);
    }
    bool Rmdir(const char* path) override { return mx_real->Rmdir(path); }
    bool Rmdir_r(const char* path) override { return mx_real->Rmdir_r(path); }
    bool Unlink(const char* path) override {
        return !hits(mx_faults->unlinkPath, path) && mx_real->Unlink(path);
    }
    bool Rename(const char* from, const char* to) override {
        if (++mx_faults->renames == mx_faults->renameCall) return false;
        return mx_real->Rename(from, to);
    }
    void Release() override {
        mx_real->Release();
        delete this;
    }

private:
    static bool hits(const std::string& fault, const char* path) {
        return !fault.empty() && std::string(path).find(fault) != std::string::npos;
    }
    IDirectoryOp* mx_real;
    std::shared_ptr<Faults> mx_faults;
};

class FaultDirectoryScan : public IDirectoryScan {
public:
    FaultDirectoryScan(IDirectoryScan* real, std::shared_ptr<Faults> faults)
        : mx_real(real), mx_faults(std::move(faults)) {}
    bool Open(const char* path) override {
        const std::string& fault = mx_faults->scanPath;
        if (!fault.empty() && std::string(path).find(fault) != std::string::npos) return false;
        return mx_real->Open(path);
    }
    bool Close() override { return mx_real->Close(); }
    SDirectoryEntry* Read() override { return mx_real->Read(); }
    void Release() override {
        mx_real->Release();
        delete this;
    }

private:
    IDirectoryScan* mx_real;
    std::shared_ptr<Faults> mx_faults;
};

// The plain medium (type 0, or the type the faults name) with the faults applied; clones share
// the faults.
class FaultFactory : public IFileIOFactory {
public:
    explicit FaultFactory(std::shared_ptr<Faults> faults = std::make_shared<Faults>())
        : mx_real(CFileIOMain::GetFactory(0, nullptr, 0)), mx_faults(std::move(faults)) {}
    ~FaultFactory() override { mx_real->Release(); }
    Faults& faults() { return *mx_faults; }

    IFileIO* GetFileIO(bool option) override { return mx_real->GetFileIO(option); }
    IStreamFileIO* GetStreamFileIO(unsigned long option) override {
        return mx_real->GetStreamFileIO(option);
    }
    IDirectoryScan* GetDirectoryScan() override {
        return new FaultDirectoryScan(mx_real->GetDirectoryScan(), mx_faults);
    }
    IDirectoryOp* GetDirectoryOp() override {
        return new FaultDirectoryOp(mx_real->GetDirectoryOp(), mx_faults);
    }
    IConnectionOp* GetConnectionOp() override { return nullptr; }
    unsigned long GetMediaType() override { return mx_faults->mediaType; }
    unsigned long GetClusterSize() override { return mx_real->GetClusterSize(); }
    IFileIOFactory* Clone() override { return new FaultFactory(mx_faults); }
    void Release() override { delete this; }

private:
    IFileIOFactory* mx_real;
    std::shared_ptr<Faults> mx_faults;
};

// Every notification as one line: "clip 0001AB 1 0", "audio 0001AB 1 7", ...
class RecordingObserver : public IScanObserver {
public:
    std::vector<std::string> lines;
    bool NotifyClip(const std::string& name, unsigned long number, bool oneFile) override {
        return add("clip " + name + " " + std::to_string(number) + " " + std::to_string(oneFile));
    }
    bool NotifyAudio(const std::string& name, unsigned long number,
                     unsigned long channel) override {
        return add("audio " + name + " " + std::to_string(number) + " " +
                   std::to_string(channel));
    }
    bool NotifyVoiceMemo(const std::string& name, unsigned long number,
                         unsigned long memo) override {
        return add("voice " + name + " " + std::to_string(number) + " " + std::to_string(memo));
    }
    bool NotifyThumbnail(const std::string& name, unsigned long number) override {
        return add("icon " + name + " " + std::to_string(number));
    }
    bool NotifyProxy(const std::string& name, unsigned long number, bool isAV,
                     unsigned long format) override {
        return add(std::string(isAV ? "proxy " : "rtm ") + name + " " + std::to_string(number) +
                   " " + std::to_string(format));
    }
    bool NotifyVideo(const std::string& name, unsigned long number) override {
        return add("video " + name + " " + std::to_string(number));
    }
    std::vector<std::string> sorted() const {
        std::vector<std::string> copy = lines;
        std::sort(copy.begin(), copy.end());
        return copy;
    }

private:
    bool add(const std::string& line) {
        lines.push_back(line);
        return true;
    }
};

// A contents tree of both formats under a fresh root (the case's scratch folder, or `fresh`
// emptied first) with `files` in CONTENTS.
inline std::string MakeCard(const std::vector<std::string>& files,
                            const std::string& fresh = "") {
    if (!fresh.empty()) {
        std::filesystem::remove_all(fresh);
        std::filesystem::create_directories(fresh);
    }
    const std::string root = fresh.empty() ? vesk_test::ScratchDir() : fresh;
    FaultFactory factory;
    if (CLocationManager::InitEnv(root, &factory) != 0) return "";
    MakeFiles(root + "/CONTENTS", files);
    return root;
}

// A card with one location of `format` loaded over it; clips are opened by name.
struct Card {
    // `fresh`: a folder of its own instead of the case's scratch folder (a second card).
    explicit Card(const std::vector<std::string>& files, unsigned long format = 0,
                  std::shared_ptr<Faults> faults = nullptr, const std::string& fresh = "")
        : root(MakeCard(files, fresh)),
          factory(faults ? faults : std::make_shared<Faults>()) {
        EXPECT_EQ(location.Load(root, &factory, ILocation::NONE, format, nullptr), CLIP_SUCCESS);
    }
    std::string contents() const { return root + "/CONTENTS/"; }
    long open(CClip& clip, const std::string& name) {
        return clip.Initialize(CClipName(name, &location));
    }
    std::string root;
    FaultFactory factory;
    CLocation location;
};

}  // namespace kivo_middle_clip_manager::testing_support
