// Helpers of the non-real-time metadata tests: failure texts, a shell command's output and a
// global locale that writes numbers unlike the classic one.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <locale>
#include <string>
#include <vector>

#include "klv_test_support.h"
#include "trelkit/nrt/document.h"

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

// Each XML content event as one line of text.
class Recorder : public XMLContentHandler {
public:
    std::vector<std::string> events;
    void startDocument() override { events.push_back("startDocument"); }
    void endDocument() override { events.push_back("endDocument"); }
    void startPrefixMapping(const std::string& prefix, const std::string& uri) override {
        events.push_back("map " + prefix + "=" + uri);
    }
    void endPrefixMapping(const std::string& prefix) override { events.push_back("unmap " + prefix); }
    void startElement(const std::string& uri, const std::string& localName, const std::string& qName,
                      const XMLAttributes& attributes) override {
        std::string line = "start {" + uri + "}" + localName + " " + qName;
        for (const XMLAttribute& a : attributes) line += " {" + a.uri + "}" + a.localName + "|" + a.qName + "=" + a.value;
        events.push_back(line);
    }
    void endElement(const std::string& uri, const std::string& localName, const std::string& qName) override {
        events.push_back("end {" + uri + "}" + localName + " " + qName);
    }
    void characters(const std::string& text) override { events.push_back("text '" + text + "'"); }
    void ignorableWhitespace(const std::string& text) override { events.push_back("space '" + text + "'"); }
    void processingInstruction(const std::string& target, const std::string&) override {
        events.push_back("pi " + target);
    }
    void skippedEntity(const std::string& name) override { events.push_back("skipped " + name); }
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
