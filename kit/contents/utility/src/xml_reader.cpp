/*
 * Presents the XML inside a one-file MXF clip as a file that can be opened, sought and read in
 * pieces. The MXF reader delivers the XML whole, so Read either lets it fill the caller's buffer
 * directly or keeps a copy and serves pieces from that. Open comes first and resets both position
 * and copy, and each Read moves the position on.
 */
#include "gorran/one_file_xml.h"

#include <algorithm>
#include <cstring>

#include <vardo/read_mxf_op1b.h>
#include <wendal/file_io.h>

namespace {

constexpr long kEmptyClip = vardo::kMXFNothing;  // a readable one-file clip of duration 0

}  // namespace

kivo_middle_clip_manager::IXmlReader* CEssenceRegistry::createXmlReader()
{
    return new XmlReader;
}

CEssenceRegistry::XmlReader::XmlReader() : mx_op1bReader(new CReadMXFOp1b) {}

CEssenceRegistry::XmlReader::~XmlReader()
{
    // The reader is deleted before its stream is released, the same order that Open keeps.
    dropCopy();
    delete mx_op1bReader;
    if (mx_streamIO != nullptr) {
        mx_streamIO->Release();
    }
}

void CEssenceRegistry::XmlReader::dropCopy()
{
    delete[] mx_xmlCopy;
    mx_xmlCopy = nullptr;
}

bool CEssenceRegistry::XmlReader::Open(const char* path, IFileIOFactory* factory)
{
    if (factory == nullptr) {
        return false;
    }
    // The reader lets go of an earlier file before its stream goes; position and copy belonged
    // to that file.
    mx_op1bReader->Close();
    if (mx_streamIO != nullptr) {
        mx_streamIO->Release();
    }
    mx_position = 0;
    dropCopy();
    mx_streamIO = factory->GetStreamFileIO(0);
    const long status = mx_op1bReader->Open(path, mx_streamIO);
    // An empty clip counts as opened, since its XML is wanted even though its duration is 0.
    return status == 0 || status == kEmptyClip;
}

bool CEssenceRegistry::XmlReader::Seek(unsigned long long position)
{
    // Any position is accepted; one at or past the end shows up as 0 bytes in Read.
    mx_position = position;
    return true;
}

long CEssenceRegistry::XmlReader::Read(void* buffer, unsigned long size)
{
    if (buffer == nullptr) {
        return -1;
    }
    const long total = GetDataSize();
    // Compared unsigned: a position past 2^63 is past the end too, never a negative offset.
    if (mx_position >= static_cast<std::uint64_t>(total)) {
        return 0;
    }
    auto* out = static_cast<unsigned char*>(buffer);
    // Reading everything from the start needs no copy. With 5000 bytes in total, a first Read of
    // 5000 goes straight to the caller, while a first Read of 1000 loads the copy.
    if (mx_xmlCopy == nullptr && mx_position == 0 && size == static_cast<unsigned long>(total)) {
        if (mx_op1bReader->GetXMLData(out) != 0) {
            return -1;
        }
        mx_position += size;
        return static_cast<long>(size);
    }
    if (mx_xmlCopy == nullptr) {
        mx_xmlCopy = new unsigned char[static_cast<unsigned long>(total)];
        if (mx_op1bReader->GetXMLData(mx_xmlCopy) != 0) {
            dropCopy();
            return -1;
        }
    }
    // At position 4500 of 5000 a request for 1000 gives 500. The end test above keeps this
    // difference positive.
    const unsigned long n = std::min(static_cast<unsigned long>(total - static_cast<long>(mx_position)), size);
    std::memcpy(out, mx_xmlCopy + mx_position, n);
    mx_position += n;
    return static_cast<long>(n);
}

long CEssenceRegistry::XmlReader::GetDataSize()
{
    return mx_op1bReader->GetXMLDataSize();
}

unsigned long CEssenceRegistry::XmlReader::GetBufferSize()
{
    return mx_op1bReader->GetXMLDataSize();
}

bool CEssenceRegistry::XmlReader::Close()
{
    // Position, copy and stream stay until the next Open or the destructor.
    return mx_op1bReader->Close() == 0;
}
