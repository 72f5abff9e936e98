// The proxy: format record and class-wide format, the item with its video and audio sub-items
// (values, channel lists, limits, cut-off, lifetime), the proxy built from a format, its texts.
#include <hollin/clip_status.h>
#include <hollin/proxy.h>

#include <mostel/log.h>

#include "ProxyImp.h"
#include "clip_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kivo_middle_clip_manager {
namespace {

using Owner = testing_support::CountedOwner;

using Channels = std::vector<unsigned long>;

using testing_support::Refusal;

// Passes the cases to the shared checker. Being an ordinary function with a vector parameter, it
// lets a test hand over a braced list directly. A case holds a label, a call, the status the call
// must return and the message expected with it, or nullptr where no message is named.
void expectAnswers(const std::vector<Refusal>& cases) { testing_support::ExpectAnswers(cases); }

// Builds a format that passes IsValid by setting the five groups of values a fresh record lacks;
// aspect ratio, file format, codecs and sampling rate stay at their defaults. The checks are
// EXPECT, not ASSERT, because ASSERT returns without a value and can't be used in a function that
// returns one.
CProxyFormat validFormat(unsigned long channels) {
    CProxyFormat format;
    EXPECT_EQ(format.SetBitRate(1500, 64), 0);
    EXPECT_EQ(format.SetFrameRate(0), 0);
    EXPECT_EQ(format.SetResolution(352, 240), 0);
    EXPECT_EQ(format.SetOnScreenTimecode(true), 0);
    EXPECT_EQ(format.SetAudioChannel(channels), 0);
    return format;
}

TEST(ProxyFormat, ValidityAndLimits) {
    CProxyFormat format;
    EXPECT_FALSE(format.IsValid());
    // The lambdas capture one shared format by reference, so accepted calls build it up while
    // refused ones must leave it alone. Order counts: audio channels 4 is followed by 0, so the
    // record ends with no audio and must still be valid. With width 10000 and height 5 both out of
    // range, the message names the width, which shows that width is checked first.
    const std::vector<Refusal> cases = {
        {"video bit rate 0", [&] { return format.SetBitRate(0, 1); }, CLIP_ERR_INVALID_ARG,
         "Invalid argument(arg = 0)."},
        {"audio bit rate 0", [&] { return format.SetBitRate(1, 0); }, CLIP_ERR_INVALID_ARG,
         "Invalid argument(arg = 0)."},
        {"bit rates", [&] { return format.SetBitRate(1, 1); }, 0, nullptr},
        {"frame rate 8", [&] { return format.SetFrameRate(8); }, CLIP_ERR_INVALID_ARG,
         "Invalid argument(arg = 8)."},
        {"frame rate 0", [&] { return format.SetFrameRate(0); }, 0, nullptr},
        {"width 99", [&] { return format.SetResolution(99, 240); }, CLIP_ERR_INVALID_ARG,
         "Invalid argument(arg = 99)."},
        {"height 10000", [&] { return format.SetResolution(352, 10000); },
         CLIP_ERR_INVALID_ARG, "Invalid argument(arg = 10000)."},
        {"both out, width named", [&] { return format.SetResolution(10000, 5); },
         CLIP_ERR_INVALID_ARG, "Invalid argument(arg = 10000)."},
        {"resolution code 0", [&] { return format.SetResolution(0UL); }, CLIP_ERR_INVALID_ARG,
         "Invalid argument(arg = 0)."},
        {"resolution 352x240", [&] { return format.SetResolution(352, 240); }, 0, nullptr},
        {"on-screen timecode", [&] { return format.SetOnScreenTimecode(false); }, 0, nullptr},
        {"audio channels 5", [&] { return format.SetAudioChannel(5); }, CLIP_ERR_INVALID_ARG,
         "Invalid argument(arg = 5)."},
        {"audio channels 4", [&] { return format.SetAudioChannel(4); }, 0, nullptr},
        {"audio channels 0", [&] { return format.SetAudioChannel(0); }, 0, nullptr},
        {"file format 2", [&] { return format.SetFileFormat(2); }, CLIP_ERR_INVALID_ARG,
         "Invalid argument(arg = 2)."},
        {"video codec 2", [&] { return format.SetVideoCodec(2); }, CLIP_ERR_INVALID_ARG,
         "Invalid argument(arg = 2)."},
        {"audio codec 2", [&] { return format.SetAudioCodec(2); }, CLIP_ERR_INVALID_ARG,
         "Invalid argument(arg = 2)."},
        {"aspect 2", [&] { return format.SetAspectRatio(2); }, CLIP_ERR_INVALID_ARG,
         "Invalid argument(arg = 2)."},
        {"sampling 44100", [&] { return format.SetSamplingRate(44100); }, CLIP_ERR_INVALID_ARG,
         "Invalid argument(arg = 44100)."},
    };
    // The accepted cases in the table are what make the format valid for the check that follows;
    // dropping one, such as the timecode case, changes what that check proves.
    expectAnswers(cases);
    EXPECT_TRUE(format.IsValid());
    // Value 2 was refused for these three, so they still read 0, and the sampling rate still reads
    // 24000 after 44100 was refused.
    EXPECT_EQ(format.GetFileFormat(), 0u);
    EXPECT_EQ(format.GetVideoCodec(), 0u);
    EXPECT_EQ(format.GetAudioCodec(), 0u);
    EXPECT_EQ(format.GetSamplingRate(), 24000u);
    // Aspect ratio is optional: the record is valid without it, and the refused value 2 doesn't
    // count as setting it.
    EXPECT_FALSE(format.HasAspectRatio());
    unsigned long width = 0, height = 0;
    format.GetResolution(width, height);
    EXPECT_EQ(width, 352u);
    EXPECT_EQ(height, 240u);
    // The one-argument form packs both sizes into one number, width in the upper 16 bits and
    // height in the lower: 0x0140 is 320 and 0x00F0 is 240.
    ASSERT_EQ(format.SetResolution(0x014000F0UL), 0);
    format.GetResolution(width, height);
    EXPECT_EQ(width, 320u);
    EXPECT_EQ(height, 240u);
}

TEST(ProxyFormat, ClassWideFormatTakesOnlyValidRecords) {
    CProxyFormat out;
    // Nothing else in this program sets the class-wide format.
    EXPECT_EQ(CProxy::GetFormat(out), CLIP_ERR_NOT_SET);
    // Only the bit rates are set, so this record is still incomplete and SetFormat must turn it
    // down.
    CProxyFormat partial;
    ASSERT_EQ(partial.SetBitRate(1, 1), 0);
    expectAnswers({{"invalid", [&] { return CProxy::SetFormat(partial); },
                    CLIP_ERR_INVALID_ARG, "Invalid proxy format."}});
    // A refused record must not be stored even in part: the class-wide format still answers as not
    // set.
    EXPECT_EQ(CProxy::GetFormat(out), CLIP_ERR_NOT_SET);
    CProxyFormat format = validFormat(2);
    // File format 1 differs from the default 0, so reading 1 back proves that the value came from
    // this record.
    ASSERT_EQ(format.SetFileFormat(1), 0);
    ASSERT_EQ(CProxy::SetFormat(format), 0);
    ASSERT_EQ(CProxy::GetFormat(out), 0);
    EXPECT_TRUE(out.IsValid());
    EXPECT_EQ(out.GetFileFormat(), 1u);
    EXPECT_EQ(out.GetAudioChannel(), 2u);
    EXPECT_EQ(out.GetVideoBitRate(), 1500u);
}

TEST(ProxyItem, FormatBuildsVideoAndAudioChannels) {
    // One audio layout: the channel count put in the format, and for each resulting proxy channel
    // the original channels it is made from. The list needs one entry per channel, as the loop
    // below indexes it by channel number.
    struct Case {
        unsigned long count;
        std::vector<Channels> originals;
    };
    // A single proxy channel carries originals 0 and 1 together, while with two or four channels
    // each one carries the original of the same number.
    const Case cases[] = {
        {0, {}},
        {1, {{0, 1}}},
        {2, {{0}, {1}}},
        {4, {{0}, {1}, {2}, {3}}},
    };
    for (const Case& c : cases) {
        Owner* owner = new Owner;
        auto* proxy = new CProxyImp("/P/0001AB.MP4", "/P/0001AB.RTM", 0, *owner);
        CProxyFormat format = validFormat(c.count);
        // validFormat leaves the aspect ratio unset; value 1 is what the text check below expects
        // as "16:9".
        ASSERT_EQ(format.SetAspectRatio(1), 0);
        ASSERT_EQ(proxy->ApplyFormat(format), 0) << c.count;
        // Starts at a value no case uses, so the case with 0 channels passes only if the call
        // really writes its result.
        unsigned long count = 99;
        EXPECT_EQ(proxy->GetAudioChannel(count), 0);
        EXPECT_EQ(count, c.count);
        for (unsigned long i = 0; i < c.count; ++i) {
            CProxyAudio audio;
            ASSERT_EQ(proxy->GetAudio(i, audio), 0);
            Channels channels;
            EXPECT_EQ(audio.GetOriginalChannel(channels), 0);
            EXPECT_EQ(channels, c.originals[i]) << c.count << " channel " << i;
            unsigned long rate = 0;
            EXPECT_EQ(audio.GetSamplingRate(rate), 0);
            EXPECT_EQ(rate, 24000u);
        }
        CProxyAudio none;
        // Channel numbers start at 0, so the count itself is the first number out of range; with
        // no audio, even channel 0 is refused. The message is a temporary string that lives until
        // this whole statement ends, so moving the case into a named list would leave its pointer
        // dangling.
        expectAnswers({{"past the last", [&] { return proxy->GetAudio(c.count, none); },
                        CLIP_ERR_NOT_SET,
                        ("Proxy audio doesn't exist(ChannelNo = " + std::to_string(c.count) +
                         ").")
                            .c_str()}});
        CProxy handle;
        ASSERT_TRUE(handle.SetImp(proxy, proxy));
        CProxyString text(handle);
        EXPECT_EQ(text.GetFileFormat(), "MP4");
        EXPECT_EQ(text.GetAudioChannel(), std::to_string(c.count));
        EXPECT_EQ(text.GetVideoCodec(), "MPEG-4");
        EXPECT_EQ(text.GetVideoBitRate(), "1500");
        // Frame rate code 0, set by validFormat, reads as 29.97.
        EXPECT_EQ(text.GetFrameRate(), "29.97");
        EXPECT_EQ(text.GetResolution(), "352x240");
        EXPECT_EQ(text.GetAspectRatio(), "16:9");
        EXPECT_EQ(text.GetOnScreenTimecode(), "ON");
        // Without audio channels the three audio texts are empty, though the channel count itself
        // still reads "0".
        EXPECT_EQ(text.GetAudioCodec(), c.count ? "AAC" : "");
        EXPECT_EQ(text.GetAudioBitRate(), c.count ? "64" : "");
        EXPECT_EQ(text.GetSamplingRate(), c.count ? "24000" : "");
        // The handle goes first, then the creator's reference to the proxy, and the owner last,
        // because the proxy was built on a reference to that owner.
        handle.release();
        proxy->ReleaseImp();
        owner->Release();
    }
}

TEST(ProxyItem, VideoAndAudioValueRules) {
    Owner* owner = new Owner;
    auto* proxy = new CProxyImp("", "", 1, *owner);
    CProxyVideo video;
    CProxyAudio audio;
    // The video sub-item is there before any format is applied, whereas audio sub-items have to be
    // created one by one.
    ASSERT_EQ(proxy->GetVideo(video), 0);
    ASSERT_EQ(proxy->CreateAudio(audio), 0);
    // These variables are shared by the lambdas below; the channel list in particular is filled by
    // one case and checked after the table has run.
    unsigned long value = 0, height = 0;
    bool on = false;
    Channels channels;
    // Fresh sub-items: every value unset, no record.
    expectAnswers({
        {"codec", [&] { return video.GetCodec(value); }, CLIP_ERR_NOT_SET, nullptr},
        {"resolution", [&] { return video.GetResolution(value, height); }, CLIP_ERR_NOT_SET,
         nullptr},
        {"timecode", [&] { return video.GetOnScreenTimecode(on); }, CLIP_ERR_NOT_SET, nullptr},
        {"channels", [&] { return audio.GetOriginalChannel(channels); }, CLIP_ERR_NOT_SET,
         nullptr},
        {"names", [&] { std::string n; return proxy->GetAVFileName(n); }, CLIP_ERR_NOT_SET,
         nullptr},
        {"video width 99", [&] { return video.SetResolution(99, 100); }, CLIP_ERR_INVALID_ARG,
         "Invalid argument(arg = 99)."},
        {"video height 10000", [&] { return video.SetResolution(9999, 10000); },
         CLIP_ERR_INVALID_ARG, "Invalid argument(arg = 10000)."},
        {"video bit rate 0", [&] { return video.SetBitRate(0); }, CLIP_ERR_INVALID_ARG,
         "Invalid argument(arg = 0)."},
        {"video frame rate 7", [&] { return video.SetFrameRate(7); }, 0, nullptr},
        {"audio codec LPCM", [&] { return audio.SetCodec(1); }, 0, nullptr},
        {"audio sampling 48000", [&] { return audio.SetSamplingRate(48000); }, 0, nullptr},
        {"audio sampling 12000", [&] { return audio.SetSamplingRate(12000); },
         CLIP_ERR_INVALID_ARG, "Invalid argument(arg = 12000)."},
        {"channels 3,1", [&] { channels = {3, 1}; return audio.SetOriginalChannel(channels); },
         0, nullptr},
        {"channels 1,1", [&] { Channels c{1, 1}; return audio.SetOriginalChannel(c); },
         CLIP_ERR_INVALID_ARG, "Invalid argument."},
        {"channel 16", [&] { Channels c{16}; return audio.SetOriginalChannel(c); },
         CLIP_ERR_INVALID_ARG, "Invalid argument."},
        {"no channels", [&] { Channels c; return audio.SetOriginalChannel(c); },
         CLIP_ERR_INVALID_ARG, "Invalid argument."},
    });
    EXPECT_EQ(channels, (Channels{3, 1}));  // the caller's list stays as it was
    Channels stored;
    EXPECT_EQ(audio.GetOriginalChannel(stored), 0);
    // The accepted list {3, 1} is stored in ascending order, and the refused lists after it, with
    // a duplicate, channel 16 or nothing, leave it unchanged.
    EXPECT_EQ(stored, (Channels{1, 3}));
    // Both limits are themselves allowed: 9999 and 100 pass here, while 10000 and 99 were refused
    // above.
    ASSERT_EQ(video.SetResolution(9999, 100), 0);
    EXPECT_EQ(video.GetResolution(value, height), 0);
    EXPECT_EQ(value, 9999u);
    EXPECT_EQ(height, 100u);

    // Four audio items at most.
    for (int i = 0; i < 3; ++i) {
        // This handle ends with each round, yet the item still counts towards the limit because
        // the proxy keeps it. With the one created at the start, that makes four.
        CProxyAudio more;
        ASSERT_EQ(proxy->CreateAudio(more), 0);
    }
    CProxyAudio fifth;
    expectAnswers({{"fifth", [&] { return proxy->CreateAudio(fifth); }, CLIP_ERR_MAX_COUNT,
                    "Can't create exceeding max."}});

    // Cutting the proxy off cuts off its sub-items; their values answer without a record.
    proxy->ForbidAccess();
    // Access is checked before the argument: a video bit rate of 0, refused as invalid earlier,
    // now answers with the access error.
    expectAnswers({
        {"proxy", [&] { unsigned long f; return proxy->GetFileFormat(f); }, CLIP_ERR_ACCESS,
         "Can't access object."},
        {"video get", [&] { return video.GetFrameRate(value); }, CLIP_ERR_ACCESS, nullptr},
        {"video set", [&] { return video.SetBitRate(0); }, CLIP_ERR_ACCESS, nullptr},
        {"audio channels", [&] { return audio.GetOriginalChannel(stored); }, CLIP_ERR_ACCESS,
         nullptr},
        {"audio set", [&] { return audio.SetCodec(0); }, CLIP_ERR_ACCESS, nullptr},
    });
    video.release();
    audio.release();
    proxy->ReleaseImp();
    owner->Release();
}

TEST(ProxyItem, SubItemHandleKeepsProxyAndClipAlive) {
    int destroyed = 0;
    Owner* owner = new Owner(&destroyed);
    auto* proxy = new CProxyImp("A", "R", 0, *owner);
    CProxyAudio audio;
    ASSERT_EQ(proxy->CreateAudio(audio), 0);
    // Gives back the test's own reference to the clip; from here the audio handle alone keeps it
    // alive.
    owner->Release();
    EXPECT_EQ(destroyed, 0);
    ASSERT_EQ(audio.SetBitRate(96), 0);
    // The clip lets the proxy go as it unloads: the sub-item's handle keeps the proxy (ASan).
    proxy->ForbidAccess();
    proxy->ReleaseImp();
    // ReleaseImp gives back the clip reference that the proxy held for its handle, so the clip
    // goes at once although the handle is still bound.
    EXPECT_EQ(destroyed, 1);
    unsigned long rate = 0;
    // The handle still reaches a living sub-item, so the answer is the access error and not the
    // unbound one, and the stored 96 is no longer readable.
    EXPECT_EQ(audio.GetBitRate(rate), CLIP_ERR_ACCESS);
    // This drops the last reference to the proxy, which has outlived its clip.
    audio.release();
}

TEST(ProxyHandles, UnboundAnswerUnbound) {
    CProxy proxy;
    CProxyVideo video;
    CProxyAudio audio;
    std::string name;
    unsigned long value = 0;
    // A list that a bound item could take, like the 352x240 below, so the error can come only from
    // the missing binding.
    Channels channels{0};
    EXPECT_EQ(proxy.GetAVFileName(name), CLIP_ERR_UNBOUND);
    EXPECT_EQ(proxy.GetRTMFileName(name), CLIP_ERR_UNBOUND);
    EXPECT_EQ(proxy.GetVideo(video), CLIP_ERR_UNBOUND);
    EXPECT_EQ(proxy.GetAudioChannel(value), CLIP_ERR_UNBOUND);
    EXPECT_EQ(proxy.GetAudio(0, audio), CLIP_ERR_UNBOUND);
    EXPECT_EQ(proxy.GetFileFormat(value), CLIP_ERR_UNBOUND);
    EXPECT_EQ(video.SetResolution(352, 240), CLIP_ERR_UNBOUND);
    EXPECT_EQ(audio.SetOriginalChannel(channels), CLIP_ERR_UNBOUND);
    // The object behind an unbound handle must refuse a binding itself; binding is done through
    // the handle.
    EXPECT_FALSE(proxy.getImp()->SetImp(nullptr, nullptr));
    // Texts have no status to return, so an unbound proxy shows up as empty strings.
    CProxyString text(proxy);
    EXPECT_EQ(text.GetResolution(), "");
    EXPECT_EQ(text.GetFileFormat(), "");
}

}  // namespace
}  // namespace kivo_middle_clip_manager
