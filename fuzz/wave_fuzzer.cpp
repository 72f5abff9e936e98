// WAVE files from outside: the reader's header parse, reads and seeks over the samples, then the
// salvager on the same bytes (it rewrites the header in place, so it gets its own copy).
//
// Input: 1 byte of read-piece size, then the file.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "fuzz_common.h"
#include "kit_quiet.h"
#include "sabrel/read_wave.h"
#include "sabrel/salvage_wave.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vesk_fuzz::QuietKitLog::Install();
    vesk_fuzz::Input input(data, size);
    const unsigned long piece = 1 + input.Byte() * 97ul;
    const auto& scratch = vesk_fuzz::Scratch::Get();

    const std::string path = scratch.Write("read.wav", input.Data(), input.Size());
    {
        CReadWAVE reader;
        reader.SetFilename(path.c_str());
        if (reader.Open() == sabrel::kWaveSuccess) {
            unsigned long rate = 0, fileSize = 0, headerSize = 0, dataSize = 0;
            unsigned short channels = 0, bits = 0;
            reader.GetSamplingRate(&rate);
            reader.GetChannels(&channels);
            reader.GetBitsPerSample(&bits);
            reader.GetFileSize(&fileSize);
            reader.GetHeaderSize(&headerSize);
            reader.GetDataSize(&dataSize);
            // Exact-size pieces, so a read past the buffer is caught.
            std::vector<char> buffer(piece);
            for (int i = 0; i < 64 && reader.Read(buffer.data(), piece) == sabrel::kWaveSuccess; ++i) {
            }
            reader.Seek(static_cast<long>(headerSize), SEEK_SET);
            reader.Read(buffer.data(), piece);
            unsigned long position = 0;
            reader.GetFilePosition(&position);
            reader.Close();
        }
    }
    const std::string salvaged = scratch.Write("salvage.wav", input.Data(), input.Size());
    CSalvageWAVE salvager;
    if (salvager.Salvage(salvaged.c_str()) == sabrel::kWaveSuccess) {
        // What the salvager wrote must read back.
        CReadWAVE reader;
        reader.SetFilename(salvaged.c_str());
        if (reader.Open() != sabrel::kWaveSuccess) {
            std::fprintf(stderr, "wave_fuzzer: a salvaged file does not open\n");
            std::abort();
        }
        reader.Close();
    }
    return 0;
}
