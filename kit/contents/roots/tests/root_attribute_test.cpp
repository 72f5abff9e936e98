// The five kinds of root attribute: type bits, medium kind and cluster size of their factories,
// direct-write and proxy-only, the right/left round trip, clones and the last-clip path; codes
// outside the tables stop the process.
#include <tarnel/root_attribute.h>
#include <wendal/file_io.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <typeinfo>
#include <vector>
#include <string>

namespace kivo_middle_clip_manager {
namespace {

struct Kind {
    const char* label;
    std::function<CRootAttribute*(unsigned long rightLeft)> make;
    unsigned long type;
    unsigned long mediaKind;
    unsigned long clusterSize;
    bool directWrite;
    bool proxyOnly;
    bool takesRightLeft;  // the caller's code is kept; else always 2D
    const char* serial;
    unsigned long slot;
};

std::vector<Kind> Kinds() {
    return {
        {"kivo", [](unsigned long rl) { return new CKivoRootAttribute("/cards/a", "SN1", 2, rl, 65536); },
         1, 1, 65536, true, false, true, "SN1", 2},
        {"adapter", [](unsigned long rl) { return new CKivoAdapterSdRootAttribute("/cards/a", "SN2", 3, rl, 16384); },
         1, 5, 16384, true, false, true, "SN2", 3},
        {"hdd", [](unsigned long rl) { return new CHddRootAttribute("/cards/a", "SN3", 4, rl); },
         2, 0, 32768, false, false, true, "SN3", 4},
        {"sd", [](unsigned long) { return new CSdRootAttribute("/cards/a", 4096); },
         16, 0, 4096, false, true, false, "", 0},
        // The USB reader's card is served as a mounted volume by the plain medium.
        {"usb sd", [](unsigned long) { return new CUsbSdRootAttribute("/cards/a", "SN5"); },
         32, 0, 32768, false, false, false, "SN5", 0},
    };
}

TEST(RootAttribute, TheFiveKindsAsATable) {
    for (const Kind& kind : Kinds()) {
        for (const unsigned long code : {1UL, 0x12UL, 0x14UL}) {
            SCOPED_TRACE(std::string(kind.label) + " " + std::to_string(code));
            std::unique_ptr<CRootAttribute> attribute(kind.make(code));
            const unsigned long expected = kind.takesRightLeft ? code : 1;
            EXPECT_EQ(attribute->GetType(), kind.type);
            EXPECT_EQ(attribute->IsDirectWrite(), kind.directWrite);
            EXPECT_EQ(attribute->IsProxyOnly(), kind.proxyOnly);
            EXPECT_EQ(attribute->GetRightLeft(), expected);
            EXPECT_EQ(attribute->Is3D(), expected != 1);
            EXPECT_EQ(attribute->GetLocationID()->GetRightLeft(),
                      expected == 1 ? CLocationID::NONE
                                    : expected == 0x12 ? CLocationID::LEFT : CLocationID::RIGHT);
            EXPECT_EQ(attribute->EqualRightLeft(0x12), expected != 1);
            EXPECT_EQ(attribute->EqualRightLeft(0x14), expected != 1);
            EXPECT_EQ(attribute->EqualRightLeft(1), expected == 1);
            EXPECT_EQ(attribute->GetDirectory(), "/cards/a");
            EXPECT_EQ(attribute->GetKivoSerialNo(), kind.serial);
            EXPECT_EQ(attribute->GetSlotNumber(), kind.slot);
            EXPECT_EQ(attribute->GetLastClipFile(), "/cards/a/LASTCLIP.TXT");

            // One factory per attribute, asked once; a clone gets a distinct one like it.
            IFileIOFactory* factory = attribute->GetFileIOFactory();
            ASSERT_NE(factory, nullptr);
            EXPECT_EQ(factory->GetMediaType(), kind.mediaKind);
            EXPECT_EQ(factory->GetClusterSize(), kind.clusterSize);
            EXPECT_EQ(attribute->GetFileIOFactory(), factory);
            std::unique_ptr<CRootAttribute> clone(attribute->Clone());
            EXPECT_EQ(typeid(*clone), typeid(*attribute));
            EXPECT_EQ(*clone->GetLocationID(), *attribute->GetLocationID());
            ASSERT_NE(clone->GetFileIOFactory(), nullptr);
            EXPECT_NE(clone->GetFileIOFactory(), factory);
            EXPECT_EQ(clone->GetFileIOFactory()->GetMediaType(), kind.mediaKind);
            EXPECT_EQ(clone->GetFileIOFactory()->GetClusterSize(), kind.clusterSize);
            EXPECT_EQ(clone->IsDirectWrite(), kind.directWrite);
            // A clone of an attribute that made no factory yet makes its own.
            std::unique_ptr<CRootAttribute> fresh(kind.make(code));
            std::unique_ptr<CRootAttribute> freshClone(fresh->Clone());
            ASSERT_NE(freshClone->GetFileIOFactory(), nullptr);
            EXPECT_EQ(freshClone->GetFileIOFactory()->GetClusterSize(), kind.clusterSize);
        }
    }
}

TEST(RootAttribute, TheLastClipPathKeepsTheDirectoryTextAsGiven) {
    CHddRootAttribute trailing("/cards/b/", "", 0, 1);
    EXPECT_EQ(trailing.GetLastClipFile(), "/cards/b//LASTCLIP.TXT");
    CSdRootAttribute relative("card", 32768);
    EXPECT_EQ(relative.GetLastClipFile(), "card/LASTCLIP.TXT");
}

// An attribute of a location kind no class makes: the type bit of kind 4, and a stored kind
// outside the table.
class KindAttribute : public CRootAttribute {
public:
    explicit KindAttribute(int type)
        : CRootAttribute("/x", "", static_cast<CLocationID::Type>(type), 0, 1) {}
    bool IsDirectWrite() const override { return false; }
    CRootAttribute* Clone() const override { return new KindAttribute(*this); }

protected:
    IFileIOFactory* getFileIOFactory() const override {
        ++asked;
        return nullptr;
    }

public:
    mutable int asked = 0;
};

TEST(RootAttribute, TheFifthKindIsBit64AndANullFactoryIsAskedAgain) {
    KindAttribute other(4);
    EXPECT_EQ(other.GetType(), 64u);
    EXPECT_EQ(other.GetFileIOFactory(), nullptr);
    EXPECT_EQ(other.GetFileIOFactory(), nullptr);
    EXPECT_EQ(other.asked, 2);
}

TEST(RootAttributeDeathTest, CodesOutsideTheTablesStop) {
    for (const unsigned long code : {0UL, 0x13UL}) {
        SCOPED_TRACE(code);
        EXPECT_DEATH(CKivoRootAttribute("/x", "", 0, code, 512), "UNKNOWN RightLeft");
        EXPECT_DEATH(CHddRootAttribute("/x", "", 0, code), "UNKNOWN RightLeft");
        EXPECT_DEATH(CKivoAdapterSdRootAttribute("/x", "", 0, code, 512), "UNKNOWN RightLeft");
    }
    EXPECT_DEATH(KindAttribute(5).GetType(), "UNKNOWN TYPE");
}

}  // namespace
}  // namespace kivo_middle_clip_manager
