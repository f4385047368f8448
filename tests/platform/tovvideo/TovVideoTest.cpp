// The media library through its table, as the engine calls it: media made at test time, a clock the test moves.
#include "../../support/Clocks.h"
#include "../../support/LoopbackServer.h"
#include "../../support/MediaFixtures.h"
#include "Player.h"
#include "TovVideo.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using mediafixtures::Rgb;

// Each colour is one whole film frame, so a frame's pixels tell which frame it is. In the film of
// filmPath, frame i starts at 100 × i ms and the five frames last 500 ms.
const std::vector<Rgb> kColours = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {20, 40, 60}};

// A picture handed to onFrame, kept as a copy so that a test can look at it after the callback has
// returned. The pixels are four bytes each, red, green, blue, alpha, with no padding between rows.
struct Frame {
    int width;
    int height;
    std::vector<uint8_t> pixels;
    int id;
};

// What the callbacks received, in order of arrival. messages and messageIds grow together in
// onMessage, so the same index in both belongs to one message.
struct Recorder {
    std::vector<Frame> frames;
    std::vector<int> messages; // codes, video and audio alike
    std::vector<int> messageIds;
    // Runs inside a callback, once, then clears itself.
    std::function<void()> onNextCallback;
};

// The frame and message callbacks take no user pointer, so they reach the running test's recorder
// through this global. They use it unchecked: it must be set before init and stay set until the
// last release.
Recorder* gRecorder = nullptr;
// The time in milliseconds that testClock reports. It stands still until a test moves it, which is
// what lets the tests expect exact positions.
long long gNow = 0;

long long testClock(void*) {
    return gNow;
}

void onFrame(int width, int height, unsigned char* pixels, int id) {
    // Widening width to size_t first makes the whole size product size_t and not int.
    gRecorder->frames.push_back({width, height, std::vector<uint8_t>(pixels, pixels + size_t(width) * height * 4), id});
    // The hook is moved to a local and the member emptied before the call. The hook may cause
    // further callbacks, which must not run it again, and it may set a new one. The explicit
    // nullptr is needed because a moved-from std::function is in an unspecified state.
    if (auto hook = std::move(gRecorder->onNextCallback)) {
        gRecorder->onNextCallback = nullptr;
        hook();
    }
}

// Serves both kinds of playback. The two middle numbers and the text are dropped, so the tests can
// check the code and the playback id but not a message's details.
void onMessage(int code, int, int, const char*, int id) {
    gRecorder->messages.push_back(code);
    gRecorder->messageIds.push_back(id);
    if (auto hook = std::move(gRecorder->onNextCallback)) {
        gRecorder->onNextCallback = nullptr;
        hook();
    }
}

const TovVideoFunctions& table() {
    return *static_cast<const TovVideoFunctions*>(TovVideo_fw_class_getTwLibInfor());
}

// The directory is made at the first call and shared by the tests of one run, so each test picks
// its own file names. mkdtemp writes the final name over the X's, hence the writable buffer.
std::string tempDir() {
    static const std::string dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "tovvideo-XXXXXX").string();
        return std::string(mkdtemp(pattern.data()));
    }();
    return dir;
}

// One film a test program: 5 frames of 32 × 16 at 10 frames a second, lossless, in a container that knows its
// duration.
const std::string& filmPath() {
    // The static initialiser encodes the film at the first use and later tests reuse the file.
    // EXPECT is used because ASSERT returns without a value, which a lambda returning a string
    // cannot do.
    static const std::string path = [] {
        const std::string p = tempDir() + "/film.mkv";
        EXPECT_TRUE(mediafixtures::writeVideo(p, "ffv1", 32, 16, 10, kColours));
        return p;
    }();
    return path;
}

// Compares each pixel with one colour. The default tolerance of 0 suits the lossless film, while
// the lossy one needs some room. Alpha must be exactly 255 in both cases. A failed ASSERT leaves
// this function only, and the calling test goes on.
void expectColour(const Frame& frame, Rgb c, int tolerance = 0) {
    // Checked first because the loop reads four bytes at a time: a size that is no multiple of
    // four would be read past its end.
    ASSERT_EQ(frame.pixels.size(), size_t(frame.width) * frame.height * 4);
    for (size_t i = 0; i < frame.pixels.size(); i += 4) {
        ASSERT_NEAR(frame.pixels[i + 0], c.r, tolerance) << "pixel " << i / 4;
        ASSERT_NEAR(frame.pixels[i + 1], c.g, tolerance) << "pixel " << i / 4;
        ASSERT_NEAR(frame.pixels[i + 2], c.b, tolerance) << "pixel " << i / 4;
        ASSERT_EQ(frame.pixels[i + 3], 255) << "pixel " << i / 4;
    }
}

// Gives each test a fresh recorder, a clock at 1000 and a library initialised twice. A test that
// changes the number of inits must leave two for TearDown to release.
class TovVideo : public ::testing::Test {
protected:
    void SetUp() override {
        gRecorder = &mRecorder;
        gNow = 1000;
        tovvideo_set_clock(testClock, nullptr);
        // In this mode one update is enough to deliver what is due, so a test can check results
        // straight after at(). Tests of the decoder thread switch it off before they open, and
        // then poll.
        tovvideo_set_synchronous(1);
        tovvideo_set_audio_output("null");
        table().setLogLevel(6);
        // One init for each kind, both counted. Audio passes no frame callback, as it has no
        // pictures to deliver.
        table().init(onFrame, onMessage, kTovVideoKindVideo);
        table().init(nullptr, onMessage, kTovVideoKindAudio);
    }
    // The releases come first, while the clock and the recorder are still there for a playback
    // that a test left open. The recorder pointer is cleared last, since the callbacks use it.
    void TearDown() override {
        table().release();
        table().release();
        tovvideo_set_clock(nullptr, nullptr);
        tovvideo_set_synchronous(0);
        gRecorder = nullptr;
    }
    // update at the clock's time t (milliseconds after the start).
    void at(int id, long long t) {
        // The start is 1000, so t = 350 sets the clock to 1350. It must be moved before update,
        // which works out what is due from it.
        gNow = 1000 + t;
        table().update(id);
    }

    Recorder mRecorder;
};

TEST(TovVideoTable, SlotsAndExportedLookup) {
    // The framework's class method is an exported symbol of the library, as the class runtime looks it up.
    auto lookup = reinterpret_cast<void* (*)()>(dlsym(RTLD_DEFAULT, "TovVideo_fw_class_getTwLibInfor"));
    ASSERT_NE(lookup, nullptr);
    void* const* slots = static_cast<void* const*>(lookup());
    ASSERT_EQ(slots, TovVideo_fw_class_getTwLibInfor());
    // The table is read as a plain array of pointers, so this pins down the order of its members
    // as well as their presence. Adding or moving a member shifts the slots behind it.
    for (int i = 0; i < 16; ++i) {
        const bool unused = i == 1 || i == 3 || i == 12; // 14 is setRate
        EXPECT_EQ(slots[i] == nullptr, unused) << "slot " << i;
    }
    EXPECT_NE(dlsym(RTLD_DEFAULT, "TovVideo_fw_class_class"), nullptr);
}

TEST(TovVideoUrls, OnlyFilesAndTheWebArePlayed) {
    struct Case {
        const char* url;
        bool ok;
        const char* target;
        const char* protocols;
    };
    // File URLs lose their query and fragment and have their escapes decoded. An escape that is
    // cut short or gives a zero byte is refused, as are a foreign host and a relative path in a
    // file URL. A plain path gets "file:" in front, so the colon in "clips/a:b.mp4" is not taken
    // for the end of a scheme. Web addresses pass unchanged, capitals included. The protocol list
    // differs by origin: a local file gets no network protocols, a web address no "file".
    const Case kCases[] = {
        {"/media/a.mp4", true, "file:/media/a.mp4", "file"},
        {"clips/a:b.mp4", true, "file:clips/a:b.mp4", "file"},
        {"file:///media/a%20b.mp4", true, "file:/media/a b.mp4", "file"},
        {"file://localhost/a.mp4?x=1#t", true, "file:/a.mp4", "file"},
        {"FILE:/a.wav", true, "file:/a.wav", "file"},
        {"http://127.0.0.1/a.m3u8", true, "http://127.0.0.1/a.m3u8", "http,https,tcp,tls,crypto"},
        {"HTTPS://example.org/v.mp4", true, "HTTPS://example.org/v.mp4", "http,https,tcp,tls,crypto"},
        {"file://otherhost/a.mp4", false, "", ""},
        {"file:///a%00b.mp4", false, "", ""},
        {"file:///a%2", false, "", ""},
        {"file:relative.mp4", false, "", ""},
        {"ftp://example.org/a.mp4", false, "", ""},
        {"rtmp://example.org/live", false, "", ""},
        {"data:video/mp4;base64,AAAA", false, "", ""},
        {"concat:/a.mp4|/b.mp4", false, "", ""},
        {"pipe:0", false, "", ""},
        {"", false, "", ""},
    };
    for (const Case& c : kCases) {
        std::string target, protocols;
        bool local = false;
        EXPECT_EQ(tovvideo::resolveUrl(c.url, target, protocols, local), c.ok) << c.url;
        // For a refused URL the result alone is checked; what is left in target and protocols does
        // not matter here.
        if (c.ok) {
            EXPECT_EQ(target, c.target) << c.url;
            EXPECT_EQ(protocols, c.protocols) << c.url;
        }
    }
}

TEST(TovVideoFrames, BufferSizesAreBounded) {
    struct Case {
        int w, h;
        int64_t bytes;
    };
    // Sizes are width × height × 4, or -1 when refused. 16385 × 1 is tiny but has too long a side;
    // 8000 × 8000 has too many pixels, 64 million against the 33 million of the accepted 7680 ×
    // 4320. INT_MAX squared times four would not fit in int64_t, so the limits have to apply
    // before the multiplication.
    const Case kCases[] = {
        {1, 1, 4},        {32, 16, 2048},         {7680, 4320, int64_t(7680) * 4320 * 4},
        {0, 10, -1},      {10, -1, -1},           {16385, 1, -1},
        {8000, 8000, -1}, {INT_MAX, INT_MAX, -1},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(tovvideo::frameBytes(c.w, c.h), c.bytes) << c.w << "x" << c.h;
}

TEST_F(TovVideo, RefusesWhatItCannotOpen) {
    const std::string dir = tempDir();
    EXPECT_EQ(table().open(nullptr, 0, 0), -1);
    EXPECT_EQ(table().open((dir + "/missing.mp4").c_str(), 0, 0), -1);
    EXPECT_EQ(table().open(dir.c_str(), 0, 0), -1); // a directory
    // A device that exists and can be read without end, so being able to open a path is not enough
    // to accept it.
    EXPECT_EQ(table().open("/dev/zero", 0, 0), -1);
    EXPECT_EQ(table().open("ftp://127.0.0.1/a.mp4", 0, 0), -1);
    // Unknown ids are ignored everywhere.
    table().update(12345);
    table().pause(12345);
    table().seek(10, 12345);
    table().stop(12345);
    // The queries answer 0 for an unknown id, the same as for a playback at its start, so 0 does
    // not tell the two apart.
    EXPECT_EQ(table().duration(12345), 0);
    EXPECT_EQ(table().currentTime(12345), 0);
    // A refused open is told by its -1 alone. An error message is for a playback that got an id
    // and failed later, as in BrokenFileReportsAnError.
    EXPECT_TRUE(mRecorder.messages.empty());
}

TEST_F(TovVideo, PlaysFramesAtTheStreamRate) {
    const int id = table().open(filmPath().c_str(), 0, 0);
    ASSERT_GE(id, 0);
    EXPECT_EQ(table().currentTime(id), 0);
    // The first update delivers loaded, playing and the first frame together, and starts the
    // playback's clock.
    at(id, 0);
    // ASSERT and not EXPECT, here and for the frame count below, because the code after them
    // indexes into what arrived.
    ASSERT_EQ(mRecorder.messages, (std::vector<int>{kTovVideoLoaded, kTovVideoPlaying}));
    EXPECT_EQ(mRecorder.messageIds, (std::vector<int>{id, id}));
    ASSERT_EQ(mRecorder.frames.size(), 1u);
    EXPECT_EQ(mRecorder.frames[0].width, 32);
    EXPECT_EQ(mRecorder.frames[0].height, 16);
    EXPECT_EQ(mRecorder.frames[0].id, id);
    expectColour(mRecorder.frames[0], kColours[0]);
    EXPECT_EQ(table().duration(id), 500);

    at(id, 99);
    EXPECT_EQ(mRecorder.frames.size(), 1u); // the next frame is due at 100 ms
    for (int i = 1; i < 5; ++i) {
        at(id, 100 * i);
        ASSERT_EQ(mRecorder.frames.size(), size_t(i + 1)) << "at " << 100 * i;
        expectColour(mRecorder.frames[i], kColours[i]);
        EXPECT_EQ(table().currentTime(id), 100 * i);
    }
    EXPECT_EQ(mRecorder.messages.size(), 2u);
    // The last frame starts at 400 and is shown for its 100 ms, so the end comes at 500 and not
    // with the frame itself.
    at(id, 500);
    EXPECT_EQ(mRecorder.messages, (std::vector<int>{kTovVideoLoaded, kTovVideoPlaying, kTovVideoEnded}));
    at(id, 900);
    EXPECT_EQ(mRecorder.messages.size(), 3u); // ended once
    // The clock is 400 ms past the end, but the position is held at the duration.
    EXPECT_EQ(table().currentTime(id), 500);
    EXPECT_EQ(table().duration(id), 500);
    table().stop(id);
    // The id is unknown after stop, so this update is ignored and the frame count stays at five.
    at(id, 1000);
    EXPECT_EQ(mRecorder.frames.size(), 5u);
}

TEST_F(TovVideo, SkipsFramesALateUpdateMissed) {
    const int id = table().open(filmPath().c_str(), 0, 0);
    at(id, 0);
    at(id, 350); // frames 1 and 2 were due meanwhile: only the latest is shown
    ASSERT_EQ(mRecorder.frames.size(), 2u);
    // 350 lies between 300 and 400, the time of frame 3.
    expectColour(mRecorder.frames[1], kColours[3]);
    table().stop(id);
}

TEST_F(TovVideo, PauseHoldsTheClockAndResumeSaysPlaying) {
    const int id = table().open(filmPath().c_str(), 0, 0);
    at(id, 0);
    at(id, 150);
    table().pause(id);
    // A second pause changes nothing: the one resume below is enough to go on.
    table().pause(id);
    at(id, 5000);
    EXPECT_EQ(mRecorder.frames.size(), 2u);
    EXPECT_EQ(table().currentTime(id), 150);
    // The clock is at 5000 but the position is still 150. The time spent paused is not made up, so
    // 50 ms more gives 200, where frame 2 starts.
    table().resume(id);
    at(id, 5000);
    EXPECT_EQ(mRecorder.messages, (std::vector<int>{kTovVideoLoaded, kTovVideoPlaying, kTovVideoPlaying}));
    at(id, 5050); // position 200
    ASSERT_EQ(mRecorder.frames.size(), 3u);
    expectColour(mRecorder.frames[2], kColours[2]);
    table().stop(id);
}

TEST_F(TovVideo, APlaybackPausedAtOnceShowsItsFirstFrameAndSaysPlayingOnlyAtItsResume) {
    const int id = table().open(filmPath().c_str(), 0, 0);
    table().pause(id);
    // A paused playback still loads and shows its first frame, but its position stays at 0 however
    // far the clock moves.
    at(id, 0);
    at(id, 300);
    EXPECT_EQ(mRecorder.messages, std::vector<int>{kTovVideoLoaded});
    ASSERT_EQ(mRecorder.frames.size(), 1u);
    expectColour(mRecorder.frames[0], kColours[0]);
    EXPECT_EQ(table().currentTime(id), 0);
    // A resume and a pause before the next update: no "playing" for a playback that is paused again.
    table().resume(id);
    table().pause(id);
    at(id, 400);
    EXPECT_EQ(mRecorder.messages, std::vector<int>{kTovVideoLoaded});
    // Resumed with the clock at 400, so the clock time 500 is position 100, the start of frame 1.
    // Playing is reported at the next update and not inside resume.
    table().resume(id);
    at(id, 400);
    at(id, 500);
    EXPECT_EQ(mRecorder.messages, (std::vector<int>{kTovVideoLoaded, kTovVideoPlaying}));
    EXPECT_EQ(table().currentTime(id), 100);
    expectColour(mRecorder.frames.back(), kColours[1]);
    table().stop(id);
}

TEST_F(TovVideo, TheRateSpeedsTheClockFromWhereItIs) {
    const int id = table().open(filmPath().c_str(), 0, 0);
    at(id, 0);
    at(id, 100);
    // The new rate counts from here on: the 100 ms already played are kept and not doubled.
    table().setRate(2.0, id);
    // An ignored rate leaves the last good one in force, so the next 50 ms still count double.
    table().setRate(0.0, id); // out of range: ignored
    at(id, 150);              // 100 + 2 × 50
    EXPECT_EQ(table().currentTime(id), 200);
    ASSERT_EQ(mRecorder.frames.size(), 3u);
    expectColour(mRecorder.frames.back(), kColours[2]);
    table().setRate(0.5, id);
    at(id, 350); // 200 + 200 / 2
    EXPECT_EQ(table().currentTime(id), 300);
    expectColour(mRecorder.frames.back(), kColours[3]);
    table().stop(id);
}

TEST_F(TovVideo, SoundAtTwiceTheRateTakesHalfTheSamples) {
    const std::string tone = tempDir() + "/tone-rate.wav";
    // 8000 samples a second for 500 ms make 4000 samples, so twice the rate should write about
    // 2000. An amplitude of 0.5 gives a peak near 16384, half of the 16-bit range.
    ASSERT_TRUE(mediafixtures::writeTone(tone, 8000, 1, 500, 440.0, 0.5));
    // The library fills in %d with the playback id, which is not known until open returns. The
    // test makes the same replacement further down to find the file.
    const std::string out = tempDir() + "/out-rate-%d.wav";
    tovvideo_set_audio_output(("wav:" + out).c_str());
    const int id = table().open(tone.c_str(), 0, 1);
    ASSERT_GE(id, 0);
    table().setRate(2.0, id);
    // At twice the rate the 500 ms are over at 250, so going on to 300 is sure to pass the end.
    for (int t = 0; t <= 300; t += 25)
        at(id, t);
    EXPECT_EQ(mRecorder.messages.back(), kTovVideoEnded);
    table().stop(id);
    std::string written = out;
    written.replace(written.find("%d"), 2, std::to_string(id));
    // Read after stop, when the playback is done with the file.
    const std::vector<int16_t> samples = mediafixtures::readWavSamples(written);
    EXPECT_NEAR(double(samples.size()), 2000.0, 2.0);
    int peak = 0;
    for (int16_t s : samples)
        peak = std::max(peak, std::abs(int(s)));
    // The peak is that of the tone at normal speed: the rate shortens the sound without making it
    // quieter.
    EXPECT_NEAR(peak, 16384, 400);
    tovvideo_set_audio_output("null");
}

TEST_F(TovVideo, SeekShowsTheFrameAtTheTargetAndSaysSeeked) {
    const int id = table().open(filmPath().c_str(), 0, 0);
    at(id, 0);
    at(id, 100);
    // The seek takes effect at the next update. That update is at the same clock time, so the new
    // frame and position come from the seek and not from time passing.
    table().seek(300, id);
    at(id, 100);
    EXPECT_EQ(mRecorder.messages, (std::vector<int>{kTovVideoLoaded, kTovVideoPlaying, kTovVideoSeeked}));
    ASSERT_EQ(mRecorder.frames.size(), 3u);
    expectColour(mRecorder.frames[2], kColours[3]);
    EXPECT_EQ(table().currentTime(id), 300);
    // Past the end (held to the duration): nothing more to show, then ended.
    table().seek(100000, id);
    at(id, 300);
    EXPECT_EQ(mRecorder.messages,
              (std::vector<int>{kTovVideoLoaded, kTovVideoPlaying, kTovVideoSeeked, kTovVideoSeeked, kTovVideoEnded}));
    // The target of 100000 is held to the 500 ms duration. No frame starts there, so seeked is
    // followed by ended and the frame count does not grow.
    EXPECT_EQ(table().currentTime(id), 500);
    // A seek after the end plays again.
    table().seek(0, id);
    at(id, 300);
    ASSERT_EQ(mRecorder.frames.size(), 4u);
    expectColour(mRecorder.frames.back(), kColours[0]);
    // The seek to 0 was carried out with the clock at 300, so 400 is position 100 and shows frame
    // 1.
    at(id, 400);
    expectColour(mRecorder.frames.back(), kColours[1]);
    table().stop(id);
}

TEST_F(TovVideo, LoopStartsOverWithoutEnding) {
    const int id = table().open(filmPath().c_str(), 1, 0);
    // 15 updates, one for each frame time, make three passes of the film. At 500 the first frame
    // of the second pass takes the place of an end.
    for (int t = 0; t <= 1400; t += 100)
        at(id, t);
    ASSERT_EQ(mRecorder.frames.size(), 15u);
    for (size_t i = 0; i < mRecorder.frames.size(); ++i)
        expectColour(mRecorder.frames[i], kColours[i % 5]);
    EXPECT_EQ(mRecorder.messages, (std::vector<int>{kTovVideoLoaded, kTovVideoPlaying}));
    // 1400 less two whole passes of 500 is 400: the position counts within the current pass.
    EXPECT_EQ(table().currentTime(id), 400);
    table().stop(id);
}

TEST_F(TovVideo, LossyMp4ShowsItsColours) {
    const std::string path = tempDir() + "/film.mp4";
    // At 25 frames a second the second frame is due at 40 ms.
    ASSERT_TRUE(mediafixtures::writeVideo(path, "mpeg4", 64, 48, 25, {{200, 30, 30}, {30, 200, 30}}));
    const int id = table().open(("file://" + path).c_str(), 0, 0);
    ASSERT_GE(id, 0);
    at(id, 0);
    at(id, 40);
    ASSERT_EQ(mRecorder.frames.size(), 2u);
    // The codec is lossy, so the colours come back slightly changed; 12 is the room given to each
    // channel.
    expectColour(mRecorder.frames[0], {200, 30, 30}, 12);
    expectColour(mRecorder.frames[1], {30, 200, 30}, 12);
    table().stop(id);
}

TEST_F(TovVideo, DecodesOnItsOwnThreadByDefault) {
    tovvideo_set_synchronous(0);
    const int id = table().open(filmPath().c_str(), 0, 0);
    ASSERT_GE(id, 0);
    // Each poll repeats the update at the same clock time. The clock waits for the decoder,
    // however slow it is, so no frame becomes late and is skipped, and an exact count can be
    // waited for.
    ASSERT_TRUE(clocks::pollUntil([&] { return mRecorder.frames.size() == 1; }, [&] { at(id, 0); }));
    for (int i = 1; i < 5; ++i) {
        ASSERT_TRUE(
            clocks::pollUntil([&] { return mRecorder.frames.size() == size_t(i + 1); }, [&] { at(id, 100 * i); }));
        expectColour(mRecorder.frames[i], kColours[i]);
    }
    ASSERT_TRUE(clocks::pollUntil([&] { return mRecorder.messages.size() == 3; }, [&] { at(id, 500); }));
    EXPECT_EQ(mRecorder.messages.back(), kTovVideoEnded);
    // Seeking on the thread too.
    table().seek(200, id);
    ASSERT_TRUE(clocks::pollUntil([&] { return mRecorder.messages.size() == 4; }, [&] { at(id, 500); }));
    EXPECT_EQ(mRecorder.messages.back(), kTovVideoSeeked);
    // Waited for apart from the seeked message, because with a decoder thread the message and its
    // frame need not come in the same update. It is the sixth frame, after the five of the first
    // pass.
    ASSERT_TRUE(clocks::pollUntil([&] { return mRecorder.frames.size() == 6; }, [&] { at(id, 500); }));
    expectColour(mRecorder.frames.back(), kColours[2]);
    table().stop(id);
}

TEST_F(TovVideo, BrokenFileReportsAnError) {
    const std::string path = tempDir() + "/broken.mp4";
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // open looks at it.
    std::ofstream(path) << "this is no film, only text";
    // Run once in each mode, since the failure has to be reported the same way from update itself
    // and from the decoder thread. The messages are cleared each time so that exactly one error is
    // expected.
    for (int synchronous = 1; synchronous >= 0; --synchronous) {
        mRecorder.messages.clear();
        tovvideo_set_synchronous(synchronous);
        const int id = table().open(path.c_str(), 0, 0);
        ASSERT_GE(id, 0); // the file is there; reading it fails later
        ASSERT_TRUE(clocks::pollUntil([&] { return !mRecorder.messages.empty(); }, [&] { at(id, 0); }));
        // A further update after the failure must not report it again.
        at(id, 100);
        EXPECT_EQ(mRecorder.messages, std::vector<int>{kTovVideoError});
        EXPECT_TRUE(mRecorder.frames.empty());
        EXPECT_EQ(table().duration(id), 0);
        table().stop(id);
    }
}

TEST_F(TovVideo, SoundGoesToTheWavOutputAndMutedIsSilence) {
    const std::string tone = tempDir() + "/tone.wav";
    ASSERT_TRUE(mediafixtures::writeTone(tone, 8000, 1, 500, 440.0, 0.5));
    for (int volume : {100, 0}) {
        // The volume in the name keeps the two runs' files apart.
        const std::string out = tempDir() + "/out-" + std::to_string(volume) + "-%d.wav";
        tovvideo_set_audio_output(("wav:" + out).c_str());
        mRecorder.messages.clear();
        const int id = table().open(tone.c_str(), 0, 1);
        ASSERT_GE(id, 0);
        // Set before the first update, so that it holds from the first sample. The muted run
        // expects a peak of exactly 0, which one loud sample would spoil.
        table().setVolume(volume, id);
        at(id, 0);
        EXPECT_EQ(mRecorder.messages, (std::vector<int>{kTovVideoLoaded, kTovVideoPlaying}));
        EXPECT_EQ(table().duration(id), 500);
        for (int t = 50; t <= 600; t += 50)
            at(id, t);
        EXPECT_EQ(mRecorder.messages, (std::vector<int>{kTovVideoLoaded, kTovVideoPlaying, kTovVideoEnded}));
        EXPECT_EQ(mRecorder.messageIds.back(), id);
        EXPECT_TRUE(mRecorder.frames.empty());
        table().stop(id);
        std::string written = out;
        written.replace(written.find("%d"), 2, std::to_string(id));
        const std::vector<int16_t> samples = mediafixtures::readWavSamples(written);
        // Muting writes zeros and does not leave samples out: both runs give 8000 × 0.5 = 4000.
        EXPECT_EQ(samples.size(), 4000u);
        int peak = 0;
        for (int16_t s : samples)
            peak = std::max(peak, std::abs(int(s)));
        if (volume == 100)
            EXPECT_NEAR(peak, 16384, 200);
        else
            EXPECT_EQ(peak, 0);
    }
    tovvideo_set_audio_output("null");
}

TEST_F(TovVideo, UnavailablePulseAudioFallsBackToSilence) {
    const std::string tone = tempDir() + "/tone-pulse.wav";
    ASSERT_TRUE(mediafixtures::writeTone(tone, 8000, 2, 200, 440.0, 0.5));
    // No server runs here (and the runtime directory points nowhere): the playback still runs on its clock.
    setenv("PULSE_SERVER", "unix:/nonexistent/tovvideo-test", 1);
    tovvideo_set_audio_output("pulse");
    const int id = table().open(tone.c_str(), 0, 1);
    ASSERT_GE(id, 0);
    at(id, 0);
    // The tone lasts 200 ms, so this is past its end. The end is reported by the clock even though
    // no sound could be sent.
    at(id, 300);
    EXPECT_EQ(mRecorder.messages, (std::vector<int>{kTovVideoLoaded, kTovVideoPlaying, kTovVideoEnded}));
    table().stop(id);
    tovvideo_set_audio_output("null");
    unsetenv("PULSE_SERVER");
}

TEST_F(TovVideo, AnAudioPlaybackIgnoresPictures) {
    // The last argument asks for audio. The file exists, so open gives an id, and the missing
    // sound is found at the first update.
    const int id = table().open(filmPath().c_str(), 0, 1);
    ASSERT_GE(id, 0);
    at(id, 0);
    // The film has no sound: nothing to play.
    EXPECT_EQ(mRecorder.messages, std::vector<int>{kTovVideoError});
    EXPECT_TRUE(mRecorder.frames.empty());
    table().stop(id);
}

TEST_F(TovVideo, CallbacksMayStopTheirPlaybackOrReleaseTheLibrary) {
    const int first = table().open(filmPath().c_str(), 0, 0);
    mRecorder.onNextCallback = [first] { table().stop(first); };
    at(first, 0); // "loaded" stops the playback: no other message or frame follows
    EXPECT_EQ(mRecorder.messages, std::vector<int>{kTovVideoLoaded});
    EXPECT_TRUE(mRecorder.frames.empty());

    // The last release from inside a frame callback ends every playback; init again afterwards works.
    const int second = table().open(filmPath().c_str(), 0, 0);
    const int third = table().open(filmPath().c_str(), 0, 0);
    ASSERT_NE(second, third);
    at(second, 0);
    // These two releases undo the two inits of SetUp, so the library shuts down while its own
    // update is still on the stack.
    mRecorder.onNextCallback = [] {
        table().release();
        table().release();
    };
    // No message is due at 100, so the hook runs in the callback of frame 1.
    at(second, 100);
    at(third, 100);
    // Both frames belong to the second playback. The third ended with the release before its first
    // update, so its id is unknown by now.
    EXPECT_EQ(mRecorder.frames.size(), 2u);
    EXPECT_EQ(table().duration(third), 0);
    EXPECT_EQ(table().open(filmPath().c_str(), 0, 0), -1); // not initialised
    // Puts back the two inits that TearDown will release.
    table().init(onFrame, onMessage, kTovVideoKindVideo);
    table().init(nullptr, onMessage, kTovVideoKindAudio);
}

TEST_F(TovVideo, ReleasesAreCountedAgainstInits) {
    const int id = table().open(filmPath().c_str(), 0, 0);
    table().init(onFrame, onMessage, kTovVideoKindVideo);
    // Three inits less one release leaves two, so the playback opened before keeps running and
    // TearDown's two releases still match.
    table().release(); // one of three
    at(id, 0);
    EXPECT_EQ(mRecorder.frames.size(), 1u);
    EXPECT_EQ(table().duration(id), 500);
}

// A server on 127.0.0.1 that answers every request with one body (no ranges), then closes the connection.
class OneFileServer {
public:
    explicit OneFileServer(std::string body, std::string type) : mBody(std::move(body)), mType(std::move(type)) {
        mListen = socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so the port is 0 and the system picks a free one. getsockname below then reads
        // back which port it was.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int one = 1;
        setsockopt(mListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        bind(mListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(mListen, reinterpret_cast<sockaddr*>(&addr), &len);
        mPort = ntohs(addr.sin_port);
        listen(mListen, 8);
        // Started after listen, so a client can connect as soon as the constructor has returned.
        mThread = std::thread([this] { serve(); });
    }
    ~OneFileServer() {
        mStop = true;
        // On Linux this makes an accept that is waiting return with an error, which ends serve.
        // Without it join could wait for ever, as mStop is looked at only between connections.
        shutdown(mListen, SHUT_RDWR);
        close(mListen);
        mThread.join();
    }
    std::string url(const char* path) const { return "http://127.0.0.1:" + std::to_string(mPort) + path; }
    int requests() const { return mRequests.load(); }

private:
    // Runs on mThread and handles one connection at a time, the next waiting in the listen queue.
    void serve() {
        while (!mStop) {
            const int fd = accept(mListen, nullptr, nullptr);
            if (fd < 0)
                return;
            char buf[4096];
            std::string request;
            // A request may arrive in several pieces, so they are gathered until the blank line
            // that ends the headers. If the client closes early, only this inner loop ends: the
            // connection is still counted and answered.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = recv(fd, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                request.append(buf, size_t(n));
            }
            ++mRequests;
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: " + mType +
                                     "\r\nContent-Length: " + std::to_string(mBody.size()) +
                                     "\r\nConnection: close\r\n\r\n";
            // The client may have gone already, for instance after a stop. MSG_NOSIGNAL makes send
            // fail in that case, where SIGPIPE would end the whole test program.
            send(fd, head.data(), head.size(), MSG_NOSIGNAL);
            send(fd, mBody.data(), mBody.size(), MSG_NOSIGNAL);
            close(fd);
        }
    }

    std::string mBody;
    std::string mType;
    int mListen = -1;
    int mPort = 0;
    // Set by the thread that destroys the server and read by the serving thread, hence atomic.
    std::atomic<bool> mStop{false};
    std::atomic<int> mRequests{0};
    std::thread mThread;
};

// Binary mode and the stream buffer iterators keep each byte, white space included. A file that
// cannot be opened gives an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(TovVideo, PlaysOverHttp) {
    OneFileServer server(readFile(filmPath()), "video/x-matroska");
    tovvideo_set_synchronous(0);
    const int id = table().open(server.url("/film.mkv").c_str(), 0, 0);
    ASSERT_GE(id, 0);
    ASSERT_TRUE(clocks::pollUntil([&] { return mRecorder.frames.size() == 1; }, [&] { at(id, 0); }, 20.0));
    expectColour(mRecorder.frames[0], kColours[0]);
    ASSERT_TRUE(clocks::pollUntil([&] { return mRecorder.frames.size() == 2; }, [&] { at(id, 100); }, 20.0));
    expectColour(mRecorder.frames[1], kColours[1]);
    table().stop(id);
}

TEST_F(TovVideo, APlaylistOnTheWebCannotReachLocalFiles) {
    // The playlist names a local film: opening it is refused, so nothing is shown.
    const std::string playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:0.5,\nfile://" + filmPath() +
                                 "\n#EXTINF:0.5,\n" + filmPath() + "\n#EXT-X-ENDLIST\n";
    OneFileServer server(playlist, "application/vnd.apple.mpegurl");
    tovvideo_set_synchronous(0);
    const int id = table().open(server.url("/live.m3u8").c_str(), 0, 0);
    ASSERT_GE(id, 0);
    ASSERT_TRUE(clocks::pollUntil([&] { return !mRecorder.messages.empty(); }, [&] { at(id, 0); }, 20.0));
    at(id, 1000);
    EXPECT_TRUE(mRecorder.frames.empty());
    EXPECT_EQ(mRecorder.messages.front(), kTovVideoError);
    // Shows that the playlist was really asked for, so the error does not come from a connection
    // that was not made.
    EXPECT_GE(server.requests(), 1);
    table().stop(id);
}

TEST_F(TovVideo, StopEndsAStalledNetworkOpenAtOnce) {
    // A server that accepts and never answers: stop must not wait for the read time-out.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    // Nothing calls accept. The system completes the connection in the listen queue, so the client
    // can send its request and then waits for an answer that does not come.
    listen(listener, 4);
    tovvideo_set_synchronous(0);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/slow.mp4";
    const int id = table().open(url.c_str(), 0, 0);
    ASSERT_GE(id, 0);
    at(id, 0);
    // Measures real time, as the test's own clock does not move during the call.
    const clocks::Wall wall;
    table().stop(id);
    EXPECT_LT(wall.seconds(), 5.0);
    close(listener);
}

TEST_F(TovVideo, StopAndReleaseLeaveAStalledReadToItsThread) {
    // A server that takes each request and never answers: every decoder waits in its read. Stop and release return
    // at once; the decoders end on their own threads.
    netkit::Server server(netkit::Server::Kind::kHttp);
    ASSERT_TRUE(server.ok());
    netkit::Route stall;
    stall.delayMs = 120000;
    server.route("/stall.mp4", stall);
    tovvideo_set_synchronous(0);
    // Later counts are compared with this one and not with zero, because a stopped playback stays
    // counted until its decoder has ended, and an earlier test may have left one.
    const int before = tovvideo_playback_count();
    std::vector<int> ids;
    for (int i = 0; i < 5; ++i) {
        ids.push_back(table().open(server.url("/stall.mp4").c_str(), 0, 0));
        ASSERT_GE(ids.back(), 0);
    }
    // Waits until the server has all five requests, so that each decoder is past connecting when
    // the stops are timed. No update is needed for that: the decoders run by themselves.
    ASSERT_TRUE(clocks::pollUntil([&] { return server.requests().size() >= ids.size(); }, [] {}, 20.0));
    EXPECT_EQ(tovvideo_playback_count(), before + 5);
    // A stop that waited for the read took 55-100 ms; a loaded machine may delay one call that does not wait, so
    // one slow call is allowed and none may take long.
    int slow = 0;
    // Runs one call and measures it: a second or more fails at once, 50 ms or more adds to the
    // slow calls, of which one is allowed at the end.
    const auto timed = [&slow](const char* what, size_t i, auto&& call) {
        const clocks::Wall wall;
        call();
        const double took = wall.seconds();
        EXPECT_LT(took, 1.0) << what << " " << i;
        slow += took >= 0.05 ? 1 : 0;
    };
    // Stops the first four and leaves the fifth running for the release below.
    for (size_t i = 0; i + 1 < ids.size(); ++i) {
        at(ids[i], 0);
        timed("stop", i, [&] { table().stop(ids[i]); });
    }
    // The last one goes with the library's last release.
    table().init(onFrame, onMessage, kTovVideoKindVideo);
    table().release();
    table().release();
    timed("release", 0, [&] { table().release(); });
    EXPECT_LE(slow, 1);
    EXPECT_EQ(table().duration(ids.back()), 0);
    // The count drops as the decoder threads end, some time after stop and release have returned,
    // so it is polled for.
    EXPECT_TRUE(clocks::pollUntil([&] { return tovvideo_playback_count() == before; }, [] {}, 10.0));
    EXPECT_TRUE(mRecorder.frames.empty());
    // Set up again for the fixture's tear-down.
    table().init(onFrame, onMessage, kTovVideoKindVideo);
    table().init(nullptr, onMessage, kTovVideoKindAudio);
}

} // namespace
