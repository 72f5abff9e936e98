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

namespace pemmit_test {

// One clip-information XML, in the order a pack writes it. Texts left empty are left out.
struct ClipSpec {
    std::string title = "Harbour at dawn";
    std::string duration = "300";
    std::string startTC = "01:00:00:00";
    std::string dropFrame = "false";
    std::string frameRate = "29.97p";
    std::string samplesPerSec = "48000";
    bool samplesBeforeFrameRate = false;
    std::vector<std::string> videoFiles = {"C0001V01.MXF"};
    std::vector<std::string> audioFiles = {"C0001A01.MXF"};
    std::string videoCount = "1";  // empty: no "count" attribute
    std::string audioCount = "1";
    std::vector<int> shotMarks = {12, 40};
    std::string checkMark = "TRUE";
    std::string mdKey = "Scene";
    std::string mdValue = "Pier 4";
};

std::string ClipXml(const ClipSpec& clip);
// A bin list whose bins carry their titles ("Bin n") before their paths.
std::string TitledBinListXml(const std::vector<BinSpec>& bins);

}  // namespace pemmit_test
