// Helpers of the non-real-time metadata tests: failure texts, a shell command's output and a
// global locale that writes numbers unlike the classic one.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <locale>
#include <string>

#include "klv_test_support.h"

namespace nrt_test {

using klv_test::Failure;

inline std::string Assertion(const std::string& condition) { return "assertion failure: " + condition; }

// Standard output of a shell command (empty when it cannot run).
inline std::string Shell(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// Decimal comma, "." grouping by threes: a leak of the global locale into a stream shows.
struct CommaNumbers : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
    std::string do_truename() const override { return "ja"; }
};

// Sets the global locale for its lifetime (a lambda run under both locales in turn).
class GlobalLocale {
public:
    explicit GlobalLocale(bool comma)
        : m_Previous(std::locale::global(comma ? std::locale(std::locale::classic(), new CommaNumbers)
                                               : std::locale::classic())) {}
    ~GlobalLocale() { std::locale::global(m_Previous); }

private:
    std::locale m_Previous;
};

template <typename F>
void UnderBothLocales(F checks) {
    for (bool comma : {false, true}) {
        GlobalLocale locale(comma);
        SCOPED_TRACE(comma ? "comma locale" : "classic locale");
        checks();
    }
}

}  // namespace nrt_test
