// The format rules of the two card formats and the process-wide objects that answer them.
#include "Configuration.h"

#include "AsciiText.h"
#include "ClipNameGenerator.h"

#include <cstdio>

namespace kivo_middle_clip_manager {

// Applies the naming rules of the two card formats. The policy functions hand the making of names
// to a temporary ClipNameGenerator, while the ConfigTemplate members take names and audio file
// names apart using the lengths and limits of their policy. GetConfiguration gives out one shared
// object per format, and the static Configuration calls go to the object at index 0. Checking a
// name runs from its length through its number to its random part.
std::string ConfigIntra::GetAudioNumber(unsigned long channel) {
    char text[4];  // at most three characters; callers keep channels below 16
    std::snprintf(text, sizeof text, "%.2lu", channel);
    return text;
}

std::string ConfigIntra::GetNewClipName(unsigned long number, const unsigned char* umid) {
    return ClipNameGenerator().GenerateIntra(number, umid);
}

bool ConfigIntra::IsValidRandom(const std::string& name) {
    // The size check comes first because positions 4 and 5 are read without a further bounds
    // check.
    return name.size() > 5 && isAsciiAlnum(name[4]) && isAsciiAlnum(name[5]);
}

std::string ConfigGop::GetNewClipName(unsigned long number, const unsigned char* umid) {
    return ClipNameGenerator().GenerateGop(number, umid);
}

std::string ConfigGop::GetNewSpannedName(const std::string& name, const std::string& umidText) {
    return ClipNameGenerator().GenerateSpannedName(name, umidText);
}

std::string ConfigGop::GetPreviousName(const std::string& name, const std::string& umidText) {
    return ClipNameGenerator().GenerateSpannedNameFromNormal(name, umidText);
}

std::string ConfigGop::GetNextNumberName(const std::string& name) {
    return ClipNameGenerator().GenerateNextGopNumber(name);
}

std::string ConfigGop::GetMaxSequenceName(const std::string& name) {
    return name.substr(0, 6) + "99";
}

bool ConfigGop::IsValidRandom(const std::string& name) {
    return name.size() > 5 && isAsciiAlnum(name[3]) && isAsciiAlnum(name[4]) &&
           isAsciiDigit(name[5]);
}

// A name shorter than the number field comes back whole, so GetClipNumber can still read "12" as
// 12.
template <class Policy>
std::string ConfigTemplate<Policy>::GetFormerPartOfName(const std::string& name) const {
    return name.substr(0, Policy::GetNumberFigure());
}

template <class Policy>
std::string ConfigTemplate<Policy>::GetFormerPartOfName(unsigned long number) const {
    return ClipNameGenerator().getNumberString(number, Policy::GetNumberFigure());
}

// Returns what stands between the clip name and the extension: "0001AB03.MXF" has 12 characters
// and a tail of 10, which leaves "03". A long-GOP file of 12 characters leaves an empty text.
// Neither the extension nor the digits are checked here.
template <class Policy>
std::string ConfigTemplate<Policy>::GetAudioNumber(const std::string& file) const {
    const std::string::size_type start = Policy::GetClipNameLength();
    const std::string::size_type tail = start + Policy::GetAudioExtension().size();
    if (file.size() < tail) return "";
    return file.substr(start, file.size() - tail);
}

// Text that is no number gives one more than the largest clip number, 10000 or 1000, so a
// comparison with the maximum refuses it without a separate error value.
template <class Policy>
unsigned long ConfigTemplate<Policy>::GetClipNumber(const std::string& name) const {
    const std::string part = GetFormerPartOfName(name);
    unsigned long number = 0;
    for (char c : part) {
        if (!isAsciiDigit(c)) return Policy::GetMaxClipNumber(false) + 1;
        number = number * 10 + static_cast<unsigned long>(c - '0');
    }
    if (part.empty()) return Policy::GetMaxClipNumber(false) + 1;
    return number;
}

template <class Policy>
bool ConfigTemplate<Policy>::IsRightAudioFile(const std::string& file) const {
    return file.size() == Policy::GetAudioFileNameLength() &&
           endsWithNoCase(file, Policy::GetAudioExtension());
}

// "0001AB" passes for the intra format, while "0000AB" fails on its number and "0001A" on its
// length.
template <class Policy>
bool ConfigTemplate<Policy>::IsValidClipName(const std::string& name) const {
    if (name.size() != Policy::GetClipNameLength()) return false;
    const unsigned long number = GetClipNumber(name);
    if (number == 0 || number > Policy::GetMaxClipNumber(false)) return false;
    return Policy::IsValidRandom(name);
}

// The member bodies stand in this source file, so other files rely on these instantiations to
// link. They must follow the definitions, as members defined later would not be covered.
template class ConfigTemplate<ConfigIntra>;
template class ConfigTemplate<ConfigGop>;

// The objects are function-local statics, made at the first request and kept until the program
// ends; callers must not delete them. An index above 1 gives null.
Config* GetConfiguration(unsigned long index) {
    switch (index) {
    case 0: {
        static ConfigTemplate<ConfigIntra> intra;
        return &intra;
    }
    case 1: {
        static ConfigTemplate<ConfigGop> gop;
        return &gop;
    }
    default:
        return nullptr;
    }
}

const char* Configuration::GetKivoSerialNo() { return GetConfiguration(0)->GetKivoSerialNo(); }

bool Configuration::IsValidClipName(const std::string& name) {
    return GetConfiguration(0)->IsValidClipName(name);
}

std::string Configuration::GetAudioFile() { return GetConfiguration(0)->GetAudioFile(); }

std::string Configuration::GetVideoFile() { return GetConfiguration(0)->GetVideoFile(); }

}  // namespace kivo_middle_clip_manager
