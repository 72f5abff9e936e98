/*
 * Pipes raw frames that ffmpeg generates straight into x264, so only the encoded stream is written
 * to disk.
 */
#include "x264_streams.h"

#include "vesk_test/support.h"

namespace avc_test {

std::string MakeX264Stream(const std::string& directory, const std::string& name, const X264Stream& stream,
                           std::string* log) {
    const std::string path = directory + "/" + name + ".264";
    // Raw video has no header, so x264 must be told the same size and rate as ffmpeg. `options`
    // goes in unquoted so that it can carry several arguments.
    const std::string command = "ffmpeg -v error -nostdin -f lavfi -i " + std::string(stream.source) + "=size=" + stream.size +
                                ":rate=" + std::to_string(stream.fps) + " -frames:v " + std::to_string(stream.frames) +
                                " -pix_fmt " + stream.pix_fmt + " -f rawvideo - | x264 --quiet --input-res " +
                                stream.size + " --fps " + std::to_string(stream.fps) + " " + stream.options +
                                " --aud -o " + vesk_test::ShellQuote(path) + " -";
    const vesk_test::CommandResult result = vesk_test::Run(command);
    // Filled on success too, replacing earlier contents.
    if (log != nullptr) *log = result.output;
    return result.exitCode == 0 ? path : std::string();
}

}  // namespace avc_test
