// A location double whose clip 0001AB... plays: one video file, two audio channels and voice
// memo 1, its temporary clip file named as on a card (".XM~") beside the clip file.
#pragma once

#include <hollin/clip_play_info.h>

#include <list>
#include <string>

#include "../xml/tests/fake_location.h"

namespace kivo_middle_clip_manager::testing_support {

class PlayingLocation : public FakeLocation {
public:
    PlayingLocation(const std::string& dir, IFileIOFactory* factory)
        : FakeLocation(dir, factory, false), mx_dir(dir) {}
    long GetPlayInfo(const std::string& name, ClipPlayInfo& info) override {
        std::string path;
        GetClipFileName(name, path);
        info.SetClipFileName(path, "", GetFileIOFactory());
        info.SetVideo();
        info.SetChannel(2);
        info.SetChannelOn(0);
        info.SetChannelOn(1);
        return 0;
    }
    long GetVoiceMemoIDList(const std::string&, std::list<unsigned long>& ids) override {
        ids = {1};
        return 0;
    }
    long GetTempClipFileName(const std::string& name, std::string& path) override {
        path = mx_dir + "/" + name + ".XM~";
        return 0;
    }

protected:
    const std::string& dir() const { return mx_dir; }

private:
    std::string mx_dir;
};

}  // namespace kivo_middle_clip_manager::testing_support
