// Round trips through the CABAC test encoder: a test writes bins (and raw bits) over the decoder's
// initial contexts, then reads them back with the decoder's element decoders; Ended() confirms
// that every bin written was consumed.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "avc_test_writer.h"
#include "cabac/cabac_contexts.h"
#include "cabac/cabac_engine.h"
#include "cabac/residual_tables.h"
#include "cabac_test_encoder.h"
#include "macroblock/slice_context.h"
#include "syntax/bit_reader.h"

namespace avc_test {

class CabacRoundTrip : public ::testing::Test {
protected:
    CabacRoundTrip() {
        std::memset(&initial_, 0, sizeof(initial_));
        InitCabacContextsB(30, &initial_, 0);  // every slot the element decoders use
        std::memset(&params_, 0, sizeof(params_));
        params_.chroma_format_idc = 1;
        std::memset(level_scale_, 0, sizeof(level_scale_));
    }
    CabacEncoder& Start() {
        bits_ = BitWriter();
        encoder_ = std::make_unique<CabacEncoder>(&bits_, initial_.slot, kAvcuCabacContextSlots);
        return *encoder_;
    }
    // (slot, bin) pairs; slot -1 is a terminate bin.
    void Write(const std::vector<std::pair<int, int>>& bins) {
        for (const auto& [slot, bin] : bins) {
            if (slot < 0) {
                encoder_->EncodeTerminate(static_cast<uint32_t>(bin));
            } else {
                encoder_->EncodeDecision(static_cast<size_t>(slot), static_cast<uint32_t>(bin));
            }
        }
    }
    // Ends the arithmetic code and points a fresh engine at it. `field` selects the field-coded
    // residual tables.
    AvcuSliceContext* Read(bool field = false) {
        encoder_->EncodeTerminate(1);
        bits_.TrailingBits();
        bytes_ = bits_.bytes();
        for (int i = 0; i < 8; ++i) bytes_.push_back(0);
        words_ = PayloadWords(bytes_);
        InitBitReader(words_.data(), static_cast<uint32_t>(bytes_.size()), &reader_);
        std::memset(&context_, 0, sizeof(context_));
        context_.engine.contexts = initial_;
        InitCabacDecodingEngine(&reader_, &context_.engine);
        context_.params = &params_;
        tables_.level_scale = level_scale_;
        SelectCabacResidualTables(field, &context_.engine.contexts, &tables_);
        context_.tables = &tables_;
        return &context_;
    }
    bool Ended() { return DecodeTerminateCabac(&context_.engine, &reader_) == 1; }

    AvcuCabacContexts initial_;
    AvcuMbParams params_;
    BitWriter bits_;
    std::unique_ptr<CabacEncoder> encoder_;
    Bytes bytes_;
    std::vector<uint32_t> words_;
    AvcuBitReader reader_;
    AvcuSliceContext context_;
    AvcuCabacResidualTables tables_;
    alignas(16) int16_t level_scale_[kAvcuLevelScaleEntries];
};

}  // namespace avc_test
