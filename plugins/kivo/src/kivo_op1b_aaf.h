// The AAF view of a one-file (OP1b) clip: a transient AAF file with the clip's master mob, its file
// source mob (a multiple descriptor of one picture and one sound descriptor per channel) and an
// import source mob carrying the timecode, each locating the file. The clip facts come from the
// clip XML inside the file, the file package's UMID from the header metadata that Vardo (loaded
// by name for each build and closed after it) reads, the audio length from the index tables.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "aaf/AAF.h"
#include "drusk/vesk_string.h"
#include "frame/lornptr.h"
#include "lorn/lorn_console.h"
#include "lorn/lorn_factory.h"
#include "vardo/mxf_types.h"

namespace Vesk::Impl {

class KivoOp1BParser;

// 0 and the new transient file in `out` (the caller's), 0x80000003 for a null `file` or `out`,
// 0x8000FFFF when Vardo or one of its entry points is missing, Vardo cannot open the file or
// hand out its header, the index tables cannot be read, or anything unexpected happens; the
// clip XML's own failure when it cannot be read or parsed; otherwise the failing AAF step's
// result. Nothing is handed out on failure. `file` stays open; its position moves.
int32_t NewAAFFromKivoOp1B(LornPtr<ILornConsole> console, ILornComponentFactory* factory, const VeskString& path,
                           FILE* file, IAAFFile** out);

// The library file the builder loads ("@rpath/Vardo.dylib" unless a test names another; null
// restores it). Set it before any build runs.
void SetVardoLibraryForTesting(const char* path);
// The name Vardo is loaded by (the one-file clip builder's and the sample reader's).
std::string VardoLibraryPath();

// Why the one-file clip at `path` (UTF-8) cannot be served as its header announces (see
// OneFileDamage), its duration read through Vardo; empty when nothing is found.
std::string OneFileDamageOf(const std::string& path);

int32_t GetMobIDFromMXFUMID(MXFUMIDTag* umid, aafMobID_t* id);

// One track of the view: the file source mob's slot slotBase + 1 (a physical reference into the
// same slot of the import mob, at the clip's rate and duration, or for sound at the sampling rate
// and `sampleCount`), the master slot over it and the import mob's nil reference of
// `importLength`; all named by `nameFormat` with the track number, which is also their physical
// number.
int32_t AddAAFTrack(const aafUID_t& dataDef, const wchar_t* nameFormat, int count, const KivoOp1BParser& clip,
                    int trackNumber, int slotBase, const int64_t& importLength, uint32_t sampleCount,
                    IAAFDictionary* dictionary, IAAFMob* master, IAAFMasterMob* masterFace, IAAFMob* fileMob,
                    IAAFSourceMob* fileFace, IAAFMob* importMob, IAAFSourceMob* importFace);
// A timecode slot slotBase + 1 on `mob`; a failure to add it is logged and does not fail the call.
int32_t AddTimecodeAAFTrack(aafTimecode_t& tc, int slotBase, const aafRational_t& rate, const int64_t& length,
                            const int64_t&, const int64_t&, const wchar_t* name, IAAFDictionary* dictionary,
                            IAAFMob* mob);
int32_t AddTimecode(IAAFDictionary* dictionary, aafRational_t rate, const wchar_t* name, IAAFMob* mob,
                    uint32_t slotID, int64_t length, int64_t, int64_t, aafTimecode_t& tc);
// Every slot's source clip of `mob` starts at `start`.
int32_t AddStartTimeToSourceClip(IAAFMob* mob, const int64_t& start);
// A comment; a refused one is logged and gives 0x8AEA0005.
int32_t AddDescriptiveMetadata(const wchar_t* name, const wchar_t* value, IAAFMob* mob);
// The master mob's empty "MobAttributeList".
int32_t AddMasterMobAttributes(IAAFDictionary* dictionary, IAAFMasterMob* master);

// The descriptors: the picture is always described as 1920 x 1080 interlaced 8-bit 4:2:0 in
// separate fields of 540 lines, the sound as 48 kHz PCM of `bytesPerSample` bytes.
int32_t AddVideoDescriptor(LornPtr<ILornConsole> console, IAAFDictionary* dictionary,
                           IAAFMultipleDescriptor* multiple, const aafRational_t& editRate, const int64_t& duration,
                           ILornComponentFactory* factory);
// The host's bounds-box properties "EssenceBox", "SourceBox" and "ValidBox" of the picture.
int32_t AddEssenceBox(IAAFDictionary* dictionary, IAAFDigitalImageDescriptor* descriptor);
int32_t InitializeQuorrelBoundsBoxType(IAAFDictionary* dictionary, IAAFTypeDef* type);
int32_t RegisterQuorrelBoundsBoxTypeMembers(IAAFTypeDefRecord* record);
int32_t AddAudioDescriptor(LornPtr<ILornConsole> console, IAAFDictionary* dictionary,
                           IAAFMultipleDescriptor* multiple, ILornComponentFactory* factory, uint32_t sampleCount,
                           uint16_t bytesPerSample, uint32_t channelCount);
// The samples of the first audio body (BodySID 3) summed over its index segments, and the byte
// count per sample of the last segment read: 0, 0x80000003 for a null argument, 0x8000FFFF when
// the file cannot be read as a one-file clip (nothing written to `count` then).
int32_t GetAudioNSamples(FILE* file, uint32_t* count, uint16_t* bytesPerSample);
// A network locator with the file's URL.
int32_t AddLocator(const VeskString& path, IAAFDictionary* dictionary, IAAFEssenceDescriptor* descriptor);

}  // namespace Vesk::Impl
