// An MXF file's header metadata opened as an AAF file over a cached raw storage, as the clip
// handler (for the clip's ids) and the sample mapping (for its counts) read it.
#pragma once

#include <cstdint>
#include <string>

#include "aaf/AAF.h"
#include "frame/lornptr.h"

namespace Vesk::Impl {

struct MXFHeaderFile {
    LornPtr<IAAFRawStorage> cachedStorage;
    LornPtr<IAAFFile> file;
    LornPtr<IAAFHeader> header;
    bool opened = false;

    MXFHeaderFile() = default;
    MXFHeaderFile(const MXFHeaderFile&) = delete;
    MXFHeaderFile& operator=(const MXFHeaderFile&) = delete;
    // Releases the header and closes the file; the cached storage goes with the object.
    ~MXFHeaderFile() { Close(); }
    void Close() noexcept;
};

// Opens `path` (UTF-8) read-only. A failure writes its record for `source` and answers 0x8AEA0003
// (no storage or file) or 0x8AEA0009 (no header); what was opened is closed by `Close`.
int32_t OpenMXFHeader(const std::string& path, const char* source, MXFHeaderFile& out);

// What a Pemmit MXF file holds, told by the first essence container label of its header partition
// pack: pictures (MPEG-2 or DV) or sound.
enum class EssenceKind { kUnknown, kPicture, kSound };
// `label` holds 16 bytes.
EssenceKind EssenceKindOfLabel(const uint8_t* label);
// The kind of the file at `path` (UTF-8); kUnknown when its header partition pack cannot be read or
// names another essence container.
EssenceKind MXFEssenceKind(const std::string& path);

// Why the file at `path` gives no header metadata, in words, for a record after OpenMXFHeader
// failed: missing, empty, cut before its header partition pack or its header metadata ends, or
// not beginning as an MXF file. Empty when none of these is found.
std::string MXFFileProblem(const std::string& path);
// The same, or else where the header metadata's items stop leading one to the next ("its header
// metadata cannot be read: the file holds zeros where its header metadata item key should be, at
// byte N, after the item at byte M (a damaged copy?)"), or "its header metadata, from byte 124 to
// byte N, cannot be read as a whole (a damaged copy?)" when none is found.
std::string MXFHeaderProblem(const std::string& path);
// "its header metadata, from byte 124 to byte N" as the header partition pack of the file at `path`
// places it, for a record about what the header metadata gives ("its header metadata" when the
// pack does not place it inside the file).
std::string HeaderMetadataPlace(const std::string& path);

}  // namespace Vesk::Impl
