/*
 * Collects what a bundle reports about one folder. DescribeCard asks the volume components,
 * creates the first that says yes, and queries it for the volume facts and the media format. For
 * each of two qualities CountClips fetches the clip list, applies a small parameter document built
 * by QualityDocument, and only then counts. Once the volume and path string exist, a failing step
 * is recorded in its own result field and the remaining steps still run.
 */
#include "host/card.h"

#include "frame/lornptr.h"
#include "frame/vesk_interfaces.h"
#include "host/volume.h"
#include "lorn/lorn_ids.h"

namespace vesk_host {

namespace {

using namespace lorn::id;

// A null string reads as empty, so callers need no check of their own.
std::string TextOf(ILornString* text) { return text == nullptr ? std::string() : std::string(text->GetUTF8Text()); }

int32_t NewString(const std::string& utf8, LornPtr<ILornString>& out) {
    int32_t result = lorn::CreateString(&out);
    // SetText is skipped when creation failed; its own failure is returned even though `out` may
    // already hold a string.
    if (result >= 0) {
        result = out->SetText(kLornUTF8, utf8.c_str(), -1);
    }
    return result;
}

// Each getter's result is stored beside its value, so one failure does not stop the others.
void ReadVolumeInfo(Vesk::IVolumeInfo* info, CardFacts* facts) {
    facts->serialResult = info->GetVolumeSerialNumber(&facts->serialNumber);
    LornPtr<ILornString> text;
    facts->nameResult = info->GetVolumeName(&text);
    // `text` is new at this point, so a call that sets nothing leaves an empty name.
    facts->name = TextOf(text.get());
    Vesk::_VeskVolumeType type = Vesk::kVeskVolumeType_Unknown;
    facts->typeResult = info->GetVolumeType(&type);
    facts->type = type;
    facts->assetTimeResult = info->GetAssetModifiedTime(&facts->assetTime);
    facts->deviceSerialResult = info->GetDeviceSerialNumber(&text);
    // `text` was used for the volume name before, so it is read only on success; otherwise that
    // name could appear as the serial number.
    facts->deviceSerial = facts->deviceSerialResult >= 0 ? TextOf(text.get()) : std::string();

    LornPtr<Vesk::IVolumeInfo2> info2;
    // The extended interfaces are optional. Without one, its flag stays false and its fields keep
    // their defaults.
    if (info->QueryInterface(IID_IVolumeInfo2, info2.OutArg()) >= 0 && info2) {
        facts->hasInfo2 = true;
        facts->spanning = info2->SupportsSpanning();
        facts->unlimitedStreams = info2->UnlimitedStreams();
        facts->streamCount = info2->GetSupportedStreamCount();
        facts->rootFolderResult = info2->GetVolumeRootFolder(&text);
        facts->rootFolder = facts->rootFolderResult >= 0 ? TextOf(text.get()) : std::string();
    }
    LornPtr<Vesk::IVolumeInfo3> info3;
    if (info->QueryInterface(IID_IVolumeInfo3, info3.OutArg()) >= 0 && info3) {
        facts->hasInfo3 = true;
        facts->hasUID = info3->HasUID();
        facts->uidResult = info3->GetUID(&facts->uid);
    }
}

// The values document a host writes for the volume component's quality parameters: the video
// quality only.
int32_t QualityDocument(ILornComponentFactory* factory, const lornUID& component, uint32_t quality,
                        LornPtr<ILornString>& out) {
    LornPtr<Vesk::IParametersWriter> writer;
    LornPtr<ILornTypeDefinition> type;
    LornPtr<ILornValue> value;
    LornPtr<ILornString> name;
    int32_t result = factory->CreateInstance(CompID_ParametersWriter, nullptr, IID_IParametersWriter, writer.OutArg());
    // Runs a call only while no earlier one has failed, so the first negative result is the one
    // returned and later calls never touch a pointer that was not filled.
    const auto step = [&result](auto call) {
        if (result >= 0) {
            result = call();
        }
    };
    step([&] { return factory->GetTypeDefinition(LornTypeID_UInt32, IID_ILornTypeDefinition, type.OutArg()); });
    step([&] { return type->CreateValue(&value); });
    // The 4 is the size in bytes of `quality`.
    step([&] { return value->SetValue(LornTypeID_UInt32, &quality, 4, 0); });
    step([&] { return NewString("Vesk_Parameters", name); });
    step([&] { return writer->Begin(component, 0.1f); });
    step([&] { return writer->Track(0); });
    step([&] { return writer->BeginParameterSet(Vesk_QualityParameterSet, name.get(), 1.0f, 1, 1); });
    step([&] { return writer->WriteParameter(Vesk_VideoQualityResolution, value.get()); });
    // Comes last because this call hands over the document, after the parameter was written.
    step([&] { return writer->Finish(&out); });
    return result;
}

// Without the parameter interface, quality 1 is counted directly, while quality 2 ends with
// LORN_E_NOINTERFACE and a count of 0.
ClipCount CountClips(ILornComponentFactory* factory, const lornUID& component, Vesk::IMediaFormat* format,
                     uint32_t quality) {
    ClipCount count;
    count.quality = quality;
    LornPtr<Vesk::IAAFClips> clips;
    count.result = format->GetAAFMasterClips(&clips);
    if (count.result < 0) {
        return count;
    }
    // Success without a list becomes an error, so the count of 0 is not mistaken for an empty
    // card.
    if (!clips) {
        count.result = LORN_E_POINTER;
        return count;
    }
    LornPtr<ILornParametersXML> parameters;
    if (clips->QueryInterface(IID_ILornParametersXML, parameters.OutArg()) >= 0 && parameters) {
        LornPtr<ILornString> document;
        count.result = QualityDocument(factory, component, quality, document);
        if (count.result >= 0) {
            // The quality has to be set before Count below, since the count is meant for that
            // quality.
            count.result = parameters->SetValues(document.get());
        }
        if (count.result < 0) {
            return count;
        }
    } else if (quality != 1) {
        count.result = LORN_E_NOINTERFACE;  // no import parameters: one quality only
        return count;
    }
    count.count = clips->Count();
    return count;
}

}  // namespace

// A negative return means no component took the folder or the volume could not be reached; 0 does
// not mean that every field was filled.
int32_t DescribeCard(Bundle& bundle, const std::string& folder, CardFacts* out) {
    if (out == nullptr) {
        return LORN_E_POINTER;
    }
    *out = CardFacts();
    std::vector<VolumeAnswer> answers;
    int32_t result = AskVolumeComponents(bundle, folder, &answers);
    if (result < 0) {
        return result;
    }
    // Points into `answers`, which must stay unchanged while it is used. Only an answer of exactly
    // 1 is taken, so a negative one is passed over.
    const VolumeAnswer* taker = nullptr;
    for (const VolumeAnswer& answer : answers) {
        if (answer.supported == 1) {
            taker = &answer;
            break;
        }
    }
    if (taker == nullptr) {
        return LORN_E_FAIL;
    }
    out->component = taker->component;
    out->componentId = taker->componentId;

    ILornComponentFactory* factory = bundle.Host().Factory();
    LornPtr<Vesk::IMediaVolume> volume;
    // Asking the components released their objects again, so the chosen one is created anew.
    result = factory->CreateInstance(taker->componentId, nullptr, IID_IMediaVolume, volume.OutArg());
    if (result < 0) {
        return result;
    }
    LornPtr<ILornString> path;
    result = NewString(folder, path);
    if (result < 0) {
        return result;
    }

    LornPtr<Vesk::IVolumeInfo> info;
    out->infoResult = volume->GetVolumeInfo(path.get(), &info);
    if (out->infoResult >= 0 && info) {
        ReadVolumeInfo(info.get(), out);
    }

    LornPtr<Vesk::IMediaFormat> format;
    out->formatResult = volume->GetMediaFormat(path.get(), &format);
    if (out->formatResult >= 0 && format) {
        out->supportUMIDs = format->SupportUMIDs();
        out->supportEDLs = format->SupportEDLs();
        out->hasEDLs = format->HasEDLs();
        out->aafSupported = format->IsAAFSupported();
        // Gives two entries, quality 1 first, each from a clip list requested separately. Without
        // a media format the list stays empty.
        for (uint32_t quality : {1u, 2u}) {
            out->clips.push_back(CountClips(factory, out->componentId, format.get(), quality));
        }
    }
    return LORN_OK;
}

}  // namespace vesk_host
