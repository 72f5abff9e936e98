// The kit's readers write an error record for every refusal; a fuzz run makes millions of them.
#pragma once

#include "mostel/log.h"

namespace vesk_fuzz {

class QuietKitLog final : public kivo_middle_common::LogSink {
public:
    void Write(const kivo_middle_common::LogRecord&) override {}
    static void Install() {
        static QuietKitLog sink;
        kivo_middle_common::SetLogSink(&sink);
    }
};

}  // namespace vesk_fuzz
