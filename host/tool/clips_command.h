// veskhost clips and veskhost samples: a bundle's master clips as AAF dumps, and the samples of
// one file read through its container's sample mapping.
#pragma once

#include <cstdint>
#include <string>

#include "aaf/AAF.h"
#include "frame/lornptr.h"
#include "frame/vesk_interfaces.h"
#include "host/bundle.h"

// The bundle's first volume component that supports `folder`: the creation's result, or
// LORN_E_FAIL when none does.
int32_t SupportingVolume(vesk_host::Bundle& bundle, const std::string& folder, LornPtr<Vesk::IMediaVolume>* out);
// `path` made absolute and normal (as it stands when that fails).
std::string Absolute(const char* path);
// The result as "0x........", followed by what it means when it is one of the host's codes.
std::string ResultText(int32_t result);
// Writes "veskhost: WHAT failed with 0x... (meaning)" to the error stream and answers 1.
int Fail(const char* what, int32_t result);
// The same, naming the file the call was about: "veskhost: FILE: WHAT failed with 0x... (meaning)".
int FailOn(const char* file, const char* what, int32_t result);
// Where the slot's first essence begins: past the fillers that lead its sequence (a clip placed at
// an offset in its shot, a later card of a spanned shot).
aafPosition_t FirstEssencePosition(IAAFMobSlot* slot);
// Prints the file's AAF dump without timestamps and closes the file; 0, or 1 when the dump fails.
int PrintAAFDump(IAAFFile* file);

// Every master clip of the folder as an AAF dump, or with `json` as one JSON document.
int PrintClips(vesk_host::Bundle& bundle, const char* folder, bool json = false);
// The sample mapping of `file` from the container of the nearest folder up that one of the bundle's
// volume components supports: 0, 3 when none supports one, 1 on a failure (with a message).
int FileSampleMapping(vesk_host::Bundle& bundle, const char* file, LornPtr<Vesk::ISampleMapping>* out);
int WriteSamples(vesk_host::Bundle& bundle, const char* file, const char* outFolder);
