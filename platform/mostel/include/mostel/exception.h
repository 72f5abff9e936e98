// Exceptions of the card kit: a position (category, function, file, line), either a message with
// an error type or the status code of a failed call, and the positions of the callers that
// passed it on (CalledBy).
#pragma once

#include <exception>
#include <string>
#include <vector>

namespace kivo_middle_common {

// Error types carried by message exceptions.
enum ErrorType {
    ERROR_GENERAL = 0,         // the usual failure
    ERROR_REFUSED = 1,         // an operation was refused (a refused clip cancel)
    ERROR_ARGUMENT = 2,        // a bad argument
    ERROR_STATE = 3,           // an object in the wrong state
    ERROR_INVALID_DATA = 4,    // data that cannot be read (unreadable UMID coordinates)
};

struct ExceptionPosition {
    std::string category;
    std::string function;
    std::string file;
    int line = 0;
};

class Exception : public std::exception {
public:
    // A failure with a message text. Null texts are taken as empty.
    Exception(const char* category, const char* function, const char* file, int line,
              const char* message, ErrorType type);
    // A failure that carries the status code of a failed call.
    Exception(const char* category, const char* function, const char* file, int line, long code);
    ~Exception() override;

    Exception(const Exception&) = default;
    Exception& operator=(const Exception&) = default;

    // Adds a calling position (the function that caught and passed the exception on).
    Exception& CalledBy(const char* category, const char* function, const char* file, int line);

    const ExceptionPosition& GetPosition() const { return mx_position; }
    const std::string& GetMessage() const { return mx_message; }  // empty for a code exception
    ErrorType GetErrorType() const { return mx_type; }
    bool HasCode() const { return mx_hasCode; }
    long GetCode() const { return mx_code; }  // 0 for a message exception
    // Callers added by CalledBy, in the order they were added (innermost first).
    const std::vector<ExceptionPosition>& GetCallers() const { return mx_callers; }

    // "function (file:line): message" or "... code 0x...", then " <- caller (file:line)" per caller.
    const char* what() const noexcept override;

private:
    void compose();

    ExceptionPosition mx_position;
    std::string mx_message;
    ErrorType mx_type = ERROR_GENERAL;
    bool mx_hasCode = false;
    long mx_code = 0;
    std::vector<ExceptionPosition> mx_callers;
    std::string mx_what;
};

// Thrown by Thread when the thread cannot be created; the code is the pthread error number.
class ThreadException : public Exception {
public:
    ThreadException(const char* category, const char* function, const char* file, int line,
                    int error);
    int GetError() const { return static_cast<int>(GetCode()); }
};

}  // namespace kivo_middle_common
