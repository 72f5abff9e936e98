// The decoder as built: which handler runs each task kind, and the services the stages call.
//
// Kinds without a handler here have no decoding path; a worker that meets one reports error 15 and
// the decoder takes no more work until it is reset. The slice-data and reconstruction handlers call
// the slice loops and reconstruction routines named in the services record; while one of those is
// null its handler refuses the stream the same way. The stages still to come plug in there, and the
// reconstruction side through deblock_picture (DeblockMacroblockRun).
#include <pthread.h>

#include "api/decoder_context.h"
#include "syntax/parameter_sets.h"

namespace {

int CreateWorkerThread(pthread_t* thread, void* (*body)(void*), void* argument) {
    return pthread_create(thread, nullptr, body, argument);
}

const AvcuDecoderServices kDefaultServices = {
    {
        nullptr,          // 0
        FreeTaskRecord,   // 1
        InitTaskRecord,   // 2
        FinishOutput,     // 3
        CompletePicture,  // 4
        OutputPicture,    // 5
        RetryNalUnit,                // 6
        ReadNalUnit,                 // 7 (continue a cut unit)
        ReadNalUnit,                 // 8
        RunCabacISliceTask,          // 9
        RunCavlcSliceTask,           // 10
        RunIntraReconstructionTask,  // 11
        RunIntraReconstructionTask,  // 12 (MBAFF)
        RunCabacPSliceTask,          // 13
        nullptr,                     // 14
        RunPReconstructionTask,      // 15
        nullptr,                     // 16 (P slice of an MBAFF frame: refused at the slice header)
        RunCabacBSliceTask,          // 17
        nullptr,                     // 18
        RunBReconstructionTask,      // 19
        nullptr,                     // 20 (B slice of an MBAFF frame: refused at the slice header)
        nullptr,          // 21 (slice kinds without a decoding path)
        nullptr,          // 22
        nullptr,          // 23
    },
    nullptr,  // deblock_picture: DeblockMacroblockRun
    CreateWorkerThread,
    ReadStreamSps,
    nullptr,  // decode_i_slice_cabac: DecodeISliceDataCabac
    nullptr,  // decode_slice_cavlc: DecodeSliceDataCavlc
    nullptr,  // decode_p_slice_cabac: DecodePSliceDataCabac
    nullptr,  // decode_b_slice_cabac: DecodeBSliceDataCabac
    nullptr,  // reconstruct_intra_slice: ReconstructIntraSlice
    nullptr,  // reconstruct_intra_slice_mbaff: ReconstructIntraSliceMbaff
    nullptr,  // reconstruct_p_slice: ReconstructPSlice
    nullptr,  // reconstruct_b_slice: ReconstructBSlice
};

}  // namespace

const AvcuDecoderServices* AvcuDefaultServices() { return &kDefaultServices; }
