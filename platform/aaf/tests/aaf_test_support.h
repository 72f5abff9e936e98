// Helpers for the runtime's tests: an owning pointer, fixed clock and identifier sources, a
// fixture that checks every reference was given back, and builders for common objects.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "aaf/AAF.h"
#include "aaf/AAFClassDefUIDs.h"
#include "aaf/AAFContainerDefs.h"
#include "aaf/AAFDataDefs.h"
#include "aaf/AAFPropertyDefs.h"
#include "aaf/AAFTypeDefUIDs.h"
#include "aaf/Cravel.h"

#define ASSERT_OK(call) ASSERT_EQ(AAFRESULT_SUCCESS, (call)) << #call
#define EXPECT_OK(call) EXPECT_EQ(AAFRESULT_SUCCESS, (call)) << #call

namespace aaftest {

template <class T>
class Com {
public:
    Com() = default;
    explicit Com(T* p) : m_Ptr(p) {}
    Com(const Com& other) : m_Ptr(other.m_Ptr) {
        if (m_Ptr != nullptr) {
            m_Ptr->AddRef();
        }
    }
    Com& operator=(Com other) {
        std::swap(m_Ptr, other.m_Ptr);
        return *this;
    }
    ~Com() { Reset(); }

    void Reset() {
        if (m_Ptr != nullptr) {
            m_Ptr->Release();
            m_Ptr = nullptr;
        }
    }
    T** operator&() {
        Reset();
        return &m_Ptr;
    }
    IUnknown** Out() { return reinterpret_cast<IUnknown**>(&*this); }
    T* operator->() const { return m_Ptr; }
    T* get() const { return m_Ptr; }
    explicit operator bool() const { return m_Ptr != nullptr; }

    // Another interface of the same object; empty when the object does not answer it.
    template <class U>
    Com<U> As(REFIID iid) const {
        Com<U> other;
        if (m_Ptr != nullptr) {
            m_Ptr->QueryInterface(iid, reinterpret_cast<void**>(&other));
        }
        return other;
    }

private:
    T* m_Ptr = nullptr;
};

// Fixed clock and counting identifier source for every test; TearDown checks the live count.
class AafTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

extern const aafTimeStamp_t kFixedTime;

aafProductIdentification_t* TestIdentification();
Com<IAAFFile> NewFile();
Com<IAAFHeader> HeaderOf(const Com<IAAFFile>& file);
Com<IAAFDictionary> DictionaryOf(const Com<IAAFFile>& file);

// A basic UMID whose material number ends in n.
aafMobID_t MobIdNumber(uint8_t n);
aafMobID_t WithByte13(aafMobID_t id, uint8_t value);

// Objects made through the dictionary, answering the interface asked for.
template <class T>
Com<T> Create(const Com<IAAFDictionary>& dictionary, const aafUID_t& classId, REFIID iid) {
    Com<T> object;
    EXPECT_OK(dictionary->CreateInstance(classId, iid, object.Out()));
    return object;
}

Com<IAAFDataDef> DataDef(const Com<IAAFDictionary>& dictionary, const aafUID_t& id);
Com<IAAFMob> NewMasterMob(const Com<IAAFDictionary>& dictionary, const aafMobID_t& id, const wchar_t* name);
Com<IAAFMob> NewSourceMob(const Com<IAAFDictionary>& dictionary, const aafMobID_t& id, const wchar_t* name,
                          const aafUID_t& descriptorClass);
Com<IAAFSegment> NewSourceClipSegment(const Com<IAAFDictionary>& dictionary, const aafUID_t& dataDef,
                                      aafLength_t length, const aafSourceRef_t& ref);
Com<IAAFNetworkLocator> NewLocator(const Com<IAAFDictionary>& dictionary, const wchar_t* url);

std::string Dump(const Com<IAAFFile>& file, bool dictionary = false);
std::string DumpOf(IUnknown* object);

std::wstring MobName(IAAFMob* mob);

}  // namespace aaftest
