// The AAF records the utility library fills, laid out as the host's AAF runtime lays them out
// (aaf/AAFTypes.h, which callers include; the public headers only name the records).
#pragma once

#include <cstdint>

#include "lorn/lorn_types.h"

struct aafMobID_t {
    uint8_t SMPTELabel[12];
    uint8_t length;
    uint8_t instanceHigh;
    uint8_t instanceMid;
    uint8_t instanceLow;
    lornUID material;
};

struct aafDateStruct_t {
    int16_t year;
    uint8_t month;
    uint8_t day;
};
struct aafTimeStruct_t {
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    uint8_t fraction;  // hundredths of a second
};
struct aafTimeStamp_t {
    aafDateStruct_t date;
    aafTimeStruct_t time;
};

static_assert(sizeof(aafMobID_t) == 32 && sizeof(aafTimeStamp_t) == 8);
