/*
 * Turns a path into a loaded plug-in image and ties it to the host. Load finds the image, opens it
 * and hands back a Bundle only when all six entry functions resolve. Register copies the
 * definitions into records and gives the host each component id with this object as context. A
 * creation request then returns through ProvideClassFactory, which finds the class id in the
 * records and asks the image for its factory. The host is held by reference and must outlive the
 * Bundle.
 */
#include "host/bundle.h"
#include "host/host_components.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include "lorn/lorn_ids.h"

namespace vesk_host {

namespace {

// Follows symbolic links; a path that cannot be examined counts as no directory.
bool IsDirectory(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// realpath fails for a path that does not exist, which is where the empty result comes from.
std::string Absolute(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// The function type is deduced from `out`, so each symbol is cast to the type of the field that
// receives it.
template <class Function>
bool Resolve(void* image, const char* name, Function* out, std::string* error) {
    *out = reinterpret_cast<Function>(dlsym(image, name));
    if (*out == nullptr && error != nullptr) {
        *error = std::string("the bundle does not export ") + name;
    }
    return *out != nullptr;
}

}  // namespace

// For example, "/tmp/Demo.bundle/" loses its last slash, yields the name "Demo" and gives
// "/tmp/Demo.bundle/Contents/MacOS/Demo".
std::string BundleImagePath(const std::string& path) {
    std::string folder = path;
    // Stopping at one character keeps the root "/" from becoming an empty path.
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    const std::string suffix = ".bundle";
    // The length test comes before compare, because the subtraction there would wrap around for a
    // path shorter than the suffix.
    if (IsDirectory(folder) && folder.size() > suffix.size() &&
        folder.compare(folder.size() - suffix.size(), suffix.size(), suffix) == 0) {
        const size_t slash = folder.rfind('/');
        const std::string base = folder.substr(slash == std::string::npos ? 0 : slash + 1);
        const std::string name = base.substr(0, base.size() - suffix.size());
        return Absolute(folder + "/Contents/MacOS/" + name);
    }
    return Absolute(path);
}

Bundle::Bundle(lorn::Host& host, void* image, std::string imagePath, const EntryPoints& entries)
    : m_Host(host), m_Image(image), m_ImagePath(std::move(imagePath)), m_Entries(entries) {}

int32_t Bundle::Load(lorn::Host& host, const std::string& path, std::unique_ptr<Bundle>* out, std::string* error) {
    if (out == nullptr) {
        return LORN_E_POINTER;
    }
    // Destroys any Bundle the caller still held here, before the new image is opened; after a
    // failure the pointer stays null.
    out->reset();
    const std::string imagePath = BundleImagePath(path);
    // A plain folder also resolves to an absolute path, so directories are refused separately.
    if (imagePath.empty() || IsDirectory(imagePath)) {
        if (error != nullptr) {
            *error = "no bundle image at " + path;
        }
        return LORN_E_FAIL;
    }
    // RTLD_NOW makes unresolved functions fail here instead of at a later call; RTLD_LOCAL keeps
    // the bundle's symbols out of the lookup for images loaded afterwards.
    void* image = dlopen(imagePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (image == nullptr) {
        if (error != nullptr) {
            // dlerror clears its message when read, so it is called once and kept.
            const char* reason = dlerror();
            *error = "cannot load " + imagePath + ": " + (reason != nullptr ? reason : "unknown reason");
        }
        return LORN_E_FAIL;
    }
    EntryPoints entries;
    // The chain stops at the first missing function, so *error names that one.
    const bool complete = Resolve(image, "LornStartup", &entries.startup, error) &&
                          Resolve(image, "LornShutdown", &entries.shutdown, error) &&
                          Resolve(image, "LornRegisterPlugin", &entries.registerPlugin, error) &&
                          Resolve(image, "LornRegisterComponent", &entries.registerComponent, error) &&
                          Resolve(image, "LornGetClassFactory", &entries.getClassFactory, error) &&
                          Resolve(image, "LornCanUnloadNow", &entries.canUnloadNow, error);
    if (!complete) {
        // No Bundle owns the image yet, so it must be closed by hand.
        dlclose(image);
        return LORN_E_CLASSNOTAVAILABLE;
    }
    out->reset(new Bundle(host, image, imagePath, entries));
    return LORN_OK;
}

// The order matters: the host first drops its pointers to this object, then the bundle shuts down,
// and only then is it asked whether its code may go.
Bundle::~Bundle() {
    m_Host.UnregisterComponents(this);
    Shutdown();
    // Code of live objects must stay mapped; an image that cannot be unloaded stays loaded.
    if (CanUnloadNow() == LORN_OK) {
        dlclose(m_Image);
    }
}

int32_t Bundle::Start() {
    const int32_t result = m_Entries.startup(m_Host.Unknown());
    // Any result that is not negative counts as started.
    m_Started = result >= 0;
    return result;
}

int32_t Bundle::Shutdown() {
    if (!m_Started) {
        return LORN_OK;
    }
    // Cleared before the call, so the destructor does not shut down a second time after an
    // explicit Shutdown, even a failed one.
    m_Started = false;
    return m_Entries.shutdown();
}

int32_t Bundle::Register() {
    // The host's own components a bundle may create, besides those of its framework.
    if (!RegisterHostComponents()) {
        return LORN_E_OUTOFMEMORY;
    }
    if (m_Registered) {
        return LORN_OK;
    }
    ILornPluginDefinition* plugin = nullptr;
    int32_t result = m_Entries.registerPlugin(m_Host.Unknown(), &plugin);
    if (result < 0) {
        return result;
    }
    if (plugin == nullptr) {
        return LORN_E_POINTER;
    }
    result = lorn::ReadPluginDefinition(plugin, &m_Plugin);
    // Released before the result is checked, so the failure path does not leak it.
    plugin->Release();
    if (result < 0) {
        return result;
    }
    if (!m_Plugin.defined) {
        return LORN_E_FAIL;
    }
    // Drops records left by an earlier attempt that failed partway.
    m_Components.clear();
    for (uint32_t index = 0; index < m_Plugin.componentCount; ++index) {
        ILornComponentDefinition* component = nullptr;
        result = m_Entries.registerComponent(m_Host.Unknown(), index, &component);
        if (result < 0) {
            return result;
        }
        if (component == nullptr) {
            return LORN_E_POINTER;
        }
        lorn::ComponentDefinitionRecord record;
        result = lorn::ReadComponentDefinition(component, &record);
        component->Release();
        if (result < 0) {
            return result;
        }
        if (!record.defined) {
            return LORN_E_FAIL;
        }
        m_Components.push_back(std::move(record));
    }
    // Registration starts only when every record has been read, so a bad definition leaves nothing
    // registered and the list no longer changes while the host can ask for it.
    for (const lorn::ComponentDefinitionRecord& component : m_Components) {
        result = m_Host.RegisterComponent(component.componentId, &Bundle::ProvideClassFactory, this);
        if (result < 0) {
            // Takes back the components registered before the one that failed.
            m_Host.UnregisterComponents(this);
            return result;
        }
    }
    m_Registered = true;
    return LORN_OK;
}

// Static because the host is given a plain function and a context pointer; the context is the
// Bundle passed in Register.
int32_t Bundle::ProvideClassFactory(void* context, const lornUID& componentId, ILornClassFactory** out) {
    Bundle* bundle = static_cast<Bundle*>(context);
    for (const lorn::ComponentDefinitionRecord& component : bundle->m_Components) {
        if (component.componentId == componentId) {
            return bundle->GetClassFactory(component.classId, lorn::id::IID_ILornClassFactory,
                                           reinterpret_cast<void**>(out));
        }
    }
    return LORN_E_CLASSNOTAVAILABLE;
}

int32_t Bundle::GetClassFactory(const lornUID& classId, const lornUID& interfaceId, void** out) {
    return m_Entries.getClassFactory(m_Host.Unknown(), classId, interfaceId, out);
}

int32_t Bundle::CanUnloadNow() { return m_Entries.canUnloadNow(m_Host.Unknown()); }

}  // namespace vesk_host
