/*
 * Binds the abstract interfaces to their concrete adapters, so callers never name an adapter
 * class; the type number matters only for video readers and salvagers.
 */
#include "tevish/av_rw_factory.h"

#include "tevish/av_rw_mxf.h"

IReadVideo* CAVRWFactory::CreateReadVideoInstance(Type type) {
    // There is no error answer for an unknown type: 7, for example, yields the OP1b reader.
    if (type == kOpAtom) return new IReadMXFVideo();
    return new IReadMXFVideo1b();
}

IReadAudio* CAVRWFactory::CreateReadAudioInstance() { return new IReadMXFAudio(); }

IWriteVideo* CAVRWFactory::CreateWriteVideoInstance() { return new ICreateMXFVideo(); }

IWriteAudio* CAVRWFactory::CreateWriteAudioInstance() { return new ICreateMXFAudio(); }

ISalvage* CAVRWFactory::CreateSalvageInstance(Type type) {
    // The same class serves CreateResetDurInstance, which passes true instead.
    if (type == kOpAtom) return new ISalvageMXF(false);
    return new ISalvageMXFOp1b();
}

ISalvage* CAVRWFactory::CreateResetDurInstance() { return new ISalvageMXF(true); }
