// Salvage of an interrupted recording and the duration reset, over the registered essence
// service. Without a registered service both answer their failure code with its record: no step
// ever calls through a missing service.
#include "Salvage.h"

#include <hollin/audio.h>
#include <hollin/clip_status.h>
#include <hollin/essence_factory.h>
#include <hollin/items.h>
#include <hollin/memo.h>
#include <hollin/mxf_data.h>
#include <hollin/proxy.h>
#include <hollin/umid_metadata.h>
#include <hollin/video.h>

#include <mostel/codec.h>
#include <mostel/datetime.h>
#include <nollan/umid.h>
#include <wendal/file_io.h>

#include "ClipImp.h"
#include "ClipLog.h"
#include "HeldObject.h"

#include <cstring>
#include <ctime>
#include <list>
#include <memory>

namespace kivo_middle_clip_manager {

namespace {

// Repairs a clip after a broken-off recording and gives clips a new duration. Both jobs put the
// clip's UMID into a CMxfData record, collect file names and formats from the clip, and hand all
// of it to the essence service. The salvage then copies what the service left in the record back
// into the clip, before it turns to voice memos, proxy and thumbnail. Steps stop at the first
// failure, and what was already written to the clip stays. The date helpers work out an end date
// when the record has none.
constexpr const char* kSalvageFailed = "Fail to salvage clip.";
constexpr const char* kResetFailed = "Fail to reset clip duration.";
constexpr unsigned long kWide = 0x20000;
constexpr unsigned long long kMaxSeconds = 10000ULL * 366 * 86400;

// Days from 1 January of year 1 (proleptic Gregorian) to the given date.
long long daysFromYearOne(long long year, int month, int day) {
    static const int before[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const long long y = year - 1;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return y * 365 + y / 4 - y / 100 + y / 400 + before[month - 1] + (leap && month > 2 ? 1 : 0) +
           day - 1;
}

// The date `days` after 1 January of year 1, by 400-year cycles of 146097 days.
void dateFromYearOne(long long days, long long& year, int& month, int& day) {
    const long long cycles = days / 146097;
    long long rest = days % 146097;
    // The last century of a cycle has one day more than 36524. On the cycle's last day, 146096,
    // the division gives 4, and without the cap at 3 the date would slip into the next year.
    const long long centuries = std::min<long long>(rest / 36524, 3);
    rest -= centuries * 36524;
    const long long quads = rest / 1461;
    rest %= 1461;
    // The same cap for the leap year that ends a four-year group: its day 1460 divides to 4 but
    // still belongs to the fourth year.
    const long long years = std::min<long long>(rest / 365, 3);
    rest -= years * 365;
    year = cycles * 400 + centuries * 100 + quads * 4 + years + 1;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int lengths[12] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    month = 1;
    while (rest >= lengths[month - 1]) rest -= lengths[month++ - 1];
    day = static_cast<int>(rest) + 1;
}

// Standards whose true rate is the nominal one times 1000/1001. A nominal 30 then runs at about
// 29.97 frames a second, so the same frames last slightly longer.
bool isThousandOneRate(long long standard) {
    return standard == 0x0100007C || standard == 0x02000058 || standard == 0x0200005E ||
           standard == 0x0200007C;
}

// Gives the nominal whole rate; the 1001 correction is applied apart from it. A standard not
// listed here, 0 included, counts as 60.
unsigned long frameRateOf(long long standard) {
    switch (standard) {
    case 0x0100007C:
    case 0x0200005E:
        return 30;
    case 0x010000B2:
    case 0x02000099:
        return 25;
    case 0x02000058:
        return 24;
    case 0x020000B2:
        return 50;
    default:
        return 60;
    }
}

}  // namespace

// The essence service is made once and serves the whole job. It may be null, so each method tests
// it before use.
CSalvage::CSalvage(IFileIOFactory* factory)
    : mx_pFactory(factory), mx_pEssence(CEssenceFactory::Create(factory)) {}

// Only the essence service is owned. The factory stays the caller's and must remain valid while
// this object uses it.
CSalvage::~CSalvage() { delete mx_pEssence; }

// ---- the interrupted recording

long CSalvage::SalvageRecError(CClipImp& clip) {
    CMxfData record;
    // The UMID has to be in the record before SalvageMxf passes the record to the service. All
    // later steps read what that call left there.
    HOLLIN_REFUSE_IF(!binaryUMID(clip, record) || !SalvageMxf(clip, record), CLIP_ERR_REPAIR,
                     kSalvageFailed);
    unsigned long source = 0;
    HOLLIN_REFUSE_IF(clip.GetDataSource(source) != CLIP_SUCCESS, CLIP_ERR_REPAIR, kSalvageFailed);
    // Only a clip with data source 0 takes its shooting place and date from the record; for other
    // sources both stay as they are.
    if (source == 0) {
        HOLLIN_REFUSE_IF(!SetShootingLocation(clip, record.mx_startUmid) ||
                             !SetShootingDate(clip, record),
                         CLIP_ERR_REPAIR, kSalvageFailed);
    }
    HOLLIN_REFUSE_IF(!SetVideo(clip, record) || !SetAudio(clip, record), CLIP_ERR_REPAIR,
                     kSalvageFailed);
    // The clip's duration comes from the record's minimum duration, while a computed end date uses
    // the maximum one.
    const unsigned long duration =
        record.getDuration(static_cast<unsigned long>(record.mx_ulMinDuration));
    HOLLIN_REFUSE_IF(clip.SetDuration(duration) != CLIP_SUCCESS, CLIP_ERR_REPAIR, kSalvageFailed);
    const long status = SalvageOthers(clip);
    if (status != CLIP_SUCCESS) return status;
    // The thumbnail comes last, and its wide flag is the one GetEssenceInfo stored in the record.
    return SalvageThumbnail(clip, record.mx_bWide);
}

bool CSalvage::KeepsAFrame(CClipImp& clip) {
    std::string videoFile;
    std::vector<std::string> audioFiles;
    std::vector<unsigned long> channels;
    CMxfData record;
    // What cannot be read or asked here the salvage reports itself.
    if (!mx_pEssence || !GetParameter(clip, videoFile, audioFiles, channels, record)) return true;
    return mx_pEssence->KeepsAFrame(videoFile, audioFiles, channels, record);
}

bool CSalvage::binaryUMID(CClipImp& clip, CMxfData& record) {
    std::string text;
    HOLLIN_REFUSE_IF(clip.GetUMID(text) != CLIP_SUCCESS, false, kSalvageFailed);
    // The text form of the UMID is parsed and its basic part copied into the tag as bytes. A text
    // that does not parse gives a null pointer and ends the job.
    std::unique_ptr<CUmid> umid(
        CUmid::GetInstanceBasicText(reinterpret_cast<const unsigned char*>(text.c_str())));
    HOLLIN_REFUSE_IF(!umid, false, kSalvageFailed);
    MXFUMIDTag tag{};
    HOLLIN_REFUSE_IF(!umid->GetBasicUmid(tag.data), false, kSalvageFailed);
    record.SetUMID(tag);
    return true;
}

// The clip's kind picks the service call: long-GOP clips go to the OP1b salvage, the others to the
// plain one. Both get the same arguments and fill the same record.
bool CSalvage::SalvageMxf(CClipImp& clip, CMxfData& record) {
    std::string videoFile;
    std::vector<std::string> audioFiles;
    std::vector<unsigned long> channels;
    if (!GetParameter(clip, videoFile, audioFiles, channels, record)) return false;
    if (!mx_pEssence) return false;
    return clip.IsLongGop()
               ? mx_pEssence->SalvageMxfOp1b(videoFile, audioFiles, channels, record)
               : mx_pEssence->SalvageMxf(videoFile, audioFiles, channels, record);
}

// Fills audioFiles and channels in step, so equal indexes belong together; callers pass both
// empty. With three audio channels, channels becomes 0, 1, 2. One unreadable channel fails the
// whole call and may leave the lists partly filled.
bool CSalvage::GetParameter(CClipImp& clip, std::string& videoFile,
                            std::vector<std::string>& audioFiles,
                            std::vector<unsigned long>& channels, CMxfData& record) {
    if (!GetEssenceInfo(clip, videoFile, record)) return false;
    const unsigned long count = clip.GetAudioChannel();
    for (unsigned long channel = 0; channel < count; ++channel) {
        CAudioGetting audio;
        std::string file;
        if (clip.GetAudioGetting(channel, audio) != CLIP_SUCCESS ||
            audio.GetFileName(file) != CLIP_SUCCESS)
            return false;
        channels.push_back(channel);
        audioFiles.push_back(file);
        // The sample size is read from the first channel alone and stands for all of them.
        // Long-GOP clips leave mx_sAudioKind untouched.
        if (channel == 0 && !clip.IsLongGop()) {
            unsigned long bits = 0;
            if (audio.GetBitsPerSample(bits) != CLIP_SUCCESS) return false;
            record.mx_sAudioKind = bits == 16 ? 2 : 3;
        }
    }
    return true;
}

bool CSalvage::GetEssenceInfo(CClipImp& clip, std::string& videoFile, CMxfData& record) {
    // An empty name is how later steps know that there is no video, so a name left from before
    // must not survive.
    videoFile.clear();
    CVideoGetting video;
    const long found = clip.GetVideoGetting(video);
    // An empty video still has a frame rate worth keeping, but its codec and file name are not
    // asked for, so the clip type is set as one without video.
    if (found == CLIP_SUCCESS || found == CLIP_ERR_EMPTY_VIDEO) {
        unsigned long standard = 0;
        if (video.GetFrameRate(standard) != CLIP_SUCCESS) return false;
        CCodec codec;  // an empty video keeps "no codec", the plain DV type
        if (found == CLIP_SUCCESS) {
            if (video.GetCodec(codec) != CLIP_SUCCESS) return false;
            unsigned long aspect = 0;
            if (video.GetAspectRatio(aspect) == CLIP_SUCCESS) {
                record.mx_bWide = aspect == kWide;
            } else {
                // Without an aspect ratio the codec decides: of the DV family only its
                // 100 Mbit/s member is wide, every newer codec is.
                record.mx_bWide = codec.GetType() == 0   ? false
                                  : codec.GetType() == 1 ? codec.GetClass() > 99
                                                         : true;
            }
            if (video.GetFileName(videoFile) != CLIP_SUCCESS) return false;
        }
        record.SetVideoInfo(standard, codec);
    } else if (found != CLIP_ERR_NOT_SET) {
        return false;
    }
    return record.SetClipType(!videoFile.empty(), clip.GetAudioChannel());
}

// A clip whose video cannot be had for setting is passed over as a success, so sound-only clips
// get through. Otherwise the four values are written in turn, and the first refusal stops the
// rest.
bool CSalvage::SetVideo(CClipImp& clip, const CMxfData& record) {
    CVideoSetting video;
    if (clip.GetVideoSetting(video) != CLIP_SUCCESS) return true;
    return video.SetStartTimecode(record.mx_timecode) == CLIP_SUCCESS &&
           video.SetStartBinaryGroup(static_cast<unsigned long>(record.mx_ulUsersBit)) ==
               CLIP_SUCCESS &&
           video.SetStartByteOffset(static_cast<unsigned long>(record.mx_ulVideoOffset)) ==
               CLIP_SUCCESS &&
           video.SetDataSize(record.mx_ulVideoSize) == CLIP_SUCCESS;
}

// Entries name their clip channel themselves, so their order in the record does not matter. An
// entry for a channel the clip does not give out fails the salvage.
bool CSalvage::SetAudio(CClipImp& clip, const CMxfData& record) {
    for (const CMxfData::AudioEntry& entry : record.mx_vecAudio) {
        CAudioSetting audio;
        if (clip.GetAudioSetting(static_cast<unsigned long>(entry.channel), audio) !=
                CLIP_SUCCESS ||
            audio.SetStartByteOffset(static_cast<unsigned long>(entry.offset)) != CLIP_SUCCESS ||
            audio.SetDataSize(entry.size) != CLIP_SUCCESS)
            return false;
    }
    return true;
}

// No GPS data in the extended UMID is no failure: the clip's place stays as it was. With data, an
// existing place is overwritten and a missing one is created first.
bool CSalvage::SetShootingLocation(CClipImp& clip, const unsigned char* extendedUmid) {
    long altitude = 0;
    double longitude = 0;
    double latitude = 0;
    unsigned long source = 0;
    if (!CUMIDMetadata(extendedUmid).GetGPSData(altitude, longitude, latitude, source))
        return true;
    CShootingLocation place;
    const long found = clip.GetShootingLocation(place);
    if (found == CLIP_ERR_NOT_SET) {
        if (clip.CreateShootingLocation(place) != CLIP_SUCCESS) return false;
    } else if (found != CLIP_SUCCESS) {
        return false;
    }
    return place.SetAltitude(altitude) == CLIP_SUCCESS &&
           place.SetLongitude(longitude) == CLIP_SUCCESS &&
           place.SetLatitude(latitude) == CLIP_SUCCESS && place.SetSource(source) == CLIP_SUCCESS;
}

bool CSalvage::SetShootingDate(CClipImp& clip, const CMxfData& record) {
    CDateTime start;
    CDateTime end;
    // The recorded dates are used only as a pair. If either is missing, both are replaced: the
    // start by the creation date and the end by that start plus the maximum duration, so the two
    // always fit together.
    if (!record.GetStartDate(start) || !record.GetEndDate(end)) {
        if (clip.GetCreationDate(start) != CLIP_SUCCESS) return false;
        if (GetEndDateTime(start, record.mx_ulMaxDuration, record.mx_lMxfVideoStandard, clip,
                           end) != CLIP_SUCCESS)
            return false;
    }
    return clip.SetStartDate(start) == CLIP_SUCCESS && clip.SetEndDate(end) == CLIP_SUCCESS;
}

// Turns frames into whole seconds, adds them to the local start time and splits the sum into a
// date again. The start's offset is reused for the end, so both are in the same local time. Part
// seconds are dropped.
long CSalvage::GetEndDateTime(const CDateTime& start, unsigned long long frames,
                              long long standard, CClipImp& clip, CDateTime& end) {
    tm local{};
    long offset = 0;
    HOLLIN_REFUSE_IF(start.GetLocalTime(local, offset) != 0, CLIP_ERR_REPAIR, kSalvageFailed);
    // The rate as a fraction, so the seconds are an exact integer part.
    unsigned long long rateNum = frameRateOf(standard);
    unsigned long long rateDen = 1;
    CVideoGetting video;
    unsigned long first = 0, second = 0, state = 0;
    const long found = clip.GetVideoGetting(video);
    if ((found == CLIP_SUCCESS || found == CLIP_ERR_EMPTY_VIDEO) &&
        video.GetVFRRatio(first, second, state) == CLIP_SUCCESS) {
        // A variable frame rate replaces the standard's nominal rate, and pulldown then raises it
        // to the rate of the recorded frames. For 24 with the 5/2 case, the fraction is 120/2,
        // which is 60 frames a second.
        rateNum = first;
        unsigned long pulldown = 0;
        if (video.GetPulldown(pulldown) == CLIP_SUCCESS) {
            if (pulldown == 0x40000) rateNum *= 2;
            if (pulldown == 0x80000 || pulldown == 0xC0000) {
                rateNum *= 5;
                rateDen = 2;
            }
        }
    }
    // A ratio whose first value is 0 would lead to a division by zero below.
    HOLLIN_REFUSE_IF(rateNum == 0, CLIP_ERR_REPAIR, kSalvageFailed);
    // For 1800 frames at a nominal 30 with the 1001 scale: 1800 * 1001 / 30000 = 60.06, so 60
    // seconds. The products are taken in 128 bits because a large frame count times 1001 and
    // rateDen can pass 64 bits.
    const unsigned __int128 scale = isThousandOneRate(standard) ? 1001 : 1000;
    const unsigned __int128 seconds = static_cast<unsigned __int128>(frames) * scale * rateDen /
                                      (static_cast<unsigned __int128>(rateNum) * 1000);
    // No calendar reaches this far: the end date cannot be had.
    HOLLIN_REFUSE_IF(seconds > kMaxSeconds, CLIP_ERR_REPAIR, kSalvageFailed);
    // The tm fields count years from 1900 and months from 0, hence the 1900 and the 1. One count
    // of seconds makes every carry come out by itself: 31 December 23:59:50 plus 20 seconds ends
    // on 1 January at 00:00:10 of the next year.
    const long long total =
        (daysFromYearOne(local.tm_year + 1900LL, local.tm_mon + 1, local.tm_mday) * 86400LL +
         local.tm_hour * 3600LL + local.tm_min * 60LL + local.tm_sec) +
        static_cast<long long>(seconds);
    long long year = 0;
    int month = 0;
    int day = 0;
    dateFromYearOne(total / 86400, year, month, day);
    const long long inDay = total % 86400;
    tm result{};
    result.tm_year = static_cast<int>(year - 1900);
    result.tm_mon = month - 1;
    result.tm_mday = day;
    result.tm_hour = static_cast<int>(inDay / 3600);
    result.tm_min = static_cast<int>(inDay / 60 % 60);
    result.tm_sec = static_cast<int>(inDay % 60);
    // A negative value says that it is not known whether daylight saving time holds.
    result.tm_isdst = -1;
    HOLLIN_REFUSE_IF(end.SetLocalTime(result, offset) != 0, CLIP_ERR_REPAIR, kSalvageFailed);
    return CLIP_SUCCESS;
}

// ---- voice memos, proxy and thumbnail

long CSalvage::SalvageOthers(CClipImp& clip) {
    std::list<unsigned long> ids;
    HOLLIN_REFUSE_IF(clip.GetVoiceMemoIDList(ids) != CLIP_SUCCESS, CLIP_ERR_REPAIR,
                     kSalvageFailed);
    // The loop runs over its own list of ids, so deleting a memo from the clip does not disturb
    // it.
    for (unsigned long id : ids) {
        CVoiceMemo memo;
        HOLLIN_REFUSE_IF(clip.GetVoiceMemo(id, memo) != CLIP_SUCCESS, CLIP_ERR_REPAIR,
                         kSalvageFailed);
        const long status = SalvageVoiceMemo(memo);
        // The -1 must be caught before the general failure test, which would otherwise end the
        // salvage for one silent memo.
        if (status == -1) {
            // The memo's file holds no sound: the memo goes instead of failing the salvage.
            HOLLIN_REFUSE_IF(clip.DeleteMemo(id) != CLIP_SUCCESS, CLIP_ERR_REPAIR,
                             kSalvageFailed);
        } else if (status != CLIP_SUCCESS) {
            return status;
        }
    }
    CProxy proxy;
    // A clip without a proxy is done here.
    if (clip.GetProxy(proxy) != CLIP_SUCCESS) return CLIP_SUCCESS;
    // The proxy of an interrupted recording is incomplete: its files are repaired and dropped.
    std::string file;
    // A name that cannot be read is skipped, but a named file that cannot be repaired fails the
    // salvage and leaves the proxy in the clip.
    if (proxy.GetAVFileName(file) == CLIP_SUCCESS) {
        HOLLIN_REFUSE_IF(!FileRepair(file), CLIP_ERR_REPAIR, kSalvageFailed);
    }
    if (proxy.GetRTMFileName(file) == CLIP_SUCCESS) {
        HOLLIN_REFUSE_IF(!FileRepair(file), CLIP_ERR_REPAIR, kSalvageFailed);
    }
    HOLLIN_REFUSE_IF(clip.DeleteProxy() != CLIP_SUCCESS, CLIP_ERR_REPAIR, kSalvageFailed);
    return CLIP_SUCCESS;
}

long CSalvage::SalvageVoiceMemo(IVoiceMemo& memo) {
    std::string file;
    HOLLIN_REFUSE_IF(memo.GetFileName(file) != CLIP_SUCCESS, CLIP_ERR_REPAIR, kSalvageFailed);
    unsigned long rate = 0;
    unsigned long bits = 0;
    HOLLIN_REFUSE_IF(!mx_pEssence || !mx_pEssence->SalvageWave(file, rate, bits), CLIP_ERR_REPAIR,
                     kSalvageFailed);
    // A rate or sample size of 0 means there is no usable sound. The -1 is a private signal to
    // SalvageOthers, not a clip status, and the memo's own values stay unchanged.
    if (rate == 0 || bits == 0) return -1;
    HOLLIN_REFUSE_IF(memo.SetSamplingRate(rate) != CLIP_SUCCESS ||
                         memo.SetBitsPerSample(bits) != CLIP_SUCCESS,
                     CLIP_ERR_REPAIR, kSalvageFailed);
    return CLIP_SUCCESS;
}

// A missing factory or file object counts as a failed repair, so callers need to test only the
// result.
bool CSalvage::FileRepair(const std::string& path) {
    if (!mx_pFactory) return false;
    Held<IFileIO> file(mx_pFactory->GetFileIO(true));
    return file.object && file.object->FileRepair(path.c_str());
}

long CSalvage::SalvageThumbnail(CClipImp& clip, bool wide) {
    CVideoGetting video;
    // No video, an empty one or an empty file name leaves nothing to take a picture from, and the
    // thumbnail step then succeeds without doing anything.
    if (clip.GetVideoGetting(video) != CLIP_SUCCESS) return CLIP_SUCCESS;
    std::string videoFile;
    HOLLIN_REFUSE_IF(video.GetFileName(videoFile) != CLIP_SUCCESS, CLIP_ERR_REPAIR,
                     kSalvageFailed);
    if (videoFile.empty()) return CLIP_SUCCESS;
    CCodec codec;
    HOLLIN_REFUSE_IF(video.GetCodec(codec) != CLIP_SUCCESS, CLIP_ERR_REPAIR, kSalvageFailed);
    CThumbnail thumbnail;
    if (codec.IsAvcIntra()) {
        // An intra-coded clip's thumbnail is not rebuilt; it only needs a frame offset.
        unsigned long offset = 0;
        // Only an existing thumbnail without an offset is changed. A missing one is not created
        // here, and an offset already set is kept.
        if (clip.GetThumbnailImp(thumbnail) == CLIP_SUCCESS &&
            thumbnail.GetFrameOffset(offset) != CLIP_SUCCESS) {
            HOLLIN_REFUSE_IF(thumbnail.SetFrameOffset(0) != CLIP_SUCCESS, CLIP_ERR_REPAIR,
                             kSalvageFailed);
        }
        return CLIP_SUCCESS;
    }
    const long found = clip.GetThumbnailImp(thumbnail);
    // The thumbnail item must exist before the rebuild, which asks it for the name of the file to
    // write.
    if (found == CLIP_ERR_NOT_SET) {
        HOLLIN_REFUSE_IF(clip.CreateThumbnail(thumbnail) != CLIP_SUCCESS, CLIP_ERR_REPAIR,
                         kSalvageFailed);
    } else {
        HOLLIN_REFUSE_IF(found != CLIP_SUCCESS, CLIP_ERR_REPAIR, kSalvageFailed);
    }
    return salvageThumbnail(videoFile, thumbnail, wide, clip.IsLongGop());
}

long CSalvage::salvageThumbnail(const std::string& videoFile, IThumbnail& thumbnail, bool wide,
                                bool longGop) {
    std::string file;
    HOLLIN_REFUSE_IF(thumbnail.GetFileName(file) != CLIP_SUCCESS, CLIP_ERR_REPAIR,
                     kSalvageFailed);
    HOLLIN_REFUSE_IF(!mx_pEssence || !mx_pEssence->SalvageThumbnail(file, videoFile, wide, longGop),
                     CLIP_ERR_REPAIR, kSalvageFailed);
    // The item's values are set only once the picture has been rebuilt. The offset is 0, and the
    // size is 80 by 45 (16:9) for long-GOP clips and 80 by 60 (4:3) for the others; wide goes to
    // the service only.
    HOLLIN_REFUSE_IF(thumbnail.SetFrameOffset(0) != CLIP_SUCCESS ||
                         thumbnail.SetWidth(80) != CLIP_SUCCESS ||
                         thumbnail.SetHeight(longGop ? 45 : 60) != CLIP_SUCCESS,
                     CLIP_ERR_REPAIR, kSalvageFailed);
    return CLIP_SUCCESS;
}

// ---- the duration reset

long CSalvage::ResetDuration(CClipImp& clip, unsigned long duration) {
    CMxfData record;
    HOLLIN_REFUSE_IF(!binaryUMID(clip, record), CLIP_ERR_RESET_DURATION, kResetFailed);
    std::string videoFile;
    std::vector<std::string> audioFiles;
    std::vector<unsigned long> channels;
    HOLLIN_REFUSE_IF(!GetParameter(clip, videoFile, audioFiles, channels, record),
                     CLIP_ERR_RESET_DURATION, kResetFailed);
    HOLLIN_REFUSE_IF(!mx_pEssence || !mx_pEssence->ResetDuration(videoFile, audioFiles, channels,
                                                                 duration, record),
                     CLIP_ERR_RESET_DURATION, kResetFailed);
    HOLLIN_REFUSE_IF(clip.SetDuration(duration) != CLIP_SUCCESS, CLIP_ERR_RESET_DURATION,
                     kResetFailed);
    return CLIP_SUCCESS;
}

}  // namespace kivo_middle_clip_manager
