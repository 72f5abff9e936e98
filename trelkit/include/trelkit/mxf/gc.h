// The generic container: the handler interfaces of edit units, system items and essence elements,
// the splitter that turns a body's essence stream into their events, and the coder of system
// elements.
#pragma once

#include <cstdint>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "trelkit/api/interfaces.h"
#include "trelkit/klv/handler.h"
#include "trelkit/klv/writer.h"

class MXFGCStructureHandler {
public:
    virtual ~MXFGCStructureHandler() = default;
    virtual void startEssence(uint64_t kagSize) = 0;
    virtual void endEssence() = 0;
    virtual void startEditUnit() = 0;
    virtual void endEditUnit() = 0;
    virtual void startSlice() = 0;
    virtual void endSlice() = 0;
    virtual void startCBEDelta(uint64_t elementSize) = 0;
    virtual void endCBEDelta() = 0;
    virtual void startVBEDelta(uint64_t elementSize) = 0;
    virtual void endVBEDelta() = 0;
};

// Takes every structure event and does nothing: a base for handlers that watch a few.
class DullGCStructureHandler : public MXFGCStructureHandler {
public:
    void startEssence(uint64_t) override {}
    void endEssence() override {}
    void startEditUnit() override {}
    void endEditUnit() override {}
    void startSlice() override {}
    void endSlice() override {}
    void startCBEDelta(uint64_t) override {}
    void endCBEDelta() override {}
    void startVBEDelta(uint64_t) override {}
    void endVBEDelta() override {}
};

class MXFGCSystemHandler {
public:
    virtual ~MXFGCSystemHandler() = default;
    virtual bool wantsSystemElement(const KLVKey& key) = 0;
    virtual void systemLocalSet(const KLVKey& key, const klvutil::local_items_t& items) = 0;
    virtual void systemFixedLengthPack(const KLVKey& key, const std::vector<unsigned char>& bytes) = 0;
    virtual void systemVariableLengthPack(const KLVKey& key, const klvutil::pack_items_t& items) = 0;
};

class MXFGCEssenceHandler {
public:
    virtual ~MXFGCEssenceHandler() = default;
    // The handler may set `buffer` (null on entry) to memory of at least `length` bytes.
    virtual bool wantsEssence(const KLVKey& key, uint64_t length, unsigned char*& buffer) = 0;
    virtual void pictureElement(const KLVKey& key, const unsigned char* data, uint64_t size) = 0;
    virtual void soundElement(const KLVKey& key, const unsigned char* data, uint64_t size) = 0;
    virtual void dataElement(const KLVKey& key, const unsigned char* data, uint64_t size) = 0;
    virtual void compoundElement(const KLVKey& key, const unsigned char* data, uint64_t size) = 0;
    virtual void changeBERLengthForm(uint8_t form) = 0;
};

// Elements too long for one buffer, delivered in parts: one element call per part between these.
class MXFGCChunkedEssenceHandler {
public:
    virtual ~MXFGCChunkedEssenceHandler() = default;
    virtual bool startChunkedEssence(const KLVKey& key, uint64_t length) = 0;
    virtual void endChunkedEssence(const KLVKey& key) = 0;
};

// Receives one body partition's essence stream at a time. An edit unit starts wherever the
// element kind that opened the stream comes again. The handlers are borrowed and may be absent.
// An element over 16,777,215 bytes for which the handler offers no buffer goes to its chunked view;
// without one that takes it, the element is skipped with a warning. Element calls never get a null
// data pointer with a non-zero size. Every report is a warning.
class MXFGCSplitter : public DullKLVHandler {
public:
    MXFGCSplitter(MXFGCStructureHandler* structure, MXFGCSystemHandler* system, MXFGCEssenceHandler* essence);

    void startStream(bool accurateLengths) override;
    void endStream(bool aborted) override;
    void changeBERLengthForm(uint8_t form) override;
    bool startIndividualItem(const KLVKey& key, uint64_t length, unsigned char*& buffer) override;
    void endIndividualItem(const KLVKey& key) override;
    bool startLabel(const KLVKey& key) override;
    bool startUniversalSet(const KLVKey& key, uint64_t length) override;
    bool startLocalSet(const KLVKey& key, uint64_t length, uint32_t tagType, uint32_t lengthType) override;
    void endLocalSet(const KLVKey& key) override;
    bool startLocalItem(uint32_t tag, uint64_t length, unsigned char*& buffer) override;
    void endLocalItem(uint32_t tag) override;
    bool startFixedLengthPack(const KLVKey& key, uint64_t length, unsigned char*& buffer) override;
    void endFixedLengthPack(const KLVKey& key) override;
    bool startVariableLengthPack(const KLVKey& key, uint64_t length, uint32_t lengthType) override;
    void endVariableLengthPack(const KLVKey& key) override;
    bool startPackItem(uint64_t length, unsigned char*& buffer) override;
    void endPackItem() override;
    bool startWrapper(const KLVKey& key, uint64_t length, bool simple, unsigned char*& buffer) override;
    void value(const unsigned char* data, uint64_t size) override;

    virtual void setStructureHandler(MXFGCStructureHandler* handler) { m_Structure = handler; }
    virtual MXFGCStructureHandler* getStructureHandler() const;  // "structure handler is present"
    virtual void setSystemHandler(MXFGCSystemHandler* handler) { m_System = handler; }
    virtual MXFGCSystemHandler* getSystemHandler() const;  // "system handler is present"
    // Also takes the handler's chunked view when it has one.
    virtual void setEssenceHandler(MXFGCEssenceHandler* handler);
    virtual MXFGCEssenceHandler* getEssenceHandler() const;  // "essence handler is present"
    virtual void setErrorHandler(ErrorHandler* errors) { m_Errors = errors; }
    virtual bool isSystemElementKey(const KLVKey& key);
    virtual bool isEssenceElementKey(const KLVKey& key);
    virtual bool isPictureElementKey(const KLVKey& key);
    virtual bool isSoundElementKey(const KLVKey& key);
    virtual bool isDataElementKey(const KLVKey& key);
    virtual bool isCompoundElementKey(const KLVKey& key);

private:
    enum Kind { PICTURE, SOUND, DATA, COMPOUND, NONE };

    Kind kindOf(const KLVKey& key);
    void deliver(Kind kind, const KLVKey& key, const unsigned char* data, uint64_t size);
    void detectEditUnit(const KLVKey& key);
    bool startSystemElement(const KLVKey& key, const char* check);
    void endSystemElement(const char* check);
    void checkEssencePhase(const char* check) const;
    void report(uint32_t condition, const std::string& text);

    MXFGCStructureHandler* m_Structure;
    MXFGCSystemHandler* m_System;
    MXFGCEssenceHandler* m_Essence = nullptr;
    MXFGCChunkedEssenceHandler* m_Chunked = nullptr;
    ErrorHandler* m_Errors = nullptr;
    int m_Phase = 0;
    KLVKey m_FirstKey;
    bool m_HaveFirstKey = false;
    bool m_Kinds[4] = {};
    uint8_t m_Form = 0x80;
    uint8_t m_PassedForm = 0x80;
    bool m_Wanted = false;
    Kind m_Kind = NONE;
    unsigned char* m_Buffer = nullptr;  // the handler's
    uint64_t m_BufferSize = 0;
    uint64_t m_BufferFilled = 0;
    std::vector<unsigned char> m_Own;
    uint64_t m_OwnFilled = 0;
    bool m_InChunks = false;
    KLVKey m_ChunkKey;
    klvutil::local_items_t m_LocalItems;
    std::vector<unsigned char> m_FixedPack;
    klvutil::pack_items_t m_PackItems;
    std::vector<unsigned char>* m_Target = nullptr;
};

// The readers' splitter: also knows the kit's own element keys, and asks the caller's key filter
// (shared, optional) last.
class TrelkitEssenceSplitter : public MXFGCSplitter {
public:
    TrelkitEssenceSplitter(MXFGCStructureHandler* structure, MXFGCSystemHandler* system, MXFGCEssenceHandler* essence,
                           boost::shared_ptr<EssenceKeyFilter> filter = boost::shared_ptr<EssenceKeyFilter>())
        : MXFGCSplitter(structure, system, essence), m_Filter(filter) {}

    void setEssenceKeyFilter(boost::shared_ptr<EssenceKeyFilter> filter) { m_Filter = filter; }

    bool isEssenceElementKey(const KLVKey& key) override;
    bool isPictureElementKey(const KLVKey& key) override;
    bool isSoundElementKey(const KLVKey& key) override;
    bool isDataElementKey(const KLVKey& key) override;
    bool isCompoundElementKey(const KLVKey& key) override;

private:
    boost::shared_ptr<EssenceKeyFilter> m_Filter;
};

// Writes system elements to its output (borrowed) in the four-byte BER form.
class MXFGCSystemCoder : public MXFGCSystemHandler {
public:
    explicit MXFGCSystemCoder(KLVHandler* output) : m_Output(output) {}

    bool wantsSystemElement(const KLVKey& key) override;
    void systemLocalSet(const KLVKey& key, const klvutil::local_items_t& items) override;
    void systemFixedLengthPack(const KLVKey& key, const std::vector<unsigned char>& bytes) override;
    void systemVariableLengthPack(const KLVKey& key, const klvutil::pack_items_t& items) override;

private:
    KLVHandler* m_Output;
};
