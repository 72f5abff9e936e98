// The container of one Pemmit MXF file: recognition by operational pattern and identification,
// the file's AAF description completed where the header metadata leaves gaps (container format,
// picture compression, long-GOP facts, names and locators), handed out as a one-clip set, and the
// file's sample mapping.
#pragma once

#include "drusk/vesk_string.h"
#include "frame/lornunknown.h"
#include "frame/vesk_interfaces.h"
#include "lorn/lorn_console.h"
#include "pemmit_mxf_header.h"

namespace Vesk::Impl {

// The AUID the AAF runtime gives a SMPTE label: bytes 8..15 as Data1..Data3, bytes 0..7 as Data4.
aafUID_t MakeAAFUIDfromMXFUL(const uint8_t label[16]);

// The compression label of a picture file from its bit rate in Mbit/s and its edit rate; all
// zero when none applies.
aafUID_t PictureCompression(uint32_t megabits, const aafRational_t& editRate);

class PemmitMXFContainer final : public IMediaContainer3, public CLornUnknown {
public:
    explicit PemmitMXFContainer(ILornUnknown* outer) : CLornUnknown(outer) {}
    static int32_t LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);

    LORN_DELEGATING_UNKNOWN
    int32_t IsContainerSupported() override;
    int32_t IsAAFSupported() override;
    int32_t GetMasterClips(ILornString* path, IClips** out) override;
    int32_t GetAAFMasterClips(IAAFClips** out) override;
    int32_t SetFilePath(ILornString* path) override;
    int32_t GetSampleMapping(ISampleMapping** out) override;
    int32_t SetAttributeCallback(IAttributeCallback* callback) override;
    int32_t GetCapabilities(uint32_t* out) override;
    uint32_t GetFileExtensionCount() override;
    int32_t GetFileExtension(uint32_t index, ILornString** extension, ILornString** shortName,
                             ILornString** description) override;

    int32_t InitializeInstance(ILornUnknown* host) override;
    int32_t InternalQueryInterface(const lornUID& iid, void** out) override;

private:
    bool Recognise();
    // The older build's rule: every failure a plain refusal, one record when nothing matches.
    bool RecogniseOlder();
    // A recognition failure: the record (and the console line) for `message` with `code`.
    void Refuse(const char* message, int32_t code, int line);
    // Throws LORN_E_FAIL, after a record naming the file and the cause, when the file ends before
    // the end of its footer partition and index: its sample mapping delivers nothing of it.
    void RefuseCutFile();
    void CompleteDescription(IAAFMob* fileMob, IStorageCallback* callback);
    void NameAndLocate();
    std::string PathUTF8() const;

    LornPtr<ILornComponentFactory> m_Factory;
    LornPtr<ILornConsole> m_Console;
    VeskString m_Path;
    MXFHeaderFile m_View;
    IAttributeCallback* m_AttributeCallback = nullptr;  // stored, never called
};

}  // namespace Vesk::Impl
