// The plain entry points: handles are numbers that are never given out twice, so a closed or
// unknown handle is refused instead of reaching freed memory; no exception leaves an entry
// point.
#include <tovrin/tovrin.h>

#include "session.h"

#include <mostel/exception.h>
#include <mostel/log.h>
#include <ostwin/identification.h>

#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {

using tovrin::Session;

std::mutex gLock;  // the registry, the identification and the log sink
// Never destroyed: a session still open when the process ends would otherwise be torn down after
// the kit's own process-wide objects.
auto& gSessions = *new std::map<std::uintptr_t, std::unique_ptr<Session>>;
std::uintptr_t gLastHandle = 0;

// A library unloaded with no session open gives its registry back: every load makes a new one, and
// a host that loads and unloads the library (a volume writer made and released) would lose one each
// time.
__attribute__((destructor)) void ReleaseSessions() {
    if (gSessions.empty()) delete &gSessions;
}
std::unique_ptr<kivo_middle_creator::Identification> gIdentification;

// Kit records appended to "tovrin.log" in the chosen folder.
class FileSink : public kivo_middle_common::LogSink {
public:
    explicit FileSink(const std::string& path) : mx_path(path) {}
    void Write(const kivo_middle_common::LogRecord& record) override {
        std::lock_guard<std::mutex> lock(mx_lock);
        std::ofstream out(mx_path, std::ios::app);
        out << record.category << ' ' << record.function << " (" << record.file << ':' << record.line
            << ") " << record.level << ": " << record.message << '\n';
    }

private:
    std::mutex mx_lock;
    std::string mx_path;
};
std::unique_ptr<FileSink> gSink;

void LogFailure(const char* entry, const std::string& text) {
    kivo_middle_common::Log log("Tovrin", entry, "entry_points.cpp", __LINE__, kivo_middle_common::LOG_ERROR);
    log << text;
}

// Runs `call`, turning refusals and kit failures into negative statuses. Calls are taken as they
// are, not wrapped, so nothing is allocated before the try.
template <class Call>
int32_t Guard(const char* entry, const Call& call) {
    try {
        call();
        return 0;
    } catch (const tovrin::Refusal& refusal) {
        LogFailure(entry, refusal.what);
        return refusal.status;
    } catch (const kivo_middle_common::Exception& e) {
        LogFailure(entry, e.what());
    } catch (const std::exception& e) {
        LogFailure(entry, e.what());
    } catch (...) {
        LogFailure(entry, "unknown failure");
    }
    return TVR_ERR_KIT;
}

Session* Find(TvrHandleTag* handle) {
    std::lock_guard<std::mutex> lock(gLock);
    const auto found = gSessions.find(reinterpret_cast<std::uintptr_t>(handle));
    return found == gSessions.end() ? nullptr : found->second.get();
}

template <class Call>
int32_t WithSession(const char* entry, TvrHandleTag* handle, const Call& call) {
    Session* session = Find(handle);
    if (!session) {
        LogFailure(entry, "null, unknown or ended handle");
        return TVR_ERR_HANDLE;
    }
    return Guard(entry, [&] { call(*session); });
}

// Ends the session whatever `finish` answers: the handle is spent either way.
template <class Finish>
int32_t EndSession(const char* entry, TvrHandleTag* handle, const Finish& finish) {
    std::unique_ptr<Session> session;
    {
        std::lock_guard<std::mutex> lock(gLock);
        const auto found = gSessions.find(reinterpret_cast<std::uintptr_t>(handle));
        if (found != gSessions.end()) {
            session = std::move(found->second);
            gSessions.erase(found);
        }
    }
    if (!session) {
        LogFailure(entry, "null, unknown or ended handle");
        return TVR_ERR_HANDLE;
    }
    return Guard(entry, [&] { finish(*session); });  // the session's teardown throws nothing
}

int32_t SetText(const char* entry, TvrHandleTag* handle, Session::Text kind, const char* text) {
    return WithSession(entry, handle, [&](Session& s) { s.SetText(kind, text); });
}

}  // namespace

extern "C" {

int32_t TvrSetIdentification(const char* company, const char* product, const char* version,
                             const uint8_t* productUid16) {
    return Guard("TvrSetIdentification", [&] {
        if (!company || !product || !version || !productUid16) throw tovrin::Refusal{TVR_ERR_ARGUMENT, "null argument"};
        auto made = std::make_unique<kivo_middle_creator::Identification>();
        made->SetIdentification(company, product, version, productUid16);
        std::lock_guard<std::mutex> lock(gLock);
        gIdentification = std::move(made);
    });
}

TvrHandleTag* TvrGetNewHandle(void) {
    TvrHandleTag* handle = nullptr;
    Guard("TvrGetNewHandle", [&] {
        std::lock_guard<std::mutex> lock(gLock);
        auto session = std::make_unique<Session>(gIdentification.get());
        const std::uintptr_t id = ++gLastHandle;
        gSessions.emplace(id, std::move(session));
        handle = reinterpret_cast<TvrHandleTag*>(id);
    });
    return handle;
}

int32_t TvrSetFormat(TvrHandleTag* handle, TvrFrameRate rate, TvrDrop drop, TvrCompression compression) {
    return WithSession("TvrSetFormat", handle, [&](Session& s) { s.SetFormat(rate, drop, compression); });
}

int32_t TvrSetChannel(TvrHandleTag* handle, uint32_t channels) {
    return WithSession("TvrSetChannel", handle, [&](Session& s) { s.SetChannel(channels); });
}

int32_t TvrSetBitsPerSample(TvrHandleTag* handle, TvrBitsPerSample bits) {
    return WithSession("TvrSetBitsPerSample", handle, [&](Session& s) { s.SetBitsPerSample(bits); });
}

int32_t TvrSetShotMark(TvrHandleTag* handle, int32_t mark) {
    return WithSession("TvrSetShotMark", handle, [&](Session& s) { s.SetShotMark(mark != 0); });
}

int32_t TvrSetPerson(TvrHandleTag* handle, const char* person) {
    return SetText("TvrSetPerson", handle, Session::PERSON, person);
}

int32_t TvrSetUserClipName(TvrHandleTag* handle, const char* name) {
    return SetText("TvrSetUserClipName", handle, Session::USER_CLIP_NAME, name);
}

int32_t TvrSetReporter(TvrHandleTag* handle, const char* reporter) {
    return SetText("TvrSetReporter", handle, Session::REPORTER, reporter);
}

int32_t TvrSetPurpose(TvrHandleTag* handle, const char* purpose) {
    return SetText("TvrSetPurpose", handle, Session::PURPOSE, purpose);
}

int32_t TvrSetObject(TvrHandleTag* handle, const char* object) {
    return SetText("TvrSetObject", handle, Session::OBJECT, object);
}

int32_t TvrSetProgramName(TvrHandleTag* handle, const char* name) {
    return SetText("TvrSetProgramName", handle, Session::PROGRAM_NAME, name);
}

int32_t TvrSetSceneNo(TvrHandleTag* handle, uint32_t scene) {
    return WithSession("TvrSetSceneNo", handle, [&](Session& s) { s.SetSceneNo(scene); });
}

int32_t TvrSetTakeNo(TvrHandleTag* handle, uint32_t take) {
    return WithSession("TvrSetTakeNo", handle, [&](Session& s) { s.SetTakeNo(take); });
}

int32_t TvrSetManufacturer(TvrHandleTag* handle, const char* manufacturer) {
    return SetText("TvrSetManufacturer", handle, Session::MANUFACTURER, manufacturer);
}

int32_t TvrSetSerialNo(TvrHandleTag* handle, const char* serial) {
    return SetText("TvrSetSerialNo", handle, Session::SERIAL_NO, serial);
}

int32_t TvrSetModelName(TvrHandleTag* handle, const char* model) {
    return SetText("TvrSetModelName", handle, Session::MODEL_NAME, model);
}

int32_t TvrSetTextMemo(TvrHandleTag* handle, const char* text) {
    return SetText("TvrSetTextMemo", handle, Session::TEXT_MEMO, text);
}

int32_t TvrSetStartTimecode(TvrHandleTag* handle, const uint8_t* bcd4) {
    return WithSession("TvrSetStartTimecode", handle, [&](Session& s) { s.SetStartTimecode(bcd4); });
}

int32_t TvrOpen(TvrHandleTag* handle, const char* path, const char* secondPath) {
    return WithSession("TvrOpen", handle, [&](Session& s) { s.Open(path, secondPath); });
}

int32_t TvrWriteVideo(TvrHandleTag* handle, const uint8_t* data, uint32_t size) {
    return WithSession("TvrWriteVideo", handle, [&](Session& s) { s.WriteVideo(data, size); });
}

int32_t TvrWriteAudio(TvrHandleTag* handle, uint32_t track, const uint8_t* data, uint32_t size) {
    return WithSession("TvrWriteAudio", handle, [&](Session& s) { s.WriteAudio(track, data, size); });
}

int32_t TvrWriteVideo1b(TvrHandleTag* handle, const uint8_t* data, uint32_t size, int8_t temporalOffset,
                        int8_t keyFrameOffset, uint8_t frameType) {
    return WithSession("TvrWriteVideo1b", handle, [&](Session& s) {
        s.WriteVideo1b(data, size, temporalOffset, keyFrameOffset, frameType);
    });
}

int32_t TvrWriteAudio1b(TvrHandleTag* handle, uint32_t track, const uint8_t* data, uint32_t size) {
    return WithSession("TvrWriteAudio1b", handle, [&](Session& s) { s.WriteAudio1b(track, data, size); });
}

int32_t TvrSetThumbnailOffset(TvrHandleTag* handle, uint32_t frame) {
    return WithSession("TvrSetThumbnailOffset", handle, [&](Session& s) { s.SetThumbnailOffset(frame); });
}

int32_t TvrNextClip(TvrHandleTag* handle, const char* path, const char* secondPath) {
    return WithSession("TvrNextClip", handle, [&](Session& s) { s.NextClip(path, secondPath); });
}

int32_t TvrClose(TvrHandleTag* handle) {
    return EndSession("TvrClose", handle, [](Session& s) { s.Close(); });
}

int32_t TvrCancel(TvrHandleTag* handle) {
    return EndSession("TvrCancel", handle, [](Session& s) { s.Cancel(); });
}

int32_t TvrSetLogDirectory(const char* folder) {
    // The folder is used only when it exists; none is created. One that does not exist means the
    // user keeps no log: refused, and nothing is logged about it.
    struct stat info {};
    if (folder && (::stat(folder, &info) != 0 || !S_ISDIR(info.st_mode))) return TVR_ERR_ARGUMENT;
    return Guard("TvrSetLogDirectory", [&] {
        if (!folder) throw tovrin::Refusal{TVR_ERR_ARGUMENT, "null folder"};
        auto sink = std::make_unique<FileSink>(std::string(folder) + "/tovrin.log");
        std::lock_guard<std::mutex> lock(gLock);
        kivo_middle_common::SetLogSink(sink.get());
        gSink = std::move(sink);  // the one it replaces is no longer called
    });
}

}  // extern "C"
