/*
 * Builds card packs on disk for tests, and the XML texts that go into them. MakePack creates the
 * root, the bin list, the information file and a folder tree for the bins that name a folder,
 * parents first because mkdir makes one level at a time. It takes its list from BinListXml unless
 * the spec brings its own text, while ClipXml and TitledBinListXml return text and write nothing.
 * A folder that cannot be made throws and leaves on disk what was made before it.
 */
#include "pack_generator.h"

#include <sys/stat.h>

#include <cstdio>
#include <stdexcept>

#include "vesk_test/support.h"

namespace pemmit_test {

namespace {

// An existing folder counts as a failure too, so MakePack needs a root that is not there yet,
// under a parent that is.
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
        // The title follows the position in the list, not the folder: a lone BIN007 is still "Bin
        // 1".
        char title[32];
        std::snprintf(title, sizeof title, "Bin %d", number++);
        text += "    <Bin>\n      <BinPath>" + bin.path + "</BinPath>\n      <BinTitle>" + title +
                "</BinTitle>\n    </Bin>\n";
    }
    return text + "  </List>\n</BinList>\n";
}

// 1 gives the path "./BIN001/" and the folder "BIN001"; clipList and folders keep their defaults,
// which make the bin complete.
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
        // Such a bin stands in the list but has nothing on disk.
        if (bin.folder.empty()) {
            continue;
        }
        const std::string folder = root + "/" + bin.folder;
        struct stat info {};
        // MakeFolder would throw on the second mention, so the first BinSpec with a folder name
        // decides what that folder holds.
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
    // Answered even when spec.binList is false, so a test can open a list that is not there.
    return listPath;
}

}  // namespace pemmit_test

namespace pemmit_test {

namespace {

std::string Element(const std::string& name, const std::string& text) {
    return text.empty() ? std::string() : "<" + name + ">" + text + "</" + name + ">";
}

// UMIDs are the prefix and the position from 0, as in V0 and V1; ClipXml's two prefixes keep video
// and audio apart.
std::string Files(const std::vector<std::string>& names, const std::string& umidPrefix) {
    std::string text;
    int n = 0;
    for (const std::string& name : names) {
        text += "<File>" + Element("FileName", name) + Element("UMID", umidPrefix + std::to_string(n++)) +
                Element("FileDuration", "300") + Element("IndexOffset", "0") + "</File>";
    }
    return text;
}

// The count is text of its own, so a clip can announce 3 files and list one.
std::string CountAttribute(const std::string& count) {
    return count.empty() ? std::string() : " count=\"" + count + "\"";
}

}  // namespace

std::string ClipXml(const ClipSpec& clip) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Clip gid=\"060A2B34\" No.=\"1\">";
    text += Element("Title", clip.title) + Element("ClipDuration", clip.duration) + Element("StartTC", clip.startTC) +
            Element("DropFrame", clip.dropFrame) + Element("UBits", "00000000") +
            Element("StartDate", "2012-03-04T01:30:00+09:00") + Element("EndDate", "2012-03-04T01:40:00+09:00") +
            Element("InputSource", "CAM") + Element("Manufacturer", "Quorrel") + Element("SerialNo.", "A1234") +
            Element("Model", "PX-1");
    const std::string frameRate = Element("FrameRate", clip.frameRate);
    const std::string samples = Element("SamplesPerSec", clip.samplesPerSec);
    // The sample rate goes in one place: here ahead of FrameRate, or inside Audio below when the
    // flag is off.
    text += clip.samplesBeforeFrameRate ? samples + frameRate : frameRate;
    text += "<Video" + CountAttribute(clip.videoCount) + ">" + Element("Bitrate", "100") + "<VideoFiles>" +
            Files(clip.videoFiles, "V") + "</VideoFiles></Video>";
    text += "<Audio" + CountAttribute(clip.audioCount) + " channel=\"2\">" +
            (clip.samplesBeforeFrameRate ? std::string() : samples) + Element("BitsPerSample", "16") +
            "<AudioFiles>" + Files(clip.audioFiles, "A") + "</AudioFiles></Audio>";
    text += "<Metadata>" + Element("MDTitle", "Notes") + Element("MDKey", clip.mdKey) +
            Element("MDValue", clip.mdValue) + "</Metadata>";
    for (int frame : clip.shotMarks) {
        text += "<ShotMark>" + Element("ShotMarkFrame", std::to_string(frame)) +
                Element("CheckMark", clip.checkMark) + "</ShotMark>";
    }
    return text + "</Clip>\n";
}

std::string TitledBinListXml(const std::vector<BinSpec>& bins) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BinList><List>";
    int number = 1;
    for (const BinSpec& bin : bins) {
        text += "<Bin><BinTitle>Bin " + std::to_string(number++) + "</BinTitle><BinPath>" + bin.path +
                "</BinPath></Bin>";
    }
    return text + "</List></BinList>\n";
}

}  // namespace pemmit_test
