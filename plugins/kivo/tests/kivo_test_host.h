// A host for the Kivo components without the bundle: a component factory that creates the Kivo
// classes itself, hands everything else to a stand-in host, and
// keeps a log of what it was asked for.
#pragma once

#include <string>
#include <vector>

#include "frame/lornptr.h"
#include "lorn/host.h"

namespace kivo_test {

class TestFactory;

class KivoTestHost {
public:
    KivoTestHost();
    ~KivoTestHost();
    KivoTestHost(const KivoTestHost&) = delete;
    KivoTestHost& operator=(const KivoTestHost&) = delete;

    // The unknown to hand to a component's creator (borrowed).
    ILornUnknown* Unknown() const;
    ILornComponentFactory* Factory() const;
    lorn::Host& Host() { return m_Host; }

    // Every component id asked for, in order.
    std::vector<lornUID> Requests() const;
    // From now on a request for `asked` makes the component `made` (a stand-in that misbehaves).
    void Substitute(const lornUID& asked, const lornUID& made);
    size_t RequestCount(const lornUID& componentId) const;
    // The parameters writers made so far (each kept alive so its call log can be read).
    std::vector<ILornUnknown*> Writers() const;

    // Creates `componentId` through the factory and answers `iid`.
    template <class Interface>
    LornPtr<Interface> Create(const lornUID& componentId, const lornUID& iid, int32_t* result = nullptr) {
        LornPtr<Interface> object;
        const int32_t r = Factory()->CreateInstance(componentId, nullptr, iid, object.OutArg());
        if (result != nullptr) {
            *result = r;
        }
        return object;
    }

private:
    lorn::Host m_Host;
    TestFactory* m_Factory;
};

// A host string holding UTF-8 text.
LornPtr<ILornString> HostString(lorn::Host& host, const std::string& utf8);
std::string Utf8(ILornString* text);

// Folders (and empty files) under `root`, made with mkdir and open: "A/B/" a folder, "A/f" a file.
void MakeTree(const std::string& root, const std::vector<std::string>& entries);

}  // namespace kivo_test
