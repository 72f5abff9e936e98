// The decoder as built: which handler runs each task kind, and the services the stages call.
//
// Kinds without a handler here have no decoding path; a worker that meets one reports error 15 and
// the decoder takes no more work until it is reset. The slice-data and reconstruction handlers call
// the slice loops and reconstruction routines named in the services record; while one of those is
// null its handler refuses the stream the same way, and so do the slice loops for slices whose
// macroblock decoder (below) is still null. The stages still to come plug in there, and the
// reconstruction side through deblock_picture (DeblockMacroblockRun).
#include <pthread.h>

#include "api/decoder_context.h"
#include "cabac/mb_elements.h"
#include "cavlc/cavlc_macroblock.h"
#include "deblocking/deblocking.h"
#include "inter/inter_prediction.h"
#include "macroblock/slice_context.h"
#include "macroblock/slice_loops.h"
#include "reconstruction/intra_prediction.h"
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
    DeblockMacroblockRun,  // deblock_picture
    CreateWorkerThread,
    ReadStreamSps,
    DecodeISliceDataCabac,
    DecodeIntraSliceDataCavlc,
    DecodePSliceDataCabac,
    DecodeBSliceDataCabac,
    ReconstructIntraSlice,
    ReconstructIntraSliceMbaff,
    ReconstructPSlice,
    ReconstructBSlice,
};

// The macroblock decoders the slice loops choose from.
const AvcuMacroblockDecoders kMacroblockDecoders = {
    {
        {nullptr, nullptr},  // DecodeIntraMacroblockCavlc_420, DecodeIntraMacroblockCavlc_422
        {nullptr, nullptr},  // DecodeIntraMacroblockCavlcMbaff_420, DecodeIntraMacroblockCavlcMbaff_422
    },
    {
        {DecodeIMacroblockCabac_420, DecodeIMacroblockCabac_422},
        {DecodeIMacroblockCabacMbaff_420, DecodeIMacroblockCabacMbaff_422},
    },
    {DecodePMacroblockCabac_420, DecodePMacroblockCabac_422},
    {DecodeBMacroblockCabac_420, DecodeBMacroblockCabac_422},
};

}  // namespace

const AvcuDecoderServices* AvcuDefaultServices() { return &kDefaultServices; }

const AvcuMacroblockDecoders* AvcuBuiltMacroblockDecoders() { return &kMacroblockDecoders; }
