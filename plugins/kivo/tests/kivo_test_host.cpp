/*
 * Routes component creation for the tests: each CreateInstance request is logged, run through the
 * substitutions, then answered by a table of Kivo creators or, for other ids, by the wrapped
 * host's factory. Kivo creators are handed this same factory, so whatever they create through it
 * is logged and substituted too. KivoTestHost holds one reference to the factory and forwards its
 * queries there. The log, the substitutions and the kept parameters writers share one mutex.
 */
#include "kivo_test_host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <gtest/gtest.h>
#include <mutex>

#include "frame/ids_kivo.h"
#include "frame/lornids.h"
#include "kivo_master_clips.h"
#include "kivo_media_format.h"
#include "kivo_media_volume.h"
#include "lorn/lorn_console.h"
#include "kivo_metadata_handler.h"
#include "kivo_proxy_metadata_handler.h"
#include "kivo_mxf_container.h"
#include "kivo_sample_provider.h"

namespace kivo_test {

class TestFactory final : public ILornComponentFactory, public ILornConsole {
public:
    // The count starts at one for KivoTestHost, but the wrapped host is only referred to, so a
    // component that outlives KivoTestHost must not create anything through this factory.
    explicit TestFactory(lorn::Host& host) : m_Host(host) {}

    int32_t QueryInterface(const lornUID& iid, void** out) override {
        if (out == nullptr) {
            return LORN_E_POINTER;
        }
        // Both queries give the pointer that KivoTestHost::Unknown hands out, so the object has
        // one identity however it is reached.
        if (IsEqualUID(iid, IID_ILornUnknown) || IsEqualUID(iid, IID_ILornComponentFactory)) {
            *out = static_cast<ILornComponentFactory*>(this);
        } else if (IsEqualUID(iid, IID_ILornConsole)) {
            *out = static_cast<ILornConsole*>(this);
        } else {
            *out = nullptr;
            return LORN_E_NOINTERFACE;
        }
        AddRef();
        return LORN_OK;
    }
    uint32_t AddRef() override { return ++m_Refs; }
    uint32_t Release() override {
        // The new count is kept in a local because no member may be read after delete this.
        const uint32_t left = --m_Refs;
        if (left == 0) {
            delete this;
        }
        return left;
    }

    int32_t CreateInstance(const lornUID& asked, ILornUnknown* outer, const lornUID& iid, void** out) override {
        lornUID componentId = asked;
        {
            // The lock ends before a creator runs: a component that creates others while it is
            // being built re-enters this method, and locking a std::mutex twice on one thread
            // would deadlock.
            std::lock_guard<std::mutex> lock(m_Lock);
            m_Requests.push_back(asked);
            // The loop has no break, so the latest substitution for an id wins. It compares with
            // the id asked for, so substitutions do not chain: with A to B and B to C, a request
            // for A makes B. The log keeps A.
            for (const auto& [from, to] : m_Substitutes) {
                if (IsEqualUID(from, asked)) {
                    componentId = to;
                }
            }
        }
        if (LornCreateFunc creator = KivoCreator(componentId)) {
            return creator(static_cast<ILornComponentFactory*>(this), outer, iid, out);
        }
        const int32_t result = m_Host.Factory()->CreateInstance(componentId, outer, iid, out);
        if (result >= 0 && IsEqualUID(componentId, CompID_ParametersWriter) && out != nullptr && *out != nullptr) {
            std::lock_guard<std::mutex> lock(m_Lock);
            m_Writers.push_back(static_cast<ILornUnknown*>(*out));
            m_Writers.back()->AddRef();
        }
        return result;
    }
    int32_t GetClassFactory(const lornUID& componentId, const lornUID& iid, void** out) override {
        return m_Host.Factory()->GetClassFactory(componentId, iid, out);
    }
    int32_t IsComponentAvailable(const lornUID& componentId) override {
        // Looks at the id as asked: substitutions do not apply here and nothing is logged.
        return KivoCreator(componentId) != nullptr ? LORN_OK : m_Host.Factory()->IsComponentAvailable(componentId);
    }
    int32_t GetTypeDefinition(const lornUID& typeId, const lornUID& iid, void** out) override {
        return m_Host.Factory()->GetTypeDefinition(typeId, iid, out);
    }
    int32_t Message(int32_t, const char*, ...) override { return LORN_OK; }

    void Substitute(const lornUID& asked, const lornUID& made) {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Substitutes.emplace_back(asked, made);
    }
    std::vector<lornUID> Requests() {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Requests;
    }
    // The list is a copy, but its pointers are borrowed: no reference is added, and they hold only
    // until DropWriters.
    std::vector<ILornUnknown*> Writers() {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Writers;
    }
    void DropWriters() {
        std::lock_guard<std::mutex> lock(m_Lock);
        for (ILornUnknown* writer : m_Writers) {
            writer->Release();
        }
        m_Writers.clear();
    }

private:
    ~TestFactory() = default;

    static LornCreateFunc KivoCreator(const lornUID& componentId) {
        using namespace Vesk::Impl;
        static const struct {
            const lornUID* id;
            LornCreateFunc creator;
        } kCreators[] = {
            {&CompID_KivoMediaVolume, &KivoMediaVolume::LornCreate},
            {&CompID_KivoMediaFormat, &KivoMediaFormat::LornCreate},
            {&CompID_KivoMasterClips, &KivoMasterClips::LornCreate},
            {&CompID_KivoVolumeInfo, &KivoVolumeInfo::LornCreate},
            {&CompID_KivoMetadataHandler, &KivoMetadataHandler::LornCreate},
            {&CompID_KivoProxyMetadataHandler, &KivoProxyMetadataHandler::LornCreate},
            {&CompID_KivoMXFContainer, &KivoMXFContainer::LornCreate},
            {&CompID_KivoClips, &KivoClips::LornCreate},
            {&CompID_KivoSampleMapping, &KivoSampleProvider::LornCreate},
        };
        for (const auto& entry : kCreators) {
            if (IsEqualUID(*entry.id, componentId)) {
                return entry.creator;
            }
        }
        return nullptr;
    }

    lorn::Host& m_Host;
    std::atomic<uint32_t> m_Refs{1};
    std::mutex m_Lock;
    std::vector<lornUID> m_Requests;
    std::vector<std::pair<lornUID, lornUID>> m_Substitutes;
    std::vector<ILornUnknown*> m_Writers;
};

KivoTestHost::KivoTestHost() : m_Factory(new TestFactory(m_Host)) {}

KivoTestHost::~KivoTestHost() {
    // Dropped here and not in the factory's destructor, since a component still holding the
    // factory would delay that past the end of m_Host.
    m_Factory->DropWriters();
    m_Factory->Release();
}

ILornUnknown* KivoTestHost::Unknown() const { return static_cast<ILornComponentFactory*>(m_Factory); }
ILornComponentFactory* KivoTestHost::Factory() const { return m_Factory; }
std::vector<lornUID> KivoTestHost::Requests() const { return m_Factory->Requests(); }
void KivoTestHost::Substitute(const lornUID& asked, const lornUID& made) { m_Factory->Substitute(asked, made); }
std::vector<ILornUnknown*> KivoTestHost::Writers() const { return m_Factory->Writers(); }

size_t KivoTestHost::RequestCount(const lornUID& componentId) const {
    size_t count = 0;
    for (const lornUID& id : Requests()) {
        count += IsEqualUID(id, componentId) ? 1 : 0;
    }
    return count;
}

LornPtr<ILornString> HostString(lorn::Host&, const std::string& utf8) {
    LornPtr<ILornString> text;
    EXPECT_EQ(lorn::CreateString(&text), LORN_OK);
    EXPECT_EQ(text->SetText(kLornUTF8, utf8.data(), static_cast<int32_t>(utf8.size())), LORN_OK);
    return text;
}

// A missing string gets a text of its own, so that a failed comparison tells it from an empty one.
std::string Utf8(ILornString* text) { return text == nullptr ? std::string("(null)") : text->GetUTF8Text(); }

void MakeTree(const std::string& root, const std::vector<std::string>& entries) {
    // The result is ignored because the root may already exist. Folders listed in entries must be
    // new, and must come before what they hold: "A/" and then "A/f". The first entry that fails
    // ends the call, leaving the earlier ones in place.
    mkdir(root.c_str(), 0755);
    for (const std::string& entry : entries) {
        const std::string path = root + "/" + entry;
        if (!entry.empty() && entry.back() == '/') {
            ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path;
        } else {
            const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ASSERT_GE(fd, 0) << path;
            close(fd);
        }
    }
}

}  // namespace kivo_test
