// A parsed XML document as a plain tree: elements with their attributes, and text runs, in
// document order. Built through the shared expat driver; used by the DOM parser and the
// parameters reader.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "xml_reader.h"

namespace lorn::xml {

struct Node {
    int32_t kind = 0;  // 1 element, 2 attribute, 3 text (the DOM's node kinds)
    std::string name;  // element or attribute name
    std::string value;  // attribute value or text
    Node* parent = nullptr;
    std::vector<std::unique_ptr<Node>> attributes;
    std::vector<std::unique_ptr<Node>> children;

    // The value of the attribute `name`, or null.
    const std::string* Attribute(const std::string& attributeName) const;
};

struct Document {
    std::unique_ptr<Node> root;
};

// Receives problems while a tree is built (warnings go on, errors end the build).
class ProblemSink {
public:
    virtual void Report(Severity severity, const std::string& message) = 0;

protected:
    ~ProblemSink() = default;
};

// The whole document, every text run kept (white space included). Null on failure, with the
// outcome's message saying why.
std::shared_ptr<Document> BuildFromFile(const std::string& path, ProblemSink* sink, Outcome* outcome);
std::shared_ptr<Document> BuildFromText(std::string_view text, const std::string& name, ProblemSink* sink,
                                        Outcome* outcome);

}  // namespace lorn::xml
