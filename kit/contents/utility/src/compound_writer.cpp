/*
 * Provides a one-file clip's writer in two forms behind one interface: one builds a new MXF OP1b
 * file with XML, thumbnail, picture and sound, the other replaces the XML of an existing file. The
 * first is set up from the clip's parameters during construction and then passes calls on to the
 * MXF library, turning its status 0 into true. The second keeps just a path between Open and
 * Close, so WriteXml has to come between them.
 */
#include "gorran/one_file_xml.h"

#include <galdor/bitmap_generator.h>
#include <gorran/mxf_parameter.h>
#include <hollin/clip.h>
#include <vardo/create_mxf_op1b.h>
#include <vardo/modify_mxf_header.h>
#include <wendal/file_io.h>
#include <yorrin/timecode.h>

using kivo_middle_clip_manager::IClip;
using kivo_middle_contents_utility::MxfParameter;

namespace {

// The thumbnail a one-file clip keeps: an 80x45 BMP, format 0.
constexpr unsigned short kThumbnailSize = kivo_middle_bitmap::kThumbWideFileSize;
constexpr unsigned short kThumbnailWidth = kivo_middle_bitmap::kThumbWidth;
constexpr unsigned short kThumbnailHeight = kivo_middle_bitmap::kThumbWideHeight;

}  // namespace

// The caller receives a bare pointer from new. With modify set the clip is not looked at;
// otherwise null means that construction threw Exception, for example because the library refused
// a clip parameter.
kivo_middle_clip_manager::ICompoundWriter* CEssenceRegistry::createWriter(IClip& clip, bool modify)
{
    if (modify) {
        return new XmlModifier;
    }
    try {
        return new CompoundWriter(clip);
    } catch (const Exception&) {
        return nullptr;
    }
}

CEssenceRegistry::CompoundWriter::CompoundWriter(IClip& clip) : mx_op1bWriter(new CCreateMXFOp1b), mx_clip(clip)
{
    IFileIOFactory* factory = mx_clip.GetFileIOFactory();
    if (factory != nullptr) {
        mx_streamIO = factory->GetStreamFileIO(0);
    }
    MxfParameter parameter(mx_clip);
    CTimecode timecode = parameter.GetDefaultTimecode();
    // The chain stops at the first setting the library refuses, so a writer that exists has had
    // all six accepted before Open.
    const bool preset = mx_op1bWriter->SetVideoStandard(parameter.GetVideoStandard()) == 0 &&
                        mx_op1bWriter->SetCompType(parameter.GetVideoCompType()) == 0 &&
                        mx_op1bWriter->SetClipType(parameter.GetClipType()) == 0 &&
                        mx_op1bWriter->SetUMID(parameter.GetUmid()) == 0 &&
                        mx_op1bWriter->SetBytesPerSample(parameter.GetBytesPerSample()) == 0 &&
                        mx_op1bWriter->SetStartTimecode(timecode) == 0;
    if (!preset) {
        // The destructor does not run for an object whose constructor throws.
        release();
        throw Exception();
    }
}

CEssenceRegistry::CompoundWriter::~CompoundWriter()
{
    release();
}

void CEssenceRegistry::CompoundWriter::release()
{
    // The writer goes first because Open handed it the stream I/O, which must not be released
    // while the writer can still use it. Clearing both pointers lets release() run twice without
    // harm.
    delete mx_op1bWriter;
    mx_op1bWriter = nullptr;
    if (mx_streamIO != nullptr) {
        mx_streamIO->Release();
        mx_streamIO = nullptr;
    }
}

bool CEssenceRegistry::CompoundWriter::Open(const char* path)
{
    // The file-kind record a stream I/O could take first is not used by this platform's stream I/O.
    return mx_op1bWriter->Open(path, mx_streamIO) == 0;
}

long CEssenceRegistry::CompoundWriter::WriteXml(const void* xml, unsigned long size)
{
    // A larger size would be cut to 16 bits and store part of the XML as if it were whole.
    if (size > kMaxXmlSize) {
        return -1;
    }
    // The cast relies on the check above: 70000, for instance, would arrive as 4464.
    const long status = mx_op1bWriter->SetXMLData(static_cast<const unsigned char*>(xml),
                                                  static_cast<unsigned short>(size));
    // The caller gets the byte count, not the library's status, so 0 bytes written is still a
    // success; failure is the negative value.
    return status == 0 ? static_cast<long>(size) : -1;
}

bool CEssenceRegistry::CompoundWriter::Close()
{
    return mx_op1bWriter->Close() == 0;
}

bool CEssenceRegistry::CompoundWriter::IsOpened()
{
    return mx_op1bWriter->IsOpened();
}

bool CEssenceRegistry::CompoundWriter::WriteThumbnail(const void* bmp)
{
    // No length comes with bmp, so the caller's buffer has to hold at least kThumbnailSize bytes.
    return mx_op1bWriter->SetThumbnailData(static_cast<const unsigned char*>(bmp), kThumbnailSize,
                                           kThumbnailWidth, kThumbnailHeight, 0) == 0;
}

long CEssenceRegistry::CompoundWriter::WriteVideo(StreamPiece* piece, unsigned char temporalOffset,
                                                  unsigned char keyFrameOffset, unsigned char flags)
{
    // The two offsets go on as signed values: a byte of 0xFF is passed as -1, 0x02 as 2.
    return static_cast<long>(mx_op1bWriter->WriteVideo(piece, static_cast<signed char>(temporalOffset),
                                                       static_cast<signed char>(keyFrameOffset), flags));
}

long CEssenceRegistry::CompoundWriter::WriteAudio(StreamPiece* piece, unsigned char channel)
{
    return static_cast<long>(mx_op1bWriter->WriteAudio(piece, channel));
}

bool CEssenceRegistry::CompoundWriter::SetStartTimecode(CTimecode& timecode)
{
    return mx_op1bWriter->SetStartTimecode(timecode) == 0;
}

bool CEssenceRegistry::CompoundWriter::SetPackageName(const std::string& name)
{
    return mx_op1bWriter->SetPackageName(name) == 0;
}

bool CEssenceRegistry::CompoundWriter::SetDescriptiveMetadata(CDescriptiveMetadata& metadata)
{
    return mx_op1bWriter->SetDescriptiveMetadata(metadata) == 0;
}

unsigned long CEssenceRegistry::CompoundWriter::GetInterleaveFrame()
{
    return mx_op1bWriter->GetPartitionFrame();
}

bool CEssenceRegistry::CompoundWriter::RegisterCallback(IFileIOCallback* callback)
{
    return mx_op1bWriter->RegisterCallback(callback) == 0;
}

unsigned long long CEssenceRegistry::CompoundWriter::GetCurrentOffset()
{
    return static_cast<unsigned long long>(mx_op1bWriter->GetCurrentOffset());
}

// No file is touched here, so true says nothing about whether the path exists; a bad path shows up
// in WriteXml. A null path is kept as an empty string.
bool CEssenceRegistry::XmlModifier::Open(const char* path)
{
    mx_path = path != nullptr ? path : "";
    return true;
}

long CEssenceRegistry::XmlModifier::WriteXml(const void* xml, unsigned long size)
{
    if (size > CompoundWriter::kMaxXmlSize) {
        return -1;
    }
    // The modifier lives for this one call and is given the path again, so Close has no XML left
    // to finish.
    CModifyMXFHeaderData modifier;
    const long status = modifier.ModifyXMLData(mx_path.c_str(), static_cast<const unsigned char*>(xml),
                                               static_cast<unsigned short>(size));
    return status == 0 ? static_cast<long>(size) : -1;
}

bool CEssenceRegistry::XmlModifier::Close()
{
    mx_path.clear();
    return true;
}

// No file stays open between calls, so this is false even after a successful Open.
bool CEssenceRegistry::XmlModifier::IsOpened() { return false; }
bool CEssenceRegistry::XmlModifier::WriteThumbnail(const void*) { return false; }
long CEssenceRegistry::XmlModifier::WriteVideo(StreamPiece*, unsigned char, unsigned char, unsigned char) { return -1; }
long CEssenceRegistry::XmlModifier::WriteAudio(StreamPiece*, unsigned char) { return -1; }
bool CEssenceRegistry::XmlModifier::SetStartTimecode(CTimecode&) { return false; }
bool CEssenceRegistry::XmlModifier::SetPackageName(const std::string&) { return false; }
bool CEssenceRegistry::XmlModifier::SetDescriptiveMetadata(CDescriptiveMetadata&) { return false; }
unsigned long CEssenceRegistry::XmlModifier::GetInterleaveFrame() { return 0; }
// Answers true although the callback is dropped, so a caller that takes false for a failure can
// still go on to write its XML.
bool CEssenceRegistry::XmlModifier::RegisterCallback(IFileIOCallback*) { return true; }
unsigned long long CEssenceRegistry::XmlModifier::GetCurrentOffset() { return 0; }
