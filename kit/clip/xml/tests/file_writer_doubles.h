// Doubles for the clip XML file writers: a file-I/O factory over the real one that fails a chosen
// step (open, write short, close, rename), a stream file whose completions come from a thread of
// its own, and a compound writer that records what reaches it.
#pragma once

#include <hollin/essence_factory.h>
#include <wendal/directory.h>
#include <wendal/file_io.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kivo_middle_clip_manager::testing_support {

// Wraps real file I/O so that writer code meets failures, late completions and compound output
// that a plain disk would not produce on demand. The two file-I/O factories pass their setting to
// the wrappers they hand out; each wrapper forwards to the real object it owns and frees both in
// Release. The asynchronous stream does its write at once but reports it from a worker thread,
// through a queue guarded by one mutex, so its callback has to be registered before the first
// write. The compound side touches no file: its writers append to one log owned by the factory,
// which is registered for as long as it lives.
enum class Fault { None, Open, ShortWrite, Close, Rename };

// Forwards to the real file and spoils only the chosen step. It owns the wrapped object, which is
// released together with it.
class FaultyFileIO : public IFileIO {
public:
    FaultyFileIO(IFileIO* real, Fault fault) : mx_real(real), mx_fault(fault) {}
    bool Open(const char* path, int flags) override {
        // The fault is tested first, so a failing open never reaches the real file and neither
        // creates nor truncates anything.
        return mx_fault != Fault::Open && mx_real->Open(path, flags);
    }
    bool Close() override {
        // The real file is closed even when the fault is set; only the answer changes, so no
        // handle stays open after the simulated failure.
        const bool closed = mx_real->Close();
        return closed && mx_fault != Fault::Close;
    }
    long Write(const void* data, unsigned long length) override {
        // Drops the last byte and really writes the rest: a request for 100 bytes hands 99 to the
        // real file and returns its answer. The length test keeps an empty write at 0, since an
        // unsigned 0 would wrap to a huge length.
        if (mx_fault == Fault::ShortWrite && length > 0) --length;
        return mx_real->Write(data, length);
    }
    long Read(void* buffer, unsigned long length) override { return mx_real->Read(buffer, length); }
    long long Seek(unsigned long long offset, int whence) override {
        return mx_real->Seek(offset, whence);
    }
    bool Stat(struct stat* info) override { return mx_real->Stat(info); }
    bool Stat(const char* path, struct stat* info) override { return mx_real->Stat(path, info); }
    bool Utime(const char* path, struct utimbuf* times) override {
        return mx_real->Utime(path, times);
    }
    bool FileRepair(const char* path) override { return mx_real->FileRepair(path); }
    bool Access(const char* path, int mode) override { return mx_real->Access(path, mode); }
    void Release() override {
        // The wrapped object goes first, because its pointer is lost once this object deletes
        // itself.
        mx_real->Release();
        delete this;
    }

private:
    // Private, so the wrapper can only live on the heap and end through Release.
    ~FaultyFileIO() override = default;
    IFileIO* mx_real;
    Fault mx_fault;
};

class FaultyDirectoryOp : public IDirectoryOp {
public:
    FaultyDirectoryOp(IDirectoryOp* real, Fault fault) : mx_real(real), mx_fault(fault) {}
    bool Mkdir(const char* path, unsigned short mode) override { return mx_real->Mkdir(path, mode); }
    bool Mkdir_r(const char* path, unsigned short mode) override {
        return mx_real->Mkdir_r(path, mode);
    }
    bool Rmdir(const char* path) override { return mx_real->Rmdir(path); }
    bool Rmdir_r(const char* path) override { return mx_real->Rmdir_r(path); }
    bool Unlink(const char* path) override { return mx_real->Unlink(path); }
    bool Rename(const char* from, const char* to) override {
        // On the fault the real rename is not called, so the source keeps its name and an existing
        // target stays unchanged.
        return mx_fault != Fault::Rename && mx_real->Rename(from, to);
    }
    void Release() override {
        mx_real->Release();
        delete this;
    }

private:
    ~FaultyDirectoryOp() override = default;
    IDirectoryOp* mx_real;
    Fault mx_fault;
};

// The real factory of medium type 0, failing one step of every write through it.
class FaultyFactory : public IFileIOFactory {
public:
    explicit FaultyFactory(Fault fault)
        : mx_real(CFileIOMain::GetFactory(0, nullptr, 0x8000)), mx_fault(fault) {}
    // Gives back the real factory here and not in Release, which does nothing; whoever created
    // this object decides how long it lives.
    ~FaultyFactory() override { mx_real->Release(); }
    IFileIO* GetFileIO(bool option) override {
        IFileIO* real = mx_real->GetFileIO(option);
        // A null from the real factory is passed on, so a wrapper always has something to forward
        // to.
        return real ? new FaultyFileIO(real, mx_fault) : nullptr;
    }
    IStreamFileIO* GetStreamFileIO(unsigned long option) override {
        // Stream files are handed out unwrapped, so the chosen fault affects only plain files and
        // directory operations.
        return mx_real->GetStreamFileIO(option);
    }
    IDirectoryScan* GetDirectoryScan() override { return mx_real->GetDirectoryScan(); }
    IDirectoryOp* GetDirectoryOp() override {
        IDirectoryOp* real = mx_real->GetDirectoryOp();
        return real ? new FaultyDirectoryOp(real, mx_fault) : nullptr;
    }
    IConnectionOp* GetConnectionOp() override { return nullptr; }
    unsigned long GetMediaType() override { return 0; }
    unsigned long GetClusterSize() override { return mx_real->GetClusterSize(); }
    IFileIOFactory* Clone() override { return nullptr; }
    void Release() override {}

private:
    IFileIOFactory* mx_real;
    Fault mx_fault;
};

// A stream file over a real one whose write completions are reported from a thread of its own,
// as a medium with its own transfer queue does. Close waits until every completion was reported.
class AsyncStreamFile : public IStreamFileIO {
public:
    // The worker thread starts during construction and waits at once, as the queue is still empty.
    explicit AsyncStreamFile(IStreamFileIO* real, bool failCompletions = false)
        : mx_real(real), mx_fail(failCompletions), mx_thread([this] { run(); }) {}
    bool Open(const char* path, int flags) override { return mx_real->Open(path, flags); }
    bool Close() override {
        // Waits before closing, so callbacks run while the real file is still open. Calling Close
        // from inside a callback would never return: the entry being reported leaves the queue
        // only after its callback does.
        drain();
        return mx_real->Close();
    }
    long long Write(StreamPiece* piece, int tag, IFileIOTimeout* timeout) override {
        // The data is written on the caller's thread and only the report is delayed, so the piece
        // is not kept for the worker.
        const long long written = mx_real->Write(piece, tag, timeout);
        {
            std::lock_guard<std::mutex> lock(mx_mutex);
            // A failed write still queues one completion, with 0 bytes: -1 becomes 0, and 4096
            // stays 4096. The status the callback gets depends on the constructor's flag, not on
            // this result.
            mx_pending.push_back(written < 0 ? 0 : static_cast<unsigned long>(written));
        }
        mx_wake.notify_all();
        return written;
    }
    long long Read(StreamPiece* piece, IFileIOTimeout* timeout) override {
        return mx_real->Read(piece, timeout);
    }
    long long Seek(unsigned long long offset, int whence) override {
        return mx_real->Seek(offset, whence);
    }
    bool DataSync() override { return mx_real->DataSync(); }
    bool RegisterCallback(IFileIOCallback* callback) override {
        std::lock_guard<std::mutex> lock(mx_mutex);
        // Accepts one callback for the life of the file; null and a second registration are
        // refused. Completions reported while none is registered are counted but go nowhere.
        if (!callback || mx_callback) return false;
        mx_callback = callback;
        return true;
    }
    bool SetFileInfo(const SFileInfo* info) override { return info != nullptr; }
    IStreamPieceAllocator* GetTransferStreamPieceAllocator(IStreamFileIO* peer) override {
        return mx_real->GetTransferStreamPieceAllocator(peer);
    }
    IStreamPieceAllocator* GetLocalStreamPieceAllocator() override {
        return mx_real->GetLocalStreamPieceAllocator();
    }
    unsigned long GetClusterSize() override { return mx_real->GetClusterSize(); }
    void Release() override {
        {
            std::lock_guard<std::mutex> lock(mx_mutex);
            // Set under the mutex, so the worker cannot miss it between testing its condition and
            // going to sleep.
            mx_stop = true;
        }
        mx_wake.notify_all();
        // The worker must end before anything is freed, since it uses this object's members. It
        // first reports what is still queued, so Release can block on callbacks.
        mx_thread.join();
        mx_real->Release();
        delete this;
    }
    // Completions reported so far.
    static int Reported() { return mxs_reported; }

private:
    ~AsyncStreamFile() override = default;

    void run() {
        std::unique_lock<std::mutex> lock(mx_mutex);
        for (;;) {
            mx_wake.wait(lock, [this] { return mx_stop || !mx_pending.empty(); });
            // An empty queue here means the wait ended because of the stop flag. Testing the queue
            // and not the flag lets remaining completions go out before the thread ends.
            if (mx_pending.empty()) return;
            const unsigned long bytes = mx_pending.front();
            IFileIOCallback* callback = mx_callback;
            // The callback runs without the mutex, so it may call Write on this file, which takes
            // the same mutex.
            lock.unlock();
            if (callback) callback->CallbackForWriteComplete(bytes, mx_fail ? -1 : 0, 0);
            lock.lock();
            // Removed only after the callback returned, so an empty queue means that everything
            // was reported and not merely picked up. The front entry is still the same one, as
            // Write only adds at the back.
            mx_pending.pop_front();
            ++mxs_reported;
            mx_done.notify_all();
        }
    }
    void drain() {
        std::unique_lock<std::mutex> lock(mx_mutex);
        mx_done.wait(lock, [this] { return mx_pending.empty(); });
    }

    IStreamFileIO* mx_real;
    bool mx_fail;
    std::mutex mx_mutex;
    std::condition_variable mx_wake, mx_done;
    std::deque<unsigned long> mx_pending;
    IFileIOCallback* mx_callback = nullptr;
    bool mx_stop = false;
    // One count for all instances in the process, never reset here, so a test should compare
    // values taken before and after.
    static inline int mxs_reported = 0;
    // Declared last because members are initialised in declaration order: the mutex, queue and
    // flags exist before the thread starts using them.
    std::thread mx_thread;
};

// The real factory whose stream files complete asynchronously.
class AsyncFactory : public IFileIOFactory {
public:
    explicit AsyncFactory(bool failCompletions = false)
        : mx_real(CFileIOMain::GetFactory(0, nullptr, 0x8000)), mx_fail(failCompletions) {}
    ~AsyncFactory() override { mx_real->Release(); }
    IFileIO* GetFileIO(bool option) override { return mx_real->GetFileIO(option); }
    IStreamFileIO* GetStreamFileIO(unsigned long option) override {
        IStreamFileIO* real = mx_real->GetStreamFileIO(option);
        // Only stream files are wrapped; plain files and directory operations come straight from
        // the real factory.
        return real ? new AsyncStreamFile(real, mx_fail) : nullptr;
    }
    IDirectoryScan* GetDirectoryScan() override { return mx_real->GetDirectoryScan(); }
    IDirectoryOp* GetDirectoryOp() override { return mx_real->GetDirectoryOp(); }
    IConnectionOp* GetConnectionOp() override { return nullptr; }
    // Answers 1 although the real factory was asked for with 0, so code that branches on the media
    // type sees another one than the medium doing the work.
    unsigned long GetMediaType() override { return 1; }
    unsigned long GetClusterSize() override { return mx_real->GetClusterSize(); }
    IFileIOFactory* Clone() override { return nullptr; }
    void Release() override {}

private:
    IFileIOFactory* mx_real;
    bool mx_fail;
};

// What reached the compound writers the registered factory made.
struct CompoundLog {
    std::vector<std::string> calls;  // "Open <path>", "WriteXml <size>", "Close"
    std::string text;                // the last text handed over
    long shortBy = 0;                // WriteXml answers this many bytes fewer
};

class RecordingCompoundWriter : public ICompoundWriter {
public:
    explicit RecordingCompoundWriter(CompoundLog& log) : mx_log(log) {}
    bool Open(const char* path) override {
        mx_log.calls.push_back(std::string("Open ") + path);
        mx_open = true;
        return true;
    }
    long WriteXml(const void* data, unsigned long size) override {
        mx_log.calls.push_back("WriteXml " + std::to_string(size));
        // Replaces the text of an earlier call, while the list of calls keeps growing.
        mx_log.text.assign(static_cast<const char*>(data), size);
        // The log takes the full text even when a short write is simulated: with shortBy 1, a text
        // of 500 bytes is stored whole and answered with 499.
        return static_cast<long>(size) - mx_log.shortBy;
    }
    bool Close() override {
        mx_log.calls.push_back("Close");
        mx_open = false;
        return true;
    }
    bool IsOpened() override { return mx_open; }
    bool WriteThumbnail(const void*) override { return false; }
    long WriteVideo(StreamPiece*, unsigned char, unsigned char, unsigned char) override { return -1; }
    long WriteAudio(StreamPiece*, unsigned char) override { return -1; }
    bool SetStartTimecode(CTimecode&) override { return false; }
    bool SetPackageName(const std::string&) override { return false; }
    bool SetDescriptiveMetadata(CDescriptiveMetadata&) override { return false; }
    unsigned long GetInterleaveFrame() override { return 0; }
    bool RegisterCallback(IFileIOCallback*) override { return false; }
    unsigned long long GetCurrentOffset() override { return 0; }

private:
    // A reference into the factory's log, so a writer must not be used after its factory is gone.
    CompoundLog& mx_log;
    bool mx_open = false;
};

// Registered while it lives: hands out recording compound writers and nothing else.
class CompoundFactory : public CEssenceFactory {
public:
    CompoundFactory() { Register(this); }
    // Clears the registration and does not restore an earlier factory, so the lifetimes of two of
    // these should not overlap.
    ~CompoundFactory() override { Register(nullptr); }
    CompoundLog log;

protected:
    IEssence* create(IFileIOFactory*) override { return nullptr; }
    // The caller gets a new writer each time, but all share one log, so calls from several writers
    // appear in one sequence.
    ICompoundWriter* createWriter(IClip&, bool) override { return new RecordingCompoundWriter(log); }
    IXmlReader* createXmlReader() override { return nullptr; }
    IThumbnailData* createThumbnailData(const std::string&, IFileIOFactory*, bool) override {
        return nullptr;
    }
};

}  // namespace kivo_middle_clip_manager::testing_support
