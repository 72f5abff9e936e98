/*
 * Answers questions about bundles, property lists, settings and processes from plain files,
 * environment variables and /proc, and runs a request queue for a modal thread. Bundle lookups
 * read Contents/Info.plist through DictionaryWithContentsOfFile, which sends text starting with
 * "<" to the XML reader and PlistFromNode, and other text to ParseStrings. Lookups keep no state
 * between calls, so a changed file or variable is seen by the next one. ModalSession is the
 * stateful part: its queue, counters and abort flag are shared between threads under one mutex and
 * one condition variable.
 */
#include "cocoa/application.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "cocoa/file_manager.h"
#include "cocoa/xml.h"

namespace cocoa {

namespace {

// A file that cannot be opened leaves the stream failed, so ok is false; an empty file gives ok
// with an empty text, which the caller has to tell apart itself.
std::string ReadText(const std::string& path, bool& ok) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    ok = in.good() || in.eof();
    return text.str();
}

// A folder can carry execute permission too, hence the test for a regular file beside the access
// check.
bool IsExecutableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string BaseName(const std::string& path) {
    const std::vector<std::string> parts = PathComponents(path);
    return parts.empty() ? std::string() : parts.back();
}

// Cuts at the last dot, so "Name.app" gives "Name" and "a.b.app" gives "a.b". A name whose only
// dot comes first, such as ".app", is kept whole rather than becoming empty.
std::string WithoutExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::optional<PlistValue> PlistFromNode(const XMLNode& node);

// Converts recursively, and one bad item anywhere below makes the whole result absent. Elements
// other than "dict" and "array" become strings of their joined text, so an integer element holding
// 12 reads as "12".
std::optional<PlistValue> PlistFromNode(const XMLNode& node) {
    PlistValue value;
    if (node.name == "dict") {
        value.kind = PlistValue::Kind::Dictionary;
        std::string key;
        bool haveKey = false;
        for (const XMLNode& child : node.children) {
            if (child.kind != XMLNodeKind::Element) {
                continue;
            }
            if (child.name == "key") {
                key.clear();
                // A comment inside the element splits its text into several nodes, so the pieces
                // are joined again.
                for (const XMLNode& text : child.children) {
                    key += text.value;
                }
                haveKey = true;
            } else {
                std::optional<PlistValue> item = PlistFromNode(child);
                // A value needs a key of its own: haveKey is cleared after each stored pair, so
                // two values in a row are refused. A repeated key keeps its last value.
                if (!haveKey || !item) {
                    return std::nullopt;
                }
                value.dictionary[key] = std::move(*item);
                haveKey = false;
            }
        }
        return value;
    }
    if (node.name == "array") {
        value.kind = PlistValue::Kind::Array;
        for (const XMLNode& child : node.children) {
            if (child.kind == XMLNodeKind::Element) {
                std::optional<PlistValue> item = PlistFromNode(child);
                if (!item) {
                    return std::nullopt;
                }
                value.array.push_back(std::move(*item));
            }
        }
        return value;
    }
    for (const XMLNode& text : node.children) {
        value.string += text.value;
    }
    // These elements carry their meaning in the name and normally have no text, so the name
    // becomes the string.
    if (node.name == "true" || node.name == "false") {
        value.string = node.name;
    }
    return value;
}

// "key" = "value"; pairs with C comments; false on any defect.
bool ParseStrings(const std::string& text, std::map<std::string, PlistValue>& out) {
    size_t i = 0;
    // Moves i past white space and comments in any mixture. It returns false only for a block
    // comment without an end, leaving i at its start; a line comment may run to the end of the
    // text.
    auto skip = [&]() {
        for (;;) {
            while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
                i++;
            }
            if (text.compare(i, 2, "//") == 0) {
                i = text.find('\n', i);
                i = i == std::string::npos ? text.size() : i;
            } else if (text.compare(i, 2, "/*") == 0) {
                const size_t end = text.find("*/", i + 2);
                if (end == std::string::npos) {
                    return false;
                }
                i = end + 2;
            } else {
                return true;
            }
        }
    };
    // Reads a quoted word at i and leaves i behind the closing quote. A backslash followed by n or
    // t gives a line feed or a tab; before another character it is dropped, so an escaped quote
    // does not end the word.
    auto word = [&](std::string& w) {
        w.clear();
        if (i >= text.size() || text[i] != '"') {
            return false;
        }
        for (i++; i < text.size() && text[i] != '"'; i++) {
            if (text[i] == '\\') {
                if (++i >= text.size()) {
                    return false;
                }
                w.push_back(text[i] == 'n' ? '\n' : text[i] == 't' ? '\t' : text[i]);
            } else {
                w.push_back(text[i]);
            }
        }
        if (i >= text.size()) {
            return false;
        }
        i++;
        return true;
    };
    // A UTF-8 byte order mark is neither white space nor a quote and would fail the first word.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        i = 3;
    }
    std::string key;
    std::string value;
    while (skip() && i < text.size()) {
        // The checks run left to right and each moves i onward, so their order is the grammar:
        // key, "=", value, ";". The bounds tests must stay ahead of the reads of text[i++].
        if (!word(key) || !skip() || i >= text.size() || text[i++] != '=' || !skip() || !word(value) || !skip() ||
            i >= text.size() || text[i++] != ';') {
            return false;
        }
        out[key].string = value;
    }
    // The loop ends either at the end of the text or at an unclosed comment. In the second case i
    // still points into the text, which turns the result false.
    return i >= text.size();
}

}  // namespace

std::string Bundle::ExecutablePath() const {
    std::string name;
    if (auto info = DictionaryWithContentsOfFile(path + "/Contents/Info.plist")) {
        auto found = info->find("CFBundleExecutable");
        if (found != info->end() && found->second.kind == PlistValue::Kind::String) {
            name = found->second.string;
        }
    }
    // The name comes from a file and is appended to a path, so a slash or a dot name, which could
    // lead out of Contents/MacOS, is replaced by the bundle's base name.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
        name = WithoutExtension(BaseName(path));
    }
    const std::string executable = path + "/Contents/MacOS/" + name;
    return IsExecutableFile(executable) ? executable : std::string();
}

std::string Bundle::Identifier() const {
    if (auto info = DictionaryWithContentsOfFile(path + "/Contents/Info.plist")) {
        auto found = info->find("CFBundleIdentifier");
        if (found != info->end() && found->second.kind == PlistValue::Kind::String) {
            return found->second.string;
        }
    }
    return std::string();
}

Bundle MainBundle() {
    char buffer[4096];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    // readlink adds no terminating zero, so the length it returns bounds the string; a failure
    // gives an empty path.
    const std::string executable(buffer, length > 0 ? static_cast<size_t>(length) : 0);
    const size_t cut = executable.rfind("/Contents/MacOS");
    if (cut != std::string::npos) {
        return Bundle{executable.substr(0, cut)};
    }
    // For "/opt/x/run" the bundle path is "/opt/x".
    return Bundle{executable.substr(0, executable.rfind('/'))};
}

std::optional<Bundle> BundleWithPath(const std::string& path) {
    if (!FolderExistsAtPath(path)) {
        return std::nullopt;
    }
    return Bundle{path};
}

std::optional<std::map<std::string, PlistValue>> DictionaryWithContentsOfFile(const std::string& path) {
    if (FolderExistsAtPath(path)) {
        return std::nullopt;
    }
    bool ok = false;
    std::string text = ReadText(path, ok);
    if (!ok || text.empty()) {
        return std::nullopt;
    }
    // The first visible character picks the format: "<" means XML, anything else the quoted pairs.
    // Text made of white space alone goes to the pairs and gives an empty dictionary, not an
    // absent one.
    const size_t start = text.find_first_not_of(" \t\r\n");
    if (start != std::string::npos && text[start] == '<') {
        // The plist document type is a fixed public identifier; a declaration with an internal
        // subset is left in place and refused by the reader.
        const size_t doctype = text.find("<!DOCTYPE");
        if (doctype != std::string::npos) {
            const size_t end = text.find('>', doctype);
            // The XML reader refuses every document type declaration, so the plain one that
            // property lists usually carry has to go first. A "[" before the first ">" marks an
            // internal subset. With no "[" at all, find gives npos, which is greater than end, and
            // the declaration is erased.
            if (end != std::string::npos && text.find('[', doctype) > end) {
                text.erase(doctype, end + 1 - doctype);
            }
        }
        std::unique_ptr<XMLNode> document = XMLDocumentWithString(text);
        if (!document || document->children.empty() || document->children[0].name != "plist") {
            return std::nullopt;
        }
        for (const XMLNode& child : document->children[0].children) {
            // Only the first element under "plist" counts, and it must be a dictionary.
            if (child.kind == XMLNodeKind::Element) {
                std::optional<PlistValue> value = PlistFromNode(child);
                if (!value || value->kind != PlistValue::Kind::Dictionary) {
                    return std::nullopt;
                }
                return value->dictionary;
            }
        }
        return std::nullopt;
    }
    std::map<std::string, PlistValue> strings;
    if (!ParseStrings(text, strings)) {
        return std::nullopt;
    }
    return strings;
}

std::vector<std::string> LocalDomainLibraryPaths(const std::string& folder) {
    return {SystemRoot() + "/Library" + (folder.empty() ? "" : "/" + folder)};
}

std::vector<std::string> PreferredLanguages() {
    std::vector<std::string> codes;
    const char* setting = std::getenv("VESK_COCOA_LANGUAGES");
    std::stringstream list(setting != nullptr ? setting : "");
    std::string code;
    while (std::getline(list, code, ',')) {
        // Empty entries are dropped, so "en,,fr" gives "en" and "fr". Spaces are kept as part of a
        // code.
        if (!code.empty()) {
            codes.push_back(code);
        }
    }
    return codes;
}

std::string TemporaryDirectory() {
    const char* base = std::getenv("TMPDIR");
    // A relative $TMPDIR is ignored, since the folder would then move with the current directory.
    std::string root = base != nullptr && base[0] == '/' ? base : "/tmp";
    while (root.size() > 1 && root.back() == '/') {
        root.pop_back();
    }
    const std::string folder = root + "/vesk-cocoa-" + std::to_string(::getuid());
    // An existing folder is no error here, because the checks below decide whether it can be used.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::string();
    }
    // Someone else's folder, a link or loose permissions: not private.
    struct stat info {};
    // lstat looks at the entry itself, so a link is refused even when it leads to a suitable
    // folder. The mask 077 covers all group and other permissions: 0700 passes, 0750 does not.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & 077) != 0) {
        return std::string();
    }
    return folder;
}

// "/A/Name.app/Contents/MacOS/run" gives "Name", while "/usr/bin/run" gives "run". ProcessList
// names its entries through this method, so names from both can be compared.
std::string ProcessNameOfPath(const std::string& executable) {
    const size_t cut = executable.rfind("/Contents/MacOS/");
    if (cut != std::string::npos) {
        const std::string bundle = BaseName(executable.substr(0, cut));
        if (bundle.size() > 4 && bundle.compare(bundle.size() - 4, 4, ".app") == 0) {
            return bundle.substr(0, bundle.size() - 4);
        }
    }
    return BaseName(executable);
}

std::vector<ProcessEntry> ProcessList() {
    std::vector<ProcessEntry> list;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return list;
    }
    while (dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Process folders have purely numeric names; entries such as "self" or "meminfo" fail this
        // test.
        if (pid <= 0 || *end != '\0') {
            continue;
        }
        char buffer[4096];
        const std::string link = std::string("/proc/") + entry->d_name + "/exe";
        const ssize_t length = ::readlink(link.c_str(), buffer, sizeof(buffer) - 1);
        if (length <= 0) {
            continue;  // no name to be had
        }
        list.push_back({static_cast<int>(pid), ProcessNameOfPath(std::string(buffer, length))});
    }
    ::closedir(proc);
    return list;
}

void LogLine(const std::string& what, const std::string& text) {
    const char* path = std::getenv("VESK_COCOA_LOG");
    if (path == nullptr || path[0] == '\0') {
        return;
    }
    // Opened and closed for each line, so a line has reached the file by the time the call
    // returns.
    if (FILE* log = std::fopen(path, "a")) {
        std::fprintf(log, "%s: %s\n", what.c_str(), text.c_str());
        std::fclose(log);
    }
}

void RunCriticalAlert(const std::string& message, const std::string& button, const std::string& informative) {
    LogLine("alert", message);
    LogLine("alert-informative", informative);
    LogLine("alert-button", button);
}

// Waits for work or an abort, then empties the queue before it looks at the abort flag. Requests
// already queued when Abort is called are therefore still performed, and their posters are
// released.
void ModalSession::Run() {
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Running = true;
    for (;;) {
        m_Changed.wait(lock, [&] { return m_Aborted || !m_Requests.empty(); });
        while (!m_Requests.empty()) {
            const std::function<void()>* request = m_Requests.front();
            m_Requests.pop_front();
            // The request runs without the mutex, so it may call Abort and other threads can post
            // meanwhile. The entry was taken off the queue beforehand.
            lock.unlock();
            (*request)();
            lock.lock();
            m_Done++;
            // Posters and the modal thread wait on the same condition with different predicates,
            // so all are woken and each checks its own.
            m_Changed.notify_all();
        }
        if (m_Aborted) {
            break;
        }
    }
    m_Running = false;
    // Cleared on the way out, so the session can run again. An abort that comes before Run stays
    // set and ends that run once the queue is empty.
    m_Aborted = false;
}

// Must be called from a thread other than the modal one, which would otherwise wait for itself.
void ModalSession::PerformOnMainThreadAndWait(const std::function<void()>& request) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    // Requests are performed singly in posting order, so a count of finished ones tells whose turn
    // has passed. With tickets 1 and 2 waiting, m_Done reaching 1 frees the first and leaves the
    // second waiting.
    const unsigned long ticket = ++m_Posted;
    // Only the address is queued. It stays valid because this call does not return before the
    // request has been performed.
    m_Requests.push_back(&request);
    m_Changed.notify_all();
    m_Changed.wait(lock, [&] { return m_Done >= ticket; });
}

void ModalSession::Abort() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Aborted = true;
    m_Changed.notify_all();
}

}  // namespace cocoa
