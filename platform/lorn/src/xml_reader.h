// The one expat driver under the host's DOM parser, SAX parser and parameters reader: reads a file
// or text, keeps expat's entity-expansion protection on, refuses external entities, merges
// character data between two pieces of markup into one run, and bounds input size and nesting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lorn::xml {

enum class Severity { Warning, Error, Fatal };

using Attributes = std::vector<std::pair<std::string, std::string>>;

// What the driver reports. A non-zero result of StartElement, EndElement or Text stops the parse.
class Events {
public:
    virtual int32_t StartElement(const std::string& name, const Attributes& attributes) = 0;
    virtual int32_t EndElement() = 0;
    // One run of character data (never empty) of the innermost open element; beforeChild tells
    // that a child element starts right after it.
    virtual int32_t Text(const std::string& text, bool beforeChild) = 0;
    // A message for the error handler; after Error and Fatal the parse ends.
    virtual void Problem(Severity severity, const std::string& message) = 0;

protected:
    ~Events() = default;
};

struct Limits {
    uint64_t maxInputBytes = 256ull << 20;
    uint32_t maxDepth = 1000;
    // Expat's protection against entity expansion: output may exceed the input by this factor
    // once it is larger than the threshold.
    float maxAmplification = 100.0f;
    uint64_t amplificationThreshold = 1ull << 20;
};

// Outcome of one parse: 0, the handler's non-zero result that stopped it, or LORN_E_FAIL for a
// document that cannot be read, is not well-formed or breaks a limit (the message says which).
struct Outcome {
    int32_t result = 0;
    bool stoppedByHandler = false;
    std::string message;
};

Outcome ParseFile(const std::string& path, Events& events, const Limits& limits = Limits());
// `name` stands for the text in messages.
Outcome ParseText(std::string_view text, const std::string& name, Events& events,
                  const Limits& limits = Limits());

bool IsWhiteSpace(std::string_view text);

}  // namespace lorn::xml
