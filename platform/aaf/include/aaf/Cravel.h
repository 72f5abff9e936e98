// What the host's AAF runtime offers beyond the AAF API: its live-object count, the clock and
// identifier sources that feed new files, and the text dump of a file.
#pragma once

#include <functional>
#include <string>

#include "aaf/AAF.h"

namespace cravel {

// Objects of the runtime alive now (files, AAF objects, definitions, property values,
// enumerators, caches). Zero once every reference handed out has been released.
int LiveObjectCount();

// The time stamps given to new identifications and mobs, and the identifiers given to new
// identifications and to mobs that Initialize without an id. Null restores the system clock or
// the random source. Tests set both to get the same files every run.
using ClockSource = aafTimeStamp_t (*)();
using UIDSource = aafUID_t (*)();
void SetClockSource(ClockSource source);
void SetUIDSource(UIDSource source);

// A test hook: the n-th call of that kind from now (1: the next) fails with `result` and the
// hook clears itself; n 0 clears it at once.
enum class FailingCall { OpenExistingRead, OpenTransient, SaveCopyAs };
void FailNthCall(FailingCall call, int n, HRESULT result);

// A test hook: every file AAFFileOpenExistingRead opens from now is handed to `edit` before the
// caller gets it, so a test can build a view that no MXF file shows. An empty function clears it.
void SetOpenedFileEditor(std::function<void(IAAFFile*)> edit);

struct DumpOptions {
    bool dictionary = false;  // also list the definitions registered beyond the built-in ones
    bool timestamps = true;   // print time stamp values (false prints them as "-")
};

// A text dump of the file: its identifications, then every mob with its slots, segments,
// descriptors and every property present, in class-definition order. Stable for equal content.
// Fails with the file's own result when it is closed.
HRESULT DumpFile(IAAFFile* file, const DumpOptions& options, std::string* out);

// The symbolic name of a result code ("AAFRESULT_PROP_NOT_PRESENT"), or "unknown result".
const char* ResultName(HRESULT result);

// The same dump for one object and what it holds.
HRESULT DumpObject(IUnknown* object, const DumpOptions& options, std::string* out);

}  // namespace cravel
