/*
 * Turns the parser's event stream into an owned tree of nodes. A build puts a fresh TreeBuilder on
 * the stack, hands it to ParseFile or ParseText, then calls Take, which gives up the document only
 * for a zero result and a tree that has a root. Between events, one cursor to the innermost open
 * element decides where new nodes attach.
 */
#include "xml_tree.h"

namespace lorn::xml {

namespace {

class TreeBuilder final : public Events {
public:
    explicit TreeBuilder(ProblemSink* sink) : m_Sink(sink) {}

    int32_t StartElement(const std::string& name, const Attributes& attributes) override {
        auto element = std::make_unique<Node>();
        element->kind = 1;
        element->name = name;
        for (const auto& [attributeName, value] : attributes) {
            auto attribute = std::make_unique<Node>();
            attribute->kind = 2;
            attribute->name = attributeName;
            attribute->value = value;
            attribute->parent = element.get();
            element->attributes.push_back(std::move(attribute));
        }
        // Taken before the move empties `element`. The node itself stays where it is, so the
        // pointer remains good as the cursor.
        Node* raw = element.get();
        if (m_Open == nullptr) {
            element->parent = nullptr;
            m_Document->root = std::move(element);
        } else {
            element->parent = m_Open;
            m_Open->children.push_back(std::move(element));
        }
        m_Open = raw;
        return 0;
    }
    int32_t EndElement() override {
        // The root's parent is null, so closing the root clears the cursor, and text after it is
        // dropped.
        m_Open = m_Open != nullptr ? m_Open->parent : nullptr;
        return 0;
    }
    int32_t Text(const std::string& text, bool) override {
        if (m_Open != nullptr) {
            auto node = std::make_unique<Node>();
            node->kind = 3;
            node->name = "#text";
            node->value = text;
            node->parent = m_Open;
            m_Open->children.push_back(std::move(node));
        }
        return 0;
    }
    void Problem(Severity severity, const std::string& message) override {
        if (m_Sink != nullptr) {
            m_Sink->Report(severity, message);
        }
    }

    // Moves the document out and leaves m_Document null, so call it once per builder, after
    // parsing ends.
    std::shared_ptr<Document> Take(const Outcome& outcome) {
        if (outcome.result != 0 || !m_Document->root) {
            return nullptr;
        }
        return std::move(m_Document);
    }

private:
    ProblemSink* m_Sink;
    std::shared_ptr<Document> m_Document = std::make_shared<Document>();
    Node* m_Open = nullptr;
};

}  // namespace

// The result points into this node's attribute, so it must not outlive the tree.
const std::string* Node::Attribute(const std::string& attributeName) const {
    for (const auto& attribute : attributes) {
        if (attribute->name == attributeName) {
            return &attribute->value;
        }
    }
    return nullptr;
}

std::shared_ptr<Document> BuildFromFile(const std::string& path, ProblemSink* sink, Outcome* outcome) {
    TreeBuilder builder(sink);
    *outcome = ParseFile(path, builder);
    return builder.Take(*outcome);
}

std::shared_ptr<Document> BuildFromText(std::string_view text, const std::string& name, ProblemSink* sink,
                                        Outcome* outcome) {
    TreeBuilder builder(sink);
    *outcome = ParseText(text, name, builder);
    return builder.Take(*outcome);
}

}  // namespace lorn::xml
