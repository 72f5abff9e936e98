/*
 * Gives two helpers: a holder that makes folders afresh when constructed and deletes a separate
 * list of folders when destroyed, and a matcher for patterns with '*' and '?'. A folder that was
 * made stays after the holder is gone unless it is also in the remove list.
 */
#include "ulvin/ulvin_util.h"

#include <utility>

namespace merrow_ulvin {

CDirectoryHolder::CDirectoryHolder(const std::string& create, std::string remove) {
    if (!remove.empty()) {
        m_Remove.push_back(std::move(remove));
    }
    if (!create.empty()) {
        CUlvinUtil::DeleteFolder(create);
        try {
            CUlvinUtil::MakeDirectoryWithIntermediateDirectories(create);
        } catch (...) {
            CUlvinUtil::DeleteFolder(create);
            throw;
        }
    }
}

CDirectoryHolder::CDirectoryHolder(const std::vector<std::string>& create, std::vector<std::string> remove) {
    m_Remove.swap(remove);
    size_t done = 0;
    try {
        for (; done < create.size(); ++done) {
            CUlvinUtil::DeleteFolder(create[done]);
            CUlvinUtil::MakeDirectoryWithIntermediateDirectories(create[done]);
        }
    } catch (...) {
        // The upper bound takes in the folder that failed, which may exist in part. The destructor
        // does not run when a constructor throws, so the clean-up has to happen here.
        for (size_t i = 0; i <= done && i < create.size(); ++i) {
            CUlvinUtil::DeleteFolder(create[i]);
        }
        throw;
    }
}

CDirectoryHolder::~CDirectoryHolder() {
    try {
        for (const std::string& folder : m_Remove) {
            CUlvinUtil::DeleteFolder(folder);
        }
    } catch (...) {
    }
}

bool WildCard::Match(const std::string& pattern, const std::string& text) {
    return AMatch(pattern.c_str(), text.c_str());
}

bool WildCard::AMatch(const char* pattern, const char* text) {
    // The last star is the only backtrack point: an earlier star can never need to take more,
    // since the later one absorbs any extra text.
    const char* star = nullptr;
    const char* resume = nullptr;
    // For "a*bc" and "abxbc" the star first takes nothing; "bc" fails at 'x', so the star takes
    // "b", then "bx", and the rest matches.
    while (*text != '\0') {
        if (*pattern == '*') {
            star = pattern++;
            resume = text;
        } else if (*pattern != '\0' && (*pattern == '?' || *pattern == *text)) {
            ++pattern;
            ++text;
        } else if (star != nullptr) {
            pattern = star + 1;
            text = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') {
        ++pattern;
    }
    return *pattern == '\0';
}

}  // namespace merrow_ulvin
