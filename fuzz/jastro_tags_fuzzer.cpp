// Jastro's tag scanner over the descriptive text a file carries, as the clip build runs it: the
// name-value pairs inside "Metadata" become comments of a master mob in a transient AAF file.
// Whatever the text, the scan answers 0 or a failure code, adds no more comments than the text
// has "column" attributes, the comments read back, each comes from a pair that follows a
// "Metadata" tag (its column="name" and value="value" stand after it; checked for ASCII ones),
// and every AAF object is given back.
//
// Input: the text (UTF-8 as the file stores it).
#include <cstdint>
#include <string>
#include <utility>

#include "aaf/AAF.h"
#include "aaf/Cravel.h"
#include "aaf_transient.h"
#include "bundle_stand_in.h"
#include "drusk/log_sink.h"
#include "frame/lornptr.h"
#include "fuzz_common.h"
#include "jastro_aaf.h"

namespace {

using vesk_fuzz::Require;

void Check(int32_t result) { Require(result >= 0); }

size_t Occurrences(const std::string& text, const std::string& word) {
    size_t count = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++count;
    return count;
}

// A comment's name and value stand as column="name" and value="value" after the first tag that
// could open "Metadata" (the scanner also takes a closing one).
void RequireFromMetadata(const std::pair<std::wstring, std::wstring>& comment, const std::string& text) {
    std::string name, value;
    if (!vesk_fuzz::Ascii(comment.first, name) || !vesk_fuzz::Ascii(comment.second, value)) return;
    const size_t metadata = text.find("Metadata");
    Require(metadata != std::string::npos && text.find("column=\"" + name + "\"", metadata) != std::string::npos &&
                text.find("value=\"" + value + "\"", metadata) != std::string::npos,
            "a comment comes from a pair inside Metadata");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    drusk::LogCapture quiet;
    const int live = cravel::LiveObjectCount();
    {
        LornPtr<IAAFFile> file = vesk_fuzz::TransientFile();
        {
            LornPtr<IAAFDictionary> dictionary;
            Check(file->GetDictionary(&dictionary));
            LornPtr<IAAFMob> mob = vesk_fuzz::MasterMob(dictionary.get());
            const int32_t result = Vesk::Impl::TesselMetadataHandler(mob.get(), text).Run();
            Require(result == 0 || result < 0, "the scan answers 0 or a failure code");
            aafUInt32 comments = 0;
            Check(mob->CountComments(&comments));
            Require(comments <= Occurrences(text, "column"), "no more comments than column attributes");
            const auto read = vesk_fuzz::CommentsOf(mob.get());
            Require(read.size() == comments, "the comments read back");
            for (const auto& comment : read) RequireFromMetadata(comment, text);
        }
        Check(file->Close());
    }
    Require(cravel::LiveObjectCount() == live, "every AAF object is given back");
    return 0;
}
