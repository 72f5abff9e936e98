// The clip list of one contents tree, its clip numbers and the reservation of new clips.
#include "LocationImp.h"

#include <hollin/clip_play_info.h>
#include <hollin/clip_status.h>
#include <hollin/location_manager.h>

#include "AsciiText.h"
#include "ClipLocation.h"
#include "ClipLog.h"
#include "HeldObject.h"

#include <wendal/file_io.h>

#include <sys/stat.h>

#include <iterator>

namespace kivo_middle_clip_manager {

namespace {

// Clips found by the scan beyond this many get no record. Their names and numbers are still
// remembered, so a new clip does not take them.
constexpr unsigned long kMaxListedClips = 1000;
// Compared with `>` before the new clip is added: with 999 clips one more is accepted, with 1000
// it is refused.
constexpr unsigned long kMaxClipsOnRoot = 999;
// Applies to left and right locations, where a pair of clips takes two numbers 1000 apart. The
// search for a number stops once more than 4999 different numbers are in use.
constexpr unsigned long kMax3DNumbers = 4999;
// Bounds the search in Rename, which would otherwise go on for as long as the mapper keeps
// offering names that are taken.
constexpr unsigned long kMaxRenameTries = 1000;

}  // namespace

// Opens an operation on the clip `name` found by `finder`: refused while unloaded or when no
// such clip is held, with the record written under the calling operation's name.
#define HOLLIN_FIND_CLIP(clip, name, finder, message)                        \
    HOLLIN_REFUSE_IF(mx_bUnloaded, CLIP_ERR_ACCESS, "Can't access object."); \
    CClipLocation* clip = finder(name);                                      \
    HOLLIN_REFUSE_IF(!clip, CLIP_ERR_NOT_SET, message, name.c_str())

// Declares the local `clip` and can return from the calling method, so it belongs at the top of a
// method that returns a status. It expands to several statements and cannot be the body of an `if`
// without braces. Because it returns early, output arguments are untouched when the clip is not
// found. Both committed and reserved clips are accepted.
#define HOLLIN_CLIP(clip, name) \
    HOLLIN_FIND_CLIP(clip, name, findClip, "Clip doesn't exist(ClipName = %s).")

// The object is not usable until Load has run: the file mapper is null, and GetFormerPartOfName
// and the number methods use it without a test.
CLocationImp::CLocationImp()
    : mx_bHasCreationNumber(false),
      mx_ulCreationNumber(0),
      mx_bUnloaded(false),
      mx_pFileIOFactory(nullptr),
      mx_eRightLeft(NONE),
      mx_pFileMapper(nullptr),
      mx_pClipCount(nullptr) {}

// The clip records were built with the factory and mapper pointers, so they go first and those two
// after them. mx_pClipCount is borrowed from whoever called Load and is left alone.
CLocationImp::~CLocationImp() {
    for (ClipMap* map : {&mx_mapClipLocation, &mx_mapCreatingClipLocation}) {
        for (auto& entry : *map) delete entry.second;
    }
    if (mx_pFileIOFactory) mx_pFileIOFactory->Release();
    delete mx_pFileMapper;
}

// Looks among the committed clips first and then among the reserved ones. A clip that was scanned
// but not listed has no record, so its name gives a null pointer here.
CClipLocation* CLocationImp::findClip(const std::string& name) {
    auto found = mx_mapClipLocation.find(name);
    if (found != mx_mapClipLocation.end()) return found->second;
    return findCreatingClip(name);
}

CClipLocation* CLocationImp::findCreatingClip(const std::string& name) {
    auto found = mx_mapCreatingClipLocation.find(name);
    return found == mx_mapCreatingClipLocation.end() ? nullptr : found->second;
}

// Appends the committed names in map order, the order that GetClipName's index follows. Reserved
// and unlisted clips are left out.
long CLocationImp::GetClipNameList(std::vector<std::string>& names) {
    HOLLIN_REFUSE_IF(mx_bUnloaded, CLIP_ERR_ACCESS, "Can't access object.");
    for (const auto& entry : mx_mapClipLocation) names.push_back(entry.first);
    return CLIP_SUCCESS;
}

// Unloaded reads as 0, because the return value has no room for a status.
unsigned long CLocationImp::GetClipCount() {
    HOLLIN_REFUSE_IF(mx_bUnloaded, 0, "Can't access object.");
    return static_cast<unsigned long>(mx_mapClipLocation.size());
}

// The index is a position in the ordered map, not a lasting key: a commit, a deletion or a rename
// of a committed clip can shift the positions after it. Each call walks from the beginning, so
// reading a whole list is cheaper with GetClipNameList.
long CLocationImp::GetClipName(unsigned long index, std::string& name) {
    HOLLIN_REFUSE_IF(mx_bUnloaded, CLIP_ERR_ACCESS, "Can't access object.");
    HOLLIN_REFUSE_IF(index >= mx_mapClipLocation.size(), CLIP_ERR_INVALID_ARG,
                     "ClipIndex is too large(ClipIndex = %lu, ClipCount = %u).", index,
                     static_cast<unsigned>(mx_mapClipLocation.size()));
    name = std::next(mx_mapClipLocation.begin(), static_cast<long>(index))->first;
    return CLIP_SUCCESS;
}

// Works on the text of the name through the mapper, so the clip need not exist. A file mapper must
// be there, which means Load has been called.
long CLocationImp::GetFormerPartOfName(const std::string& name, std::string& part) {
    part = mx_pFileMapper->GetFormerPartOfName(name);
    return CLIP_SUCCESS;
}

long CLocationImp::GetClipFileName(const std::string& name, std::string& path) {
    HOLLIN_CLIP(clip, name);
    clip->GetClipPath(path);
    return CLIP_SUCCESS;
}

long CLocationImp::GetClip2ndFileName(const std::string& name, std::string& path) {
    HOLLIN_CLIP(clip, name);
    clip->GetClip2ndPath(path);
    return CLIP_SUCCESS;
}

long CLocationImp::GetVideoFileName(const std::string& name, std::string& path) {
    HOLLIN_CLIP(clip, name);
    return clip->GetVideoPath(path);
}

long CLocationImp::GetAudioChannel(const std::string& name, unsigned long& channels) {
    HOLLIN_CLIP(clip, name);
    channels = clip->GetAudioChannel();
    return CLIP_SUCCESS;
}

long CLocationImp::GetAudioFileName(const std::string& name, unsigned long channel,
                                    std::string& path) {
    HOLLIN_CLIP(clip, name);
    return clip->GetAudioPath(channel, path);
}

long CLocationImp::GetVoiceMemoIDList(const std::string& name, std::list<unsigned long>& ids) {
    HOLLIN_CLIP(clip, name);
    clip->GetVoiceMemoIDList(ids);
    return CLIP_SUCCESS;
}

long CLocationImp::GetVoiceFileName(const std::string& name, unsigned long memo,
                                    std::string& path) {
    HOLLIN_CLIP(clip, name);
    return clip->GetVoicePath(memo, path);
}

long CLocationImp::GetThumbnailFileName(const std::string& name, std::string& path) {
    HOLLIN_CLIP(clip, name);
    return clip->GetThumbnailPath(path);
}

long CLocationImp::GetProxyAVFileName(const std::string& name, std::string& path) {
    HOLLIN_CLIP(clip, name);
    return clip->GetProxyAVPath(path);
}

long CLocationImp::GetProxyRTMFileName(const std::string& name, std::string& path) {
    HOLLIN_CLIP(clip, name);
    return clip->GetProxyRTMPath(path);
}

// Video and audio files can be added only while the clip is a reservation. A committed clip is not
// found by findCreatingClip and gives CLIP_ERR_NOT_SET, whereas voice memos, thumbnails and
// proxies below accept both kinds.
long CLocationImp::CreateVideoFileName(const std::string& name) {
    HOLLIN_FIND_CLIP(clip, name, findCreatingClip, "CreatingClip doesn't exist(ClipName = %s).");
    return clip->CreateVideoFileName();
}

long CLocationImp::CreateAudioFileName(const std::string& name, unsigned long channel) {
    HOLLIN_FIND_CLIP(clip, name, findCreatingClip, "CreatingClip doesn't exist(ClipName = %s).");
    return clip->CreateAudioFileName(channel);
}

long CLocationImp::CreateVoiceFileName(const std::string& name, unsigned long memo) {
    HOLLIN_CLIP(clip, name);
    return clip->CreateVoiceFileName(memo);
}

long CLocationImp::CreateThumbnailFileName(const std::string& name) {
    HOLLIN_CLIP(clip, name);
    return clip->CreateThumbnailFileName();
}

long CLocationImp::CreateProxyFileName(const std::string& name, unsigned long format) {
    HOLLIN_CLIP(clip, name);
    return clip->CreateProxyFileName(format);
}

long CLocationImp::SetProxyFileFormat(const std::string& name, unsigned long format) {
    HOLLIN_CLIP(clip, name);
    return clip->SetProxyFileFormat(format);
}

long CLocationImp::DeleteVoice(const std::string& name, unsigned long memo) {
    HOLLIN_CLIP(clip, name);
    return clip->DeleteVoice(memo);
}

long CLocationImp::DeleteThumbnail(const std::string& name) {
    HOLLIN_CLIP(clip, name);
    return clip->DeleteThumbnail();
}

long CLocationImp::DeleteProxy(const std::string& name) {
    HOLLIN_CLIP(clip, name);
    return clip->DeleteProxy();
}

long CLocationImp::GetTempClipFileName(const std::string& name, std::string& path) {
    HOLLIN_CLIP(clip, name);
    clip->GetTempClipPath(path);
    return CLIP_SUCCESS;
}

long CLocationImp::RenameTempClipFile(const std::string& name, bool flag) {
    HOLLIN_CLIP(clip, name);
    return clip->RenameTempClipFile(flag);
}

long CLocationImp::DeleteTempClipFile(const std::string& name) {
    HOLLIN_CLIP(clip, name);
    return clip->DeleteTempClipFile();
}

long CLocationImp::IsTempClipFile(const std::string& name, bool& temp) {
    HOLLIN_CLIP(clip, name);
    temp = clip->IsTempClipFile();
    return CLIP_SUCCESS;
}

long CLocationImp::FileRepair(const std::string& name) {
    HOLLIN_CLIP(clip, name);
    return clip->FileRepair();
}

long CLocationImp::GetPlayInfo(const std::string& name, ClipPlayInfo& info) {
    HOLLIN_CLIP(clip, name);
    clip->GetPlayInfo(info);
    return CLIP_SUCCESS;
}

// Adds up the sizes of the clip's files as the file system reports them. `bytes` is reset only
// after the file list was obtained, so it keeps its old value on an early return.
long CLocationImp::GetSize(const std::string& name, unsigned long long& bytes) {
    HOLLIN_CLIP(clip, name);
    std::vector<std::string> files;
    const long status = clip->GetFiles(files);
    if (status != CLIP_SUCCESS) return status;
    // A one-file clip lists its file as clip and as video file: count each file once.
    std::set<std::string> counted;
    bytes = 0;
    // The factory hands out one object for all the queries, and Held gives it back on leaving the
    // method.
    Held<IFileIO> file(mx_pFileIOFactory->GetFileIO(true));
    for (const std::string& path : files) {
        struct stat info {};
        // A file whose size cannot be read adds nothing and does not fail the call. Without a file
        // object the result is 0 with CLIP_SUCCESS.
        if (!counted.insert(path).second || !file.object) continue;
        if (file.object->Stat(path.c_str(), &info)) {
            bytes += static_cast<unsigned long long>(info.st_size);
        }
    }
    return CLIP_SUCCESS;
}

// Checks the arguments before touching any member, then scans the tree at `path` and works out the
// first creation number. An object that was unloaded cannot be loaded again. `counter` may be
// null, in which case the limit is taken from this location's own clips.
long CLocationImp::Load(const std::string& path, IFileIOFactory* factory, RightLeft side,
                        unsigned long format, ClipCount* counter) {
    HOLLIN_REFUSE_IF(mx_bUnloaded, CLIP_ERR_ACCESS, "Can't access object.");
    HOLLIN_REFUSE_IF(path.empty(), CLIP_ERR_INVALID_ARG, "Argument is null string.");
    HOLLIN_REFUSE_IF(!factory, CLIP_ERR_NULL_POINTER, "Argument is NULL pointer.");
    HOLLIN_REFUSE_IF(format > 1, CLIP_ERR_INVALID_ARG, "Invalid argument(arg = %lu).", format);
    mx_eRightLeft = side;
    if (mx_pFileIOFactory) mx_pFileIOFactory->Release();
    // The location keeps its own clone, which the destructor releases, so it does not rely on how
    // long the caller keeps `factory`.
    mx_pFileIOFactory = factory->Clone();
    delete mx_pFileMapper;
    mx_pFileMapper = new CFileMapper(path, format);
    mx_pClipCount = counter;
    // Scan reports what it finds through the Notify methods of this object. Factory and mapper
    // have to be in place by now, because NotifyClip hands both to the new records.
    if (!mx_pFileMapper->Scan(mx_pFileIOFactory, *this)) return CLIP_ERR_SCAN;
    for (auto& entry : mx_mapClipLocation) entry.second->SetExisting();
    // With no number in use, numbering starts at 1. Otherwise the search starts at the highest
    // number in use: with 1, 2 and 7 taken and a maximum above 7, the next clip of a location
    // without a side gets 8, and the gap from 3 to 6 is left for later.
    if (mx_mapClipNumber.empty()) {
        mx_ulCreationNumber = 1;
        mx_bHasCreationNumber = true;
    } else {
        // `next` starts as the current value because GetUnusedNumber leaves its output alone on
        // failure; the creation number then stays as it was and mx_bHasCreationNumber tells that
        // it must not be used.
        unsigned long next = static_cast<unsigned long>(mx_ulCreationNumber);
        mx_bHasCreationNumber =
            GetUnusedNumber(static_cast<unsigned long>(mx_mapClipNumber.rbegin()->first), next);
        mx_ulCreationNumber = next;
    }
    return CLIP_SUCCESS;
}

// Just sets the mark that the other methods test. The records, the factory and the mapper stay
// until the last reference is released and the destructor runs.
long CLocationImp::Unload() {
    mx_bUnloaded = true;
    return CLIP_SUCCESS;
}

long CLocationImp::GetRightLeft(RightLeft& side) {
    HOLLIN_REFUSE_IF(mx_bUnloaded, CLIP_ERR_ACCESS, "Can't access object.");
    side = mx_eRightLeft;
    return CLIP_SUCCESS;
}

bool CLocationImp::IsOneFile() {
    return mx_pFileMapper && mx_pFileMapper->IsOneFile();
}

// Scan notifications.

bool CLocationImp::NotifyClip(const std::string& name, unsigned long number, bool oneFile) {
    // A name reported twice (two spellings on a case-sensitive medium) keeps its first record.
    if (mx_mapClipLocation.count(name) || mx_setUnlistedClipName.count(name)) return true;
    // Counted before the limit is looked at, so the number of an unlisted clip is taken as well
    // and is not given to a new one.
    countNumber(number);
    if (mx_mapClipLocation.size() >= kMaxListedClips) {
        mx_setUnlistedClipName.insert(name);
        return true;
    }
    auto* clip = new CClipLocation(name, mx_pFileIOFactory, mx_pFileMapper);
    mx_mapClipLocation[name] = clip;
    // One file holds the whole clip here, so its video and thumbnail are marked along with it.
    if (oneFile) {
        clip->SetVideo();
        clip->SetThumbnail();
    }
    return true;
}

// Finds the record for a file that belongs to a clip. Without one, the name is remembered as
// unlisted and its number counted once; further files of the same name do not count it again.
// Since NotifyClip ignores names already in that set, the scan has to report a clip before its
// other files, or the clip would stay unlisted.
CClipLocation* CLocationImp::scannedClip(const std::string& name, unsigned long number) {
    auto found = mx_mapClipLocation.find(name);
    if (found != mx_mapClipLocation.end()) return found->second;
    if (mx_setUnlistedClipName.insert(name).second) countNumber(number);
    return nullptr;
}

bool CLocationImp::NotifyAudio(const std::string& name, unsigned long number,
                               unsigned long channel) {
    if (CClipLocation* clip = scannedClip(name, number)) clip->AddAudioChannel(channel);
    return true;
}

bool CLocationImp::NotifyVoiceMemo(const std::string& name, unsigned long number,
                                   unsigned long memo) {
    if (CClipLocation* clip = scannedClip(name, number)) clip->SetVoiceMemo(memo);
    return true;
}

bool CLocationImp::NotifyThumbnail(const std::string& name, unsigned long number) {
    if (CClipLocation* clip = scannedClip(name, number)) clip->SetThumbnail();
    return true;
}

bool CLocationImp::NotifyProxy(const std::string& name, unsigned long number, bool isAV,
                               unsigned long format) {
    // The AV proxy comes with a format, while the RTM proxy is just noted as present.
    if (CClipLocation* clip = scannedClip(name, number)) {
        if (isAV) {
            clip->SetProxyAV(format);
        } else {
            clip->SetProxyRTM();
        }
    }
    return true;
}

bool CLocationImp::NotifyVideo(const std::string& name, unsigned long number) {
    if (CClipLocation* clip = scannedClip(name, number)) clip->SetVideo();
    return true;
}

// Clip numbers.

void CLocationImp::countNumber(unsigned long number) {
    // The map value says how many names share the number, and the first use creates the entry. The
    // map's size is therefore the count of different numbers in use.
    ++mx_mapClipNumber[number];
}

void CLocationImp::uncountNumber(unsigned long number) {
    auto found = mx_mapClipNumber.find(number);
    if (found == mx_mapClipNumber.end()) return;
    // An entry is removed when it reaches 0 and not kept, since size() and rbegin() are read as
    // the amount of numbers in use and the highest of them.
    if (--found->second == 0) mx_mapClipNumber.erase(found);
}

// Gives back the number of a clip that goes away. The creation number changes only if the numbers
// had been used up: then the freed one is the sole candidate. In other cases the current creation
// number still holds. A number shared by two names stays in use until both are gone.
void CLocationImp::releaseNumber(const std::string& name) {
    unsigned long number = 0;
    if (!mx_pFileMapper->GetClipNumberFromClipName(name, number)) return;
    if (!mx_mapClipNumber.count(number)) return;
    // Has to be read before uncountNumber, which makes the map smaller.
    const bool wasFull = mx_mapClipNumber.size() == mx_pFileMapper->GetMaxClipNumber(false);
    uncountNumber(number);
    if (!mx_mapClipNumber.count(number) && wasFull) {
        mx_ulCreationNumber = number;
        mx_bHasCreationNumber = true;
    }
}

// The count of committed clips covers the whole root when a counter was given, and this location
// alone otherwise. The reservations added to it are those of this location.
bool CLocationImp::isOverMaxClip() {
    const unsigned long committed = mx_pClipCount
                                        ? mx_pClipCount->GetCount()
                                        : static_cast<unsigned long>(mx_mapClipLocation.size());
    return committed + mx_mapCreatingClipLocation.size() > kMaxClipsOnRoot;
}

// Fits a wanted number to the side. A left location uses the even thousands and leaves the odd
// ones to its right partner, so 2500 stays 2500 but 1234 becomes 2000. A number above the maximum
// starts over at 1.
unsigned long CLocationImp::getUsableNumber(unsigned long number) {
    const bool left = mx_eRightLeft == LEFT;
    if (number > mx_pFileMapper->GetMaxClipNumber(left)) return 1;
    if (!left || (number / 1000) % 2 == 0) return number;
    return (number / 1000 + 1) * 1000;
}

// Finds the first usable number strictly between two numbers. Between 5 and 8 that is 6; between 5
// and 6 there is none. `number` is written only on success.
bool CLocationImp::getNextNumber(unsigned long low, unsigned long high, unsigned long& number) {
    if (high < low + 2) return false;
    unsigned long next = low + 1;
    // A left location skips an odd thousand as a whole: after 999 comes 1000, which is odd, so
    // (999 + 1001) / 1000 * 1000 gives 2000. If that is not below `high`, the gap holds nothing
    // for this side.
    if (mx_eRightLeft == LEFT && (next / 1000) % 2 == 1) next = ((low + 1001) / 1000) * 1000;
    if (next >= high) return false;
    number = next;
    return true;
}

// Walks neighbouring pairs of used numbers, starting at `from` and going on while the lower one is
// below `until`. With 1, 2 and 5 in use the pair 2 and 5 yields 3. The highest number has no upper
// neighbour, so the space above it is the caller's business.
bool CLocationImp::nextInGaps(std::map<unsigned long long, unsigned long long>::const_iterator from,
                              unsigned long until, unsigned long max, unsigned long& number) {
    for (auto at = from; at != mx_mapClipNumber.end() && at->first < until; ++at) {
        auto above = std::next(at);
        if (above == mx_mapClipNumber.end()) break;
        unsigned long gap = 0;
        // A gap above the highest number this side gives out (one beside a free-form
        // long-GOP name's 0xFFFFFFFF) is no clip number.
        if (getNextNumber(static_cast<unsigned long>(at->first),
                          static_cast<unsigned long>(above->first), gap) &&
            gap <= max) {
            number = gap;
            return true;
        }
    }
    return false;
}

// Searches upwards from `start` and then wraps round. With 1, 2 and 5 in use and no side, a start
// of 2 gives 3 and a start of 5 gives 6. If 5 were the maximum, the search would go back to the
// beginning and give 3. `start` is passed by value, so callers may use the same variable for both
// arguments.
bool CLocationImp::GetUnusedNumber(unsigned long start, unsigned long& number) {
    const unsigned long used = static_cast<unsigned long>(mx_mapClipNumber.size());
    if (used >= mx_pFileMapper->GetMaxClipNumber(false)) return false;
    if (mx_eRightLeft != NONE && used > kMax3DNumbers) return false;
    const unsigned long max = mx_pFileMapper->GetMaxClipNumber(mx_eRightLeft == LEFT);
    const unsigned long first = getUsableNumber(start);
    auto at = mx_mapClipNumber.find(first);
    // A free start is the answer itself, so a number below the highest used one can be chosen
    // directly.
    if (at == mx_mapClipNumber.end()) {
        number = first;
        return true;
    }
    if (nextInGaps(at, ~0UL, max, number)) return true;
    const unsigned long greatest = static_cast<unsigned long>(mx_mapClipNumber.rbegin()->first);
    // The upper bound is exclusive, hence `max + 1`: with the highest used number one below the
    // maximum, the maximum itself can still be given out.
    if (greatest < max) return getNextNumber(greatest, max + 1, number);
    if (!mx_mapClipNumber.count(1)) {
        number = 1;
        return true;
    }
    return nextInGaps(mx_mapClipNumber.begin(), first, max, number);
}

// Looks for a left number whose partner, 1000 higher, is free in `right`. If left 2000 is wanted
// but right 3000 is taken, the right side offers 3001, the left moves to 2001, and the pair fits.
// `start` is taken to be free on this side already; the creation number meets that.
bool CLocationImp::getUnusedNumber(unsigned long start, ILocation& right, unsigned long& number) {
    const unsigned long maxAll = mx_pFileMapper->GetMaxClipNumber(false);
    if (mx_mapClipNumber.size() >= maxAll) return false;
    unsigned long left = start;
    // Bounds the search by the count of numbers still unused. The test above has made sure that
    // the subtraction does not go below zero.
    for (unsigned long tries = maxAll - mx_mapClipNumber.size(); tries > 0; --tries) {
        unsigned long free = 0;
        if (!right.GetUnusedNumber(left + 1000, free)) return false;
        if (free == left + 1000) {
            number = left;
            return true;
        }
        // An offer up to 3000 sends the left side to 2000, the first number of its next even
        // thousand. Left 1 with right 1001 taken gets the offer 1002, goes on to 2000 and asks for
        // 3000 in the next round.
        left = free <= 3000 ? 2000 : free - 1000;
        if (!GetUnusedNumber(left, left)) return false;
        if (free == left + 1000) {
            number = left;
            return true;
        }
    }
    return false;
}

// Reservations.

bool CLocationImp::IsUsedClipName(const std::string& name) const {
    // Unlisted clips count as well: they have files on the medium though no record here, and a new
    // clip of the same name would collide with them.
    return mx_mapClipLocation.count(name) || mx_mapCreatingClipLocation.count(name) ||
           mx_setUnlistedClipName.count(name);
}

bool CLocationImp::isAcceptableName(const std::string& name) const {
    // The name becomes part of file paths, so a separator, a NUL and the two directory names are
    // refused. The explicit length of 2 is needed to get the NUL into the search set; without it
    // the string would end after the slash.
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string("/\0", 2)) != std::string::npos) {
        return false;
    }
    // Outside the one-file layout the mapper's own naming rule decides. In the one-file layout
    // names are free-form, and each character has to pass isGraphic.
    if (!mx_pFileMapper->IsOneFile()) return mx_pFileMapper->IsValidClipName(name);
    for (char c : name) {
        if (!isGraphic(c)) return false;
    }
    return true;
}

// Makes a reservation: a record among the creating clips plus a counted number. Commit later moves
// the record, and Cancel or ClipDeleted takes both back. The name must not be reserved already,
// since the assignment would replace the pointer to the earlier record.
void CLocationImp::CreateClipLocation(const std::string& name, unsigned long number) {
    mx_mapCreatingClipLocation[name] = new CClipLocation(name, GetFileIOFactory(), mx_pFileMapper);
    countNumber(number);
}

// The common conditions for reserving a clip. `function` is the name of the public method, so that
// the log shows it and not this helper. Making the proxy directory comes last because it changes
// the medium, which should not happen for a request that is refused anyway.
long CLocationImp::checkNewClip(const char* function, const unsigned char* umid,
                                bool proxyFolder) {
    HOLLIN_REFUSE_AT(function, mx_bUnloaded, CLIP_ERR_ACCESS, "Can't access object.");
    HOLLIN_REFUSE_AT(function, isOverMaxClip(), CLIP_ERR_MAX_COUNT, "Can't create exceeding max.");
    HOLLIN_REFUSE_AT(function, !mx_bHasCreationNumber, CLIP_ERR_NO_NUMBER,
                     "All clip number is already used.");
    HOLLIN_REFUSE_AT(function, !umid, CLIP_ERR_NULL_POINTER, "Argument is NULL pointer.");
    HOLLIN_REFUSE_AT(function, proxyFolder && !mx_pFileMapper->MakeProxyDir(mx_pFileIOFactory),
                     CLIP_ERR_MAKE_DIR, "Fail to make proxy directory.");
    return CLIP_SUCCESS;
}

// `name` is input and output. An empty name asks for a generated one; an acceptable, unused name
// is taken as it is. A name already in use is no error: the clip gets a generated name, so the
// caller has to read `name` back.
long CLocationImp::CreateClip(const unsigned char* umid, std::string& name) {
    const long status = checkNewClip(__func__, umid, true);
    if (status != CLIP_SUCCESS) return status;
    HOLLIN_REFUSE_IF(!name.empty() && !isAcceptableName(name), CLIP_ERR_INVALID_ARG,
                     "Invalid argument.");
    std::string newName = name;
    unsigned long number = 0;
    if (newName.empty() || IsUsedClipName(newName)) {
        number = static_cast<unsigned long>(mx_ulCreationNumber);
        mx_pFileMapper->GetNewClipName(number, umid, newName);
    } else {
        number = mx_pFileMapper->GetClipNumber(newName);
    }
    CreateClipLocation(newName, number);
    unsigned long next = static_cast<unsigned long>(mx_ulCreationNumber);
    // The search starts at the old creation number. If that one was just used, the next free one
    // follows; if the caller's own name carried another number, the old one is still free and is
    // kept.
    mx_bHasCreationNumber = GetUnusedNumber(next, next);
    mx_ulCreationNumber = next;
    name = newName;
    return CLIP_SUCCESS;
}

// Reserves a clip of one name in both locations, asking the second one first. Even when the second
// location fails, the clip is reserved here and `name` is set; the status CLIP_ERR_SUB_MEDIA then
// tells that the partner is missing. The caller still has to commit or cancel the clip in that
// case.
long CLocationImp::CreateClip(const unsigned char* umid, ILocation& second, std::string& name) {
    long status = checkNewClip(__func__, umid, true);
    if (status != CLIP_SUCCESS) return status;
    const unsigned long creation = static_cast<unsigned long>(mx_ulCreationNumber);
    const unsigned long maxAll = mx_pFileMapper->GetMaxClipNumber(false);
    std::string newName;
    mx_pFileMapper->GetNewClipName(creation, umid, newName);
    const std::string firstName = newName;
    unsigned long number = creation;
    for (;;) {
        const long answer = second.CreateNamedClip(newName);
        if (answer == CLIP_SUCCESS) {
            status = CLIP_SUCCESS;
            break;
        }
        // Only a name collision is worth another number. Other answers would be the same for the
        // next name, so the loop ends with the name reached so far.
        if (answer != CLIP_ERR_EXISTS) {
            status = CLIP_ERR_SUB_MEDIA;
            break;
        }
        // Past the maximum the count goes on at 1. The call below then moves to a number that is
        // free here; should it fail, `number` keeps its value and the loop still advances by one.
        number = number + 1 > maxAll ? 1 : number + 1;
        GetUnusedNumber(number, number);
        if (number == creation) {
            // Back at the first number: the clip keeps the name made for it, so its name and
            // its counted number agree.
            newName = firstName;
            HOLLIN_LOG_ERROR("Fail to create clip in submedia.");
            status = CLIP_ERR_SUB_MEDIA;
            break;
        }
        const std::string former = mx_pFileMapper->GetFormerPartOfName(number);
        // Replaces just the leading part that carries the number and keeps the rest of the name.
        // This relies on that part having the same length for each number.
        newName.replace(0, former.size(), former);
    }
    CreateClipLocation(newName, number);
    unsigned long next = static_cast<unsigned long>(mx_ulCreationNumber);
    mx_bHasCreationNumber = GetUnusedNumber(number, next);
    mx_ulCreationNumber = next;
    name = newName;
    return status;
}

// Reserves the left clip alone; `right` is asked for free numbers but gets no reservation here.
// The chosen number leaves its partner, 1000 higher, free for the right clip. No proxy directory
// is made.
long CLocationImp::Create3DLeftClip(const unsigned char* umid, ILocation& right,
                                    std::string& name) {
    const long status = checkNewClip(__func__, umid, false);
    if (status != CLIP_SUCCESS) return status;
    unsigned long number = 0;
    HOLLIN_REFUSE_IF(
        !getUnusedNumber(static_cast<unsigned long>(mx_ulCreationNumber), right, number),
        CLIP_ERR_NO_NUMBER, "All clip number is already used.");
    mx_ulCreationNumber = number;
    std::string newName;
    mx_pFileMapper->GetNewClipName(number, umid, newName);
    CreateClipLocation(newName, number);
    unsigned long next = number;
    mx_bHasCreationNumber = GetUnusedNumber(next, next);
    mx_ulCreationNumber = next;
    name = newName;
    return CLIP_SUCCESS;
}

// Reserves exactly the given name or fails, without falling back to a generated one.
// CLocationImp::CreateClip calls it on the second location and tries further names on
// CLIP_ERR_EXISTS, so that answer is returned without a log entry.
long CLocationImp::CreateNamedClip(const std::string& name) {
    HOLLIN_REFUSE_IF(mx_bUnloaded, CLIP_ERR_ACCESS, "Can't access object.");
    HOLLIN_REFUSE_IF(isOverMaxClip(), CLIP_ERR_MAX_COUNT, "Can't create exceeding max.");
    HOLLIN_REFUSE_IF(!isAcceptableName(name), CLIP_ERR_INVALID_ARG, "Invalid argument.");
    if (IsUsedClipName(name)) return CLIP_ERR_EXISTS;
    HOLLIN_REFUSE_IF(!mx_pFileMapper->MakeProxyDir(mx_pFileIOFactory), CLIP_ERR_MAKE_DIR,
                     "Fail to make proxy directory.");
    const unsigned long number = mx_pFileMapper->GetClipNumber(name);
    CreateClipLocation(name, number);
    unsigned long next = static_cast<unsigned long>(mx_ulCreationNumber);
    // Continues from the number in the given name, so the numbers generated here follow on from
    // those of the location that chose the name.
    mx_bHasCreationNumber = GetUnusedNumber(number, next);
    mx_ulCreationNumber = next;
    return CLIP_SUCCESS;
}

// A number of 0 or above the maximum is ignored and still answered with CLIP_SUCCESS. A used
// number moves on to a free one: with 1, 2 and 5 in use and no side, asking for 2 sets 3.
long CLocationImp::SetCreationNumber(unsigned long number) {
    HOLLIN_REFUSE_IF(mx_bUnloaded, CLIP_ERR_ACCESS, "Can't access object.");
    if (number == 0 || number > mx_pFileMapper->GetMaxClipNumber(false)) return CLIP_SUCCESS;
    unsigned long next = static_cast<unsigned long>(mx_ulCreationNumber);
    if (GetUnusedNumber(number, next)) mx_ulCreationNumber = next;
    return CLIP_SUCCESS;
}

// Commit, cancel and deletion.

long CLocationImp::Commit(const std::string& name) {
    HOLLIN_REFUSE_IF(mx_bUnloaded, CLIP_ERR_ACCESS, "Can't access object.");
    auto committed = mx_mapClipLocation.find(name);
    // A clip that is already committed can be committed again for later changes; its record stays
    // where it is.
    if (committed != mx_mapClipLocation.end()) return committed->second->Commit();
    auto creating = mx_mapCreatingClipLocation.find(name);
    HOLLIN_REFUSE_IF(creating == mx_mapCreatingClipLocation.end(), CLIP_ERR_NOT_SET,
                     "Clip doesn't exist(ClipName = %s).", name.c_str());
    CClipLocation* clip = creating->second;
    const long status = clip->Commit();
    // The record moves to the committed clips whatever the status was, so the clip is listed from
    // now on and a failed commit can be repeated through the branch above. Its number stays
    // counted.
    mx_mapCreatingClipLocation.erase(creating);
    mx_mapClipLocation[name] = clip;
    return status;
}

// For a committed clip this passes the cancel on to the record, and the clip stays listed. A
// reservation disappears altogether, with its number given back.
long CLocationImp::Cancel(const std::string& name) {
    if (mx_bUnloaded) return CLIP_ERR_ACCESS;
    auto committed = mx_mapClipLocation.find(name);
    if (committed != mx_mapClipLocation.end()) return committed->second->Cancel();
    auto creating = mx_mapCreatingClipLocation.find(name);
    if (creating == mx_mapCreatingClipLocation.end()) return CLIP_ERR_NOT_SET;
    releaseNumber(name);
    CClipLocation* clip = creating->second;
    // The record has to do its own cancel before it is deleted. Its status is returned, but the
    // reservation is gone even if that failed.
    const long status = clip->Cancel();
    delete clip;
    mx_mapCreatingClipLocation.erase(creating);
    return status;
}

long CLocationImp::ClipDeleted(const std::string& name) {
    HOLLIN_REFUSE_IF(mx_bUnloaded, CLIP_ERR_ACCESS, "Can't access object.");
    // The map is remembered together with the iterator, because the erase at the end must go to
    // the map in which the clip was found.
    ClipMap* map = &mx_mapClipLocation;
    auto found = map->find(name);
    if (found == map->end()) {
        map = &mx_mapCreatingClipLocation;
        found = map->find(name);
    }
    HOLLIN_REFUSE_IF(found == map->end(), CLIP_ERR_NOT_SET, "Clip doesn't exist(ClipName = %s).",
                     name.c_str());
    // Number and record are given up whatever the deletion of the files answers, so the clip is
    // unknown here even if the returned status is an error.
    releaseNumber(name);
    CClipLocation* clip = found->second;
    // A right location's clip files belong to the clip of its left partner.
    const long status = mx_eRightLeft == RIGHT ? CLIP_SUCCESS : clip->Delete();
    delete clip;
    map->erase(found);
    return status;
}

// Renaming.

bool CLocationImp::isFreeFamily(const std::string& candidate, const std::string& self) const {
    // A candidate is free only if the whole range of names from it up to, but not including, the
    // mapper's last sequence name is unused. If the range ran from AB01 to AB99, a held AB05 would
    // block it and AC01 would not. The clip's own present name is no obstacle.
    if (candidate != self && IsUsedClipName(candidate)) return false;
    const std::string last = mx_pFileMapper->GetMaxSequenceName(candidate);
    auto inFamily = [&](const std::string& held) {
        return held != self && candidate <= held && held < last;
    };
    for (const ClipMap* map : {&mx_mapClipLocation, &mx_mapCreatingClipLocation}) {
        // The map is ordered by name, so starting at lower_bound and stopping at `last` visits
        // just the names in the range.
        for (auto at = map->lower_bound(candidate); at != map->end() && at->first < last; ++at) {
            if (inFamily(at->first)) return false;
        }
    }
    for (auto at = mx_setUnlistedClipName.lower_bound(candidate);
         at != mx_setUnlistedClipName.end() && *at < last; ++at) {
        if (inFamily(*at)) return false;
    }
    return true;
}

// Renames the record itself first and changes the map only if that worked, so after a failure the
// clip is still found under its old name. The target name has to be free in the map; the callers
// check that beforehand.
long CLocationImp::moveRecord(const char* function, ClipMap& map, const std::string& from,
                              const std::string& to) {
    auto found = map.find(from);
    HOLLIN_REFUSE_AT(function, found == map.end(), CLIP_ERR_NOT_SET,
                     "Clip doesn't exist(ClipName = %s).", from.c_str());
    CClipLocation* clip = found->second;
    const long status = clip->SetClipName(to);
    if (status != CLIP_SUCCESS) return status;
    map.erase(found);
    map[to] = clip;
    return CLIP_SUCCESS;
}

// Gives a reserved clip a new name built from `base` and the shot's UMID; committed clips are
// refused. `name` holds the old name on entry and changes only on success.
long CLocationImp::Rename(std::string& name, const std::string& base, const std::string& shotUmid) {
    if (!mx_pFileMapper->CanRename()) return CLIP_ERR_NO_RENAME;
    HOLLIN_REFUSE_IF(!mx_pFileMapper->IsValidClipName(base) || !findCreatingClip(name),
                     CLIP_ERR_INVALID_ARG, "Invalid argument.");
    std::string family = base;
    std::string candidate;
    bool found = false;
    for (unsigned long tries = 0; tries < kMaxRenameTries && !found; ++tries) {
        if (!mx_pFileMapper->GetNextClipName(family, shotUmid, candidate)) break;
        // A family that is taken sends the search on to the next number in `family`, and a new
        // candidate is built from it in the next round.
        found = isFreeFamily(candidate, name);
        if (!found) mx_pFileMapper->ConvertNextNumber(family);
    }
    HOLLIN_REFUSE_IF(!found, CLIP_ERR_NO_NUMBER, "All clip number is already used.");
    const long status = moveRecord(__func__, mx_mapCreatingClipLocation, name, candidate);
    if (status != CLIP_SUCCESS) return status;
    // The old number becomes the creation number again. A clip reserved as 8 had moved it on to 9;
    // after the rename, 8 is due next. `name` must still be the old name here, so it is assigned
    // at the very end.
    mx_ulCreationNumber = mx_pFileMapper->GetClipNumber(name);
    uncountNumber(mx_pFileMapper->GetClipNumber(name));
    countNumber(mx_pFileMapper->GetClipNumber(candidate));
    name = candidate;
    return CLIP_SUCCESS;
}

// The counterpart for committed clips: the record moves within the committed map. There is one
// attempt and no search, so a new name that is in use ends the call, and `name` stays as it was.
long CLocationImp::RenameSpannedName(std::string& name, const std::string& shotUmid) {
    if (!mx_pFileMapper->CanRename()) return CLIP_ERR_NO_RENAME;
    HOLLIN_REFUSE_IF(!mx_pFileMapper->IsValidClipName(name), CLIP_ERR_INVALID_ARG,
                     "Invalid argument.");
    std::string spanned = name;
    // When the mapper cannot derive a new name the answer is a plain -1 and nothing is logged, so
    // compare the result with CLIP_SUCCESS and not with particular codes.
    if (!mx_pFileMapper->RenewClipName(spanned, shotUmid)) return -1;
    // Moving onto a held name would drop that clip's record and overwrite its files.
    HOLLIN_REFUSE_IF(IsUsedClipName(spanned), CLIP_ERR_EXISTS,
                     "Clip already exists(ClipName = %s).", spanned.c_str());
    const long status = moveRecord(__func__, mx_mapClipLocation, name, spanned);
    if (status != CLIP_SUCCESS) return status;
    name = spanned;
    return CLIP_SUCCESS;
}

}  // namespace kivo_middle_clip_manager
