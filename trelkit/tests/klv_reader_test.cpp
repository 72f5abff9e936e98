/*
 * Runs GenericKLVReader over byte vectors built in memory and compares what it tells its handler
 * and its error handler with expected text. Small builders lay out keys, length octets and values,
 * Read sends them through the reader into a Recorder, and an Outcome brings back the failure text
 * and the reports. The builders take the announced length apart from the real content, so a test
 * can make the two disagree. Many tests repeat the same bytes on a stream that seeks and on one
 * that refuses, because skipping and running out of data can take different paths there.
 */
#include <gtest/gtest.h>

#include <functional>

#include "klv_test_support.h"
#include "trelkit/klv/ber.h"
#include "trelkit/klv/elements.h"
#include "trelkit/klv/filters.h"
#include "trelkit/klv/reader.h"
#include "trelkit/klv/util.h"

namespace {

using namespace klv_test;

// Key() fills the bytes after these eight with 0x18 to 0x1F, so a packet with this key has a
// 16-byte key like a real one.
const KLVKey kItem = Key({0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02});

// Keeps a failed read as data, so one test can compare the exception, the reports and the
// handler's events with each other.
struct Outcome {
    std::string error;        // what() of the exception, "" when the read ended normally
    MXFUID id;                // of a parse_error
    std::vector<Report> reports;
};

// Reads `bytes` through a GenericKLVReader into `handler`, seekable or not.
Outcome Read(const Bytes& bytes, bool seekable, KLVHandler& handler, std::streamoff stop = -1,
             std::streamoff* endPosition = nullptr) {
    // The stream reads `bytes` in place and copies nothing; it lives only inside this call, so the
    // caller's vector outlasts it.
    MemoryStream in(bytes, seekable);
    GenericKLVReader reader(&handler);
    ErrorRecorder errors;
    reader.setErrorHandler(&errors);
    Outcome outcome;
    try {
        // A stop of -1 means no stop position: the read goes on to the end of the data.
        reader.read(in, std::streampos(stop));
    } catch (const klvutil::parse_error& failure) {
        // Only this branch sets the id, so a test should look at it only where it expects a parse
        // error.
        outcome.error = failure.what();
        outcome.id = failure.id();
    } catch (const std::exception& failure) {
        outcome.error = failure.what();
    }
    // Checked on every path, so a read that throws still has to send startDocument and endDocument
    // exactly once each.
    EXPECT_EQ(errors.starts, 1);
    EXPECT_EQ(errors.ends, 1);
    outcome.reports = errors.reports;
    // Asks the buffer and not the stream, because tellg() answers -1 once the stream has failed. A
    // buffer that cannot seek answers -1 here as well, so callers compare the end position for
    // seekable streams only.
    if (endPosition) *endPosition = in.rdbuf()->pubseekoff(0, std::ios_base::cur, std::ios_base::in);
    return outcome;
}

// The length octets go out as given and are not derived from `valueSize`. {0x83, 0, 0, 2} with 2
// is a whole packet of 22 bytes, while {0x82, 0} with 0 breaks off inside its own length.
Bytes Item(const KLVKey& key, std::initializer_list<int> length, size_t valueSize) {
    Bytes out;
    Append(out, key);
    Append(out, length);
    AppendZeros(out, valueSize);
    return out;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(KLVReader, BERFormsAreAnnouncedWhenTheyChange) {
    // The packets take 33, 22 and 21 bytes and end at 33, 55 and 76. The third repeats the form
    // 0x83 (131) of the second, so no form event comes before it.
    const Bytes bytes = Item(kItem, {0x10}, 16) + Item(kItem, {0x83, 0, 0, 2}, 2) + Item(kItem, {0x83, 0, 0, 1}, 1);
    for (bool seekable : {true, false}) {
        Recorder handler;
        EXPECT_EQ(Read(bytes, seekable, handler).error, "");
        const std::string k = Text(kItem);
        EXPECT_EQ(handler.Joined(), "startStream(1) form(1) item(" + k + ",16) value(16) /item form(131) item(" + k +
                                        ",2) value(2) /item item(" + k + ",1) value(1) /item endStream(0)");
        // Start events stand after the length, values after their bytes, ends after the packet.
        EXPECT_EQ(handler.positions[2], 17);
        // The value event and the end event share position 33, since nothing is read between them.
        EXPECT_EQ(handler.positions[3], 33);
        EXPECT_EQ(handler.positions[4], 33);
        // Index 6 is the second item's start: 33 for the first packet, 16 for the key and 4 length
        // octets make 53.
        EXPECT_EQ(handler.positions[6], 53);
        EXPECT_EQ(handler.positions.back(), 76);
    }
}

TEST(KLVReader, InvalidBERLongForms) {
    // 0x80 announces no octets after it, 0x89 announces nine and 0xFF announces 127; eight is the
    // most a 64-bit length can use. The stream ends right after this octet, so the expected
    // message also shows that the octet is judged before the following ones are read.
    for (int octet : {0x80, 0x89, 0xFF}) {
        Recorder handler;
        const Outcome outcome = Read(Item(kItem, {octet}, 0), true, handler);
        EXPECT_EQ(outcome.error, "invalid BER long form" + klvutil::hexByteSuffix(uint8_t(octet)));
        EXPECT_EQ(outcome.id, klvutil::conditionId(0x4b, 0, 2));
        ASSERT_EQ(outcome.reports.size(), 1u);
        EXPECT_EQ(outcome.reports[0].kind, "fatalError");
        EXPECT_EQ(outcome.reports[0].message, outcome.error);
        EXPECT_EQ(handler.events.back(), "endStream(1)");
    }
    EXPECT_EQ(klvutil::hexByteSuffix(0x80), " - 0x80");
    Recorder handler;
    // 0x82 is a valid form that promises two octets. One is there, so this is a failed read and
    // not an invalid form.
    EXPECT_EQ(Read(Item(kItem, {0x82, 0}, 0), true, handler).error, "unsuccessful read()");
}

TEST(KLVReader, ValuesInPiecesIntoBuffersOrSkipped) {
    // 0x0249F0 is 150000, more than two pieces of 65536: 150000 - 2 * 65536 leaves 18928 for the
    // third.
    const Bytes bytes = Item(kItem, {0x83, 0x02, 0x49, 0xF0}, 150000) + Item(kItem, {0x01}, 1);
    for (bool seekable : {true, false}) {
        Recorder pieces;
        EXPECT_EQ(Read(bytes, seekable, pieces).error, "");
        EXPECT_EQ(pieces.valueSizes, (std::vector<uint64_t>{65536, 65536, 18928, 1}));
        Recorder whole;
        // With memory of its own on offer, the handler gets the whole value in one call however
        // long it is.
        whole.offerBuffer = true;
        EXPECT_EQ(Read(bytes, seekable, whole).error, "");
        EXPECT_EQ(whole.valueSizes, (std::vector<uint64_t>{150000, 1}));
    }
    const Bytes big = Item(kItem, {0x83, 0x10, 0x00, 0x00}, 1 << 20) + Item(kItem, {0x03}, 3);
    for (bool seekable : {true, false}) {
        Recorder declining;
        // Answering false at a start event makes the reader skip the value: no value event
        // follows, but the end event still does.
        declining.answer = false;
        std::streamoff end = 0;
        EXPECT_EQ(Read(big, seekable, declining, -1, &end).error, "");
        EXPECT_EQ(declining.valueSizes.size(), 0u);
        EXPECT_EQ(declining.events.size(), 8u);  // stream, two forms, two items, end
        // Index 3 is the end of the first item. Its position includes the skipped megabyte, so
        // skipped bytes count as read ones do.
        EXPECT_EQ(declining.positions[3], 16 + 4 + (1 << 20));
        if (seekable) {
            EXPECT_EQ(declining.positions.back(), static_cast<std::streamoff>(big.size()));
            EXPECT_EQ(end, static_cast<std::streamoff>(big.size()));
        }
    }
    // An item of length 0 still brings one value call of size 0 when a buffer is offered. Without
    // a buffer there is no value event at all, as the last item in LocalSets shows.
    Recorder empty;
    empty.offerBuffer = true;
    EXPECT_EQ(Read(Item(kItem, {0x00}, 0), true, empty).error, "");
    EXPECT_EQ(empty.valueSizes, (std::vector<uint64_t>{0}));
}

TEST(KLVReader, KeysThatCannotBeRead) {
    struct Case {
        KLVKey key;
        std::string message;
    };
    // Differs from the readable keys in its fourth byte, 0x35 in place of 0x34, and so gets a
    // message of its own. The keys below keep the first four bytes and fail on the fifth or sixth.
    const KLVKey bad = Key({0x06, 0x0E, 0x2B, 0x35, 0x01});
    const KLVKey global = Key({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x02});
    const KLVKey category = Key({0x06, 0x0E, 0x2B, 0x34, 0x05});
    const KLVKey localType = Key({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x0B});
    const KLVKey packType = Key({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x0C});
    const KLVKey wrapperType = Key({0x06, 0x0E, 0x2B, 0x34, 0x03, 0x03});
    const Case cases[] = {
        {bad, "invalid SMPTE key - 06.0E.2B.35.01.15.16.17.18.19.1A.1B.1C.1D.1E.1F"},
        {global, "unimplemented SMPTE KLV coding - " + Text(global)},
        {category, "unimplemented SMPTE KLV coding - " + Text(category)},
        {localType, "invalid local set type - 0x0B"},
        {packType, "invalid variable length pack type - 0x0C"},
        {wrapperType, "invalid wrapper type - 0x03"},
    };
    for (const Case& c : cases) {
        Recorder handler;
        // The packet is otherwise complete, with a zero length, so the key alone can be the cause
        // of the failure.
        const Outcome outcome = Read(Item(c.key, {0x00}, 0), true, handler);
        EXPECT_EQ(outcome.error, c.message);
        EXPECT_EQ(outcome.id, klvutil::conditionId(0x4b, 0, 1));
        ASSERT_EQ(outcome.reports.size(), 1u);
        EXPECT_EQ(outcome.reports[0].message, c.message);
    }
    Recorder handler;
    // Ending after a whole packet is a normal end, but a stream without a single byte is a failed
    // read.
    EXPECT_EQ(Read(Bytes(), true, handler).error, "unsuccessful read()") << "an empty stream";
    // The parentheses matter: this is ten bytes of value 6, whereas braces would make a vector of
    // the two bytes 10 and 6.
    EXPECT_EQ(Read(Bytes(10, 6), true, handler).error, "unsuccessful read()") << "a stream that ends inside a key";
}

// The items always take 32 bytes: 2 + 2 + 16 for the first and 2 + 2 + 8 for the second. `length`
// is what the set claims, and `coding` is the sixth key byte, which has to stand for two-octet
// tags and two-octet lengths to fit this layout.
Bytes LocalSet(int coding, std::initializer_list<int> length) {
    Bytes set;
    Append(set, Key({0x06, 0x0E, 0x2B, 0x34, 0x02, coding}));
    Append(set, length);
    Append(set, {0x3C, 0x0A, 0x00, 0x10});
    AppendZeros(set, 16);
    Append(set, {0x3B, 0x02, 0x00, 0x08});
    AppendZeros(set, 8);
    return set;
}

TEST(KLVReader, LocalSets) {
    for (bool seekable : {true, false}) {
        Recorder handler;
        EXPECT_EQ(Read(LocalSet(0x53, {0x20}), seekable, handler).error, "");
        EXPECT_EQ(handler.Joined(), "startStream(1) form(1) lset(32,1,2) litem(3c0a,16) value(16) /litem "
                                    "litem(3b02,8) value(8) /litem /lset endStream(0)");
        // The set's key and length take 17 bytes and the item's tag and length 4, so the first
        // local item starts its value at 21.
        EXPECT_EQ(handler.positions[3], 17 + 4);
        // Index 8 is the end of the second item: 17 + 32 = 49, the end of the set.
        EXPECT_EQ(handler.positions[8], 49);

        Recorder shortSet;
        // 0x1E is 30, two bytes less than the items take. The second item still begins inside the
        // set and is read to its end; only then does the count pass 30, so no /lset event follows.
        const Outcome outcome = Read(LocalSet(0x53, {0x1E}), seekable, shortSet);
        EXPECT_EQ(outcome.error, "incorrect local set length");
        EXPECT_EQ(outcome.id, klvutil::conditionId(0x4b, 0, 3));
        EXPECT_EQ(shortSet.events[shortSet.events.size() - 2], "/litem") << "after the second item";

        Recorder declining;
        declining.answer = false;
        // Declining the set skips all its items at once, so /lset follows its start directly. The
        // item behind it shows that the skip ended on the next key.
        EXPECT_EQ(Read(LocalSet(0x53, {0x20}) + Item(kItem, {0}, 0), seekable, declining).error, "");
        EXPECT_EQ(declining.events[2], "lset(32,1,2)");
        EXPECT_EQ(declining.events[3], "/lset");
    }
    // BER item lengths in another form than the set's: the form changes before the item and back.
    Bytes set;
    Append(set, Key({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x03}));
    // The set's length 7 covers a one-octet tag, the four length octets 83 00 00 02 and two value
    // bytes. Lengths inside the set count as form changes too, so the short length of the next
    // packet brings form(1) again.
    Append(set, {0x07, 0x01, 0x83, 0x00, 0x00, 0x02, 0xAA, 0xBB});
    const Bytes bytes = set + Item(kItem, {0x00}, 0);
    Recorder handler;
    EXPECT_EQ(Read(bytes, true, handler).error, "");
    EXPECT_EQ(handler.Joined(), "startStream(1) form(1) lset(7,0,0) form(131) litem(1,2) value(2) /litem /lset form(1) item(" +
                                    Text(kItem) + ",0) /item endStream(0)");
}

TEST(KLVReader, VariableLengthPacksWrappersLabelsFixedPacks) {
    Bytes bytes;
    Append(bytes, Key({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x44}));
    // Each pack item is a two-octet length and its value, so (2 + 2) + (2 + 1) = 7 bytes. Pack
    // items carry no tag.
    Append(bytes, {0x07, 0x00, 0x02, 0xAA, 0xBB, 0x00, 0x01, 0xCC});
    Append(bytes, Key({0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01}));  // a label: no length, no value
    Append(bytes, Key({0x06, 0x0E, 0x2B, 0x34, 0x03, 0x02}));
    Append(bytes, {0x01, 0xDD});
    Append(bytes, Key({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05}));
    Append(bytes, {0x02, 0xEE, 0xFF});
    for (bool seekable : {true, false}) {
        Recorder handler;
        EXPECT_EQ(Read(bytes, seekable, handler).error, "");
        EXPECT_EQ(handler.Joined(), "startStream(1) form(1) vpack(7,2) pitem(2) value(2) /pitem pitem(1) value(1) /pitem "
                                    "/vpack label(" + Text(Key({0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01})) +
                                    ") /label wrapper(1,0) value(1) /wrapper fpack(2) value(2) /fpack endStream(0)");
        EXPECT_EQ(handler.positions[10], 16 + 1 + 7 + 16);  // the label
        // The values joined in order show that no length octet or key byte slipped into a value.
        EXPECT_EQ(handler.values, (Bytes{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}));
    }
    Bytes pack;
    Append(pack, Key({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x44}));
    // The pack claims 4 bytes, but its one item takes 2 + 3 = 5. The packet added below gives that
    // item a byte to run into, so the complaint is about the length and not about the end of the
    // data.
    Append(pack, {0x04, 0x00, 0x03, 0xAA, 0xBB});
    Recorder handler;
    EXPECT_EQ(Read(pack + Item(kItem, {0}, 0), true, handler).error, "incorrect variable length pack length");
}

// The length is given apart from the items, so that the caller can claim too little.
Bytes UniversalSet(std::initializer_list<int> length, const Bytes& items) {
    Bytes set;
    Append(set, Key({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x01}));
    Append(set, length);
    return set + items;
}

TEST(KLVReader, UniversalSetsNestWholePackets) {
    const Bytes items = Item(kItem, {0x03}, 3) + Item(kItem, {0x0D}, 13);  // 20 and 30 bytes
    for (bool seekable : {true, false}) {
        Recorder handler;
        EXPECT_EQ(Read(UniversalSet({50}, items), seekable, handler).error, "");
        EXPECT_EQ(handler.Joined(), "startStream(1) form(1) uset(50) item(" + Text(kItem) + ",3) value(3) /item item(" +
                                        Text(kItem) + ",13) value(13) /item /uset endStream(0)");
        Recorder shortSet;
        // One byte less than the 50 the two packets take: the second packet starts inside the set
        // and ends outside it.
        EXPECT_EQ(Read(UniversalSet({49}, items), seekable, shortSet).error, "incorrect universal set length");
    }
}

// A universal set in a universal set ... 40 deep: refused at depth 32 before any big stack or
// allocation.
TEST(KLVReader, DeepUniversalSetsAreRefused) {
    // Builds from the inside out, because each header needs the size of what it encloses. The
    // empty item has 17 bytes and each level adds 20, so the outermost of 40 sets encloses 17 + 39
    // * 20 = 797 bytes and is written as 83 00 03 1D.
    auto nested = [](int depth) {
        Bytes inner = Item(kItem, {0x00}, 0);
        for (int i = 0; i < depth; ++i) {
            Bytes outer;
            Append(outer, Key({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x01}));
            Append(outer, {0x83, int(inner.size() >> 16), int((inner.size() >> 8) & 0xFF), int(inner.size() & 0xFF)});
            inner = outer + inner;
        }
        return inner;
    };
    for (bool seekable : {true, false}) {
        Recorder ok;
        // 32 sets around an item are still read, so the limit does not cut into this depth.
        EXPECT_EQ(Read(nested(32), seekable, ok).error, "");
        Recorder deep;
        const Outcome outcome = Read(nested(40), seekable, deep);
        EXPECT_EQ(outcome.error, "universal set nesting too deep");
        EXPECT_EQ(outcome.id, klvutil::conditionId(0x4b, 0, 1));
        EXPECT_EQ(deep.events.back(), "endStream(1)");
    }
}

// A packet announced past the end of a file fails before its start event; on a pipe the read
// fails where the bytes run out. A 2^60 length allocates nothing big either way.
TEST(KLVReader, PacketsPastTheEndFail) {
    // The second packet announces 0x000100 = 256 bytes and has 100. The first one is complete, so
    // its events show that the failure belongs to the second alone.
    const Bytes cut = Item(kItem, {0x01}, 1) + Item(kItem, {0x83, 0x00, 0x01, 0x00}, 100);
    Bytes huge = Item(kItem, {0x01}, 1);
    Append(huge, kItem);
    // Eight octets follow 0x88, the first being 0x10, which makes 0x10 << 56 = 2^60.
    Append(huge, {0x88, 0x10, 0, 0, 0, 0, 0, 0, 0});
    AppendZeros(huge, 10);
    for (const Bytes& bytes : {cut, huge}) {
        // Wanted values are read and unwanted ones skipped; both ways have to notice the missing
        // bytes.
        for (bool wanted : {true, false}) {
            Recorder handler;
            handler.answer = wanted;
            const Outcome outcome = Read(bytes, true, handler);
            EXPECT_EQ(outcome.error, "unsuccessful read()");
            EXPECT_EQ(outcome.id, klvutil::conditionId(0x4a, 0, 1));
            ASSERT_EQ(outcome.reports.size(), 1u);
            EXPECT_EQ(outcome.reports[0].kind, "fatalError");
            size_t starts = 0;
            // Counts events that begin with "item("; a local item begins with "litem(" and does
            // not match at position 0.
            for (const auto& e : handler.events) starts += e.rfind("item(", 0) == 0;
            EXPECT_EQ(starts, 1u) << handler.Joined();  // no start event for the second packet
            EXPECT_EQ(handler.events.back(), "endStream(1)");

            Recorder piped;
            piped.answer = wanted;
            const Outcome pipe = Read(bytes, false, piped);
            // A pipe cannot be measured beforehand, so the failing call names the way taken:
            // read() for a wanted value and ignore() for a skipped one.
            EXPECT_EQ(pipe.error, wanted ? "unsuccessful read()" : "unsuccessful ignore()");
            EXPECT_EQ(pipe.id, klvutil::conditionId(0x4a, 0, 1));
            EXPECT_EQ(piped.events.back(), "endStream(1)");
        }
    }
    // Local items past the end of their file.
    Bytes set;
    Append(set, Key({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53}));
    // The set's 8 bytes are all there, so the set starts. Its item claims 0xFFF0 = 65520 bytes
    // with 4 left, so the failure comes before a litem event.
    Append(set, {0x08, 0x3C, 0x0A, 0xFF, 0xF0});
    AppendZeros(set, 4);
    Recorder handler;
    EXPECT_EQ(Read(set, true, handler).error, "unsuccessful read()");
    EXPECT_EQ(handler.events[2], "lset(8,1,2)");
    EXPECT_EQ(handler.events[3], "endStream(1)");
}

TEST(KLVReader, StopPositions) {
    // Each packet has 16 + 1 + 4 = 21 bytes, so the packets end at 21, 42 and 63.
    const Bytes bytes = Item(kItem, {0x04}, 4) + Item(kItem, {0x04}, 4) + Item(kItem, {0x04}, 4);
    struct Case {
        std::streamoff stop;
        size_t items;
    };
    // A packet that begins before the stop is read whole: a stop at 30 lies in the second packet
    // and gives two items. A stop at 21 is the start of the second, which is then left unread. A
    // stop past the end, such as 1000, is no error.
    for (const Case c : {Case{30, 2}, Case{21, 1}, Case{42, 2}, Case{-1, 3}, Case{1000, 3}}) {
        for (bool seekable : {true, false}) {
            Recorder handler;
            std::streamoff end = 0;
            EXPECT_EQ(Read(bytes, seekable, handler, c.stop, &end).error, "");
            size_t items = 0;
            for (const auto& e : handler.events) items += e == "/item";
            EXPECT_EQ(items, c.items) << c.stop;
            // The stream is left at a packet boundary, even where the stop lies inside a packet.
            if (seekable) { EXPECT_EQ(end, std::streamoff(21 * c.items)); }
        }
    }
}

TEST(KLVReader, ParseErrorReachesTheErrorHandlerBeforeEndStream) {
    // Both handlers write into this one list, as two separate lists could not show which of them
    // was called first.
    std::vector<std::string> order;
    struct Errors : ErrorRecorder {
        std::vector<std::string>* order;
        void fatalError(const MXFUID&, const std::string& m) override { order->push_back("fatal " + m); }
        void endDocument() override { order->push_back("endDocument"); }
    } errors;
    errors.order = &order;
    struct Handler : DullKLVHandler {
        std::vector<std::string>* order;
        void endStream(bool aborted) override { order->push_back(aborted ? "endStream(1)" : "endStream(0)"); }
    } handler;
    handler.order = &order;
    const Bytes bytes = Item(kItem, {0x80}, 0);
    MemoryStream in(bytes, true);
    GenericKLVReader reader(&handler);
    reader.setErrorHandler(&errors);
    EXPECT_THROW(reader.read(in), klvutil::parse_error);
    EXPECT_EQ(order, (std::vector<std::string>{"fatal invalid BER long form - 0x80", "endStream(1)", "endDocument"}));

    // A reader without handlers is a mistake in the calling code, so it throws an assertion
    // failure and not a parse error.
    GenericKLVReader bare;
    EXPECT_THROW(bare.read(in), util::assertion_failure);
    EXPECT_THROW(bare.getErrorHandler(), util::assertion_failure);
}

// An exception other than a parse error is not reported, but the chain still ends aborted.
TEST(KLVReader, HandlerExceptionsPassThroughUnreported) {
    struct Throwing : Recorder {
        bool startIndividualItem(const KLVKey& key, uint64_t length, unsigned char*& buffer) override {
            // Records before throwing, so the start is in the event list although the packet has
            // no end event.
            Recorder::startIndividualItem(key, length, buffer);
            throw std::logic_error("handler gave up");
        }
    } handler;
    const Outcome outcome = Read(Item(kItem, {0x01}, 1), true, handler);
    EXPECT_EQ(outcome.error, "handler gave up");
    EXPECT_TRUE(outcome.reports.empty());
    EXPECT_EQ(handler.events.back(), "endStream(1)");
}

// Byte 7 of the key holds the version; the rest stays that of the fill item key.
KLVKey FillKey(int version) {
    KLVKey key = KLVFillItemKey;
    key[7] = static_cast<unsigned char>(version);
    return key;
}

TEST(KLVReader, FillItemKeyVersions) {
    struct Case {
        int version;
        long word;
        size_t warnings;
    };
    // With a stream word of 0 the versions 1 and 2 are accepted, while 3 and 0 bring a warning.
    // With the word 2, version 2 is accepted; with the word 1 it is not.
    const Case cases[] = {{2, 0, 0}, {2, 2, 0}, {2, 1, 1}, {1, 0, 0}, {3, 0, 1}, {0, 0, 1}};
    for (const Case& c : cases) {
        // Three fill items in each stream, so a warning for every item would give three reports
        // where one is expected.
        const Bytes bytes = Item(FillKey(c.version), {0x01}, 1) + Item(FillKey(c.version), {0x00}, 0) +
                            Item(FillKey(c.version), {0x00}, 0);
        MemoryStream in(bytes, true);
        // The word travels with the stream, so it has to be set before the reader starts on it.
        klvutil::set_stream_word(in, c.word);
        Recorder handler;
        ErrorRecorder errors;
        GenericKLVReader reader(&handler);
        reader.setErrorHandler(&errors);
        reader.read(in);
        // ASSERT and not EXPECT, because the lines below index the first report.
        ASSERT_EQ(errors.reports.size(), c.warnings) << c.version << " " << c.word;
        if (c.warnings) {
            EXPECT_EQ(errors.reports[0].kind, "warning");
            EXPECT_EQ(errors.reports[0].id, klvutil::conditionId(0x4b, 0, 4));
            EXPECT_EQ(errors.reports[0].message, "unexpected fill item key version" + klvutil::hexByteSuffix(c.version));
            EXPECT_EQ(handler.events[2], "item(" + Text(FillKey(c.version)) + ",1)") << "key passed on unchanged";
            EXPECT_EQ(handler.positions[2], 17) << "warned at the first start event";
        }
    }
    // A new stream warns again; without an error handler nothing is reported.
    Recorder handler;
    KLVFillItemKeyFilter filter(&handler, 1);
    ErrorRecorder errors;
    filter.setErrorHandler(&errors);
    unsigned char* slot = nullptr;
    for (int stream = 0; stream < 2; ++stream) {
        filter.startStream(true);
        // Three items in each of two streams bring two reports: startStream alone rearms the
        // warning, as no endStream is sent here.
        for (int i = 0; i < 3; ++i) filter.startIndividualItem(FillKey(3), 0, slot);
    }
    EXPECT_EQ(errors.reports.size(), 2u);
    EXPECT_EQ(klvutil::hexByteSuffix(0), " - 0x00");
}

TEST(KLVReader, FindKeyPrefix) {
    const Bytes bytes = {0x00, 0x06, 0x0E, 0x2B, 0x34, 0x01};
    for (bool seekable : {true, false}) {
        MemoryStream none(bytes, seekable);
        // The second argument limits how many bytes may be passed over before the prefix. It
        // begins at offset 1 here, so 0 misses it and 1 finds it.
        EXPECT_FALSE(klvutil::findKeyPrefix(none, 0));
        MemoryStream one(bytes, seekable);
        EXPECT_TRUE(klvutil::findKeyPrefix(one, 1));
        // After a hit the stream stands on the first prefix byte, ready for a whole key to be
        // read, even where seeking is refused.
        EXPECT_EQ(one.get(), 0x06);
        // The match breaks twice, at offset 1 and at offset 4, and each time the byte that breaks
        // it is 0x06, which may itself begin the prefix. A search that dropped that byte would
        // miss the one at offset 4.
        const Bytes restarted = {0x06, 0x06, 0x0E, 0x2B, 0x06, 0x0E, 0x2B, 0x34};
        MemoryStream any(restarted, seekable);
        EXPECT_TRUE(klvutil::findKeyPrefix(any, -1));
        EXPECT_EQ(any.get(), 0x06);
        EXPECT_EQ(any.get(), 0x0E);
        const Bytes three = {0x06, 0x0E, 0x2B};
        MemoryStream missing(three, seekable);
        // Without a limit the search ends with the data; three of the four bytes are no match, and
        // the stream keeps both its eof and its fail state.
        EXPECT_FALSE(klvutil::findKeyPrefix(missing, -1));
        EXPECT_TRUE(missing.eof() && missing.fail());
    }
}

}  // namespace
