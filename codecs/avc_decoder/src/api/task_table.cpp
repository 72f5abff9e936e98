// The decoder as built: which handler runs each task kind, and the services the stages call.
//
// Kinds without a handler here have no decoding path yet; a worker that meets one reports error 15
// and the decoder takes no further work until it is reset. The parsing side plugs in here:
//   6 RetryNalUnit, 7 and 8 ReadNalUnit                      (NAL reading and dispatch)
//   9 RunCabacISliceTask, 10 RunCavlcSliceTask,
//   13 RunCabacPSliceTask, 17 RunCabacBSliceTask             (slice data)
//   11 and 12 RunIntraReconstructionTask, 15 RunPReconstructionTask,
//   19 RunBReconstructionTask                                (reconstruction)
// and the reconstruction side through deblock_picture (DeblockMacroblockRun); read_stream_sps
// gives avcuGetStreamInfo its SPS.
#include <pthread.h>

#include "api/decoder_context.h"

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
        nullptr,          // 6 RetryNalUnit
        nullptr,          // 7 ReadNalUnit (continue a cut unit)
        nullptr,          // 8 ReadNalUnit
        nullptr,          // 9 RunCabacISliceTask
        nullptr,          // 10 RunCavlcSliceTask
        nullptr,          // 11 RunIntraReconstructionTask
        nullptr,          // 12 RunIntraReconstructionTask (MBAFF)
        nullptr,          // 13 RunCabacPSliceTask
        nullptr,          // 14
        nullptr,          // 15 RunPReconstructionTask
        nullptr,          // 16 (P slice of an MBAFF frame)
        nullptr,          // 17 RunCabacBSliceTask
        nullptr,          // 18
        nullptr,          // 19 RunBReconstructionTask
        nullptr,          // 20 (B slice of an MBAFF frame)
        nullptr,          // 21 (slice kinds without a decoding path)
        nullptr,          // 22
        nullptr,          // 23
    },
    nullptr,  // deblock_picture: DeblockMacroblockRun
    CreateWorkerThread,
    nullptr,  // read_stream_sps
};

}  // namespace

const AvcuDecoderServices* AvcuDefaultServices() { return &kDefaultServices; }
