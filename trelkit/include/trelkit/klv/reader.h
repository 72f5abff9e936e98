// Input streams into KLV events.
#pragma once

#include <ios>
#include <istream>

#include "trelkit/klv/handler.h"

class KLVReader {
public:
    virtual ~KLVReader() = default;
    virtual void setHandler(KLVHandler* handler) = 0;
    virtual KLVHandler* getHandler() const = 0;
    virtual void setErrorHandler(ErrorHandler* errors) = 0;
    virtual ErrorHandler* getErrorHandler() const = 0;
    virtual void read(std::istream& in) = 0;
    virtual void read(std::istream& in, const std::streampos& stop) = 0;
};

// Reads packets from the stream's position to its end, or up to the first top-level packet that
// ends at or after `stop` (offset -1: no stop), through a fill item key filter and a teller
// (seekable streams) or a monitor. Parse errors go to the error handler's fatalError, then the
// handler gets endStream(true) and the exception passes on.
class GenericKLVReader : public KLVReader {
public:
    explicit GenericKLVReader(KLVHandler* handler = nullptr) : m_Handler(handler) {}

    void setHandler(KLVHandler* handler) override { m_Handler = handler; }
    KLVHandler* getHandler() const override;  // "handler is present"
    void setErrorHandler(ErrorHandler* errors) override { m_Errors = errors; }
    ErrorHandler* getErrorHandler() const override;  // "error handler is present"
    void read(std::istream& in) override;
    void read(std::istream& in, const std::streampos& stop) override;

private:
    // After a failure: endStream(true) to the chain and endDocument to the error handler, each
    // ignoring what it throws.
    void abandon(KLVHandler& head);

    KLVHandler* m_Handler;
    ErrorHandler* m_Errors = nullptr;
};

namespace klvutil {
// Whether relative seeks work on the stream's input side.
bool isSeekable(std::istream& in);
// Moves the stream onto the first 06 0E 2B 34, accepting at most `maxRunIn` bytes before it
// (-1: any number). False when not found; the bytes taken stay taken.
bool findKeyPrefix(std::istream& in, std::streamoff maxRunIn, bool seekable);
bool findKeyPrefix(std::istream& in, std::streamoff maxRunIn);
}  // namespace klvutil
