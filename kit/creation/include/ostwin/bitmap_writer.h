// The clip's thumbnail, made from its first frame: from DV directly, or from an 80x45 RGB 5-6-5
// picture the caller supplied beforehand (AVC essence). Written to the thumbnail file and, for a
// one-file clip, into the MXF file through the compound writer. Every failure throws.
#pragma once

#include <memory>
#include <string>

class IFileIOFactory;

namespace kivo_middle_bitmap {
class GenerateWriter;
}

namespace kivo_middle_clip_manager {
class ICompoundWriter;
}

namespace kivo_middle_creator {

class BitmapWriter {
public:
    static constexpr unsigned long kPictureSize = 80 * 45 * 2;

    BitmapWriter(bool wide, const std::string& fileName, IFileIOFactory* factory,
                 kivo_middle_clip_manager::ICompoundWriter* compoundWriter);
    ~BitmapWriter();
    BitmapWriter(const BitmapWriter&) = delete;
    BitmapWriter& operator=(const BitmapWriter&) = delete;

    // Copies kPictureSize bytes; the picture is used for every later Write instead of the frame.
    void SetData(const void* picture);
    // Makes and stores the thumbnail from the first frame (`size` bytes); true, or throws
    // "WriteAvc", "WriteDv" or "WriteThumbnail".
    bool Write(const unsigned char* frame, unsigned long size);
    // Removes the thumbnail file Write made, when there was none of that name before: a clip
    // given up leaves no thumbnail. Nothing happens when Write made no file.
    void Discard();

private:
    IFileIOFactory* mx_factory;
    std::string mx_fileName;
    bool mx_fileMade = false;  // Write created the thumbnail file (or began to)
    std::unique_ptr<unsigned char[]> mx_picture;
    kivo_middle_clip_manager::ICompoundWriter* mx_compoundWriter;
    std::unique_ptr<kivo_middle_bitmap::GenerateWriter> mx_generator;
};

}  // namespace kivo_middle_creator
