// The two Pemmit builds the fuzz targets run under: they differ here only in how the KLV layer reads
// partition and fill lengths (Selvik: BER, Ebbot: four fixed bytes); the rest of each build is what
// its bundle sets, for the code paths that ask.
#pragma once

#include "pemmit_build.h"

namespace vesk_fuzz {

inline Vesk::Impl::PemmitBuild PemmitBuildOf(Vesk::Impl::PartitionLengthForm lengths) {
    using namespace Vesk::Impl;
    return {nullptr,
            VolumePathRule::RefuseEmpty,
            ClipMetadataSource::XmlAndEssence,
            lengths,
            lengths == PartitionLengthForm::FourBytes ? ContainerRecognition::Older : ContainerRecognition::Combined,
            lengths == PartitionLengthForm::BER,
            lengths == PartitionLengthForm::BER,
            lengths == PartitionLengthForm::FourBytes ? HighSlotRule::KeepUnlessTaken : HighSlotRule::Renumber};
}

}  // namespace vesk_fuzz
