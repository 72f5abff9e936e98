// Names of the Pemmit pack: folders, files and XML paths, as written on the pack.
#pragma once

namespace Vesk {

inline constexpr const char* BINLISTXML = "BINLIST.XML";
inline constexpr const char* LOMBERINFXML = "LOMBERINF.XML";
inline constexpr const char* BINPATH = "BinList/List/Bin/BinPath";
inline constexpr const char* BIN_CLIPLIST = "CLIPLIST.XML";
inline constexpr const char* BIN_CLIP = "CLIPINF";
inline constexpr const char* BIN_PIC = "PIC";
inline constexpr const char* BIN_AUDIO = "AUDIO";
inline constexpr const char* BIN_VIDEO = "VIDEO";
inline constexpr const char* BIN_ANC = "ANC";
inline constexpr const char* BIN_VBI = "VBI";
inline constexpr const char* BIN_PROXY = "PROXY";
inline constexpr const char* CLIPINFFILE = "ClipList/List/Clip/ClipInfFile";
inline constexpr const char* VIDEOFILE = "Clip/Video/VideoFiles/File/FileName";
inline constexpr const char* TagBinPath = "BinPath";
inline constexpr const char* TagBinTitle = "BinTitle";

}  // namespace Vesk
