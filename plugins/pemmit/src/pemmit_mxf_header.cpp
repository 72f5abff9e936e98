#include "pemmit_mxf_header.h"

#include "drusk/vesk_string.h"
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

}  // namespace Vesk::Impl
