// Pemmit packs made at test time: the bin list, the pack information file and complete bins,
// with hooks to break each piece.
#pragma once

#include <string>
#include <vector>

namespace pemmit_test {

struct BinSpec {
    std::string path;    // as written in BINLIST.XML, e.g. "./BIN001/"
    std::string folder;  // the folder made under the root; empty: none
    bool clipList = true;
    std::vector<std::string> folders = {"AUDIO", "CLIPINF", "PIC", "VIDEO"};
};

struct PackSpec {
    bool binList = true;
    bool information = true;
    std::vector<BinSpec> bins;
    // Replaces the generated bin list when not empty.
    std::string binListText;
};

// The bin list text for `bins`.
std::string BinListXml(const std::vector<BinSpec>& bins);
// Makes the pack under `root` (created) and answers the path of its BINLIST.XML.
std::string MakePack(const std::string& root, const PackSpec& spec);
// A complete bin "BINnnn".
BinSpec CompleteBin(int number);

}  // namespace pemmit_test
