// A location double for loading clip XML outside a card: it names every file of a clip under
// one folder and answers everything else "not available". Used by the tests and the benchmark.
#pragma once

#include <hollin/location.h>

#include <list>
#include <string>
#include <vector>

// Turns clip names into paths inside one folder by fixed suffixes, without looking at the disk, so
// that loading code can run on a plain directory. The path getters share one helper and answer 0
// whether or not the file exists. Lookups with no answer here return one shared code and leave
// their output argument as it was, while many of the calls that would change a clip answer 0 and
// do nothing. The folder, the factory and the one-file choice are set in the constructor, and no
// method changes them.
class IFileIOFactory;

namespace kivo_middle_clip_manager::testing_support {

// File names of one clip under a folder; everything else answers "not available".
class FakeLocation : public ILocation {
public:
    FakeLocation(const std::string& dir, IFileIOFactory* factory, bool oneFile)
        : mx_dir(dir), mx_factory(factory), mx_oneFile(oneFile) {}
    long GetClipNameList(std::vector<std::string>&) override { return kNA; }
    unsigned long GetClipCount() override { return 0; }
    long GetClipName(unsigned long, std::string&) override { return kNA; }
    long GetFormerPartOfName(const std::string& name, std::string& part) override {
        // Takes at most four characters, so "0004GH" gives "0004"; a shorter or empty name comes
        // back whole, without an exception.
        part = name.substr(0, 4);
        return 0;
    }
    long GetClipFileName(const std::string& name, std::string& path) override {
        // The one-file choice changes only this suffix: clip "0001" is 0001.MXF with it and
        // 0001.XML without. The essence getters below give the same names either way.
        return named(path, name + (mx_oneFile ? ".MXF" : ".XML"));
    }
    long GetClip2ndFileName(const std::string&, std::string&) override { return kNA; }
    long GetVideoFileName(const std::string& name, std::string& path) override {
        return named(path, name + "V.MXF");
    }
    long GetAudioChannel(const std::string&, unsigned long&) override { return kNA; }
    long GetAudioFileName(const std::string& name, unsigned long channel,
                          std::string& path) override {
        // The channel number is not padded: clip "0001" with channel 2 gives 0001A2.MXF, and
        // channel 10 gives 0001A10.MXF.
        return named(path, name + "A" + std::to_string(channel) + ".MXF");
    }
    long GetVoiceMemoIDList(const std::string&, std::list<unsigned long>&) override { return kNA; }
    long GetVoiceFileName(const std::string& name, unsigned long memo, std::string& path) override {
        return named(path, name + "M" + std::to_string(memo) + ".WAV");
    }
    long GetThumbnailFileName(const std::string& name, std::string& path) override {
        return named(path, name + ".BMP");
    }
    long GetProxyAVFileName(const std::string& name, std::string& path) override {
        return named(path, name + "S.MP4");
    }
    long GetProxyRTMFileName(const std::string& name, std::string& path) override {
        return named(path, name + "R.BIN");
    }
    long CreateClip(const unsigned char*, std::string&) override { return kNA; }
    long CreateClip(const unsigned char*, ILocation&, std::string&) override { return kNA; }
    long Create3DLeftClip(const unsigned char*, ILocation&, std::string&) override { return kNA; }
    long CreateNamedClip(const std::string&) override { return kNA; }
    // Answers success without creating or reserving a name, so a caller that goes on to write has
    // to make the file itself.
    long CreateVideoFileName(const std::string&) override { return 0; }
    long CreateAudioFileName(const std::string&, unsigned long) override { return 0; }
    long CreateVoiceFileName(const std::string&, unsigned long) override { return 0; }
    long CreateThumbnailFileName(const std::string&) override { return 0; }
    long CreateProxyFileName(const std::string&, unsigned long) override { return 0; }
    long SetProxyFileFormat(const std::string&, unsigned long) override { return 0; }
    long ClipDeleted(const std::string&) override { return 0; }
    long DeleteVoice(const std::string&, unsigned long) override { return 0; }
    long DeleteThumbnail(const std::string&) override { return 0; }
    long DeleteProxy(const std::string&) override { return 0; }
    long Commit(const std::string&) override { return 0; }
    long Cancel(const std::string&) override { return 0; }
    long Load(const std::string&, IFileIOFactory*, RightLeft, unsigned long,
              ClipCount*) override {
        // The folder is fixed at construction, so loading another one is refused and the clip
        // count is not filled in.
        return kNA;
    }
    long Unload() override { return 0; }
    // The copy is a separate heap object that the caller must delete; it shares the factory
    // pointer with this one.
    ILocation* Clone() override { return new FakeLocation(mx_dir, mx_factory, mx_oneFile); }
    long SetCreationNumber(unsigned long) override { return 0; }
    long GetRightLeft(RightLeft& side) override {
        side = NONE;
        return 0;
    }
    long GetSize(const std::string&, unsigned long long&) override { return kNA; }
    long GetTempClipFileName(const std::string& name, std::string& path) override {
        return named(path, name + ".TMP");
    }
    long RenameTempClipFile(const std::string&, bool) override { return kNA; }
    long DeleteTempClipFile(const std::string&) override { return kNA; }
    long IsTempClipFile(const std::string&, bool& temp) override {
        temp = false;
        return 0;
    }
    long FileRepair(const std::string&) override { return 0; }
    long GetPlayInfo(const std::string&, ClipPlayInfo&) override { return kNA; }
    IFileIOFactory* GetFileIOFactory() override { return mx_factory; }
    long Rename(std::string&, const std::string&, const std::string&) override { return kNA; }
    long RenameSpannedName(std::string&, const std::string&) override { return kNA; }
    bool GetUnusedNumber(unsigned long, unsigned long&) override { return false; }
    bool IsOneFile() override { return mx_oneFile; }

private:
    // A nonzero code, which keeps it apart from the 0 that the answering methods return.
    static constexpr long kNA = 0xFFFCFFEA;
    long named(std::string& path, const std::string& file) const {
        // Joins with exactly one slash, so the folder is given without a trailing one: "/tmp/c"
        // and "0001.XML" give "/tmp/c/0001.XML".
        path = mx_dir + "/" + file;
        return 0;
    }
    std::string mx_dir;
    // Not owned: no destructor here releases it, so it must outlive this object and its clones.
    IFileIOFactory* mx_factory;
    bool mx_oneFile;
};

}  // namespace kivo_middle_clip_manager::testing_support
