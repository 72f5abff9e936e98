// Metadata objects: instance UIDs, the single-owner tree and its refusals, dark properties by key
// and stream positions.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include "klv_test_support.h"
#include "trelkit/metadata/root.h"

namespace {

using klv_test::Bytes;
using klv_test::Failure;
// Exercises the ownership links between plain metadata objects, and the dark properties and stream
// position that each object carries. An object has at most one owner, and taking, swapping and
// releasing all check that link before they change it. Dark properties hold either bytes or an
// owning reference, so setting, replacing or removing a reference moves ownership with it. A
// dangling dark reference turns stored UID bytes into such an owning reference once its target is
// known.
typedef boost::shared_ptr<MetadataRoot> Object;

const std::string kNotOwned = "assertion failure: object is not owned";
const std::string kOwnsThis = "assertion failure: object does not own this";
const std::string kOwnerIsThis = "assertion failure: current owner is this";

Object New() { return boost::make_shared<MetadataRoot>(); }

// A second class, used to ask for a reference under a type that its target does not have.
class Other : public MetadataRoot {};

TEST(MetadataRoot, NewObjectsAreTheirOwnTopOwnerWithFreshUids) {
    const Object a = New(), b = New();
    EXPECT_EQ(a->getTopOwner(), a);
    EXPECT_FALSE(a->isOwned());
    EXPECT_NE(a->getInstanceUID(), b->getInstanceUID());
    MXFUID uid;
    a->setInstanceUID(uid);
    EXPECT_EQ(a->getInstanceUID(), uid);
}

TEST(MetadataRoot, OwnershipIsATree) {
    const Object x = New(), y = New(), z = New();
    x->takeOwnership(y);
    EXPECT_EQ(y->getTopOwner(), x);
    // The refusal protects the first owner: y can go to z only after x has released it.
    EXPECT_EQ(Failure([&] { z->takeOwnership(y); }), kNotOwned);
    x->releaseOwnership(y);
    EXPECT_EQ(y->getTopOwner(), y);
    z->takeOwnership(y);
    EXPECT_EQ(y->getTopOwner(), z);

    // Cycles: itself, its owner, its owner's owner.
    const Object a = New(), b = New(), c = New();
    EXPECT_EQ(Failure([&] { a->takeOwnership(a); }), kOwnsThis);
    a->takeOwnership(b);
    EXPECT_EQ(Failure([&] { b->takeOwnership(a); }), kOwnsThis);
    b->takeOwnership(c);
    // Here c is two levels below a, so a check of the direct owner alone would let this cycle
    // through.
    EXPECT_EQ(Failure([&] { c->takeOwnership(a); }), kOwnsThis);
    EXPECT_EQ(c->getTopOwner(), a);
    EXPECT_FALSE(a->isOwned());

    // Swapping an owned object for itself changes nothing.
    EXPECT_EQ(Failure([&] { a->swapOwnership(b, b); }), kNotOwned);
    // The incoming object is checked while it is still owned, so the refusal comes before any
    // release. Releasing first would have left b free.
    EXPECT_EQ(b->getTopOwner(), a);
    // Only the current owner may release. An object with no owner and one owned by somebody else
    // are refused with the same message.
    EXPECT_EQ(Failure([&] { a->releaseOwnership(New()); }), kOwnerIsThis);
    EXPECT_EQ(Failure([&] { c->releaseOwnership(b); }), kOwnerIsThis);

    // A swap moves ownership in one step.
    const Object d = New();
    a->swapOwnership(b, d);
    EXPECT_FALSE(b->isOwned());
    EXPECT_EQ(d->getTopOwner(), a);
}

TEST(MetadataRoot, AnExpiredOwnerOwnsNothing) {
    const Object y = New();
    Object x = New();
    x->takeOwnership(y);
    EXPECT_TRUE(y->isOwned());
    // The link to the owner does not keep it alive. Once x is gone, y counts as free and can be
    // taken again without a release.
    x.reset();
    EXPECT_FALSE(y->isOwned());
    EXPECT_EQ(y->getTopOwner(), y);
    const Object z = New();
    z->takeOwnership(y);
    EXPECT_EQ(y->getTopOwner(), z);
}

TEST(MetadataRoot, ObjectsNotHeldBySharedPointersCannotOwn) {
    // An owner is recorded through a shared pointer to itself, which an object on the stack cannot
    // supply. Taking an empty pointer records nothing and so needs none, while asking for the top
    // owner needs one even with no owner set.
    MetadataRoot loose;
    EXPECT_THROW(loose.takeOwnership(New()), boost::bad_weak_ptr);
    EXPECT_NO_THROW(loose.takeOwnership(Object()));
    EXPECT_THROW(loose.getTopOwner(), boost::bad_weak_ptr);
}

TEST(MetadataRoot, DarkPropertiesByKeyIgnoringByte7) {
    const Object x = New();
    KLVKey key = klv_test::Key({0x06, 0x0E, 0x2B, 0x34});
    KLVKey version = key;
    // The two keys differ in byte 7 alone, so they name the same property: the second set replaces
    // the value of the first, and the key count stays at 1.
    version[7] = 0x7F;
    x->setDarkProperty(key, Bytes{1, 2});
    EXPECT_TRUE(x->hasDarkProperty(version));
    EXPECT_EQ(x->getDarkProperty(version), (Bytes{1, 2}));
    x->setDarkProperty(version, Bytes{3});
    EXPECT_EQ(x->getDarkProperty(key), (Bytes{3}));
    EXPECT_EQ(x->getDarkPropertyKeys().size(), 1u);
    EXPECT_FALSE(x->isReferenceDarkProperty(key));
    // The plain getter reads bytes and the template form reads references. Each refuses a value of
    // the other kind.
    EXPECT_EQ(Failure([&] { x->getDarkProperty<MetadataRoot>(key); }), "assertion failure: property is a reference value");

    const KLVKey absent = klv_test::Key({0x07});
    EXPECT_NO_THROW(x->removeDarkProperty(absent));
    EXPECT_EQ(Failure([&] { x->isReferenceDarkProperty(absent); }), "assertion failure: property is present");
    EXPECT_EQ(Failure([&] { x->getDarkProperty(absent); }), "assertion failure: property is present");
    EXPECT_EQ(Failure([&] { x->getDarkProperty<MetadataRoot>(absent); }), "assertion failure: property is present");
    x->removeDarkProperty(version);
    EXPECT_FALSE(x->hasDarkProperty(key));
}

TEST(MetadataRoot, ReferenceDarkPropertiesOwnTheirTargets) {
    const Object x = New(), y = New(), other = New();
    const KLVKey key = klv_test::Key({0x0A});
    x->setDarkProperty<MetadataRoot>(key, y);
    EXPECT_TRUE(x->isReferenceDarkProperty(key));
    EXPECT_EQ(x->getDarkProperty<MetadataRoot>(key), y);
    EXPECT_EQ(y->getTopOwner(), x);
    EXPECT_EQ(Failure([&] { x->getDarkProperty(key); }), "assertion failure: property is a non-reference value");
    // The target is a plain MetadataRoot, so the cast to Other yields nothing and the getter
    // refuses instead of returning an empty pointer.
    EXPECT_EQ(Failure([&] { x->getDarkProperty<Other>(key); }), "assertion failure: property is a T reference value");

    // A target owned elsewhere is refused and the property keeps its reference.
    const Object owned = New();
    other->takeOwnership(owned);
    EXPECT_EQ(Failure([&] { x->setDarkProperty<MetadataRoot>(key, owned); }), kNotOwned);
    EXPECT_EQ(x->getDarkProperty<MetadataRoot>(key), y);

    // Bytes over a reference release the target.
    x->setDarkProperty(key, Bytes{9});
    EXPECT_FALSE(y->isOwned());
    EXPECT_EQ(x->getDarkProperty(key), (Bytes{9}));

    // Replacing one reference by another moves ownership; removing releases it.
    x->setDarkProperty<MetadataRoot>(key, y);
    const Object w = New();
    x->setDarkProperty<MetadataRoot>(key, w);
    EXPECT_FALSE(y->isOwned());
    EXPECT_TRUE(w->isOwned());
    x->removeDarkProperty(key);
    EXPECT_FALSE(w->isOwned());

    // An empty reference is stored, and refused when read.
    x->setDarkProperty<MetadataRoot>(key, Object());
    EXPECT_TRUE(x->isReferenceDarkProperty(key));
    // An empty reference fails the same check as a target of the wrong class, so the two cannot be
    // told apart by the message.
    EXPECT_EQ(Failure([&] { x->getDarkProperty<MetadataRoot>(key); }), "assertion failure: property is a T reference value");

    // A dark reference to the object's own owner is a cycle.
    const Object child = New();
    x->takeOwnership(child);
    EXPECT_EQ(Failure([&] { child->setDarkProperty<MetadataRoot>(key, x); }), kOwnsThis);
}

TEST(MetadataRoot, DarkReferenceResolverInstallsOnce) {
    const Object owner = New(), target = New();
    const KLVKey key = klv_test::Key({0x0B});
    // The property starts as the 16 raw bytes of the target's UID, and resolving replaces them
    // with an owning reference under the same key.
    owner->setDarkProperty(key, Bytes(target->getInstanceUID().bytes, target->getInstanceUID().bytes + 16));
    dangling_dark_ref_t<MetadataRoot> reference(owner, key);
    EXPECT_TRUE(reference.isStrong());
    EXPECT_EQ(Failure([&] { reference.resolve(Object()); }), "assertion failure: object is value type");
    reference.resolve(target);
    EXPECT_EQ(owner->getDarkProperty<MetadataRoot>(key), target);
    EXPECT_EQ(target->getTopOwner(), owner);
    // The first call made the owner own the target, so a second one meets the ownership check,
    // even though owner and target are the same.
    EXPECT_EQ(Failure([&] { reference.resolve(target); }), kNotOwned);
}

TEST(MetadataRoot, StreamPositionIsOptional) {
    const Object x = New();
    EXPECT_FALSE(x->hasStreampos());
    EXPECT_EQ(Failure([&] { x->getStreampos(); }), "assertion failure: streampos is present");
    // This position needs more than 32 bits, so a narrower store on the way would change it.
    x->setStreampos(std::streampos(std::streamoff(1) << 40));
    EXPECT_EQ(std::streamoff(x->getStreampos()), std::streamoff(1) << 40);
    x->removeStreampos();
    // Removing a position that is already absent does nothing.
    x->removeStreampos();
    EXPECT_FALSE(x->hasStreampos());
}

}  // namespace
