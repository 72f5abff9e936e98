// The kit's writer over a caller's output stream, the verifying writer that checks a stream
// against what a writer would put there, and the structure filter in front of both that decides
// which fill item key a file gets: the key with version byte 2 for version 1.3 files, and for
// version 1.2 files that carry frame-wrapped MPEG-2 essence in the header partition; the older key
// otherwise. Nothing is written when a writer is made.
#pragma once

#include <ios>
#include <iostream>

#include <boost/shared_ptr.hpp>

#include "trelkit/api/interfaces.h"
#include "trelkit/mxf/structure_coding.h"

class MXFWriter;

boost::shared_ptr<TrelkitWriter> createTrelkitWriter(boost::shared_ptr<std::ostream> stream);
// Both fail "has stream" for an empty pointer. The verifying writer writes like a plain writer
// until setVerifying(true); from then on every item the writer would write is compared, key and
// length, with the item at the stream's read position, and nothing is written.
boost::shared_ptr<VerifyingTrelkitWriter> createVerifyingTrelkitWriter(boost::shared_ptr<std::iostream> stream);

namespace trelkit {

// "valid partition key" unless the key is a partition pack key of any kind and status.
void checkPartitionKey(const KLVKey& key);

}  // namespace trelkit

// Decides the stream's fill item key version word (klvutil::stream_word) at the first header partition pack that settles it, while it is undecided;
// every event then goes on to `next` unchanged. Neither is owned. The rewriter's form
// (`mpegRule` false) looks at the version alone.
class FillItemKeyModeStructureFilter : public MXFStructureHandler {
public:
    FillItemKeyModeStructureFilter(MXFStructureHandler* next, std::ios_base* stream, bool mpegRule = true)
        : m_Next(next), m_Stream(stream), m_MPEGRule(mpegRule) {}

    void runIn(uint64_t length) override { m_Next->runIn(length); }
    void startStream() override { m_Next->startStream(); }
    void endStream(bool aborted) override { m_Next->endStream(aborted); }
    void startPartition(const KLVKey& key, const MXFPartitionValue& value, uint64_t packSize) override;
    void endPartition(const KLVKey& key) override { m_Next->endPartition(key); }
    void randomIndex(const MXFRandomIndex& index) override { m_Next->randomIndex(index); }

private:
    MXFStructureHandler* m_Next;
    std::ios_base* m_Stream;
    bool m_MPEGRule;
};
