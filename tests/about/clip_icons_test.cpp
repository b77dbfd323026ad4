// The clip's decoder against the generator's own pictures, and the icons as the
// program embeds them.
#include <QImage>
#include <algorithm>
#include <QProcess>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "platform/avi.h"
#include "platform/resources.h"
#include "tests/support/test_env.h"

namespace {

// Checks the AVI decoder and the embedded icons, partly against pictures the Python tools draw
// afresh, partly against tiny clips assembled in memory. RunGenerator waits up to two minutes for
// a script and returns an empty string on success, or else the script's output, so comparing the
// result with "" prints the reason for a failure. MakeClip builds the bytes of a clip, AviClip
// opens them, and Frame decodes one picture for comparison. Several tests open one clip after
// another in the same AviClip, so they also check that nothing of the previous one remains.
std::string RunGenerator(const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(WENDLOW_PYTHON, args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return "generator failed: " + p.readAll().toStdString();
    return {};
}

TEST(Clip, DecodesToThePicturesTheGeneratorDrew)
{
    QTemporaryDir dir;
    std::string avi = dir.path().toStdString() + "/143.avi";
    std::string raw = dir.path().toStdString() + "/143.raw";
    ASSERT_EQ(RunGenerator({WENDLOW_SOURCE_DIR "/tools/make_clip.py", "--out", QString::fromStdString(avi), "--raw",
                            QString::fromStdString(raw)}),
              "");
    std::string committed = testenv::ReadFile(WENDLOW_SOURCE_DIR "/res/avi/143.avi");
    // Compared inside EXPECT_TRUE, so a difference prints the message and not the bytes of both
    // files.
    EXPECT_TRUE(committed == testenv::ReadFile(avi)) << "res/avi/143.avi is not what tools/make_clip.py draws";

    platform::AviClip clip;
    ASSERT_TRUE(clip.OpenResource(143));
    ASSERT_EQ(clip.GetFrameCount(), 45);
    ASSERT_EQ(clip.GetWidth(), 104);
    ASSERT_EQ(clip.GetHeight(), 34);
    // About 15 frames a second, so the 45 frames last three seconds.
    EXPECT_EQ(clip.GetMicroSecPerFrame(), 66667u);

    std::string drawn = testenv::ReadFile(raw);
    // The raw file holds the frames one after another, four bytes a pixel: 104 * 34 = 3536 pixels
    // or 14144 bytes a frame, 636480 bytes in all.
    const std::size_t n = 104 * 34;
    ASSERT_EQ(drawn.size(), 45 * n * 4);
    auto expected = [&](int frame) {
        std::vector<std::uint32_t> px(n);
        std::memcpy(px.data(), drawn.data() + frame * n * 4, n * 4);
        return px;
    };
    std::vector<std::uint32_t> px(n);
    for (int f = 0; f < 45; ++f) {
        ASSERT_TRUE(clip.DecodeFrame(f, px.data()));
        ASSERT_EQ(px, expected(f)) << "frame " << f;
    }
    // Back to an earlier frame, as a looping control does.
    ASSERT_TRUE(clip.DecodeFrame(3, px.data()));
    EXPECT_EQ(px, expected(3));
    // The frames are numbered 0 to 44, so 45 is the first that must be refused.
    EXPECT_FALSE(clip.DecodeFrame(45, px.data()));

    // The first frame's top left pixel is the background; with it cleared only the picture stays.
    EXPECT_EQ(clip.GetBackgroundColour(), expected(0)[0]);
    ASSERT_TRUE(clip.DecodeFrame(10, px.data(), TRUE));
    // The corner pixel of frame 10 itself serves as the background below, which holds as long as
    // the drawing does not reach that corner.
    auto want = expected(10);
    for (std::size_t i = 0; i < n; ++i)
        ASSERT_EQ(px[i], want[i] == want[0] ? 0u : want[i]) << i;
}

// A clip assembled here: one stream, 4 x 3 pixels, the given frame chunks.
std::string MakeClip(const std::vector<std::pair<std::string, std::string>>& chunks, int height = 3,
                     std::uint32_t compression = 1, int bits = 8)
{
    auto le32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto le16 = [](std::uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    // The size field gives the length without padding, and a zero byte follows odd data because
    // RIFF chunks start at even offsets: 5 bytes are stored as size 5 and six bytes.
    auto chunk = [&](const std::string& id, const std::string& data) {
        return id + le32(data.size()) + data + (data.size() % 2 ? std::string(1, '\0') : "");
    };
    // The four letters of the kind count towards the list's size, hence the 4.
    auto list = [&](const std::string& kind, const std::string& data) { return "LIST" + le32(data.size() + 4) + kind + data; };
    // The first field is the time per frame in microseconds, which the tests read back as 100000;
    // the rest is left at zero.
    std::string avih = le32(100000) + std::string(52, '\0');
    // A scale of 1 and a rate of 10 mean ten frames a second, in agreement with the 100000
    // microseconds above.
    std::string strh = "vids" + std::string(4, '\0') + std::string(12, '\0') + le32(1) + le32(10) + std::string(28, '\0');
    // A bitmap header of 40 bytes. The 3 near its end is the number of palette entries and must
    // match the palette below, which follows the header directly.
    std::string bih = le32(40) + le32(4) + le32(static_cast<std::uint32_t>(height)) + le16(1) + le16(bits) +
                      le32(compression) + le32(0) + le32(0) + le32(0) + le32(3) + le32(0);
    // Written low byte first, each entry becomes blue, green, red and a zero, the order a bitmap's
    // palette has.
    std::string palette = le32(0x000000) + le32(0xFF0000) + le32(0x00FF00);  // black, red, green
    std::string movi;
    for (const auto& [id, data] : chunks)
        movi += chunk(id, data);
    std::string body = "AVI " + list("hdrl", chunk("avih", avih) + list("strl", chunk("strh", strh) + chunk("strf", bih + palette))) +
                       list("movi", movi);
    return "RIFF" + le32(body.size()) + body;
}

// The buffer starts with a value that no palette entry decodes to, so a pixel the decoder leaves
// unwritten shows up in the comparison.
std::vector<std::uint32_t> Frame(platform::AviClip& clip, int n)
{
    std::vector<std::uint32_t> px(static_cast<std::size_t>(clip.GetWidth()) * clip.GetHeight(), 0xDEADBEEF);
    EXPECT_TRUE(clip.DecodeFrame(n, px.data()));
    return px;
}

constexpr std::uint32_t K = 0xFF000000, R = 0xFFFF0000, G = 0xFF00FF00;  // palette entries as decoded

TEST(Clip, RunLengthCodesAndPlainFrames)
{
    using namespace std::string_literals;
    // Frame 0: bottom row a run of red, end of line, next row absolute "1 2 1" (padded), end of line, top row a run of green
    // that overflows the row (clipped). Frame 1: move 2 right and 1 up, one green pixel, end of picture.
    // Frame 2: empty, repeats frame 1. Frame 3: a pixel past the top is ignored.
    std::string f0 = "\x04\x01"s + "\x00\x00"s + "\x00\x03\x01\x02\x01\x00"s + "\x00\x00"s + "\x06\x02"s + "\x00\x01"s;
    std::string f1 = "\x00\x02\x02\x01"s + "\x01\x02"s + "\x00\x01"s;
    std::string f3 = "\x00\x02\x00\x05"s + "\x01\x01"s + "\x00\x01"s;
    std::string data = MakeClip({{"00dc", f0}, {"00dc", f1}, {"00dc", ""}, {"00dc", f3}});
    platform::AviClip clip;
    ASSERT_TRUE(clip.Open(data.data(), data.size()));
    EXPECT_EQ(clip.GetFrameCount(), 4);
    EXPECT_EQ(clip.GetMicroSecPerFrame(), 100000u);
    // Top row first.
    std::vector<std::uint32_t> first{G, G, G, G, R, G, R, K, R, R, R, R};
    // Differs from the first picture only in the third pixel of the middle row: the move in f1
    // counts from the bottom left, 2 right and 1 up.
    std::vector<std::uint32_t> second{G, G, G, G, R, G, G, K, R, R, R, R};
    EXPECT_EQ(Frame(clip, 0), first);
    EXPECT_EQ(Frame(clip, 1), second);
    EXPECT_EQ(Frame(clip, 2), second);
    EXPECT_EQ(Frame(clip, 3), second);
    // Going back after the changes of frames 1 to 3 must give the untouched first picture.
    EXPECT_EQ(Frame(clip, 0), first);
    EXPECT_EQ(clip.GetBackgroundColour(), G);

    // Plain 8-bit frames: rows padded to four bytes, bottom-up, or top-down with a negative height.
    std::string rows = "\x01\x01\x01\x01"s + "\x02\x02\x02\x02"s + "\x00\x01\x02\x00"s;
    std::string plain = MakeClip({{"00db", rows}}, 3, 0);
    ASSERT_TRUE(clip.Open(plain.data(), plain.size()));
    EXPECT_EQ(Frame(clip, 0), (std::vector<std::uint32_t>{K, R, G, K, G, G, G, G, R, R, R, R}));
    // The bytes are the same as before, so the sign of the height alone turns the picture over.
    std::string topDown = MakeClip({{"00db", rows}}, -3, 0);
    ASSERT_TRUE(clip.Open(topDown.data(), topDown.size()));
    EXPECT_EQ(Frame(clip, 0), (std::vector<std::uint32_t>{R, R, R, R, G, G, G, G, K, R, G, K}));
}

TEST(Clip, RefusesWhatIsNotAClipItCanPlay)
{
    using namespace std::string_literals;
    // One frame that holds just the end-of-picture code; the cases below each change something
    // about this clip or replace it.
    std::string good = MakeClip({{"00dc", "\x00\x01"s}});
    const std::pair<const char*, std::string> cases[] = {
        {"not RIFF", "RIFX" + good.substr(4)},
        {"no frames", MakeClip({})},
        {"other frame chunks only", MakeClip({{"01dc", "\x00\x01"s}, {"00wb", "xx"}})},
        {"16-bit frames", MakeClip({{"00dc", "\x00\x01"s}}, 3, 1, 16)},
        {"another compression", MakeClip({{"00dc", "\x00\x01"s}}, 3, 0x64697663)},
        {"run-length top-down", MakeClip({{"00dc", "\x00\x01"s}}, -3)},
        {"cut in the header", good.substr(0, 60)},
        {"empty", ""},
    };
    platform::AviClip clip;
    for (const auto& [name, bytes] : cases) {
        EXPECT_FALSE(clip.Open(bytes.data(), bytes.size())) << name;
        // A refused file must leave the object closed, not half open.
        EXPECT_FALSE(clip.IsOpen()) << name;
    }
    // A file cut short anywhere either fails or plays the frames that are whole.
    std::string real = testenv::ReadFile(WENDLOW_SOURCE_DIR "/res/avi/143.avi");
    std::vector<std::uint32_t> px(104 * 34);
    // The step is odd, so cuts fall on even and odd lengths alike.
    for (std::size_t len = 0; len < real.size(); len += 97) {
        if (!clip.Open(real.data(), len))
            continue;
        // Each frame that the clip counts must decode, so the count may include only frames whose
        // data is complete.
        for (int f = 0; f < clip.GetFrameCount(); ++f)
            ASSERT_TRUE(clip.DecodeFrame(f, px.data()));
    }
}

TEST(Icons, EverySizeIsEmbeddedAndTheSmallOnesUseSixteenColours)
{
    const std::pair<int, std::vector<int>> icons[] = {
        {128, {16, 22, 24, 32, 48, 64, 128, 256}},
        {133, {16, 22, 24, 32, 48}},
        {141, {16, 32, 64}},
    };
    for (const auto& [id, sizes] : icons) {
        std::vector<int> found;
        for (const auto* f : platform::FindResourceFiles("ICON", id)) {
            QImage img;
            ASSERT_TRUE(img.loadFromData(f->data, static_cast<int>(f->size), "PNG")) << f->name;
            EXPECT_EQ(img.width(), img.height()) << f->name;
            EXPECT_TRUE(img.hasAlphaChannel()) << f->name;
            // Only the 16-pixel pictures of 133 and 141 are held to a palette; icon 128 is exempt.
            if (img.width() == 16 && id != 128) {
                EXPECT_EQ(img.format(), QImage::Format_Indexed8) << f->name;
                EXPECT_LE(img.colorCount(), 16) << f->name;
            }
            found.push_back(img.width());
        }
        // The files may come in any order, while the lists above ascend. Comparing whole lists
        // then catches a missing size as well as a doubled one.
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, sizes) << id;
    }
}

TEST(Icons, CommittedPicturesAreWhatTheGeneratorDraws)
{
    QTemporaryDir dir;
    ASSERT_EQ(RunGenerator({WENDLOW_SOURCE_DIR "/tools/make_icons.py", dir.path()}), "");
    // A picture added to the generator is compared only once it is named here.
    for (const auto* name : {"128-16", "128-22", "128-24", "128-32", "128-48", "128-64", "128-128", "128-256", "133-16",
                             "133-22", "133-24", "133-32", "133-48", "141-16", "141-32", "141-64", "128.svg"}) {
        std::string file = std::string(name) + (std::string(name).ends_with(".svg") ? "" : ".png");
        EXPECT_TRUE(testenv::ReadFile(WENDLOW_SOURCE_DIR "/res/icon/" + file) ==
                    testenv::ReadFile(dir.path().toStdString() + "/" + file))
            << file << " is not what tools/make_icons.py draws";
    }
}

}  // namespace
