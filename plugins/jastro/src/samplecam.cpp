/*
 * Serves one MXF file to a host as AAF metadata and as an index of where its samples lie. A
 * container takes the path once through SetFilePath, then hands out a clip set holding the built
 * AAF file, or a sample mapping that opens the path again with an importer of its own. For a track
 * query the mapping finds the run of the media that holds the sample and works out size, position
 * and contiguous length from it. A storage callback, made by the mapping for the same path, reads
 * raw bytes by file offset.
 */
#include "samplecam.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "frame/lorn_bundle.h"
#include "frame/lorn_guard.h"
#include "frame/lorncheck.h"
#include "frame/lornids.h"
#include "jastro_aaf.h"
#include "mxf/mx_importer.h"
#include "zorven_ids.h"

namespace Vesk::Impl {

namespace {

const char kStorageSource[] = "SampleCamStorageCallback";

constexpr uint64_t kSoundProperties = 2;
constexpr uint64_t kPictureProperties = 0x401;

// A new host string holding `utf8`, handed to *out when out is not null.
void GiveString(ILornString** out, const char* utf8) {
    if (out == nullptr) return;
    LornPtr<ILornString> text;
    // The smart pointer holds the new string until creating and filling it have both been checked;
    // *out is written last.
    lorncheck(VeskString::CreateString(&text));
    VeskString value(utf8);
    lorncheck(text->Assign(value.GetUnicodeType(), value.InArg()));
    *out = text.detach();
}

}  // namespace

// ---------------------------------------------------------------- sample arithmetic

SampleSpan SpanInRun(int64_t runPosition, uint32_t runBytes, uint32_t runSamples, int64_t firstSample,
                     uint64_t sample) {
    SampleSpan span;
    // An empty run gives the all-zero span, which also keeps the divisions below from dividing by
    // zero.
    if (runSamples == 0) return span;
    // The sample must not lie before firstSample, or this unsigned subtraction wraps; LocateSample
    // tests that before it calls.
    const uint64_t offset = sample - static_cast<uint64_t>(firstSample);
    span.size = runBytes / runSamples;
    // Multiplies before dividing, so samples are placed by proportion even when the bytes do not
    // split evenly: with 10 bytes in 4 samples the size is 2, yet offset 2 lies at 2 * 10 / 4 = 5,
    // not 4.
    span.position = offset * runBytes / runSamples + static_cast<uint64_t>(runPosition);
    // Counts from the sample itself to the end of the run. For a run at position 1000 with 400
    // bytes, 100 samples and first sample 50, sample 60 gives size 4, position 1040, 90 contiguous
    // samples and 360 bytes.
    span.contiguousSamples = static_cast<uint64_t>(firstSample) + runSamples - sample;
    span.contiguousBytes = span.size * span.contiguousSamples;
    return span;
}

namespace {
const Timeline::MTSampleRun* RunOfSample(const MXF::ClipTrack& entry, uint64_t sample) {
    // The length is tested for zero or less before the cast, since a negative one would become a
    // huge unsigned count and let samples through.
    if (entry.media == nullptr || entry.length <= 0 || sample >= static_cast<uint64_t>(entry.length)) return nullptr;
    // The track's samples begin where its clip starts in the media (a trimmed clip).
    const Timeline::MTSampleRun* run = entry.media->FindRun(entry.firstSample + static_cast<int64_t>(sample));
    return run == entry.media->RunsEnd() ? nullptr : run;
}
}  // namespace

// An all-zero span answers a sample that has no run, so the size and contiguity queries built on
// this return LORN_OK with 0 for a sample past the end, not an error.
SampleSpan LocateSample(const MXF::ClipTrack& entry, uint64_t sample) {
    const Timeline::MTSampleRun* run = RunOfSample(entry, sample);
    if (run == nullptr) return {};
    // Taken before the sample is moved to the media's numbering, because length counts from the
    // start of the clip.
    const uint64_t left = static_cast<uint64_t>(entry.length) - sample;
    sample += static_cast<uint64_t>(entry.firstSample);
    // Both ends of the run are tested, so a sample outside it gets no position. The lower end
    // comes first: for a sample before the run the subtraction would wrap.
    if (sample < static_cast<uint64_t>(run->firstSample) ||
        sample - static_cast<uint64_t>(run->firstSample) >= run->samples)
        return {};
    SampleSpan span = SpanInRun(run->position, run->bytes, run->samples, run->firstSample, sample);
    // The last run may hold more samples than the track lists (a sound unit cut by the track's
    // length): only those listed are contiguous.
    if (span.contiguousSamples > left) {
        // With length 100 and firstSample 10, track sample 90 is media sample 100 and has 10 left.
        // A run of 25 samples from media sample 96 has 21 to go, which is cut to 10.
        span.contiguousSamples = left;
        span.contiguousBytes = span.size * left;
    }
    return span;
}

// ---------------------------------------------------------------- container

SampleCamMovContainer::SampleCamMovContainer(ILornUnknown* outer) : CLornUnknown(outer) {}
// Defined here because the header only declares MXImporter, and the unique_ptr needs the complete
// type to delete it.
SampleCamMovContainer::~SampleCamMovContainer() = default;

int32_t SampleCamMovContainer::LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out) {
    return LornCreateComponent<SampleCamMovContainer>(host, outer, iid, out);
}

// The factory kept here makes the objects of GetAAFMasterClips and GetSampleMapping, so this must
// run before either.
int32_t SampleCamMovContainer::InitializeInstance(ILornUnknown* host) { return KeepHostFactory(host, m_Factory); }

int32_t SampleCamMovContainer::InternalQueryInterface(const lornUID& iid, void** out) {
    return AnswerInterface(this, static_cast<IMediaContainer3*>(this), iid, out,
                  {&IID_IMediaContainer, &IID_IMediaContainer2, &IID_IMediaContainer3});
}

int32_t SampleCamMovContainer::SetFilePath(ILornString* path) {
    // A second path is refused even when it equals the first, so the importer and AAF file kept by
    // the container cannot come to belong to different files.
    if (m_PathSet) return kPathAlreadySet;
    return Guarded([&] {
        VeskString text(kLornUTF16, path);
        VeskString utf8(kLornUTF8, path);
        m_FilePath = text;
        // Set only after the conversions and the assignment, so if one of them throws, SetFilePath
        // can still be called again.
        m_PathSet = true;
        g_logger.Write(kLornLogTrace, "Container File Path = %s", utf8.GetUTF8String());
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t SampleCamMovContainer::GetAAFMasterClips(IAAFClips** out) {
    if (out == nullptr) return LORN_E_INVALIDARG;
    *out = nullptr;
    return Guarded([&] {
        // The importer is made on the first call and kept, so later calls build from the same open
        // file.
        if (!m_Importer) {
            VeskString path(kLornUTF8, m_FilePath.InArg());
            // Case folded, as the volume's "*.mxf" finds its files.
            if (!VeskStringUtils::IsEndWith(path, VeskString(".mxf"), 0)) return static_cast<int32_t>(LORN_E_UNEXPECTED);
            m_Importer = std::make_unique<MXF::MXImporter>(path.GetUTF8String());
        }
        if (!m_Importer->IsOpen()) {
            LogNotOpened(*m_Importer);
            // Dropped so that the next call tries the file again instead of finding the failed
            // importer.
            m_Importer.reset();
            return kCannotOpenFile;
        }
        LornPtr<IAAFClips> clips;
        lorncheck(m_Factory->CreateInstance(CompID_SampleCamClips, nullptr, IID_IAAFClips, clips.OutArg()));
        // SetAAFFile belongs to the concrete class and not to the interface the factory was asked
        // for, so the object is turned back into its own type first.
        SampleCamClips* clipSet = SampleCamClips::FromInterface(clips.get());
        if (clipSet == nullptr) return static_cast<int32_t>(LORN_E_UNEXPECTED);
        // The file of an earlier call goes before the new one is built.
        lorncheck(m_Importer->BuildAAFFile(&m_AAFFile));
        clipSet->SetAAFFile(m_AAFFile);
        *out = clips.detach();
        return static_cast<int32_t>(LORN_OK);
    });
}

// Each call makes a new mapping and imports the file anew, independent of the importer kept by
// GetAAFMasterClips, so the two can be called in either order.
int32_t SampleCamMovContainer::GetSampleMapping(ISampleMapping** out) {
    if (out == nullptr) return LORN_E_INVALIDARG;
    *out = nullptr;
    return Guarded([&] {
        LornPtr<ISampleMapping> created;
        lorncheck(m_Factory->CreateInstance(CompID_SampleCamSampleMapping, nullptr, IID_ISampleMapping,
                                            created.OutArg()));
        auto* mapping = dynamic_cast<SampleCamSampleMapping*>(created.get());
        if (mapping == nullptr) return static_cast<int32_t>(LORN_E_UNEXPECTED);
        lorncheck(mapping->OpenFile(m_FilePath));
        *out = created.detach();
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t SampleCamMovContainer::GetCapabilities(uint32_t* out) {
    if (out == nullptr) return LORN_E_INVALIDARG;
    *out = 1;
    return LORN_OK;
}

int32_t SampleCamMovContainer::GetFileExtension(uint32_t index, ILornString** extension, ILornString** shortName,
                                                ILornString** description) {
    if (index >= GetFileExtensionCount()) return LORN_E_BOUNDS;
    return Guarded([&] {
        GiveString(shortName, "MXF");
        GiveString(description, "MXF");
        GiveString(extension, "MXF");
        return static_cast<int32_t>(LORN_OK);
    });
}

// ---------------------------------------------------------------- clip set

int32_t SampleCamClips::LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out) {
    return LornCreateComponent<SampleCamClips>(host, outer, iid, out);
}

int32_t SampleCamClips::InitializeInstance(ILornUnknown* host) { return host == nullptr ? LORN_E_POINTER : LORN_OK; }

int32_t SampleCamClips::InternalQueryInterface(const lornUID& iid, void** out) {
    return AnswerClipSet(this, &m_AAFClips, iid, out);
}

int32_t SampleCamClips::GetAAFMetadata(uint32_t index, IAAFFile** out) {
    // The index is tested before `out`, so a caller can probe with a null pointer: index 0 gives
    // LORN_OK, index 1 gives LORN_E_BOUNDS.
    if (index != 0) return LORN_E_BOUNDS;
    if (out == nullptr) return LORN_OK;
    *out = m_AAFFile;
    // The caller gets a reference of its own to release. Before SetAAFFile has been called the
    // answer is LORN_OK with null.
    if (*out != nullptr) (*out)->AddRef();
    return LORN_OK;
}

// ---------------------------------------------------------------- sample mapping

SampleCamSampleMapping::SampleCamSampleMapping(ILornUnknown* outer) : CLornUnknown(outer) {}
SampleCamSampleMapping::~SampleCamSampleMapping() = default;

int32_t SampleCamSampleMapping::LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out) {
    return LornCreateComponent<SampleCamSampleMapping>(host, outer, iid, out);
}

int32_t SampleCamSampleMapping::InitializeInstance(ILornUnknown* host) {
    return host == nullptr ? LORN_E_POINTER : LORN_OK;
}

int32_t SampleCamSampleMapping::InternalQueryInterface(const lornUID& iid, void** out) {
    return AnswerInterface(this, static_cast<ISampleMapping*>(this), iid, out, {&IID_ISampleMapping});
}

int32_t SampleCamSampleMapping::OpenFile(const VeskString& path) {
    return Guarded([&] {
        m_FilePath = path;
        LornPtr<IStorageCallback> storage;
        // Making the callback does not touch the file; its first GetLength or Read opens it.
        storage = new SampleCamStorageCallback(path);
        lorncheck(SetStorageCallback(storage.get()));
        // The old importer goes first, so a file that fails to open leaves none: GetNumberOfTracks
        // then gives 0 and the track queries kCannotOpenFile.
        m_Importer.reset();
        VeskString utf8(kLornUTF8, path.InArg());
        auto importer = std::make_unique<MXF::MXImporter>(utf8.GetUTF8String());
        if (!importer->IsOpen()) {
            LogNotOpened(*importer);
            return kCannotOpenFile;
        }
        m_Importer = std::move(importer);
        // A file that does not import has no index to answer from.
        return ImportLogged(*m_Importer);
    });
}

int32_t SampleCamSampleMapping::SetStorageCallback(IStorageCallback* callback) {
    if (callback == nullptr) return LORN_E_POINTER;
    m_Storage = callback;
    return LORN_OK;
}

uint32_t SampleCamSampleMapping::GetNumberOfTracks() {
    return m_Importer ? static_cast<uint32_t>(m_Importer->ClipTracks.size()) : 0;
}

// The answer writes its result through the pointer it has captured; `out` is passed only to be
// tested for null. The importer is tested before the track number, so a mapping without a file
// reports kCannotOpenFile and not a bad track.
template <class Answer>
int32_t SampleCamSampleMapping::ForTrack(uint32_t track, const void* out, Answer answer) {
    if (out == nullptr) return LORN_E_INVALIDARG;
    if (!m_Importer) return kCannotOpenFile;
    if (track >= GetNumberOfTracks()) return LORN_E_INVALIDARG;
    return Guarded([&] {
        answer(m_Importer->ClipTracks[track]);
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t SampleCamSampleMapping::GetNumberOfChannels(uint32_t track, uint32_t* out) {
    return ForTrack(track, out, [&](const MXF::ClipTrack&) { *out = 1; });
}

int32_t SampleCamSampleMapping::GetNumberOfSamples(uint32_t track, uint64_t* out) {
    // A track without media or with no positive length counts as 0 samples, in step with
    // RunOfSample, which finds no run in it.
    return ForTrack(track, out, [&](const MXF::ClipTrack& entry) {
        *out = entry.media != nullptr && entry.length > 0 ? static_cast<uint64_t>(entry.length) : 0;
    });
}

int32_t SampleCamSampleMapping::GetSampleSize(uint32_t track, uint64_t sample, uint64_t* out) {
    return ForTrack(track, out, [&](const MXF::ClipTrack& entry) { *out = LocateSample(entry, sample).size; });
}

int32_t SampleCamSampleMapping::CheckElementKey(uint32_t track, uint64_t sample) {
    // Neither the importer nor the track number is tested here, so this may be called only from
    // inside ForTrack, as GetSamplePosition does.
    const MXF::ClipTrack& entry = m_Importer->ClipTracks[track];
    const auto* media = dynamic_cast<const MXF::MMMedia*>(entry.media);
    const Timeline::MTSampleRun* run = RunOfSample(entry, sample);
    // Without a run, or with media of another type, there is no key to compare; the query goes on
    // and LocateSample decides the answer.
    if (media == nullptr || run == nullptr) return LORN_OK;
    if (m_KeyedRuns.size() <= track) m_KeyedRuns.resize(track + 1, nullptr);
    // Neighbouring samples often share a run, so remembering the last good one per track saves
    // reading the file for each of them. Going back to an earlier run reads its key again.
    if (m_KeyedRuns[track] == run) return LORN_OK;
    std::string cause;
    if (!m_Importer->ElementKeyed(*media, static_cast<uint64_t>(run->position), &cause)) {
        g_logger.Write(kLornLogError, "SampleCamSampleMapping: %s: edit unit %lld of track %u is not delivered: %s",
                       m_Importer->Path().c_str(), static_cast<long long>(run - media->RunsBegin()), track,
                       cause.c_str());
        // The run is not remembered, so asking again checks it again and fails again while the key
        // stays wrong.
        return kDamagedUnit;
    }
    m_KeyedRuns[track] = run;
    return LORN_OK;
}

int32_t SampleCamSampleMapping::GetSamplePosition(uint32_t track, uint64_t sample, uint64_t* out) {
    // Where the bytes are read from: no unit is handed out before its key is seen to be its own.
    int32_t keyed = LORN_OK;
    // ForTrack reports LORN_OK once the answer has run, so the key's result is carried out in
    // `keyed`.
    const int32_t result = ForTrack(track, out, [&](const MXF::ClipTrack& entry) {
        keyed = CheckElementKey(track, sample);
        *out = keyed < 0 ? 0 : LocateSample(entry, sample).position;
    });
    // A failure of the common checks comes first, as `keyed` is then still LORN_OK. For a damaged
    // unit *out is 0 and must not be used as a position.
    return result < 0 ? result : keyed;
}

int32_t SampleCamSampleMapping::GetSampleTemporalOffset(uint32_t track, uint64_t, uint64_t* out) {
    return ForTrack(track, out, [&](const MXF::ClipTrack&) { *out = 0; });
}

int32_t SampleCamSampleMapping::GetSampleProperties(uint32_t track, uint64_t, uint64_t* properties,
                                                    uint32_t* flags) {
    return ForTrack(track, properties, [&](const MXF::ClipTrack& entry) {
        // An entry without a track has kind 0, which matches neither case, so both outputs keep
        // what the caller put there. The flags are written for kind 2 only.
        const uint32_t kind = entry.track != nullptr ? entry.track->GetKind() : 0;
        if (kind == 3) {
            *properties = kSoundProperties;
        } else if (kind == 2) {
            *properties = kPictureProperties;
            if (flags != nullptr) *flags = 0;
        }
    });
}

// Each sample is an encoded unit of its own, so unit and sample numbers are the same: unit 7
// begins at sample 7 and holds 1. The header's unit queries rely on this when they forward to the
// sample queries.
int32_t SampleCamSampleMapping::GetEncodedUnitSizeInSamples(uint32_t track, uint64_t, uint64_t* out) {
    return ForTrack(track, out, [&](const MXF::ClipTrack&) { *out = 1; });
}

int32_t SampleCamSampleMapping::GetEncodedUnitFirstSample(uint32_t track, uint64_t unit, uint64_t* out) {
    return ForTrack(track, out, [&](const MXF::ClipTrack&) { *out = unit; });
}

int32_t SampleCamSampleMapping::GetEncodedUnitContainingSample(uint32_t track, uint64_t sample, uint64_t* out) {
    return ForTrack(track, out, [&](const MXF::ClipTrack&) { *out = sample; });
}

// Counts to the end of the sample's run or of the track, whichever is nearer. A following run is
// not joined on, even if its bytes come next in the file.
int32_t SampleCamSampleMapping::GetNumberOfContiguousSamples(uint32_t track, uint64_t sample, uint64_t* out) {
    return ForTrack(track, out,
                    [&](const MXF::ClipTrack& entry) { *out = LocateSample(entry, sample).contiguousSamples; });
}

int32_t SampleCamSampleMapping::GetNumberOfContiguousBytes(uint32_t track, uint64_t sample, uint64_t* out) {
    return ForTrack(track, out,
                    [&](const MXF::ClipTrack& entry) { *out = LocateSample(entry, sample).contiguousBytes; });
}

// ---------------------------------------------------------------- storage callback

SampleCamStorageCallback::SampleCamStorageCallback(const VeskString& path) : m_Path(path) {}

SampleCamStorageCallback::~SampleCamStorageCallback() {
    if (m_Descriptor >= 0 && close(m_Descriptor) != 0) {
        g_logger.Write(kLornLogError, "SampleCamStorageCallback error. fclose failed. errno = %d %s(%d)", errno,
                       kStorageSource, 77);
    }
}

// Opens on first use and keeps the descriptor until the destructor. It throws on failure, so it
// must be called inside Guarded, as GetLength and Read do.
void SampleCamStorageCallback::Open() {
    if (m_Descriptor >= 0) return;
    VeskString utf8(kLornUTF8, m_Path.InArg());
    m_Descriptor = open(utf8.GetUTF8String(), O_RDONLY | O_CLOEXEC);
    if (m_Descriptor < 0) {
        g_logger.Write(kLornLogError, "SampleCamStorageCallback error. fopen failed. errno = %d %s(%d)", errno,
                       kStorageSource, 239);
        throw static_cast<int>(kStorageFailed);
    }
}

int32_t SampleCamStorageCallback::GetLength(uint64_t* out) {
    if (out == nullptr) return LORN_E_POINTER;
    return Guarded([&] {
        // The length is looked up once and kept. As 0 stands for unknown, an empty file is looked
        // up again at each call.
        if (m_Length == 0) {
            Open();
            VeskString utf8(kLornUTF8, m_Path.InArg());
            struct stat info {};
            if (stat(utf8.GetUTF8String(), &info) != 0) {
                g_logger.Write(kLornLogError, "SampleCamStorageCallback error. stat64 failed. errno = %d %s(%d)", errno,
                               kStorageSource, 132);
                return kStorageFailed;
            }
            m_Length = static_cast<uint64_t>(info.st_size);
        }
        *out = m_Length;
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t SampleCamStorageCallback::Read(uint64_t offset, uint8_t* buffer, uint32_t size) {
    if (buffer == nullptr) return LORN_E_POINTER;
    return Guarded([&] {
        Open();
        uint64_t done = 0;
        bool failed = false;
        // Interrupted and short reads go on until the end of the file.
        while (done < size) {
            // The offset goes with each call, so reads do not depend on a file position left by an
            // earlier one.
            const ssize_t got = pread(m_Descriptor, buffer + done, size - done, static_cast<off_t>(offset + done));
            // Tested before the failure below, so an interrupted call is repeated with `done`
            // unchanged.
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) failed = true;
            if (got <= 0) break;
            done += static_cast<uint64_t>(got);
        }
        // All or nothing for the caller: 20 bytes asked at offset 90 of a 100-byte file read 10,
        // then 0, and end in kStorageFailed with 10 in the log.
        if (done < size) {
            g_logger.Write(kLornLogWarning,
                           "OstrelSampleMapping error. fread did not read requested bytes. nitemsRead = %d %s(%d)",
                           failed ? -1 : static_cast<int>(done), kStorageSource, 195);
            return kStorageFailed;
        }
        return static_cast<int32_t>(LORN_OK);
    });
}

}  // namespace Vesk::Impl
