#include "pemmit_mxf_header.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "drusk/vesk_string.h"
#include "frame/file_problem.h"
#include "frame/custom_raw_storage.h"
#include "frame/lorn_bundle.h"
#include "pemmit_handler_check.h"

namespace Vesk::Impl {

void MXFHeaderFile::Close() noexcept {
    header.Reset();
    if (file) {
        if (opened) {
            file->Close();
        }
        file.Reset();
    }
    opened = false;
}

int32_t OpenMXFHeader(const std::string& path, const char* source, MXFHeaderFile& out) {
    const VeskString text(path.c_str());
    const wchar_t* widePath = text.GetWCHARString();
    CCustomRawStorage* custom = nullptr;
    try {
        custom = widePath == nullptr
                     ? nullptr
                     : new CCustomRawStorage(widePath, kAAFFileAccess_read, kAAFFileExistence_existing);
    } catch (...) {
        custom = nullptr;
    }
    if (custom == nullptr) {
        g_logger.Write(kLornLogError, "Error in CCustomRawStorage, %s(%d)", source, __LINE__);
        return handler::kFileNotMade;
    }
    LornPtr<IAAFRawStorage> storage;
    *&storage = static_cast<IAAFRawStorage*>(custom);  // the new storage's own reference
    int32_t result = AAFCreateRawStorageCached(storage.get(), 2, 0x10000, &out.cachedStorage);
    if (result >= 0) {
        result = AAFCreateAAFFileOnRawStorage(out.cachedStorage.get(), kAAFFileExistence_existing, kAAFFileAccess_read,
                                              nullptr, 0, nullptr, &out.file);
    }
    if (result < 0) {
        g_logger.Write(kLornLogError, "Error in AAFCreateRawStorageCached, AAFResult = 0x%x, %s(%d)",
                       static_cast<unsigned>(result), source, __LINE__);
        return handler::kFileNotMade;
    }
    storage.Reset();
    result = out.file->Open();
    if (result < 0) {
        g_logger.Write(kLornLogError, "Unable create AAF file object, AAFResult = 0x%x, %s(%d)",
                       static_cast<unsigned>(result), source, __LINE__);
        return handler::kFileNotMade;
    }
    out.opened = true;
    result = out.file->GetHeader(&out.header);
    if (result < 0) {
        g_logger.Write(kLornLogError, "Unable to retrieve AAF file object header, AAFResult = 0x%x, %s(%d)",
                       static_cast<unsigned>(result), source, __LINE__);
        out.Close();
        return handler::kNotFound;
    }
    return LORN_OK;
}

std::string MXFFileProblem(const std::string& path) {
    if (std::string problem = FileProblem(path); !problem.empty()) {
        return problem;
    }
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return "it cannot be opened";
    }
    uint8_t pack[124] = {};
    const ssize_t got = pread(descriptor, pack, sizeof pack, 0);
    const off_t size = lseek(descriptor, 0, SEEK_END);
    close(descriptor);
    const uint8_t partition[13] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0d, 0x01, 0x02, 0x01, 0x01};
    const bool zeros = std::all_of(pack, pack + std::max<ssize_t>(got, 0), [](uint8_t b) { return b == 0; });
    if (got >= 16 && (std::memcmp(pack, partition, sizeof partition) != 0 || pack[13] != 0x02)) {
        return std::string("it does not begin with an MXF header partition pack: it begins with ") +
               (zeros ? "zeros (a zero-filled copy?)" : "something else (not an MXF file?)");
    }
    if (got < static_cast<ssize_t>(sizeof pack)) {
        return "it holds only " + std::to_string(std::max<off_t>(size, 0)) +
               " bytes, fewer than the 124 of its header partition pack (a cut copy?)";
    }
    uint64_t headerBytes = 0;
    for (int i = 52; i < 60; ++i) {
        headerBytes = headerBytes << 8 | pack[i];
    }
    if (headerBytes > static_cast<uint64_t>(size) || static_cast<uint64_t>(size) - headerBytes < sizeof pack) {
        return "it ends at byte " + std::to_string(size) + ", before the end of its header metadata (a cut copy?)";
    }
    return std::string();
}

std::string MXFHeaderProblem(const std::string& path) {
    const std::string problem = MXFFileProblem(path);
    return problem.empty() ? "its header metadata cannot be read (a damaged copy?)" : problem;
}

}  // namespace Vesk::Impl
