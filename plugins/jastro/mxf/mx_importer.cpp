/*
 * Reads an MXF file into tracks, media and the byte ranges of its edit units. Import runs the
 * steps of Run in a fixed order, because they pass results on through shared members: Tracks and
 * Media come from the packages, EssenceRanges and IndexSegments from the partition walk, element
 * offsets from the first edit unit, and then the runs of each media. IndexedDuration holds the
 * count of placed units and shrinks when units prove cut short or damaged. Reasons for left-out
 * tracks and units gather in dropped_ and shortfall_ until they become Warnings; a failure is
 * thrown up to Import and becomes failureText_.
 */
#include "mxf/mx_importer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "frame/key_problem.h"

namespace MXF {

namespace {
using Keys::kDataDef;
using Keys::kPictureDef;
using Keys::kSoundDef;
using Keys::kTimecodeDef;
using Keys::kTimecodeDef2;
// The last four bytes are left open because they hold the track number. Code that needs one
// particular track's element compares Read32(key + 12) with the media's TrackNumber after this
// pattern has matched.
const char* const kElementPattern = "06.0e.2b.34.01.02.01.??.??.??.03.01.??.??.??.??";
// Items with this key may stand among the elements of a unit. AnalyseEssence and NextUnitAt step
// over them by their length and do not assign them to a media.
const char* const kContainerItemPattern = "06.0e.2b.34.??.??.01.??.0d.01.03.01.??.??.??.??";

// The cast is unchecked: the group passed in must hold index segments as MXKLV sets, and i must be
// below its Count().
const MXKLV& SegmentAt(const MXGroup& g, size_t i) { return *static_cast<const MXKLV*>(g.At(i)); }

// The segment getters here return 0 for an absent item, so callers cannot tell an absent value
// from a stored 0. For a start, 0 is the first edit unit.
int64_t SegmentStart(const MXKLV& s) {
    return s.HasObject(Labels::kIndexStartPosition) ? s.Get<MXSimpleType>(Labels::kIndexStartPosition).GetPosition() : 0;
}
int64_t SegmentDuration(const MXKLV& s) {
    // A 0 from here means an open count. GetIndexAndEssence puts the header's count in its place,
    // and BuildFrameWrappedIndex takes whatever units are left.
    return s.HasObject(Labels::kIndexDuration) ? s.Get<MXSimpleType>(Labels::kIndexDuration).GetLength() : 0;
}
uint32_t SegmentByteCount(const MXKLV& s) {
    // A 0 means the segment gives no constant unit size. BuildFrameWrappedIndex throws on it,
    // since it finds unit e by multiplying e by this size.
    return s.HasObject(Labels::kEditUnitByteCount) ? s.Get<MXSimpleType>(Labels::kEditUnitByteCount).GetUInt32() : 0;
}
// An array without entries is returned as null, like an absent one, so callers test one pointer.
// The result points into the segment and is good only while that segment is held.
const MXArray* SegmentDeltas(const MXKLV& s) {
    if (!s.HasObject(Labels::kDeltaEntryArray)) return nullptr;
    const MXArray* a = &s.Get<MXArray>(Labels::kDeltaEntryArray);
    return a->Count() ? a : nullptr;
}
uint32_t DeltaAt(const MXArray& deltas, size_t i) { return static_cast<const MXDeltaEntry*>(deltas.At(i))->ElementDelta(); }
}  // namespace

// A file that cannot be opened does not throw here. The errno is kept in openError_, and the
// failure surfaces when Run finds fd_ negative and throws.
MXImporter::MXImporter(const std::string& utf8Path) : path_(utf8Path) {
    fd_ = ::open(utf8Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) openError_ = errno;
}

MXImporter::~MXImporter() {
    if (fd_ >= 0) ::close(fd_);
}

// Fills the whole buffer or throws. Callers therefore clamp the length to what the file holds
// before probing near its end, and treat the exception as bytes that are not there.
void MXImporter::ReadData(uint8_t* buffer, uint64_t length, uint64_t offset) const {
    uint64_t done = 0;
    // Positioned reads: one failed probe leaves every other read of the file intact.
    while (done < length) {
        // off_t is signed, so a position above INT64_MAX cannot be handed to pread. The loop stops
        // there, and the check after it reports the read as failed.
        if (fd_ < 0 || offset + done > uint64_t(INT64_MAX)) break;
        // pread may return fewer bytes than asked for, so the loop goes on from the bytes already
        // done. An interrupted call is repeated; a result of 0 is the end of the file and ends the
        // loop like an error.
        ssize_t n = ::pread(fd_, buffer + done, length - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += uint64_t(n);
    }
    if (done != length) throw MXError("AF_rD", "Read Error at " + Hex(offset) + "\n");
}

namespace {
// The innermost text of an error chain (its cause) and the steps it went through.
std::string CauseOf(const MXError& e) {
    // The chain is walked from the outermost step to the innermost. Each non-empty text replaces
    // the one before, so the deepest cause wins, while the tags are joined in walking order: tags
    // A, B and C with the text "Read Error" on C give "Read Error (A < B < C)".
    std::string text, steps;
    for (const MXError* at = &e; at; at = at->Inner()) {
        if (!at->Tag().empty()) steps += (steps.empty() ? "" : " < ") + at->Tag();
        if (at->HasText() && !at->Text().empty()) text = at->Text();
    }
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return (text.empty() ? std::string("unknown error") : text) + " (" + steps + ")";
}
}  // namespace

// Returns 0 on success and 0x80000008 on failure; exceptions are caught here and not passed on. On
// failure importFailed_ is set and failureText_ begins with the path, while the same failure is
// also written to stderr. Members filled before the failing step keep their partial contents, so
// the result must be checked before they are used.
uint32_t MXImporter::Import() {
    // The chain names each step; the first line names the file, as a folder's files are imported
    // one after another.
    try {
        Run();
        return 0;
    } catch (const MXError& e) {
        std::fprintf(stderr, "I_IDR: Error in %s\n", path_.c_str());
        e.Print();
        failureText_ = path_ + ": " + CauseOf(e);
        // A cause that names no byte is told where in the file it was met.
        if (CauseOf(e).find("byte ") == std::string::npos && readingAt_ < fileSize_)
            failureText_ += std::string(" (in ") + readingWhat_ + " at byte " + std::to_string(readingAt_) + ")";
    } catch (const std::exception& e) {
        std::fprintf(stderr, "I_IDR: Unknown Error in %s\n", path_.c_str());
        failureText_ = path_ + ": " + e.what();
    } catch (...) {
        std::fprintf(stderr, "I_IDR: Unknown Error in %s\n", path_.c_str());
        failureText_ = path_ + ": unknown error";
    }
    importFailed_ = true;
    return 0x80000008;
}

void MXImporter::Run() {
    struct stat st {};
    // A failed open in the constructor is reported here as a read error at byte 0. It must come
    // first, as every later bounds check compares with the fileSize_ set next.
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) throw MXError("AF_rD", "Read Error at 0x0\n");
    fileSize_ = uint64_t(st.st_size);
    Reading("the header partition", 0);
    headerPartitionSize_ = ReadPartitionHeader(0, headerPartition_);
    const MXKey16& op = headerPartition_->OperationalPattern();
    // Besides matching the pattern, the byte tested must have the bits 0x02 and 0x04 clear: 0x01
    // and 0x09 pass, 0x03 and 0x05 do not. The flag opens the shortcut for a single constant-size
    // index in GetIndexAndEssence.
    if (op.Matches("06.0e.2b.34.04.01.01.01.0d.01.02.01.01.01.0?.00") && (op.GetByte(14) & 0x06) == 0)
        OP1aStream = true;
    ReadMaterialPackage();
    // Runs as soon as Media is filled and before the index is looked for, so a file with another
    // kind of pictures is refused for that reason and not for an index it may lack.
    CheckPictureKinds();
    GetStartAndDuration();
    GetIndexAndEssence();
    if (OP1aStream && SingleCBRIndex) {
        // The division rounds up so that a last, partly present unit is counted too. With 1000
        // bytes after the header partition and units of 300 bytes, (1000 + 299) / 300 gives 4:
        // three whole units and the one that is cut.
        uint32_t u = SegmentByteCount(SegmentAt(IndexSegments, 0));
        // Every edit unit that begins in the file; those cut short are dropped once their runs are
        // known (FindVideoTrack).
        ComputedEditUnits = u ? int64_t((fileSize_ - headerPartitionSize_ + u - 1) / u) : 0;
        if (ComputedEditUnits < 1) throw MXError("I_IDR", "Calculated frame size < 1");
        // A count the index itself gave is kept; the computed one only fills in where the index
        // left nothing.
        if (IndexedDuration <= 0) IndexedDuration = ComputedEditUnits;
    }
    // These steps cannot be reordered. AnalyseEssence finds the element offsets and corrects
    // Wrapping, BuildIndexTable turns them into runs, FindVideoTrack lowers IndexedDuration to the
    // units that lie whole, CheckEssence fits Start and Duration to that count, and
    // CollectClipTracks reads the trimmed result.
    AnalyseEssence();
    BuildIndexTable();
    FindVideoTrack();
    CheckEssence();
    CollectClipTracks();
}

// ---------------------------------------------------------------- partitions

uint64_t MXImporter::GetPartitionHeaderSize(uint64_t offset, std::vector<uint8_t>& head) {
    // Returns the bytes from offset to the end of the partition's header metadata and index: pack,
    // a fill item if one follows, header bytes and index bytes. A 0 means that the partition does
    // not fit in the file, while a damaged pack throws. On success, head holds the first bytes
    // already read, which ReadPartitionHeader reuses.
    try {
        if (offset >= fileSize_ || fileSize_ - offset <= 37) return 0;
        const uint64_t room = fileSize_ - offset;
        // The first 37 bytes cover the 16-byte key and 21 bytes more, enough for the coded length
        // that follows it. The rest of the pack is read once its size is known.
        head.assign(37, 0);
        ReadData(head.data(), 37, offset);
        if (!Vesk::IsPartitionPackKey(head.data()))
            throw MXError("I_gPHS", "First KLV of Partition at " + Hex(offset) + " is not a Partition Pack\n");
        uint32_t n = 0;
        uint64_t c = 0;
        Ber::Read(head.data() + 16, 21, n, c);
        // The pack's fixed fields end at 88 bytes; anything shorter cannot be a partition pack.
        if (n == 0 || c < 88) throw MXError("I_gPHS", "PartitionPack is empty or damaged");
        // The length is compared with the room left before it is used in a sum, so 16 + n + c
        // cannot wrap round on a damaged value.
        if (c > room) return 0;
        uint64_t p = 16 + n + c;
        if (p > room) return 0;
        // Packs with many essence container labels get a buffer of their own size.
        head.resize(p);
        if (p > 37) ReadData(head.data() + 37, p - 37, offset + 37);
        // The header byte count and the index byte count stand 32 and 40 bytes into the pack's
        // value, which begins after the 16-byte key and the n bytes of its coded length. Both lie
        // within the 88 bytes checked above.
        const uint64_t h = Read64(head.data() + 16 + n + 32);
        const uint64_t i = Read64(head.data() + 16 + n + 40);
        // A fill item is looked for only when more than 37 bytes follow the pack, so the
        // fixed-size probe cannot run past the end of the file.
        if (p + 37 < room) {
            uint8_t fill[37];
            ReadData(fill, 37, offset + p);
            if (MXKey16(kUL, fill, 16).Matches(Keys::kFillPattern)) {
                uint32_t fn = 0;
                uint64_t fc = 0;
                Ber::Read(fill + 16, 21, fn, fc);
                if (fn == 0 || fc == 0) throw MXError("I_gPHS", "PartitionPack FillItem is empty or damaged");
                if (fc > room) return 0;
                uint64_t f = 16 + fn + fc;
                if (f > room - p) return 0;
                // The bytes already read are kept so the partition buffer need not read them again.
                size_t keep = size_t(std::min<uint64_t>(f, 37));
                // Only the fill bytes in the probe are appended, so head may end before p does.
                // For a fill item of 372 bytes, p grows by 372 but head by 37; ReadPartitionHeader
                // reads on from head.size().
                head.insert(head.end(), fill, fill + keep);
                p += f;
            }
        }
        // Each count is checked on its own first, so that the sum cannot wrap. A pack of 16 + 4 +
        // 120 = 140 bytes, fill of 16 + 4 + 352 = 372, 15872 header bytes and no index give 512 +
        // 15872 = 16384.
        if (h > room || i > room || p + h + i > room) return 0;
        return p + h + i;
    } catch (const MXError& e) {
        WrapCompare("I_gPHS", e);
    }
}

// Reads the whole partition header into memory and parses it with primer_, which the partitions of
// the file share. Returns its size, which added to offset gives the place where the partition's
// essence begins. A size of 0 from GetPartitionHeaderSize becomes an exception here, so a normal
// return means that partition was set.
uint64_t MXImporter::ReadPartitionHeader(uint64_t offset, std::unique_ptr<MXPartitionHeader>& partition) {
    try {
        std::vector<uint8_t> head;
        uint64_t s = GetPartitionHeaderSize(offset, head);
        if (s == 0) throw MXError("I_RPH", "No Partition Header found");
        std::vector<uint8_t> buffer;
        try {
            // The size comes from the file and may be very large, so a failed allocation is turned
            // into an MXError that joins the chain of steps like other failures.
            buffer.resize(s);
        } catch (const std::bad_alloc&) {
            throw MXError("I_RPH", "Allocate memory for Header failed");
        }
        uint64_t have = std::min<uint64_t>(head.size(), s);
        std::memcpy(buffer.data(), head.data(), have);
        if (s > have) ReadData(buffer.data() + have, s - have, offset + have);
        // A set's item that cannot be read is left out of its set: said, with its byte.
        std::vector<MXPrimerPack::ItemDamage> damages;
        // The sink points at a local vector while primer_ lives on. It must be reset on both the
        // normal and the throwing path, or a later parse would write through a dangling pointer.
        primer_.damageSink = &damages;
        try {
            partition = std::make_unique<MXPartitionHeader>(buffer.data(), s, &primer_);
        } catch (...) {
            primer_.damageSink = nullptr;
            throw;
        }
        primer_.damageSink = nullptr;
        for (const MXPrimerPack::ItemDamage& d : damages) {
            char tag[8];
            std::snprintf(tag, sizeof tag, "%04x", d.tag);
            // d.at points into buffer, so its distance from the buffer's start plus the
            // partition's offset is the place in the file: 200 bytes into a partition at 1000 is
            // byte 1200. The messages must be made before buffer goes out of scope.
            Warnings.push_back(path_ + ": the local item " + tag + " at byte " +
                               std::to_string(offset + uint64_t(d.at - buffer.data())) + " of the partition at byte " +
                               std::to_string(offset) + " is not read: " + d.cause + "; its set is read without it");
        }
        return s;
    } catch (const MXError& e) {
        WrapCompare("I_RPH", e);
    }
}

// ---------------------------------------------------------------- packages

std::unique_ptr<MXTimecodeTrack> MXImporter::MakeTimecodeTrack(const MXTrack& track, const char* emptyName) {
    // Returns null for a track that is not timecode, and for one in which no component gives a
    // non-zero base, since its timecodes could not be counted. The callers skip a null track
    // without a message.
    try {
        const MXKey16& def = track.GetDataDefinition();
        if (def != kTimecodeDef && def != kTimecodeDef2) return nullptr;
        auto tc = std::make_unique<MXTimecodeTrack>();
        tc->name = track.HasName() ? track.GetName() : std::string();
        if (tc->name.empty()) tc->name = emptyName;
        tc->editRate = track.GetEditRate().Pack16();
        bool haveBase = false;
        for (size_t i = 0; i < track.ComponentCount(); ++i) {
            MXTimecodeComponent c;
            // A component of another kind is kept as well, with its duration. TrimTimecodeTracks
            // places each component by adding up the durations before it, so leaving one out would
            // shift those that follow.
            c.duration = track.GetComponentDuration(i);
            if (track.GetComponentKey(i) == Keys::kTimecodeComponent) {
                c.startTimecode = track.GetStartTimecode(i);
                uint16_t base = track.GetRoundedTimecodeBase(i);
                // The base and the drop-frame flag belong to the whole track and are taken from
                // the first component with a non-zero base. Later components add only their start
                // and duration.
                if (!haveBase && base != 0) {
                    haveBase = true;
                    tc->roundedTimecodeBase = base;
                    tc->dropFrame = track.GetDropFrame(i) ? 1 : 0;
                }
            }
            tc->components.push_back(c);
        }
        return haveBase ? std::move(tc) : nullptr;
    } catch (const MXError& e) {
        WrapAlways("I_MTCT2MD", e);
    }
}

// Returns null when the track yields no media. A track whose first component is not a source clip,
// or that is neither picture nor sound, is passed over silently; a descriptor that cannot be read
// or a media that is not usable leaves its reason in dropped_. None of these fails the import by
// itself: ReadMaterialPackage throws only if Media stays empty.
std::unique_ptr<MMMedia> MXImporter::MakeMedia(const MXTrack& track, uint32_t bodySID, const MXKLV* descriptor) {
    if (track.ComponentCount() == 0 || track.GetComponentKey(0) != Keys::kSourceClip) return nullptr;
    std::unique_ptr<MMMedia> media;
    const MXKey16& def = track.GetDataDefinition();
    const char* kind = def == kPictureDef ? "picture" : "sound";
    auto name = [&] {
        std::string id;
        // Reading the track ID may throw. The name is wanted for a message about another problem,
        // so that failure is swallowed and the name goes without a number.
        try {
            id = " " + std::to_string(track.GetTrackID());
        } catch (const MXError&) {
        }
        return std::string(kind) + " track" + id;
    };
    try {
        if (def == kPictureDef)
            media = std::make_unique<MMPictureMedia>(track, descriptor, bodySID);
        else if (def == kSoundDef)
            media = std::make_unique<MMSoundMedia>(track, descriptor, bodySID);
    } catch (const MXError& e) {
        // A descriptor the model cannot take leaves that media out, with why.
        dropped_.push_back(name() + ": its descriptor is not read: " + CauseOf(e) +
                           " (in the header metadata of the partition at byte 0)");
        return nullptr;
    }
    // A track ID or track number of -1 makes a media unusable: LinkMedia matches clips by the
    // first, and AnalyseEssence matches element keys by the second.
    if (media && !media->IsUsable()) {
        const auto* sound = dynamic_cast<const MMSoundMedia*>(media.get());
        dropped_.push_back(name() + ": its essence container " + (sound ? sound->ContainerLabel() : std::string()) +
                           " is not frame-wrapped BWF or AES3 sound");
        return nullptr;
    }
    return media;
}

// Joins a source track's media to the first unlinked material clip that names the same 32-byte
// package ID and source track ID, and points the media back at that clip's track. Tracks must be
// complete by then. A media without a match keeps a null track, which CollectClipTracks later
// reports.
void MXImporter::LinkMedia(MMMedia& media, const MXKey& package) {
    if (package.ByteCount() != 32) return;
    for (auto& track : Tracks) {
        for (auto& clip : track->Clips()) {
            // A clip already linked keeps its media: a second source track for it stays unlinked.
            if (!clip.media && clip.sourceTrackID == media.TrackID() &&
                std::memcmp(clip.sourcePackageID, package.Bytes(), 32) == 0) {
                // The clip keeps a plain pointer; the object is owned by the caller's unique_ptr,
                // which then moves into Media. Moving the unique_ptr, or the growth of that
                // vector, leaves the object's address unchanged.
                clip.media = &media;
                media.SetTrack(track.get());
                return;
            }
        }
    }
}

// Works in two passes. The material package fills Tracks with clips still without media, then each
// essence container's source package yields the media that LinkMedia attaches to them. The passes
// cannot be swapped, because linking searches the clips of the first. Single bad tracks are left
// out; a missing package, an empty track list or no media at all fails the file.
void MXImporter::ReadMaterialPackage() {
    Reading("the header metadata of the partition", 0);
    try {
        const MXMetadata& metadata = headerPartition_->GetMetadata();
        const MXPackage* material = nullptr;
        for (size_t i = 0; i < metadata.PackageCount() && !material; ++i)
            if (metadata.Package(i).IsMaterialPackage()) material = &metadata.Package(i);
        if (!material) throw MXError("I_mEFH", "No Material Package");
        if (material->HasName()) ClipName = material->GetName();
        const MXKey& umid = material->GetUMID();
        if (umid.ByteCount() == 32) std::memcpy(MaterialPackageUID, umid.Bytes(), 32);
        if (material->TrackCount() == 0) throw MXError("I_mEFH", "No Tracks in MaterialPack");
        for (size_t i = 0; i < material->TrackCount(); ++i) {
            const MXTrack& track = material->Track(i);
            if (track.TrackSet().Key() == Keys::kStaticTrack) continue;
            if (track.GetDataDefinition() == kTimecodeDef) {
                if (auto tc = MakeTimecodeTrack(track, "Material Package Timecode")) TimecodeTracks.push_back(std::move(tc));
                continue;
            }
            auto mm = std::make_unique<MMTrack>(track);
            // A track with an unusable rate has no clips, so the IsValid test below would drop it
            // silently. Its reason is saved here first.
            if (!mm->UnusableRate().empty()) {
                std::string id;
                try {
                    id = " " + std::to_string(track.GetTrackID());
                } catch (const MXError&) {
                }
                dropped_.push_back(std::string(mm->GetKind() == 2 ? "picture" : "sound") + " track" + id +
                                   " of its material package: " + mm->UnusableRate() +
                                   " (in the header metadata of the partition at byte 0)");
            }
            if (!mm->IsValid()) continue;
            // Picture tracks go in front of the others while both groups keep their order. Sound
            // A, picture V1, sound B, picture V2 become V1, V2, A, B: V1 is inserted at 0 and V2
            // at 1. Steps that take the first track with media, such as GetStartAndDuration,
            // therefore meet pictures first.
            if (mm->GetKind() == 2)
                Tracks.insert(Tracks.begin() + PictureTrackCount++, std::move(mm));
            else
                Tracks.push_back(std::move(mm));
        }
        if (metadata.EssenceContainerDataCount() == 0) throw MXError("I_mEFH", "No Essence Containers");
        for (size_t k = 0; k < metadata.EssenceContainerDataCount(); ++k) {
            const MXKLV& ecd = metadata.EssenceContainerData(k);
            const MXKey& linked = ecd.Get<MXKey>(Labels::kLinkedPackageUID);
            BodySID = ecd.HasObject(Labels::kBodySID) ? ecd.Get<MXSimpleType>(Labels::kBodySID).GetUInt32() : 0;
            const MXPackage& source = metadata.FindPackage(linked);
            if (source.TrackCount() == 0) throw MXError("I_mEFH", "No Source Tracks");
            for (size_t i = 0; i < source.TrackCount(); ++i) {
                const MXTrack& track = source.Track(i);
                if (track.TrackSet().Key() == Keys::kStaticTrack) continue;
                // A main title found in a source package replaces the name taken from the material
                // package. Such a track carries no media and is done with here.
                if (track.HasTitles()) {
                    ClipName = track.GetMainTitle();
                    continue;
                }
                const MXKey16& def = track.GetDataDefinition();
                if (def == kDataDef) continue;
                if (def == kTimecodeDef) {
                    if (auto tc = MakeTimecodeTrack(track, "Source Package Timecode")) TimecodeTracks.push_back(std::move(tc));
                    continue;
                }
                // A package without any descriptor drops its media rather than failing the file.
                const MXKLV* descriptor = source.GetDescriptor(i);
                auto media = MakeMedia(track, BodySID, descriptor);
                if (!media) continue;
                // Wrapping takes the first non-zero value among the media, and a different value
                // after that turns it into 4, for mixed. Media with 1 and 1 leave 1; 1 followed by
                // 2 gives 4. BuildIndexTable goes on only with 1.
                if (Wrapping == 0)
                    Wrapping = media->Wrapping();
                else if (Wrapping != media->Wrapping())
                    Wrapping = 4;
                LinkMedia(*media, linked);
                Media.push_back(std::move(media));
            }
        }
        if (Media.empty()) throw MXError("I_mEFH", "No valid Source Tracks found");
    } catch (const MXError& e) {
        WrapCompare("I_mEFH", e);
    }
}

// One picture media of essence kind 7 is enough to pass, even beside others. A file without
// picture media passes too and is left to FindVideoTrack, which explains what is missing.
// Otherwise the first picture media names the kind in the error.
void MXImporter::CheckPictureKinds() const {
    const MMPictureMedia* first = nullptr;
    for (const auto& m : Media) {
        const auto* picture = dynamic_cast<const MMPictureMedia*>(m.get());
        if (!picture) continue;
        if (picture->GetEssenceKind() == 7) return;
        if (!first) first = picture;
    }
    if (!first) return;
    const std::string coding = first->CodingLabel().empty() ? std::string() : "picture coding " + first->CodingLabel() + ", ";
    throw MXError("I_cPK", "Pictures of " + path_ + " are " + first->ContainerKind() + " (" + coding +
                               "essence container " + first->ContainerLabel() + "): only VC-3 pictures are read");
}

// Start becomes the smallest lead and Duration the longest extent among the tracks with media,
// both counted in EditRate. Duration is -1 while no track with a known length has been met.
// GetIndexAndEssence may convert both again to the index's rate, and CheckEssence fits them to the
// units found.
void MXImporter::GetStartAndDuration() {
    try {
        bool first = true;
        for (auto& track : Tracks) {
            if (!track->HasMedia()) continue;
            uint32_t rate = track->GetEditRate();
            // The first track with media sets the common rate, and a later picture track replaces
            // it. The values gathered so far are converted along with it, so that Start, Duration
            // and EditRate stay in one unit.
            if (EditRate == 0) {
                EditRate = rate;
            } else if (track->GetKind() == 2) {
                Start = ConvertEditUnits(Start, EditRate, rate);
                Duration = ConvertEditUnits(Duration, EditRate, rate);
                EditRate = rate;
            }
            // lead counts the filler before the first clip with media, extent the clips from there
            // to the next filler. Filler 10, clips 100 and 50, filler 5 give lead 10 and extent
            // 150. A clip of unknown length sets extent to -1, and clips after it can no longer
            // change that.
            int64_t lead = 0, extent = 0;
            for (const auto& clip : track->Clips()) {
                if (!clip.media) {
                    if (clip.duration < 1) throw MXError("I_gSADFE", "Unknown duration in Filler");
                    if (extent != 0) break;
                    lead += clip.duration;
                } else if (extent != -1) {
                    extent = clip.duration >= 1 ? extent + clip.duration : -1;
                }
            }
            // Each track counts in its own rate, so its values are converted before they are
            // compared: 96000 units at 48000/1 are two seconds, or 50 units at 25/1. An extent of
            // -1 is a mark and not a count, so it is left alone.
            lead = ConvertEditUnits(lead, rate, EditRate);
            if (extent != -1) extent = ConvertEditUnits(extent, rate, EditRate);
            // The flag is needed because a lead of 0 is a real value, so Start itself cannot show
            // whether a track has been seen.
            if (first || lead < Start) Start = lead;
            first = false;
            // A known extent replaces -1 because it is greater, while -1 is stored only as long as
            // Duration is still 0.
            if (Duration == 0 || extent > Duration) Duration = extent;
        }
        if (EditRate == 0) throw MXError("I_gSADFE", "No Track with Media found");
    } catch (const MXError& e) {
        WrapCompare("I_gSADFE", e);
    }
}

// ---------------------------------------------------------------- index and essence

bool MXImporter::ReadRandomIndexPack(std::vector<RipEntry>* entries, uint64_t* start) {
    // Returns false when the file does not end in a random index pack and throws when there is one
    // but it is damaged. With a null entries pointer the pack is only located, which
    // UnknownRangeEnd uses to find where the essence must end.
    if (fileSize_ < 4 + 108) return false;
    uint8_t tail[4];
    ReadData(tail, 4, fileSize_ - 4);
    // The file's last four bytes give the pack's whole length, key included, so the key is looked
    // for that many bytes before the end. The least length, 21, is a 16-byte key, one byte of
    // length and those four bytes.
    uint64_t r = Read32(tail);
    if (r < 21 || r >= fileSize_ - 108) return false;
    uint8_t key[16];
    ReadData(key, 16, fileSize_ - r);
    if (MXKey16(kUL, key, 16) != Keys::kRandomIndexPack) return false;
    if (start) *start = fileSize_ - r;
    if (!entries) return true;
    std::vector<uint8_t> pack;
    try {
        pack.resize(r);
    } catch (const std::bad_alloc&) {
        throw MXError("I_gIDAEA", "No memory for RIP KLV");
    }
    ReadData(pack.data(), r, fileSize_ - r);
    uint32_t n = 0;
    uint64_t c = 0;
    Ber::Read(pack.data() + 16, r - 16, n, c);
    // The entries must lie inside the pack read.
    if (n == 0 || c < 4 || c > r - 16 - n) throw MXError("I_gIDAEA", "Damaged Random Index Pack");
    // Each entry takes 12 bytes, a 4-byte body SID and an 8-byte partition offset, and the closing
    // length takes the last 4. A value of 40 bytes therefore holds (40 - 4) / 12 = 3 entries.
    uint64_t count = (c - 4) / 12;
    entries->clear();
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* e = pack.data() + 16 + n + 12 * i;
        entries->push_back({Read32(e), Read64(e + 4)});
    }
    return true;
}

// Used when no later partition is known to bound the essence. It tries the footer partition the
// header names, then the start of the random index pack, and falls back to the end of the file. A
// footer offset of 0 or outside the file is passed over, and a pack that cannot be read counts as
// none.
uint64_t MXImporter::UnknownRangeEnd(uint64_t rangeStart) {
    uint64_t footer = headerPartition_->FooterPartition();
    if (footer > rangeStart && footer <= fileSize_) return footer;
    uint64_t ripStart = 0;
    try {
        if (ReadRandomIndexPack(nullptr, &ripStart) && ripStart >= rangeStart) return ripStart;
    } catch (const MXError&) {
    }
    return fileSize_;
}

// Visits the header partition first, then the partitions of the random index pack from the last
// entry back, and ends at the header again. S and G describe the edit units covered so far: G
// units from unit S on. With the pack in file order, EssenceRanges ends up with the earliest range
// last, so later code takes back() as the start of edit unit 0.
void MXImporter::GetIndexAndEssence() {
    Reading("the header partition", 0);
    try {
        MXPartitionHeader* p = headerPartition_.get();
        std::unique_ptr<MXPartitionHeader> visited;
        uint64_t pOffset = 0, pHeaderSize = headerPartitionSize_;
        uint64_t end = 0;
        std::vector<RipEntry> rip;
        bool ripRead = false, firstPass = true, headerAgain = false, complete = false;
        long ripIndex = -1;
        int64_t S = 0, G = 0;
        uint64_t K = 0;
        bool singleCbrEnd = false;
        for (;;) {
            // 1: the essence of this partition runs to the next partition in file order.
            if (p->BodySID() == BodySID) {
                // end is the offset of the partition visited just before, which on the way back is
                // the next one in the file. The first visits have no such neighbour (end is 0), so
                // the range is bounded by UnknownRangeEnd.
                uint64_t start = pOffset + pHeaderSize;
                uint64_t stop = end > pOffset ? end : UnknownRangeEnd(start);
                EssenceRanges.push_back({p->BodyOffset(), start, int64_t(stop) - int64_t(start)});
            }
            // 2: index segments.
            MXGroup& segments = p->IndexSegments();
            if (!complete && segments.Count()) {
                const MXKLV& firstSegment = SegmentAt(segments, 0);
                // Done once, at the first segment met. An index without a rate counts in EditRate;
                // one with another rate makes Start, Duration and EditRate follow it, as the units
                // listed from here on are the index's.
                if (IndexEditRate == 0) {
                    if (firstSegment.HasObject(Labels::kIndexEditRate))
                        IndexEditRate = firstSegment.Get<MXRatio>(Labels::kIndexEditRate).Pack16();
                    if (IndexEditRate == 0) IndexEditRate = EditRate;
                    if (IndexEditRate != EditRate) {
                        Start = ConvertEditUnits(Start, EditRate, IndexEditRate);
                        Duration = ConvertEditUnits(Duration, EditRate, IndexEditRate);
                        EditRate = IndexEditRate;
                    }
                }
                if (OP1aStream && SegmentByteCount(firstSegment)) K = SegmentByteCount(firstSegment);
                while (segments.Count()) {
                    // Segments are taken from the back, and their ownership moves into
                    // IndexSegments. The group shrinks with each, which is what ends the loop.
                    ObjectPtr taken = segments.Take(segments.Count() - 1);
                    const MXKLV& seg = *static_cast<MXKLV*>(taken.get());
                    int64_t s = SegmentStart(seg), d = SegmentDuration(seg);
                    if (d == 0) {
                        // The file package says what the file holds; a trimmed material package
                        // may use less of it.
                        d = std::max(Duration, FilePackageUnits());
                        indexCountOpen_ = true;
                    }
                    IndexSegments.Add(std::move(taken));
                    // A segment must join the covered span at its front or its back. With units
                    // 250 to 499 covered (S = 250, G = 250), a segment of 250 units from 0 ends at
                    // S and gives S = 0, G = 500; one from 500 on would join the back. A segment
                    // that leaves a gap throws, unless it is the first to set the span.
                    if (s < S) {
                        if (s + d != S) throw MXError("I_gIDAEA", "Missing Index Table");
                        S = s;
                        G += d;
                    } else if (s == S + G) {
                        G += d;
                    } else if (G == 0) {
                        S = s;
                        G = d;
                    } else {
                        throw MXError("I_gIDAEA", "Missing Index Table");
                    }
                }
                if (IndexedDuration < G) IndexedDuration = S + G;
                // One constant-size segment and one essence range describe the whole file, so no
                // other partition is visited. Run then computes the unit count from the file's
                // size.
                if (!ripRead && OP1aStream && K && IndexSegments.Count() == 1 && EssenceRanges.size() == 1) {
                    SingleCBRIndex = true;
                    singleCbrEnd = true;
                    break;
                }
                // Once the units from 0 to Duration are covered, the index segments of further
                // partitions are ignored. The walk goes on for essence ranges only.
                if (S == 0 && Duration > 0 && G >= Duration) complete = true;
            }
            // 3: the header again ends the walk.
            if (headerAgain) {
                if (!complete) {
                    if (IndexSegments.Count() == 0) throw MXError("I_gIDAEA", "No Index found");
                    if (S != 0) throw MXError("I_gIDAEA", "Not all Indexes found");
                    IndexedDuration = G;
                }
                if (EssenceRanges.empty()) throw MXError("I_gIDAEA", "No essence found");
                break;
            }
            // 4: the random index pack, once.
            if (firstPass) {
                firstPass = false;
                ripRead = ReadRandomIndexPack(&rip, nullptr);
                // The header is visited again at the end of the walk. Its segments go back into it
                // and S and G start anew, or they would be missing on that visit; the essence
                // range it gave is cleared below because it would otherwise be added twice.
                if (!complete) {
                    MXGroup& header = headerPartition_->IndexSegments();
                    while (IndexSegments.Count()) header.Add(IndexSegments.Take(IndexSegments.Count() - 1));
                    S = G = 0;
                }
                EssenceRanges.clear();
                ripIndex = ripRead ? long(rip.size()) : -1;
            }
            // 5: the next partition, from the last entry of the random index pack backwards.
            uint64_t next = 0;
            // Without a random index pack there is no list of partitions to follow: next stays 0,
            // and the walk goes straight back to the header.
            if (!ripRead) {
                next = 0;
            } else {
                --ripIndex;
                while (complete && ripIndex >= 0 && rip[size_t(ripIndex)].bodySID == 0) --ripIndex;
                if (ripIndex < 0) {
                    if (EssenceRanges.empty()) throw MXError("I_gIDAEA", "No essence found");
                    break;
                }
                next = rip[size_t(ripIndex)].offset;
            }
            // 6
            end = pOffset;
            pOffset = next;
            if (next == 0) {
                headerAgain = true;
                // p may still point at the partition held by visited, so it is set to the header
                // before it is used again. A newly read partition is stored in visited first for
                // the same reason: visited must own what p points at.
                visited.reset();
                p = headerPartition_.get();
                pHeaderSize = headerPartitionSize_;
            } else {
                std::unique_ptr<MXPartitionHeader> read;
                Reading("the partition", next);
                pHeaderSize = ReadPartitionHeader(next, read);
                visited = std::move(read);
                p = visited.get();
            }
        }
        if (singleCbrEnd && EssenceRanges.empty()) throw MXError("I_gIDAEA", "No essence found");
        // With a constant unit size but no count from the index, the units are counted from the
        // essence, range by range. Each division rounds down: ranges of 1050 and 500 bytes with K
        // = 100 give 10 + 5 = 15.
        if (K && !SingleCBRIndex && IndexedDuration <= 0 && OP1aStream && !EssenceRanges.empty()) {
            int64_t total = 0;
            for (const auto& r : EssenceRanges) total += r.length > 0 ? r.length / int64_t(K) : 0;
            IndexedDuration = total;
        }
    } catch (const MXError& e) {
        WrapCompare("I_gIDAEA", e);
    }
}

// The longest duration among the linked source tracks, converted to EditRate. It stands in for an
// index segment of open duration, so it can be called only after LinkMedia and GetStartAndDuration
// have run. The result is 0 when no media is linked.
int64_t MXImporter::FilePackageUnits() const {
    int64_t units = 0;
    for (const auto& m : Media)
        if (m->GetTrack() != nullptr)
            units = std::max(units, ConvertEditUnits(m->GetDuration(), m->SourceEditRate(), EditRate));
    return units;
}

// Matches a segment's start exactly: a position inside a segment gives null.
// BuildFrameWrappedIndex therefore moves from the end of one segment to the start of the next.
const MXKLV* MXImporter::FirstSegmentAt(int64_t position) const {
    for (size_t i = 0; i < IndexSegments.Count(); ++i)
        if (SegmentStart(SegmentAt(IndexSegments, i)) == position) return &SegmentAt(IndexSegments, i);
    return nullptr;
}

// Walks item by item from a known item end and returns the offset, counted from essence, at which
// the unit's first key comes again. A 0 means that it was not found: the file ended, an item of
// another kind came first, or a length was unusable. from must be the exact end of an item, or the
// first key read will not match.
uint64_t MXImporter::NextUnitAt(uint64_t essence, uint64_t from, const MXKey16& first) const {
    uint64_t b = from;
    // A unit has a few elements and fill: a clip-wrapped file's next item is no element at all.
    for (int items = 0; items < 64; ++items) {
        // An item needs at least its 16-byte key and one byte of length, hence 17. Fewer bytes
        // left are treated as the end of the essence.
        if (essence + b >= fileSize_ || fileSize_ - (essence + b) < 17) return 0;
        uint8_t head[40] = {};
        const uint64_t want = std::min<uint64_t>(40, fileSize_ - (essence + b));
        try {
            ReadData(head, want, essence + b);
        } catch (const MXError&) {
            return 0;
        }
        const MXKey16 key(kUL, head, 16);
        if (key == first) return b;
        if (!key.Matches(kElementPattern) && !key.Matches(Keys::kFillPattern) && !key.Matches(kContainerItemPattern))
            return 0;
        uint32_t n = 0;
        uint64_t c = 0;
        Ber::Read(head + 16, want - 16, n, c);
        // A length larger than the file ends the search here, before it is added to b, where a
        // damaged value could make the offset wrap round.
        if (n == 0 || c > fileSize_) return 0;
        b += 16 + n + c;
    }
    return 0;
}

// Walks edit unit 0 and records in each media where its element lies: offset, size of key and
// length, and payload size. With delta entries the items are read where the index places them,
// without them each follows from the length of the one before. It also measures the real unit
// size: unitBytes_ is set when it is found to differ from the index's.
void MXImporter::AnalyseEssence() {
    try {
        const MXKLV* segment = FirstSegmentAt(0);
        if (!segment) throw MXError("I_aE", "No Index Table found");
        const MXArray* deltas = SegmentDeltas(*segment);
        const uint64_t u = SegmentByteCount(*segment);
        if (EssenceRanges.empty()) throw MXError("I_aE", "No Index Table found");
        const uint64_t f = EssenceRanges.back().filePosition;
        Reading("edit unit 0", f);
        firstUnitAt_ = f;
        uint64_t b = 0;
        long i = -1;
        bool remembered = false;
        MXKey16 first;
        // A delta entry that does not place an item is set aside with the rest: the elements are
        // then found by their lengths, and the file says why.
        auto setDeltasAside = [&](const std::string& where) {
            Warnings.push_back(path_ + ": delta entry " + std::to_string(i) + " of its index places an element " +
                               std::to_string(b) + " bytes into each edit unit, " + where +
                               ": its delta entries are set aside and the elements found by their lengths (edit unit 0 at byte " +
                               std::to_string(f) + ")");
            deltasSetAside_ = true;
            deltas = nullptr;
            remembered = false;
            b = 0;
            i = -1;
            for (auto& m : Media) m->deltaEntryIndex = -1;
        };
        uint64_t previous = 0;
        for (;;) {
            // The unit the essence has, where it was found to differ from the index's.
            if (u != 0 && b >= (unitBytes_ != 0 ? unitBytes_ : u)) break;
            if (deltas) {
                // At this point b is the end of the item the last delta placed, as the step at the
                // bottom of the loop added its length. The search for the next unit starts from
                // there.
                if (++i >= long(deltas->Count())) {
                    // Past the last delta: the next unit must begin where the index's unit size ends.
                    if (u != 0 && unitBytes_ == 0 && remembered) {
                        const uint64_t next = NextUnitAt(f, b, first);
                        if (next != 0 && next != u) unitBytes_ = next;
                    }
                    break;
                }
                b = DeltaAt(*deltas, size_t(i));
                const uint64_t unit = unitBytes_ != 0 ? std::max(u, unitBytes_) : u;
                // The deltas must rise. An entry at or before the previous one would have an item
                // read twice or out of order, and the repeated first key would then look like the
                // start of the next unit.
                if (i > 0 && b <= previous) {
                    setDeltasAside("not after the one before it (" + std::to_string(previous) + " bytes)");
                    continue;
                }
                if (u != 0 && b >= unit) {
                    setDeltasAside("past the end of an edit unit of " + std::to_string(unit) + " bytes");
                    continue;
                }
                if (f + b >= fileSize_ || fileSize_ - (f + b) < 17) {
                    setDeltasAside("past the end of the file (" + std::to_string(fileSize_) + " bytes)");
                    continue;
                }
                previous = b;
            }
            if (f + b >= fileSize_ || fileSize_ - (f + b) < 17) break;
            uint8_t head[40] = {};
            uint64_t want = std::min<uint64_t>(40, fileSize_ - (f + b));
            ReadData(head, want, f + b);
            MXKey16 key(kUL, head, 16);
            // The first key of the unit is remembered, and meeting it again marks the next unit.
            // With an index size of 300000 and the key repeated at 250000, unitBytes_ becomes
            // 250000, and BuildFrameWrappedIndex then keeps only edit unit 0.
            if (!remembered) {
                remembered = true;
                first = key;
            } else if (key == first) {
                // The next unit begins before the index's unit size is reached.
                if (u != 0 && b != u) unitBytes_ = b;
                break;
            }
            if (Vesk::IsPartitionPackKey(head)) break;
            uint32_t n = 0;
            uint64_t c = 0;
            Ber::Read(head + 16, want - 16, n, c);
            const bool element = key.Matches(kElementPattern);
            if (element || key.Matches(Keys::kFillPattern) || key.Matches(kContainerItemPattern)) {
                // An unusable length would leave the walk where it stands.
                if (n == 0) throw MXError("I_aE", "Wrong KLV in Essence: the item at byte " + std::to_string(f + b) + " has no usable length");
                if (element) {
                    int32_t trackNumber = int32_t(Read32(head + 12));
                    // Several media may carry the same track number, so the loop goes on after a
                    // match and gives each of them the element's place.
                    for (auto& m : Media) {
                        if (m->TrackNumber() != trackNumber) continue;
                        // Unit 0's lengths size every unit's runs: one that does not end where
                        // the next item begins would serve each unit short or with what follows.
                        CheckElementEnd(*m, 0, f + b, 16 + n, c,
                                        m->GetKind() == 3 && u != 0 ? f + std::max(u, unitBytes_) : 0);
                        // Where the walk found it: the place every segment's units are read from.
                        m->deltaEntryIndex = deltas ? int32_t(i) : -1;
                        // klLength is the key plus its coded length: 16 + 4 = 20 bytes for a
                        // length coded in four. An element 600 bytes into the unit thus has its
                        // payload at byte 620 of it, which is where the runs begin.
                        m->elementOffset = uint32_t(b);
                        m->klLength = 16 + n;
                        m->elementLength = c;
                        // True when the payload does not fit into the index's unit behind its key
                        // and length: with u = 100000 and klLength 20, anything above 99980 bytes.
                        // The std::min keeps the unsigned subtraction from wrapping when the unit
                        // is smaller than the key and length alone.
                        if (m->GetKind() == 2 && u != 0 && c > u - std::min<uint64_t>(u, 16 + n)) {
                            // A picture longer than the index's edit unit: clip-wrapped essence,
                            // unless the unit's first key comes again after it, when the index's
                            // unit size is wrong.
                            if (const uint64_t next = NextUnitAt(f, b + 16 + n + c, first)) {
                                unitBytes_ = next;
                            } else {
                                m->SetClipWrapped();
                                // Wrapping is corrected along with the media, since
                                // BuildIndexTable decides by it: a file labelled frame-wrapped
                                // goes from 1 to 4 and is refused there.
                                Wrapping = (Wrapping == 0 || Wrapping == 2) ? 2 : 4;
                            }
                        }
                    }
                }
                // A length beyond the file's size ends the walk after the element has been
                // recorded, as no next item can be found from it.
                if (c > fileSize_) break;
                b += 16 + n + c;
                continue;
            }
            // Without deltas, unknown data here means that the lengths themselves lead nowhere, so
            // the file fails. With deltas it may be the index that is wrong, and the walk is tried
            // again by the lengths.
            if (!deltas) {
                throw MXError("I_aE", "Wrong KLV in Essence: the file holds " +
                                          std::string(Vesk::KeyFoundText(Vesk::ClassifyKey(head, size_t(want)))) +
                                          " where edit unit 0's next item should be, at byte " + std::to_string(f + b));
            }
            setDeltasAside("where the file holds " + std::string(Vesk::KeyFoundText(Vesk::ClassifyKey(head))) +
                           " (byte " + std::to_string(f + b) + ")");
        }
    } catch (const MXError& e) {
        WrapCompare("I_aE", e);
    }
}

// Refuses everything but wrapping 1, with a message that tells clip-wrapped essence from mixed or
// unknown wrapping. AnalyseEssence must have run, because it can find a track to be clip-wrapped
// whatever its descriptor said.
void MXImporter::BuildIndexTable() {
    try {
        if (Wrapping != 1) {
            // Only frame-wrapped essence is indexed: say what the file holds. A track found
            // clip-wrapped counts whatever its label says (some writers label clip-wrapped essence
            // frame-wrapped).
            const bool clipWrapped =
                std::any_of(Media.begin(), Media.end(), [](const auto& m) { return m->Wrapping() == 2; });
            // Named by its file: a folder's files are imported one after another.
            if (clipWrapped) {
                throw MXError("I_BIT", "Essence of " + path_ + " is clip-wrapped: only frame-wrapped files are read");
            }
            throw MXError("I_BIT", "Essence wrapping of " + path_ +
                                       (Wrapping == 4 ? " is not known for every track" : " is not known") +
                                       ": only frame-wrapped files are read");
        }
        BuildFrameWrappedIndex();
    } catch (const MXError& e) {
        WrapCompare("I_BIT", e);
    }
}

// Returns the payload length of the element whose key is at position and puts the number of bytes
// that code this length in codedSize. It reads a length only and does not check the key; the
// caller compares codedSize with that of unit 0 and checks where the element ends.
uint64_t MXImporter::GetSampleBlock(uint64_t position, uint32_t* codedSize) {
    try {
        // A length is coded in up to nine bytes, whatever the writer chose.
        uint8_t head[16 + 9] = {};
        const uint64_t want = position < fileSize_ ? std::min<uint64_t>(sizeof head, fileSize_ - position) : 0;
        if (want < 17) ReadData(head, 17, position);  // fails, naming the position
        ReadData(head, want, position);
        uint32_t n = 0;
        uint64_t c = 0;
        Ber::Read(head + 16, want - 16, n, c);
        *codedSize = n;
        return c;
    } catch (const MXError& e) {
        WrapCompare("I_gSB", e);
    }
}

namespace {
// What BuildFrameWrappedIndex needs to know about one media while it goes through the units. The
// media itself stays owned by Media.
struct Item {
    MMMedia* media = nullptr;
    bool picture = false;
    // The bytes of one picture run. Sound leaves it at 0, because its bytes follow from counts
    // times blockAlign.
    uint64_t runSize = 0;
    uint32_t blockAlign = 0;
    uint32_t cadence = 1;
    // Samples per edit unit, one entry for each unit of the cadence; unit e uses entry e %
    // cadence. At 48 kHz and 30000/1001 a cadence of five can be 1602, 1601, 1602, 1601, 1602, in
    // all 8008 samples.
    std::vector<uint64_t> counts;
    // Set when counts must be read from the file: the first cadence units fill it, and later units
    // reuse the values.
    bool measured = false;
    uint64_t elementOffset = 0;
};
}  // namespace

// Gives every usable media one run per edit unit, placed by multiplying the unit number by the
// index's constant unit size. The count is first capped by what the essence ranges hold, and the
// loop then ends at the first unit that does not fit. IndexedDuration is lowered to match, and the
// reason goes to NoteShortfall.
void MXImporter::BuildFrameWrappedIndex() {
    try {
        std::vector<Item> items;
        for (auto& m : Media) {
            // A media without an element in unit 0, or with coding 13, gets no runs. 13 is the
            // value coding_ starts with, and IsIndexed rejects it as well.
            if (m->elementLength == 0 || m->GetCoding() == 13) continue;
            Item item;
            item.media = m.get();
            if (auto* picture = dynamic_cast<MMPictureMedia*>(m.get())) {
                item.picture = true;
                item.runSize = std::max<uint64_t>(picture->FixedFrameSize(), m->elementLength);
            } else if (auto* sound = dynamic_cast<MMSoundMedia*>(m.get())) {
                item.blockAlign = sound->GetBlockAlign();
                item.cadence = sound->GetCadenceLength();
                Timeline::MTTrack* track = m->GetTrack();
                // No cadence, no block size or no material track: no sample count to give.
                if (item.cadence == 0 || item.blockAlign == 0 || !track) continue;
                uint32_t trackRate = track->GetEditRate();
                if (item.cadence == 1) {
                    if ((trackRate >> 16) == 0) continue;
                    // With a cadence of 1 each unit holds the same number of samples: the sample
                    // rate divided by the edit rate. For 48000 at 25/1 that is 48000 * 1 / 25 =
                    // 1920. The numerator is tested above because it is the divisor.
                    item.counts.push_back(uint64_t(sound->GetSampleRate() >> 16) * (trackRate & 0xFFFF) / (trackRate >> 16));
                } else {
                    item.counts.assign(item.cadence, 0);
                    item.measured = true;
                }
            } else {
                continue;
            }
            items.push_back(std::move(item));
        }
        // The index cannot describe more edit units than the essence ranges hold.
        const MXKLV* firstSegment = FirstSegmentAt(0);
        uint64_t u0 = firstSegment ? SegmentByteCount(*firstSegment) : 0;
        indexUnitBytes_ = u0;
        if (u0 != 0 && IndexedDuration > 0) {
            uint64_t reach = 0, end = 0;
            for (const auto& r : EssenceRanges) {
                if (r.length > 0 && r.bodyOffset + uint64_t(r.length) >= reach) {
                    reach = r.bodyOffset + uint64_t(r.length);
                    end = r.filePosition + uint64_t(r.length);
                }
            }
            essenceUnits_ = int64_t(reach / u0);
            // Rounded up where essenceUnits_ is rounded down: a reach of 1050 bytes with units of
            // 100 gives a cap of 11 but 10 whole units. The eleventh is tried in the loop below,
            // which drops it and records the exact reason.
            int64_t cap = int64_t((reach + u0 - 1) / u0);
            if (IndexedDuration > cap) {
                IndexedDuration = cap;
                NoteShortfall(cap, end,
                              end >= fileSize_ ? "is cut off by the end of the file (" + std::to_string(fileSize_) + " bytes)"
                                               : std::string("lies past the end of the essence"));
            }
        }
        // The index's unit size disagrees with the essence: only the first unit, whose elements
        // were walked, is where the index puts it.
        if (unitBytes_ != 0 && u0 != 0 && IndexedDuration > 1 && !EssenceRanges.empty()) {
            IndexedDuration = 1;
            NoteShortfall(1, EssenceRanges.back().filePosition + unitBytes_,
                          "is not where the index puts it: the index gives edit units of " + std::to_string(u0) +
                              " bytes, but edit unit 0 takes " + std::to_string(unitBytes_));
        }
        for (auto& item : items) {
            try {
                // Comes after the caps, so that where the unit size is known, a damaged index with
                // a huge count cannot ask for more memory than the file's real size calls for.
                item.media->ReserveRuns(uint64_t(std::max<int64_t>(IndexedDuration, 0)));
            } catch (const std::exception&) {
                throw MXError("I_bFWI", "No memory for MediaData");
            }
        }
        bool segmentDeltasNoted = false;
        size_t range = EssenceRanges.size();  // searched from the back: file order
        std::vector<Timeline::MTSampleRun> pending;  // one edit unit's runs, added once all fit
        // Takes one index segment per turn. Each must begin exactly where the one before ended,
        // which is why p advances by the segment's length d.
        for (int64_t p = 0; IndexedDuration > 0 && p < IndexedDuration;) {
            const MXKLV* segment = FirstSegmentAt(p);
            if (!segment) throw MXError("I_bFWI", "No Index Table found");
            const MXArray* deltas = SegmentDeltas(*segment);
            const uint64_t u = SegmentByteCount(*segment);
            if (u == 0) throw MXError("I_bFWI", "No constant EditUnitByteCount");
            if (deltasSetAside_) deltas = nullptr;
            // A segment of open duration covers the units left. The duration is then clipped, so
            // that a last segment longer than IndexedDuration does not add units beyond it.
            int64_t d = SegmentDuration(*segment);
            if (d <= 0) d = IndexedDuration;
            d = std::min(d, IndexedDuration - p);
            for (auto& item : items) {
                MMMedia& m = *item.media;
                // Every segment's units are read where edit unit 0 has its elements: the place one
                // segment's delta entries give otherwise is not read unchecked.
                const uint64_t base = m.elementOffset;
                if (m.deltaEntryIndex >= 0 && p != 0) {
                    // Segment 0 was checked by AnalyseEssence; a later one is only compared with
                    // it. A difference is noted once for the file and changes nothing in where the
                    // units are read.
                    const bool same = deltas && size_t(m.deltaEntryIndex) < deltas->Count() &&
                                      DeltaAt(*deltas, size_t(m.deltaEntryIndex)) == base;
                    if (!same && !segmentDeltasNoted) {
                        segmentDeltasNoted = true;
                        Warnings.push_back(path_ + ": the index segment from edit unit " + std::to_string(p) +
                                           " places the " + (item.picture ? "picture" : "sound") +
                                           " element elsewhere than edit unit 0 has it (" + std::to_string(base) +
                                           " bytes into the unit): its units are read where edit unit 0 has it");
                    }
                }
                // From here on the offset points at the payload, behind key and length: an element
                // at 600 with a klLength of 20 gives 620. Subtracting klLength leads back to the
                // key.
                item.elementOffset = base + m.klLength;
                if (item.picture) {
                    // A lone picture's run is its element too, without delta entries as with them:
                    // the rest of its unit holds the fill after it, which is no part of the picture.
                    auto* picture = static_cast<MMPictureMedia*>(item.media);
                    item.runSize = std::max<uint64_t>(picture->FixedFrameSize(), m.elementLength);
                    if (item.runSize > UINT32_MAX) throw MXError("I_bFWI", "Wrong EditUnitLength");
                }
            }
            bool ended = false;
            for (int64_t e = p; e < p + d; ++e) {
                // x is the unit's place in the essence stream, which may be spread over several
                // partitions. With units of 1000 bytes, unit 4 is at x = 4000; a range with body
                // offset 3000 at file position 10000 puts it at byte 11000.
                const uint64_t x = uint64_t(e) * u;
                // The index into the ranges only moves down and is kept between units. This works
                // because x rises with each unit and the ranges are searched in file order; a
                // range once passed is not looked at again.
                while (range > 0) {
                    const MXEssenceRange& r = EssenceRanges[range - 1];
                    if (r.length > 0 && x >= r.bodyOffset && x < r.bodyOffset + uint64_t(r.length)) break;
                    --range;
                }
                if (range == 0) throw MXError("I_bFWI", "Essence Position not in this file");
                const MXEssenceRange& r = EssenceRanges[range - 1];
                const uint64_t at = r.filePosition + (x - r.bodyOffset);
                Reading("the edit unit", at);
                // A unit is delivered only from inside its essence container: one reaching past it
                // (into a footer, an index, past the end of a cut file) ends the index there.
                const uint64_t rangeEnd = r.filePosition + uint64_t(r.length);
                // The runs of a unit are collected here and handed over only when every item fits.
                // Otherwise picture and sound would end with different numbers of runs for the
                // same unit.
                pending.clear();
                bool inside = true;
                for (auto& item : items) {
                    const uint64_t position = at + item.elementOffset;
                    uint64_t bytes = item.runSize, samples = 1;
                    if (!item.picture) {
                        const size_t slot = size_t(uint64_t(e) % item.cadence);
                        if (item.measured && uint64_t(e) < item.cadence) {
                            // Unit 0's length is known from AnalyseEssence, so only the later
                            // units of the first cadence are read from the file.
                            uint64_t block = item.media->elementLength;
                            if (e != 0) {
                                const uint64_t keyAt = position - item.media->klLength;
                                uint32_t coded = 0;
                                try {
                                    block = GetSampleBlock(keyAt, &coded);
                                } catch (const MXError&) {
                                    // A length that cannot be read is taken as the file ending
                                    // there: the unit is dropped and the index ends, without
                                    // failing the import.
                                    inside = false;
                                    break;
                                }
                                // These lengths set the sound cadence of every unit: each must
                                // end where the next item begins, as unit 0's.
                                if (16 + coded != item.media->klLength) {
                                    throw MXError("I_bFWI", "the sound element of edit unit " + std::to_string(e) +
                                                                " at byte " + std::to_string(keyAt) +
                                                                " has no length coded as edit unit 0's is (" +
                                                                std::to_string(item.media->klLength - 16) +
                                                                " bytes): its length is damaged");
                                }
                                CheckElementEnd(*item.media, e, keyAt, coded + 16, block, at + u);
                            }
                            // A length that is no whole number of blocks holds other samples
                            // than the descriptor says (its channels or bits are not the file's).
                            if (block % item.blockAlign != 0) {
                                throw MXError("I_bFWI", "the sound element of edit unit " + std::to_string(e) +
                                                            " at byte " + std::to_string(position - item.media->klLength) +
                                                            " holds " + std::to_string(block) +
                                                            " bytes, no whole number of its " +
                                                            std::to_string(item.blockAlign) + "-byte sample blocks");
                            }
                            // One block holds one sample of every channel: with 4-byte blocks an
                            // element of 6408 bytes holds 1602 samples. The remainder was ruled
                            // out just above.
                            item.counts[slot] = block / item.blockAlign;
                        }
                        samples = item.counts[slot];
                        bytes = samples * item.blockAlign;
                        if (bytes > UINT32_MAX) throw MXError("I_bFWI", "Wrong EditUnitLength");
                    }
                    if (position + bytes > rangeEnd) {
                        inside = false;
                        break;
                    }
                    pending.push_back({int64_t(position), uint32_t(bytes), uint32_t(samples), 0});
                }
                if (!inside) {
                    NoteShortfall(e, at,
                                  rangeEnd >= fileSize_
                                      ? "is cut short by the end of the file (" + std::to_string(fileSize_) + " bytes)"
                                      : "reaches past the end of its essence container (byte " +
                                            std::to_string(rangeEnd) + ")");
                    // Unit e is the first that is not whole, so e is also the number of units
                    // before it. The remaining segments are not looked at.
                    IndexedDuration = e;
                    ended = true;
                    break;
                }
                // pending was filled in the order of items, one entry for each, so the same index
                // joins a run to its media.
                for (size_t i = 0; i < items.size(); ++i)
                    items[i].media->AddRun(pending[i].position, pending[i].bytes, pending[i].samples);
            }
            if (ended) break;
            p += d;
        }
    } catch (const MXError& e) {
        WrapCompare("I_bFWI", e);
    }
}

// Keeps the reason for the earliest unit left out, since that is where the listing ends. After a
// note for unit 500, one for 480 replaces it and one for 490 is ignored. A later note for the same
// unit takes the place of the first.
void MXImporter::NoteShortfall(int64_t unit, uint64_t byte, std::string cause) {
    if (shortfall_.unit >= 0 && shortfall_.unit < unit) return;
    shortfall_ = {unit, byte, std::move(cause)};
}

namespace {
// A VC-3 picture begins with its five-byte header prefix: two zero bytes, the header size (0x0280
// or more) and a prefix type of 1, 2 or 3.
bool BeginsAsVC3(const uint8_t* b) {
    return b[0] == 0 && b[1] == 0 && (b[2] << 8 | b[3]) >= 0x0280 && b[4] >= 1 && b[4] <= 3;
}
}  // namespace

// Throws unless the element ends where a key can begin or, if it runs past the end of the file,
// the cut can explain that. unitEnd is the end of the element's edit unit, or 0 when it is not
// known. The check matters because unit 0's lengths are reused for the units after it.
void MXImporter::CheckElementEnd(const MMMedia& media, int64_t unit, uint64_t keyAt, uint64_t klLength,
                                 uint64_t length, uint64_t unitEnd) const {
    const std::string item = std::string("the ") + (media.GetKind() == 2 ? "picture" : "sound") +
                             " element of edit unit " + std::to_string(unit);
    // Clamped to 0, because the key and length themselves may reach past the end of the file and
    // the subtraction would then wrap.
    const uint64_t room = fileSize_ > keyAt + klLength ? fileSize_ - (keyAt + klLength) : 0;
    if (length > room) {
        // A copy cut inside the element is judged by the units that lie whole; a file that holds
        // the element's edit unit whole and more is not cut there.
        if (unitEnd != 0 && unitEnd < fileSize_ && unitEnd > keyAt)
            throw MXError("I_aE", Vesk::LengthEndProblem(item, keyAt, length, UINT64_MAX, nullptr, 0, fileSize_));
        return;
    }
    const uint64_t end = keyAt + klLength + length;
    uint8_t next[16] = {};
    // Near the end of the file fewer than 16 bytes may follow. n says how many of the bytes in
    // next were really read; the rest are zeros from its initialisation.
    const size_t n = size_t(std::min<uint64_t>(16, fileSize_ - end));
    if (n > 0) ReadData(next, n, end);
    if (Vesk::EndsWhereAKeyBegins(next, n)) return;
    throw MXError("I_aE", Vesk::LengthEndProblem(item, keyAt, length, end, next, n, fileSize_));
}

// Checks that the element whose payload begins at position still has its key in front, with this
// media's track number. On false, cause says what stands there instead; on true it is left as it
// was. A read that fails inside the file throws.
bool MXImporter::ElementKeyed(const MMMedia& media, uint64_t position, std::string* cause) const {
    const char* kind = media.GetKind() == 2 ? "picture" : "sound";
    // klLength is 0 when AnalyseEssence found no element for the media. The second test keeps the
    // subtraction below from wrapping.
    if (media.klLength == 0 || position < media.klLength) {
        *cause = std::string("its ") + kind + " element has no key before byte " + std::to_string(position);
        return false;
    }
    const uint64_t keyAt = position - media.klLength;
    const std::string item = std::string(kind) + " element";
    uint8_t key[16] = {};
    const size_t n = keyAt < fileSize_ ? size_t(std::min<uint64_t>(16, fileSize_ - keyAt)) : 0;
    if (n > 0) ReadData(key, n, keyAt);
    if (n == 16 && MXKey16(kUL, key, 16).Matches(kElementPattern) && int32_t(Read32(key + 12)) == media.TrackNumber())
        return true;
    *cause = Vesk::KeyProblemAt(key, n, item, keyAt, fileSize_);
    return false;
}

// Judges edit unit k by what the file holds at its runs: each element needs its key and track
// number, a VC-3 picture its header prefix, and the last element must not end in zeros with no key
// after it. Media without a run k are passed over. On false, byte and cause describe the problem
// in the form NoteShortfall takes.
bool MXImporter::UnitIsIntact(uint32_t k, uint64_t* byte, std::string* cause) const {
    uint64_t unitStart = UINT64_MAX, lastEnd = 0;
    for (const auto& m : Media) {
        if (m->GetRunCount() <= k || m->klLength == 0) continue;
        const Timeline::MTSampleRun& run = m->RunsBegin()[k];
        const uint64_t position = uint64_t(run.position);
        if (position < m->klLength) {
            *byte = position;
            *cause = "lies before the start of the file";
            return false;
        }
        const uint64_t keyAt = position - m->klLength;
        // The unit is reported by its lowest key position among the media seen so far, so byte
        // names where the unit starts and not which element failed.
        unitStart = std::min(unitStart, keyAt);
        *byte = unitStart;
        const bool picture = m->GetKind() == 2;
        const char* kind = picture ? "picture" : "sound";
        uint8_t key[16] = {};
        const size_t n = keyAt < fileSize_ ? size_t(std::min<uint64_t>(16, fileSize_ - keyAt)) : 0;
        if (n > 0) ReadData(key, n, keyAt);
        if (n < 16 || !MXKey16(kUL, key, 16).Matches(kElementPattern) || int32_t(Read32(key + 12)) != m->TrackNumber()) {
            *cause = "is not whole: " + Vesk::KeyProblemAt(key, n, std::string(kind) + " element", keyAt, fileSize_);
            return false;
        }
        if (picture && m->GetEssenceKind() == 7) {
            uint8_t head[5] = {};
            // A run shorter than the five bytes of the prefix fails without a read, and a failed
            // read counts the same as a wrong prefix.
            bool read = run.bytes >= 5;
            if (read) {
                try {
                    ReadData(head, 5, position);
                } catch (const MXError&) {
                    read = false;
                }
            }
            if (!read || !BeginsAsVC3(head)) {
                *cause = "holds a picture that does not begin as a VC-3 picture does (byte " +
                         std::to_string(position) + ")";
                return false;
            }
        }
        // A picture's run may take in the fill up to the next unit: its element ends first.
        lastEnd = std::max(lastEnd, position + (picture ? std::min<uint64_t>(run.bytes, m->elementLength) : run.bytes));
    }
    // A key (fill, the next unit, a partition) or the end of the file follows the unit's last
    // element; zeros there, with zeros ending the element, are a zero-filled tail reaching into it.
    if (lastEnd == 0 || lastEnd >= fileSize_ || lastEnd < 4) return true;
    // What follows the last element is judged by its first four bytes only. Bytes without a label
    // prefix do not condemn the unit by themselves: the element's own last four bytes must be zero
    // as well.
    uint8_t next[4] = {};
    const size_t n = size_t(std::min<uint64_t>(4, fileSize_ - lastEnd));
    try {
        ReadData(next, n, lastEnd);
        if (Vesk::HasLabelPrefix(next, n)) return true;
        uint8_t tail[4];
        ReadData(tail, 4, lastEnd - 4);
        if (tail[0] | tail[1] | tail[2] | tail[3]) return true;
    } catch (const MXError&) {
        return true;  // only what can be read is judged
    }
    *cause = "ends in zeros where a key should follow its last element (byte " + std::to_string(lastEnd) +
             "): a zero-filled tail";
    return false;
}

// Explains why FindVideoTrack found nothing. The reason of each picture media comes first, then
// those of the picture tracks dropped earlier, joined by "; ". Only when both give nothing is the
// answer taken from whether the material package has a picture track at all.
std::string MXImporter::MissingVideoCause() const {
    std::string cause;
    auto add = [&](const std::string& text) { cause += (cause.empty() ? "" : "; ") + text; };
    for (const auto& m : Media) {
        const auto* picture = dynamic_cast<const MMPictureMedia*>(m.get());
        if (!picture) continue;
        const std::string name = "picture track " + std::to_string(picture->TrackID());
        if (picture->GetCoding() == 13) {
            add(name + ": its picture coding " +
                (picture->CodingLabel().empty() ? std::string("is not named")
                                                : picture->CodingLabel() + " is not one of the VC-3 codings read"));
        } else if (picture->klLength == 0) {
            add(name + ": no element of it in the first edit unit");
        } else if (picture->GetRunCount() == 0) {
            add(name + ": no edit unit of it is indexed");
        }
    }
    // rfind with position 0 tests whether the text begins with "picture". It depends on the
    // messages in dropped_ starting with the kind of track, as MakeMedia and ReadMaterialPackage
    // write them, so that wording must be kept.
    for (const std::string& d : dropped_)
        if (d.rfind("picture", 0) == 0) add(d);
    if (cause.empty()) {
        bool picture = false;
        for (const auto& t : Tracks) picture = picture || t->GetKind() == 2;
        add(picture ? "its picture track has no essence in the file" : "it holds no picture track");
    }
    return cause;
}

// Finds the first picture track with an element in unit 0, without which the import fails, and
// then the last edit unit that can be used. First the units running past the end of the file are
// cut off for every media, then the rest is probed from the back. IndexedDuration is lowered to
// the result; the runs already added stay in the media.
void MXImporter::FindVideoTrack() {
    MMPictureMedia* video = nullptr;
    for (auto& track : Tracks) {
        auto* picture = dynamic_cast<MMPictureMedia*>(track->GetMedia());
        if (picture && picture->klLength != 0) {
            video = picture;
            break;
        }
    }
    Reading("edit unit 0", firstUnitAt_);
    if (!video) throw MXError("VeskF_cLF", "No video track found in " + path_ + ": " + MissingVideoCause());
    const uint32_t r = video->GetRunCount();
    // An edit unit is whole when the runs of every media lie in the file: a file cut inside an
    // edit unit (an interrupted copy) keeps only the units before the cut.
    uint32_t whole = r;
    for (auto& m : Media) {
        const uint32_t count = m->GetRunCount();
        if (count == 0) continue;
        const Timeline::MTSampleRun* mediaRuns = m->RunsBegin();
        // whole carries over from one media to the next, so it ends as the smallest count of runs
        // lying in the file. Going back from the end is enough, because later units lie further on
        // in the file.
        uint32_t n = std::min(whole, count);
        while (n > 0 && uint64_t(mediaRuns[n - 1].position) + mediaRuns[n - 1].bytes > fileSize_) --n;
        whole = n;
    }
    if (whole < r) {
        const uint64_t position = uint64_t(video->RunsBegin()[whole].position);
        NoteShortfall(whole, position > video->klLength ? position - video->klLength : 0,
                      "is cut short by the end of the file (" + std::to_string(fileSize_) + " bytes)");
    }
    // The units end with the last one that lies whole as its index places it; zeros or other data
    // after it (a zero-filled tail, a footer the index reaches into) are left out. Checked from the
    // end, so a whole file costs the probes of one unit.
    uint32_t good = 0;
    // The decrement is part of the test, so k takes the values whole - 1 down to 0 without
    // wrapping. NoteShortfall keeps the lowest unit that failed, which is the one right after the
    // last good one. With no good unit the count becomes 0, and CheckEssence fails the file.
    for (uint32_t k = whole; k-- > 0;) {
        uint64_t byte = 0;
        std::string cause;
        if (UnitIsIntact(k, &byte, &cause)) {
            good = k + 1;
            break;
        }
        NoteShortfall(k, byte, cause);
    }
    if (good < r) IndexedDuration = good;
}

// Cuts the timecode components to the part of the timeline that is listed, from a to b in each
// track's own rate. For a = 10 and b = 60, a single component of 100 units starts 10 timecodes
// later, is shortened to 90 and then to 50. Start and Duration must be final before this runs.
void MXImporter::TrimTimecodeTracks() {
    for (auto& tc : TimecodeTracks) {
        const int64_t a = ConvertEditUnits(Start, IndexEditRate, tc->editRate);
        const int64_t b = a + ConvertEditUnits(Duration, IndexEditRate, tc->editRate);
        int64_t q = 0;
        for (auto& c : tc->components) {
            if (c.duration <= 0) c.duration = ConvertEditUnits(Duration, EditRate, tc->editRate);
            // The length before trimming is kept, because q must move on by it: the components
            // after this one are placed by the untrimmed durations.
            const int64_t length = c.duration;
            int64_t s = q;
            if (q + length < a) {
                c.duration = 0;
            } else if (q < a) {
                c.startTimecode += a - q;
                c.duration -= a - q;
                s = a;
            }
            if (s + c.duration > b) c.duration = b - s;
            q += length;
        }
    }
}

// The first edit unit of the media that its material track plays, in the index's rate. It is above
// 0 for a clip trimmed at its head. Clips that start at 0 or play other media do not count, and 0
// is returned when none is left.
int64_t MXImporter::ClipStart(const Timeline::MTTrack& track, const Timeline::MTMedia* media) const {
    for (const Timeline::MTClip& clip : track.Clips())
        if (clip.media == media && clip.start > 0) return ConvertEditUnits(clip.start, track.GetEditRate(), IndexEditRate);
    return 0;
}

void MXImporter::CheckEssence() {
    // The computed count was taken before the index was built (Run); no units left now means no
    // whole unit was found, which the count must not undo.
    const int64_t announced = Duration;
    // Where the listing ends short of what the header announces: the first unit left out.
    auto where = [&] {
        // A negative unit means that no shortfall was noted: the index simply ends here, and the
        // message names the next unit if it begins inside the file.
        if (shortfall_.unit < 0) {
            // The index places no more: name where the next unit of the essence stands.
            const uint64_t next = firstUnitAt_ + uint64_t(IndexedDuration) * indexUnitBytes_;
            return "its index places " + std::to_string(IndexedDuration) +
                   (indexUnitBytes_ != 0 && next < fileSize_ ? " (edit unit " + std::to_string(IndexedDuration) +
                                                                   " at byte " + std::to_string(next) + " is not indexed)"
                                                             : std::string());
        }
        // Only a byte the file holds is named.
        const std::string at =
            shortfall_.byte < fileSize_ ? " at byte " + std::to_string(shortfall_.byte) + " " : std::string(" ");
        return "edit unit " + std::to_string(shortfall_.unit) + at + shortfall_.cause;
    };
    // A material package may play its file package from a later unit and for fewer units (a
    // trimmed clip): what the file holds is the file package's count, and the clip needs the units
    // from its start on. A count of 0 anywhere in the header says nothing of the file.
    int64_t lead = 0, fileUnits = -1;
    bool zeroCount = announced <= 0;
    for (const auto& track : Tracks) {
        Timeline::MTMedia* media = track->GetMedia();
        const auto* m = dynamic_cast<const MMMedia*>(media);
        if (!m) continue;
        lead = std::max(lead, ClipStart(*track, media));
        if (m->GetDuration() <= 0) zeroCount = true;
        fileUnits = std::max(fileUnits, ConvertEditUnits(m->GetDuration(), m->SourceEditRate(), IndexEditRate));
    }
    if (IndexedDuration > 0 && lead >= IndexedDuration) {
        throw MXError("I_cE", "Duration < 1: no whole edit unit in " + path_ + ": its material package starts at edit unit " +
                                  std::to_string(lead) + ", past the " + std::to_string(IndexedDuration) +
                                  " its index places");
    }
    // The clip can use only the units from its own start on. With 500 units indexed and a lead of
    // 100, 400 are available; a header that announces 450 is cut to 400 and a warning says so.
    const int64_t available = IndexedDuration - lead;
    if (Duration <= 0 || Duration > available) {
        Duration = available;
        if (Duration < 1) throw MXError("I_cE", "Duration < 1: no whole edit unit in " + path_ + ": " + where());
    }
    // An index of open duration was given the header's own count, so comparing that with the
    // header would show no surplus. The whole units the essence ranges hold are used in its place.
    const int64_t placed = std::max(IndexedDuration, indexCountOpen_ ? essenceUnits_ : 0);
    if (zeroCount) {
        // Read as the index's count, and said: the header's own count is lost.
        Warnings.push_back(path_ + ": its header announces 0 edit units where its index places " +
                           std::to_string(Duration) + ": the index's " + std::to_string(Duration) + " are listed" +
                           (shortfall_.unit >= 0 ? "; " + where() : std::string(" (in the header metadata of the partition at byte 0)")));
    } else if (announced > Duration) {
        // Units the header announces that the file does not hold whole: listed as a cut copy is.
        Warnings.push_back(path_ + ": " + std::to_string(Duration) + " of the " + std::to_string(announced) +
                           " edit units the header announces are listed: " + where());
    } else if (fileUnits > 0 && fileUnits < placed) {
        // The header's count is taken: the units past it are no part of the clip it describes.
        // The first unit left out, where the index places it.
        const uint64_t next = firstUnitAt_ + uint64_t(fileUnits) * indexUnitBytes_;
        Warnings.push_back(path_ + ": its header announces " + std::to_string(fileUnits) +
                           " edit units where its index places " + std::to_string(placed) + ": the header's " +
                           std::to_string(Duration) + " are listed" +
                           (indexUnitBytes_ != 0 && next < fileSize_
                                ? " (edit unit " + std::to_string(fileUnits) + " at byte " + std::to_string(next) +
                                      " is not listed)"
                                : std::string()));
    }
    // Start and Duration are final only here, after the checks above, and are converted to each
    // track's own rate before its clips are cut.
    for (auto& track : Tracks)
        track->Cut(ConvertEditUnits(Start, IndexEditRate, track->GetEditRate()),
                   ConvertEditUnits(Duration, IndexEditRate, track->GetEditRate()));
    TrimTimecodeTracks();
}

// Lists each track whose media can be played and records a reason for each one left out. It looks
// from both sides: first at material tracks without media, then at source tracks that no listed
// track uses. At the end everything in dropped_, including what earlier steps put there, becomes
// one warning per entry.
void MXImporter::CollectClipTracks() {
    std::vector<const Timeline::MTMedia*> listed;
    const std::string header = " (in the header metadata of the partition at byte 0)";
    for (size_t t = 0; t < Tracks.size(); ++t) {
        MMTrack& track = *Tracks[t];
        if (Timeline::MTMedia* media = track.GetMedia()) {
            ClipTracks.push_back(ClipTrack::ForMedia(&track, media, ClipStart(track, media)));
            listed.push_back(media);
            continue;
        }
        // A material track none of whose media the file package gave: its track, or its descriptor,
        // is not there to read.
        const bool explained = std::any_of(Media.begin(), Media.end(), [&](const auto& m) { return m->GetTrack() == &track; });
        if (!explained) {
            // No track ID is at hand here, so the number is the track's place in Tracks counted
            // from 1, with the picture tracks in front.
            dropped_.push_back(std::string(track.GetKind() == 2 ? "picture" : "sound") + " track " + std::to_string(t + 1) +
                               " of its material package: no track of its file package is read for it" + header);
        }
    }
    // Tracks of the file package that are not listed, with why: each is essence the file holds.
    const std::string unit0 = firstUnitAt_ < fileSize_ ? " (edit unit 0 at byte " + std::to_string(firstUnitAt_) + ")" : header;
    for (const auto& m : Media) {
        // The remaining media are tested from the general reason to the particular one, and the
        // first that applies is given. A media without a material track, for example, is reported
        // for that alone, whatever its coding.
        if (std::find(listed.begin(), listed.end(), m.get()) != listed.end()) continue;
        if (m->GetKind() != 2 && m->GetKind() != 3) continue;
        const std::string name =
            std::string(m->GetKind() == 2 ? "picture" : "sound") + " track " + std::to_string(m->TrackID()) + ": ";
        if (m->GetTrack() == nullptr) {
            dropped_.push_back(name + "no track of its material package plays it" + header);
        } else if (m->GetCoding() == 13) {
            dropped_.push_back(name + "its coding is not one the reader takes" + header);
        } else if (m->klLength == 0) {
            dropped_.push_back(name + "no element of it in edit unit 0" + unit0);
        } else if (m->GetRunCount() == 0) {
            dropped_.push_back(name + "no edit unit of it is indexed" + unit0);
        }
    }
    for (const std::string& d : dropped_) Warnings.push_back(path_ + ": " + d + "; the clip is listed without it");
}

// Samples in a number of edit units, with both rates packed as numerator in the upper and
// denominator in the lower 16 bits. All factors are multiplied before the one division, so the
// result is rounded once: 10 units at 30000/1001 and 48000/1 give 48000 * 10 * 1001 / 30000 =
// 16016, not ten times 1601. A zero divisor gives 0.
int64_t SoundSamples(uint32_t sampleRate, int64_t duration, uint32_t trackRate) {
    const int64_t n = sampleRate >> 16, d = sampleRate & 0xFFFF;
    const int64_t tn = trackRate >> 16, td = trackRate & 0xFFFF;
    if (d == 0 || tn == 0) return 0;
    return n * duration * td / (tn * d);
}

// Describes the part of a media that its track plays. The length is in edit units for pictures and
// in samples for sound. The entry holds plain pointers, so track and media must outlive it.
ClipTrack ClipTrack::ForMedia(Timeline::MTTrack* track, Timeline::MTMedia* media, int64_t firstUnit) {
    ClipTrack entry;
    entry.track = track;
    entry.media = media;
    const uint32_t rate = track->GetEditRate();
    entry.editRateNumerator = rate >> 16;
    entry.editRateDenominator = rate & 0xFFFF;
    const int64_t runs = int64_t(media->GetRunCount());
    // Clamped to the number of runs, so it may equal runs, one past the last. The first sample is
    // then the one after the last run's samples, or 0 for a media without runs.
    entry.firstUnit = std::clamp<int64_t>(firstUnit, 0, runs);
    entry.firstSample = entry.firstUnit < runs ? media->RunsBegin()[entry.firstUnit].firstSample
                        : runs > 0             ? media->LastRun().firstSample + media->LastRun().samples
                                               : 0;
    const int64_t units = std::max<int64_t>(media->GetDuration() - entry.firstUnit, 0);
    entry.length = units;
    if (const auto* sound = dynamic_cast<const Timeline::MTSoundMedia*>(media)) {
        // The samples the played units hold (at 29.97 they alternate 1602 and 1601), else as many
        // as the rates give.
        if (units > 0 && entry.firstUnit + units <= runs) {
            // The runs carry running sample numbers, so the last run minus the first sample gives
            // the exact length whatever the cadence. Runs of 1602, 1601, 1602, 1601 and 1602 put
            // the last one at sample 6406, and 6406 + 1602 - 0 = 8008.
            const Timeline::MTSampleRun& last = media->RunsBegin()[entry.firstUnit + units - 1];
            entry.length = last.firstSample + last.samples - entry.firstSample;
        } else {
            entry.length = SoundSamples(sound->GetSampleRate(), units, rate);
        }
    }
    return entry;
}

// Takes the component durations as they stand when it is called, so the entry matches the listed
// clip only after CheckEssence has trimmed the timecode tracks. It keeps the address of the track
// passed in, which must stay alive as long as the entry.
ClipTrack ClipTrack::ForTimecode(const MXTimecodeTrack& timecode) {
    ClipTrack entry;
    entry.timecodeTrack = &timecode;
    entry.editRateNumerator = timecode.editRate >> 16;
    entry.editRateDenominator = timecode.editRate & 0xFFFF;
    for (const MXTimecodeComponent& component : timecode.components) entry.length += component.duration;
    return entry;
}

}  // namespace MXF
