// The container of one file of a Kivo card: it tells a one-file clip (by the static key at a fixed
// place), an OP-Atom file (by its first identification's product name) and a proxy (by ".MOV" or
// ".MP4" in its path) apart, builds the file's AAF view and hands it out as a one-clip set, and
// routes the file's samples to the bundle's own provider or to the host's containers.
#pragma once

#include <cstdio>

#include "aaf/AAF.h"
#include "drusk/vesk_string.h"
#include "frame/lornunknown.h"
#include "frame/vesk_interfaces.h"
#include "lorn/lorn_console.h"
#include "lorn/lorn_xml.h"

namespace Vesk::Impl {

class KivoMXFContainer final : public IMediaContainer3,
                               public UTIL::ILornSaxDocumentHandler,
                               public UTIL::ILornSaxErrorHandler,
                               public CLornUnknown {
public:
    explicit KivoMXFContainer(ILornUnknown* outer) : CLornUnknown(outer) {}
    ~KivoMXFContainer() override;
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

    // The clip XML of a proxy, read for its frame rate.
    int32_t Start() override;
    int32_t End() override { return LORN_OK; }
    int32_t Element(ILornString* name) override;
    int32_t Attribute(ILornString*, ILornString*) override { return LORN_OK; }
    int32_t Text(ILornString* text) override;
    int32_t Warning(ILornString* message) override;
    int32_t Error(ILornString* message) override;
    int32_t FatalError(ILornString* message) override;

    // What the proxy's clip XML said: the clip's rate base (0 before a parse) and whether the
    // proxy runs at half that rate.
    uint16_t FrameRateBase() const { return m_FrameRateBase; }
    bool FrameDoubling() const { return m_FrameDoubling; }
    bool IsProxy() const { return m_IsProxy; }
    // Reads the proxy's clip XML in CONTENTS/CLIP; nothing without "CONTENTS" in the path.
    int32_t CheckFrameRate();

private:
    int32_t OpenOp1BFile();
    int32_t OpenOpAtomFile();
    bool Supported();
    int32_t BuildView();
    std::string PathUTF8() const;
    int32_t Report(int level, ILornString* message);

    LornPtr<ILornComponentFactory> m_Factory;
    LornPtr<ILornConsole> m_Console;
    VeskString m_Path;
    LornPtr<IAAFFile> m_View;
    LornPtr<IAAFHeader> m_Header;
    LornPtr<IAAFRawStorage> m_CachedStorage;
    IAttributeCallback* m_AttributeCallback = nullptr;  // stored, never called
    FILE* m_OneFile = nullptr;
    bool m_IsProxy = false;
    VeskString m_Element;
    VeskString m_Codec;
    uint16_t m_FrameRateBase = 0;
    bool m_FrameDoubling = false;
};

// The one-clip set of a container: the file's AAF view.
class KivoClips final : public IAAFClips, public CLornUnknown {
public:
    explicit KivoClips(ILornUnknown* outer) : CLornUnknown(outer) {}
    static int32_t LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);

    LORN_DELEGATING_UNKNOWN
    uint32_t Count() override { return 1; }
    int32_t GetMetadata(uint32_t index, IAAFFile** out) override;

    int32_t InitializeInstance(ILornUnknown* host) override;
    int32_t InternalQueryInterface(const lornUID& iid, void** out) override;

    // Takes its own reference.
    void SetAAFFile(IAAFFile* file) { m_View = file; }

private:
    LornPtr<ILornComponentFactory> m_Factory;
    LornPtr<IAAFFile> m_View;
};

}  // namespace Vesk::Impl
