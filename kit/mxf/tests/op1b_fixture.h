// A one-file OP1b clip assembled from the library's sets the way the kit's OP1b writer lays it out:
// a 131,072-byte header region (partition pack and header metadata, the static framework group
// from byte 32,768, the event framework group from byte 114,688), then per block of frames a
// video essence partition, a video index partition, an ANC partition pair and per sound channel
// an essence and an index partition, then the footer and the random index pack.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mxf_test_util.h"
#include "vardo/DMS/varnel_frameworks.h"
#include "vardo/Header/content_storage.h"
#include "vardo/Header/descriptors.h"
#include "vardo/Header/filler.h"
#include "vardo/Header/identification.h"
#include "vardo/Header/index_common.h"
#include "vardo/Header/packages.h"
#include "vardo/Header/partition.h"
#include "vardo/Header/preface.h"
#include "vardo/Header/primer.h"
#include "vardo/Header/random_index.h"
#include "vardo/Header/track.h"
#include "vardo/mxf_labels.h"
#include "vardo/mxf_utility.h"

namespace op1b_test {

using mxf_test::Bytes;
using mxf_test::Coded;

// BuildHeaderRegion fills up to these marks with unsigned subtraction, so the metadata must end
// before kStaticArea, the static group before kEventArea and the event group before kHeaderRegion.
// The static group and its fill share 114,688 - 32,768 = 81,920 bytes.
constexpr unsigned int kHeaderRegion = 131072;
constexpr unsigned int kStaticArea = 32768;
constexpr unsigned int kEventArea = 114688;
constexpr unsigned int kANCUnit = 512;

// One stored frame: its bytes and its index entry.
struct Frame {
    Bytes bytes;
    // Belongs to the index position rather than to the picture stored there: the picture displayed
    // at position i is stored at i + frames[i].temporalOffset.
    int8_t temporalOffset = 0;
    // Signed, and may point before the clip: a leading B picture at position 0 can carry -2.
    int8_t keyFrameOffset = 0;
    uint8_t flags = 0;
};

// The input of BuildOp1bFile. The defaults describe a clip without frames or sound, so a test sets
// only what it needs.
struct Op1bClip {
    unsigned int videoStandard = 0x02000099;
    unsigned int compression = 0x1000C100;
    // Must not be zero, since the block loop advances by it. The last block may be short: 10
    // frames with 4 per block give blocks of 4, 4 and 2.
    unsigned int framesPerBlock = 4;
    std::vector<Frame> frames;     // in stored order
    // Each channel must hold the samples for the duration of all frames, times bytesPerSample; the
    // builder copies ranges out of it without checking its length.
    std::vector<Bytes> channels;   // each channel's samples
    unsigned int bytesPerSample = 3;
    // May be shorter than `frames`; the frames behind its end get units without a packet. A
    // payload must leave room for the fill item: key, length and the two flag bytes already take
    // 22 of the 512 bytes.
    std::vector<Bytes> anc;        // per frame the ANC payload (empty: the unit holds no packet)
    // The size is passed on as 16 bits, so this and the thumbnail can each be 65,535 bytes at
    // most.
    Bytes xml;
    Bytes thumbnail;
    short thumbnailWidth = 80;
    short thumbnailHeight = 45;
    long long startTimecode = 90000;
    // Set on each track made here, but handed to the static framework as one byte, so only 0 to
    // 255 reaches both unchanged.
    long long origin = 0;
    // The material package's UMID. The file packages take the same bytes with the last one counted
    // up, which keeps them distinct from it and from each other.
    MXFUMIDTag umid{};
    MXFKEYTag pattern = LABEL_OP1B;
    bool eventFramework = true;
};

// Where the builder put things.
struct Op1bFile {
    Bytes bytes;
    // Starts with the header partition at {0, 0} and ends with the footer, whose body SID is also
    // 0.
    std::vector<MXF_PARTITION_INFOTag> partitions;  // the random index pack's entries
    std::vector<long long> frameElements;           // key position of each frame's element
    std::vector<long long> ancElements;             // key position of each frame's ANC unit
    std::vector<std::vector<long long>> audioElements;  // [block][channel] key position
    // Length of one partition pack. It depends on the number of essence container labels, which is
    // the same in each pack of the file.
    unsigned int packLength = 0;
    long long footer = 0;
};

// Sets refer to one another by instance ID, so a set can be linked before it is filled in. Only
// its ID has to stay the same until it is coded.
template <class T>
MXFKEYTag Id(const T& set) {
    MXFKEYTag id{};
    set.GetInstanceID(id);
    return id;
}

inline void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// `size` is the length of the whole fill item, key and length field included, so callers pass
// exactly the gap they want closed.
inline Bytes Fill(unsigned int size) {
    CFiller filler;
    filler.SetSize(size);
    return Coded(filler);
}

// One 512-byte ANC edit unit: element key, length, 00 00 (no packet) or 01 00 and the payload,
// then a fill item to 512 bytes.
inline Bytes ANCUnit(const Bytes& payload) {
    Bytes unit(KEY_DATA_ESSENCE_FRAME.data, KEY_DATA_ESSENCE_FRAME.data + 16);
    // The length covers the two flag bytes too. A 10-byte payload gives 12, coded as 83 00 00 0C;
    // the unit then stands at 32 bytes and the fill item takes 480.
    const unsigned int value = static_cast<unsigned int>(payload.size()) + 2;
    unit.insert(unit.end(), {0x83, static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
                             static_cast<uint8_t>(value)});
    unit.push_back(payload.empty() ? 0x00 : 0x01);
    unit.push_back(0x00);
    Append(unit, payload);
    Append(unit, Fill(kANCUnit - static_cast<unsigned int>(unit.size())));
    return unit;
}

// `lengthBytes` is the size of the whole length field, its first byte included: 4 gives 83 and
// three size bytes, 8 gives 87 and seven. A size of 100,000 in four bytes becomes 83 01 86 A0. The
// four-byte form holds at most 16,777,215; higher bits would be dropped.
inline Bytes ElementHeader(const MXFKEYTag& key, uint64_t size, int lengthBytes) {
    Bytes out(key.data, key.data + 16);
    out.push_back(static_cast<uint8_t>(0x80 | (lengthBytes - 1)));
    for (int i = lengthBytes - 2; i >= 0; --i) out.push_back(static_cast<uint8_t>(size >> (8 * i)));
    return out;
}

// The header region: partition pack, metadata and fill, the two framework areas.
inline Bytes BuildHeaderRegion(const Op1bClip& clip, long long footer, unsigned int& packLength) {
    const unsigned int n = static_cast<unsigned int>(clip.channels.size());
    const unsigned int frames = static_cast<unsigned int>(clip.frames.size());
    const unsigned int vs = clip.videoStandard;
    const MXFRATIONALTag videoRate = GetVideoEditRate(vs);
    const MXFRATIONALTag timecodeRate = GetTimecodeEditRate(vs);
    // The sound duration comes from the frame count, not from the length of the channel data, so
    // it agrees with the sample ranges BuildOp1bFile cuts per block.
    const long long samples = DurationToAudioSample(vs, frames, 48000);
    // Must stay the same list as in BuildOp1bFile: each label lengthens the partition pack by 16
    // bytes, and the pack length computed there is compared with the one measured here.
    std::vector<MXFKEYTag> labels = {LABEL_AVC_LONGG_CLIP, LABEL_DATA_ANC_FRAME};
    if (n > 0) labels.push_back(LABEL_AES_CUSTOM);

    CPartition header(1, true, true);
    header.SetOperationPattern(clip.pattern);
    for (const MXFKEYTag& l : labels) header.AddEssenceContainer(l);
    // Measured only after the labels are in. The header byte count is the rest of the region, fill
    // and framework groups included: with three labels 131,072 - 156 = 130,916.
    packLength = header.GetLength();
    header.SetHeaderByteCount(kHeaderRegion - packLength);
    header.SetFooterPartition(footer);

    CPrimer primer;
    CPreface preface;
    CIdentification identification;
    CContentStorage storage;
    CMaterialPackage material;
    preface.SetOperationPattern(clip.pattern);
    for (const MXFKEYTag& l : labels) preface.AddEssenceContainer(l);
    preface.SetIdentification(Id(identification));
    preface.SetContentStorage(Id(storage));
    material.SetPackageUID(clip.umid);
    material.SetPackageName("One-file take 1");
    storage.AddPackage(Id(material));

    // The n + 2 file packages and their essence container data: picture, ANC, sound channels.
    std::vector<std::unique_ptr<CFilePackage>> files;
    std::vector<std::unique_ptr<CEssenceContainerData>> containers;
    // Index 0 is the picture, 1 the ANC data and 2 + k sound channel k. The SIDs follow from it,
    // body 1, 2, 3 + k and index 101, 102, 103 + k, and must match the numbers BuildOp1bFile
    // writes into its partitions and index segments.
    for (unsigned int i = 0; i < n + 2; ++i) {
        files.push_back(std::make_unique<CFilePackage>());
        MXFUMIDTag umid = clip.umid;
        umid.data[31] = static_cast<uint8_t>(umid.data[31] + 1 + i);
        files.back()->SetPackageUID(umid);
        containers.push_back(std::make_unique<CEssenceContainerData>());
        containers.back()->SetBodySID(i + 1);
        containers.back()->SetIndexSID(i + 101);
        containers.back()->SetFilePackageUMID(umid);
        storage.AddPackage(Id(*files.back()));
    }
    for (auto& c : containers) storage.AddEssenceContainerData(Id(*c));

    // One track with its sequence and component, by track code.
    struct Track {
        std::unique_ptr<CTrack> track;
        std::unique_ptr<CSequence> sequence;
        // Held through the base class because a timecode component or a source clip can stand
        // here; coding goes through the base as well.
        std::unique_ptr<CMXFHeaderBase> component;
    };
    // `duration` counts in units of `rate`: frames for timecode, picture and ANC, samples for
    // sound. `source` is the UMID of the file package a material track plays from, or null for a
    // track that refers to no other package.
    auto makeTrack = [&](unsigned int code, unsigned int id, unsigned int number, MXFRATIONALTag rate,
                         long long duration, const MXFUMIDTag* source) {
        Track t;
        t.track = std::make_unique<CTrack>();
        t.sequence = std::make_unique<CSequence>(code);
        t.track->SetTrackID(id);
        t.track->SetTrackNumber(number);
        t.track->SetEditRate(rate);
        t.track->SetOrigin(clip.origin);
        t.track->SetSequence(Id(*t.sequence));
        t.sequence->SetDuration(duration);
        if (code == 0x31000) {
            auto timecode = std::make_unique<CTimecodeComponent>(vs);
            timecode->SetDuration(duration);
            timecode->SetStartTimecode(clip.startTimecode, false);
            t.component = std::move(timecode);
        } else {
            auto sourceClip = std::make_unique<CSourceComponent>(code);
            sourceClip->SetDuration(duration);
            // The source track gets the same ID as the track itself. This works because a material
            // track and its file package track share their number: 2 for picture, 3 for ANC, 4 + k
            // for sound.
            if (source) {
                sourceClip->SetPackageID(*source);
                sourceClip->SetTrackID(id);
            }
            t.component = std::move(sourceClip);
        }
        t.sequence->AddComponent(Id(*t.component));
        return t;
    };
    // Has to repeat the byte arithmetic used for the file packages above; otherwise the material
    // tracks would refer to packages that do not exist.
    auto umidOf = [&](unsigned int i) {
        MXFUMIDTag umid = clip.umid;
        umid.data[31] = static_cast<uint8_t>(umid.data[31] + 1 + i);
        return umid;
    };
    std::vector<Track> materialTracks;
    // Named variables, because makeTrack takes the UMID by address.
    const MXFUMIDTag pictureUMID = umidOf(0), ancUMID = umidOf(1);
    materialTracks.push_back(makeTrack(0x31000, 1, 1, timecodeRate, frames, nullptr));
    materialTracks.push_back(makeTrack(0x30100, 2, 0, videoRate, frames, &pictureUMID));
    materialTracks.push_back(makeTrack(0x32000, 3, 0, videoRate, frames, &ancUMID));
    for (unsigned int k = 0; k < n; ++k) {
        const MXFUMIDTag soundUMID = umidOf(2 + k);
        materialTracks.push_back(makeTrack(0x30001 + k, 4 + k, 0, {48000, 1}, samples, &soundUMID));
    }
    for (Track& t : materialTracks) material.AddTrack(Id(*t.track));

    std::vector<Track> fileTracks;
    fileTracks.push_back(makeTrack(0x31000, 1, 0, timecodeRate, frames, nullptr));
    fileTracks.push_back(makeTrack(0x30100, 2, 0x15010501, videoRate, frames, nullptr));
    fileTracks.push_back(makeTrack(0x32000, 3, 0x17010201, videoRate, frames, nullptr));
    for (unsigned int k = 0; k < n; ++k) {
        // The sound tracks all carry the same track number, as their elements all use the same
        // key. The file package and its body SID tell the channels apart.
        fileTracks.push_back(makeTrack(0x30001 + k, 4 + k, 0x16010C01, {48000, 1}, samples, nullptr));
    }
    // The timecode track shares the picture's package, so from here on track and package indexes
    // differ by one: sound channel 0 is fileTracks[3] in files[2].
    files[0]->AddTrack(Id(*fileTracks[0].track));
    files[0]->AddTrack(Id(*fileTracks[1].track));
    files[1]->AddTrack(Id(*fileTracks[2].track));
    for (unsigned int k = 0; k < n; ++k) files[2 + k]->AddTrack(Id(*fileTracks[3 + k].track));

    CCDCIEssenceDescriptor picture(vs, clip.compression, false);
    CH264EssenceSubDescriptor avc(vs, clip.compression);
    CDataEssenceDescriptor data(vs);
    picture.SetEssenceContainer(LABEL_AVC_LONGG_CLIP);
    // Linked track IDs repeat the IDs given to the file tracks above: 2, 3 and 4 + k.
    picture.SetLinkedTrackID(2);
    picture.SetDuration(frames);
    picture.AddSubDescriptor(Id(avc));
    data.SetLinkedTrackID(3);
    data.SetDuration(frames);
    std::vector<std::unique_ptr<CAESEssenceDescriptor>> sounds;
    for (unsigned int k = 0; k < n; ++k) {
        sounds.push_back(std::make_unique<CAESEssenceDescriptor>());
        // The default of 3 bytes per sample gives 24 bits.
        sounds.back()->SetQuantizationBits(8 * clip.bytesPerSample);
        sounds.back()->SetSampleRate({48000, 1});
        sounds.back()->SetAudioSamplingRate({48000, 1});
        sounds.back()->SetEssenceContainer(LABEL_AES_CUSTOM);
        sounds.back()->SetLinkedTrackID(4 + k);
        sounds.back()->SetDuration(samples);
        files[2 + k]->SetDescriptor(Id(*sounds.back()));
    }
    files[0]->SetDescriptor(Id(picture));
    files[1]->SetDescriptor(Id(data));

    CDMSVarnelStatic staticGroup;
    staticGroup.Initialize();
    staticGroup.SetXMLData(clip.xml.data(), static_cast<unsigned short>(clip.xml.size()));
    staticGroup.SetStartPosition(static_cast<unsigned char>(clip.origin));
    CDMSVarnelEvent eventGroup(vs);
    eventGroup.Initialize();
    eventGroup.SetThumbnailData(clip.thumbnail.data(), static_cast<unsigned short>(clip.thumbnail.size()));
    eventGroup.SetThumbnailSize(clip.thumbnailWidth, clip.thumbnailHeight);
    eventGroup.SetThumbnailFormatType(0);
    MXFKEYTag track{};
    // Each framework group brings its own track, which joins the material package by ID only; the
    // group's bytes go into its own area further down.
    staticGroup.GetTrackID(track);
    material.AddTrack(track);
    preface.AddDMScheme(LABEL_DMSCHEME_VARNEL_STATIC);
    if (clip.eventFramework) {
        eventGroup.GetTrackID(track);
        material.AddTrack(track);
        preface.AddDMScheme(LABEL_DMSCHEME_VARNEL_EVENT);
    }

    // Coding starts only now that all links, durations and descriptors are set, because Coded
    // takes a copy of the set as it stands. The primer comes directly after the partition pack,
    // where MXF requires it.
    Bytes out = Coded(header);
    for (CMXFHeaderBase* set : {static_cast<CMXFHeaderBase*>(&primer), static_cast<CMXFHeaderBase*>(&preface),
                                static_cast<CMXFHeaderBase*>(&identification), static_cast<CMXFHeaderBase*>(&storage)}) {
        Append(out, Coded(*set));
    }
    for (auto& c : containers) Append(out, Coded(*c));
    Append(out, Coded(material));
    for (Track& t : materialTracks) {
        Append(out, Coded(*t.track));
        Append(out, Coded(*t.sequence));
        Append(out, Coded(*t.component));
    }
    for (auto& f : files) Append(out, Coded(*f));
    for (Track& t : fileTracks) {
        Append(out, Coded(*t.track));
        Append(out, Coded(*t.sequence));
        Append(out, Coded(*t.component));
    }
    Append(out, Coded(picture));
    Append(out, Coded(avc));
    Append(out, Coded(data));
    for (auto& s : sounds) Append(out, Coded(*s));
    Append(out, Fill(kStaticArea - static_cast<unsigned int>(out.size())));

    // GetData hands over a buffer that is released with free once copied, so the pointer can serve
    // the event group too.
    unsigned char* group = nullptr;
    staticGroup.GetData(&group);
    out.insert(out.end(), group, group + staticGroup.GetLength());
    std::free(group);
    Append(out, Fill(kEventArea - static_cast<unsigned int>(out.size())));
    if (clip.eventFramework) {
        eventGroup.GetData(&group);
        out.insert(out.end(), group, group + eventGroup.GetLength());
        std::free(group);
    }
    // Without the event framework this fill item covers the whole 16,384-byte event area. The
    // region keeps its size either way, and with it the file positions of the body.
    Append(out, Fill(kHeaderRegion - static_cast<unsigned int>(out.size())));
    return out;
}

// The whole file. Stream offsets and body offsets follow the writer: picture stream offsets
// count keys, lengths and padding; sound body offsets count sample bytes only.
inline Op1bFile BuildOp1bFile(const Op1bClip& clip) {
    Op1bFile file;
    const unsigned int n = static_cast<unsigned int>(clip.channels.size());
    const unsigned int total = static_cast<unsigned int>(clip.frames.size());
    const unsigned int vs = clip.videoStandard;
    const MXFRATIONALTag videoRate = GetVideoEditRate(vs);
    std::vector<MXFKEYTag> labels = {LABEL_AVC_LONGG_CLIP, LABEL_DATA_ANC_FRAME};
    if (n > 0) labels.push_back(LABEL_AES_CUSTOM);

    // Needed for the padding arithmetic below before any pack is coded: 140 bytes with two labels,
    // 156 with three. The check at the end compares it with the length the library reports.
    file.packLength = 108 + 16 * static_cast<unsigned int>(labels.size());
    Bytes body;  // everything after the header region
    // The file position of the next byte to be written, equal to kHeaderRegion + body.size()
    // throughout. Only `emit` moves it.
    long long position = kHeaderRegion;
    long long pictureBytes = 0;
    long long soundBytes = 0;
    // Entered before the first call of `pack`, which reads the previous partition's position from
    // the back of this list.
    file.partitions.push_back({0, 0});
    // Codes a partition pack for the current position and registers it for the random index pack.
    // Its result must be emitted at once, before anything else moves `position`. The previous
    // partition is read before the new entry is added, since afterwards it would be the partition
    // itself.
    auto pack = [&](unsigned int kind, long long indexBytes, unsigned int indexSID, long long bodyOffset,
                    unsigned int bodySID) {
        CPartition p(kind, kind == 3, true);
        p.SetOperationPattern(clip.pattern);
        for (const MXFKEYTag& l : labels) p.AddEssenceContainer(l);
        p.SetThisPartition(position);
        p.SetPreviousPartition(file.partitions.back().byteOffset);
        p.SetIndexByteCount(indexBytes);
        p.SetIndexSID(indexSID);
        p.SetBodyOffset(bodyOffset);
        p.SetBodySID(bodySID);
        if (kind == 3) p.SetFooterPartition(position);
        file.partitions.push_back({position, kind == 3 ? 0 : bodySID});
        return Coded(p);
    };
    auto emit = [&](const Bytes& bytes) {
        Append(body, bytes);
        position += static_cast<long long>(bytes.size());
    };

    for (unsigned int start = 0; start < total; start += clip.framesPerBlock) {
        const unsigned int f = std::min(clip.framesPerBlock, total - start);
        // Video essence partition and the frames, each padded to a multiple of four bytes.
        emit(pack(2, 0, 0, pictureBytes, 1));
        CIndexCommon video(1, 0, 0, true);
        video.SetEditRate(videoRate);
        // Counted from the start of the clip, not of the block: with the defaults the second
        // block's segment starts at 4.
        video.SetStartPosition(start);
        // Zero because coded frames differ in size; positions come from the index entries instead.
        video.SetEditUnitByteCount(0);
        video.SetSliceCount(1);
        video.AddDeltaEntry(-1, 0, 0);
        video.SetIndexSID(101);
        video.SetBodySID(1);
        video.SetDuration(f);
        for (unsigned int i = start; i < start + f; ++i) {
            const Frame& frame = clip.frames[i];
            // Rounds up to a multiple of four: 1,001 bytes become 1,004, while 1,004 stay as they
            // are.
            const size_t padded = (frame.bytes.size() + 3) / 4 * 4;
            // The offset is taken before this element is added, so it points at the element's key.
            // It runs on across blocks and leaves out the partition packs and other streams in
            // between.
            video.AddIndexEntry(frame.temporalOffset, frame.keyFrameOffset, frame.flags, pictureBytes);
            // Position of the key; the frame's own bytes start 20 later, behind 16 bytes of key
            // and 4 of length.
            file.frameElements.push_back(position);
            // The coded length includes the zero padding, so a reader stepping by length lands on
            // the next key.
            Bytes element = ElementHeader(KEY_MPEG_ESSENCE_FRAME, padded, 4);
            Append(element, frame.bytes);
            element.resize(element.size() + padded - frame.bytes.size(), 0);
            emit(element);
            pictureBytes += static_cast<long long>(element.size());
        }
        // Video index partition; a fill item keeps the partition a multiple of four bytes.
        const Bytes segment = Coded(video);
        const unsigned int size = file.packLength + static_cast<unsigned int>(segment.size());
        // The gap is closed with a whole fill item, whose key and length need room themselves, so
        // 1 to 3 missing bytes become 21 to 23. A size of 330 leaves 2 over and gets 22, making
        // 352.
        const unsigned int fill = size % 4 == 0 ? 0 : 24 - size % 4;
        // The index byte count includes the fill item, so both are worked out before the pack is
        // coded.
        emit(pack(2, static_cast<long long>(segment.size() + fill), 101, 0, 0));
        emit(segment);
        if (fill) emit(Fill(fill));

        // ANC partition pair.
        emit(pack(2, 0, 0, static_cast<long long>(start) * kANCUnit, 2));
        for (unsigned int i = start; i < start + f; ++i) {
            file.ancElements.push_back(position);
            emit(ANCUnit(i < clip.anc.size() ? clip.anc[i] : Bytes{}));
        }
        // No index entries are needed, since the units are all 512 bytes: frame i lies at i * 512
        // in the ANC stream. The partition's body offset uses the same product, 2,048 for a block
        // starting at frame 4.
        CIndexCommon anc(0, 0, 1, false);
        anc.SetEditRate(videoRate);
        anc.SetStartPosition(start);
        anc.SetEditUnitByteCount(kANCUnit);
        anc.SetIndexSID(102);
        anc.SetBodySID(2);
        anc.SetDuration(f);
        const Bytes ancSegment = Coded(anc);
        emit(pack(2, static_cast<long long>(ancSegment.size()), 102, 0, 0));
        emit(ancSegment);

        // Sound: one element per channel, then its index partition.
        const long long first = DurationToAudioSample(vs, start, 48000);
        // Taken as the difference of two positions counted from the clip's start instead of
        // converting `f` alone. One block's end is the same conversion as the next one's start, so
        // rounding can neither drop nor repeat a sample between blocks.
        const long long count = DurationToAudioSample(vs, start + f, 48000) - first;
        file.audioElements.emplace_back();
        for (unsigned int k = 0; k < n; ++k) {
            // The channels of a block share this body offset because each is a stream of its own;
            // `soundBytes` therefore moves on only after the channel loop.
            emit(pack(2, 0, 0, soundBytes, 3 + k));
            const size_t from = static_cast<size_t>(first) * clip.bytesPerSample;
            const size_t bytes = static_cast<size_t>(count) * clip.bytesPerSample;
            file.audioElements.back().push_back(position);
            // With the eight-byte length field the samples start 24 bytes after the recorded
            // position, not 20 as for frames.
            Bytes element = ElementHeader(KEY_AES_ESSENCE_CUSTOM, bytes, 8);
            element.insert(element.end(), clip.channels[k].begin() + static_cast<long long>(from),
                           clip.channels[k].begin() + static_cast<long long>(from + bytes));
            emit(element);
            CIndexCommon sound(0, 1, 0, false);
            sound.SetEditRate({48000, 1});
            // The edit unit is one sample, so start and duration count samples and the unit size
            // is bytesPerSample.
            sound.SetStartPosition(first);
            sound.SetEditUnitByteCount(clip.bytesPerSample);
            sound.SetIndexSID(103 + k);
            sound.SetBodySID(3 + k);
            sound.SetDuration(count);
            const Bytes soundSegment = Coded(sound);
            emit(pack(2, static_cast<long long>(soundSegment.size()), 103 + k, 0, 0));
            emit(soundSegment);
        }
        if (n > 0) soundBytes += count * clip.bytesPerSample;
    }
    // Noted before the footer pack is emitted, because that moves `position` past it.
    file.footer = position;
    emit(pack(3, 0, 0, 0, 0));
    CRandomIndex rip;
    // By now the list includes the footer, which `pack` added just before. The random index pack
    // itself is not a partition and gets no entry.
    for (const MXF_PARTITION_INFOTag& p : file.partitions) rip.AddPartitionInfo(p);
    emit(Coded(rip));

    unsigned int packLength = 0;
    // The header region is built last because its partition pack states the footer's position,
    // known only once the body is complete.
    file.bytes = BuildHeaderRegion(clip, file.footer, packLength);
    // A mismatch would mean the padding of the video index partitions was worked out from a wrong
    // pack length. EXPECT is used because gtest's ASSERT macros cannot stand in a function that
    // returns a value.
    EXPECT_EQ(packLength, file.packLength);
    Append(file.bytes, body);
    return file;
}

}  // namespace op1b_test
