// Small MXF files assembled from the library's sets and packs (plus test-coded track, component
// and descriptor sets) that outside readers accept: an OP-Atom sound file, and a one-file clip
// with the kit's private static and event areas in its 131,072-byte header partition.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mxf_test_util.h"
#include "test_files.h"
#include "vardo/Header/content_storage.h"
#include "vardo/Header/filler.h"
#include "vardo/Header/identification.h"
#include "vardo/Header/packages.h"
#include "vardo/Header/partition.h"
#include "vardo/Header/preface.h"
#include "vardo/Header/primer.h"
#include "vardo/Header/random_index.h"
#include "vardo/mxf_labels.h"
#include "vesk_test/support.h"

namespace mxf_test {

constexpr unsigned int kHeaderArea = 0x8000;
constexpr unsigned int kSamples = 4800;  // 0.1 s at 48 kHz, mono, 24-bit
constexpr unsigned int kEssenceSize = kSamples * 3;
inline const MXFKEYTag kSoundElementKey = Key("06 0E 2B 34 01 02 01 01 0D 01 03 01 16 01 04 01");
inline const MXFTIMESTAMPTag kCreated{2024, 5, 17, 13, 45, 30, 0};

// One-file clip layout: static area from 32,768 to 114,688, event area up to 131,072.
constexpr unsigned int kStaticArea = 32768;
constexpr unsigned int kEventArea = 114688;
constexpr unsigned int kOneFileHeader = 131072;

inline MXFUMIDTag TestUMID(uint8_t last) {
    MXFUMIDTag u{};
    const Bytes prefix = FromHex("06 0A 2B 34 01 01 01 05 01 01 0D 20 13 00 00 00");
    std::copy(prefix.begin(), prefix.end(), u.data);
    for (int i = 16; i < 32; ++i) u.data[i] = static_cast<uint8_t>(0x40 + i);
    u.data[31] = last;
    return u;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes Append(Bytes out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
    return out;
}

template <class T>
MXFKEYTag IdOf(const T& set) {
    MXFKEYTag id{};
    set.GetInstanceID(id);
    return id;
}

// What the builder may spoil to make a hostile file.
struct Spoil {
    bool replaceHeaderByteCount = false;
    long long headerByteCount = 0;     // the header partition's value when replaced
    bool op1b = false;                 // OP1b pattern in the header partition
    bool emptyEssence = false;         // essence element of length 0
    long long bodyHeaderByteCount = 0;
    Bytes extraMetadata;               // sets added at the end of the header metadata
};

// The essence samples: a ramp, 24-bit little-endian.
inline Bytes Samples() {
    Bytes pcm;
    for (unsigned int i = 0; i < kSamples; ++i) {
        const int32_t v = static_cast<int32_t>((i * 977) % 65536) * 64 - 2000000;
        pcm.push_back(static_cast<uint8_t>(v));
        pcm.push_back(static_cast<uint8_t>(v >> 8));
        pcm.push_back(static_cast<uint8_t>(v >> 16));
    }
    return pcm;
}

// What differs in the header metadata of the two file forms.
struct SoundMetadataForm {
    MXFKEYTag pattern = LABEL_OPATOM;
    std::vector<MXFKEYTag> dmTracks;   // further tracks of the material package
    std::vector<MXFKEYTag> dmSchemes;  // DM schemes of the preface
    Bytes extraMetadata;
};

// Primer, preface, identification, storage, container data, the material package with a
// timecode and a sound track, the file package with its track and AES3 descriptor.
inline Bytes SoundMetadata(const SoundMetadataForm& form) {
    const MXFUMIDTag materialUmid = TestUMID(0x01);
    const MXFUMIDTag fileUmid = TestUMID(0x02);

    CPrimer primer;
    CPreface preface;
    CIdentification identification;
    CContentStorage storage;
    CEssenceContainerData containerData;
    CMaterialPackage material;
    CFilePackage file;

    const MXFKEYTag tcTrack = Uid(0x71), tcSequence = Uid(0x72), tcComponent = Uid(0x73);
    const MXFKEYTag mTrack = Uid(0x74), mSequence = Uid(0x75), mClip = Uid(0x76);
    const MXFKEYTag fTrack = Uid(0x77), fSequence = Uid(0x78), fClip = Uid(0x79), descriptor = Uid(0x7A);
    const Bytes sound(LABEL_SOUND.data, LABEL_SOUND.data + 16);
    const Bytes tracks = Concat({
        LocalSet(KEY_TRACK).Uid(0x3C0A, tcTrack).U32(0x4801, 1).U32(0x4804, 1).Rational(0x4B01, 25, 1)
            .U64(0x4B02, 0).Uid(0x4803, tcSequence).Code(),
        LocalSet(KEY_SEQUENCE).Uid(0x3C0A, tcSequence).Uid(0x0201, LABEL_TIMECODE).U64(0x0202, 3)
            .Batch(0x1001, {tcComponent}).Code(),
        LocalSet(KEY_TIMECODE_COMPONENT).Uid(0x3C0A, tcComponent).Uid(0x0201, LABEL_TIMECODE).U64(0x0202, 3)
            .U16(0x1502, 25).U64(0x1501, 90000).U8(0x1503, 0).Code(),
        LocalSet(KEY_TRACK).Uid(0x3C0A, mTrack).U32(0x4801, 2).U32(0x4804, 0).Rational(0x4B01, 48000, 1)
            .U64(0x4B02, 0).Uid(0x4803, mSequence).Code(),
        LocalSet(KEY_SEQUENCE).Uid(0x3C0A, mSequence).Item(0x0201, sound).U64(0x0202, kSamples)
            .Batch(0x1001, {mClip}).Code(),
        LocalSet(KEY_SOURCE_CLIP).Uid(0x3C0A, mClip).Item(0x0201, sound).U64(0x1201, 0).U64(0x0202, kSamples)
            .Item(0x1101, Bytes(fileUmid.data, fileUmid.data + 32)).U32(0x1102, 2).Code(),
    });
    const Bytes fileSide = Concat({
        LocalSet(KEY_TRACK).Uid(0x3C0A, fTrack).U32(0x4801, 2).U32(0x4804, 0x16010401).Rational(0x4B01, 48000, 1)
            .U64(0x4B02, 0).Uid(0x4803, fSequence).Code(),
        LocalSet(KEY_SEQUENCE).Uid(0x3C0A, fSequence).Item(0x0201, sound).U64(0x0202, kSamples)
            .Batch(0x1001, {fClip}).Code(),
        LocalSet(KEY_SOURCE_CLIP).Uid(0x3C0A, fClip).Item(0x0201, sound).U64(0x1201, 0).U64(0x0202, kSamples)
            .Item(0x1101, Bytes(32, 0)).U32(0x1102, 0).Code(),
        LocalSet(KEY_AES_ESSENCE_DESCRIPTOR).Uid(0x3C0A, descriptor).U32(0x3006, 2).Rational(0x3001, 48000, 1)
            .U64(0x3002, kSamples).Uid(0x3004, LABEL_AES_CLIP).Rational(0x3D03, 48000, 1).U8(0x3D02, 1)
            .U32(0x3D07, 1).U32(0x3D01, 24).U16(0x3D0A, 3).U32(0x3D09, 144000).Code(),
    });

    preface.SetLastModifiedDate(kCreated);
    preface.SetPrimaryPackage(IdOf(file));
    preface.SetIdentification(IdOf(identification));
    preface.SetContentStorage(IdOf(storage));
    preface.SetOperationPattern(form.pattern);
    preface.AddEssenceContainer(LABEL_AES_CLIP);
    for (const MXFKEYTag& scheme : form.dmSchemes) preface.AddDMScheme(scheme);
    identification.SetModifiedDate(kCreated);
    storage.AddPackage(IdOf(material));
    storage.AddPackage(IdOf(file));
    storage.AddEssenceContainerData(IdOf(containerData));
    containerData.SetFilePackageUMID(fileUmid);
    material.SetPackageUID(materialUmid);
    material.SetPackageName("Sound take 7");
    material.SetPackageCreationDate(kCreated);
    material.SetPackageModifiedDate(kCreated);
    material.AddTrack(tcTrack);
    material.AddTrack(mTrack);
    for (const MXFKEYTag& track : form.dmTracks) material.AddTrack(track);
    file.SetPackageUID(fileUmid);
    file.SetPackageCreationDate(kCreated);
    file.SetPackageModifiedDate(kCreated);
    file.AddTrack(fTrack);
    file.SetDescriptor(descriptor);

    Bytes metadata = Coded(primer);
    for (CMXFHeaderBase* set : std::initializer_list<CMXFHeaderBase*>{&preface, &identification, &storage,
                                                                    &containerData, &material}) {
        metadata = Append(metadata, Coded(*set));
    }
    metadata = Append(metadata, tracks);
    metadata = Append(metadata, Coded(file));
    metadata = Append(metadata, fileSide);
    return Append(metadata, form.extraMetadata);
}

// Key and 8-byte BER length of the clip-wrapped sound element.
inline Bytes SoundElementHeader(unsigned int essenceSize) {
    Bytes out(kSoundElementKey.data, kSoundElementKey.data + 16);
    out.push_back(0x87);
    for (int i = 6; i >= 0; --i) out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(essenceSize) >> (8 * i)));
    return out;
}

inline Bytes FillItem(unsigned int size) {
    CFiller filler;
    EXPECT_EQ(filler.SetSize(size), 0) << size;
    return Coded(filler);
}

// The OP-Atom sound file: the essence starts at byte 32,768. `form` adds tracks, DM schemes and
// sets to the header metadata (the spoil's extra sets go behind its sets).
inline Bytes BuildOpAtomSoundFile(const Spoil& spoil = {}, SoundMetadataForm form = {}) {
    const unsigned int essenceSize = spoil.emptyEssence ? 0 : kEssenceSize;
    form.extraMetadata = Append(form.extraMetadata, spoil.extraMetadata);
    const Bytes metadata = SoundMetadata(form);

    CPartition header(1, true, true), body(2, true, true), footer(3, true, true);
    for (CPartition* p : {&header, &body, &footer}) {
        p->AddEssenceContainer(LABEL_AES_CLIP);
        p->SetFooterPartition(kHeaderArea + essenceSize);
        if (spoil.op1b && p == &header) p->SetOperationPattern(LABEL_OP1B);
    }
    const unsigned int fill = kHeaderArea - header.GetLength() - static_cast<unsigned int>(metadata.size()) -
                              body.GetLength() - 24;
    header.SetHeaderByteCount(spoil.replaceHeaderByteCount ? spoil.headerByteCount
                                                          : static_cast<long long>(metadata.size()));
    header.SetIndexByteCount(fill);
    header.SetIndexSID(1);
    body.SetThisPartition(kHeaderArea - body.GetLength() - 24);
    body.SetBodySID(2);
    body.SetHeaderByteCount(spoil.bodyHeaderByteCount);
    footer.SetThisPartition(kHeaderArea + essenceSize);
    footer.SetPreviousPartition(body.GetThisPartition());

    Bytes out = Append(Append(Append(Coded(header), metadata), FillItem(fill)), Coded(body));
    out = Append(out, SoundElementHeader(essenceSize));
    EXPECT_EQ(out.size(), kHeaderArea);
    if (!spoil.emptyEssence) out = Append(out, Samples());
    out = Append(out, Coded(footer));
    CRandomIndex rip;
    rip.AddPartitionInfo({0, 0});
    rip.AddPartitionInfo({body.GetThisPartition(), 2});
    rip.AddPartitionInfo({footer.GetThisPartition(), 0});
    return Append(out, Coded(rip));
}

// The private groups of a one-file clip, as coded by their group builders, with their tracks.
struct OneFileGroups {
    Bytes staticGroup;  // empty: no static framework
    MXFKEYTag staticTrack{};
    Bytes eventGroup;   // empty: no event framework
    MXFKEYTag eventTrack{};
};

// A one-file (OP1b) clip of the same sound: header partition pack and metadata, fill to byte
// 32,768; the static group and fill to byte 114,688; the event group and fill to byte 131,072;
// then a body partition with the essence, the footer and the random index pack.
inline Bytes BuildOneFileClip(const OneFileGroups& groups) {
    SoundMetadataForm form;
    form.pattern = LABEL_OP1B;
    if (!groups.staticGroup.empty()) {
        form.dmTracks.push_back(groups.staticTrack);
        form.dmSchemes.push_back(LABEL_DMSCHEME_VARNEL_STATIC);
    }
    if (!groups.eventGroup.empty()) {
        form.dmTracks.push_back(groups.eventTrack);
        form.dmSchemes.push_back(LABEL_DMSCHEME_VARNEL_EVENT);
    }
    const Bytes metadata = SoundMetadata(form);

    CPartition header(1, true, true), body(2, true, true), footer(3, true, true);
    for (CPartition* p : {&header, &body, &footer}) {
        p->AddEssenceContainer(LABEL_AES_CLIP);
        p->SetOperationPattern(LABEL_OP1B);
    }
    const long long bodyPos = kOneFileHeader;
    const long long footerPos = bodyPos + body.GetLength() + 24 + kEssenceSize;
    for (CPartition* p : {&header, &body, &footer}) p->SetFooterPartition(footerPos);
    header.SetHeaderByteCount(kOneFileHeader - header.GetLength());
    body.SetThisPartition(bodyPos);
    body.SetBodySID(2);
    footer.SetThisPartition(footerPos);
    footer.SetPreviousPartition(bodyPos);

    Bytes out = Append(Coded(header), metadata);
    out = Append(out, FillItem(kStaticArea - static_cast<unsigned int>(out.size())));
    out = Append(out, groups.staticGroup);
    out = Append(out, FillItem(kEventArea - static_cast<unsigned int>(out.size())));
    out = Append(out, groups.eventGroup);
    out = Append(out, FillItem(kOneFileHeader - static_cast<unsigned int>(out.size())));
    EXPECT_EQ(out.size(), kOneFileHeader);
    out = Append(out, Coded(body));
    out = Append(out, SoundElementHeader(kEssenceSize));
    out = Append(out, Samples());
    EXPECT_EQ(out.size(), static_cast<size_t>(footerPos));
    out = Append(out, Coded(footer));
    CRandomIndex rip;
    rip.AddPartitionInfo({0, 0});
    rip.AddPartitionInfo({bodyPos, 2});
    rip.AddPartitionInfo({footerPos, 0});
    return Append(out, Coded(rip));
}

inline std::string WriteFile(const Bytes& bytes, const std::string& name = "sound.mxf") {
    const std::string path = vesk_test::ScratchDir() + "/" + name;
    vesk_test::WriteFileBytes(path, bytes);
    return path;
}

}  // namespace mxf_test
