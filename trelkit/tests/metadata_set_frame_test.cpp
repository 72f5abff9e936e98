// The accessors and the factory steps every structural set shares, on a set made for the test: a
// shelf with a required label, an optional edition, a cover (single strong reference), a favourite
// (weak), books (strong array) and extras (optional strong array). Presence, index and ownership
// checks leave the set unchanged when they refuse; the factory reports and goes on; a shelf codes
// into header metadata bytes and parses back to the same tree.
#include <gtest/gtest.h>

#include <sstream>

#include "metadata_test_sets.h"
#include "trelkit/klv/reader.h"
#include "trelkit/klv/writer.h"
#include "trelkit/metadata/object.h"
#include "trelkit/metadata/properties.h"
#include "trelkit/mxf/metadata_coding.h"

namespace {

using namespace klv_test;
using namespace metadata_test;

// Defines a small object model, a shelf that holds books, and runs it through the shared accessors
// and factory steps, up to a full trip through bytes. Shelf keeps its values in the shared holder
// templates, and ShelfFactory moves them to and from a property map through Shelf's public setters
// and getters. Strong references take ownership and yield child objects when coded, while the weak
// one yields just a UID. Parsing records references to be resolved later, so an object is complete
// only once the model parser has joined the sets. ShelfModelFactory hands both factories to that
// parser and to the model coder.
const MXFPropertyKey kLabel{0x4010, PropertyKey(0x10)};
const MXFPropertyKey kEdition{0x4011, PropertyKey(0x11)};
const MXFPropertyKey kCover{0x4012, PropertyKey(0x12)};
const MXFPropertyKey kFavourite{0x4013, PropertyKey(0x13)};
const MXFPropertyKey kBooks{0x4014, PropertyKey(0x14)};
const MXFPropertyKey kExtras{0x4015, PropertyKey(0x15)};

class Book : public MetadataObject {
public:
    static boost::shared_ptr<Book> create() { return boost::make_shared<Book>(); }
};

// The holders do the checking and Shelf forwards to them. Those that own their targets are passed
// *this, since ownership is recorded against the shelf. Those that can be absent are passed the
// property name, which then appears in the failure message.
class Shelf : public MetadataObject {
public:
    static boost::shared_ptr<Shelf> create() { return boost::make_shared<Shelf>(); }

    void setLabel(const std::wstring& label) { m_Label = label; }
    const std::wstring& getLabel() const { return m_Label; }

    void setEdition(const uint32_t& edition) { m_Edition.set(edition); }
    const uint32_t& getEdition() const { return m_Edition.get("Shelf.edition"); }
    bool hasEdition() const { return m_Edition.has(); }
    void removeEdition() { m_Edition.remove(); }

    // An empty pointer clears the cover and releases the former one. A book that already has an
    // owner is refused, even if that owner is this shelf.
    void setCover(boost::shared_ptr<Book> cover) { m_Cover.set(*this, cover); }
    boost::shared_ptr<Book> getCover() { return m_Cover.get(); }
    boost::shared_ptr<Book const> getCover() const { return m_Cover.get(); }

    void setFavourite(boost::shared_ptr<Book> book) { m_Favourite.set(book); }
    // Returns an empty pointer when the book has been destroyed, and fails only when no favourite
    // was ever set or it was removed.
    boost::shared_ptr<Book> getFavourite() { return m_Favourite.get("Shelf.favourite"); }
    boost::shared_ptr<Book const> getFavourite() const { return m_Favourite.get("Shelf.favourite"); }
    bool hasFavourite() const { return m_Favourite.has(); }
    void removeFavourite() { m_Favourite.remove(); }

    void insertBookAt(unsigned long index, boost::shared_ptr<Book> book) { m_Books.insertAt(*this, index, book); }
    // No property name is passed, because this array is always present and the index is all that
    // can be wrong.
    void removeBookAt(unsigned long index) { m_Books.removeAt(*this, index); }
    void addBook(boost::shared_ptr<Book> book) { m_Books.add(*this, book); }
    boost::shared_ptr<Book> getBookAt(unsigned long index) { return m_Books.getAt(index); }
    boost::shared_ptr<Book const> getBookAt(unsigned long index) const { return m_Books.getAt(index); }
    unsigned long getBookCount() const { return m_Books.getCount(); }

    // Inserting into an absent array at index 0 makes it present. No name is needed, as absence is
    // not an error here.
    void insertExtraAt(unsigned long index, boost::shared_ptr<Book> book) { m_Extras.insertAt(*this, index, book); }
    void removeExtraAt(unsigned long index) { m_Extras.removeAt(*this, index, "Shelf.extras"); }
    void addExtra(boost::shared_ptr<Book> book) { m_Extras.add(*this, book); }
    boost::shared_ptr<Book> getExtraAt(unsigned long index) { return m_Extras.getAt(index, "Shelf.extras"); }
    boost::shared_ptr<Book const> getExtraAt(unsigned long index) const { return m_Extras.getAt(index, "Shelf.extras"); }
    unsigned long getExtraCount() const { return m_Extras.getCount("Shelf.extras"); }
    bool hasExtras() const { return m_Extras.has(); }
    // Releases each book and makes the array absent, unlike removing the last element, which
    // leaves it present and empty.
    void removeExtras() { m_Extras.remove(*this); }

private:
    // The default stays in place when parsing finds no label or an invalid one, which lets the
    // tests see that nothing was set.
    std::wstring m_Label = L"shelf";
    OptionalValue<uint32_t> m_Edition;
    StrongReference<Book> m_Cover;
    WeakReference<Book> m_Favourite;
    StrongReferenceArray<Book> m_Books;
    OptionalStrongReferenceArray<Book> m_Extras;
};

class BookFactory : public MetadataObjectFactory {
public:
    boost::shared_ptr<MetadataRoot> create() override { return Book::create(); }
    const std::type_info& getType() const override { return typeid(Book); }
    const KLVKey& getSetKey() const override { return kKey; }
    // The class is checked before anything is read, so a wrong object is left untouched. A book
    // has no properties of its own and the rest is left to the base.
    void parseProperties(const MXFPropertyMap& properties, boost::shared_ptr<MetadataRoot> object,
                         dangling_refs_t& references) override {
        castTo<Book>(object, "object is a Book");
        MetadataObjectFactory::parseProperties(properties, object, references);
    }
    void codeProperties(boost::shared_ptr<MetadataRoot const> object, MXFPropertyMap& properties,
                        MXFCodedChildren& children) override {
        castTo<Book>(object, "object is a Book");
        MetadataObjectFactory::codeProperties(object, properties, children);
    }
    static inline const KLVKey kKey = SetKey(4);
};

class ShelfFactory : public MetadataObjectFactory {
public:
    ShelfFactory() {
        // Each property needs a local tag in the primer. With the two inherited entries these six
        // make eight.
        for (const MXFPropertyKey& property : {kLabel, kEdition, kCover, kFavourite, kBooks, kExtras}) addToPrimer(property);
    }
    boost::shared_ptr<MetadataRoot> create() override { return Shelf::create(); }
    const std::type_info& getType() const override { return typeid(Shelf); }
    const KLVKey& getSetKey() const override { return kKey; }

    // Values are set at once, while references are only recorded for resolving later. The calls
    // run in property order and the base comes last, which fixes the order of the reports: label
    // and books before the instance UID.
    void parseProperties(const MXFPropertyMap& properties, boost::shared_ptr<MetadataRoot> object,
                         dangling_refs_t& references) override {
        boost::shared_ptr<Shelf> shelf = castTo<Shelf>(object, "object is a Shelf");
        // The flag marks the label as required, so its absence is reported. A failed read is
        // reported too, and the setter is then not called.
        parseValue<std::wstring>(properties, kLabel.key, "Shelf.label", true,
                                 [&](const std::wstring& label) { shelf->setLabel(label); });
        parseValue<uint32_t>(properties, kEdition.key, "Shelf.edition", false,
                             [&](uint32_t edition) { shelf->setEdition(edition); });
        // The first flag makes the reference strong and the last one says whether absence is
        // reported. A missing cover therefore passes silently here, although coding refuses a
        // shelf without one.
        recordReference(properties, kCover.key, "Shelf.cover", shelf, &Shelf::setCover, true, references, false);
        // Marked as weak: the setter stores a pointer and takes no ownership, so a book can be
        // both the favourite and an element of an array.
        recordReference(properties, kFavourite.key, "Shelf.favourite", shelf, &Shelf::setFavourite, false, references,
                        false);
        // The setter takes an index, so the place of each reference in the batch can be kept when
        // its target is installed.
        recordReferences(properties, kBooks.key, "Shelf.books", shelf, &Shelf::insertBookAt, references, true);
        recordReferences(properties, kExtras.key, "Shelf.extras", shelf, &Shelf::insertExtraAt, references, false);
        MetadataObjectFactory::parseProperties(properties, object, references);
    }
    void codeProperties(boost::shared_ptr<MetadataRoot const> object, MXFPropertyMap& properties,
                        MXFCodedChildren& children) override {
        boost::shared_ptr<Shelf const> shelf = castTo<Shelf>(object, "object is a Shelf");
        // Coding calls the base first, the reverse of parsing, so a refusal further down leaves
        // the map partly filled.
        MetadataObjectFactory::codeProperties(object, properties, children);
        codeValue(properties, kLabel.key, shelf->getLabel());
        // An absent optional value is skipped, since its getter would fail.
        if (shelf->hasEdition()) codeValue(properties, kEdition.key, shelf->getEdition());
        // The cover is not optional here: an empty pointer fails the presence check.
        codeStrongReference(properties, kCover.key, "Shelf.cover", shelf->getCover(), children);
        if (shelf->hasFavourite()) codeWeakReference(properties, kFavourite.key, "Shelf.favourite", shelf->getFavourite());
        // The name given is that of a single element, and it is what the failure shows when an
        // element is empty.
        codeStrongReferences(properties, kBooks.key, "Shelf.Book", shelf->getBookCount(),
                             [&](unsigned long index) { return shelf->getBookAt(index); }, children);
        // Presence is tested, not the count, so an array that is present but empty is still passed
        // on for coding.
        if (shelf->hasExtras()) {
            codeStrongReferences(properties, kExtras.key, "Shelf.Extra", shelf->getExtraCount(),
                                 [&](unsigned long index) { return shelf->getExtraAt(index); }, children);
        }
    }
    static inline const KLVKey kKey = SetKey(3);
};

class ShelfModelFactory : public MXFMetadataModelFactory {
public:
    // Both classes need a factory here, because the books inside a shelf are coded and parsed as
    // sets of their own.
    std::vector<boost::shared_ptr<MXFMetadataFactory>> factories{boost::make_shared<ShelfFactory>(),
                                                                 boost::make_shared<BookFactory>()};
    std::vector<boost::shared_ptr<MXFMetadataFactory>>& getFactories() override { return factories; }
};

TEST(MetadataSetFrame, OptionalValuesAndWeakReferences) {
    auto shelf = Shelf::create();
    EXPECT_FALSE(shelf->hasEdition());
    EXPECT_EQ(Failure([&] { shelf->getEdition(); }), "assertion failure: Shelf.edition is present");
    shelf->setEdition(3);
    EXPECT_TRUE(shelf->hasEdition());
    EXPECT_EQ(shelf->getEdition(), 3u);
    shelf->removeEdition();
    shelf->removeEdition();  // nothing when absent
    EXPECT_FALSE(shelf->hasEdition());
    EXPECT_EQ(Failure([&] { shelf->getEdition(); }), "assertion failure: Shelf.edition is present");

    EXPECT_EQ(Failure([&] { shelf->getFavourite(); }), "assertion failure: Shelf.favourite is present");
    auto book = Book::create();
    shelf->setFavourite(book);
    // A favourite stays free, so another object could still take it as its own.
    EXPECT_FALSE(book->isOwned());
    EXPECT_EQ(shelf->getFavourite(), book);
    // The cover is needed for coding to succeed at all. The book gives the child count something
    // to tell apart from the favourite.
    shelf->setCover(Book::create());
    shelf->addBook(Book::create());
    MXFPropertyMap properties;
    MXFCodedChildren children;
    ShelfFactory factory;
    factory.codeProperties(shelf, properties, children);
    EXPECT_EQ(properties.at(kFavourite.key), UidBytes(book->getInstanceUID()));
    EXPECT_EQ(children.size(), 2u);  // the cover and the book, not the favourite
    book.reset();  // the target goes: still present, empty, not codable
    EXPECT_TRUE(shelf->hasFavourite());
    EXPECT_EQ(shelf->getFavourite(), nullptr);
    // The cover and book are still in place, so the dead favourite is the sole cause of the
    // refusal. Removing it is the way to make the shelf codable again.
    EXPECT_EQ(Failure([&] { factory.codeProperties(shelf, properties, children); }),
              "assertion failure: Shelf.favourite is present");
    shelf->removeFavourite();
    EXPECT_FALSE(shelf->hasFavourite());
}

TEST(MetadataSetFrame, ArraysCheckIndexesAndOwnership) {
    auto shelf = Shelf::create(), other = Shelf::create();
    auto a = Book::create(), b = Book::create(), c = Book::create();
    shelf->insertBookAt(0, a);
    shelf->insertBookAt(1, c);  // at the count: appends
    // The array goes from a, to a c, to a b c: inserting at 1 moves c up to index 2.
    shelf->insertBookAt(1, b);
    EXPECT_EQ(shelf->getBookCount(), 3u);
    EXPECT_EQ(shelf->getBookAt(1), b);
    auto d = Book::create();
    // With three books the valid positions are 0 to 3, so 4 is refused. The new book is still free
    // afterwards, so a refused insert takes no ownership.
    EXPECT_EQ(Failure([&] { shelf->insertBookAt(4, d); }), "assertion failure: valid index");
    EXPECT_FALSE(d->isOwned());
    EXPECT_EQ(shelf->getBookCount(), 3u);
    EXPECT_EQ(Failure([&] { shelf->getBookAt(3); }), "assertion failure: valid index");
    EXPECT_EQ(Failure([&] { shelf->removeBookAt(3); }), "assertion failure: valid index");

    // Owned elsewhere: refused, nothing changes; free again after removal.
    EXPECT_EQ(Failure([&] { other->addBook(b); }), "assertion failure: object is not owned");
    // The refused book was not stored either, so the array and the ownership links still agree.
    EXPECT_EQ(other->getBookCount(), 0u);
    // Removing releases the book as well, which is what lets the other shelf take it two lines on.
    shelf->removeBookAt(1);
    EXPECT_FALSE(b->isOwned());
    other->addBook(b);
    EXPECT_EQ(other->getBookAt(0), b);

    // This first extra is why the book added at the end of the array checks lands at index 1.
    shelf->addExtra(Book::create());

    // An absent optional array.
    auto empty = Shelf::create();
    EXPECT_FALSE(empty->hasExtras());
    EXPECT_EQ(Failure([&] { empty->getExtraCount(); }), "assertion failure: Shelf.extras is present");
    // Presence is checked before the index, so the message names the property even though index 0
    // would be out of range too.
    EXPECT_EQ(Failure([&] { empty->getExtraAt(0); }), "assertion failure: Shelf.extras is present");
    EXPECT_EQ(Failure([&] { empty->removeExtraAt(0); }), "assertion failure: Shelf.extras is present");
    // An absent array counts as empty for inserting: index 0 is its only valid position. The
    // refusal must not make the array present.
    EXPECT_EQ(Failure([&] { empty->insertExtraAt(1, d); }), "assertion failure: valid index");
    EXPECT_FALSE(empty->hasExtras());
    EXPECT_FALSE(d->isOwned());
    empty->insertExtraAt(0, d);
    EXPECT_TRUE(empty->hasExtras());
    EXPECT_EQ(empty->getExtraCount(), 1u);
    empty->removeExtraAt(0);
    EXPECT_TRUE(empty->hasExtras());  // present and empty
    EXPECT_EQ(empty->getExtraCount(), 0u);
    // The book can be added again because removing it from the array released it.
    empty->addExtra(d);
    empty->removeExtras();
    EXPECT_FALSE(empty->hasExtras());
    EXPECT_FALSE(d->isOwned());
    shelf->addExtra(d);
    EXPECT_EQ(shelf->getExtraAt(1), d);

    // An empty element is stored, and coding then fails its presence check.
    auto withHole = Shelf::create();
    // The cover is coded before the books, so without one the failure would name the cover and
    // never reach the empty element.
    withHole->setCover(Book::create());
    withHole->addBook(boost::shared_ptr<Book>());
    EXPECT_EQ(withHole->getBookCount(), 1u);
    ShelfFactory factory;
    MXFPropertyMap properties;
    MXFCodedChildren children;
    EXPECT_EQ(Failure([&] { factory.codeProperties(withHole, properties, children); }),
              "assertion failure: Shelf.Book is present");
}

TEST(MetadataSetFrame, SingleStrongReferences) {
    auto shelf = Shelf::create();
    auto cover = Book::create();
    shelf->setCover(cover);
    EXPECT_TRUE(cover->isOwned());
    // Setting the same cover again is refused, not ignored, because the incoming book is already
    // owned. The shelf keeps it either way.
    EXPECT_EQ(Failure([&] { shelf->setCover(cover); }), "assertion failure: object is not owned");
    EXPECT_EQ(shelf->getCover(), cover);
    EXPECT_TRUE(cover->isOwned());
    // Clearing the cover releases the book, so it has no owner when it is offered to the stack
    // shelf below.
    shelf->setCover(boost::shared_ptr<Book>());
    EXPECT_FALSE(cover->isOwned());
    EXPECT_EQ(shelf->getCover(), nullptr);

    ShelfFactory factory;
    MXFPropertyMap properties;
    MXFCodedChildren children;
    EXPECT_EQ(Failure([&] { factory.codeProperties(shelf, properties, children); }),
              "assertion failure: Shelf.cover is present");

    // Made without a shared pointer: values work, a non-empty strong reference cannot be taken.
    Shelf plain;
    plain.setEdition(2);
    // An empty pointer needs no owner to be recorded, so it works even without a shared pointer to
    // the shelf.
    plain.setCover(boost::shared_ptr<Book>());
    EXPECT_THROW(plain.setCover(cover), boost::bad_weak_ptr);
    EXPECT_THROW(plain.addBook(cover), boost::bad_weak_ptr);
    // The exception comes before the element is stored, so the array stays empty and the book
    // stays free.
    EXPECT_EQ(plain.getBookCount(), 0u);
    EXPECT_FALSE(cover->isOwned());
}

TEST(MetadataSetFrame, FactoryReportsAndGoesOn) {
    ShelfFactory factory;
    auto errors = boost::make_shared<ErrorRecorder>();
    factory.setErrorHandler(errors);

    // The set holds a key and no properties, so each required property is reported while the parse
    // still returns a shelf.
    MXFPrimedSet nothing;
    nothing.key = ShelfFactory::kKey;
    MXFParseResult parsed = factory.parse(nothing);
    auto shelf = boost::dynamic_pointer_cast<Shelf>(parsed.first);
    ASSERT_NE(shelf, nullptr);
    EXPECT_EQ(shelf->getLabel(), L"shelf");
    EXPECT_FALSE(shelf->hasEdition());
    // Three of the eight properties are required. The edition, cover, favourite, extras and
    // Generation UID are absent too but go unreported.
    ASSERT_EQ(errors->reports.size(), 3u);
    EXPECT_EQ(errors->reports[0].message, "missing Shelf.label");
    EXPECT_EQ(errors->reports[1].message, "missing Shelf.books");
    EXPECT_EQ(errors->reports[2].message, "missing MetadataRoot.instanceUID");
    EXPECT_TRUE(errors->reports[0].id == metadata_errors::MISSING_PROPERTY);

    // A label of odd length keeps the former value; the edition after it is still read.
    errors->reports.clear();
    // The helper's set already carries an instance UID, which is why none is reported missing
    // below. Its key is then changed to that of a shelf.
    MXFPrimedSet odd = FolderSet(Uid(1));
    odd.key = ShelfFactory::kKey;
    // Three bytes cannot be a whole number of 16-bit units, so the label is refused and its setter
    // is not called.
    odd.properties[kLabel.key] = {0, 'a', 0};
    odd.properties[kEdition.key] = {0, 0, 0, 9};
    // An empty batch is enough for a required array: the property is present and has no elements.
    odd.properties[kBooks.key] = UidBatch({});
    // Two bytes run out before a UID is read, so the message speaks of the read. A value that is
    // too long fails on its length instead.
    odd.properties[MetadataObjectFactory::GENERATION_UID_KEY] = {1, 2};
    parsed = factory.parse(odd);
    shelf = boost::dynamic_pointer_cast<Shelf>(parsed.first);
    EXPECT_EQ(shelf->getLabel(), L"shelf");
    EXPECT_EQ(shelf->getEdition(), 9u);
    EXPECT_FALSE(shelf->hasGenerationUID());
    ASSERT_EQ(errors->reports.size(), 2u);
    EXPECT_EQ(errors->reports[0].message, "invalid Shelf.label value - assertion failure: correct size of UTF-16 string");
    EXPECT_EQ(errors->reports[1].message,
              "invalid MetadataObject.generationUID value - assertion failure: successful read()");

    // Another class is refused before anything is read.
    errors->reports.clear();
    dangling_refs_t references;
    auto book = Book::create();
    EXPECT_EQ(Failure([&] { factory.parseProperties(odd.properties, book, references); }),
              "assertion failure: object is a Shelf");
    // The class check leaves no report and no dark property behind. It throws to the caller,
    // unlike a bad value, which goes to the error handler.
    EXPECT_TRUE(errors->reports.empty());
    EXPECT_FALSE(book->hasDarkProperty(kLabel.key));
    MXFPropertyMap properties;
    MXFCodedChildren children;
    EXPECT_EQ(Failure([&] { factory.codeProperties(book, properties, children); }), "assertion failure: object is a Shelf");

    // The set primer: instance UID, Generation UID, then the shelf's own.
    EXPECT_EQ(factory.getSetPrimer().size(), 8u);
    // The primer maps each property key to its local tag, here the one given when kExtras was
    // defined.
    EXPECT_EQ(factory.getSetPrimer().at(kExtras.key), 0x4015);
    EXPECT_EQ(factory.getSetPrimer().at(MetadataObjectFactory::GENERATION_UID_KEY), 0x0102);
}

// Codes the model through the model coder and the header metadata coder into bytes, reads them back
// through the header metadata parser and the model parser.
TEST(MetadataSetFrame, AShelfCodesToBytesAndParsesBack) {
    auto shelf = Shelf::create();
    shelf->setLabel(L"Hall");
    shelf->setEdition(7);
    shelf->setGenerationUID(Uid(9));
    auto cover = Book::create(), first = Book::create(), second = Book::create(), extra = Book::create();
    shelf->setCover(cover);
    shelf->addBook(first);
    shelf->addBook(second);
    shelf->addExtra(extra);
    // The favourite is also the second book, so its UID is written in two places and both must
    // lead to one object after parsing.
    shelf->setFavourite(second);

    ShelfModelFactory factory;
    std::ostringstream out;
    GenericKLVWriter writer(out);
    // Objects pass from the model coder, which turns each into a set, to the metadata coder and on
    // to the KLV writer. Each link holds a pointer to the next, so they are built from the output
    // end and must outlive the call.
    MXFMetadataCoder coder(&writer);
    MXFMetadataModelCoder modelCoder(&coder, &factory);
    // The model goes between start and end, and the bytes are taken from the stream only after the
    // end call.
    modelCoder.startMetadata();
    modelCoder.model({shelf});
    modelCoder.endMetadata();
    const std::string text = out.str();
    const Bytes bytes(text.begin(), text.end());

    ModelRecorder models;
    // The parsing chain is built from the receiving end: the reader feeds the metadata parser,
    // which feeds the model parser, which hands finished objects to the recorder.
    MXFMetadataModelParser modelParser(&models, &factory);
    ErrorRecorder errors;
    modelParser.setErrorHandler(&errors);
    MXFMetadataParser parser(&modelParser);
    // Both parsers report to one recorder, so the check below covers errors from either stage.
    parser.setErrorHandler(&errors);
    MemoryStream in(bytes, true);
    GenericKLVReader reader(&parser);
    reader.read(in);
    ASSERT_TRUE(errors.reports.empty()) << errors.reports[0].message;
    // Five sets were written, the shelf and four books, but just the shelf is handed over. The
    // books are reached through it.
    ASSERT_EQ(models.objects.size(), 1u);
    auto back = boost::dynamic_pointer_cast<Shelf>(models.objects[0]);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getLabel(), L"Hall");
    EXPECT_EQ(back->getEdition(), 7u);
    EXPECT_TRUE(back->getGenerationUID() == Uid(9));
    EXPECT_TRUE(back->getCover()->getInstanceUID() == cover->getInstanceUID());
    ASSERT_EQ(back->getBookCount(), 2u);
    EXPECT_TRUE(back->getBookAt(0)->getInstanceUID() == first->getInstanceUID());
    EXPECT_TRUE(back->getBookAt(1)->getInstanceUID() == second->getInstanceUID());
    // This compares pointers, not UIDs: the weak reference must lead to the very object in the
    // array and not to a second copy.
    EXPECT_EQ(back->getFavourite(), back->getBookAt(1));
    ASSERT_EQ(back->getExtraCount(), 1u);
    EXPECT_TRUE(back->getExtraAt(0)->getInstanceUID() == extra->getInstanceUID());
    // Stream positions rise with the order of the sets in the bytes, so the books were written in
    // array order.
    EXPECT_TRUE(back->getBookAt(0)->getStreampos() < back->getBookAt(1)->getStreampos());
}

}  // namespace
