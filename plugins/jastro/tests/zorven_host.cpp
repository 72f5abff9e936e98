/*
 * Gives tests a bundle loaded into a host of their own, input files for it, and text to check its
 * results against. Load must run before any component is created, because Create asks that same
 * host's factory. MasterClipDump then follows one path from a folder through volume, format and
 * clip set to an AAF file, which DumpText turns into a string. MakeOp1a writes the media by
 * running ffmpeg, and MobIDText builds the id string to look for in such a dump.
 */
#include "zorven_host.h"

#include <cstdio>

#include <cctype>

#include "aaf/Cravel.h"
#include "drusk/vesk_string.h"
#include "frame/lornids.h"
#include "vesk_test/support.h"
#include "zorven_ids.h"

namespace zorven_test {

// A failed ASSERT returns from this function only, so a caller that carries on would work with a
// bundle that is unset, not started or not registered.
void ZorvenHost::Load(bool start, bool registered) {
    std::string error;
    ASSERT_EQ(vesk_host::Bundle::Load(host, VESK_ZORVEN, &bundle, &error), LORN_OK) << error;
    if (start) {
        ASSERT_EQ(bundle->Start(), LORN_OK);
    }
    if (registered) {
        ASSERT_EQ(bundle->Register(), LORN_OK);
    }
}

LornPtr<ILornString> HostString(const std::string& utf8) {
    LornPtr<ILornString> text;
    EXPECT_EQ(lorn::CreateString(&text), LORN_OK);
    EXPECT_EQ(text->SetText(kLornUTF8, utf8.data(), static_cast<int32_t>(utf8.size())), LORN_OK);
    return text;
}

std::string Utf8(ILornString* text) {
    if (text == nullptr) return "(null)";
    return VeskString(kLornUTF8, text).GetUTF8String();
}

std::string MakeOp1a(const std::string& path, const Op1aOptions& options) {
    std::string maps = " -map 0:v";
    // Every pass maps the same sine input again: soundTracks = 2 gives " -map 0:v -map 1:a -map
    // 1:a", two tracks with equal sound.
    for (int i = 0; i < options.soundTracks; ++i) maps += " -map 1:a";
    const std::string command =
        std::string("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=") + options.size +
        ":r=" + options.rate + ":d=" + options.seconds + " -f lavfi -i sine=f=440:r=48000:d=" + options.seconds + maps +
        " -c:v dnxhd -threads 1 -b:v " + options.bitrate + " -pix_fmt yuv422p -c:a pcm_s24le -ac 2" +
        (options.timecode ? " -timecode 10:00:00:00" : "") + " -t " + options.seconds + " " +
        vesk_test::ShellQuote(path);
    const vesk_test::CommandResult r = vesk_test::Run(command);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return path;
}

std::string DumpText(IAAFFile* file) {
    std::string dump;
    cravel::DumpOptions options;
    options.timestamps = false;
    EXPECT_GE(cravel::DumpFile(file, options, &dump), 0);
    return dump;
}

std::string MasterClipDump(ZorvenHost& zorven, const std::string& folder, uint32_t index, int32_t* result) {
    LornPtr<Vesk::IMediaVolume> volume = zorven.Create<Vesk::IMediaVolume>(CompID_TesselMediaVolume, IID_IMediaVolume);
    EXPECT_TRUE(volume);
    // This exit leaves *result as the caller set it.
    if (!volume) return {};
    LornPtr<Vesk::IMediaFormat> format;
    EXPECT_EQ(volume->GetMediaFormat(HostString(folder).get(), &format), LORN_OK);
    LornPtr<Vesk::IAAFClips> clips;
    EXPECT_EQ(format->GetAAFMasterClips(&clips), LORN_OK);
    LornPtr<IAAFFile> file;
    *result = clips->GetMetadata(index, &file);
    if (!file) return {};
    std::string dump = DumpText(file.get());
    file->Close();
    return dump;
}

std::string MobIDText(const std::string& umidHex, int instance) {
    // Dump form: label in three groups, length and instance, then the material number as the mob
    // id holds it: bytes 16-19, 20-21, 25-24 as a 16-bit field, 24-31.
    std::string h;
    for (char c : umidHex) h += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (instance >= 0) {
        char byte[9];
        std::snprintf(byte, sizeof byte, "%02x", instance & 0xFF);
        // Byte 13 is digits 26 and 27, so instance 5 writes "05". The mask keeps the text at two
        // digits, so the later offsets still hold.
        h.replace(26, 2, byte);
    }
    // Positions and counts are in bytes, at two digits each. Bytes 22 and 23 are left out, and 24
    // and 25 appear twice.
    auto bytes = [&](int first, int count) { return h.substr(first * 2, count * 2); };
    return "urn:smpte:umid:" + bytes(0, 4) + "." + bytes(4, 4) + "." + bytes(8, 4) + "." + bytes(12, 4) + "." +
           bytes(16, 4) + "." + bytes(20, 2) + "." + bytes(24, 2) + "." + bytes(24, 8);
}

}  // namespace zorven_test
