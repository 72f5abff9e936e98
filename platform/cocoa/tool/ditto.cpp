// The archiving tool: "-c -z [fork options] [--keepParent] source archive" packs a folder,
// "-x -z [fork options] archive destination" unpacks one. Fork options are accepted and ignored.
#include <cstdio>
#include <string>
#include <vector>

#include "cpio_archive.h"

int main(int argc, char** argv) {
    bool create = false;
    bool extract = false;
    bool compressed = false;
    bool keepParent = false;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "-c") {
            create = true;
        } else if (argument == "-x") {
            extract = true;
        } else if (argument == "-z") {
            compressed = true;
        } else if (argument == "--keepParent") {
            keepParent = true;
        } else if (argument == "-rsrc" || argument == "--rsrc" || argument == "-norsrc" || argument == "--norsrc") {
        } else if (!argument.empty() && argument[0] == '-' && paths.empty()) {
            std::fprintf(stderr, "ditto: %s: unknown option\n", argument.c_str());
            return 2;
        } else {
            paths.push_back(argument);
        }
    }
    if (create == extract || !compressed || paths.size() != 2) {
        std::fprintf(stderr, "ditto: usage: ditto -c -z [--keepParent] source archive | ditto -x -z archive destination\n");
        return 2;
    }
    const bool ok = create ? ditto::Pack(paths[0], paths[1], keepParent) : ditto::Unpack(paths[0], paths[1]);
    return ok ? 0 : 1;
}
