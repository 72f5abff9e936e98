// CScFileReader: the clip engine's read-ahead cache for sound. A block is the sound part of one
// edit unit of the interleaved file; four blocks are kept and refilled in turn, and a miss reads
// up to four consecutive blocks, each in one positioned read.
#pragma once

#include <cstdint>
#include <memory>

class CScFileReader {
public:
    static constexpr uint64_t kMaxBlockSize = 262144;

    CScFileReader(uint64_t baseOffset, uint64_t stride, uint64_t blockSize, uint64_t blockCount);

    void SetFileHandle(int descriptor) { m_File = descriptor; }
    // Copies `length` bytes at file `position` to `destination`: 0, or 1 when the block holding
    // them could not be read whole. The bytes must lie within one block.
    int Read(uint8_t* destination, uint64_t position, uint64_t length);

    uint64_t BaseOffset() const { return m_BaseOffset; }
    uint64_t Stride() const { return m_Stride; }
    uint64_t BlockSize() const { return m_BlockSize; }
    uint64_t BlockCount() const { return m_BlockCount; }
    // Block reads done so far (one per positioned read).
    uint64_t BlocksRead() const { return m_BlocksRead; }

private:
    struct Slot {
        std::unique_ptr<uint8_t[]> Data;
        uint64_t BlockOffset = 0;
        uint64_t BlockLength = 0;
    };
    const Slot* Holding(uint64_t position, uint64_t length) const;

    uint64_t m_BaseOffset;
    uint64_t m_Stride;
    uint64_t m_BlockSize;
    uint64_t m_BlockCount;
    int m_File = -1;
    Slot m_Slots[4];
    uint32_t m_NextSlot = 0;
    uint64_t m_BlocksRead = 0;
};
