// The stream piece of this platform and its allocator: a malloc'd buffer with a valid size, the
// capacity it was allocated with and the DVCPRO50 reorder pattern applied after reads.
#pragma once

#include "wendal/file_io.h"

class CUmStreamPieceAllocator;

class CUmFileIOStreamPiece : public StreamPiece {
public:
    CUmFileIOStreamPiece(unsigned char* buffer, long long size);

    long long GetSize() const override { return mx_size; }
    unsigned char* GetPointer() const override { return mx_buffer; }
    int Read(unsigned long long position, void* destination, long long length) const override;
    int Write(unsigned long long position, const void* source, long long length) override;
    int SetShufflingPattern(int pattern) override;
    int ClearShufflingPattern() override;
    long long FileRead(unsigned long long, FileStream&, unsigned long) override { return 0; }
    long long FileWrite(unsigned long long, FileStream&, unsigned long, int) override { return 0; }
    StreamPiece* TemporaryClone(unsigned long long, unsigned long) override { return nullptr; }

    long long GetCapacity() const { return mx_capacity; }
    int GetShufflingPattern() const { return mx_pattern; }
    // Sets the valid size after a read: never more than the capacity, never negative.
    void SetValidSize(long long size);
    // Applies the reorder pattern to the valid bytes; 0 or -1.
    int Shuffle();

protected:
    // The buffer is not freed here: pieces go back through CUmStreamPieceAllocator::Deallocate.
    ~CUmFileIOStreamPiece() override = default;

private:
    friend class CUmStreamPieceAllocator;

    unsigned char* mx_buffer;
    long long mx_size;
    long long mx_capacity;
    int mx_pattern = 0;
};

// Stateless: any instance deallocates pieces that another one made.
class CUmStreamPieceAllocator : public IStreamPieceAllocator {
public:
    StreamPiece* Allocate(unsigned long size) override;
    void Deallocate(StreamPiece* piece) override;
    void Release() override;

protected:
    ~CUmStreamPieceAllocator() override = default;
};
