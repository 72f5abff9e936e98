/*
 * Reads KLV elements one after another from a stream and turns them into handler events. A read
 * builds a chain from a position tracker through the fill item filter to the caller's handler,
 * then takes a key, lets the element made for it parse the rest, and repeats until the stop
 * position or the end of the data. An error handler, if attached, gets startDocument and
 * endDocument around these events. Separate helpers test whether a stream can seek and search for
 * the first key.
 */
#include "trelkit/klv/reader.h"

#include <memory>
#include <vector>

#include "trelkit/klv/ber.h"
#include "trelkit/klv/elements.h"
#include "trelkit/klv/errors.h"
#include "trelkit/klv/filters.h"
#include "trelkit/klv/positions.h"
#include "trelkit/klv/util.h"

using util::assertion_check;

KLVHandler* GenericKLVReader::getHandler() const {
    assertion_check(m_Handler != nullptr, "handler is present");
    return m_Handler;
}

ErrorHandler* GenericKLVReader::getErrorHandler() const {
    assertion_check(m_Errors != nullptr, "error handler is present");
    return m_Errors;
}

// A stop of -1 means none: reading goes on to the end of the data.
void GenericKLVReader::read(std::istream& in) { read(in, std::streampos(std::streamoff(-1))); }

namespace {

// The end of a seekable stream, the position left where it was; -1 when it cannot be had.
std::streamoff streamEnd(std::istream& in) {
    std::streambuf* buffer = in.rdbuf();
    const std::streamoff here = buffer->pubseekoff(0, std::ios_base::cur, std::ios_base::in);
    if (here < 0) return -1;
    const std::streamoff end = buffer->pubseekoff(0, std::ios_base::end, std::ios_base::in);
    // Asking for the end moved the buffer, so the old place is restored. If that fails the reading
    // position is lost, and badbit marks the stream as unusable.
    if (buffer->pubseekpos(here, std::ios_base::in) != std::streampos(here)) {
        in.setstate(std::ios_base::badbit);
        return -1;
    }
    return end;
}

}  // namespace

void GenericKLVReader::read(std::istream& in, const std::streampos& stop) {
    KLVHandler* handler = getHandler();
    if (!in.good()) {
        const klvutil::parse_error failure("input stream is not good()", klvutil::STREAM_FAILED);
        if (m_Errors != nullptr) m_Errors->fatalError(failure.id(), failure.what());
        throw failure;
    }
    KLVFillItemKeyFilter filter(handler, klvutil::stream_word(in));
    if (m_Errors != nullptr) filter.setErrorHandler(m_Errors);

    KLVReadContext context;
    context.in = &in;
    context.seekable = klvutil::isSeekable(in);
    std::unique_ptr<KLVFilter> head;
    if (context.seekable) {
        auto teller = std::make_unique<KLVTeller>(in, &filter);
        context.locator = teller->getLocator();
        head = std::move(teller);
        context.streamEnd = streamEnd(in);
    } else {
        auto monitor = std::make_unique<KLVMonitor>(&filter);
        context.locator = monitor->getLocator();
        head = std::move(monitor);
    }
    uint8_t form = 0x80;
    std::vector<unsigned char> pieces;
    context.handler = head.get();
    context.form = &form;
    context.pieces = &pieces;

    if (m_Errors != nullptr) {
        m_Errors->setLocator(context.locator);
        try {
            m_Errors->startDocument();
        } catch (...) {
            // endDocument() is still called, and an exception from it is dropped so that the
            // rethrow carries the one from startDocument().
            try {
                m_Errors->endDocument();
            } catch (...) {
            }
            throw;
        }
    }

    try {
        head->startStream(true);
        const std::streamoff stopOffset = std::streamoff(stop);
        for (;;) {
            KLVKey key;
            // At least one element is required: an empty stream, like a key cut short, fails this
            // read and becomes a parse_error.
            in.read(reinterpret_cast<char*>(key.bytes), 16);
            if (!in.good()) throw klvutil::parse_error("unsuccessful read()", klvutil::STREAM_FAILED);
            klvutil::createElement(key, context)->parse();
            assertion_check(in.good(), "successful parse() implies input stream is good");
            // Tested between elements, so one that crosses the stop is still read whole: with stop
            // at 100 and positions of 80 and 130 after two elements, reading ends at 130.
            if (stopOffset != -1 && stopOffset <= std::streamoff(context.locator->getPosition())) break;
            if (in.peek() == std::char_traits<char>::eof()) {
                try {
                    in.setstate(std::ios_base::eofbit);
                } catch (...) {
                }
                break;
            }
        }
    } catch (const klvutil::parse_error& failure) {
        // Reported before abandon(), which closes the document for the error handler.
        if (m_Errors != nullptr) m_Errors->fatalError(failure.id(), failure.what());
        abandon(*head);
        throw;
    } catch (...) {
        abandon(*head);
        throw;
    }
    // Kept apart from the block above, so a failing endStream(false) is not followed by
    // endStream(true) from abandon().
    try {
        head->endStream(false);
    } catch (...) {
        if (m_Errors != nullptr) m_Errors->endDocument();
        throw;
    }
    if (m_Errors != nullptr) m_Errors->endDocument();
}

void GenericKLVReader::abandon(KLVHandler& head) {
    // Runs while another exception is being handled, so exceptions raised here are swallowed and
    // the caller can rethrow the first failure.
    try {
        head.endStream(true);
    } catch (...) {
    }
    if (m_Errors != nullptr) {
        try {
            m_Errors->endDocument();
        } catch (...) {
        }
    }
}

namespace klvutil {

bool isSeekable(std::istream& in) {
    try {
        std::streambuf* buffer = in.rdbuf();
        // A move by 0 leaves the position alone but tells whether the buffer can seek.
        return buffer != nullptr && buffer->pubseekoff(0, std::ios_base::cur, std::ios_base::in) != std::streampos(-1);
    } catch (...) {
        return false;
    }
}

bool findKeyPrefix(std::istream& in, std::streamoff maxRunIn) { return findKeyPrefix(in, maxRunIn, isSeekable(in)); }

bool findKeyPrefix(std::istream& in, std::streamoff maxRunIn, bool seekable) {
    static const unsigned char kPrefix[4] = {0x06, 0x0E, 0x2B, 0x34};
    assertion_check(in.good(), "input stream is good()");
    const std::istream::sentry ready(in, true);
    if (!ready) {
        in.setstate(std::ios_base::badbit);
        return false;
    }
    std::streambuf* buffer = in.rdbuf();
    std::streamoff taken = 0;
    unsigned matched = 0;
    try {
        for (;;) {
            const int c = buffer->sbumpc();
            if (c == std::char_traits<char>::eof()) {
                in.setstate(std::ios_base::eofbit | std::ios_base::failbit);
                return false;
            }
            ++taken;
            if (c == kPrefix[matched]) {
                ++matched;
            } else {
                // The four prefix bytes all differ, so a mismatching byte can at most begin a new
                // match: in 06 0E 06 0E 2B 34 the second 06 sets matched back to 1, and the prefix
                // is found at offset 2.
                matched = c == kPrefix[0] ? 1 : 0;
            }
            if (matched == 4) break;
            // Only bytes already ruled out as part of a match count towards the limit, and a
            // negative maxRunIn means no limit. With 0, the first byte must be 06.
            if (maxRunIn >= 0 && taken - static_cast<std::streamoff>(matched) > maxRunIn) return false;
        }
    } catch (...) {
        in.setstate(std::ios_base::badbit);  // rethrows when the stream's exception mask asks for it
        return false;
    }
    assertion_check(in.good(), "input stream is good()");
    if (seekable) {
        in.clear(in.rdstate() & ~std::ios_base::eofbit);
        in.seekg(-4, std::ios_base::cur);
        assertion_check(!in.fail(), "successful seekg()");
    } else {
        // The last byte goes back first, so the next read finds the prefix in its proper order,
        // just as after the seek.
        for (int i = 3; i >= 0; --i) {
            in.putback(static_cast<char>(kPrefix[i]));
            assertion_check(!in.fail(), "successful putback()");
        }
    }
    return true;
}

}  // namespace klvutil
