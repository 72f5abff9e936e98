/*
 * Brings a clip's damaged or unfinished files back into a usable state and reports what was found:
 * picture and audio MXF files, one-file OP1b clips, WAVE voice memos and DV thumbnails. For
 * separate MXF files the path is repair, then parameters into one salvager per file while their
 * durations collect in the CMxfData record, then the runs, all cut to one common duration. The
 * picture runs before the audio because it supplies the start timecode. Failures are noted with
 * GORRAN_SALVAGE_ERROR at each level they pass through and end as false.
 */
#include "essence.h"

#include <cassert>
#include <cstring>
#include <memory>

#include <galdor/generate_writer.h>
#include <hollin/mxf_data.h>
#include <sabrel/read_wave.h>
#include <sabrel/salvage_wave.h>
#include <sabrel/wave_status.h>
#include <tevish/av_rw_factory.h>
#include <vardo/read_mxf_op1b.h>
#include <wendal/file_io.h>

#include "registry_log.h"

using kivo_middle_clip_manager::CMxfData;
using sabrel::kWaveFileSizeInvalid;
using sabrel::kWaveRiffSizeInvalid;
using sabrel::kWaveWrongChunk;

namespace {

constexpr unsigned long kVideoFileType = 0x20001;
constexpr unsigned long kAudioFileType = 0x20002;
constexpr long kNoEssenceData = vardo::kMXFNothing;  // a readable file without essence data

// The file I/O objects are given back through Release() and not deleted, so the smart pointers
// below need this deleter to cover every early return.
template <class T>
struct Released {
    void operator()(T* object) const {
        if (object != nullptr) object->Release();
    }
};
using FileIOPtr = std::unique_ptr<IFileIO, Released<IFileIO>>;
using StreamIOPtr = std::unique_ptr<IStreamFileIO, Released<IStreamFileIO>>;
using FactoryPtr = std::unique_ptr<IFileIOFactory, Released<IFileIOFactory>>;

// value starts at 0 because GetData fills it through a pointer and its outcome is not checked
// here.
unsigned long long UsersBitValue(const CUsersBit& bits) {
    unsigned long value = 0;
    bits.GetData(&value);
    return value;
}

}  // namespace

// Other kinds of notification leave the result as it was, so a run that ends without a finish
// notification still counts as failed.
void CMXFOp1bSalvageCallback::Notify(unsigned long kind, long value) {
    if (kind == CSalvageMXFOp1b::kNotifyFinish) mx_lResult = value;
}

// The factory is borrowed: it is not released here and has to outlive this object. The assert is
// gone in builds with NDEBUG, so a null factory must be turned away earlier, as
// CEssenceRegistry::create does.
CEssenceRegistry::Essence::Essence(IFileIOFactory* factory) : mx_factory(factory) {
    assert(factory != nullptr);
}

// ---- repairing files before a salvage

bool CEssenceRegistry::Essence::FileRepair(const std::string& path) {
    FileIOPtr io(mx_factory->GetFileIO(true));
    if (!io) {
        GORRAN_SALVAGE_ERROR();
        return false;
    }
    // A path that Access does not find has nothing to repair and counts as success, so true does
    // not prove that the file exists.
    return io->Access(path.c_str(), 0) ? io->FileRepair(path.c_str()) : true;
}

// Repairs a file just when it needs it: a reader that does not demand repair outright first tries
// to open the file, and a clean open ends the work. The template serves both the picture and the
// audio readers. An empty path, as in a clip without picture, is a success.
template <class Reader>
bool CEssenceRegistry::Essence::EssenceFileRepair(Reader& reader, IStreamFileIO* streamIO, const std::string& path) {
    if (path.empty()) return true;
    if (reader.ShallRepairFile() == 0) {
        if (reader.SetFilename(path.c_str()) != 0) {
            GORRAN_SALVAGE_ERROR();
            return false;
        }
        // The open status is kept while the reader closes, since the reader has to let go of the
        // file before FileRepair works on it. A failing Close ends the attempt even if the open
        // went well.
        const long opened = reader.Open(streamIO, true);
        if (reader.Close() != 0) {
            GORRAN_SALVAGE_ERROR();
            return false;
        }
        if (opened == 0) return true;
    }
    if (!FileRepair(path)) {
        GORRAN_SALVAGE_ERROR();
        return false;
    }
    return true;
}

// The files are handled one after another, so one stream I/O can serve all the readers; it is
// declared before them and therefore outlives them. Each audio file gets a fresh reader, and the
// first failure stops the loop.
bool CEssenceRegistry::Essence::AVFileRepair(const std::string& videoName, const std::vector<std::string>& audioNames) {
    StreamIOPtr io(mx_factory->GetStreamFileIO(0));
    std::unique_ptr<IReadVideo> video(CAVRWFactory::CreateReadVideoInstance(CAVRWFactory::kOpAtom));
    if (!io || !video) {
        GORRAN_SALVAGE_ERROR();
        return false;
    }
    if (!EssenceFileRepair(*video, io.get(), videoName)) {
        GORRAN_SALVAGE_ERROR();
        return false;
    }
    for (const std::string& name : audioNames) {
        std::unique_ptr<IReadAudio> audio(CAVRWFactory::CreateReadAudioInstance());
        if (!audio || !EssenceFileRepair(*audio, io.get(), name)) {
            GORRAN_SALVAGE_ERROR();
            return false;
        }
    }
    return true;
}

// ---- parameters into a salvager, results out of it

bool CEssenceRegistry::Essence::SetParameter(ISalvage& salvager, const std::string& name, const CMxfData& d) {
    MXFUMIDTag umid{};
    d.GetUMID(umid);
    if (salvager.SetUMID(umid) != 0 || salvager.SetClipType(static_cast<unsigned long>(d.mx_ulClipType)) != 0 ||
        salvager.SetVideoStandard(static_cast<unsigned long>(d.mx_lMxfVideoStandard)) != 0 ||
        salvager.SetFilename(name.c_str()) != 0) {
        GORRAN_SALVAGE_ERROR();
        return false;
    }
    return true;
}

// The duration is asked for last, once the salvager knows the file and its format. It goes into d,
// from which the callers take the shortest over all files, so this has to run for each file before
// any salvage starts.
bool CEssenceRegistry::Essence::SetVideoParameter(ISalvage& salvager, const std::string& name, CMxfData& d) {
    unsigned long duration = 0;
    if (!SetParameter(salvager, name, d) || salvager.SetFileType(kVideoFileType) != 0 ||
        salvager.SetDVType(static_cast<unsigned long>(d.mx_ulDvType)) != 0 || salvager.SetWide(d.mx_bWide) != 0 ||
        salvager.GetDuration(&duration) != 0) {
        GORRAN_SALVAGE_ERROR();
        return false;
    }
    d.SetDuration(duration);
    return true;
}

// Works as SetVideoParameter does, with the channel and sample size in place of the DV type and
// aspect. The duration joins those already collected in d.
bool CEssenceRegistry::Essence::SetAudioParameter(ISalvage& salvager, unsigned long channel, const std::string& name,
                                                  CMxfData& d) {
    unsigned long duration = 0;
    if (!SetParameter(salvager, name, d) || salvager.SetFileType(kAudioFileType) != 0 ||
        salvager.SetChannel(channel) != 0 ||
        salvager.SetBytesPerSample(static_cast<unsigned long>(d.mx_sAudioKind)) != 0 ||
        salvager.GetDuration(&duration) != 0) {
        GORRAN_SALVAGE_ERROR();
        return false;
    }
    d.SetDuration(duration);
    return true;
}

// Reads the results of a finished run, so Salvage() has to come first. Offset, size, timecode and
// user bits are required; the values stored before a failure stay in d.
bool CEssenceRegistry::Essence::GetVideoMetadata(ISalvage& salvager, CMxfData& d) {
    unsigned long offset = 0;
    long long size = 0;
    if (salvager.GetDataOffset(&offset) != 0 || salvager.GetDataSize(&size) != 0) {
        GORRAN_SALVAGE_ERROR();
        return false;
    }
    d.mx_ulVideoOffset = offset;
    d.mx_ulVideoSize = static_cast<unsigned long long>(size);
    CTimecode timecode;
    if (salvager.GetStartTimecode(&timecode) != 0 || !d.SetTimecode(timecode)) {
        GORRAN_SALVAGE_ERROR();
        return false;
    }
    if (salvager.SetStartTimecode(d.mx_timecode) != 0) GORRAN_SALVAGE_ERROR();  // only noted
    CUsersBit bits;
    if (salvager.GetStartUsersBit(&bits) != 0) {
        GORRAN_SALVAGE_ERROR();
        return false;
    }
    d.mx_ulUsersBit = UsersBitValue(bits);
    unsigned char start[64];
    unsigned char end[64];
    // A missing DIF UMID is no failure. Zeros take its place so that SetBodyUMID is not given
    // uninitialised bytes.
    if (salvager.GetStartDIFUMID(start) != 0) std::memset(start, 0, sizeof start);
    if (salvager.GetEndDIFUMID(end) != 0) std::memset(end, 0, sizeof end);
    d.SetBodyUMID(start, end);
    return true;
}

bool CEssenceRegistry::Essence::GetAudioMetadata(ISalvage& salvager, unsigned long channel, CMxfData& d) {
    unsigned long offset = 0;
    long long size = 0;
    if (salvager.GetDataOffset(&offset) != 0 || salvager.GetDataSize(&size) != 0) {
        GORRAN_SALVAGE_ERROR();
        return false;
    }
    // Entries are appended in the order of the audio file list; any that d already held stay in
    // front of them.
    d.mx_vecAudio.push_back({channel, offset, static_cast<unsigned long long>(size)});
    return true;
}

bool CEssenceRegistry::Essence::RunVideoSalvager(ISalvage& salvager, unsigned long duration, CMxfData& d) {
    if (salvager.SetMaterialDuration(duration) != 0 || salvager.Salvage() != 0) {
        GORRAN_SALVAGE_ERROR();
        return false;
    }
    return GetVideoMetadata(salvager, d);
}

// Names and channels are parallel lists: entry i of one belongs to entry i of the other, and only
// the assert checks their lengths.
bool CEssenceRegistry::Essence::AddAudioSalvagers(std::vector<ISalvage*>& list, bool reset,
                                                  const std::string& videoName,
                                                  const std::vector<std::string>& vcAudioFileName,
                                                  const std::vector<unsigned long>& vcChannel, CMxfData& d) {
    assert(vcChannel.size() == vcAudioFileName.size());
    for (size_t i = 0; i < vcAudioFileName.size(); ++i) {
        // The salvager enters the list before it is checked, so the caller's CAutoRelease also
        // deletes one whose setup failed. A null entry does no harm there, since deleting null
        // does nothing.
        list.push_back(reset ? CAVRWFactory::CreateResetDurInstance()
                             : CAVRWFactory::CreateSalvageInstance(CAVRWFactory::kOpAtom));
        ISalvage* salvager = list.back();
        if (salvager == nullptr || salvager->SetVideoFilename(videoName.c_str()) != 0 ||
            !SetAudioParameter(*salvager, vcChannel[i], vcAudioFileName[i], d)) {
            GORRAN_SALVAGE_ERROR();
            return false;
        }
    }
    return true;
}

// ---- the salvages

bool CEssenceRegistry::Essence::IsReadableOp1b(const std::string& path) {
    StreamIOPtr io(mx_factory->GetStreamFileIO(0));
    if (!io) return false;
    CReadMXFOp1b reader;
    // The status is kept across Close, which runs whether or not the open succeeded, and is judged
    // afterwards.
    const long status = reader.Open(path.c_str(), io.get());
    reader.Close();
    return status == 0 || status == kNoEssenceData;
}

// An empty videoName stands for a clip without picture: its salvager is created but neither set up
// nor run. All salvagers are set up before the first one runs, because the common duration is
// known only when every file has been measured.
bool CEssenceRegistry::Essence::SalvageMxf(const std::string& videoName,
                                           const std::vector<std::string>& vcAudioFileName,
                                           const std::vector<unsigned long>& vcChannel, CMxfData& d) {
    if (!AVFileRepair(videoName, vcAudioFileName)) {
        GORRAN_SALVAGE_ERROR();
        return false;
    }
    std::unique_ptr<ISalvage> video(CAVRWFactory::CreateSalvageInstance(CAVRWFactory::kOpAtom));
    if (!video || (!videoName.empty() && !SetVideoParameter(*video, videoName, d))) {
        GORRAN_SALVAGE_ERROR();
        return false;
    }
    std::vector<ISalvage*> audio;
    // Declared after the vector so that it is destroyed first, while the list it empties still
    // exists.
    CAutoRelease<ISalvage> release(audio);
    if (!AddAudioSalvagers(audio, false, videoName, vcAudioFileName, vcChannel, d)) {
        GORRAN_SALVAGE_ERROR();
        return false;
    }
    // Every file is cut to the shortest duration any salvager found.
    const unsigned long duration = d.getDuration(static_cast<unsigned long>(d.mx_ulMinDuration));
    if (!videoName.empty() && !RunVideoSalvager(*video, duration, d)) {
        GORRAN_SALVAGE_ERROR();
        return false;
    }
    // The picture's run has put its start timecode into d by now, and the audio files take it
    // over. Without a picture they get the timecode that d came with.
    for (size_t i = 0; i < audio.size(); ++i) {
        if (audio[i]->SetStartTimecode(d.mx_timecode) != 0 || audio[i]->SetMaterialDuration(duration) != 0 ||
            audio[i]->Salvage() != 0 || !GetAudioMetadata(*audio[i], vcChannel[i], d)) {
            GORRAN_SALVAGE_ERROR();
            return false;
        }
    }
    return true;
}

// Answers false only when the lengths were measured and leave no frame. When a salvager cannot be
// set up, or there are no files at all, the answer is true, which leaves the verdict to the
// salvage itself. The work is done on a copy, so the collected durations do not reach the caller's
// record.
bool CEssenceRegistry::Essence::KeepsAFrame(const std::string& videoName,
                                            const std::vector<std::string>& vcAudioFileName,
                                            const std::vector<unsigned long>& vcChannel, const CMxfData& record) {
    // The salvagers SalvageMxf sets up, asked only for the frames each file's length allows: the
    // salvage fails on a file without one, and cuts every file to the shortest.
    CMxfData d = record;
    std::unique_ptr<ISalvage> video(CAVRWFactory::CreateSalvageInstance(CAVRWFactory::kOpAtom));
    if (!video || (!videoName.empty() && !SetVideoParameter(*video, videoName, d))) return true;
    std::vector<ISalvage*> audio;
    CAutoRelease<ISalvage> release(audio);
    if (!AddAudioSalvagers(audio, false, videoName, vcAudioFileName, vcChannel, d)) return true;
    if (videoName.empty() && audio.empty()) return true;
    return d.getDuration(static_cast<unsigned long>(d.mx_ulMinDuration)) != 0;
}

// One file holds picture and sound, so the audio names and channels are not used. A file that is
// already complete returns true without a run, and d keeps the values it came with.
bool CEssenceRegistry::Essence::SalvageMxfOp1b(const std::string& path, const std::vector<std::string>&,
                                               const std::vector<unsigned long>&, CMxfData& d) {
    FileRepair(path);  // the salvager below decides whether the file can be read
    std::unique_ptr<ISalvage> salvager(CAVRWFactory::CreateSalvageInstance(CAVRWFactory::kOp1b));
    if (!salvager) {
        GORRAN_SALVAGE_ERROR();
        return false;
    }
    // The read-write layer answers non-zero once the MXF library accepted the file; a file it
    // refused was logged there.
    if (salvager->SetFilename(path.c_str()) == 0) return false;
    if (salvager->IsCompletedFile()) {
        // A complete file needs no salvage, but only a one-file clip may pass as one: the
        // salvager also takes any MXF file with a footer (an OP1a file, say).
        if (!IsReadableOp1b(path)) {
            GORRAN_SALVAGE_ERROR();
            return false;
        }
        return true;
    }
    // The run answers 0 once it ended; whether it salvaged comes in the finish notification.
    CMXFOp1bSalvageCallback callback;
    // Both answers count: status tells whether the run ended properly, the callback whether it
    // salvaged anything. A status of 0 with a result of -1, a cancelled run, is therefore a
    // failure.
    const long status = salvager->Salvage(&callback);
    if (status != 0 || callback.GetResult() != 0) {
        GORRAN_SALVAGE_ERROR();
        return false;
    }
    // The record is written from here on, so a failed run leaves it unchanged.
    d.SetDuration(static_cast<unsigned long>(salvager->GetDuration()));
    d.SetTimecode(salvager->GetStartTimecode());
    d.mx_ulUsersBit = UsersBitValue(salvager->GetStartUsersBit());
    d.mx_sAudioKind = static_cast<short>(salvager->GetBytesPerSample());
    d.mx_ulVideoOffset = salvager->GetDataOffset();
    d.mx_ulVideoSize = salvager->GetVideoDataSize();
    return true;
}

// Follows the course of SalvageMxf with a duration given by the caller, but without the repair
// step and without collecting audio offsets and sizes. The request is checked after all files are
// measured and before any run: with a shortest file of 240 frames, 200 and 240 pass and 250 is
// refused.
bool CEssenceRegistry::Essence::ResetDuration(const std::string& videoName,
                                              const std::vector<std::string>& vcAudioFileName,
                                              const std::vector<unsigned long>& vcChannel, unsigned long duration,
                                              CMxfData& d) {
    std::unique_ptr<ISalvage> video(CAVRWFactory::CreateResetDurInstance());
    if (!video || (!videoName.empty() && !SetVideoParameter(*video, videoName, d))) {
        GORRAN_SALVAGE_ERROR();
        return false;
    }
    std::vector<ISalvage*> audio;
    CAutoRelease<ISalvage> release(audio);
    if (!AddAudioSalvagers(audio, true, videoName, vcAudioFileName, vcChannel, d)) {
        GORRAN_SALVAGE_ERROR();
        return false;
    }
    // A clip is shortened or kept, never lengthened.
    if (d.mx_ulMinDuration < duration) {
        GORRAN_SALVAGE_ERROR();
        return false;
    }
    // The picture runs first here too, since the audio loop below reads the timecode that this
    // stores in d.
    if (!videoName.empty() && !RunVideoSalvager(*video, duration, d)) {
        GORRAN_SALVAGE_ERROR();
        return false;
    }
    for (ISalvage* salvager : audio) {
        if (salvager->SetStartTimecode(d.mx_timecode) != 0 || salvager->SetMaterialDuration(duration) != 0 ||
            salvager->Salvage() != 0) {
            GORRAN_SALVAGE_ERROR();
            return false;
        }
    }
    return true;
}

// False has two meanings, not consumer DV or a file that could not be examined; only the error
// note tells them apart.
bool CEssenceRegistry::Essence::IsConsumerDV(const std::string& path) {
    StreamIOPtr io(mx_factory->GetStreamFileIO(0));
    std::unique_ptr<IReadVideo> reader(CAVRWFactory::CreateReadVideoInstance(CAVRWFactory::kOpAtom));
    if (!io || !reader || reader->SetFilename(path.c_str()) != 0) {
        GORRAN_SALVAGE_ERROR();
        return false;
    }
    // The file kind of the information record means nothing to this platform's file I/O.
    if (!io->SetFileInfo(nullptr)) {
        GORRAN_SALVAGE_ERROR();
        return false;
    }
    const long status = reader->Open(io.get(), true);
    // A file without essence data still opened far enough to be asked for its DV kind, so it is
    // let through.
    if (status != 0 && status != kNoEssenceData) {
        GORRAN_SALVAGE_ERROR();
        return false;
    }
    // The answer is fetched while the file is open, before Close.
    const bool consumer = reader->IsConsumerDV();
    reader->Close();
    return consumer;
}

// ---- voice memos

long CEssenceRegistry::Essence::OpenWave(CReadWAVE& reader, const std::string& path) {
    // The status of either step goes back unchanged, because OpenWaveWithRepair chooses its next
    // step by the code.
    const long status = reader.SetFilename(path.c_str());
    return status != 0 ? status : reader.Open();
}

// Goes from the mildest remedy to the strongest: open, repair the file and reopen, then rebuild
// the WAVE and reopen. A file that reports kWaveRiffSizeInvalid twice takes all three opens, and
// the last must succeed. On true with empty unset the reader is open and the caller has to close
// it; with empty set there is nothing to read.
bool CEssenceRegistry::Essence::OpenWaveWithRepair(CReadWAVE& reader, const std::string& path, bool& empty) {
    empty = false;
    long status = OpenWave(reader, path);
    if (status == 0) return true;
    // These three codes are the ones a repair is tried for; any other error ends here with the
    // file left as it was.
    if (status != kWaveFileSizeInvalid && status != kWaveRiffSizeInvalid && status != kWaveWrongChunk) {
        GORRAN_SALVAGE_ERROR();
        return false;
    }
    if (!FileRepair(path)) {
        GORRAN_SALVAGE_ERROR();
        return false;
    }
    status = OpenWave(reader, path);
    if (status == 0) return true;
    // The same code means something else after the repair: the first time it leads to the repair,
    // now it marks a memo with no content, which is a success.
    if (status == kWaveFileSizeInvalid) {
        empty = true;
        return true;
    }
    if (status != kWaveRiffSizeInvalid && status != kWaveWrongChunk) {
        GORRAN_SALVAGE_ERROR();
        return false;
    }
    if (CSalvageWAVE().Salvage(path.c_str()) != 0) {
        GORRAN_SALVAGE_ERROR();
        return false;
    }
    if (OpenWave(reader, path) != 0) {
        GORRAN_SALVAGE_ERROR();
        return false;
    }
    return true;
}

bool CEssenceRegistry::Essence::SalvageWave(const std::string& path, unsigned long& samplingRate,
                                            unsigned long& bitsPerSample) {
    CReadWAVE reader;
    bool empty = false;
    if (!OpenWaveWithRepair(reader, path, empty)) {
        GORRAN_SALVAGE_ERROR();
        return false;
    }
    // An empty memo is reported as success with both values 0, so callers must expect a sampling
    // rate of 0 before dividing by it.
    if (empty) {
        samplingRate = 0;
        bitsPerSample = 0;
        return true;
    }
    // The reader is open from here on, so the error paths close it before they return. The two
    // outputs are meaningful only when the method returns true.
    if (reader.GetSamplingRate(&samplingRate) != 0) {
        reader.Close();
        GORRAN_SALVAGE_ERROR();
        return false;
    }
    unsigned short bits = 0;
    if (reader.GetBitsPerSample(&bits) != 0) {
        reader.Close();
        GORRAN_SALVAGE_ERROR();
        return false;
    }
    bitsPerSample = bits;
    if (reader.Close() != 0) {
        GORRAN_SALVAGE_ERROR();
        return false;
    }
    return true;
}

// ---- DV thumbnails

bool CEssenceRegistry::Essence::SalvageThumbnail(const std::string& bmpPath, const std::string& videoPath, bool wide,
                                                 bool oneFile) {
    if (oneFile) return true;  // a one-file clip keeps its thumbnail inside the MXF file
    if (!FileRepair(bmpPath)) {
        GORRAN_SALVAGE_ERROR();
        return false;
    }
    // The factory is declared before the writer that is given its pointer, so it is released after
    // the writer is gone.
    FactoryPtr factory(CFileIOMain::GetFactory(0, nullptr, 0x8000));
    if (!factory) {
        GORRAN_SALVAGE_ERROR();
        return false;
    }
    kivo_middle_bitmap::GenerateWriter writer(wide, bmpPath, factory.get(), false);
    // The picture is made anew from the DV file, so the repaired bitmap's old content is not
    // relied on.
    const bool written = writer.WriteDvFromFile(videoPath.c_str());
    if (!written) GORRAN_SALVAGE_ERROR();
    return written;
}
