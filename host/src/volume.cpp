/*
 * Tries to create each registered component of a bundle as a media volume, asks those that succeed
 * about one folder and lists their answers. One path string serves all the questions and is
 * released at the end.
 */
#include "host/volume.h"

#include "frame/vesk_interfaces.h"
#include "lorn/lorn_ids.h"

namespace vesk_host {

int32_t AskVolumeComponents(Bundle& bundle, const std::string& folder, std::vector<VolumeAnswer>* out) {
    if (out == nullptr) {
        return LORN_E_POINTER;
    }
    out->clear();
    ILornString* path = nullptr;
    int32_t result = lorn::CreateString(&path);
    if (result < 0) {
        return result;
    }
    result = path->SetText(kLornUTF8, folder.c_str(), -1);
    if (result < 0) {
        // The string is a raw pointer, so this early return must release it.
        path->Release();
        return result;
    }
    for (const lorn::ComponentDefinitionRecord& component : bundle.Components()) {
        void* object = nullptr;
        // Failed creation serves as the filter and is not reported as an error.
        if (bundle.Host().Factory()->CreateInstance(component.componentId, nullptr, lorn::id::IID_IMediaVolume,
                                                    &object) < 0 ||
            object == nullptr) {
            continue;  // not a volume component
        }
        Vesk::IMediaVolume* volume = static_cast<Vesk::IMediaVolume*>(object);
        VolumeAnswer answer;
        answer.component = lorn::ToUTF8(component.name);
        answer.componentId = component.componentId;
        // Kept as returned, so callers must compare it with 1.
        answer.supported = volume->IsVolumeSupported(path);
        volume->Release();
        out->push_back(std::move(answer));
    }
    path->Release();
    return LORN_OK;
}

}  // namespace vesk_host
