// The six entry functions of a bundle, over the bundle's registration table.
#include <dlfcn.h>

#include <string>

#include "drusk/vesk_init.h"
#include "drusk/vesk_string.h"
#include "frame/lorn_bundle.h"
#include "frame/lorncheck.h"
#include "frame/lornids.h"
#include "macos/dyld.h"

// LornStartup names this logger before writing to it, and LornShutdown writes the last record
// through it.
VeskLogger g_logger;

namespace {

// The bundle's folder: its own image path cut at the last "/Contents/MacOS". Throws 0x8000FFFF
// when the image is not among the loaded images or its path has no such part.
VeskString BundleFolder() {
    Dl_info info{};
    // The address of a function in this bundle leads to the base address of the image holding it,
    // which the loop below looks for among the loaded images' headers.
    if (dladdr(reinterpret_cast<void*>(&LornStartup), &info) == 0 || info.dli_fbase == nullptr) {
        throw static_cast<int>(LORN_E_UNEXPECTED);
    }
    const char* name = nullptr;
    const uint32_t count = _dyld_image_count();
    // Index 0 is the program itself.
    for (uint32_t index = 1; index < count; ++index) {
        if (static_cast<const void*>(_dyld_get_image_header(index)) == info.dli_fbase) {
            name = _dyld_get_image_name(index);
            break;
        }
    }
    if (name == nullptr) {
        throw static_cast<int>(LORN_E_UNEXPECTED);
    }
    std::string path = name;
    // The last match is taken so that a bundle nested in another one is cut at its own part:
    // "/A.app/Contents/MacOS/B.plugin/Contents/MacOS/B" becomes "/A.app/Contents/MacOS/B.plugin".
    const size_t cut = path.rfind("/Contents/MacOS");
    if (cut == std::string::npos) {
        throw static_cast<int>(LORN_E_UNEXPECTED);
    }
    path.erase(cut);
    return VeskStringUtils::CreateVeskString(path.c_str(), -1);
}

}  // namespace

extern "C" {

// Starts the utility library with the host's component factory, then names the logger and records
// the load. Thrown int codes become the result and anything else becomes LORN_E_UNEXPECTED, so
// that no exception leaves the C entry point; the other entry functions that build or look up
// objects do the same.
int32_t LornStartup(ILornUnknown* host) {
    if (host == nullptr) {
        return LORN_E_POINTER;
    }
    bool initialized = false;
    int32_t result;
    try {
        const Vesk::BundleTable& table = Vesk::GetBundleTable();
        LornPtr<ILornComponentFactory> factory;
        lorncheck(host->QueryInterface(IID_ILornComponentFactory, factory.OutArg()));
        lorncheck(VeskInitialize(factory.get()));
        // Set only once VeskInitialize has succeeded, so that the failure path calls VeskTerminate
        // just when there is something to undo.
        initialized = true;
        const VeskString name = VeskStringUtils::CreateWCharVeskString(table.displayName, -1);
        g_logger.SetName(name.InArg());
        // A table with its own record text has it logged unchanged. Otherwise the version
        // information needs the bundle's folder, and if BundleFolder throws, the whole start
        // fails.
        if (table.loadedRecord != nullptr) {
            g_logger.Write(kLornLogLoad, "%s", table.loadedRecord);
        } else {
            Vesk::LogVersionInfo(&g_logger, name, BundleFolder());
        }
        return LORN_OK;
    } catch (int thrown) {
        result = thrown;
    } catch (...) {
        result = LORN_E_UNEXPECTED;
    }
    // A failed start leaves the utility library as it found it; the host will not shut us down.
    if (initialized) {
        VeskTerminate();
    }
    return result;
}

// Writes the record before VeskTerminate, while the utility library is still running. Whether a
// record is written at all, and whether its text is fixed or built from the display name, is
// decided by the table.
int32_t LornShutdown() {
    try {
        const Vesk::BundleTable& table = Vesk::GetBundleTable();
        if (table.writeUnloadRecord) {
            if (table.unloadRecord != nullptr) {
                g_logger.Write(kLornLogUnload, "%s", table.unloadRecord);
            } else {
                VeskString text = VeskStringUtils::CreateWCharVeskString(table.displayName, -1);
                // The name starts as wide text and has to be UTF-8 before narrow characters are
                // added to it.
                text.ConvertTo(kLornUTF8);
                // The 9 counts the space and the eight letters, and must change together with the
                // text.
                text.Append(" Unloaded", 9);
                // Passed as an argument, not as the format: a name may hold '%'.
                g_logger.Write(kLornLogUnload, "%s", text.GetUTF8String());
            }
        }
    } catch (...) {
        // Shutdown always completes.
    }
    VeskTerminate();
    return LORN_OK;
}

// Describes the bundle as a whole to the host. *out is cleared first and set only after each step
// has succeeded, so a failure hands out no half-filled definition.
int32_t LornRegisterPlugin(ILornUnknown* host, ILornPluginDefinition** out) {
    if (host == nullptr || out == nullptr) {
        return LORN_E_POINTER;
    }
    *out = nullptr;
    try {
        const Vesk::BundleTable& table = Vesk::GetBundleTable();
        LornPtr<ILornDefinition> hostDefinition;  // held to the end, not called
        lorncheck(host->QueryInterface(IID_ILornDefinition, hostDefinition.OutArg()));
        LornPtr<ILornComponentFactory> factory;
        lorncheck(host->QueryInterface(IID_ILornComponentFactory, factory.OutArg()));
        LornPtr<ILornPluginDefinition> definition;
        lorncheck(factory->CreateInstance(LornCompID_PluginDefinition, nullptr, IID_ILornPluginDefinition,
                                          definition.OutArg()));
        // The componentCount given here is the same limit that LornRegisterComponent applies to
        // its index.
        lorncheck(definition->DefinePlugin(*table.pluginId, table.major, table.minor, table.displayName,
                                           *table.vendorId, table.vendorName, table.componentCount, 1));
        lorncheck(definition->SetAttribute(LORNATTR_Definition_Description, LornTypeID_UnicodeString,
                                           table.description, -1));
        *out = definition.detach();
        return LORN_OK;
    } catch (int thrown) {
        return thrown;
    } catch (...) {
        return LORN_E_UNEXPECTED;
    }
}

// Describes one component, chosen by its place in the table. With a componentCount of 3, indexes 0
// to 2 are accepted, and 3 returns LORN_E_INVALIDARG before *out is touched.
int32_t LornRegisterComponent(ILornUnknown* host, uint32_t index, ILornComponentDefinition** out) {
    if (host == nullptr || out == nullptr) {
        return LORN_E_POINTER;
    }
    try {
        const Vesk::BundleTable& table = Vesk::GetBundleTable();
        if (index >= table.componentCount) {
            return LORN_E_INVALIDARG;
        }
        *out = nullptr;
        const Vesk::ComponentEntry& entry = table.components[index];
        LornPtr<ILornComponentFactory> factory;
        lorncheck(host->QueryInterface(IID_ILornComponentFactory, factory.OutArg()));
        LornPtr<ILornComponentDefinition> definition;
        lorncheck(factory->CreateInstance(LornCompID_ComponentDefinition, nullptr, IID_ILornComponentDefinition,
                                          definition.OutArg()));
        // Each attribute carries its own id, type, value and size, so adding one takes a table
        // entry and no change here.
        for (uint32_t i = 0; i < entry.attributeCount; ++i) {
            const Vesk::ComponentAttribute& attribute = entry.attributes[i];
            lorncheck(definition->SetAttribute(*attribute.attributeId, *attribute.valueTypeId, attribute.value,
                                               attribute.size));
        }
        lorncheck(definition->DefineComponent(*entry.componentId, *entry.componentType, entry.major, entry.minor,
                                              *entry.classId, entry.name));
        *out = definition.detach();
        return LORN_OK;
    } catch (int thrown) {
        return thrown;
    } catch (...) {
        return LORN_E_UNEXPECTED;
    }
}

// Searches the class table in order and wraps the matching entry's creator in a class factory. The
// first match wins, so a second entry with the same class id would not be reached. A component's
// class must be listed in this table too, or the host cannot create it.
int32_t LornGetClassFactory(ILornUnknown* host, const lornUID& classId, const lornUID& interfaceId, void** out) {
    if (host == nullptr || out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    try {
        const Vesk::BundleTable& table = Vesk::GetBundleTable();
        for (uint32_t i = 0; i < table.classCount; ++i) {
            if (IsEqualUID(classId, *table.classes[i].classId)) {
                return CLornClassFactory::Create(table.classes[i].creator, interfaceId, out);
            }
        }
        return LORN_E_CLASSNOTAVAILABLE;
    } catch (int thrown) {
        return thrown;
    } catch (...) {
        return LORN_E_UNEXPECTED;
    }
}

int32_t LornCanUnloadNow(ILornUnknown* host) {
    if (host == nullptr) {
        return LORN_E_INVALIDARG;
    }
    // The count covers live CLornUnknown objects, and class factories are among them, so a factory
    // the host still holds also keeps the bundle loaded.
    return CLornUnknown::GetActiveObjectCount() != 0 ? LORN_E_FAIL : LORN_OK;
}

}  // extern "C"
