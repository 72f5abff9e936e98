// Where the bundles built over these components part ways. Selvik is the combined plug-in; Caldus
// (volume side) and Ebbot (MXF side) are the older pair. Each bundle defines ThisBuild() beside its
// registration table, and a component asks it only at the points where the builds differ.
#pragma once

struct aafProductIdentification_t;

namespace Vesk::Impl {

// The master clips' volume path: an empty one refused, or any path stored.
enum class VolumePathRule { RefuseEmpty, StoreAny };

// What the master clips hand the host for one clip: the clip XML's AAF file completed from the
// clip's MXF files, or the XML's AAF file alone.
enum class ClipMetadataSource { XmlAndEssence, XmlOnly };

// How the partition pack's and the following fill item's lengths are read: as BER lengths, or as
// four fixed bytes (the 0x83 form), the fill's masked with 0x7CFFFFFF.
enum class PartitionLengthForm { BER, FourBytes };

// The container's recognition: the product id of the 102 Mbit/s recorder or the company and
// product names, with a record for each refusal step; or any of three product ids, else the names,
// read together, with one record when nothing matches.
enum class ContainerRecognition { Combined, Older };

// Master-mob slots above 5 during sound normalisation: all renumbered to free ids, or kept unless
// a split sound channel took the id.
enum class HighSlotRule { Renumber, KeepUnlessTaken };

struct PemmitBuild {
    // The identification of the transient AAF files the clip handler makes.
    aafProductIdentification_t* (*identification)();
    VolumePathRule volumePath;
    ClipMetadataSource clipMetadata;
    PartitionLengthForm partitionLengths;
    ContainerRecognition recognition;
    // The container answers the later container interfaces and writes to the host console.
    bool laterContainerFaces;
    // The container names an unnamed file mob after the file and gives a file descriptor without
    // a container definition one from the header partition's label.
    bool completesFileMob;
    HighSlotRule highSlots;
};

const PemmitBuild& ThisBuild();

}  // namespace Vesk::Impl
