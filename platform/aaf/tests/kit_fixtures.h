// OP-Atom files written by the kit's own writers from small outside-encoded essence, for the
// readers of the host side to read back. Made at test time under the scratch folder.
#pragma once

#include <string>

namespace kitfixtures {

struct KitFile {
    std::string path;      // empty when the file could not be made (a tool missing or a failure)
    std::string umidHex;   // the material package UMID given to the writer, 64 hex digits
    std::string error;     // why the file is missing
};

// Three DV25 525/60 frames, timecode 01:00:00:00 (non-drop), package name "Harbour take 3".
KitFile WriteDV(const std::string& folder);
// Two AVC-Intra 100 720p50 frames; start 90000 given to the writer, which the file reads as 01:00:00:00.
KitFile WriteAVCIntra(const std::string& folder);
// Two AVC-Intra 100 1080p25 frames (x264 with its own worker threads), start 90000 (01:00:00:00).
KitFile WriteAVCIntra1080(const std::string& folder);
// 8008 mono 24-bit samples at 48 kHz in a 525/60 clip of five frames, timecode 01:00:00:00.
KitFile WritePCM(const std::string& folder);
// The same sound as the clip's sound file `index` (from 0): its own file name and material UMID,
// so several files of one clip can sit in one folder.
KitFile WritePCMTrack(const std::string& folder, int index);

}  // namespace kitfixtures
