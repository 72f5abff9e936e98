// What the KLV tests share: a handler that records its events as text with the locator's position,
// an error handler that records its reports, streams over bytes that can or cannot seek, and keys.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "trelkit/klv/errors.h"
#include "trelkit/klv/handler.h"

namespace klv_test {

using Bytes = std::vector<unsigned char>;

// Runs `action` and answers what() of the exception it threw ("" when none).
inline std::string Failure(const std::function<void()>& action) {
    // Anything thrown that is not a std::exception passes through to the test. The text is copied
    // into the result before the exception object goes away.
    try {
        action();
    } catch (const std::exception& failure) {
        return failure.what();
    }
    return "";
}

// Sets the leading bytes and fills the rest with 0x10 plus the index, so a key of five given bytes
// goes on with 15, 16, 17 and a misplaced byte shows in a failure text. `head` holds at most 16
// values.
inline KLVKey Key(std::initializer_list<int> head) {
    KLVKey key;
    int i = 0;
    for (int b : head) key[i++] = static_cast<unsigned char>(b);
    for (; i < 16; ++i) key[i] = static_cast<unsigned char>(0x10 + i);
    return key;
}

// Uses the key's own stream output, so expected texts follow the format of the messages they are
// compared with.
inline std::string Text(const KLVKey& key) {
    std::ostringstream out;
    out << key;
    return out.str();
}

// Takes ints so that computed octets such as a shifted size can stand in a braced list without a
// narrowing error; the cast keeps the low eight bits.
inline void Append(Bytes& out, std::initializer_list<int> bytes) {
    for (int b : bytes) out.push_back(static_cast<unsigned char>(b));
}
inline void Append(Bytes& out, const KLVKey& key) { out.insert(out.end(), key.bytes, key.bytes + 16); }
inline void AppendZeros(Bytes& out, size_t n) { out.insert(out.end(), n, 0); }

// Records every event; `answer` is returned by start events, `offerBuffer` makes start events of
// values offer memory of their own.
class Recorder : public KLVHandler {
public:
    bool answer = true;
    // Has an effect only while `answer` is true.
    bool offerBuffer = false;
    std::vector<std::string> events;
    std::vector<std::streamoff> positions;  // the locator's position at each event
    std::vector<uint64_t> valueSizes;
    // The bytes of all values run together in order of arrival, whatever pieces they came in.
    Bytes values;
    // Not owned. It has to outlive the last event, because Note asks it at each one.
    Locator* locator = nullptr;

    void setLocator(Locator* l) override { locator = l; }
    void startStream(bool accurate) override { Note("startStream(" + B(accurate) + ")"); }
    void endStream(bool aborted) override { Note("endStream(" + B(aborted) + ")"); }
    void changeBERLengthForm(uint8_t form) override { Note("form(" + std::to_string(form) + ")"); }
    bool startIndividualItem(const KLVKey& key, uint64_t length, unsigned char*& buffer) override {
        return Start("item(" + Text(key) + "," + std::to_string(length) + ")", length, buffer);
    }
    void endIndividualItem(const KLVKey&) override { Note("/item"); }
    bool startLabel(const KLVKey& key) override { return Start("label(" + Text(key) + ")"); }
    void endLabel(const KLVKey&) override { Note("/label"); }
    bool startUniversalSet(const KLVKey&, uint64_t length) override { return Start("uset(" + std::to_string(length) + ")"); }
    void endUniversalSet(const KLVKey&) override { Note("/uset"); }
    bool startLocalSet(const KLVKey&, uint64_t length, uint32_t tagType, uint32_t lengthType) override {
        return Start("lset(" + std::to_string(length) + "," + std::to_string(tagType) + "," + std::to_string(lengthType) + ")");
    }
    void endLocalSet(const KLVKey&) override { Note("/lset"); }
    bool startLocalItem(uint32_t tag, uint64_t length, unsigned char*& buffer) override {
        std::ostringstream text;
        // The tag is hexadecimal without a prefix and the length decimal, so tag 0x3C0A with 16
        // bytes reads litem(3c0a,16).
        text << "litem(" << std::hex << tag << std::dec << "," << length << ")";
        return Start(text.str(), length, buffer);
    }
    void endLocalItem(uint32_t) override { Note("/litem"); }
    bool startFixedLengthPack(const KLVKey&, uint64_t length, unsigned char*& buffer) override {
        return Start("fpack(" + std::to_string(length) + ")", length, buffer);
    }
    void endFixedLengthPack(const KLVKey&) override { Note("/fpack"); }
    bool startVariableLengthPack(const KLVKey&, uint64_t length, uint32_t lengthType) override {
        return Start("vpack(" + std::to_string(length) + "," + std::to_string(lengthType) + ")");
    }
    void endVariableLengthPack(const KLVKey&) override { Note("/vpack"); }
    bool startPackItem(uint64_t length, unsigned char*& buffer) override {
        return Start("pitem(" + std::to_string(length) + ")", length, buffer);
    }
    void endPackItem() override { Note("/pitem"); }
    bool startWrapper(const KLVKey&, uint64_t length, bool simple, unsigned char*& buffer) override {
        return Start("wrapper(" + std::to_string(length) + "," + B(simple) + ")", length, buffer);
    }
    void endWrapper(const KLVKey&) override { Note("/wrapper"); }
    void value(const unsigned char* data, uint64_t size) override {
        valueSizes.push_back(size);
        // Copied at once, so nothing here depends on `data` after the call returns.
        values.insert(values.end(), data, data + size);
        Note("value(" + std::to_string(size) + ")");
    }

    std::string Joined() const {
        std::string out;
        for (const auto& e : events) out += (out.empty() ? "" : " ") + e;
        return out;
    }

private:
    static std::string B(bool b) { return b ? "1" : "0"; }
    // Adds to both lists in one step, so positions[i] belongs to events[i]. Without a locator it
    // stores -2, which stays distinct from the -1 a locator may give for an unknown position.
    void Note(const std::string& event) {
        events.push_back(event);
        positions.push_back(locator ? std::streamoff(locator->getPosition()) : -2);
    }
    bool Start(const std::string& event) {
        Note(event);
        return answer;
    }
    bool Start(const std::string& event, uint64_t length, unsigned char*& buffer) {
        // Noted before the answer is given, so a declined start still shows in the events.
        Note(event);
        // When no memory is offered, `buffer` is left as the caller set it.
        if (answer && offerBuffer) {
            m_Buffers.emplace_back(length + 1);  // never empty, so never null
            buffer = m_Buffers.back().data();
        }
        return answer;
    }
    // Holds the offered memory as long as the recorder lives, since a value is written into it
    // after the start event has returned. When the outer vector grows, the inner ones are moved
    // and keep their storage, so pointers given out earlier stay valid.
    std::vector<Bytes> m_Buffers;
};

struct Report {
    // The name of the ErrorHandler method that was called.
    std::string kind;
    MXFUID id;
    std::string message;
};

// Collects reports and never throws, so what happens after a report is up to the code that made
// it. A test can compare `starts` and `ends` to see that they pair up.
class ErrorRecorder : public ErrorHandler {
public:
    std::vector<Report> reports;
    int starts = 0;
    int ends = 0;
    Locator* locator = nullptr;

    void setLocator(Locator* l) override { locator = l; }
    void startDocument() override { ++starts; }
    void endDocument() override { ++ends; }
    void warning(const MXFUID& id, const std::string& m) override { reports.push_back({"warning", id, m}); }
    void error(const MXFUID& id, const std::string& m) override { reports.push_back({"error", id, m}); }
    void fatalError(const MXFUID& id, const std::string& m) override { reports.push_back({"fatalError", id, m}); }
};

// Bytes read in place; seeking can be refused, as on a pipe.
class MemoryBuffer : public std::streambuf {
public:
    MemoryBuffer(const unsigned char* data, size_t size, bool seekable) : m_Seekable(seekable) {
        // setg wants pointers to plain char, hence the casts; the bytes are read and not changed.
        // They are not copied either, so they have to outlive the buffer.
        char* first = reinterpret_cast<char*>(const_cast<unsigned char*>(data));
        setg(first, first, first + size);
    }

protected:
    pos_type seekoff(off_type off, std::ios_base::seekdir way, std::ios_base::openmode) override {
        // The position query of tellg() ends here too, so a pipe can neither move nor say where it
        // is.
        if (!m_Seekable) return pos_type(off_type(-1));
        // The current position is the read pointer plus `m_Past`. In 10 bytes, after a seek to 15,
        // the pointer stands at 10 and `m_Past` is 5, so a query still answers 15.
        const off_type base = way == std::ios_base::beg ? 0 : way == std::ios_base::cur ? gptr() - eback() + m_Past : egptr() - eback();
        const off_type target = base + off;
        // Returns before anything is changed, so a refused seek leaves the position as it was.
        if (target < 0) return pos_type(off_type(-1));
        // Past the end is allowed, as on files: reads there fail.
        m_Past = target > egptr() - eback() ? target - (egptr() - eback()) : 0;
        // The pointer stops at the end of the bytes at the latest, because pointing further would
        // be undefined; `m_Past` keeps the distance.
        setg(eback(), eback() + (target - m_Past), egptr());
        return pos_type(target);
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
        // seekg() to an absolute position arrives here, and the standard version of this method
        // would refuse it.
        return seekoff(off_type(pos), std::ios_base::beg, which);
    }
    // The whole range is in the get area from the start, so running out of it is the end of the
    // data.
    int_type underflow() override { return traits_type::eof(); }

private:
    bool m_Seekable;
    off_type m_Past = 0;
};

// Counts the seeks and position queries on the bytes: every read of the file layer starts with one.
class CountingBuffer : public MemoryBuffer {
public:
    using MemoryBuffer::MemoryBuffer;
    uint64_t seeks = 0;

protected:
    pos_type seekoff(off_type off, std::ios_base::seekdir way, std::ios_base::openmode which) override {
        // An absolute seek is counted as well, and once: the inherited seekpos calls this
        // override.
        ++seeks;
        return MemoryBuffer::seekoff(off, way, which);
    }
};

class MemoryStream : public std::istream {
public:
    MemoryStream(const Bytes& bytes, bool seekable) : MemoryStream(bytes.data(), bytes.size(), seekable) {}
    // The first `size` bytes at `data`.
    MemoryStream(const unsigned char* data, size_t size, bool seekable) : std::istream(nullptr), m_Buffer(data, size, seekable) {
        // The base class is built before the member buffer, so it starts with a null buffer and in
        // a bad state. Attaching the real buffer here also clears that state.
        rdbuf(&m_Buffer);
    }

private:
    MemoryBuffer m_Buffer;
};

}  // namespace klv_test
