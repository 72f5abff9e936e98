// Factory of the read-write layer: one new adapter per request, destroyed by the caller through
// its virtual destructor. Memory exhaustion is not caught here.
#pragma once

#include "tevish/av_rw_interfaces.h"

class CAVRWFactory {
public:
    // 0 OP-Atom files; any other value one-file OP1b clips.
    using Type = unsigned int;
    static constexpr Type kOpAtom = 0;
    static constexpr Type kOp1b = 1;

    static IReadVideo* CreateReadVideoInstance(Type type);
    static IReadAudio* CreateReadAudioInstance();
    static IWriteVideo* CreateWriteVideoInstance();
    static IWriteAudio* CreateWriteAudioInstance();
    // An OP-Atom salvager of interrupted files for 0, the OP1b salvager otherwise.
    static ISalvage* CreateSalvageInstance(Type type);
    // An OP-Atom salvager that resets the duration of a complete file.
    static ISalvage* CreateResetDurInstance();
};
