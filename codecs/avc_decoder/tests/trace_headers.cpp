/*
 * Runs ffmpeg's trace_headers filter over a file and turns its log text into units with their
 * syntax elements. Trace walks the log once, line by line: titles are held back until the next
 * element shows whether they name a new unit or a section inside the current one. The lookups then
 * search a unit's elements in coded order.
 */
#include "trace_headers.h"

#include <sstream>

#include "vesk_test/support.h"

namespace trace_headers {

int64_t TracedUnit::Value(const std::string& name, int64_t missing) const {
    for (const Element& element : elements) {
        if (element.name == name) return element.value;
    }
    return missing;
}

// Tells an absent element from one whose value equals the missing default of Value.
bool TracedUnit::Has(const std::string& name) const {
    for (const Element& element : elements) {
        if (element.name == name) return true;
    }
    return false;
}

std::vector<TracedUnit> Trace(const std::string& path) {
    // The filter reports through ffmpeg's log, which goes to stderr, hence the verbose level and
    // the redirection into the captured output. Streams are copied, not decoded, and the null
    // muxer writes no file.
    const vesk_test::CommandResult result =
        vesk_test::Run("ffmpeg -hide_banner -nostdin -v verbose -i " + vesk_test::ShellQuote(path) +
                       " -c copy -bsf:v trace_headers -f null - 2>&1");
    std::vector<TracedUnit> units;
    if (result.exitCode != 0) return units;
    std::istringstream lines(result.output);
    std::string line;
    bool in_packets = false;
    std::string pending_kind;
    while (std::getline(lines, line)) {
        const std::string marker = "[trace_headers @ ";
        const size_t at = line.find(marker);
        if (at == std::string::npos) continue;
        const size_t close = line.find("] ", at);
        if (close == std::string::npos) continue;
        const std::string text = line.substr(close + 2);
        if (text.rfind("Packet:", 0) == 0) {
            in_packets = true;
            continue;
        }
        // Parameter sets traced before the first packet are extradata copies; counting them would
        // shift the unit indexes against the stream.
        if (!in_packets) continue;
        if (text.empty() || !(text[0] >= '0' && text[0] <= '9')) {
            // A title: a unit's kind before its first element, an SEI message's name inside it.
            pending_kind = text;
            continue;
        }
        std::istringstream fields(text);
        Element element;
        fields >> element.position >> element.name;
        // The bit string and " = value" follow; the bits may be absent for long elements.
        std::string token;
        std::vector<std::string> tokens;
        while (fields >> token) tokens.push_back(token);
        // An element line ends in "= value". From "0 forbidden_zero_bit 0 = 0" the position and
        // name are taken first, leaving the tokens "0", "=", "0": bits, sign and value. Lines of
        // another shape are ignored.
        if (tokens.size() < 2 || tokens[tokens.size() - 2] != "=") continue;
        element.value = std::stoll(tokens.back());
        element.bits = tokens.size() >= 3 ? tokens[tokens.size() - 3] : "";
        // This bit opens every NAL unit header, so seeing it at position 0 marks a new unit, and
        // the title held back becomes its kind.
        if (element.name == "forbidden_zero_bit" && element.position == 0) {
            units.emplace_back();
            units.back().kind = pending_kind;
            pending_kind.clear();
        }
        if (units.empty()) continue;
        // A title still pending here came after the unit had begun, so it names a part of it, such
        // as an SEI message.
        if (!pending_kind.empty()) {
            units.back().sections.push_back(pending_kind);
            pending_kind.clear();
        }
        if (element.name == "nal_unit_type") units.back().nal_unit_type = static_cast<int>(element.value);
        units.back().elements.push_back(element);
    }
    return units;
}

}  // namespace trace_headers
