// Loading a plug-in bundle into the stand-in host: its image, its six entry functions, start-up,
// registration of its plug-in and components with the host's factory, class factories, shutdown.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "lorn/host.h"
#include "lorn/lorn_entry.h"

namespace vesk_host {

struct EntryPoints {
    LornStartupFunc startup = nullptr;
    LornShutdownFunc shutdown = nullptr;
    LornRegisterPluginFunc registerPlugin = nullptr;
    LornRegisterComponentFunc registerComponent = nullptr;
    LornGetClassFactoryFunc getClassFactory = nullptr;
    LornCanUnloadNowFunc canUnloadNow = nullptr;
};

// The image of a bundle: "Name.bundle" means "Name.bundle/Contents/MacOS/Name"; any other path
// is taken as the image itself. The result is absolute (empty when the file does not exist).
std::string BundleImagePath(const std::string& path);

class Bundle {
public:
    // Loads the image and resolves the six entry functions. On failure *error says why.
    static int32_t Load(lorn::Host& host, const std::string& path, std::unique_ptr<Bundle>* out,
                        std::string* error);
    // Forgets the bundle's components, shuts it down when it was started, and unloads the image
    // unless objects of the bundle still live (then the image stays, so they stay callable).
    ~Bundle();
    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;

    const std::string& ImagePath() const { return m_ImagePath; }
    const EntryPoints& Entries() const { return m_Entries; }
    lorn::Host& Host() const { return m_Host; }

    // LornStartup with the host's unknown.
    int32_t Start();
    // Reads the plug-in definition and every component definition, and makes each component
    // creatable through the host's factory by its component id.
    int32_t Register();
    // LornShutdown (once; 0 when the bundle was not started).
    int32_t Shutdown();

    const lorn::PluginDefinitionRecord& Plugin() const { return m_Plugin; }
    const std::vector<lorn::ComponentDefinitionRecord>& Components() const { return m_Components; }

    int32_t GetClassFactory(const lornUID& classId, const lornUID& interfaceId, void** out);
    int32_t CanUnloadNow();

private:
    Bundle(lorn::Host& host, void* image, std::string imagePath, const EntryPoints& entries);
    static int32_t ProvideClassFactory(void* context, const lornUID& componentId, ILornClassFactory** out);

    lorn::Host& m_Host;
    void* m_Image;
    std::string m_ImagePath;
    EntryPoints m_Entries;
    bool m_Started = false;
    bool m_Registered = false;
    lorn::PluginDefinitionRecord m_Plugin;
    std::vector<lorn::ComponentDefinitionRecord> m_Components;
};

}  // namespace vesk_host
