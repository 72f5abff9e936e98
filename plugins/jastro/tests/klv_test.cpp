// Local sets, the primer pack, references and partition fills.
#include <gtest/gtest.h>

#include "mxf/mx_klv.h"
#include "test_mxf_writer.h"

using namespace MXF;
using jastro_test::Bytes;
using jastro_test::LocalSet;

namespace {
const char* kTrackKey = "06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.3b.00";

Bytes U32(uint32_t v) {
    Bytes b;
    jastro_test::Put32(b, v);
    return b;
}

MXKey16 Ref(uint8_t id) {
    Bytes u = jastro_test::Uuid(id);
    return MXKey16(kUUID, u.data(), 16);
}
}  // namespace

TEST(JastroKlv, KagFillsEndOnABoundaryAndAreNeverBelow20Bytes) {
    struct Case {
        uint64_t kag, stretch, fill;
    };
    for (const Case& c : {Case{512, 120, 392}, Case{1, 120, 0}, Case{512, 492, 20}, Case{512, 500, 524}, Case{0, 7, 0}})
        EXPECT_EQ(MXPartitionHeader::GetFillSize(c.kag, c.stretch), c.fill) << c.kag << " " << c.stretch;
}

TEST(JastroKlv, PrimerTagsStaticTagsAndUnknownTags) {
    // A primer that maps 0x3f01 to another label and a dynamic tag.
    Bytes primer;
    jastro_test::Put32(primer, 2);
    jastro_test::Put32(primer, 18);
    jastro_test::Put16(primer, 0x3f01);
    jastro_test::Append(primer, jastro_test::Key("06.0e.2b.34.01.01.01.09.06.01.01.04.06.10.00.00"));
    jastro_test::Put16(primer, 0x8005);
    jastro_test::Append(primer, jastro_test::Key("06.0e.2b.34.01.01.01.05.06.01.01.04.05.40.04.00"));
    Bytes klv = jastro_test::Klv(jastro_test::Key("06.0e.2b.34.02.05.01.01.0d.01.02.01.01.05.01.00"), primer);
    MXPrimerPack pack;
    MXKLV read(klv.data(), klv.size(), &pack);
    EXPECT_EQ(pack.GetKey(0x3f01), Labels::kSubDescriptorUIDs);
    EXPECT_EQ(pack.NextDynamicTag(), 0x8006);
    EXPECT_EQ(pack.GetKey(0x4801), Labels::kTrackID);  // not in the primer: the static table
    EXPECT_THROW(pack.GetKey(0x7fff), MXError);

    // A set with a static tag, an unknown tag (skipped with a warning) and a last item header
    // with no room for a value.
    Bytes set = LocalSet(kTrackKey, {{0x4801, U32(7)}, {0x7fff, U32(1)}, {0x4804, U32(9)}});
    set.insert(set.end(), {0x48, 0x02, 0x00, 0x00});
    set[19] = uint8_t(set.size() - 20);
    testing::internal::CaptureStderr();
    MXKLV track(set.data(), set.size(), &pack);
    std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_EQ(warnings, "M_KLV_u: Warning! Unknown Tag or Key, ignoring KLV item\n*Error* M_PP_gK: Unknown Tag 0x7fff\n\n");
    EXPECT_EQ(track.Get<MXSimpleType>(Labels::kTrackID).GetUInt32(), 7u);
    EXPECT_EQ(track.Get<MXSimpleType>(Labels::kTrackNumber).GetUInt32(), 9u);
    EXPECT_FALSE(track.HasObject(Labels::kTrackName));
    // An item longer than its set is not read; the set stays usable.
    Bytes overlong = LocalSet(kTrackKey, {{0x4801, U32(3)}, {0x4804, U32(4)}});
    overlong[20 + 8 + 2] = 0x40;
    MXKLV cut(overlong.data(), overlong.size(), &pack);
    EXPECT_EQ(cut.Get<MXSimpleType>(Labels::kTrackID).GetUInt32(), 3u);
    EXPECT_FALSE(cut.HasObject(Labels::kTrackNumber));
    // A set longer than the bytes given is damaged.
    EXPECT_THROW(MXKLV(set.data(), set.size() - 1, &pack), MXError);
}

TEST(JastroKlv, StrongReferencesTakeTheirSetOnce) {
    MXPrimerPack primer;
    MXGroup pool;
    auto add = [&](const Bytes& b) { pool.Add(std::make_unique<MXKLV>(b.data(), b.size(), &primer)); };
    const Bytes picture = jastro_test::Key("06.0e.2b.34.04.01.01.01.01.03.02.02.01.00.00.00");
    add(LocalSet(kTrackKey, {{0x3c0a, jastro_test::Uuid(1)}, {0x4801, U32(2)}, {0x4803, jastro_test::Uuid(3)}}));
    add(LocalSet(kTrackKey, {{0x3c0a, jastro_test::Uuid(2)}, {0x4801, U32(3)}, {0x4803, jastro_test::Uuid(3)}}));
    Bytes zero(8, 0), length = {0, 0, 0, 0, 0, 0, 0, 12};
    add(LocalSet("06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.11.00",
                 {{0x3c0a, jastro_test::Uuid(3)}, {0x0201, picture}, {0x0202, length}, {0x1201, zero}}));
    // The track names a SourceClip directly: its only component, read for DataDefinition and Duration.
    MXTrack first(pool, Ref(1));
    EXPECT_EQ(first.ComponentCount(), 1u);
    EXPECT_EQ(first.GetDuration(), 12);
    EXPECT_EQ(first.GetDataDefinition().ToString(), "060E2B34-0401-0101-0103-020201000000");
    try {
        MXTrack second(pool, Ref(2));
        FAIL() << "the second reference found its set";
    } catch (const MXError& e) {
        EXPECT_EQ(e.Format(),
                  "*Error* M_T_Const:\n*Error* M_K_mK: KLV with Instance UID "
                  "a0.5e.11.7a.00.00.40.00.80.00.00.00.00.00.00.03 not found\n\n");
    }
}
