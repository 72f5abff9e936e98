#include "pack_generator.h"

#include <sys/stat.h>

#include <cstdio>
#include <stdexcept>

#include "vesk_test/support.h"

namespace pemmit_test {

namespace {

void MakeFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0755) != 0) {
        throw std::runtime_error("cannot make " + path);
    }
}

void WriteText(const std::string& path, const std::string& text) {
    vesk_test::WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

}  // namespace

std::string BinListXml(const std::vector<BinSpec>& bins) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BinList>\n  <List>\n";
    int number = 1;
    for (const BinSpec& bin : bins) {
        char title[32];
        std::snprintf(title, sizeof title, "Bin %d", number++);
        text += "    <Bin>\n      <BinPath>" + bin.path + "</BinPath>\n      <BinTitle>" + title +
                "</BinTitle>\n    </Bin>\n";
    }
    return text + "  </List>\n</BinList>\n";
}

BinSpec CompleteBin(int number) {
    char name[16];
    std::snprintf(name, sizeof name, "BIN%03d", number);
    BinSpec bin;
    bin.path = std::string("./") + name + "/";
    bin.folder = name;
    return bin;
}

std::string MakePack(const std::string& root, const PackSpec& spec) {
    MakeFolder(root);
    const std::string listPath = root + "/BINLIST.XML";
    if (spec.binList) {
        WriteText(listPath, spec.binListText.empty() ? BinListXml(spec.bins) : spec.binListText);
    }
    if (spec.information) {
        WriteText(root + "/LOMBERINF.XML",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LomberInf><SerialNo.>0001</SerialNo.></LomberInf>\n");
    }
    for (const BinSpec& bin : spec.bins) {
        if (bin.folder.empty()) {
            continue;
        }
        const std::string folder = root + "/" + bin.folder;
        struct stat info {};
        if (stat(folder.c_str(), &info) == 0) {
            continue;  // named twice in the list
        }
        MakeFolder(folder);
        for (const std::string& sub : bin.folders) {
            MakeFolder(folder + "/" + sub);
        }
        if (bin.clipList) {
            WriteText(folder + "/CLIPLIST.XML",
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ClipList><List/></ClipList>\n");
        }
    }
    return listPath;
}

}  // namespace pemmit_test
