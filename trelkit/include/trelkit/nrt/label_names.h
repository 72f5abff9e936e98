// The two-way table between capture-gamma labels and their readable names in the non-real-time
// metadata. Labels are ordered as KLVKey orders them (byte 7, the version byte, takes no part);
// names byte-wise and case-sensitive.
#pragma once

#include <boost/bimap.hpp>
#include <boost/bimap/set_of.hpp>

#include <string>

#include "trelkit/klv/types.h"

typedef boost::bimap<boost::bimaps::set_of<KLVKey>, boost::bimaps::set_of<std::string>> LabelNameTable;

// Built while the library loads and never changed afterwards.
extern const LabelNameTable captureGammaNames;
