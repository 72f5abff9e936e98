// The band partition every stage uses: `total` units over n bands, the first (total mod n) bands
// one unit larger, so the bands cover each unit once.
#pragma once

#include <algorithm>

namespace kelvar {

struct BandRange {
    int first;
    int count;
};

inline BandRange BandOf(int total, int band, int bands) {
    const int q = total / bands;
    const int r = total % bands;
    return BandRange{band * q + std::min(band, r), q + (band < r ? 1 : 0)};
}

}  // namespace kelvar
