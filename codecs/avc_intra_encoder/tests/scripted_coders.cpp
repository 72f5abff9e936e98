// Scripted coders: see scripted_coders.h.
#include "scripted_coders.h"

namespace kelvar_test {
namespace {

// The hooks are plain functions whose parameters carry no script, so they reach it through this
// global; one script is active at a time.
CoderScript* gScript = nullptr;

void Log(EncSlice* slice, char what, int sliceNumber) {
    std::lock_guard<std::mutex> lock(gScript->mutex);
    gScript->calls.push_back({gScript->encoder->pool.stage, what, sliceNumber, slice->qp});
}

void Detect(EncSlice* slice, int32_t s) { Log(slice, 'd', s); }
void Pass1(EncSlice* slice, int32_t s) { Log(slice, '1', s); }
int32_t Pass2(EncSlice* slice, int32_t s) {
    Log(slice, '2', s);
    // Log has already released the mutex, which is not recursive, so it can be taken again here.
    std::lock_guard<std::mutex> lock(gScript->mutex);
    return gScript->encoder->pool.stage == kStageWatchedPass2 && s == gScript->failingPass2Slice ? 1 : 0;
}

int32_t InitialQp(EncFrame*) {
    std::lock_guard<std::mutex> lock(gScript->mutex);
    ++gScript->initialQpCalls;
    return gScript->initialQp;
}

int32_t Terminate(EncFrame* frame, uint8_t*, int32_t allowUnderfull) {
    std::lock_guard<std::mutex> lock(gScript->mutex);
    gScript->fits.push_back({frame->frameQp, allowUnderfull});
    if (gScript->results.empty()) return 0;
    const int32_t result = gScript->results.front();
    gScript->results.pop_front();
    return result;
}

}  // namespace

void InstallScriptedCoders(AVCIntraEncoder* encoder, CoderScript* script) {
    // Set before the hooks are installed, since each of them dereferences it; the script must
    // outlive the encoder's use of them.
    gScript = script;
    script->encoder = encoder;
    encoder->pool.initialQp = InitialQp;
    encoder->pool.terminateFrame = Terminate;
    for (int i = 0; i < encoder->threadCount; ++i) {
        EncKernels& k = encoder->pool.slices[i]->kernels;
        k.detect = Detect;
        k.pass1Slice = Pass1;
        k.pass2Slice = Pass2;
    }
}

}  // namespace kelvar_test
