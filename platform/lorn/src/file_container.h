// What the host's containers of one media file share: the path is set once, the file is read
// once on first need (later calls answer the first outcome), the attribute callback is kept.
#pragma once

#include <memory>
#include <string>

#include "components.h"
#include "frame/vesk_interfaces.h"
#include "refcounted.h"

namespace lorn {

template <class Interface, class Content>
class FileContainer : public RefCounted<Interface> {
public:
    int32_t SetFilePath(ILornString* path) override {
        if (path == nullptr) {
            return LORN_E_POINTER;
        }
        if (!m_Path.empty()) {
            return LORN_E_FAIL;
        }
        m_Path = UTF8Of(path);
        return m_Path.empty() ? LORN_E_INVALIDARG : LORN_OK;
    }
    // Stored as given; the container never calls it.
    int32_t SetAttributeCallback(Vesk::IAttributeCallback* callback) override {
        m_Callback = callback;
        return LORN_OK;
    }

protected:
    // Reads the file at `path`; 0 or a failure.
    virtual int32_t Read(const std::string& path, Content* out) = 0;

    int32_t Load() {
        if (m_Path.empty()) {
            return LORN_E_UNEXPECTED;
        }
        if (!m_Loaded) {
            m_Loaded = true;
            auto content = std::make_shared<Content>();
            m_LoadResult = Read(m_Path, content.get());
            if (m_LoadResult == LORN_OK) {
                m_Content = std::move(content);
            }
        }
        return m_LoadResult;
    }

    std::shared_ptr<const Content> m_Content;  // once loaded

private:
    std::string m_Path;
    bool m_Loaded = false;
    int32_t m_LoadResult = LORN_E_UNEXPECTED;
    Vesk::IAttributeCallback* m_Callback = nullptr;
};

}  // namespace lorn
