// Where a clip's XML text goes. CClipWriter builds the text (CClipDocument) and hands it to a
// file writer: the normal writer (a plain file written whole, through a temporary sibling renamed
// over the target), the direct writer (a file kept open while a clip is recorded and rewritten in
// place through stream pieces), the one-file writer (the text inside the clip's one-file MXF,
// through the essence factory's compound writer) and the twin writer (long-GOP clips: the
// one-file writer and one of the others). CClipDualWriter writes the two texts of a save to two
// places.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include <mostel/mutex.h>
#include <wendal/file_io.h>

namespace kivo_middle_clip_manager {
class CClipDocument;
class CClipImp;
class IClip;
class ICompoundWriter;
}  // namespace kivo_middle_clip_manager

namespace kivo_middle_clip_parser {

// The file writers' status codes.
enum : long {
    WRITER_ERR_WRITE = 0xFFFCFFF1,   // not written whole, not closed, or not put in place
    WRITER_ERR_OPEN = 0xFFFCFFF2,    // not opened for writing
    WRITER_ERR_SECOND = 0xFFFCFFDC,  // the second file of a dual save
    WRITER_ERR_ONE_FILE = -1,        // a one-file or twin write
};

class FileWriter {
public:
    virtual ~FileWriter() = default;
    // 0 or a failure code. `close`: the file is closed afterwards (writers that keep files
    // open while a clip is recorded honour it).
    virtual long Write(const std::string& path, const std::string& xml, IFileIOFactory* factory,
                       bool close) = 0;
    virtual long Close() = 0;
    virtual long Release() = 0;
    virtual kivo_middle_clip_manager::ICompoundWriter* GetCompoundWriter() = 0;
    // The write to the second target; the same file unless the writer has two.
    virtual long Write2nd(const std::string& path, const std::string& xml,
                          IFileIOFactory* factory, bool close) {
        return Write(path, xml, factory, close);
    }
};

// Writes the whole text into a temporary sibling and renames it over the target, so a failed
// write leaves the old file as it was.
class NormalFileWriter : public FileWriter {
public:
    long Write(const std::string& path, const std::string& xml, IFileIOFactory* factory,
               bool close) override;
    long Close() override { return 0; }
    long Release() override { return 0; }
    kivo_middle_clip_manager::ICompoundWriter* GetCompoundWriter() override { return nullptr; }

    // The sibling a write goes through first: no card scan takes it for a clip file.
    static std::string TemporaryPath(const std::string& path);
};

// Keeps the file open between writes and rewrites it from offset 0; a shorter text is padded
// with blanks and line ends to the length of the one before, so nothing stale remains.
class DirectFileWriter : public IFileIOCallback, public FileWriter {
public:
    DirectFileWriter() = default;
    ~DirectFileWriter() override;
    DirectFileWriter(const DirectFileWriter&) = delete;
    DirectFileWriter& operator=(const DirectFileWriter&) = delete;

    void CallbackForWriteComplete(unsigned long bytes, int failed, int tag) override;

    long Write(const std::string& path, const std::string& xml, IFileIOFactory* factory,
               bool close) override;
    long Close() override;
    // Must not run while completions can still come in: close first.
    long Release() override;
    long CloseAndRelease();
    kivo_middle_clip_manager::ICompoundWriter* GetCompoundWriter() override { return nullptr; }

    // The text as it is written after one of `lastSize` bytes.
    static std::string Padded(const std::string& xml, unsigned long lastSize);

private:
    long open(const std::string& path, IFileIOFactory* factory);
    long writeText(const std::string& xml);
    void takeBack(StreamPiece* piece);

    IStreamFileIO* mx_pStream = nullptr;
    IStreamPieceAllocator* mx_pAllocator = nullptr;
    std::deque<StreamPiece*> mx_pieces;  // handed to the stream file, not yet confirmed
    bool mx_bError = false;
    unsigned long mx_ulLastSize = 0;
    Mutex mx_mutex;
};

// The text inside the clip's one-file MXF, through the compound writer of the essence factory.
class OneFileWriter : public FileWriter {
public:
    OneFileWriter(kivo_middle_clip_manager::IClip& clip, bool flag);
    ~OneFileWriter() override;
    OneFileWriter(const OneFileWriter&) = delete;
    OneFileWriter& operator=(const OneFileWriter&) = delete;

    long Write(const std::string& path, const std::string& xml, IFileIOFactory* factory,
               bool close) override;
    long Close() override;
    long Release() override { return 0; }
    kivo_middle_clip_manager::ICompoundWriter* GetCompoundWriter() override { return mx_pWriter; }

private:
    kivo_middle_clip_manager::ICompoundWriter* mx_pWriter;
};

// Long-GOP clips: Write goes into the MXF file, Write2nd to the separate clip XML file.
class TwinFileWriter : public FileWriter {
public:
    // Takes `second`.
    TwinFileWriter(kivo_middle_clip_manager::IClip& clip, FileWriter* second);
    ~TwinFileWriter() override;
    TwinFileWriter(const TwinFileWriter&) = delete;
    TwinFileWriter& operator=(const TwinFileWriter&) = delete;

    long Write(const std::string& path, const std::string& xml, IFileIOFactory* factory,
               bool close) override;
    long Write2nd(const std::string& path, const std::string& xml, IFileIOFactory* factory,
                  bool close) override;
    long Close() override;
    long Release() override;
    kivo_middle_clip_manager::ICompoundWriter* GetCompoundWriter() override;

private:
    std::unique_ptr<FileWriter> mx_pSecond;
    std::unique_ptr<OneFileWriter> mx_pOneFile;
};

}  // namespace kivo_middle_clip_parser

namespace kivo_middle_clip_manager {

class CClipWriter {
public:
    enum Type { Normal = 0, Direct = 1, Plain = 2 };
    enum Mode { Complete = 0, Temp = 1, NotClose = 2 };

    // `factory` null: the clip's own. A factory given here is another medium: the relation's
    // card serial numbers are written empty and the clip's user-area record is left alone.
    CClipWriter(Type type, CClipImp& clip, IFileIOFactory* factory);
    virtual ~CClipWriter();
    CClipWriter(const CClipWriter&) = delete;
    CClipWriter& operator=(const CClipWriter&) = delete;

    // A complete save; `changeTime`: the file's times become the clip's last update.
    long Save(const std::string& path, bool changeTime, bool second);
    // The clip being recorded: missing items left out, duration 0, the file kept open.
    long SaveTemp(const std::string& path, bool second);
    // A complete text, the file kept open.
    long SaveNotClose(const std::string& path, bool second);
    long Close();
    long ReleaseFileIO();
    ICompoundWriter* GetCompoundWriter();

protected:
    long SaveXml(const std::string& path, CClipDocument& document, Mode mode, bool second);
    long WriteXml(const std::string& path, const std::string& xml, bool close,
                  IFileIOFactory* factory, bool second);

    CClipImp& mx_clip;
    IFileIOFactory* mx_pFactory;
    bool mx_bExplicitFactory;
    std::unique_ptr<kivo_middle_clip_parser::FileWriter> mx_pFileWriter;

private:
    void ChangeFileTime(const std::string& path);
    static kivo_middle_clip_parser::FileWriter* getNewWriter(Type type, CClipImp& clip);
};

class CClipDualWriter : public CClipWriter {
public:
    CClipDualWriter(CClipImp& clip, IFileIOFactory* secondFactory);

    // The main text to `path`, the one with blank card serial numbers to `secondPath`.
    long SaveDual(const std::string& path, const std::string& secondPath, CClipImp& clip);

private:
    IFileIOFactory* mx_pSecondFactory;
};

}  // namespace kivo_middle_clip_manager
