#include "export_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "aaf/AAF.h"
#include "clips_command.h"
#include "drusk/log_sink.h"
#include "dv_flavour.h"
#include "frames_command.h"
#include "frame/lornptr.h"
#include "frame/vesk_interfaces.h"
#include "lorn/host.h"
#include "lorn/lorn_ids.h"
#include "lorn/lorn_parameters.h"
#include "lorn/lorn_settings.h"
#include "lorn/lorn_types.h"
#include "picture_forms.h"

namespace {

using namespace lorn::id;

// The writer's parameter ids (the volume writer's own document names them).
constexpr lornUID kVideoFormat{0x0bfcfd8b, 0xa46b, 0x4c98, {0xb9, 0xfb, 0x63, 0x5f, 0x8f, 0xc2, 0x17, 0x73}};
constexpr lornUID kAudioBitDepth{0x8f076ce2, 0xdf03, 0x45ea, {0xbf, 0x6b, 0xec, 0x04, 0x7a, 0x4e, 0x70, 0x9c}};
constexpr lornUID kRadio{0xfc82c6a0, 0xc930, 0x4551, {0xaf, 0xb3, 0xb3, 0xbf, 0x64, 0x97, 0xcd, 0xb1}};
constexpr lornUID kFolder{0x5d5955ab, 0x6749, 0x46bb, {0x87, 0x1e, 0xf6, 0x74, 0x05, 0x5a, 0x83, 0x17}};
constexpr lornUID kParameterSet{0x9d79fd54, 0x4f66, 0x45cc, {0xaf, 0xf5, 0x64, 0xc1, 0x10, 0xd2, 0x33, 0xec}};

std::string Narrow(const std::wstring& wide) {
    std::string out;
    for (wchar_t c : wide) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// A file URL's path ("file:///a%20b" -> "/a b"); other text as it stands.
std::string PathOfUrl(const std::string& url) {
    std::string path = url.rfind("file://", 0) == 0 ? url.substr(7) : url;
    std::string out;
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '%' && i + 2 < path.size()) {
            out += static_cast<char>(std::stoi(path.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += path[i];
        }
    }
    return out;
}

// One track of a clip as the host reads it: the essence file behind a master mob slot.
struct Track {
    uint32_t number = 0;  // the slot id less one
    uint32_t mappingTrack = 0;  // in the file's mapping: 0 unless the file holds the picture and sound
    bool picture = false;
    std::string file;
    LornPtr<Vesk::ISampleMapping> mapping;
    uint64_t samples = 0;
    uint32_t height = 0;  // pictures: lines of a frame as stored
    uint32_t width = 0;
    uint32_t displayHeight = 0, displayWidth = 0;  // pictures: as shown (0: as stored)
    // Pictures the bundle decodes (one-file clips): delivered by the provider, not read as stored.
    LornPtr<Vesk::ISampleProvider> decoder;
    bool progressive = true;
    aafRational_t rate{0, 0};  // pictures: the slot's edit rate
    aafUID_t compression{};  // pictures: the coding they are stored in (zero: uncompressed or unknown)
    uint32_t bits = 16;  // sound
};

// The essence file, picture raster and sound bit depth behind the master mob's slot, from
// `start` in it.
bool Locate(IAAFMob* master, aafSlotID_t slot, aafPosition_t start, Track& track) {
    LornPtr<IAAFSearchSource> search;
    LornPtr<IAAFFindSourceInfo> info;
    LornPtr<IAAFMob> file;
    LornPtr<IAAFSourceMob> source;
    LornPtr<IAAFEssenceDescriptor> descriptor;
    LornPtr<IAAFLocator> locator;
    LornPtr<IAAFMultipleDescriptor> multiple;
    aafUInt32 bytes = 0;
    if (master->QueryInterface(IID_IAAFSearchSource, search.OutArg()) != 0 ||
        search->SearchSource(slot, start, kAAFFileMob, nullptr, nullptr, &info) != 0 || info->GetMob(&file) != 0 ||
        file->QueryInterface(IID_IAAFSourceMob, source.OutArg()) != 0 ||
        source->GetEssenceDescriptor(&descriptor) != 0 || descriptor->GetLocatorAt(0, &locator) != 0 ||
        locator->GetPathBufLen(&bytes) != 0) {
        return false;
    }
    std::vector<aafCharacter> path(bytes / sizeof(aafCharacter) + 1, 0);
    if (locator->GetPath(path.data(), bytes) != 0) return false;
    track.file = PathOfUrl(Narrow(path.data()));
    // A file of picture and sound describes each in a descriptor of its own: the first of the track's kind.
    if (descriptor->QueryInterface(IID_IAAFMultipleDescriptor, multiple.OutArg()) == 0) {
        aafUInt32 count = 0;
        multiple->CountFileDescriptors(&count);
        for (aafUInt32 i = 0; i < count; ++i) {
            LornPtr<IAAFFileDescriptor> sub;
            LornPtr<IAAFEssenceDescriptor> essence;
            LornPtr<IAAFDigitalImageDescriptor> probe;
            if (multiple->GetFileDescriptorAt(i, &sub) != 0 ||
                sub->QueryInterface(IID_IAAFEssenceDescriptor, essence.OutArg()) != 0) {
                continue;
            }
            const bool image = essence->QueryInterface(IID_IAAFDigitalImageDescriptor, probe.OutArg()) == 0;
            if (image == track.picture) {
                descriptor = essence;
                break;
            }
        }
    }
    LornPtr<IAAFDigitalImageDescriptor> image;
    LornPtr<IAAFSoundDescriptor> sound;
    if (descriptor->QueryInterface(IID_IAAFDigitalImageDescriptor, image.OutArg()) == 0) {
        aafUInt32 height = 0, width = 0;
        aafFrameLayout_t layout = kAAFFullFrame;
        image->GetStoredView(&height, &width);
        image->GetFrameLayout(&layout);
        track.progressive = layout == kAAFFullFrame;
        track.height = track.progressive ? height : 2 * height;
        track.width = width;
        aafUInt32 shownHeight = 0, shownWidth = 0;
        aafInt32 x = 0, y = 0;
        if (image->GetDisplayView(&shownHeight, &shownWidth, &x, &y) == 0 && shownHeight != 0 && shownWidth != 0) {
            track.displayHeight = track.progressive ? shownHeight : 2 * shownHeight;
            track.displayWidth = shownWidth;
        }
        image->GetCompression(&track.compression);
    } else if (descriptor->QueryInterface(IID_IAAFSoundDescriptor, sound.OutArg()) == 0) {
        aafUInt32 bits = 16;
        sound->GetQuantizationBits(&bits);
        track.bits = bits;
    }
    return true;
}

// The host project's raster code for a picture of `height` lines.
uint32_t ProjectHeight(uint32_t height) {
    if (height >= 1000) return 1080;
    if (height >= 700) return 720;
    if (height >= 560) return 576;
    return 486;
}

class Reader {
public:
    explicit Reader(const std::string& file) : m_File(open(file.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~Reader() {
        if (m_File >= 0) close(m_File);
    }
    bool Ok() const { return m_File >= 0; }
    // Samples [first, first + count) of the mapping's track 0, one after the other.
    bool Read(Vesk::ISampleMapping* mapping, uint32_t track, uint64_t first, uint64_t count, std::vector<uint8_t>& out) {
        out.clear();
        for (uint64_t s = first; s < first + count;) {
            uint64_t position = 0, size = 0, run = 1;
            if (mapping->GetSamplePosition(track, s, &position) < 0 || mapping->GetSampleSize(track, s, &size) < 0) {
                return false;
            }
            // Sound samples of equal size lie one after the other: read them in one go.
            if (mapping->GetNumberOfContiguousSamples(track, s, &run) < 0 || run == 0) run = 1;
            run = std::min(run, first + count - s);
            const size_t at = out.size();
            out.resize(at + size * run);
            if (pread(m_File, out.data() + at, size * run, static_cast<off_t>(position)) !=
                static_cast<ssize_t>(size * run)) {
                return false;
            }
            s += run;
        }
        return true;
    }

private:
    int m_File;
};

LornPtr<ILornString> Text(const std::string& utf8) {
    LornPtr<ILornString> text;
    if (lorn::CreateString(&text) != LORN_OK || text->SetText(kLornUTF8, utf8.data(), -1) != LORN_OK) text.Reset();
    return text;
}

// The user's choices as the host's parameter dialog would hand them to the writer.
int32_t SetChoices(lorn::Host& host, ILornUnknown* writer, const lornUID& writerId, uint32_t videoFormat,
                   uint32_t bitDepth, const std::string& folder) {
    LornPtr<Vesk::IParametersWriter> document;
    int32_t result = host.Factory()->CreateInstance(CompID_ParametersWriter, nullptr, IID_IParametersWriter,
                                                    document.OutArg());
    if (result < 0) return result;
    document->Begin(writerId, 1.0f);
    document->Track(0);
    document->BeginParameterSet(kParameterSet, Text("export").get(), 1.0f, 1, 0);
    auto write = [&](const lornUID& id, const lornUID& typeId, const void* data, uint32_t size) {
        LornPtr<ILornTypeDefinition> type;
        LornPtr<ILornValue> value;
        if (host.Factory()->GetTypeDefinition(typeId, IID_ILornTypeDefinition, type.OutArg()) >= 0 &&
            type->CreateValueFromData(data, size, &value) >= 0) {
            document->WriteParameter(id, value.get());
        }
    };
    const uint32_t folderChoice = 1;  // this host offers the fourth writer interface
    write(kVideoFormat, LornTypeID_UInt32, &videoFormat, 4);
    write(kAudioBitDepth, LornTypeID_UInt32, &bitDepth, 4);
    write(kRadio, LornTypeID_UInt32, &folderChoice, 4);
    std::string path(4, '\0');
    const auto length = static_cast<uint32_t>(folder.size());
    std::memcpy(path.data(), &length, 4);
    path += folder;
    write(kFolder, VeskTypeID_FilePath, path.data(), static_cast<uint32_t>(path.size()));
    LornPtr<ILornString> text;
    if ((result = document->Finish(&text)) < 0) return result;
    LornPtr<ILornParametersXML> parameters;
    if ((result = writer->QueryInterface(IID_ILornParametersXML, parameters.OutArg())) < 0) return result;
    return parameters->SetValues(text.get());
}

using veskhost::PackedLineBytes;

// The uncompressed picture the writer asks for: 10-bit packed 4:2:2 at the project's raster.
struct PictureLayout {
    uint32_t width = 0, height = 0;
    // False for a writer that takes 16-bit 4:2:2 pictures: decoded pictures are handed on as the
    // provider delivers them, lines of the project's width first.
    bool packed10 = true;
};

// A decoded picture in the writer's layout. Decoded pictures come packed as the writer asks when
// their source is 4:2:2; their lines are taken as they are, a picture shorter than the project
// gets black lines below. False for another layout or width.
bool ToWriterLayout(const std::vector<uint8_t>& decoded, uint32_t width, const PictureLayout& layout,
                    std::vector<uint8_t>& out) {
    const uint64_t line = PackedLineBytes(layout.width);
    if (width != layout.width || decoded.empty() || decoded.size() % line != 0) return false;
    const uint64_t lines = std::min<uint64_t>(decoded.size() / line, layout.height);
    out.assign(decoded.begin(), decoded.begin() + static_cast<std::ptrdiff_t>(lines * line));
    // Black: Y 64, Cb and Cr 512.
    static constexpr uint32_t kBlack[4] = {512u | 64u << 10 | 512u << 20, 64u | 512u << 10 | 64u << 20,
                                           512u | 64u << 10 | 512u << 20, 64u | 512u << 10 | 64u << 20};
    out.resize(line * layout.height);
    for (uint64_t at = lines * line; at < out.size(); at += 4) std::memcpy(out.data() + at, &kBlack[at / 4 % 4], 4);
    return true;
}

// A form of uncompressed pictures: how the writer asks for them, or how a decoder delivers them.
struct PictureForm {
    Vesk::IUncompressedImageProvider::_PixelFormat pixels = Vesk::IUncompressedImageProvider::kPixelFormat_Unknown;
    Vesk::IUncompressedImageProvider::_ChromaSubSampling chroma =
        Vesk::IUncompressedImageProvider::kChromaSubSampling_None;
};

bool operator==(const PictureForm& a, const PictureForm& b) { return a.pixels == b.pixels && a.chroma == b.chroma; }

std::string FormName(const PictureForm& form) {
    using P = Vesk::IUncompressedImageProvider;
    std::string name = form.pixels == P::kPixelFormat_YCbCr ? "YCbCr" : form.pixels == P::kPixelFormat_RGB ? "RGB"
                                                                                                           : "unknown";
    name += form.chroma == P::kChromaSubSampling_422 ? " 4:2:2" : form.chroma == P::kChromaSubSampling_444 ? " 4:4:4" : "";
    return name;
}

// Status of FeedClip for a clip whose pictures the decoder delivers in another form than the
// writer takes: nothing was handed to the writer.
constexpr int kOtherPictureForm = 2;

// Frame f's picture in the writer's form; 0, or 1 with a message.
using PictureSource = std::function<int(uint64_t f, std::vector<uint8_t>& out)>;

// Why the host cannot hand on the clip's sound; empty when it can (16- and 24-bit samples).
std::string UnreadableSound(const std::vector<Track>& tracks) {
    for (size_t i = 1; i < tracks.size(); ++i) {
        if (tracks[i].bits != 16 && tracks[i].bits != 24) {
            return "its sound is " + std::to_string(tracks[i].bits) + "-bit; the host reads 16- and 24-bit sound";
        }
    }
    return std::string();
}

// Little-endian sound samples of `from` bits brought to `to` bits (16 or 24): widened exactly,
// narrowed to the nearest step.
void ToSoundDepth(std::vector<uint8_t>& bytes, uint32_t from, uint32_t to) {
    if (from == to) return;
    std::vector<uint8_t> out;
    if (from == 16) {
        out.reserve(bytes.size() / 2 * 3);
        for (size_t at = 0; at + 2 <= bytes.size(); at += 2) out.insert(out.end(), {0, bytes[at], bytes[at + 1]});
    } else {
        out.reserve(bytes.size() / 3 * 2);
        for (size_t at = 0; at + 3 <= bytes.size(); at += 3) {
            const int32_t sample = bytes[at] | bytes[at + 1] << 8 | static_cast<int8_t>(bytes[at + 2]) * 65536;
            const int32_t rounded = std::min((sample + 128) >> 8, 32767);
            out.insert(out.end(), {static_cast<uint8_t>(rounded), static_cast<uint8_t>(rounded >> 8)});
        }
    }
    bytes.swap(out);
}

// Feeds one clip to its consumer: per frame the picture, then each track's sound of that frame
// (48 kHz at the picture rate, `soundBits` a sample), then the frame's completion; the tracks'
// clean-ups last. With `wanted`, a decoder that delivers pictures in another form is refused
// before the writer's tracks are set up, so the writer has written nothing. With `pictures`, the
// pictures come from it (the clip's decoder set up meanwhile) instead of as decoded or stored.
int FeedClip(lorn::Host& host, Vesk::ISampleConsumer* consumer, std::vector<Track>& tracks, const aafRational_t& rate,
             const PictureLayout& layout, uint32_t soundBits, const PictureForm* wanted = nullptr,
             const PictureSource& pictures = {}) {
    Track& picture = tracks.front();
    if (picture.decoder) {
        if (const int32_t result = picture.decoder->Setup(0); result < 0) return Fail("the decoder's Setup", result);
    }
    struct DecoderCleanup {
        Vesk::ISampleProvider* decoder;
        ~DecoderCleanup() {
            if (decoder != nullptr) decoder->Cleanup(0);
        }
    } cleanup{picture.decoder.get()};
    LornPtr<Vesk::IUncompressedImageProvider> images;
    if (wanted != nullptr && picture.decoder &&
        picture.decoder->QueryInterface(IID_IUncompressedImageProvider, images.OutArg()) >= 0) {
        PictureForm delivered;
        if (images->GetImageFormat(0, 0, &delivered.pixels, &delivered.chroma, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr) >= 0 &&
            !(delivered == *wanted)) {
            std::fprintf(stderr, "veskhost: the clip's pictures are %s, the writer takes %s\n",
                         FormName(delivered).c_str(), FormName(*wanted).c_str());
            return kOtherPictureForm;
        }
    }
    LornPtr<Vesk::ISampleConsumer2> notified;
    consumer->QueryInterface(IID_ISampleConsumer2, notified.OutArg());
    for (const Track& t : tracks) {
        if (const int32_t result = consumer->Setup(t.number, 0); result < 0) return Fail("Setup", result);
    }
    const Track& video = tracks.front();
    std::vector<std::unique_ptr<Reader>> readers;
    for (const Track& t : tracks) {
        readers.push_back(std::make_unique<Reader>(t.file));
        if (!readers.back()->Ok()) {
            std::fprintf(stderr, "veskhost: cannot read %s\n", t.file.c_str());
            return 1;
        }
    }
    std::vector<uint8_t> bytes, decoded;
    auto give = [&](uint32_t track, uint64_t sample) {
        LornPtr<Vesk::IAVBuffer> buffer;
        LornPtr<ILornBuffer> memory;
        void* data = nullptr;
        int32_t result = host.Factory()->CreateInstance(CompID_AVBuffer, nullptr, IID_IAVBuffer, buffer.OutArg());
        if (result < 0 || (result = buffer->GetMemory(&memory)) < 0 ||
            (result = memory->Allocate(bytes.empty() ? 1 : bytes.size(), 512)) < 0 ||
            (result = memory->GetData(&data)) < 0) {
            return result;
        }
        if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
        memory->SetState(kLornBufferFilled, bytes.size(), 0);
        buffer->SetSampleRange(track, sample, 1);
        return consumer->ConsumeSample(buffer.get());
    };
    // Sound samples up to the end of frame f, rounded to the nearest: the host's cadence (at 29.97,
    // frames of 1602, 1601, 1602, 1601 and 1602), from which the writers reckon their own.
    auto soundBefore = [&](uint64_t f) {
        const uint64_t twice = 2 * f * 48000 * static_cast<uint64_t>(rate.denominator);
        return (twice + static_cast<uint64_t>(rate.numerator)) / (2 * static_cast<uint64_t>(rate.numerator));
    };
    for (uint64_t f = 0; f < video.samples; ++f) {
        if (pictures) {
            if (const int status = pictures(f, bytes); status != 0) return status;
        } else if (picture.decoder) {
            if (const int32_t result = DeliverFrame(host, picture.decoder.get(), f, decoded); result != 0) {
                return Fail("decoding a frame", result);
            }
            if (!layout.packed10) {
                if (decoded.size() < uint64_t{4} * layout.width * layout.height) {
                    std::fprintf(stderr, "veskhost: frame %llu decodes to %zu bytes, fewer than a 16-bit 4:2:2 picture\n",
                                 static_cast<unsigned long long>(f), decoded.size());
                    return 1;
                }
                bytes.swap(decoded);
            } else if (!ToWriterLayout(decoded, picture.width, layout, bytes)) {
                std::fprintf(stderr, "veskhost: frame %llu decodes to %zu bytes, not 10-bit 4:2:2 pictures %u wide\n",
                             static_cast<unsigned long long>(f), decoded.size(), layout.width);
                return 1;
            }
        } else if (!readers[0]->Read(video.mapping.get(), 0, f, 1, bytes)) {
            return Fail("reading a frame", LORN_E_FAIL);
        }
        if (const int32_t result = give(video.number, f); result < 0) return Fail("ConsumeSample", result);
        for (size_t i = 1; i < tracks.size(); ++i) {
            const Track& sound = tracks[i];
            // The last frame takes the rest of the track; past the track's end the frames' sound is silence.
            const uint64_t begin = soundBefore(f);
            const uint64_t end =
                f + 1 == video.samples ? std::max(soundBefore(f + 1), sound.samples) : soundBefore(f + 1);
            const uint64_t from = std::min(begin, sound.samples);
            if (!readers[i]->Read(sound.mapping.get(), sound.mappingTrack, from, std::min(end, sound.samples) - from,
                                  bytes)) {
                return Fail("reading sound", LORN_E_FAIL);
            }
            // Stored samples are read at their own depth and handed on at the writer's.
            ToSoundDepth(bytes, sound.bits, soundBits);
            bytes.resize((end - begin) * (soundBits / 8), 0);
            if (const int32_t result = give(tracks[i].number, f); result < 0) return Fail("ConsumeSample", result);
        }
        if (notified) {
            if (const int32_t result = notified->NotifyFrameIsComplete(f); result < 0) {
                return Fail("NotifyFrameIsComplete", result);
            }
        }
    }
    for (size_t i = tracks.size(); i-- > 0;) {
        if (const int32_t result = consumer->Cleanup(tracks[i].number); result < 0) return Fail("Cleanup", result);
    }
    return 0;
}

// "WHAT failed with 0x... (meaning)": why a source clip cannot be read, for its refusal.
std::string Failed(const char* what, int32_t result) { return std::string(what) + " failed with " + ResultText(result); }

// The tracks of the master clip in `file`: its picture track first, then its sound tracks; empty,
// or why they cannot be read.
std::string TracksOf(vesk_host::Bundle& bundle, IAAFFile* file, std::vector<Track>& tracks, aafRational_t& rate) {
    LornPtr<IAAFHeader> header;
    aafSearchCrit_t criterion{};
    criterion.searchTag = kAAFByMobKind;
    criterion.tags.mobKind = kAAFMasterMob;
    LornPtr<IEnumAAFMobs> masters;
    LornPtr<IAAFMob> master;
    if (file->GetHeader(&header) != 0 || header->GetMobs(&criterion, &masters) != 0 || masters->NextOne(&master) != 0) {
        return "its master mob cannot be found";
    }
    LornPtr<IEnumAAFMobSlots> slots;
    master->GetSlots(&slots);
    for (LornPtr<IAAFMobSlot> slot; slots && slots->NextOne(&slot) == 0;) {
        LornPtr<IAAFDataDef> dataDef;
        LornPtr<IAAFTimelineMobSlot> timeline;
        aafBoolean_t picture = kAAFFalse, sound = kAAFFalse;
        if (slot->GetDataDef(&dataDef) != 0 || slot->QueryInterface(IID_IAAFTimelineMobSlot, timeline.OutArg()) != 0) {
            continue;
        }
        dataDef->IsPictureKind(&picture);
        dataDef->IsSoundKind(&sound);
        if (!picture && !sound) continue;
        aafSlotID_t id = 0;
        slot->GetSlotID(&id);
        Track track;
        track.number = id - 1;
        track.picture = picture != kAAFFalse;
        const aafPosition_t start = FirstEssencePosition(slot.get());
        if (!Locate(master.get(), id, start, track)) {
            return "the file of its track " + std::to_string(id) + " cannot be located";
        }
        if (FileSampleMapping(bundle, track.file.c_str(), std::addressof(track.mapping)) != 0) {
            return track.file + " cannot be read (above)";
        }
        track.mapping->GetNumberOfSamples(0, &track.samples);
        // The slot's length past its leading filler, for tracks whose file's mapping does not count them.
        auto slotLength = [&](uint64_t& samples) {
            LornPtr<IAAFSegment> segment;
            LornPtr<IAAFComponent> component;
            aafLength_t length = 0;
            if (slot->GetSegment(&segment) != 0 ||
                segment->QueryInterface(IID_IAAFComponent, component.OutArg()) != 0 ||
                component->GetLength(&length) != 0 || length < start) {
                return false;
            }
            samples = static_cast<uint64_t>(length - start);
            return true;
        };
        if (!track.picture && !tracks.empty() && tracks.front().picture && tracks.front().file == track.file) {
            // Sound in the picture's file: the file's tracks follow the slots.
            track.mappingTrack = static_cast<uint32_t>(tracks.size());
            if (!slotLength(track.samples)) return "the length of its sound track " + std::to_string(id) + " is unknown";
        }
        if (track.picture) {
            // Decoded pictures are counted by the slot (the provider counts them once set up).
            if (track.mapping->QueryInterface(IID_ISampleProvider2, track.decoder.OutArg()) >= 0 &&
                !slotLength(track.samples)) {
                return "the length of its picture track is unknown";
            }
            timeline->GetEditRate(&rate);
            track.rate = rate;
            tracks.insert(tracks.begin(), std::move(track));
        } else {
            tracks.push_back(std::move(track));
        }
    }
    if (tracks.empty() || !tracks.front().picture || rate.numerator <= 0 || rate.denominator <= 0) {
        return "it has no picture track of a known rate";
    }
    return std::string();
}

// Whether the writer asks for YCbCr 4:2:2 pictures of `component` samples (a writer that does not
// say counts as asking for them); the failed question's result.
int32_t AsksFor422(ILornUnknown* writer, Vesk::IUncompressedImageProvider::_ComponentType component, bool* yes) {
    using P = Vesk::IUncompressedImageProvider;
    *yes = true;
    LornPtr<Vesk::IUncompressedImageConsumer> images;
    if (writer->QueryInterface(IID_IUncompressedImageConsumer, images.OutArg()) < 0) return 0;
    P::_PixelFormat pixels{};
    P::_ChromaSubSampling chroma{};
    P::_ComponentType asked{};
    const int32_t result = images->GetImageFormat(&pixels, &chroma, &asked, nullptr, nullptr, nullptr, nullptr, nullptr);
    *yes = pixels == P::kPixelFormat_YCbCr && chroma == P::kChromaSubSampling_422 && asked == component;
    return result < 0 ? result : 0;
}

// One clip of the medium's list, alone: as the host describes it to a container writer (its pictures
// at the project's raster, which the host delivers), or as the medium does (`describe` false).
class ProjectClip final : public Vesk::IAAFClips {
public:
    ProjectClip(Vesk::IAAFClips* clips, uint32_t index, const PictureLayout& layout, bool describe = true)
        : m_Index(index), m_Layout(layout), m_Describe(describe) {
        m_Clips = clips;
    }
    int32_t QueryInterface(const lornUID& iid, void** out) override {
        if (out == nullptr) return LORN_E_INVALIDARG;
        *out = nullptr;
        if (!(iid == IID_IAAFClips) && !(iid == IID_ILornUnknown)) return LORN_E_NOINTERFACE;
        *out = static_cast<Vesk::IAAFClips*>(this);
        AddRef();
        return LORN_OK;
    }
    uint32_t AddRef() override { return ++m_References; }
    uint32_t Release() override {
        const uint32_t left = --m_References;
        if (left == 0) delete this;
        return left;
    }
    uint32_t Count() override { return 1; }
    int32_t GetMetadata(uint32_t index, IAAFFile** out) override {
        if (out == nullptr) return LORN_E_POINTER;
        if (index != 0) return LORN_E_INVALIDARG;
        if (const int32_t result = m_Clips->GetMetadata(m_Index, out); result < 0 || *out == nullptr) {
            return result < 0 ? result : LORN_E_POINTER;
        }
        if (m_Describe) DescribePictures(*out);
        return LORN_OK;
    }

private:
    ~ProjectClip() = default;
    void DescribePictures(IAAFFile* file) const {
        LornPtr<IAAFHeader> header;
        LornPtr<IEnumAAFMobs> mobs;
        aafSearchCrit_t criterion{};
        criterion.searchTag = kAAFByMobKind;
        criterion.tags.mobKind = kAAFFileMob;
        if (file->GetHeader(&header) != 0 || header->GetMobs(&criterion, &mobs) != 0) return;
        for (LornPtr<IAAFMob> mob; mobs->NextOne(&mob) == 0;) {
            LornPtr<IAAFSourceMob> source;
            LornPtr<IAAFEssenceDescriptor> descriptor;
            if (mob->QueryInterface(IID_IAAFSourceMob, source.OutArg()) != 0 ||
                source->GetEssenceDescriptor(&descriptor) != 0) {
                continue;
            }
            std::vector<LornPtr<IAAFEssenceDescriptor>> descriptors{descriptor};
            LornPtr<IAAFMultipleDescriptor> multiple;
            aafUInt32 count = 0;
            if (descriptor->QueryInterface(IID_IAAFMultipleDescriptor, multiple.OutArg()) == 0 &&
                multiple->CountFileDescriptors(&count) == 0) {
                for (aafUInt32 i = 0; i < count; ++i) {
                    LornPtr<IAAFFileDescriptor> sub;
                    LornPtr<IAAFEssenceDescriptor> essence;
                    if (multiple->GetFileDescriptorAt(i, &sub) == 0 &&
                        sub->QueryInterface(IID_IAAFEssenceDescriptor, essence.OutArg()) == 0) {
                        descriptors.push_back(essence);
                    }
                }
            }
            for (const auto& each : descriptors) {
                LornPtr<IAAFDigitalImageDescriptor> image;
                if (each->QueryInterface(IID_IAAFDigitalImageDescriptor, image.OutArg()) == 0) {
                    image->SetStoredView(m_Layout.height, m_Layout.width);
                }
            }
        }
    }

    LornPtr<Vesk::IAAFClips> m_Clips;
    uint32_t m_Index;
    PictureLayout m_Layout;
    bool m_Describe;
    uint32_t m_References = 1;
};

// The file name a clip is written under: its master mob's name without extension, else "clipN".
std::string ClipFileName(IAAFFile* file, uint32_t index) {
    LornPtr<IAAFHeader> header;
    LornPtr<IEnumAAFMobs> masters;
    LornPtr<IAAFMob> master;
    aafSearchCrit_t criterion{};
    criterion.searchTag = kAAFByMobKind;
    criterion.tags.mobKind = kAAFMasterMob;
    aafUInt32 bytes = 0;
    std::string name;
    if (file->GetHeader(&header) == 0 && header->GetMobs(&criterion, &masters) == 0 && masters->NextOne(&master) == 0 &&
        master->GetNameBufLen(&bytes) == 0 && bytes > 0) {
        std::vector<aafCharacter> text(bytes / sizeof(aafCharacter) + 1, 0);
        if (master->GetName(text.data(), bytes) == 0) name = Narrow(text.data());
    }
    name = name.substr(0, name.rfind('.'));
    // Only a plain name: the folder is the user's, never one the clip names.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
        name = "clip" + std::to_string(index);
    }
    return name;
}

// The name the card gives a clip the bundle could not read, as the bundle's records of the attempt
// know it: the name shared by the files of `card` those records name (a card names a clip's files
// after it: "0002CI.MXF", "0002CI00.MXF"); "clipN" when they name none, or none shared.
std::string CardNameInRecords(const std::vector<drusk::LogRecord>& records, const std::string& card, uint32_t index) {
    const std::string folder = card + "/";
    std::string shared;
    bool named = false;
    for (const drusk::LogRecord& record : records) {
        const std::string& text = record.text;
        for (size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at + 1)) {
            // A path may hold spaces: the longest run from here, ending before a space or a
            // punctuation mark (or at the end), that is a file.
            std::string file;
            for (size_t end = text.size(); end > at + folder.size(); --end) {
                if (end < text.size() && std::string(" ,;:)\n\t").find(text[end]) == std::string::npos) continue;
                std::error_code error;
                if (std::filesystem::is_regular_file(text.substr(at, end - at), error)) {
                    file = text.substr(at, end - at);
                    break;
                }
            }
            if (file.empty()) continue;
            std::string stem = std::filesystem::path(file).filename().string();
            stem = stem.substr(0, stem.find('.'));
            if (!named) {
                shared = stem;
                named = true;
            } else {
                size_t same = 0;
                while (same < shared.size() && same < stem.size() && shared[same] == stem[same]) ++same;
                shared.resize(same);
            }
        }
    }
    return shared.empty() ? "clip" + std::to_string(index) : shared;
}

// The first component of the bundle that is a container writer; false when it has none.
bool FindContainerWriter(vesk_host::Bundle& bundle, lornUID* out) {
    for (const lorn::ComponentDefinitionRecord& component : bundle.Components()) {
        LornPtr<Vesk::IMediaContainerWriter> probe;
        if (bundle.Host().Factory()->CreateInstance(component.componentId, nullptr, IID_IMediaContainerWriter,
                                                    probe.OutArg()) == LORN_OK) {
            *out = component.componentId;
            return true;
        }
    }
    return false;
}

// The picture form the writer asks for; a writer that does not say takes YCbCr 4:2:2.
int32_t WriterForm(ILornUnknown* writer, PictureForm* form, Vesk::IUncompressedImageProvider::_ComponentType* component) {
    using P = Vesk::IUncompressedImageProvider;
    *form = {P::kPixelFormat_YCbCr, P::kChromaSubSampling_422};
    *component = P::kComponentType_UInt16;
    LornPtr<Vesk::IUncompressedImageConsumer> images;
    if (writer->QueryInterface(IID_IUncompressedImageConsumer, images.OutArg()) < 0) return 0;
    const int32_t result =
        images->GetImageFormat(&form->pixels, &form->chroma, component, nullptr, nullptr, nullptr, nullptr, nullptr);
    return result < 0 ? result : 0;
}

// Why the clip cannot go into an export whose pictures are those of `first`; empty when it can.
std::string OtherPictures(const Track& clip, const Track& first) {
    char text[200];
    if (clip.width != first.width || clip.height != first.height || clip.progressive != first.progressive) {
        // The size a user knows is the shown one: the descriptor's display view, else the stored
        // size, less the lines that round 1080 up to whole macroblocks (1088), which files of
        // 1080-line pictures often give as both.
        auto shown = [](const Track& t) {
            const uint32_t lines = t.displayHeight != 0 ? t.displayHeight : t.height;
            const uint32_t height = lines == 1088 ? 1080 : lines;
            return std::to_string(t.displayWidth != 0 ? t.displayWidth : t.width) + "x" + std::to_string(height) +
                   (t.progressive ? "p" : "i");
        };
        std::snprintf(text, sizeof text, "its pictures are %s, the export's %s", shown(clip).c_str(),
                      shown(first).c_str());
        return text;
    }
    if (int64_t{clip.rate.numerator} * first.rate.denominator != int64_t{first.rate.numerator} * clip.rate.denominator) {
        std::snprintf(text, sizeof text, "its rate is %d/%d, the export's %d/%d", clip.rate.numerator,
                      clip.rate.denominator, first.rate.numerator, first.rate.denominator);
        return text;
    }
    return std::string();
}

// Why a clip's writing failed, for its refusal: the step and its answer (when it gave one), then what
// the writer put on the host's console since message `from` (its own account of the failure).
std::string WriterFailure(const char* what, int32_t result, lorn::Host& host, size_t from) {
    std::string why = result < 0 ? Failed(what, result) : std::string(what) + " failed";
    const std::vector<lorn::ConsoleMessage> messages = host.ConsoleMessages();
    std::string said;
    for (size_t i = from; i < messages.size(); ++i) {
        std::string text = messages[i].text;
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
        if (!text.empty()) said += (said.empty() ? "" : " ") + text;
    }
    return said.empty() ? why : why + ": " + said;
}

// The medium's clips as the host read them: each clip's tracks, or why the clip cannot be read (its
// tracks then empty). The project takes its pictures from the first readable clip, `first`.
struct SourceClips {
    std::vector<std::vector<Track>> tracks;
    std::vector<std::string> unreadable;
    std::vector<std::string> names;  // each clip's file name, asked for once with its tracks
    uint32_t first = 0;
    const Track& Project() const { return tracks[first].front(); }
};

// Which clips an export wrote and which it refused, for its last line and exit status.
class ExportTally {
public:
    void Refuse(uint32_t index, const std::string& name, const std::string& why) {
        std::fprintf(stderr, "veskhost: clip %u (%s) refused: %s; no file written\n", index, name.c_str(), why.c_str());
        m_Refused.push_back(name);
    }
    void Written(uint32_t index, const std::vector<Track>& tracks) {
        ++m_Written;
        std::printf("clip %u: %llu frames, %zu sound tracks\n", index,
                    static_cast<unsigned long long>(tracks.front().samples), tracks.size() - 1);
    }
    // Prints the last line: 0 when every clip was written, else 1.
    int Finish() const {
        std::printf("%zu clips written, %zu refused", m_Written, m_Refused.size());
        for (size_t i = 0; i < m_Refused.size(); ++i) std::printf("%s%s", i == 0 ? ": " : ", ", m_Refused[i].c_str());
        std::printf("\n");
        return m_Refused.empty() ? 0 : 1;
    }

private:
    size_t m_Written = 0;
    std::vector<std::string> m_Refused;
};

// The container writer writes 24-bit sound: every clip's is handed to it at that depth.
constexpr uint32_t kContainerSoundBits = 24;

// Every clip through a new instance of the container writer (one clip each) into
// "TARGET/<clip name>.mxf". A clip that cannot be written is refused with a message and leaves no
// file; the export goes on with the next clip. 0 when every clip was written, else 1.
int ExportToContainers(vesk_host::Bundle& bundle, const lornUID& writerId, Vesk::IAAFClips* clips,
                       SourceClips& source, const aafRational_t& rate, const std::string& target,
                       PictureLayout layout) {
    lorn::Host& host = bundle.Host();
    layout.packed10 = false;
    ExportTally tally;
    for (uint32_t index = 0; index < source.tracks.size(); ++index) {
        const std::string& name = source.names[index];
        const std::string file = target + "/" + name;
        auto refuse = [&](const std::string& why) { tally.Refuse(index, name, why); };
        if (!source.unreadable[index].empty()) {
            refuse("it cannot be read: " + source.unreadable[index]);
            continue;
        }
        std::vector<Track>& tracks = source.tracks[index];
        if (const std::string why = OtherPictures(tracks.front(), source.Project()); !why.empty()) {
            refuse(why);
            continue;
        }
        if (const std::string why = UnreadableSound(tracks); !why.empty()) {
            refuse(why);
            continue;
        }
        // The writer would write over a file of the name (an earlier export's, or a clip of this one
        // of the same name): the export replaces no file, and removes only the files it made.
        struct stat there {};
        if (::lstat((file + ".mxf").c_str(), &there) == 0) {
            refuse(file + ".mxf is there already and is not replaced");
            continue;
        }
        int status = 0;
        std::string cause;  // the bundle's last error record while the clip was written
        {
            // The bundle's records are held while the clip is written, then passed on as they came:
            // a refusal can then say in its own line what the bundle said went wrong.
            drusk::LogCapture records;
            LornPtr<Vesk::IMediaContainerWriter> writer;
            status = [&] {
                if (const int32_t result = host.Factory()->CreateInstance(writerId, nullptr,
                                                                          IID_IMediaContainerWriter, writer.OutArg());
                    result < 0) {
                    return Fail("creating the container writer", result);
                }
                PictureForm wanted;
                Vesk::IUncompressedImageProvider::_ComponentType component{};
                if (const int32_t result = WriterForm(writer.get(), &wanted, &component); result < 0) {
                    return Fail("GetImageFormat", result);
                }
                if (component != Vesk::IUncompressedImageProvider::kComponentType_UInt16) {
                    return Fail("the writer's image format", LORN_E_FAIL);
                }
                LornPtr<Vesk::IAAFClips> clip;
                *&clip = new ProjectClip(clips, index, layout);
                const LornPtr<ILornString> path = Text(file);
                if (const int32_t result = writer->SetContainerPath(path.get()); result < 0) {
                    return Fail("SetContainerPath", result);
                }
                if (const int32_t result = writer->AddAAFClips(clip.get()); result < 0) {
                    return Fail("AddAAFClips", result);
                }
                if (const int32_t result = writer->BeginWrite(); result < 0) return Fail("BeginWrite", result);
                LornPtr<Vesk::ISampleConsumer> consumer;
                if (const int32_t result = writer->BeginClip(0, &consumer); result < 0 || !consumer) {
                    writer->CancelWrite();
                    return Fail("BeginClip", result);
                }
                // Pictures stored compressed are decoded by the file's provider, whichever interface it answers.
                if (!tracks.front().decoder) {
                    if (const int32_t result =
                            QuerySampleProvider(tracks.front().mapping.get(), std::addressof(tracks.front().decoder));
                        result < 0) {
                        writer->CancelWrite();
                        return Fail("the picture's sample provider", result);
                    }
                }
                // The writer numbers the clip's tracks picture first, then each sound track.
                for (size_t i = 0; i < tracks.size(); ++i) tracks[i].number = static_cast<uint32_t>(i);
                if (const int fed = FeedClip(host, consumer.get(), tracks, rate, layout, kContainerSoundBits, &wanted);
                    fed != 0) {
                    writer->CancelWrite();
                    return fed;
                }
                if (const int32_t result = writer->FinishWrite(); result < 0) return Fail("FinishWrite", result);
                return 0;
            }();
            writer = nullptr;
            for (const drusk::LogRecord& record : records.Records()) {
                std::string text = record.text;
                while (!text.empty() && text.back() == '\n') text.pop_back();
                std::fprintf(stderr, "[%s] %s\n", record.logger.c_str(), text.c_str());
                if ((record.level & kLornLogError) != 0) cause = text;
            }
        }  // the writer is gone, its file closed
        if (status != 0) {
            // Made by this clip: no file of the name was there before it.
            std::error_code ignored;
            std::filesystem::remove(file + ".mxf", ignored);
            refuse(status == kOtherPictureForm ? "its pictures are not in the writer's form"
                   : cause.empty()             ? "writing it failed"
                                               : "writing it failed: " + cause);
            continue;
        }
        tally.Written(index, tracks);
    }
    return tally.Finish();
}

// The labels of the writer's video-format choices by position, from the parameter document it
// describes itself in; empty when it does not say.
std::vector<std::string> FormatChoices(ILornUnknown* writer) {
    std::vector<std::string> choices;
    LornPtr<ILornParametersXML> parameters;
    LornPtr<ILornString> document;
    if (writer->QueryInterface(IID_ILornParametersXML, parameters.OutArg()) < 0 ||
        parameters->GetParameterInfos(&document) < 0 || !document || document->GetUTF8Text() == nullptr) {
        return choices;
    }
    const std::string text = document->GetUTF8Text();
    std::string upper(text.size(), ' ');
    for (size_t i = 0; i < text.size(); ++i) {
        upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    }
    const size_t parameter = upper.find("<PARAMETER ID=\"{0BFCFD8B-A46B-4C98-B9FB-635F8FC21773}\"");
    if (parameter == std::string::npos) return choices;
    const size_t end = upper.find("</PARAMETER>", parameter);
    for (;;) {
        // Choices are numbered from 1.
        const size_t choice = upper.find("<CHOICE NUMBER=\"" + std::to_string(choices.size() + 1) + "\"", parameter);
        if (choice == std::string::npos || choice > end) return choices;
        const size_t label = text.find("label=\"", choice);
        if (label == std::string::npos || label > text.find('>', choice)) return choices;
        choices.push_back(text.substr(label + 7, text.find('"', label + 7) - label - 7));
    }
}

// The family of a stored picture coding, by its label's registry bytes 8 to 13.
enum class StoredCoding { kNone, kDv, kAvcIntra, kAvc };

StoredCoding CodingOf(const aafUID_t& compression) {
    if (compression.Data1 != 0x04010202) return StoredCoding::kNone;
    // 04.01.02.02.01.02: DV (IEC); 04.01.02.02.02: DV-based; 04.01.02.02.01.3x: H.264, .32 its intra profiles.
    if (compression.Data2 == 0x0102 || compression.Data2 >> 8 == 0x02) return StoredCoding::kDv;
    if (compression.Data2 == 0x0132) return StoredCoding::kAvcIntra;
    if ((compression.Data2 & 0xFFF0) == 0x0130) return StoredCoding::kAvc;
    return StoredCoding::kNone;
}

const char* CodingName(StoredCoding coding) {
    switch (coding) {
        case StoredCoding::kDv: return "DV";
        case StoredCoding::kAvcIntra: return "AVC-Intra";
        case StoredCoding::kAvc: return "H.264";
        default: return "uncompressed";
    }
}

// Why the clip's stored DV frames cannot pass through to the writer's DV format `format` (its first
// frame is of another flavour or size, which the writer would store under the format's label or
// refuse once writing); empty when they can.
std::string DvFlavourFits(Track& picture, const std::string& format) {
    const veskhost::DvFlavour wanted = veskhost::DvFlavourOfFormat(format);
    std::vector<uint8_t> first;
    if (wanted.family == veskhost::DvFlavour::kUnknown) return std::string();
    if (!Reader(picture.file).Read(picture.mapping.get(), 0, 0, 1, first)) return "its first frame cannot be read";
    const veskhost::DvFlavour stored = veskhost::DvFlavourOfFrame(first.data(), first.size());
    if (stored.FitsFormat(wanted) && first.size() == wanted.FrameSize()) return std::string();
    const std::string frames = stored.family == veskhost::DvFlavour::kUnknown
                                   ? "its frames (" + std::to_string(first.size()) + " bytes) name no DV flavour"
                                   : "its frames are " + stored.Name() + " (" + std::to_string(first.size()) + " bytes)";
    return frames + ", the writer's format " + format + " takes " + wanted.Name() + " frames (" +
           std::to_string(wanted.FrameSize()) + " bytes)";
}

// How the clip's pictures reach a volume writer that takes 10-bit YCbCr 4:2:2 at the project's raster
// and, for a DV format, DV frames as a card stores them: passed through as stored (`out` left empty),
// converted from the bundle's decoded pictures, or decoded by the host. Empty, or why the clip cannot
// be exported; nothing is handed to the writer here.
std::string PicturesFor(lorn::Host& host, uint32_t index, Track& picture, const PictureLayout& layout,
                        const std::string& format, PictureSource& out) {
    const bool dvTarget = format.rfind("DV", 0) == 0;
    const std::string wanted =
        "10-bit YCbCr 4:2:2 " + std::to_string(layout.width) + "x" + std::to_string(layout.height);
    const std::string dvOnly =
        "the writer's format " + format + " takes DV frames as a card stores them, and the host has no DV coder";
    if (picture.decoder) {
        if (dvTarget) return "its pictures are decoded by the bundle; " + dvOnly;
        std::vector<uint8_t> first;
        if (picture.decoder->Setup(0) < 0) return "its decoder cannot be set up";
        const int32_t delivered = DeliverFrame(host, picture.decoder.get(), 0, first);
        picture.decoder->Cleanup(0);
        if (delivered != 0) return "its first picture is not delivered";
        uint32_t width = 0, height = 0;
        if (!veskhost::StreamPictureSize(picture.file, &width, &height)) {
            return "the host cannot read its pictures' size";
        }
        veskhost::Delivery form{};
        if (!veskhost::DeliveryOf(first.size(), width, height, &form)) {
            return "its pictures come as " + std::to_string(first.size()) +
                   " bytes a frame, neither 8-bit YCbCr 4:2:0 nor 10-bit YCbCr 4:2:2 at " + std::to_string(width) +
                   "x" + std::to_string(height) + ", and the writer takes " + wanted;
        }
        Vesk::ISampleProvider* decoder = picture.decoder.get();
        auto deliver = [&host, decoder](uint64_t f, std::vector<uint8_t>& bytes) {
            if (const int32_t result = DeliverFrame(host, decoder, f, bytes); result != 0) {
                return Fail("decoding a frame", result);
            }
            return 0;
        };
        if (form == veskhost::Delivery::kV210 && width == layout.width && height <= layout.height) {
            // Already the writer's form: lines as they are, black ones below a shorter picture.
            out = [deliver, width, layout, decoded = std::vector<uint8_t>()](uint64_t f,
                                                                             std::vector<uint8_t>& bytes) mutable {
                if (const int status = deliver(f, decoded); status != 0) return status;
                if (!ToWriterLayout(decoded, width, layout, bytes)) {
                    std::fprintf(stderr, "veskhost: frame %llu decodes to %zu bytes, not a whole picture\n",
                                 static_cast<unsigned long long>(f), decoded.size());
                    return 1;
                }
                return 0;
            };
            return std::string();
        }
        auto converter = std::make_shared<veskhost::PictureConverter>(form, width, height, layout.width, layout.height);
        out = [deliver, converter, decoded = std::vector<uint8_t>()](uint64_t f, std::vector<uint8_t>& bytes) mutable {
            if (const int status = deliver(f, decoded); status != 0) return status;
            if (!converter->Convert(decoded, bytes)) {
                std::fprintf(stderr, "veskhost: frame %llu (%zu bytes) does not convert\n",
                             static_cast<unsigned long long>(f), decoded.size());
                return 1;
            }
            return 0;
        };
        std::printf("clip %u: %s pictures converted to %s\n", index,
                    veskhost::DeliveryName(form, width, height).c_str(), wanted.c_str());
        return std::string();
    }
    const StoredCoding coding = CodingOf(picture.compression);
    // DV frames go to a DV format as stored, when they are of the format's flavour; pictures of no
    // known coding go as stored, as before.
    if (coding == StoredCoding::kDv && dvTarget) return DvFlavourFits(picture, format);
    if (coding == StoredCoding::kNone || (coding == StoredCoding::kDv && format.empty())) return std::string();
    if (dvTarget) return std::string("its pictures are stored as ") + CodingName(coding) + "; " + dvOnly;
    // The writer codes its other formats from pictures: the host decodes the stored ones.
    auto decoder = std::make_shared<veskhost::StoredPictureDecoder>(layout.width, layout.height);
    if (std::string why = decoder->Open(picture.file); !why.empty()) return why;
    out = [decoder](uint64_t f, std::vector<uint8_t>& bytes) {
        if (!decoder->Next(bytes)) {
            std::fprintf(stderr, "veskhost: stored picture %llu does not decode\n", static_cast<unsigned long long>(f));
            return 1;
        }
        return 0;
    };
    std::printf("clip %u: %s pictures decoded by the host to %s\n", index, CodingName(coding), wanted.c_str());
    return std::string();
}

// Every clip through the volume writer into the folder `target`, each clip an export of its own. A
// clip that cannot be written is refused with a message and leaves no file: refused before the writer
// sees it when it cannot be read, its raster, scan or rate is not the project's or its pictures cannot
// be brought to the writer's form; when its writing fails its export is cancelled, and when its close
// fails the writer removes what it wrote. 0 when every clip was written, else 1.
int ExportToVolume(lorn::Host& host, const lornUID& writerId, Vesk::IAAFClips* clips, SourceClips& source,
                   const aafRational_t& rate, const std::string& target, const PictureLayout& layout,
                   uint32_t videoFormat, uint32_t bits) {
    LornPtr<Vesk::IMediaVolumeWriter> writer;
    if (const int32_t result = host.Factory()->CreateInstance(writerId, nullptr, IID_IMediaVolumeWriter,
                                                              writer.OutArg());
        result < 0) {
        return Fail("creating the volume writer", result);
    }
    if (const int32_t result = SetChoices(host, writer.get(), writerId, videoFormat, bits == 24 ? 1 : 0, target);
        result < 0) {
        return Fail("SetValues", result);
    }
    bool packed = false;
    if (const int32_t result =
            AsksFor422(writer.get(), Vesk::IUncompressedImageProvider::kComponentType_10BitPacked, &packed);
        result < 0) {
        return Fail("GetImageFormat", result);
    }
    if (!packed) {
        for (const auto& tracks : source.tracks) {
            if (!tracks.empty() && tracks.front().decoder) return Fail("the writer's image format", LORN_E_FAIL);
        }
    }
    // A position past the writer's list would fail only at BeginWrite, without saying why.
    const std::vector<std::string> choices = FormatChoices(writer.get());
    // A writer with no format for the project offers only "Not Supported", and would fail each clip
    // at BeginWrite with no word of why: said once, whatever FORMAT, and every clip refused for it.
    std::string noFormat;
    if (choices.size() == 1 && choices[0] == "Not Supported") {
        char project[96];
        std::snprintf(project, sizeof project, "%ux%u%c at %d/%d", layout.width, layout.height,
                      source.Project().progressive ? 'p' : 'i', rate.numerator, rate.denominator);
        noFormat = std::string("the writer has no video format for this project (") + project + ")";
        std::fprintf(stderr, "veskhost: %s: its video-format list offers only \"%s\"\n", noFormat.c_str(),
                     choices[0].c_str());
    }
    if (noFormat.empty() && !choices.empty() && videoFormat >= choices.size()) {
        std::string list;
        for (size_t i = 0; i < choices.size(); ++i) list += (i == 0 ? "" : ", ") + std::to_string(i) + " " + choices[i];
        std::fprintf(stderr,
                     "veskhost: FORMAT %u is past the writer's video-format list for this project (%ux%u%c at %d/%d): "
                     "%s\n",
                     videoFormat, layout.width, layout.height, source.Project().progressive ? 'p' : 'i',
                     rate.numerator, rate.denominator, list.c_str());
        return 2;
    }
    const std::string format = choices.empty() || !noFormat.empty() ? std::string() : choices[videoFormat];
    ExportTally tally;
    for (uint32_t index = 0; index < source.tracks.size(); ++index) {
        const std::string& name = source.names[index];
        if (!source.unreadable[index].empty()) {
            tally.Refuse(index, name, "it cannot be read: " + source.unreadable[index]);
            continue;
        }
        if (!noFormat.empty()) {
            tally.Refuse(index, name, noFormat);
            continue;
        }
        std::vector<Track>& tracks = source.tracks[index];
        if (const std::string why = OtherPictures(tracks.front(), source.Project()); !why.empty()) {
            tally.Refuse(index, name, why);
            continue;
        }
        if (const std::string why = UnreadableSound(tracks); !why.empty()) {
            tally.Refuse(index, name, why);
            continue;
        }
        PictureSource pictures;
        if (const std::string why = PicturesFor(host, index, tracks.front(), layout, format, pictures); !why.empty()) {
            tally.Refuse(index, name, why);
            continue;
        }
        // The writer keeps 720p DVCPRO HD pictures in pairs: an odd clip's last picture is written again.
        if (format.rfind("DVCPRO 100 720p", 0) == 0 && tracks.front().samples % 2 == 1) {
            std::printf("clip %u: %llu pictures, an odd number: %s holds its pictures in pairs, so the last is "
                        "written twice, with silence under the second\n",
                        index, static_cast<unsigned long long>(tracks.front().samples), format.c_str());
        }
        // Each clip is an export of its own, handed to the writer alone: its close (which writes its
        // clip XML, and can fail) is then its FinishWrite, whose answer is this clip's, and a clip
        // of the medium that cannot be read never reaches the writer.
        LornPtr<Vesk::IAAFClips> alone;
        *&alone = new ProjectClip(clips, index, layout, false);
        const size_t said = host.ConsoleMessages().size();
        // A clip whose export cannot begin is refused like any other, and the export goes on.
        if (const int32_t result = writer->BeginWrite(); result < 0) {
            writer->CancelWrite();
            tally.Refuse(index, name, WriterFailure("BeginWrite", result, host, said));
            continue;
        }
        if (const int32_t result = writer->AddAAFClips(alone.get()); result < 0) {
            writer->CancelWrite();
            tally.Refuse(index, name, WriterFailure("AddAAFClips", result, host, said));
            continue;
        }
        int status = 0;
        std::string why;
        {
            LornPtr<Vesk::ISampleConsumer> consumer;
            if (const int32_t result = writer->BeginClip(0, &consumer); result < 0 || !consumer) {
                why = WriterFailure("BeginClip", result, host, said);
                status = 1;
            } else {
                status = FeedClip(host, consumer.get(), tracks, rate, layout, bits, nullptr, pictures);
            }
        }
        if (status != 0) {
            if (why.empty()) why = WriterFailure("writing it", 0, host, said);
            // Cancelling ends the clip's session and removes its files.
            writer->CancelWrite();
            tally.Refuse(index, name, why);
            continue;
        }
        // Only a clip that closed is written: a failed close leaves none of its files.
        if (const int32_t result = writer->FinishWrite(); result < 0) {
            tally.Refuse(index, name, WriterFailure("closing it (FinishWrite)", result, host, said));
            continue;
        }
        tally.Written(index, tracks);
    }
    return tally.Finish();
}

// Every listed clip of the card, as ExportClips says.
int ExportListed(vesk_host::Bundle& bundle, Vesk::IMediaVolume* volume, Vesk::IAAFClips* clips, uint32_t count,
                 const char* card, const char* target, uint32_t videoFormat, bool formatGiven) {
    // The project takes the first readable clip's raster, scan and rate; the export its sound bit
    // depth (24 bits when that clip's is, else 16), to which every clip's sound is brought. A clip
    // that cannot be read is refused when its turn comes; the others go on.
    SourceClips source;
    source.tracks.resize(count);
    source.unreadable.resize(count);
    source.names.resize(count);
    aafRational_t rate{0, 0};
    bool readable = false;
    for (uint32_t index = 0; index < count; ++index) {
        LornPtr<IAAFFile> file;
        int32_t result = 0;
        std::vector<drusk::LogRecord> said;
        {
            // Held, then passed on as they came: a clip that cannot be read is named as they name it.
            drusk::LogCapture records;
            result = clips->GetMetadata(index, &file);
            said = records.Records();
        }
        for (const drusk::LogRecord& record : said) {
            std::string text = record.text;
            while (!text.empty() && text.back() == '\n') text.pop_back();
            std::fprintf(stderr, "[%s] %s\n", record.logger.c_str(), text.c_str());
        }
        if (result < 0 || !file) {
            // The bundle's records above say which file and why.
            source.unreadable[index] = result < 0 ? Failed("GetMetadata", result) + " (the bundle's records above)"
                                                  : "GetMetadata gave no AAF file";
            source.names[index] = CardNameInRecords(said, Absolute(card), index);
            continue;
        }
        source.names[index] = ClipFileName(file.get(), index);
        aafRational_t clipRate{0, 0};
        source.unreadable[index] = TracksOf(bundle, file.get(), source.tracks[index], clipRate);
        file->Close();
        if (!source.unreadable[index].empty()) {
            source.tracks[index].clear();
            continue;
        }
        if (!readable) {
            readable = true;
            source.first = index;
            rate = clipRate;
        }
    }
    if (!readable) {
        ExportTally tally;
        for (uint32_t index = 0; index < count; ++index) {
            tally.Refuse(index, source.names[index], "it cannot be read: " + source.unreadable[index]);
        }
        return tally.Finish();
    }
    const Track& picture = source.Project();
    lorn::Host& host = bundle.Host();
    host.SetUInt32Setting(VeskHostSetting_VideoImageHeight, ProjectHeight(picture.height));
    host.SetBooleanSetting(VeskHostSetting_VideoIsProgressive, picture.progressive);
    host.SetRationalSetting(VeskHostSetting_VideoEditRate, {rate.numerator, rate.denominator});
    const std::vector<Track>& firstTracks = source.tracks[source.first];
    const uint32_t bits = firstTracks.size() > 1 && firstTracks[1].bits == 24 ? 24 : 16;

    // Decoded pictures go to the writer in the layout it asks for (the project's raster).
    PictureLayout layout;
    layout.height = ProjectHeight(picture.height);
    layout.width = layout.height == 1080 ? 1920 : layout.height == 720 ? 1280 : 720;

    // A volume without a volume writer has its clips written as files by the bundle's container writer.
    lornUID writerId{};
    LornPtr<Vesk::IMediaVolume2> volume2;
    if (volume->QueryInterface(IID_IMediaVolume2, volume2.OutArg()) < 0 ||
        volume2->GetPartnerMediaVolumeWriterGUID(&writerId) < 0) {
        if (!FindContainerWriter(bundle, &writerId)) {
            std::printf("no writer for %s\n", card);
            return 3;
        }
        // A container writer has no list of video formats: a FORMAT asked for would pass unheeded.
        if (formatGiven) {
            std::fprintf(stderr,
                         "veskhost: FORMAT %u cannot be used: %s has no volume writer, and its clips go one to a file "
                         "through the bundle's container writer, which has no video-format list\n",
                         videoFormat, card);
            return 2;
        }
        return ExportToContainers(bundle, writerId, clips, source, rate, Absolute(target), layout);
    }
    return ExportToVolume(host, writerId, clips, source, rate, Absolute(target), layout, videoFormat, bits);
}

}  // namespace

int ExportClips(vesk_host::Bundle& bundle, const char* card, const char* target, uint32_t videoFormat,
                bool formatGiven) {
    // A file growing past the process's file-size limit must fail its write (EFBIG), which refuses
    // the clip and takes its files away, not end the export with a signal that leaves them.
    std::signal(SIGXFSZ, SIG_IGN);
    // The writers fail on a missing folder only at their first clip, and without saying why.
    if (std::error_code error; !std::filesystem::is_directory(target, error)) {
        std::fprintf(stderr, "veskhost: the target folder %s %s\n", target,
                     std::filesystem::exists(target, error) ? "is not a folder" : "does not exist");
        return 2;
    }
    LornPtr<Vesk::IMediaVolume> volume;
    if (const int32_t result = SupportingVolume(bundle, card, std::addressof(volume)); result == LORN_E_FAIL) {
        std::printf("no volume component supports %s\n", card);
        return 3;
    } else if (result < 0) {
        return Fail("creating the volume component", result);
    }
    const uint64_t recordsBefore = drusk::ErrorAndWarningRecordCount();
    LornPtr<Vesk::IMediaFormat> format;
    if (const int32_t result = volume->GetMediaFormat(Text(Absolute(card)).get(), &format); result < 0) {
        return Fail("GetMediaFormat", result);
    }
    LornPtr<Vesk::IAAFClips> clips;
    if (const int32_t result = format->GetAAFMasterClips(&clips); result < 0) return Fail("GetAAFMasterClips", result);
    const uint32_t count = clips->Count();
    const uint64_t listing = drusk::ErrorAndWarningRecordCount() - recordsBefore;
    int status = 0;
    if (count == 0) {
        std::printf("no clips in %s\n", card);
    } else {
        status = ExportListed(bundle, volume.get(), clips.get(), count, card, target, videoFormat, formatGiven);
    }
    // An error or a warning the bundle recorded while the export ran (listing the card, reading a
    // clip's tracks, writing it) says that something was left out or is not as it should be (media no
    // clip of the list reads, a medium cut short): the export has then not copied the whole card.
    const uint64_t recorded = drusk::ErrorAndWarningRecordCount() - recordsBefore;
    if (status != 0 || recorded == 0) return status;
    std::fprintf(stderr, "veskhost: the bundle recorded %llu error%s or warning%s while %s %s (above)\n",
                 static_cast<unsigned long long>(recorded), recorded == 1 ? "" : "s", recorded == 1 ? "" : "s",
                 recorded == listing ? "listing" : "exporting", card);
    return 5;
}
