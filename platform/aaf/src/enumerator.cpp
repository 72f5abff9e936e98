// The enumerators: one template over a snapshot of the objects taken when it was made.
#include <vector>

#include "classes.h"

namespace cravel::detail {

namespace {

// Hands a fixed list of objects out one by one through a COM-style enumerator interface. The list
// is held by value as counted references, so adding to or removing from the source list later does
// not alter a running enumeration. IEnum is the interface the caller sees and IItem the one its
// objects are handed out as; the two IIDs passed in must name those same interfaces.
template <class IEnum, class IItem>
class CEnumerator final : public RefCounted, public IEnum {
public:
    CEnumerator(std::vector<Ref<CObject>> items, const IID& enumIid, const IID& itemIid, size_t position = 0)
        : m_Items(std::move(items)), m_EnumIid(enumIid), m_ItemIid(itemIid), m_Position(position) {}

    void* Face(REFIID iid) {
        if (iid == IID_IUnknown || iid == m_EnumIid) {
            return static_cast<IEnum*>(this);
        }
        return nullptr;
    }
    CRAVEL_IUNKNOWN

    HRESULT NextOne(IItem** out) override {
        // The position moves on after the hand-out has succeeded, so a failed hand-out leaves the
        // same object next in line.
        return Guard([&] {
            NotNull(out);
            if (m_Position >= m_Items.size()) {
                Fail(AAFRESULT_NO_MORE_OBJECTS);
            }
            HandOutAs<IItem>(m_Items[m_Position].get(), m_ItemIid, out);
            ++m_Position;
        });
    }

    HRESULT Next(aafUInt32 count, IItem** out, aafUInt32* fetched) override {
        return Guard([&] {
            NotNull(out);
            // A caller asking for more than one object must pass fetched, since a short batch
            // could not be told from a full one without it.
            if (fetched == nullptr && count != 1) {
                Fail(AAFRESULT_NULL_PARAM);
            }
            aafUInt32 done = 0;
            // With 5 items, position 3 and count 4, the loop hands out items 3 and 4 and reports
            // done = 2 as success. The next call finds none left, sets fetched to 0 and answers
            // AAFRESULT_NO_MORE_OBJECTS.
            while (done < count && m_Position < m_Items.size()) {
                HandOutAs<IItem>(m_Items[m_Position].get(), m_ItemIid, &out[done]);
                ++m_Position;
                ++done;
            }
            if (fetched != nullptr) {
                *fetched = done;
            }
            // A count of 0 is a success that fetches nothing, even at the end of the list.
            if (done == 0 && count > 0) {
                Fail(AAFRESULT_NO_MORE_OBJECTS);
            }
        });
    }

    HRESULT Skip(aafUInt32 count) override {
        return Guard([&] {
            // Reaching the end exactly is still a success: from position 3 of 5, skipping 2 lands
            // on 5. Skipping 3 fails, but also leaves the position at the end.
            if (m_Position + count > m_Items.size()) {
                m_Position = m_Items.size();
                Fail(AAFRESULT_NO_MORE_OBJECTS);
            }
            m_Position += count;
        });
    }

    HRESULT Reset() override {
        m_Position = 0;
        return AAFRESULT_SUCCESS;
    }

    HRESULT Clone(IEnum** out) override {
        return Guard([&] {
            NotNull(out);
            // The copy starts at the current position, not at the beginning, and moves
            // independently from then on.
            auto* copy = new CEnumerator(m_Items, m_EnumIid, m_ItemIid, m_Position);
            // This reference belongs to the caller, who gives it back with Release.
            copy->Retain();
            *out = copy;
        });
    }

private:
    std::vector<Ref<CObject>> m_Items;
    IID m_EnumIid;
    IID m_ItemIid;
    // Index of the next object to hand out; it stays between 0 and m_Items.size(), the latter
    // meaning that the enumeration is finished.
    size_t m_Position;
};

template <class IEnum, class IItem>
void HandOutEnum(std::vector<Ref<CObject>> items, const IID& enumIid, const IID& itemIid, IEnum** out) {
    // Checked before the enumerator is allocated, so that a null out leaks nothing.
    NotNull(out);
    auto* enumerator = new CEnumerator<IEnum, IItem>(std::move(items), enumIid, itemIid);
    enumerator->Retain();
    *out = enumerator;
}

}  // namespace

// The template has internal linkage, so other source files get their enumerators through these
// typed wrappers. Each one must pair an enumerator interface and its IID with the matching item
// interface and its IID.
void HandOutMobEnum(std::vector<Ref<CObject>> items, IEnumAAFMobs** out) {
    HandOutEnum<IEnumAAFMobs, IAAFMob>(std::move(items), IID_IEnumAAFMobs, IID_IAAFMob, out);
}
void HandOutSlotEnum(std::vector<Ref<CObject>> items, IEnumAAFMobSlots** out) {
    HandOutEnum<IEnumAAFMobSlots, IAAFMobSlot>(std::move(items), IID_IEnumAAFMobSlots, IID_IAAFMobSlot, out);
}
void HandOutComponentEnum(std::vector<Ref<CObject>> items, IEnumAAFComponents** out) {
    HandOutEnum<IEnumAAFComponents, IAAFComponent>(std::move(items), IID_IEnumAAFComponents, IID_IAAFComponent, out);
}
void HandOutTaggedValueEnum(std::vector<Ref<CObject>> items, IEnumAAFTaggedValues** out) {
    HandOutEnum<IEnumAAFTaggedValues, IAAFTaggedValue>(std::move(items), IID_IEnumAAFTaggedValues,
                                                       IID_IAAFTaggedValue, out);
}
void HandOutLocatorEnum(std::vector<Ref<CObject>> items, IEnumAAFLocators** out) {
    HandOutEnum<IEnumAAFLocators, IAAFLocator>(std::move(items), IID_IEnumAAFLocators, IID_IAAFLocator, out);
}
void HandOutIdentificationEnum(std::vector<Ref<CObject>> items, IEnumAAFIdentifications** out) {
    HandOutEnum<IEnumAAFIdentifications, IAAFIdentification>(std::move(items), IID_IEnumAAFIdentifications,
                                                             IID_IAAFIdentification, out);
}
void HandOutEssenceDataEnum(std::vector<Ref<CObject>> items, IEnumAAFEssenceData** out) {
    HandOutEnum<IEnumAAFEssenceData, IAAFEssenceData>(std::move(items), IID_IEnumAAFEssenceData,
                                                      IID_IAAFEssenceData, out);
}

}  // namespace cravel::detail
