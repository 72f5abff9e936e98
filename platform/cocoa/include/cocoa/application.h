// The headless application layer: the main bundle and other bundles, property lists and ".strings"
// files, user defaults, the process list, the user's temporary folder, alerts and a modal run that
// another thread ends. What a window would show is written as log lines.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cocoa {

// A bundle "Name.app": Contents/MacOS holds its executable, Contents/Resources its resources.
struct Bundle {
    std::string path;
    std::string ResourcePath() const { return path + "/Contents/Resources"; }
    // The executable named by Contents/Info.plist's "CFBundleExecutable", else the bundle's base
    // name, in Contents/MacOS; empty when no such file exists.
    std::string ExecutablePath() const;
    // "CFBundleIdentifier" of Contents/Info.plist; empty when absent.
    std::string Identifier() const;
};

// The bundle holding the running executable, found by cutting its path at "/Contents/MacOS";
// an executable outside a bundle stands for a bundle of its own folder.
Bundle MainBundle();
// A folder opens as a bundle; a plain file or nothing does not.
std::optional<Bundle> BundleWithPath(const std::string& path);

// A value of an XML property list: a string, an array or a dictionary (other kinds read as strings).
struct PlistValue {
    enum class Kind { String, Array, Dictionary } kind = Kind::String;
    std::string string;
    std::vector<PlistValue> array;
    std::map<std::string, PlistValue> dictionary;
};
// The top-level dictionary of an XML property list or of a ".strings" file ("key" = "value"; with
// comments); a missing or malformed file reads as absent.
std::optional<std::map<std::string, PlistValue>> DictionaryWithContentsOfFile(const std::string& path);

// The search-path list of the local domain: "Library" under the system root, or a folder in it
// ("Application Support").
std::vector<std::string> LocalDomainLibraryPaths(const std::string& folder);

// "AppleLanguages": the codes of $VESK_COCOA_LANGUAGES, separated by commas.
std::vector<std::string> PreferredLanguages();

// The per-user temporary folder: a 0700 folder of the user's own under $TMPDIR (or "/tmp"),
// created when missing; empty when no private folder can be had.
std::string TemporaryDirectory();

// Names of the running processes (a bundle's "Name.app" base name, else the executable's file
// name) and their ids.
struct ProcessEntry {
    int pid;
    std::string name;
};
std::vector<ProcessEntry> ProcessList();
// The name the process list gives the running process.
std::string ProcessNameOfPath(const std::string& executable);

// One line "<what>: <text>" appended to the file $VESK_COCOA_LOG names (nothing when unset).
void LogLine(const std::string& what, const std::string& text);

// A critical alert: logged, and answered at once as if its one button were pressed.
void RunCriticalAlert(const std::string& message, const std::string& button, const std::string& informative);

// A modal run on the calling thread: it performs the requests other threads post and ends when
// one of them aborts it.
class ModalSession {
public:
    void Run();
    // Performs the request on the modal thread (the run started or about to start) and returns
    // when it is done.
    void PerformOnMainThreadAndWait(const std::function<void()>& request);
    void Abort();

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::deque<const std::function<void()>*> m_Requests;
    unsigned long m_Done = 0;
    unsigned long m_Posted = 0;
    bool m_Running = false;
    bool m_Aborted = false;
};

}  // namespace cocoa
