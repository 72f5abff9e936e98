// A KLV fill item (KEY_FILL) of a given total size, zeros after the key and length.
#pragma once

#include "vardo/Header/header_base.h"

class CFiller : public CMXFHeaderBase {
public:
    CFiller();  // size 0: codes nothing

    long GetData(unsigned char** out) override;

    // The whole item's size in bytes: 0 (no item) or 20 up to 20 + 0xFFFFFF. Other sizes cannot
    // be coded as a fill item and answer 0xFFF8FFFE, keeping the previous size.
    long SetSize(unsigned int total);
};
