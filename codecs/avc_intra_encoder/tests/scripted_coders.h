// Scripted slice coders for the tests: they complete the kernel table so the encode calls run, log
// which stage called them at which QP, and answer frame-fit results from a script.
#pragma once

#include <deque>
#include <mutex>
#include <vector>

#include "enc_records.h"

namespace kelvar_test {

struct CoderCall {
    uint8_t stage;
    char what;  // 'd' detection, '1' pass 1, '2' pass 2
    int slice;
    int qp;
};

struct FitCall {
    int qp;  // frame QP when the frame was measured
    int allowUnderfull;
};

struct CoderScript {
    std::mutex mutex;
    AVCIntraEncoder* encoder = nullptr;
    std::vector<CoderCall> calls;
    std::vector<FitCall> fits;
    std::deque<int32_t> results;      // frame-fit results in order; 0 once used up
    int32_t initialQp = 30;
    int initialQpCalls = 0;
    int failingPass2Slice = -1;       // this slice answers 1 in stage 7

    // The stages that called a coder, in order, each once per run.
    std::vector<int> Stages() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<int> stages;
        for (const CoderCall& c : calls) {
            if (c.what != 'd' && c.what != '1' && c.what != '2') continue;
            if (stages.empty() || stages.back() != c.stage) stages.push_back(c.stage);
        }
        return stages;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex);
        calls.clear();
        fits.clear();
        initialQpCalls = 0;
    }
};

// Installs the script into every slice record of the encoder and its pool.
void InstallScriptedCoders(AVCIntraEncoder* encoder, CoderScript* script);

}  // namespace kelvar_test
