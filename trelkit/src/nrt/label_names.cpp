/*
 * Pairs capture gamma labels with the names that stand for them in metadata documents. Each label
 * and each name occurs once, so a lookup has one answer in either direction. The names are
 * document text: a changed spelling no longer matches documents written with the old one. The
 * table is filled at run time during static initialization, so initializers in other source files
 * must not rely on it.
 */
#include "trelkit/nrt/label_names.h"

#include <boost/assign/list_of.hpp>

namespace {

KLVKey Registry(unsigned char version, unsigned char number) {
    // Counted from 0, byte 7 is the version and byte 13 the number, so Registry(0x06, 0x06) ends
    // in 06 04 01 01 01 01 06 00 00.
    return KLVKey{{0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, version, 0x04, 0x01, 0x01, 0x01, 0x01, number, 0x00, 0x00}};
}

// The private curve group: byte 14 a family, byte 15 a number within it.
KLVKey Private(unsigned char family, unsigned char number) {
    // Private(0x05, 0x08) ends in 05 08.
    return KLVKey{{0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x06, 0x0E, 0x06, 0x04, 0x01, 0x01, 0x01, family, number}};
}

}  // namespace

// The private numbers left without a row here are written and read as label text.
const LabelNameTable captureGammaNames = boost::assign::list_of<LabelNameTable::relation>
    (Registry(0x01, 0x02), "ITU-R BT.709-5")
    (Registry(0x01, 0x03), "SMPTE240M")
    (Registry(0x06, 0x06), "SceneLinear")
    (Private(0x01, 0x06), "BBC Initial50")
    (Private(0x01, 0x09), "Sandrel")
    (Private(0x01, 0x7F), "reproduced unknown label")
    (Private(0x03, 0x05), "Kodak 5248 film like")
    (Private(0x03, 0x06), "Kodak 5245 film like")
    (Private(0x03, 0x07), "Kodak 5293 film like")
    (Private(0x03, 0x08), "Kodak 5296 film like")
    (Private(0x04, 0x01), "User defined curve1")
    (Private(0x04, 0x02), "User defined curve2")
    (Private(0x04, 0x03), "User defined curve3")
    (Private(0x04, 0x04), "User defined curve4")
    (Private(0x04, 0x05), "User defined curve5")
    (Private(0x04, 0x06), "User defined curve6")
    (Private(0x04, 0x07), "User defined curve7")
    (Private(0x04, 0x08), "User defined curve8")
    (Private(0x05, 0x01), "Tarnic")
    (Private(0x05, 0x03), "R709 180%")
    (Private(0x05, 0x04), "R709 800%")
    (Private(0x05, 0x06), "Cine-Log")
    (Private(0x05, 0x07), "ASC-CDL")
    (Private(0x05, 0x08), "Tarnic2")
    (Private(0x05, 0x09), "ACESProxy")
    (Private(0x06, 0x01), "Mardle Standard")
    (Private(0x06, 0x02), "Mardle Still Camera Like");
