// The single-value metadata items (relation, device, thumbnail, news, scenario, shooting
// location): every limit at the limit and one past it, the text rule, access after the clip lets
// the item go, handles bound to nothing, the thumbnail's bitmap through an essence service, and
// the records the clip model shares (error record, location identity).
#include <hollin/clip_error.h>
#include <hollin/clip_status.h>
#include <hollin/items.h>
#include <hollin/location_id.h>

#include <mostel/log.h>

#include "MetadataItems.h"
#include "clip_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace kivo_middle_clip_manager {
namespace {

using testing_support::MediaTypeFactory;

using Owner = testing_support::CountedOwner;

// The count is in pieces, not bytes: repeat(kThreeByte, 30) gives 30 characters in 90 bytes. A
// count of 0 gives the empty string.
std::string repeat(const std::string& piece, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += piece;
    return text;
}

const std::string kThreeByte = "\xE3\x81\x82";  // one character, three bytes

// ---- text setters

struct TextField {
    // Doubles as the suffix of the generated test name, so it must be unique among the rows and
    // hold only characters that googletest accepts in a name.
    const char* name;
    // Counted in characters. The byte length of an accepted text may be three times as high, as
    // the three-byte case shows.
    unsigned long limit;
    // The item comes back as its base class with the creator's reference on it; the test gives
    // that up through ReleaseImp.
    std::function<CComponentImp*(CRefer&)> make;
    std::function<long(CComponentImp&, const std::string&)> set;
    std::function<long(CComponentImp&, std::string&)> get;
};

// Hides the concrete item class behind three callables, so that one test body can run over device,
// news, scenario and location items. Imp is deduced from the two member pointers, which must
// therefore belong to the same class.
template <class Imp>
TextField field(const char* name, unsigned long limit, long (Imp::*set)(const std::string&),
                long (Imp::*get)(std::string&)) {
    return {name, limit, [](CRefer& owner) -> CComponentImp* { return new Imp(owner); },
            [set](CComponentImp& item, const std::string& v) {
                // The reference form of dynamic_cast throws std::bad_cast when the item was made
                // by a row of another class, so a mix-up ends the test instead of calling a member
                // on the wrong object.
                return (dynamic_cast<Imp&>(item).*set)(v);
            },
            [get](CComponentImp& item, std::string& v) {
                return (dynamic_cast<Imp&>(item).*get)(v);
            }};
}

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TextField. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const TextField& f, std::ostream* out) { *out << f.name; }

// Each row becomes one run of the test below. A further text value is covered by adding its name,
// its limit in characters and its setter and getter here.
const TextField kTextFields[] = {
    field("Manufacturer", 30, &CDeviceImp::SetManufacturer, &CDeviceImp::GetManufacturer),
    field("DeviceSerialNo", 20, &CDeviceImp::SetSerialNo, &CDeviceImp::GetSerialNo),
    field("ModelName", 30, &CDeviceImp::SetModelName, &CDeviceImp::GetModelName),
    field("Reporter", 30, &CNewsImp::SetReporter, &CNewsImp::GetReporter),
    field("Purpose", 100, &CNewsImp::SetPurpose, &CNewsImp::GetPurpose),
    field("Object", 100, &CNewsImp::SetObject, &CNewsImp::GetObject),
    field("ProgramName", 100, &CScenarioImp::SetProgramName, &CScenarioImp::GetProgramName),
    field("PlaceName", 100, &CShootingLocationImp::SetPlaceName,
          &CShootingLocationImp::GetPlaceName),
};

class TextSetters : public testing::TestWithParam<TextField> {};

// Runs through the life of one value: not set, then a series of accepted and refused texts, then
// cut off. The text "kept" is stored before each case, so a refused text can be told from one that
// was stored or that wiped the old value.
TEST_P(TextSetters, LimitsInCharactersAndTextsXmlCannotCarry) {
    const TextField& f = GetParam();
    Owner* owner = new Owner;
    CComponentImp* item = f.make(*owner);
    std::string out;
    EXPECT_EQ(f.get(*item, out), CLIP_ERR_NOT_SET);

    struct Case {
        const char* what;
        std::string text;
        bool accepted;
    };
    // The lengths follow the row's limit: for 30, thirty letters pass and 31 fail, while thirty
    // three-byte characters pass although they take 90 bytes. Literals such as "\x80" "abc" are
    // split because a hex escape swallows all hex digits after it, and a, b and c are hex digits.
    // The last case is limit + 10 bytes long and malformed from its first byte on.
    const std::vector<Case> cases = {
        {"limit ASCII", std::string(f.limit, 'a'), true},
        {"limit+1 ASCII", std::string(f.limit + 1, 'a'), false},
        {"limit three-byte", repeat(kThreeByte, f.limit), true},
        {"limit+1 three-byte", repeat(kThreeByte, f.limit + 1), false},
        {"two-byte run", repeat("\xC3\xA9", f.limit), true},
        {"empty", "", true},
        {"tab, line feed, return", "a\tb\nc\r", true},
        // Refused although within the byte count: XML 1.0 could not carry them.
        {"continuation byte first", "\x80" "abc", false},
        {"cut character", "ab\xE3\x81", false},
        {"control character", "a\x01" "b", false},
        {"escape", "\x1B[0m", false},
        {"overlong slash", "\xC0\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"U+FFFF", "\xEF\xBF\xBF", false},
        {"long with lead 0x80", "\x80" + std::string(f.limit + 9, 'a'), false},
    };
    const std::string kept = "kept";
    // The baseline must be in place before the loop, since a refused case compares the stored text
    // with it.
    ASSERT_EQ(f.set(*item, kept), CLIP_SUCCESS);
    for (const Case& c : cases) {
        // A new capture for each case, so the record count belongs to this one set call.
        kivo_middle_common::LogCapture capture;
        const long status = f.set(*item, c.text);
        // Taken before the getter runs, so nothing the getter might log is counted against the
        // setter.
        const auto records = capture.Records();
        // Stops the test when the value can't be read, because out would still hold the text of
        // the case before.
        ASSERT_TRUE(f.get(*item, out) == CLIP_SUCCESS) << c.what;
        if (c.accepted) {
            EXPECT_EQ(status, CLIP_SUCCESS) << c.what;
            EXPECT_EQ(out, c.text) << c.what;
            EXPECT_TRUE(records.empty()) << c.what;
            // Puts the baseline back after an accepted text replaced it. Without this the next
            // refused case would find the last accepted text and fail.
            ASSERT_EQ(f.set(*item, kept), CLIP_SUCCESS);
        } else {
            EXPECT_EQ(status, CLIP_ERR_INVALID_ARG) << c.what;
            // A refused set must leave the earlier value readable and unchanged.
            EXPECT_EQ(out, kept) << c.what;
            ASSERT_EQ(records.size(), 1u) << c.what;
            // The message quotes the refused text in full, malformed bytes included. Comparing
            // with the whole string works because no refused case here contains a NUL; the
            // relation test below handles that case.
            EXPECT_EQ(records[0].message, "Invalid argument(arg = \"" + c.text + "\").");
            EXPECT_EQ(records[0].level, 0);
        }
    }

    // From here on the item answers with the access error, even for "x", which is well within the
    // limit, and for the getter, although a value is still stored.
    item->ForbidAccess();
    {
        kivo_middle_common::LogCapture capture;
        EXPECT_EQ(f.set(*item, "x"), CLIP_ERR_ACCESS);
        EXPECT_EQ(f.get(*item, out), CLIP_ERR_ACCESS);
        const auto records = capture.Records();
        // One record for the setter and one for the getter: being cut off is logged on reads as
        // well as on writes.
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].message, "Can't access object.");
    }
    // Gives up the creator's reference on the item first and the one on the owner after it; the
    // other tests keep to the same order.
    item->ReleaseImp();
    owner->Release();
}

// The generator replaces googletest's default numbering with the row's name, so a failure reads
// Items/TextSetters.../Reporter instead of an index that shifts when rows are inserted.
INSTANTIATE_TEST_SUITE_P(Items, TextSetters, testing::ValuesIn(kTextFields),
                         [](const testing::TestParamInfo<TextField>& info) {
                             return std::string(info.param.name);
                         });

// ---- relation

const std::string kUMID(64, 'F');

// The offset comes from the constructor and is readable at once. The other values answer "not set"
// until their setters have run.
TEST(Relation, FreshItemAnswersNotSetExceptOffset) {
    Owner* owner = new Owner;
    auto* relation = new CRelationImp(1234, *owner, 8);
    unsigned long offset = 0;
    EXPECT_EQ(relation->GetOffsetInShot(offset), CLIP_SUCCESS);
    EXPECT_EQ(offset, 1234u);
    std::string text;
    bool flag = false;
    // The lambdas write into text and flag by reference, so both have to be declared before the
    // list and outlive it.
    const std::vector<std::function<long()>> getters = {
        [&] { return relation->GetShotUMID(text); },
        [&] { return relation->GetTopClipName(text); },
        [&] { return relation->GetTopUMID(text); },
        [&] { return relation->GetTopKivoSerialNo(text); },
        [&] { return relation->GetPrevClipName(text); },
        [&] { return relation->GetPrevUMID(text); },
        [&] { return relation->GetPrevKivoSerialNo(text); },
        [&] { return relation->GetPrevContinuousFlag(flag); },
        [&] { return relation->GetNextClipName(text); },
        [&] { return relation->GetNextUMID(text); },
        [&] { return relation->GetNextKivoSerialNo(text); },
    };
    // Asking for a value that was not set is an ordinary answer and leaves no log record, unlike a
    // refused argument or a call on an item that was cut off.
    kivo_middle_common::LogCapture capture;
    for (const auto& get : getters) EXPECT_EQ(get(), CLIP_ERR_NOT_SET);
    EXPECT_TRUE(capture.Records().empty());
    relation->ReleaseImp();
    owner->Release();
}

// UMIDs need exactly 64 characters, clip names exactly the length given to the constructor, and
// serial numbers may have up to 20. The text rule applies on top of the length, so 20 bytes of
// 0xFF fail although their number would fit.
TEST(Relation, SetterLimits) {
    Owner* owner = new Owner;
    // The last constructor argument is the clip-name length this relation accepts: with 6,
    // "0001AB" passes, while "001AB" (5) and "0001ABC" (7) are refused.
    auto* relation = new CRelationImp(0, *owner, 6);
    struct Case {
        const char* what;
        long (CRelationImp::*set)(const std::string&);
        long (CRelationImp::*get)(std::string&);
        std::string value;
        long status;
    };
    // All rows share one relation, and a refused row expects its getter to answer "not set". A
    // refused row must therefore use a value that no accepted row sets: the accepted ones use shot
    // and top values, the refused ones prev and next values. The name with a NUL is built with an
    // explicit length, since the plain constructor would stop at the NUL and leave five
    // characters.
    const Case cases[] = {
        {"shot UMID 64", &CRelationImp::SetShotUMID, &CRelationImp::GetShotUMID, kUMID, 0},
        {"top UMID any characters", &CRelationImp::SetTopUMID, &CRelationImp::GetTopUMID,
         std::string(64, '#'), 0},
        {"prev UMID 63", &CRelationImp::SetPrevUMID, &CRelationImp::GetPrevUMID,
         std::string(63, 'A'), CLIP_ERR_INVALID_ARG},
        {"next UMID 65", &CRelationImp::SetNextUMID, &CRelationImp::GetNextUMID,
         std::string(65, 'A'), CLIP_ERR_INVALID_ARG},
        {"UMID with control character", &CRelationImp::SetNextUMID, &CRelationImp::GetNextUMID,
         std::string(63, 'A') + "\x02", CLIP_ERR_INVALID_ARG},
        {"top name 6", &CRelationImp::SetTopClipName, &CRelationImp::GetTopClipName, "0001AB",
         0},
        {"prev name 5", &CRelationImp::SetPrevClipName, &CRelationImp::GetPrevClipName, "001AB",
         CLIP_ERR_INVALID_ARG},
        {"prev name 7", &CRelationImp::SetPrevClipName, &CRelationImp::GetPrevClipName,
         "0001ABC", CLIP_ERR_INVALID_ARG},
        {"next name with NUL", &CRelationImp::SetNextClipName, &CRelationImp::GetNextClipName,
         std::string("0001A\0", 6), CLIP_ERR_INVALID_ARG},
        {"serial 20", &CRelationImp::SetTopKivoSerialNo, &CRelationImp::GetTopKivoSerialNo,
         std::string(20, '9'), 0},
        {"serial 21", &CRelationImp::SetPrevKivoSerialNo, &CRelationImp::GetPrevKivoSerialNo,
         std::string(21, '9'), CLIP_ERR_INVALID_ARG},
        {"serial 20 bytes of 0xFF", &CRelationImp::SetNextKivoSerialNo,
         &CRelationImp::GetNextKivoSerialNo, std::string(20, '\xFF'), CLIP_ERR_INVALID_ARG},
    };
    for (const Case& c : cases) {
        kivo_middle_common::LogCapture capture;
        EXPECT_EQ((relation->*c.set)(c.value), c.status) << c.what;
        std::string out;
        // Read before either getter is called, so only the setter's own record is counted.
        const auto records = capture.Records();
        if (c.status == CLIP_SUCCESS) {
            EXPECT_EQ((relation->*c.get)(out), CLIP_SUCCESS) << c.what;
            EXPECT_EQ(out, c.value) << c.what;
            EXPECT_TRUE(records.empty()) << c.what;
        } else {
            // Nothing was stored earlier in this field, so a refused first set must leave it unset
            // rather than empty.
            EXPECT_EQ((relation->*c.get)(out), CLIP_ERR_NOT_SET) << c.what;
            ASSERT_EQ(records.size(), 1u) << c.what;
            // The record carries the text up to a NUL.
            EXPECT_EQ(records[0].message,
                      "Invalid argument(arg = \"" + std::string(c.value.c_str()) + "\").");
        }
    }
    relation->ReleaseImp();
    owner->Release();
}

// Fills values of all three groups (top, prev, next), clears one group at a time and checks that
// the others stay readable.
TEST(Relation, ClearPrevAndNextDropOnlyTheirOwnMarks) {
    Owner* owner = new Owner;
    auto* relation = new CRelationImp(0, *owner, 6);
    ASSERT_EQ(relation->SetTopClipName("0001AB"), 0);
    ASSERT_EQ(relation->SetPrevClipName("0002AB"), 0);
    ASSERT_EQ(relation->SetPrevUMID(kUMID), 0);
    ASSERT_EQ(relation->SetPrevKivoSerialNo("S1"), 0);
    ASSERT_EQ(relation->SetPrevContinuousFlag(true), 0);
    ASSERT_EQ(relation->SetNextClipName("0003AB"), 0);
    ASSERT_EQ(relation->SetNextUMID(kUMID), 0);
    // One call takes back the name, the UMID, the serial number and the continuous flag of the
    // previous clip. The next and top values read below must survive it.
    EXPECT_EQ(relation->ClearPrev(), 0);
    std::string text;
    bool flag = false;
    EXPECT_EQ(relation->GetPrevUMID(text), CLIP_ERR_NOT_SET);
    EXPECT_EQ(relation->GetPrevContinuousFlag(flag), CLIP_ERR_NOT_SET);
    EXPECT_EQ(relation->GetPrevKivoSerialNo(text), CLIP_ERR_NOT_SET);
    EXPECT_EQ(relation->GetNextUMID(text), 0);
    EXPECT_EQ(relation->GetTopClipName(text), 0);
    // A later UMID is readable again; the cleared name stays cleared.
    ASSERT_EQ(relation->SetPrevUMID(std::string(64, 'E')), 0);
    EXPECT_EQ(relation->GetPrevUMID(text), 0);
    EXPECT_EQ(text, std::string(64, 'E'));
    EXPECT_EQ(relation->GetPrevClipName(text), CLIP_ERR_NOT_SET);
    // Here the next serial number was not set at all, and clearing the group still succeeds.
    EXPECT_EQ(relation->ClearNext(), 0);
    EXPECT_EQ(relation->GetNextClipName(text), CLIP_ERR_NOT_SET);
    EXPECT_EQ(relation->GetNextUMID(text), CLIP_ERR_NOT_SET);
    relation->ReleaseImp();
    owner->Release();
}

// With a name length of 0 the relation takes UMIDs but neither clip names nor serial numbers. The
// test also fixes the order of the two checks: "not available" is decided before "cut off".
TEST(Relation, LongGopRelationHoldsNoNamesEvenWhenCutOff) {
    Owner* owner = new Owner;
    auto* relation = new CRelationImp(7, *owner, 0);
    // This capture spans the whole test, so the indexes used at the end depend on the order of the
    // calls below.
    kivo_middle_common::LogCapture capture;
    // Even the empty name is turned down, although its length equals the configured 0. The answer
    // is "not available", not "invalid argument".
    EXPECT_EQ(relation->SetTopClipName(""), CLIP_ERR_NOT_AVAILABLE);
    EXPECT_EQ(relation->SetNextKivoSerialNo("S"), CLIP_ERR_NOT_AVAILABLE);
    EXPECT_EQ(relation->SetTopUMID(kUMID), CLIP_SUCCESS);
    relation->ForbidAccess();
    // The same answer as before the cut-off, whereas SetTopUMID, which succeeded above, now
    // changes to the access error.
    EXPECT_EQ(relation->SetTopClipName("0001AB"), CLIP_ERR_NOT_AVAILABLE);
    EXPECT_EQ(relation->SetNextKivoSerialNo("S"), CLIP_ERR_NOT_AVAILABLE);
    EXPECT_EQ(relation->SetTopUMID(kUMID), CLIP_ERR_ACCESS);
    unsigned long offset = 0;
    EXPECT_EQ(relation->GetOffsetInShot(offset), CLIP_ERR_ACCESS);
    const auto records = capture.Records();
    // Two unavailable calls before the cut-off and two after it fill records 0 to 3, and the two
    // access errors follow as 4 and 5. The accepted SetTopUMID adds none.
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[0].message, "Cannot call this function.");
    EXPECT_EQ(records[4].message, "Can't access object.");
    relation->ReleaseImp();
    owner->Release();
}

// ---- device, scenario and shooting-location numbers

TEST(ScenarioAndLocation, NumberLimits) {
    Owner* owner = new Owner;
    auto* scenario = new CScenarioImp(*owner);
    auto* place = new CShootingLocationImp(*owner);
    // Each row is a label, a call, the expected status and the expected message, nullptr where the
    // call succeeds. The order matters, because the values read back below are the last accepted
    // ones. Degrees have a small tolerance: one millionth past 90 is taken, one hundred-thousandth
    // is refused. NaN needs its own row because it compares false with both limits, so a plain
    // "greater than" test would let it through. Refused degrees are logged with five decimals, as
    // in -180.50000.
    testing_support::ExpectAnswers({
        {"scene 0", [&] { return scenario->SetSceneNo(0); }, CLIP_ERR_INVALID_ARG,
         "Invalid argument(arg = 0)."},
        {"take 0", [&] { return scenario->SetTakeNo(0); }, CLIP_ERR_INVALID_ARG,
         "Invalid argument(arg = 0)."},
        {"scene 1", [&] { return scenario->SetSceneNo(1); }, 0, nullptr},
        {"take max", [&] { return scenario->SetTakeNo(~0UL); }, 0, nullptr},
        {"altitude -999999", [&] { return place->SetAltitude(-999999); }, 0, nullptr},
        {"altitude 999999", [&] { return place->SetAltitude(999999); }, 0, nullptr},
        {"altitude 1000000", [&] { return place->SetAltitude(1000000); }, CLIP_ERR_INVALID_ARG,
         "Invalid argument(arg = 1000000)."},
        {"altitude -1000000", [&] { return place->SetAltitude(-1000000); },
         CLIP_ERR_INVALID_ARG, "Invalid argument(arg = -1000000)."},
        {"latitude 90", [&] { return place->SetLatitude(90.0); }, 0, nullptr},
        {"latitude -90.000001", [&] { return place->SetLatitude(-90.000001); }, 0, nullptr},
        {"longitude 180.000001", [&] { return place->SetLongitude(180.000001); }, 0, nullptr},
        {"latitude 90.00001", [&] { return place->SetLatitude(90.00001); },
         CLIP_ERR_INVALID_ARG, "Invalid argument(arg = 90.00001)."},
        {"longitude -180.5", [&] { return place->SetLongitude(-180.5); }, CLIP_ERR_INVALID_ARG,
         "Invalid argument(arg = -180.50000)."},
        {"longitude NaN", [&] { return place->SetLongitude(std::nan("")); },
         CLIP_ERR_INVALID_ARG, "Invalid argument(arg = nan)."},
        {"source 2", [&] { return place->SetSource(2); }, 0, nullptr},
        {"source 3", [&] { return place->SetSource(3); }, CLIP_ERR_INVALID_ARG,
         "Invalid argument(arg = 3)."},
    });
    // The three variables match the parameter types of the getters, which take references and so
    // allow no conversion between the types.
    unsigned long number = 0;
    long altitude = 0;
    double degrees = 0;
    EXPECT_EQ(scenario->GetSceneNo(number), 0);
    EXPECT_EQ(number, 1u);
    // Clearing the scene leaves the take alone: it is read afterwards and still holds the largest
    // unsigned long.
    EXPECT_EQ(scenario->ClearSceneNo(), 0);
    EXPECT_EQ(scenario->GetSceneNo(number), CLIP_ERR_NOT_SET);
    EXPECT_EQ(scenario->GetTakeNo(number), 0);
    EXPECT_EQ(number, ~0UL);
    EXPECT_EQ(place->GetAltitude(altitude), 0);
    // The last accepted altitude. The two refused ones that followed, 1000000 and -1000000, did
    // not replace it.
    EXPECT_EQ(altitude, 999999);
    EXPECT_EQ(place->GetLatitude(degrees), 0);
    // An exact comparison is right here: the value within the tolerance is stored as passed,
    // neither pulled back to -90 nor rounded to the decimals of the log message.
    EXPECT_EQ(degrees, -90.000001);
    EXPECT_EQ(place->GetLongitude(degrees), 0);
    EXPECT_EQ(degrees, 180.000001);
    EXPECT_EQ(place->GetSource(number), 0);
    EXPECT_EQ(number, 2u);
    scenario->ReleaseImp();
    place->ReleaseImp();
    owner->Release();
}

// Besides the fresh location values, this checks that clearing one news text returns it to "not
// set" and does not touch its neighbours.
TEST(ScenarioAndLocation, FreshItemsAnswerNotSet) {
    Owner* owner = new Owner;
    auto* place = new CShootingLocationImp(*owner);
    auto* news = new CNewsImp(*owner);
    long altitude = 0;
    double degrees = 0;
    unsigned long source = 0;
    std::string text;
    EXPECT_EQ(place->GetAltitude(altitude), CLIP_ERR_NOT_SET);
    EXPECT_EQ(place->GetLongitude(degrees), CLIP_ERR_NOT_SET);
    EXPECT_EQ(place->GetLatitude(degrees), CLIP_ERR_NOT_SET);
    EXPECT_EQ(place->GetSource(source), CLIP_ERR_NOT_SET);
    ASSERT_EQ(news->SetReporter("R"), 0);
    EXPECT_EQ(news->ClearReporter(), 0);
    EXPECT_EQ(news->GetReporter(text), CLIP_ERR_NOT_SET);
    ASSERT_EQ(news->SetObject("O"), 0);
    // The purpose was not set before, so clearing an unset value succeeds too, and the object text
    // next to it stays.
    EXPECT_EQ(news->ClearPurpose(), 0);
    EXPECT_EQ(news->GetObject(text), 0);
    place->ReleaseImp();
    news->ReleaseImp();
    owner->Release();
}

// ---- handles

TEST(ItemHandles, UnboundAnswersUnboundBoundAfterCutOffAnswersAccess) {
    // Default-constructed handles have no item behind them, and the calls below must answer that
    // with a status instead of reaching for one.
    CRelation relation;
    CDevice device;
    CThumbnail thumbnail;
    CNews news;
    CScenario scenario;
    CShootingLocation place;
    std::string text;
    unsigned long number = 0;
    long altitude = 0;
    unsigned char byte = 0;
    EXPECT_EQ(relation.SetShotUMID(kUMID), CLIP_ERR_UNBOUND);
    EXPECT_EQ(relation.ClearNext(), CLIP_ERR_UNBOUND);
    EXPECT_EQ(device.GetModelName(text), CLIP_ERR_UNBOUND);
    EXPECT_EQ(thumbnail.GetWidth(number), CLIP_ERR_UNBOUND);
    EXPECT_EQ(thumbnail.GetData(&byte), CLIP_ERR_UNBOUND);
    // This call returns a size, not a status, so an unbound handle can only report 0.
    EXPECT_EQ(thumbnail.GetDataSize(), 0u);
    EXPECT_EQ(news.SetPurpose("p"), CLIP_ERR_UNBOUND);
    EXPECT_EQ(scenario.ClearTakeNo(), CLIP_ERR_UNBOUND);
    EXPECT_EQ(place.GetAltitude(altitude), CLIP_ERR_UNBOUND);

    // The owner reports its destruction through this counter, which lets the test see the moment
    // its last reference goes.
    int destroyed = 0;
    Owner* owner = new Owner(&destroyed);
    auto* newsImp = new CNewsImp(*owner);
    // Binding goes through the handle. The next line shows that an item itself refuses to be bound
    // and answers false.
    ASSERT_TRUE(news.SetImp(newsImp, newsImp));
    EXPECT_FALSE(newsImp->SetImp(newsImp, newsImp));
    // The limits hold through a handle as well: 30 characters are stored, the 31st makes the call
    // fail, and the text read back is still the one of 30.
    EXPECT_EQ(news.SetReporter(repeat(kThreeByte, 30)), 0);
    EXPECT_EQ(news.SetReporter(repeat(kThreeByte, 31)), CLIP_ERR_INVALID_ARG);
    EXPECT_EQ(news.GetReporter(text), 0);
    EXPECT_EQ(text, repeat(kThreeByte, 30));
    // The copy is a binding of its own: releasing the first handle below leaves it bound, so it
    // still answers "cut off" and not "unbound".
    CNews copy(news);
    // The clip lets its item go: handles bound before are cut off and keep the item alive (ASan
    // sees every later call); they no longer count on the owner.
    newsImp->ForbidAccess();
    // The creator's reference goes while two handles are still bound, so from here the handles
    // alone keep the item.
    newsImp->ReleaseImp();
    owner->Release();
    // The owner is gone although both handles are still bound, so the cut-off must have taken back
    // what they held on it.
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(news.GetReporter(text), CLIP_ERR_ACCESS);
    // Separates the two answers: a bound handle to an item that was cut off gives the access
    // error, a released handle gives "unbound".
    news.release();
    EXPECT_EQ(news.GetReporter(text), CLIP_ERR_UNBOUND);
    EXPECT_EQ(copy.ClearObject(), CLIP_ERR_ACCESS);
    copy.release();
}

// An owner that lets its item go when it is destroyed, as a clip does.
class OwnerOfDevice : public Owner {
public:
    // The item needs a reference to its owner, and *this may be handed out here because the Owner
    // base is already constructed when the member initialiser runs.
    explicit OwnerOfDevice(int* destroyed) : Owner(destroyed), device(new CDeviceImp(*this)) {}
    // Access is forbidden before the reference is given up, because handles may still be bound:
    // they must be cut off while the owner exists. After ReleaseImp this object must not touch the
    // item again.
    ~OwnerOfDevice() override {
        device->ForbidAccess();
        device->ReleaseImp();
    }
    // Holds the creator's reference, which the destructor gives up. A test may bind handles to it
    // but must not release it.
    CDeviceImp* device;
};

// The opposite of the test above: while the item is not cut off, a bound handle counts on the
// owner, so the item stays usable after the creator has let go.
TEST(ItemHandles, HandleKeepsItsOwnerAliveUntilReleased) {
    int destroyed = 0;
    auto* owner = new OwnerOfDevice(&destroyed);
    CDevice handle;
    // From here two references hold the owner, the creator's and the handle's, so the Release that
    // follows is not the last one.
    ASSERT_TRUE(handle.SetImp(owner->device, owner->device));
    owner->Release();  // the owner's creator is gone; the handle still counts on it
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(handle.SetSerialNo("SN"), 0);
    std::string text;
    EXPECT_EQ(handle.GetSerialNo(text), 0);
    EXPECT_EQ(text, "SN");
    // Releasing the handle destroys the owner, which lets its item go (ASan: no leak).
    handle.release();
    EXPECT_EQ(destroyed, 1);
}

// ---- thumbnail

struct ThumbnailLog {
    // One entry for each service object requested, in step with inClipFile: the same index
    // describes the same request.
    std::vector<std::string> paths;
    std::vector<bool> inClipFile;
    // Holds the offsets of failed writes too, since the entry is added before the result is
    // chosen.
    std::vector<unsigned long> writtenOffsets;
    // Five bytes to begin with. A SetData call replaces them with three, so the size tells the two
    // states apart.
    std::vector<unsigned char> bitmap = {'B', 'M', 1, 2, 3};
    int deleted = 0;
};

class FakeThumbnailData : public IThumbnailData {
public:
    // Keeps a reference only, so the log has to outlive the service object. The tests meet this by
    // releasing the thumbnail before the factory goes out of scope.
    explicit FakeThumbnailData(ThumbnailLog& log) : mx_log(log) {}
    ~FakeThumbnailData() override { ++mx_log.deleted; }
    unsigned long GetSize() override { return mx_log.bitmap.size(); }
    // Copies the whole bitmap without knowing the buffer's size, so the caller must provide at
    // least GetSize() bytes.
    long GetData(unsigned char* buffer) override {
        std::memcpy(buffer, mx_log.bitmap.data(), mx_log.bitmap.size());
        return 0;
    }
    long SetData(unsigned long frameOffset, const unsigned char* data) override {
        mx_log.writtenOffsets.push_back(frameOffset);
        mx_log.bitmap.assign(data, data + 3);
        // Offset 999 selects the failing answer. The bytes have been stored by then, so a failed
        // write still changes the bitmap.
        return frameOffset == 999 ? 0xFFFCFFFF : 0;
    }

private:
    ThumbnailLog& mx_log;
};

class ThumbnailFactory : public CEssenceFactory {
public:
    // Registers itself for its own lifetime and withdraws in the destructor, so a test without
    // such an object runs without a service. The registration is a single slot: a second object
    // alive at the same time would replace the first.
    ThumbnailFactory() { Register(this); }
    ~ThumbnailFactory() override { Register(nullptr); }
    ThumbnailLog log;

    // The thumbnail tests need no essence, writer or reader, so these three answer null.
    IEssence* create(IFileIOFactory*) override { return nullptr; }
    ICompoundWriter* createWriter(IClip&, bool) override { return nullptr; }
    IXmlReader* createXmlReader() override { return nullptr; }
    // The caller owns the returned object; the deleted counter checks that it is given back. The
    // two decisions of the thumbnail, which path and whether the bitmap lies inside the clip file,
    // are recorded just as they arrive.
    IThumbnailData* createThumbnailData(const std::string& path, IFileIOFactory*,
                                        bool inMxf) override {
        log.paths.push_back(path);
        log.inClipFile.push_back(inMxf);
        return new FakeThumbnailData(log);
    }
};

// The height follows from whether a one-file path is given: 60 without, 45 with. Where the bitmap
// lives also depends on the medium: a factory of type 3 sends it back to its own file, so the last
// row has height 45 and still uses T.BMP.
TEST(Thumbnail, SizesAndWhereTheBitmapLives) {
    MediaTypeFactory card(1), ownThumbnails(3);
    struct Case {
        const char* what;
        std::string oneFile;
        IFileIOFactory* factory;
        unsigned long height;
        std::string path;
        bool inClipFile;
    };
    const Case cases[] = {
        {"separate files", "", &card, 60, "T.BMP", false},
        {"one file", "C.MXF", &card, 45, "C.MXF", true},
        {"one file without factory", "C.MXF", nullptr, 45, "C.MXF", true},
        {"one file on a medium of its own thumbnails", "C.MXF", &ownThumbnails, 45, "T.BMP",
         false},
    };
    for (const Case& c : cases) {
        // Has to exist before the thumbnail is built, because the constructor already asks for the
        // service object.
        ThumbnailFactory factory;
        Owner* owner = new Owner;
        auto* thumbnail = new CThumbnailImp("T.BMP", c.oneFile, *owner, c.factory);
        // Exactly one request right after construction, before any bitmap call. It stops the test
        // here, since the next lines read index 0.
        ASSERT_EQ(factory.log.paths.size(), 1u);
        EXPECT_EQ(factory.log.paths[0], c.path) << c.what;
        EXPECT_EQ(factory.log.inClipFile[0], c.inClipFile) << c.what;
        unsigned long value = 0;
        EXPECT_EQ(thumbnail->GetWidth(value), 0);
        EXPECT_EQ(value, 80u);
        EXPECT_EQ(thumbnail->GetHeight(value), 0);
        EXPECT_EQ(value, c.height) << c.what;
        kivo_middle_common::LogCapture capture;
        // The size can't be changed: the setters accept just the value the thumbnail already has.
        // At height 45 a 60 is refused, at height 60 a 45, and both numbers are valid for other
        // thumbnails.
        EXPECT_EQ(thumbnail->SetHeight(c.height == 45 ? 60 : 45), CLIP_ERR_INVALID_ARG);
        EXPECT_EQ(thumbnail->SetHeight(c.height), 0);
        EXPECT_EQ(thumbnail->SetWidth(81), CLIP_ERR_INVALID_ARG);
        EXPECT_EQ(thumbnail->SetWidth(80), 0);
        const auto records = capture.Records();
        // Four setter calls, two records: the accepted ones log nothing.
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].message, c.height == 45 ? "Invalid argument(arg = 60)."
                                                     : "Invalid argument(arg = 45).");
        EXPECT_EQ(records[1].message, "Invalid argument(arg = 81).");
        thumbnail->ReleaseImp();
        owner->Release();
        // Read while the factory, and with it the log, still exists. The release of the thumbnail
        // must have deleted its service object once.
        EXPECT_EQ(factory.log.deleted, 1) << c.what;
    }
}

// Bitmap calls go through to the service object and are exempt from the cut-off, while width and
// file name are not.
TEST(Thumbnail, BitmapThroughTheEssenceServiceEvenWhenCutOff) {
    ThumbnailFactory factory;
    Owner* owner = new Owner;
    auto* imp = new CThumbnailImp("/card/T.BMP", "", *owner, nullptr);
    CThumbnail thumbnail;
    ASSERT_TRUE(thumbnail.SetImp(imp, imp));
    unsigned long offset = 0;
    // An unset offset reads as "not set", yet the first write below passes 0 to the service.
    EXPECT_EQ(thumbnail.GetFrameOffset(offset), CLIP_ERR_NOT_SET);
    const unsigned char first[3] = {7, 8, 9};
    EXPECT_EQ(thumbnail.SetData(first), 0);
    EXPECT_EQ(thumbnail.SetFrameOffset(999), 0);
    EXPECT_EQ(thumbnail.SetData(first), 0xFFFCFFFF);  // the service's code passes through
    // The failed write reached the service as well. The extra parentheses keep the macro from
    // splitting the braced list at its comma.
    ASSERT_EQ(factory.log.writtenOffsets, (std::vector<unsigned long>{0, 999}));
    std::string name;
    EXPECT_EQ(thumbnail.GetFileName(name), 0);
    EXPECT_EQ(name, "/card/T.BMP");
    // Called on the item, not the handle; the name read through the handle follows at once.
    imp->SetFileName("/card/U.BMP");
    EXPECT_EQ(thumbnail.GetFileName(name), 0);
    EXPECT_EQ(name, "/card/U.BMP");

    imp->ForbidAccess();
    unsigned long width = 0;
    EXPECT_EQ(thumbnail.GetWidth(width), CLIP_ERR_ACCESS);
    EXPECT_EQ(thumbnail.GetFileName(name), CLIP_ERR_ACCESS);
    // The size has to be checked first, as GetData copies that many bytes into the three-byte
    // buffer below.
    ASSERT_EQ(thumbnail.GetDataSize(), 3u);
    unsigned char bytes[3] = {};
    EXPECT_EQ(thumbnail.GetData(bytes), 0);
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 3), (std::vector<unsigned char>{7, 8, 9}));
    imp->ReleaseImp();
    owner->Release();
    // With the creator's reference already gone, this ends the last hold on the item, so the
    // service object must have been deleted, and just once.
    thumbnail.release();
    EXPECT_EQ(factory.log.deleted, 1);
}

// Relies on no service being registered, which holds because the factories in the tests above
// withdraw themselves. An empty path is reported as a name that is not set.
TEST(Thumbnail, WithoutEssenceServiceNoBitmapAndNoFileName) {
    Owner* owner = new Owner;
    auto* thumbnail = new CThumbnailImp("", "", *owner, nullptr);
    EXPECT_EQ(thumbnail->GetDataSize(), 0u);
    unsigned char byte = 0;
    EXPECT_EQ(thumbnail->GetData(&byte), CLIP_ERR_NULL_POINTER);
    EXPECT_EQ(thumbnail->SetData(&byte), CLIP_ERR_NULL_POINTER);
    std::string name;
    EXPECT_EQ(thumbnail->GetFileName(name), CLIP_ERR_NOT_SET);
    thumbnail->ReleaseImp();
    owner->Release();
}

// ---- shared records

TEST(ClipError, EveryFlagStartsClearAndEachCountsAsAnError) {
    CClipError record;
    EXPECT_FALSE(record.videoError.IsError());
    EXPECT_TRUE(record.audioErrors.empty());
    EXPECT_TRUE(record.memoErrors.empty());
    // Joining the flags with OR checks them in one comparison: a single flag that started as 1
    // would make the result non-zero.
    EXPECT_EQ(record.essenceMissing | record.userArea | record.proxy | record.thumbnailValue |
                  record.location | record.lastUpdateDate,
              0u);
    // One setter for each flag, so a flag added to the record needs a row here or its part in
    // IsError goes untested.
    const std::vector<std::function<void(CClipError::CVideoError&)>> video = {
        [](auto& v) { v.noElement = 1; },     [](auto& v) { v.videoFormat = 1; },
        [](auto& v) { v.codec = 1; },         [](auto& v) { v.activeLine = 1; },
        [](auto& v) { v.frameRate = 1; },     [](auto& v) { v.timecodeType = 1; },
        [](auto& v) { v.vfrRatio = 1; },      [](auto& v) { v.reserved = 1; },
        [](auto& v) { v.startTimecode = 1; }, [](auto& v) { v.endTimecode = 1; },
        [](auto& v) { v.startBinaryGroup = 1; }, [](auto& v) { v.pulldown = 1; },
        [](auto& v) { v.aspectRatio = 1; },   [](auto& v) { v.unusedOffset = 1; },
        [](auto& v) { v.startByteOffset = 1; }, [](auto& v) { v.dataSize = 1; },
        [](auto& v) { v.validAudioFlag = 1; },
    };
    for (size_t i = 0; i < video.size(); ++i) {
        // A fresh record for each flag, so that a true result can come from this flag alone. The
        // index in the failure message is the position in the list, counted row by row from 0.
        CClipError::CVideoError v;
        video[i](v);
        EXPECT_TRUE(v.IsError()) << "video flag " << i;
    }
    const std::vector<std::function<void(CAudioError&)>> audio = {
        [](auto& a) { a.noElement = 1; },     [](auto& a) { a.reserved = 1; },
        [](auto& a) { a.noEmptyElement = 1; }, [](auto& a) { a.channel = 1; },
        [](auto& a) { a.audioFormat = 1; },   [](auto& a) { a.samplingRate = 1; },
        [](auto& a) { a.bitsPerSample = 1; }, [](auto& a) { a.startByteOffset = 1; },
        [](auto& a) { a.dataSize = 1; },
    };
    // Without this check an IsError that answers true regardless of the flags would pass the loop.
    EXPECT_FALSE(CAudioError().IsError());
    for (size_t i = 0; i < audio.size(); ++i) {
        CAudioError a;
        audio[i](a);
        EXPECT_TRUE(a.IsError()) << "audio flag " << i;
    }
    const std::vector<std::function<void(CMemoError&)>> memo = {
        [](auto& m) { m.textAndVoice = 1; },  [](auto& m) { m.noTextNoVoice = 1; },
        [](auto& m) { m.sameMemoID = 1; },    [](auto& m) { m.notInXml = 1; },
        [](auto& m) { m.voiceFileMissing = 1; }, [](auto& m) { m.invalidValue = 1; },
    };
    EXPECT_FALSE(CMemoError().IsError());
    for (size_t i = 0; i < memo.size(); ++i) {
        CMemoError m;
        memo[i](m);
        EXPECT_TRUE(m.IsError()) << "memo flag " << i;
    }
}

// Each member gets a value that differs from the others, so a member left out or swapped in the
// copy shows up.
TEST(LocationID, CopiesEveryMember) {
    const CLocationID id("/media/card", "SN123", CLocationID::HDD, 2, CLocationID::RIGHT);
    CLocationID copy = id;
    EXPECT_EQ(copy.GetDirectory(), "/media/card");
    EXPECT_EQ(copy.GetSerialNo(), "SN123");
    EXPECT_EQ(copy.GetType(), CLocationID::HDD);
    EXPECT_EQ(copy.GetSlotNumber(), 2u);
    EXPECT_EQ(copy.GetRightLeft(), CLocationID::RIGHT);
    EXPECT_EQ(copy, id);
    // Differs from id in the side alone, which proves that the side takes part in the comparison.
    EXPECT_NE(CLocationID("/media/card", "SN123", CLocationID::HDD, 2, CLocationID::LEFT), id);
    EXPECT_EQ(CLocationID().GetRightLeft(), CLocationID::NONE);
}

}  // namespace
}  // namespace kivo_middle_clip_manager
