/*
 * Codes zero-filled padding whose total size, key and length field included, is set before
 * rendering.
 */
#include "vardo/Header/filler.h"

#include "SetCoding.h"
#include "vardo/mxf_labels.h"

using namespace vardo;

CFiller::CFiller() : CMXFHeaderBase(KEY_FILL, 0) {}

long CFiller::SetSize(unsigned int total) {
    // The 20 header bytes count towards the total, so 1 to 19 cannot be coded.
    if (total != 0 && (total < kKeyAndLengthSize || total - kKeyAndLengthSize > kMaxValueLength)) {
        return kMXFInvalidArgument;
    }
    mx_length = total;
    return kMXFSuccess;
}

long CFiller::GetData(unsigned char** out) {
    return RenderInto(out, mx_length, [&](SetWriter& w) {
        if (mx_length == 0) return;
        w.Header(mx_key, mx_length);
        w.Zeros(mx_length - kKeyAndLengthSize);
    });
}
