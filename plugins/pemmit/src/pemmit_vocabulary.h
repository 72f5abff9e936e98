// Names of the Pemmit pack: folders, files and XML paths, as written on the pack.
#pragma once

namespace Vesk {

// Being inline, each constant has a single definition shared by the sources that include the
// header. The constants are plain character pointers, so compare the text they point to, not the
// pointers.
inline constexpr const char* BINLISTXML = "BINLIST.XML";
inline constexpr const char* LOMBERINFXML = "LOMBERINF.XML";
// A slash-separated element path from the document's root down: BinList, then List, then Bin, then
// the BinPath whose text is a folder such as ./BIN001/.
inline constexpr const char* BINPATH = "BinList/List/Bin/BinPath";
inline constexpr const char* BIN_CLIPLIST = "CLIPLIST.XML";
// Folder names are in upper case. The element names Video, Audio and Proxy further down differ
// from VIDEO, AUDIO and PROXY only in case, and XML matching is case-sensitive, so one cannot
// stand in for the other.
inline constexpr const char* BIN_CLIP = "CLIPINF";
inline constexpr const char* BIN_PIC = "PIC";
inline constexpr const char* BIN_AUDIO = "AUDIO";
inline constexpr const char* BIN_VIDEO = "VIDEO";
inline constexpr const char* BIN_ANC = "ANC";
inline constexpr const char* BIN_VBI = "VBI";
inline constexpr const char* BIN_PROXY = "PROXY";
inline constexpr const char* CLIPINFFILE = "ClipList/List/Clip/ClipInfFile";
inline constexpr const char* VIDEOFILE = "Clip/Video/VideoFiles/File/FileName";
// Bare element names, where BINPATH spells the whole way down. A new spelling of this element has
// to go into both.
inline constexpr const char* TagBinPath = "BinPath";
inline constexpr const char* TagBinTitle = "BinTitle";

}  // namespace Vesk

// Names of the clip-information XML: elements, attributes and track kinds.
namespace Vesk {

// The constant and its text differ in case: the element is written Metadata.
inline constexpr const char* MetaData = "Metadata";
inline constexpr const char* ShotMark = "ShotMark";
inline constexpr const char* Gid = "gid";
inline constexpr const char* Count = "count";
inline constexpr const char* Channel = "channel";
inline constexpr const char* Video = "Video";
inline constexpr const char* Audio = "Audio";
inline constexpr const char* Proxy = "Proxy";
inline constexpr const char* TCTable = "TCTable";
inline constexpr const char* AncillaryFiles = "AncillaryFiles";
inline constexpr const char* VBIFiles = "VBIFiles";
// The full stop is part of the name, here and in SerialNo.; a lookup without it finds nothing.
inline constexpr const char* ClipNo = "No.";
inline constexpr const char* SerialNo = "SerialNo.";
inline constexpr const char* Title = "Title";
inline constexpr const char* ClipDuration = "ClipDuration";
inline constexpr const char* SamplesPerSec = "SamplesPerSec";
inline constexpr const char* StartTC = "StartTC";
inline constexpr const char* StartDate = "StartDate";
inline constexpr const char* EndDate = "EndDate";
inline constexpr const char* DropFrame = "DropFrame";
inline constexpr const char* UBits = "UBits";
inline constexpr const char* InputSource = "InputSource";
inline constexpr const char* Manufacturer = "Manufacturer";
inline constexpr const char* Model = "Model";
inline constexpr const char* Bitrate = "Bitrate";
inline constexpr const char* BitsPerSample = "BitsPerSample";
inline constexpr const char* FrameRate = "FrameRate";
// Also the last step of VIDEOFILE, so the two must keep the same spelling.
inline constexpr const char* FileName = "FileName";
inline constexpr const char* UMID = "UMID";
inline constexpr const char* FileDuration = "FileDuration";
inline constexpr const char* IndexOffset = "IndexOffset";
inline constexpr const char* MDTitle = "MDTitle";
inline constexpr const char* MDKey = "MDKey";
inline constexpr const char* MDValue = "MDValue";
inline constexpr const char* ShotMarkFrame = "ShotMarkFrame";
inline constexpr const char* CheckMark = "CheckMark";

}  // namespace Vesk
