/*
 * Checks the sending side: the writer that turns events into bytes, the coding functions that send
 * whole packets as events, and the handlers that stand between them to count, fill, forward or
 * verify. The writer expects startStream, then a BER length form, then packets, then endStream,
 * and a call out of order fails an assertion whose text Failure returns. Results are read from the
 * output bytes or from a Recorder at the end of the chain. The filling tests put a monitor behind
 * the filler, whose byte count reaches the filler as its locator.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "klv_test_support.h"
#include "trelkit/klv/ber.h"
#include "trelkit/klv/elements.h"
#include "trelkit/klv/filters.h"
#include "trelkit/klv/positions.h"
#include "trelkit/klv/reader.h"
#include "trelkit/klv/util.h"
#include "trelkit/klv/writer.h"

namespace {

using namespace klv_test;

const KLVKey kItem = Key({0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02});
// The last byte, 0x53, stands for two-octet tags and two-octet lengths, so calls for this set have
// to pass the types 1 and 2.
const KLVKey kSet53 = Key({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53});

Bytes Written(const std::ostringstream& out) {
    // Kept in a variable because begin() and end() have to come from one string, and str() makes a
    // new one at each call.
    const std::string s = out.str();
    return Bytes(s.begin(), s.end());
}

// `n` may be at most the size of `bytes`.
Bytes Tail(const Bytes& bytes, size_t n) { return Bytes(bytes.end() - static_cast<long>(n), bytes.end()); }

TEST(KLVWriter, BERLengths) {
    std::ostringstream out;
    GenericKLVWriter writer(out);
    unsigned char* slot = nullptr;
    EXPECT_EQ(Failure([&] { writer.startIndividualItem(kItem, 5, slot); }), "assertion failure: has started");
    writer.startStream(true);
    // A started stream is not enough: without a length form the writer cannot encode the item's
    // length. The refused call leaves it usable, as the same item is accepted after the form is
    // set.
    EXPECT_EQ(Failure([&] { writer.startIndividualItem(kItem, 5, slot); }), "assertion failure: long form");
    writer.changeBERLengthForm(0x83);
    EXPECT_TRUE(writer.startIndividualItem(kItem, 5, slot));
    // The writer offers no memory, so the value has to come through value().
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(Tail(Written(out), 4), (Bytes{0x83, 0, 0, 5}));

    // A null `failure` means that the length is written and `bytes` is what it looks like. 0x81
    // leaves one octet for the length, so 255 fits and 256 does not, while 0x88 holds the largest
    // 64-bit value.
    struct Case {
        uint8_t form;
        uint64_t length;
        const char* failure;
        Bytes bytes;
    };
    const Case cases[] = {
        {0x01, 127, nullptr, {0x7F}},
        {0x01, 128, "valid short form length", {}},
        {0x81, 255, nullptr, {0x81, 0xFF}},
        {0x81, 256, "enough subsequent octets", {}},
        {0x88, ~uint64_t(0), nullptr, {0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {0x89, 1, "valid long form", {}},
    };
    for (const Case& c : cases) {
        std::ostringstream o;
        GenericKLVWriter w(o);
        w.startStream(true);
        // Stands outside Failure, so 0x89 has to be accepted here and refused only when a length
        // is written. 0x80 is refused as soon as it is set, as the check after the loop shows.
        w.changeBERLengthForm(c.form);
        const std::string failure = Failure([&] { w.writeBERLength(c.length); });
        if (c.failure) {
            EXPECT_EQ(failure, std::string("assertion failure: ") + c.failure);
        } else {
            EXPECT_EQ(failure, "");
            EXPECT_EQ(Written(o), c.bytes);
        }
    }
    EXPECT_EQ(Failure([&] { writer.changeBERLengthForm(0x80); }), "assertion failure: valid form");
    EXPECT_EQ(Failure([&] { writer.startStream(true); }), "assertion failure: has not started");
    writer.endStream(false);
    EXPECT_EQ(Failure([&] { writer.endStream(false); }), "assertion failure: has started");
    // The stream has ended, so this call gets past the check for a second start and is refused for
    // its argument.
    EXPECT_EQ(Failure([&] { writer.startStream(false); }), "assertion failure: unbuffered output is possible");
}

TEST(KLVWriter, LocalSetsAndItems) {
    std::ostringstream out;
    GenericKLVWriter writer(out);
    writer.startStream(true);
    writer.changeBERLengthForm(0x83);
    // The types have to agree with the sixth key byte: 0x53 means 1 and 2, so 0 and 0 are refused.
    EXPECT_EQ(Failure([&] { writer.startLocalSet(kSet53, 4, 0, 0); }),
              "assertion failure: correct local item type and length");
    EXPECT_EQ(Failure([&] { writer.startLocalSet(kItem, 4, 1, 2); }), "assertion failure: valid local set key");
    // Empties the output, so the bytes compared below come from the accepted set and not from the
    // refused calls above.
    out.str("");
    // 20 is 2 tag octets, 2 length octets and 16 value bytes.
    writer.startLocalSet(kSet53, 20, 1, 2);
    unsigned char* slot = nullptr;
    writer.startLocalItem(0x3C0A, 16, slot);
    EXPECT_EQ(Tail(Written(out), 4), (Bytes{0x3C, 0x0A, 0x00, 0x10}));
    // Two octets end at 0xFFFF, so 0x10000 is one too many for the tag here and for the length in
    // the next check.
    EXPECT_EQ(Failure([&] { writer.startLocalItem(0x10000, 1, slot); }), "assertion failure: enough octets");
    EXPECT_EQ(Failure([&] { writer.startLocalItem(1, 0x10000, slot); }), "assertion failure: enough octets");

    // Set lengths of the coding functions: tag + length field + value per item.
    Recorder recorder;
    klvutil::codeLocalSet(recorder, kSet53, {{0x0101, Bytes(4)}, {0x0102, Bytes(16)}}, 0x83);
    // (2 + 2 + 4) + (2 + 2 + 16) = 28.
    EXPECT_EQ(recorder.events[0], "lset(28,1,2)");
    Recorder ber;
    klvutil::codeLocalSet(ber, Key({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x03}), {{1, Bytes(4)}, {2, Bytes()}}, 0x83);
    // Here tags and lengths are BER coded. A small tag takes one octet and a length in form 0x83
    // takes four, so (1 + 4 + 4) + (1 + 4 + 0) = 14. The empty item sends no value event.
    EXPECT_EQ(ber.Joined(), "lset(14,0,0) litem(1,4) value(4) /litem litem(2,0) /litem /lset");
    // The form is checked even when the set has no items whose length would need it.
    EXPECT_EQ(Failure([&] { klvutil::codeLocalSet(ber, Key({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x03}), {}, 0x80); }),
              "assertion failure: valid BER length form");
    Recorder pack;
    klvutil::codeVariableLengthPack(pack, Key({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x44}), {Bytes(3), Bytes()}, 0x83);
    // (2 + 3) + (2 + 0) = 7: pack items have a length and no tag.
    EXPECT_EQ(pack.Joined(), "vpack(7,2) pitem(3) value(3) /pitem pitem(0) /pitem /vpack");
    Recorder declined;
    // A declined packet still gets its end event, and its items or value are left out. A null
    // pointer is accepted with a length of 0.
    declined.answer = false;
    klvutil::codeFixedLengthPack(declined, Key({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05}), Bytes(8));
    klvutil::codeIndividualItem(declined, kItem, nullptr, 0);
    EXPECT_EQ(declined.Joined(), "fpack(8) /fpack item(" + Text(kItem) + ",0) /item");
}

TEST(KLVWriter, FillItemKeyVersionFromTheStreamWord) {
    for (long word : {0L, 2L}) {
        std::ostringstream out;
        klvutil::set_stream_word(out, word);
        GenericKLVWriter writer(out);
        writer.startStream(true);
        writer.changeBERLengthForm(1);
        klvutil::codeIndividualItem(writer, KLVFillItemKey, nullptr, 0);
        klvutil::codeIndividualItem(writer, kItem, nullptr, 0);
        const Bytes bytes = Written(out);
        // The version written depends on the stream word and not on the key passed in: 0 gives
        // 0x01 and 2 gives 0x02.
        EXPECT_EQ(bytes[7], word == 0 ? 0x01 : 0x02);
        // The fill item takes 16 + 1 bytes, so the second key begins at 17.
        EXPECT_EQ(bytes[17 + 7], kItem[7]) << "other keys are written unchanged";
    }
}

// What a writer writes, a reader reads back as the same events.
TEST(KLVWriter, CodedPacketsReadBack) {
    std::ostringstream out;
    GenericKLVWriter writer(out);
    writer.startStream(true);
    writer.changeBERLengthForm(0x83);
    klvutil::codeLocalSet(writer, kSet53, {{0x3C0A, Bytes(16, 1)}, {0x3B02, Bytes(8, 2)}}, 0x83);
    // This pack's 0x04 stands for BER lengths, so its item takes 4 + 3 = 7 bytes. The same item
    // with 0x44 would take 2 + 3.
    klvutil::codeVariableLengthPack(writer, Key({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x04}), {Bytes(3, 3)}, 0x83);
    // From here on a length takes one octet. The change has to reach the copy as an event, or the
    // two outputs would differ.
    writer.changeBERLengthForm(1);
    klvutil::codeFixedLengthPack(writer, Key({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05}), Bytes(2, 4));
    writer.endStream(false);
    const Bytes bytes = Written(out);
    // The local set has a header of 20 and a content of 32, the pack 20 and 7, and the fixed pack
    // 17 and 2, together 98 bytes.
    EXPECT_EQ(bytes.size(), 20u + 32 + 20 + 7 + 17 + 2);

    std::ostringstream copy;
    GenericKLVWriter second(copy);
    MemoryStream in(bytes, false);
    // The second writer is the reader's handler, so each event read is encoded again at once.
    // Equal bytes mean that keys, lengths, forms and values all survive the round trip, here
    // without seeking.
    GenericKLVReader reader(&second);
    reader.read(in);
    EXPECT_EQ(Written(copy), bytes);
}

TEST(KLVMonitor, CountsWhatTheEventsStandFor) {
    for (bool wanted : {true, false}) {
        Recorder sink;
        sink.answer = wanted;
        KLVMonitor monitor(&sink);
        // Until a form has been reported, the monitor cannot know how many octets a length takes.
        EXPECT_EQ(Failure([&] { monitor.getBERLengthSize(); }), "assertion failure: BER length form has been reported");
        monitor.startStream(true);
        EXPECT_EQ(sink.locator, monitor.getLocator());
        monitor.changeBERLengthForm(0x83);
        unsigned char* slot = nullptr;
        const Bytes ten(10);
        // The value is sent only when wanted, yet the position below is the same both ways.
        if (monitor.startIndividualItem(kItem, 10, slot)) monitor.value(ten.data(), 10);
        monitor.endIndividualItem(kItem);
        // 16 + 4 + 10: at the end event the position covers the value even if it was never sent.
        EXPECT_EQ(sink.positions.back(), 30);

        monitor.resetPosition();
        klvutil::codeLocalSet(monitor, kSet53, {{1, Bytes(4)}, {2, Bytes(16)}}, 0x83);
        // Counted from 0 again: 20 for the header and (2 + 2 + 4) + (2 + 2 + 16) = 28 for the
        // items.
        EXPECT_EQ(sink.positions.back(), 48);
        monitor.endStream(false);
        EXPECT_EQ(Failure([&] { monitor.startStream(false); }), "assertion failure: accurate monitoring is possible");
    }
}

TEST(KLVTeller, EndOfStreamKeepsItsFlagAndPosition) {
    const Bytes bytes = {1, 2, 3};
    MemoryStream in(bytes, true);
    Recorder sink;
    KLVTeller teller(in, &sink);
    teller.startStream(true);
    EXPECT_EQ(sink.positions.back(), 0);
    char got[4];
    // Asks for one byte more than there is, which sets both eof and fail.
    in.read(got, 4);
    ASSERT_TRUE(in.eof());
    // Leaves eof alone. On such a stream a plain tellg() fails and sets the fail bit, so the
    // teller has to work around the flag to get 3 and then put it back.
    in.clear(std::ios_base::eofbit);
    teller.endStream(false);
    EXPECT_EQ(sink.positions.back(), 3);
    EXPECT_TRUE(in.eof());
    in.setstate(std::ios_base::badbit);
    teller.changeBERLengthForm(1);
    // A stream gone bad has no position to tell, and the event is passed on with -1.
    EXPECT_EQ(sink.positions.back(), -1);
}

// In mode 0 the fill goes up to the next multiple of `alignment`, in mode 1 up to exactly `padded`
// bytes. `used` is what the item takes before filling, and `fillValue` is the length of the fill
// item's value without its key and length octets.
struct FillCase {
    uint8_t form;
    int mode;
    uint64_t alignment;
    uint64_t padded;
    uint64_t used;
    int64_t fillValue;  // -1: no fill item
    const char* failure;
};

// A filler in front of a monitor in front of a writer, as the coders use them.
TEST(KLVFiller, FillsToAnAlignmentOrALength) {
    // With form 0x83 a fill item needs at least 16 + 4 = 20 bytes. After 100 bytes, 512 - 100 - 20
    // = 392. After 500, the 12 bytes left are too few, so it fills to 1024: 1024 - 500 - 20 = 504.
    // After 492 exactly 20 are left and the value is empty. In mode 1 there is no next boundary,
    // so 19 bytes left fail. With form 0x01 the value would be 512 - 100 - 17 = 395, above the
    // short form's 127.
    const FillCase cases[] = {
        {0x83, 0, 512, 0, 100, 392, nullptr},  {0x83, 0, 512, 0, 500, 504, nullptr},
        {0x83, 0, 512, 0, 492, 0, nullptr},    {0x83, 0, 512, 0, 512, -1, nullptr},
        {0x83, 0, 0, 0, 100, -1, nullptr},     {0x83, 1, 0, 1000, 980, 0, nullptr},
        {0x83, 1, 0, 1000, 981, -1, "achievable padded length"},
        {0x83, 1, 0, 1000, 1000, -1, nullptr}, {0x84, 0, 512, 0, 100, 391, nullptr},
        {0x01, 0, 512, 0, 100, -1, "valid short form length"},
    };
    for (const FillCase& c : cases) {
        std::ostringstream out;
        GenericKLVWriter writer(out);
        KLVMonitor monitor(&writer);
        KLVFiller filler(&monitor);
        // The filler learns from this locator how many bytes have gone through the monitor behind
        // it.
        filler.setLocator(monitor.getLocator());
        filler.setFilling(c.mode, c.alignment, c.padded);
        filler.startStream(true);
        filler.changeBERLengthForm(0x83);
        filler.startFilledItem();
        // One item of `used` bytes: key, 4 length octets, value.
        const Bytes value(c.used - 20);
        klvutil::codeIndividualItem(filler, kItem, value.data(), value.size());
        // The item keeps its four length octets, and the form under test applies to the fill item
        // alone.
        filler.changeBERLengthForm(c.form);
        const std::string failure = Failure([&] { filler.endFilledItem(); });
        SCOPED_TRACE(testing::Message() << "used " << c.used << " mode " << c.mode);
        if (c.failure) {
            EXPECT_EQ(failure, std::string("assertion failure: ") + c.failure);
            continue;
        }
        EXPECT_EQ(failure, "");
        const Bytes bytes = Written(out);
        // Leaves before the modulo below, which would divide by zero for the case without an
        // alignment.
        if (c.fillValue < 0) {
            EXPECT_EQ(bytes.size(), c.used);
            continue;
        }
        const size_t overhead = klvutil::fillItemOverhead(c.form);
        EXPECT_EQ(bytes.size(), c.used + overhead + static_cast<size_t>(c.fillValue));
        EXPECT_TRUE(std::equal(KLVFillItemKey.bytes, KLVFillItemKey.bytes + 16, bytes.begin() + static_cast<long>(c.used)));
        if (c.mode == 1) { EXPECT_EQ(bytes.size(), c.padded); }
        if (c.mode != 1) { EXPECT_EQ(bytes.size() % c.alignment, 0u); }
    }
    KLVFiller filler;
    // 1000 is 512 + 488 and so no multiple. In mode 0 the padded length is not used, and the same
    // numbers pass.
    EXPECT_EQ(Failure([&] { filler.setFilling(1, 512, 1000); }), "assertion failure: padded length is multiple of alignment");
    EXPECT_EQ(Failure([&] { filler.setFilling(0, 512, 1000); }), "");
    EXPECT_EQ(Failure([&] { filler.getLocator(); }), "assertion failure: locator is present");
    EXPECT_EQ(Failure([&] { filler.endFilledItem(); }), "assertion failure: in filled item");
    // 16 key bytes plus the length octets of the form: 1, 4 or 5.
    EXPECT_EQ(klvutil::fillItemOverhead(1), 17u);
    EXPECT_EQ(klvutil::fillItemOverhead(0x83), 20u);
    EXPECT_EQ(klvutil::fillItemOverhead(0x84), 21u);
}

TEST(KLVStreamPadder, AWholeStreamToItsLength) {
    std::ostringstream out;
    GenericKLVWriter writer(out);
    KLVMonitor monitor(&writer);
    KLVStreamPadder padder(&monitor);
    padder.setLocator(monitor.getLocator());
    padder.setFilling(1, 512, 8192);
    padder.changeBERLengthForm(0x83);
    padder.startStream(true);
    // The set takes 20 + 20 = 40 bytes. At endStream the padder adds a fill item of 20 + 8132
    // bytes to reach 8192.
    klvutil::codeLocalSet(padder, kSet53, {{0x3C0A, Bytes(16)}}, 0x83);
    padder.endStream(false);
    EXPECT_EQ(out.str().size(), 8192u);
    // The padder lets go of its locator at the end of the stream, so another stream needs
    // setLocator again.
    EXPECT_EQ(Failure([&] { padder.getLocator(); }), "assertion failure: locator is present");
}

TEST(KLVFilters, ForwardingAndActions) {
    Recorder sink;
    struct Counting : ActionKLVFilter {
        using ActionKLVFilter::ActionKLVFilter;
        int before = 0, after = 0;
        void beforeEvent() override { ++before; }
        void afterEvent() override { ++after; }
    } action(&sink);
    // Asks target() for the next handler and stores none itself. `to` has to be set before the
    // first event.
    struct Forwarding : KLVForwarder {
        KLVHandler* to;
        KLVHandler* target() override { return to; }
    } forwarder;
    forwarder.to = &action;
    // Events go from `dull` through `forwarder` and `action` to `sink`, so each kind of filter
    // passes on the same calls.
    DullKLVFilter dull(&forwarder);
    InputLocator locator;
    dull.setLocator(&locator);
    EXPECT_EQ(sink.locator, &locator);
    dull.startStream(true);
    klvutil::codeLocalSet(dull, kSet53, {{1, Bytes(2)}}, 0x83);
    unsigned char* slot = nullptr;
    sink.answer = false;
    // The answer of the last handler has to come back through all three filters, or the caller
    // would send a value nobody wants.
    EXPECT_FALSE(dull.startWrapper(kItem, 3, true, slot));
    dull.endWrapper(kItem);
    dull.endStream(false);
    EXPECT_EQ(sink.Joined(), "startStream(1) lset(6,1,2) litem(1,2) value(2) /litem /lset wrapper(3,1) /wrapper endStream(0)");
    // One for each of the nine events in the text above; passing on the locator is not counted.
    EXPECT_EQ(action.before, 9);
    EXPECT_EQ(action.after, 9);

    DullKLVFilter none;
    EXPECT_EQ(Failure([&] { none.startStream(true); }), "assertion failure: handler is present");
}

TEST(KLVElements, CodingBitsOfKeys) {
    // Rows hold the key byte, the tag type and the length type. The length type is the byte
    // shifted right by 5; bits 3 and 4 give the tag type, where 0, 2 and 3 stand for 0, 1 and 2.
    // So 0x53 = 0101 0011 has length type 2 and tag type 1. A 1 in those two bits is refused, as
    // in 0x0B.
    const int local[12][3] = {{0x03, 0, 0}, {0x13, 1, 0}, {0x1B, 2, 0}, {0x23, 0, 1}, {0x33, 1, 1}, {0x3B, 2, 1},
                              {0x43, 0, 2}, {0x53, 1, 2}, {0x5B, 2, 2}, {0x63, 0, 3}, {0x73, 1, 3}, {0x7B, 2, 3}};
    int accepted = 0;
    for (int b = 0; b < 256; ++b) {
        try {
            const auto coding = klvutil::localSetCoding(Key({0x06, 0x0E, 0x2B, 0x34, 0x02, b}));
            const auto* row = std::find_if(std::begin(local), std::end(local), [&](const int* r) { return r[0] == b; });
            // Stops before `row` is used when a byte outside the table was accepted.
            ASSERT_NE(row, std::end(local)) << b;
            EXPECT_EQ(int(coding.tagType), (*row)[1]);
            EXPECT_EQ(int(coding.lengthType), (*row)[2]);
            ++accepted;
        } catch (const klvutil::parse_error& failure) {
            EXPECT_EQ(failure.what(), "invalid local set type" + klvutil::hexByteSuffix(uint8_t(b)));
        }
    }
    // The loop checks accepted bytes against the table; this count makes sure that no row of the
    // table was refused.
    EXPECT_EQ(accepted, 12);
    EXPECT_EQ(klvutil::variableLengthPackCoding(Key({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x64})), 3u);
    EXPECT_TRUE(klvutil::wrapperKind(Key({0x06, 0x0E, 0x2B, 0x34, 0x03, 0x01})));
    // A fifth byte other than 0x03 is no wrapper at all, which is a caller's mistake and not a
    // parse error.
    EXPECT_EQ(Failure([] { klvutil::wrapperKind(Key({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x01})); }),
              "assertion failure: valid wrapper key");
    EXPECT_EQ(Failure([] { klvutil::localTagSize(3); }), "assertion failure: valid tag type");
    // Type 0 is a BER length, whose size depends on the form, so no fixed size can be given.
    EXPECT_EQ(Failure([] { klvutil::lengthSize(0); }), "assertion failure: valid length type");
}

TEST(VerifyingKLVHandler, ChecksHeadersAgainstTheStream) {
    KLVKey stored = kItem;
    stored[7] = 0x02;  // the version byte is not compared
    Bytes bytes;
    Append(bytes, stored);
    Append(bytes, {0x83, 0, 0, 5, 1, 2, 3, 4, 5, 0x44});
    MemoryStream in(bytes, true);
    Recorder inner;
    VerifyingKLVHandler verifier(in, &inner);
    verifier.startStream(true);
    verifier.changeBERLengthForm(0x83);
    unsigned char* slot = nullptr;
    // The header is read from the stream and compared with the announced one. False tells the
    // caller not to send the value, because the verifier has already passed over it: the next byte
    // is the 0x44 behind the five value bytes.
    EXPECT_FALSE(verifier.startIndividualItem(kItem, 5, slot));
    EXPECT_EQ(in.get(), 0x44);
    verifier.endStream(false);
    // Neither the form nor the item is passed to the inner handler, which hears just the start and
    // the end.
    EXPECT_EQ(inner.Joined(), "startStream(1) endStream(0)");

    struct Case {
        Bytes stream;
        KLVKey key;
        uint64_t length;
        std::string failure;
    };
    Bytes longer;
    Append(longer, kItem);
    // Holds the same length 5 in four octets after 0x84, so the form alone is wrong.
    Append(longer, {0x84, 0, 0, 0, 5, 1, 2, 3, 4, 5});
    Bytes otherLength;
    Append(otherLength, kItem);
    Append(otherLength, {0x83, 0, 0, 6, 1, 2, 3, 4, 5, 6});
    Bytes cut;
    Append(cut, kItem);
    // The header matches, but two of the six value bytes are there, so passing over the value has
    // to fail.
    Append(cut, {0x83, 0, 0, 6, 1, 2});
    // Byte 7 differs as well but is not compared; it is byte 8, 0x09 in place of 0x18, that makes
    // this another key.
    const KLVKey other = Key({0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01, 0x09});
    const Case cases[] = {
        {longer, kItem, 5, "Unexpected BER length form"},
        {otherLength, kItem, 5, "Unexpected KLV length, expected 5, actual 6"},
        {bytes, other, 5, "Unexpected KLV Key, expected " + Text(other) + ", actual " + Text(stored)},
        {cut, kItem, 6, "unsuccessful seekg()"},
        {Bytes(10), kItem, 6, "unsuccessful read()"},
    };
    for (const Case& c : cases) {
        MemoryStream s(c.stream, true);
        // Works without an inner handler, and checks headers without a startStream once the form
        // is known.
        VerifyingKLVHandler v(s, nullptr);
        v.changeBERLengthForm(0x83);
        EXPECT_EQ(Failure([&] { v.startIndividualItem(c.key, c.length, slot); }), c.failure);
    }
    // Local items and pack items are accepted only where a set or pack has announced them.
    EXPECT_EQ(Failure([&] { verifier.startLocalItem(1, 1, slot); }), "assertion failure: expected local item");
    EXPECT_EQ(Failure([&] { verifier.startPackItem(1, slot); }), "assertion failure: expected variable length item");
}

}  // namespace
