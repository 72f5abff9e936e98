/*
 * Derives base names and file URLs from paths, and decodes such URLs back into paths. The Vesk
 * functions read a host string as UTF-8, work on std::string and return the result through
 * HandOut, turning exceptions into an error code. The drusk functions take and return std::string
 * directly and let a failed allocation throw.
 */
#include "drusk/vesk_path.h"

#include "lorn/host.h"

namespace {

// On success the caller owns the new string's one reference. On failure out is left alone, and a
// string that could not be filled is released here.
int32_t HandOut(const std::string& utf8, ILornString** out) {
    ILornString* string = nullptr;
    const int32_t result = lorn::CreateString(&string);
    if (result < 0) {
        return result;
    }
    const int32_t set = string->SetText(kLornUTF8, utf8.data(), static_cast<int32_t>(utf8.size()));
    if (set < 0) {
        string->Release();
        return set;
    }
    *out = string;
    return LORN_OK;
}

bool Unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

namespace drusk {

std::string FileURLFromPath(const std::string& path) {
    if (path.empty() || path.front() != '/') {
        return {};
    }
    static const char digits[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (char ch : path) {
        // A plain char may be negative, which would make the digit index below negative too. As
        // unsigned, byte 0xC3 becomes "%C3".
        const unsigned char c = static_cast<unsigned char>(ch);
        if (Unreserved(c) || c == '/') {
            url += ch;
        } else {
            url += '%';
            url += digits[c >> 4];
            url += digits[c & 15];
        }
    }
    return url;
}

bool PathFromFileURL(const std::string& url, std::string* path) {
    const std::string scheme = "file://";
    if (path == nullptr || url.size() < scheme.size() || url.compare(0, scheme.size(), scheme) != 0) {
        return false;
    }
    const size_t slash = url.find('/', scheme.size());
    if (slash == std::string::npos) {
        return false;
    }
    std::string host = url.substr(scheme.size(), slash - scheme.size());
    for (char& c : host) {
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    if (!host.empty() && host != "localhost") {
        return false;
    }
    std::string decoded;
    for (size_t i = slash; i < url.size(); ++i) {
        if (url[i] != '%') {
            decoded += url[i];
            continue;
        }
        // An escape needs two more characters, so "%4" at the end is malformed.
        if (i + 2 >= url.size()) {
            return false;
        }
        const int high = HexValue(url[i + 1]);
        const int low = HexValue(url[i + 2]);
        // "%00" is refused as well, since it would put a NUL inside the path.
        if (high < 0 || low < 0 || (high == 0 && low == 0)) {
            return false;
        }
        decoded += static_cast<char>(high * 16 + low);
        // Skips the two digits; the loop's own step passes the "%".
        i += 2;
    }
    *path = std::move(decoded);
    return true;
}

}  // namespace drusk

namespace Vesk {

int32_t VeskSplitPath(ILornString* path, ILornString** out) {
    if (path == nullptr || out == nullptr) {
        return LORN_E_POINTER;
    }
    *out = nullptr;
    try {
        const std::string text = path->GetUTF8Text();
        // A path that ends in a slash has an empty name, which is handed out as an empty string.
        const size_t slash = text.rfind('/');
        std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
        const size_t dot = name.rfind('.');
        // "a.tar.gz" becomes "a.tar", while ".profile" stays whole because its dot is at position
        // 0.
        if (dot != std::string::npos && dot > 0) {
            name.resize(dot);
        }
        return HandOut(name, out);
    } catch (...) {
        return LORN_E_OUTOFMEMORY;
    }
}

int32_t MakeURLPathFromFilePath(ILornString* path, ILornString** url) {
    if (path == nullptr || url == nullptr) {
        return LORN_E_POINTER;
    }
    *url = nullptr;
    try {
        const std::string text = drusk::FileURLFromPath(path->GetUTF8Text());
        if (text.empty()) {
            return LORN_E_INVALIDARG;
        }
        return HandOut(text, url);
    } catch (...) {
        return LORN_E_OUTOFMEMORY;
    }
}

}  // namespace Vesk
