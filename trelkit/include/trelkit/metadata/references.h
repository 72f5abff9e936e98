// Pending references of a parsed set: each is bound to its owner and to the owner's setter (a single
// reference) or insert-at operation (one element of a batch), and installs the target once the
// model parser knows it.
#pragma once

#include <map>

#include <boost/make_shared.hpp>

#include "trelkit/metadata/root.h"

// Pending references by target instance UID, as read.
typedef std::multimap<MXFUID, boost::shared_ptr<dangling_ref_base>> dangling_refs_t;

template <typename Owner, typename Target>
class dangling_ref_t : public dangling_ref_base {
public:
    typedef void (Owner::*setter_t)(boost::shared_ptr<Target>);

    dangling_ref_t(boost::shared_ptr<Owner> owner, setter_t setter, bool strong)
        : m_Owner(owner), m_Setter(setter), m_Strong(strong) {}

    bool isStrong() const override { return m_Strong; }

    void resolve(boost::shared_ptr<MetadataRoot> object) override {
        boost::shared_ptr<Target> target = boost::dynamic_pointer_cast<Target>(object);
        util::assertion_check(target != nullptr, "object is value type");
        ((*m_Owner).*m_Setter)(target);
    }

private:
    boost::shared_ptr<Owner> m_Owner;  // kept alive while the reference is pending
    setter_t m_Setter;
    bool m_Strong;
};

// One element of a batch. It is inserted after the earlier elements already resolved, so however
// the targets arrive, the owner's list ends in stored order.
template <typename Owner, typename Target>
class dangling_vector_ref_t : public dangling_ref_base {
public:
    typedef void (Owner::*inserter_t)(unsigned long, boost::shared_ptr<Target>);

    dangling_vector_ref_t(boost::shared_ptr<Owner> owner, inserter_t inserter,
                          boost::shared_ptr<dangling_vector_ref_t> previous, bool strong)
        : m_Owner(owner), m_Inserter(inserter), m_Previous(previous), m_Strong(strong) {}

    bool isStrong() const override { return m_Strong; }

    void resolve(boost::shared_ptr<MetadataRoot> object) override {
        util::assertion_check(!m_Resolved, "is still dangling");
        boost::shared_ptr<Target> target = boost::dynamic_pointer_cast<Target>(object);
        util::assertion_check(target != nullptr, "object is value type");
        unsigned long index = 0;
        for (const dangling_vector_ref_t* earlier = m_Previous.get(); earlier; earlier = earlier->m_Previous.get()) {
            if (earlier->m_Resolved) ++index;
        }
        ((*m_Owner).*m_Inserter)(index, target);
        m_Resolved = true;
    }

private:
    boost::shared_ptr<Owner> m_Owner;
    inserter_t m_Inserter;
    boost::shared_ptr<dangling_vector_ref_t> m_Previous;  // null for the first element
    bool m_Strong;
    bool m_Resolved = false;
};

template <typename Owner, typename Target>
boost::shared_ptr<dangling_ref_t<Owner, Target>> make_dangling_ref(boost::shared_ptr<Owner> owner,
                                                                   void (Owner::*setter)(boost::shared_ptr<Target>),
                                                                   bool strong) {
    return boost::make_shared<dangling_ref_t<Owner, Target>>(owner, setter, strong);
}

template <typename Owner, typename Target>
boost::shared_ptr<dangling_vector_ref_t<Owner, Target>> make_dangling_vector_ref(
    boost::shared_ptr<Owner> owner, void (Owner::*inserter)(unsigned long, boost::shared_ptr<Target>),
    boost::shared_ptr<dangling_vector_ref_t<Owner, Target>> previous, bool strong) {
    return boost::make_shared<dangling_vector_ref_t<Owner, Target>>(owner, inserter, previous, strong);
}
