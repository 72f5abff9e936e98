// A clip-writer library that offers every entry point but the last one the binding resolves.
#define KIVO_TEST_ENTRY(name) \
    extern "C" __attribute__((visibility("default"))) int name() { return -1; }
// Each stub takes no parameters, whatever the real signature is: C linkage leaves the types out of
// the symbol name, so a lookup by name still finds it. TvrSetLogDirectory is the name to keep out
// of this list; adding it would give the binding a full set and defeat the test of a failed
// creation.
KIVO_TEST_ENTRY(TvrSetIdentification) KIVO_TEST_ENTRY(TvrGetNewHandle) KIVO_TEST_ENTRY(TvrSetFormat)
KIVO_TEST_ENTRY(TvrSetChannel) KIVO_TEST_ENTRY(TvrSetBitsPerSample) KIVO_TEST_ENTRY(TvrSetShotMark)
KIVO_TEST_ENTRY(TvrSetPerson) KIVO_TEST_ENTRY(TvrSetUserClipName) KIVO_TEST_ENTRY(TvrSetReporter)
KIVO_TEST_ENTRY(TvrSetPurpose) KIVO_TEST_ENTRY(TvrSetObject) KIVO_TEST_ENTRY(TvrSetProgramName)
KIVO_TEST_ENTRY(TvrSetSceneNo) KIVO_TEST_ENTRY(TvrSetTakeNo) KIVO_TEST_ENTRY(TvrSetManufacturer)
KIVO_TEST_ENTRY(TvrSetSerialNo) KIVO_TEST_ENTRY(TvrSetModelName) KIVO_TEST_ENTRY(TvrSetTextMemo)
KIVO_TEST_ENTRY(TvrSetStartTimecode) KIVO_TEST_ENTRY(TvrOpen) KIVO_TEST_ENTRY(TvrWriteVideo)
KIVO_TEST_ENTRY(TvrWriteAudio) KIVO_TEST_ENTRY(TvrWriteVideo1b) KIVO_TEST_ENTRY(TvrWriteAudio1b)
KIVO_TEST_ENTRY(TvrSetThumbnailOffset) KIVO_TEST_ENTRY(TvrNextClip) KIVO_TEST_ENTRY(TvrClose)
KIVO_TEST_ENTRY(TvrCancel)
