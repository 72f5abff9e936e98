// The card vocabulary: every constant's text, and that asking twice gives one buffer.
#include <gtest/gtest.h>

#include <string>

#include "kivo_vocabulary.h"

namespace {

// The inner cast runs the constant's own conversion to a UTF-16 pointer; the outer one only
// changes the 16-bit character type so that std::u16string accepts it. The length is found from
// the terminating zero, so the constant's buffer must be terminated.
std::u16string Text(const lornUTF16LiteralToUTF16& constant) {
    return std::u16string(reinterpret_cast<const char16_t*>(static_cast<const unsigned short*>(constant)));
}

// Widens one char at a time, which is correct for ASCII only: a multi-byte UTF-8 character would
// turn into several wrong units. Expected texts added to the table must therefore stay ASCII. The
// pointer must not be null.
std::u16string Utf16(const char* ascii) {
    std::u16string text;
    for (const char* c = ascii; *c != 0; ++c) {
        text += static_cast<char16_t>(*c);
    }
    return text;
}

// The constant is held by address, so the test converts the shared object itself and not a copy
// with a buffer of its own. Building the table takes addresses without reading any text, so it
// does not matter whether the constants are initialised before it.
struct Entry {
    // Only labels a failure. It often equals the text but need not: CONTENT_MAIN holds CONTENTS
    // and MemoOffset holds Offset.
    const char* name;
    const lornUTF16LiteralToUTF16* constant;
    const char* text;
};

// Written out by hand, not from the list the constants are made from.
const Entry kEntries[] = {
    {"CONTENT_MAIN", &Vesk::CONTENT_MAIN, "CONTENTS"}, {"EDITLIST_MAIN", &Vesk::EDITLIST_MAIN, "EDITLIST"},
    {"CONTENT_VIDEO", &Vesk::CONTENT_VIDEO, "VIDEO"}, {"CONTENT_AUDIO", &Vesk::CONTENT_AUDIO, "AUDIO"},
    {"CONTENT_PROXY", &Vesk::CONTENT_PROXY, "PROXY"}, {"CONTENT_CLIP", &Vesk::CONTENT_CLIP, "CLIP"},
    {"CONTENT_ICON", &Vesk::CONTENT_ICON, "ICON"}, {"CONTENT_AVCLIP", &Vesk::CONTENT_AVCLIP, "AVCLIP"},
    {"IDENTITY", &Vesk::IDENTITY, "KivoMain"}, {"Video", &Vesk::Video, "Video"}, {"Audio", &Vesk::Audio, "Audio"},
    {"ClipName", &Vesk::ClipName, "ClipName"}, {"GlobalClipID", &Vesk::GlobalClipID, "GlobalClipID"},
    {"GlobalShotID", &Vesk::GlobalShotID, "GlobalShotID"}, {"Duration", &Vesk::Duration, "Duration"},
    {"EditUnit", &Vesk::EditUnit, "EditUnit"}, {"EssenceList", &Vesk::EssenceList, "EssenceList"},
    {"VideoFormat", &Vesk::VideoFormat, "VideoFormat"}, {"AudioFormat", &Vesk::AudioFormat, "AudioFormat"},
    {"VideoIndex", &Vesk::VideoIndex, "VideoIndex"}, {"AudioIndex", &Vesk::AudioIndex, "AudioIndex"},
    {"Codec", &Vesk::Codec, "Codec"}, {"Class", &Vesk::Class, "Class"},
    {"DropFrameFlag", &Vesk::DropFrameFlag, "DropFrameFlag"}, {"TimecodeType", &Vesk::TimecodeType, "TimecodeType"},
    {"VFRRatio", &Vesk::VFRRatio, "VFRRatio"}, {"VRFRState", &Vesk::VRFRState, "VRFRState"},
    {"StartTimecode", &Vesk::StartTimecode, "StartTimecode"}, {"Pulldown", &Vesk::Pulldown, "Pulldown"},
    {"Top", &Vesk::Top, "Top"}, {"SamplingRate", &Vesk::SamplingRate, "SamplingRate"},
    {"BitsPerSample", &Vesk::BitsPerSample, "BitsPerSample"}, {"OffsetInShot", &Vesk::OffsetInShot, "OffsetInShot"},
    {"ClipMetadata", &Vesk::ClipMetadata, "ClipMetadata"}, {"UserClipName", &Vesk::UserClipName, "UserClipName"},
    {"StartDate", &Vesk::StartDate, "StartDate"}, {"ThumbnailFormat", &Vesk::ThumbnailFormat, "ThumbnailFormat"},
    {"FrameOffset", &Vesk::FrameOffset, "FrameOffset"}, {"MemoID", &Vesk::MemoID, "MemoID"},
    {"Width", &Vesk::Width, "Width"}, {"Height", &Vesk::Height, "Height"},
    {"MemoOffset", &Vesk::MemoOffset, "Offset"}, {"MemoPerson", &Vesk::MemoPerson, "Person"},
    {"MemoText", &Vesk::MemoText, "Text"}, {"MemoVoice", &Vesk::MemoVoice, "Voice"},
    {"Thumbnail", &Vesk::Thumbnail, "Thumbnail"}, {"Channel", &Vesk::Channel, "Channel"},
    {"ProxyFormat", &Vesk::ProxyFormat, "ProxyFormat"}, {"ProxyFrameRate", &Vesk::ProxyFrameRate, "ProxyFrameRate"},
    {"ProxyAudio", &Vesk::ProxyAudio, "ProxyAudio"}, {"ProxyAudioCodec", &Vesk::ProxyAudioCodec, "ProxyAudioCodec"},
    {"OriginalChannel", &Vesk::OriginalChannel, "OriginalChannel"},
    {"VideoFileFormat", &Vesk::VideoFileFormat, "Video File Format"},
    {"AudioFileFormat", &Vesk::AudioFileFormat, "Audio Format"}, {"MXFExt", &Vesk::MXFExt, ".MXF"},
    {"AVC_I_720_50p", &Vesk::AVC_I_720_50p, "AVC-I_720/50p"},
    {"AVC_I_720_5994p", &Vesk::AVC_I_720_5994p, "AVC-I_720/59.94p"},
    {"DV100_720_5994p", &Vesk::DV100_720_5994p, "DV100_720/59.94p"},
    {"DV100_720_50p", &Vesk::DV100_720_50p, "DV100_720/50p"},
};

// Uses EXPECT throughout, so one wrong constant does not hide the ones after it.
TEST(KivoVocabulary, EveryConstantHoldsItsTextInOneBuffer) {
    for (const Entry& entry : kEntries) {
        EXPECT_EQ(Text(*entry.constant), Utf16(entry.text)) << entry.name;
        // Each of these two initialisations runs the conversion again. The comparison below is
        // between addresses, not characters: a conversion that built a fresh buffer each time
        // would pass the text check and fail here. Callers may thus keep the pointer from one
        // conversion and compare it with a later one.
        const unsigned short* first = *entry.constant;
        const unsigned short* second = *entry.constant;
        EXPECT_EQ(first, second) << entry.name;
    }
}

}  // namespace
