// The binding to the clip-writer library: the real library loaded by name and driven through the
// binding to record a short DV 100 export that outside tools read back; libraries that do not
// load or lack entry points; the library unloaded with the binding.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "kivo_tovrin_wrapper.h"
#include "lorn/lorn_types.h"
#include "vesk_test/support.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<std::string> FilesOf(const std::string& folder) {
    std::vector<std::string> files;
    if (!std::filesystem::is_directory(folder)) return files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Whether the library file is loaded in this process now.
bool Loaded(const char* file) {
    void* probe = dlopen(file, RTLD_LAZY | RTLD_NOLOAD);
    if (probe != nullptr) dlclose(probe);
    return probe != nullptr;
}

// The library keeps its session table for the life of the process on purpose; once unloaded, the
// leak checker would count that table as lost at every load.
Vesk::KivoTovrinWrapper* NewBinding() {
#if defined(__SANITIZE_ADDRESS__)
    __lsan::ScopedDisabler keep;
#endif
    return Vesk::KivoTovrinWrapper::CreateInstance();
}

// The exception a binding's creation throws, or 0 when it gives a binding (destroyed at once).
int CreationFailure() {
    try {
        delete NewBinding();
    } catch (int thrown) {
        return thrown;
    }
    return 0;
}

struct TestLibrary {
    explicit TestLibrary(const char* path) { Vesk::SetTovrinLibraryForTesting(path); }
    ~TestLibrary() { Vesk::SetTovrinLibraryForTesting(nullptr); }
};

// Three 1080-line 59.94i DV 100 frames through the binding, two channels of 16-bit sound, onto a
// card: the video file holds exactly the frames given, with the start timecode, and one sound
// file per channel; the library is loaded while the binding lives and gone after it.
TEST(KivoTovrinBinding, RecordsADvExportThroughTheRealLibrary) {
    for (const char* tool : {"ffmpeg", "ffprobe", "sox"}) VESK_REQUIRE_TOOL(tool);
    constexpr unsigned kFrames = 3, kFrameSize = 480000;
    const std::string work = vesk_test::ScratchDir();
    const std::string card = work + "/card";
    std::filesystem::create_directories(card);
    const std::string dv = work + "/v.dv";
    auto run = vesk_test::Run("ffmpeg -y -v error -f lavfi -i testsrc=size=1280x1080:rate=30000/1001 -frames:v " +
                              std::to_string(kFrames) + " -pix_fmt yuv422p -c:v dvvideo -threads 2 -f dv " + dv);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const Bytes stream = vesk_test::ReadFileBytes(dv);
    ASSERT_EQ(stream.size(), kFrames * kFrameSize);
    std::vector<Bytes> sound;
    for (int c = 0; c < 2; ++c) {
        const std::string file = work + "/a" + std::to_string(c) + ".raw";
        run = vesk_test::Run("sox -n -r 48000 -b 16 -e signed-integer -c 1 -L -t raw " + file + " synth " +
                             std::to_string(8008 * kFrames / 5) + "s sine " + std::to_string(440 * (c + 1)));
        ASSERT_EQ(run.exitCode, 0) << run.output;
        sound.push_back(vesk_test::ReadFileBytes(file));
    }

    ASSERT_FALSE(Loaded(TOVRIN_LIBRARY_FILE));
    Vesk::KivoTovrinWrapper* t = NewBinding();
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(t->IsInitialized());
    EXPECT_TRUE(Loaded(TOVRIN_LIBRARY_FILE));

    static const uint8_t kProduct[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const uint8_t timecode[4] = {0x12, 0x34, 0x56, 0x07};
    ASSERT_EQ(t->TvrSetIdentification(Vesk::COMPANY_NAME, Vesk::PRODUCT, Vesk::VERSION, kProduct), 0);
    TvrHandleTag* h = t->TvrGetNewHandle();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(t->TvrSetUserClipName(h, "pier at dusk"), 0);
    EXPECT_EQ(t->TvrSetBitsPerSample(h, 16), 0);
    EXPECT_EQ(t->TvrSetFormat(h, 0, 0, 3), 0);
    EXPECT_EQ(t->TvrSetChannel(h, 2), 0);
    EXPECT_EQ(t->TvrSetStartTimecode(h, timecode), 0);
    // The library's own refusal comes back unchanged.
    EXPECT_EQ(t->TvrWriteVideo(h, stream.data(), kFrameSize), TVR_ERR_STATE);
    ASSERT_EQ(t->TvrOpen(h, card.c_str(), "SERIAL0001"), 0);
    for (unsigned f = 0; f < kFrames; ++f) {
        ASSERT_EQ(t->TvrWriteVideo(h, stream.data() + f * kFrameSize, kFrameSize), 0);
    }
    for (uint32_t c = 0; c < 2; ++c) {
        ASSERT_EQ(t->TvrWriteAudio(h, c, sound[c].data(), static_cast<uint32_t>(sound[c].size())), 0);
    }
    EXPECT_EQ(t->TvrSetThumbnailOffset(h, 0), 0);
    ASSERT_EQ(t->TvrClose(h), 0);
    delete t;
    EXPECT_FALSE(Loaded(TOVRIN_LIBRARY_FILE));

    const std::vector<std::string> video = FilesOf(card + "/CONTENTS/VIDEO");
    ASSERT_EQ(video.size(), 1u);
    const std::string v = vesk_test::Run("ffprobe -v error -show_entries stream=codec_name,width,height,duration_ts:"
                                         "format_tags=timecode -of default=noprint_wrappers=1 " +
                                         vesk_test::ShellQuote(video[0]))
                              .output;
    EXPECT_TRUE(Has(v, "codec_name=dvvideo\n")) << v;
    EXPECT_TRUE(Has(v, "height=1080\n")) << v;
    EXPECT_TRUE(Has(v, "duration_ts=3\n")) << v;
    EXPECT_TRUE(Has(v, "timecode=07:56:34;12")) << v;
    // The card's frames decode to the pictures handed to the binding (the library stamps its
    // running timecode into each frame, so the bytes themselves differ).
    const std::string given = vesk_test::Run("ffmpeg -v error -i " + dv + " -map 0:v -f hash -hash md5 -").output;
    const std::string stored = vesk_test::Run("ffmpeg -v error -i " + vesk_test::ShellQuote(video[0]) +
                                              " -map 0:v -f hash -hash md5 -")
                                   .output;
    EXPECT_TRUE(Has(given, "MD5=")) << given;
    EXPECT_EQ(stored, given);
    const std::vector<std::string> audio = FilesOf(card + "/CONTENTS/AUDIO");
    ASSERT_EQ(audio.size(), 2u);
    for (const std::string& a : audio) {
        const std::string s = vesk_test::Run("ffprobe -v error -show_entries stream=codec_name,duration_ts "
                                             "-of default=noprint_wrappers=1 " + vesk_test::ShellQuote(a))
                                  .output;
        EXPECT_TRUE(Has(s, "codec_name=pcm_s16le\n")) << s;
        EXPECT_TRUE(Has(s, "duration_ts=4804\n")) << s;
    }
}

// A library that does not load, or loads without the entry points, gives no binding: creation
// throws 0x8000FFFF and nothing stays loaded.
TEST(KivoTovrinBinding, LibrariesThatDoNotServeGiveNoBinding) {
    {
        TestLibrary missing("/nonexistent/Tovrin.dylib");
        EXPECT_EQ(CreationFailure(), static_cast<int>(LORN_E_UNEXPECTED));
    }
    {
        TestLibrary lackingOne(TOVRIN_LACKING_ONE);
        ASSERT_FALSE(Loaded(TOVRIN_LACKING_ONE));
        EXPECT_EQ(CreationFailure(), static_cast<int>(LORN_E_UNEXPECTED));
        EXPECT_FALSE(Loaded(TOVRIN_LACKING_ONE));
    }
    // The default name again finds the real library.
    EXPECT_EQ(CreationFailure(), 0);
}

}  // namespace
