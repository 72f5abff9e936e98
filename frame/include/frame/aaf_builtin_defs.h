// A short-lived cache of one AAF dictionary's built-in class, data and type definitions: each is
// looked up on first request and handed out again from then on. Build one for one construction
// job and let it go before the dictionary. Failures are thrown as constant texts ("pDict",
// "AAFRESULT_SUCCEEDED (hr)").
#pragma once

#include "aaf/AAF.h"
#include "frame/aaf_smart_pointer.h"

// accessor, identifier looked up; each list in the ASCII order of the accessors.
#define VESK_AAF_BUILTIN_CLASSES(X)                       \
    X(cdFiller, AUID_AAFFiller)                           \
    X(cdImportDescriptor, AUID_AAFImportDescriptor)       \
    X(cdMasterMob, AUID_AAFMasterMob)                     \
    X(cdMultipleDescriptor, AUID_AAFMultipleDescriptor)   \
    X(cdNetworkLocator, AUID_AAFNetworkLocator)           \
    X(cdRGBADescriptor, AUID_AAFRGBADescriptor)           \
    X(cdSequence, AUID_AAFSequence)                       \
    X(cdSourceClip, AUID_AAFSourceClip)                   \
    X(cdSourceMob, AUID_AAFSourceMob)                     \
    X(cdTaggedValue, AUID_AAFTaggedValue)                 \
    X(cdTapeDescriptor, AUID_AAFTapeDescriptor)           \
    X(cdTimecode, AUID_AAFTimecode)                       \
    X(cdTimelineMobSlot, AUID_AAFTimelineMobSlot)

#define VESK_AAF_BUILTIN_DATA_DEFS(X)                                   \
    X(ddEdgecode, DDEF_Edgecode)                                        \
    X(ddMatte, DDEF_Matte)                                              \
    X(ddPicture, DDEF_Picture)                                          \
    X(ddPictureWithMatte, DDEF_PictureWithMatte)                        \
    X(ddSound, DDEF_Sound)                                              \
    X(ddTimecode, DDEF_Timecode)                                        \
    X(ddkAAFAuxiliary, kAAFDataDef_Auxiliary)                           \
    X(ddkAAFDescriptiveMetadata, kAAFDataDef_DescriptiveMetadata)       \
    X(ddkAAFEdgecode, kAAFDataDef_Edgecode)                             \
    X(ddkAAFMatte, kAAFDataDef_Matte)                                   \
    X(ddkAAFPicture, kAAFDataDef_Picture)                               \
    X(ddkAAFPictureWithMatte, kAAFDataDef_PictureWithMatte)             \
    X(ddkAAFSound, kAAFDataDef_Sound)                                   \
    X(ddkAAFTimecode, kAAFDataDef_Timecode)

#define VESK_AAF_BUILTIN_TYPES(X)       \
    X(tdRational, kAAFTypeID_Rational) \
    X(tdString, kAAFTypeID_String)

class CAAFBuiltinDefs {
public:
    // The dictionary is used, not counted: the caller keeps it alive for the cache's whole life.
    explicit CAAFBuiltinDefs(IAAFDictionary* pDict);
    ~CAAFBuiltinDefs();
    CAAFBuiltinDefs(const CAAFBuiltinDefs&) = delete;
    CAAFBuiltinDefs& operator=(const CAAFBuiltinDefs&) = delete;

    // Each answer is lent: valid while the cache lives, not to be released by the caller.
#define VESK_AAF_ACCESSOR(name, id) IAAFClassDef* name();
    VESK_AAF_BUILTIN_CLASSES(VESK_AAF_ACCESSOR)
#undef VESK_AAF_ACCESSOR
#define VESK_AAF_ACCESSOR(name, id) IAAFDataDef* name();
    VESK_AAF_BUILTIN_DATA_DEFS(VESK_AAF_ACCESSOR)
#undef VESK_AAF_ACCESSOR
#define VESK_AAF_ACCESSOR(name, id) IAAFTypeDef* name();
    VESK_AAF_BUILTIN_TYPES(VESK_AAF_ACCESSOR)
#undef VESK_AAF_ACCESSOR

private:
#define VESK_AAF_SLOT(name, id) IAAFSmartPointer<IAAFClassDef> m_##name;
    VESK_AAF_BUILTIN_CLASSES(VESK_AAF_SLOT)
#undef VESK_AAF_SLOT
#define VESK_AAF_SLOT(name, id) IAAFSmartPointer<IAAFDataDef> m_##name;
    VESK_AAF_BUILTIN_DATA_DEFS(VESK_AAF_SLOT)
#undef VESK_AAF_SLOT
#define VESK_AAF_SLOT(name, id) IAAFSmartPointer<IAAFTypeDef> m_##name;
    VESK_AAF_BUILTIN_TYPES(VESK_AAF_SLOT)
#undef VESK_AAF_SLOT
    IAAFDictionary* m_pDict;
};
