// Values shared by the frame parsers: which timecode/user-bits pair to read, and result codes.
#pragma once

// 1 selects the subcode-style timecode and user-bits pair of a DV frame or SEI record,
// 2 the VAUX-style pair.
enum eSEIDataType { SEI_DATA_SUBCODE = 1, SEI_DATA_VAUX = 2 };

// Results of the frame parsers (0 for success).
constexpr long FRAME_OK = 0;
constexpr long FRAME_ERR_INVALID_ARGUMENT = 0xFFF2FFFE;  // invalid argument or unusable data
constexpr long FRAME_ERR_INVALID_PACK = 0xFFF2FFFF;      // a pack with another id or a value out of range
constexpr long FRAME_ERR_EMPTY_PACK = 0xFFF2FFFB;        // the pack is empty (id 0xFF)
constexpr long FRAME_ERR_NO_SEI_PARSER = 0xFFF2FFFD;     // the frame object has no SEI parser
