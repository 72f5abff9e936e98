// What the tests of the master clips' assembly steps share: the master-clips object made through
// the test host, a check that every AAF object is given back by the end of a test, and the
// comments of a mob or marker as name and text pairs.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "aaf/AAF.h"
#include "aaf/Cravel.h"
#include "frame/ids_kivo.h"
#include "kivo_aaf_steps.h"
#include "kivo_master_clips.h"
#include "kivo_test_host.h"

namespace kivo_test {

class KivoMasterClipsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_LiveBefore = cravel::LiveObjectCount();
        m_Object = m_Host.Create<Vesk::IAAFClips2>(CompID_KivoMasterClips, IID_IAAFClips2);
        ASSERT_TRUE(m_Object);
    }
    void TearDown() override {
        m_Object.Reset();
        EXPECT_EQ(cravel::LiveObjectCount(), m_LiveBefore);
    }
    Vesk::Impl::KivoMasterClips* Clips() { return static_cast<Vesk::Impl::KivoMasterClips*>(m_Object.get()); }

    KivoTestHost m_Host;
    LornPtr<Vesk::IAAFClips2> m_Object;
    int m_LiveBefore = 0;
};

using Comments = std::vector<std::pair<std::wstring, std::wstring>>;

inline Comments CommentsOf(IEnumAAFTaggedValues* all) {
    Comments comments;
    for (LornPtr<IAAFTaggedValue> value; all != nullptr && all->NextOne(&value) == 0;) {
        wchar_t text[256] = {};
        aafUInt32 read = 0;
        EXPECT_EQ(value->GetValue(sizeof text - sizeof(wchar_t), reinterpret_cast<aafDataBuffer_t>(text), &read), 0);
        comments.emplace_back(Vesk::Impl::kivo_aaf::NameOf(value.get()), text);
    }
    return comments;
}

inline Comments CommentsOf(IAAFMob* mob) {
    LornPtr<IEnumAAFTaggedValues> all;
    mob->GetComments(&all);
    return CommentsOf(all.get());
}

}  // namespace kivo_test
