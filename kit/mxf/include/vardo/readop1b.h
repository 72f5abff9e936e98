// Plain entry points through which callers that load "Vardo.dylib" by name (dlopen / dlsym)
// read one-file OP1b clips without the reader class.
//
// They share one reader, one stream file and one file-I/O factory, made when the library is
// loaded. One file is open through them at a time: the thread that opened a file (command 1)
// owns the reader until it is closed (command 4, or a position query past the clip, which
// closes it); calls from other threads wait until then, so open-read-close sequences of two
// threads never interleave.
#pragma once

#include <stdint.h>

#include "vardo/read_mxf_op1b.h"

// The request of Readop1b.
struct Op1bReadRequest {
    const char* path;            // NUL-terminated file path (command 1)
    uint64_t frame;              // the asked frame (commands 2 and 3)
    uint64_t duration;           // filled by command 2: frames of the clip
    uint64_t readEnd;            // filled by command 2: first frame not needed any more
    uint64_t keyFramePosition;   // filled by command 2: first frame to decode from
    uint8_t spacing;             // 1 selects a read spacing of 4 frames, anything else 3
};

#define VARDO_ENTRY_POINT extern "C" __attribute__((visibility("default")))

// Commands: 1 open (1, or -1); 2 position query (2; -20 frame past the duration or duration 0,
// the reader is closed; -21 the frame's entry, -22 its coded picture's entry cannot be had);
// 3 the frame's position and size into `info` (3, or -3); 4 close (4); any other command 5.
// After command 2, `info` holds the coded picture's record; decoding the frames from
// keyFramePosition up to, not including, readEnd yields the asked frame.
VARDO_ENTRY_POINT int32_t Readop1b(Op1bReadRequest* request, VIDEOFRAMEINFOTag* info, uint32_t command);
// The open file's header region size; 0 when no file is open.
VARDO_ENTRY_POINT uint32_t Readop1bHeaderSize();
// Copies the held header region (the size the open file's region has); 1, or 0 for a null
// buffer or when no file is open.
VARDO_ENTRY_POINT int32_t Readop1bHeader(unsigned char* buffer);

// Function types for dlsym.
using Readop1bFunction = int32_t (*)(Op1bReadRequest*, VIDEOFRAMEINFOTag*, uint32_t);
using Readop1bHeaderSizeFunction = uint32_t (*)();
using Readop1bHeaderFunction = int32_t (*)(unsigned char*);
