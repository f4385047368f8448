// The audio and video elements against a recording media library (the calls they make, the events they fire, the
// frames they paint), without one, and against the real library on media made at test time.
#include "../support/ImageTestSupport.h"
#include "MediaTestSupport.h"

#include "../../../support/LogCapture.h"
#include "../../../support/LoopbackServer.h"
#include "../../../support/MediaFixtures.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "bundle/bundle.h"
#include "common/private/BxUtil.h"
#include "core/helper/Container.h"
#include "core/helper/HtmlMgr.h"
#include "core/html/media/H5ElementAudio.h"
#include "core/html/media/H5ElementVideo.h"
#include "core/html/media/MediaState.h"
#include "core/html/dom/IMutationObserverMgr.h"

using namespace tovri;
using namespace imagetest;
using mediatest::FakeLibrary;

namespace {

// The image draw that also records text runs.
struct MediaDraw : ImageDraw {
    // One recorded text call. The string is copied, so the record outlives the caller's buffer;
    // the font is kept as the bare handle that createFont gave out.
    struct Text {
        std::string text;
        color c;
        position box;
        unsigned int* font;
    };
    std::vector<Text> texts;
    unsigned int fontHandle = 5;
    // Hands out the address of the same member for every request, so text can be drawn without
    // loading a font and a recorded handle can be compared by address. The handle is valid as long
    // as this object lives.
    unsigned int* createFont(const char*, int, int, unsigned int, font_style, FontMetrics*) override {
        return &fontHandle;
    }
    void drawContentText(unsigned int, unsigned int* font, const matrix&, const char* utf8, const color& c,
                         const position& box, float, float) override {
        texts.push_back(Text{utf8, c, box, font});
    }
};

// The fixture with the recording library. That library gives ids from 7 upward, one per successful
// open, shared by audio and video: if a test opens an audio and then a video source, the calls
// name 7 and 8, and a reload of the video gets 9. The ids in the expected calls therefore depend
// on the order of the opens in a test, and adding an open shifts the later ones.
struct MediaTest : ImageWindowTest {
    FakeLibrary lib;
    MediaDraw mdraw;
    Container* container = nullptr;

    void SetUp() override {
        ImageWindowTest::SetUp();
        NameString::init();
        // The container carries the background and foreground signals that init() hooks into.
        // Several tests count its hooks, and TearDown destroys it so that one test's container
        // does not carry over to the next.
        container = Container::get(false);
        mediatest::useFakeLibrary(lib);
        // mkdtemp writes the chosen name over the six X characters, so it needs a writable string.
        // Each test gets a folder of its own.
        std::string tmpl = ::testing::TempDir() + "tw-media-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        // Everything below appends file names straight to dir, so it has to end in a slash.
        dir = tmpl + "/";
        window = new H5Window(4701);
        window->initWindow(300, 300, &mdraw, &host);
        window->loadPageFromData("x", 1, stringT(("file://" + dir + "page.tov").c_str()));
    }
    // The base goes first, while the container and the library that elements unhook from and
    // release are still in place. The real library is put back last.
    void TearDown() override {
        ImageWindowTest::TearDown();
        Container::destroy();
        mediatest::useRealLibrary();
    }
    // Creates through the document's factory, as markup would, and narrows the result. A wrong
    // type gives a null pointer and a failed expectation; an ASSERT cannot be used here because it
    // needs a function returning void.
    template <class T> ObjectPtr<T> make(const char* tag) {
        ObjectPtr<H5Element> e = doc()->createElement(tag);
        T* typed = dynamic_cast<T*>(e.get());
        EXPECT_NE(typed, nullptr) << tag;
        return ObjectPtr<T>(typed);
    }
    std::string url(const char* name) const { return "file://" + dir + name; }
    // Empties the script global that the listeners append to and log() reads. Without it a later
    // expectation must repeat all the events that came before.
    void clearLog() { eval(*window, "globalThis.log = ''"); }
    // What the library is handed for a file beside the page: its canonical path.
    std::string path(const char* name) const {
        char resolved[PATH_MAX];
        // Only the folder is resolved, so the named file need not exist. realpath drops the
        // trailing slash of dir, hence the one added here. If it fails the result is "/" + name,
        // which matches no opened path and so shows up as a failed comparison.
        return std::string(realpath(dir.c_str(), resolved) ? resolved : "") + "/" + name;
    }
};

TEST_F(MediaTest, FactoryMakesTheMediaElementsWithTheirKinds) {
    ObjectPtr<H5ElementAudio> audio = make<H5ElementAudio>("audio");
    ObjectPtr<H5ElementVideo> video = make<H5ElementVideo>("video");
    EXPECT_EQ(audio->getType(), 0x20003u);
    EXPECT_EQ(video->getType(), 0x10003u);
    // -1 stands for no open playback, in both kinds of element. Ids are given by the library's
    // open, which has not been called yet.
    EXPECT_EQ(video->getPlayerId(), -1);
    EXPECT_EQ(audio->getPlaybackId(), -1);
    EXPECT_EQ(video->getLogLevel(), 6);
}

TEST_F(MediaTest, CanPlayTypeAnswersForWhatTheLibraryPlays) {
    ObjectPtr<H5ElementAudio> audio = make<H5ElementAudio>("audio");
    ObjectPtr<H5ElementVideo> video = make<H5ElementVideo>("video");
    struct Case {
        const char* type;
        const char* answer; // the same on both elements, as in browsers
    };
    // A container type alone is a "maybe", and it becomes "probably" once its codecs are listed
    // and known. One unknown codec turns the whole answer to "", as does an empty codecs list.
    // audio/mpeg and audio/mp3 get "probably" without a list, while audio/wav needs "codecs=1" for
    // it. Case and surrounding spaces do not matter.
    const Case kCases[] = {
        {"video/mp4", "maybe"},
        {"VIDEO/WEBM", "maybe"},
        {"video/webm; codecs=\"vp8, vorbis\"", "probably"},
        {"video/mp4; codecs=\"avc1.42E01E, mp4a.40.2\"", "probably"},
        {"video/webm; codecs=\"vp8, nonsense\"", ""},
        {"audio/ogg; codecs=vorbis", "probably"},
        {"audio/mpeg", "probably"},
        {"audio/mp3", "probably"},
        {"audio/wav", "maybe"},
        {"audio/wav; codecs=1", "probably"},
        {"video/m3u8", "maybe"},
        {" video/ogg ", "maybe"},
        {"audio/mpeg; codecs=", ""},
        {"text/html", ""},
        {"video", ""},
        {"", ""},
    };
    for (const Case& c : kCases) {
        EXPECT_STREQ(video->canPlayType(stringT(c.type)).c_str(), c.answer) << c.type;
        EXPECT_STREQ(audio->canPlayType(stringT(c.type)).c_str(), c.answer) << c.type;
    }
    // Without the library nothing plays.
    mediatest::useNoLibrary();
    // The element was made while the library was there, so the answer must come from a look at the
    // library at call time, not from something kept since creation.
    EXPECT_STREQ(video->canPlayType(stringT("video/mp4")).c_str(), "");
}

TEST_F(MediaTest, InitSetsTheLogLevelThenInitsAndAddsTwoHooks) {
    // Hooks are counted against this starting value, so hooks that were there before the test do
    // not disturb the numbers.
    const size_t hooks = container->sigOnEnterBackground.size();
    ObjectPtr<H5ElementVideo> video = make<H5ElementVideo>("video");
    ObjectPtr<H5ElementAudio> audio = make<H5ElementAudio>("audio");
    // The level is read at init(): setting the attribute calls nothing by itself. "debug" reaches
    // the library as 3 and "verbose" as 6, the value an element has by default.
    video->setAttr("log-level", "debug");
    audio->setAttr("log-level", "verbose");
    video->init();
    audio->init();
    // Each element sends its level before its own init. The number after init tells the kinds
    // apart, 1 for video and 2 for audio, and the same number indexes lib.frame below, where only
    // the video has registered a frame callback.
    EXPECT_EQ(lib.calls, (std::vector<std::string>{"setLogLevel:3", "init:1", "setLogLevel:6", "init:2"}));
    EXPECT_EQ(container->sigOnEnterBackground.size(), hooks + 2);
    EXPECT_EQ(container->sigOnEnterForeground.size(), hooks + 2);
    EXPECT_NE(lib.frame[1], nullptr);
    EXPECT_EQ(lib.frame[2], nullptr);
    // Destruction stops, removes the hooks and releases once per init.
    video = nullptr;
    audio = nullptr;
    EXPECT_EQ(lib.callsOf("release").size(), 2u);
    EXPECT_EQ(container->sigOnEnterBackground.size(), hooks);
    // An element that never started does not release the library of the others.
    make<H5ElementVideo>("video");
    EXPECT_EQ(lib.callsOf("release").size(), 2u);
}

TEST_F(MediaTest, SeekingWithoutASourceFiresAndCallsNothing) {
    ObjectPtr<H5ElementVideo> video = make<H5ElementVideo>("video");
    video->init();
    logEvents(video.get(), "onseeking", "seeking");
    // init() has logged its own level and init calls; they are cleared so that the check below
    // sees what the controls do.
    lib.calls.clear();
    video->setCurrentTime(5);
    video->pause();
    video->resume();
    video->seek(3);
    video->stop();
    EXPECT_EQ(video->getCurrentTime(), 0);
    EXPECT_EQ(video->getDuration(), 0);
    EXPECT_TRUE(lib.calls.empty());
    // setCurrentTime(5) and seek(3) together give a single event, and the position stays 0, since
    // there is no source to move in.
    EXPECT_EQ(log(), "seeking;");
}

TEST_F(MediaTest, PlayAndPauseFireOnlyOnAChange) {
    ObjectPtr<H5ElementVideo> video = make<H5ElementVideo>("video");
    // Before init() a source is only resolved and stored. The open happens in init().
    video->setSrc("clip.mp4");
    EXPECT_EQ(std::string(video->getSrc().c_str()), url("clip.mp4"));
    logEvents(video.get(), "onpause", "pause");
    logEvents(video.get(), "onplay", "play");
    logEvents(video.get(), "onloadstart", "loadstart");
    // The source opens paused at init: the first frame can show, nothing plays.
    video->init();
    EXPECT_EQ(lib.calls.back(), "pause:7");
    // The two numbers after the path are the loop flag and the kind: 0:0 is a video that does not
    // loop, and a looping audio element gives 1:1.
    EXPECT_EQ(lib.callsOf("open"), std::vector<std::string>{"open:" + path("clip.mp4") + ":0:0"});
    EXPECT_TRUE(video->hasMediaFlag(H5ElementVideo::kOpen));
    EXPECT_TRUE(video->getPaused());
    EXPECT_EQ(video->getNetworkState(), MediaState::kNetworkLoading);
    EXPECT_EQ(std::string(video->getCurrentSrc().c_str()), url("clip.mp4"));
    EXPECT_EQ(video->getPlayerId(), 7);
    // The map leads from an open id to its element, which is how a library callback that carries
    // only an id finds its target. stop() takes the entry out again, as checked further down.
    EXPECT_EQ(gVideoMap.find(7), video.get());
    lib.calls.clear();
    video->play();
    video->play(); // playing: no second "play"
    EXPECT_FALSE(video->getPaused());
    video->pause();
    video->pause();
    video->play();
    video->setCurrentTime(40);
    // The second play() and the second pause() leave no trace. The pause that does change the
    // state also reads the position from the library, which is where currentTime:7 comes from. The
    // time is passed on in milliseconds, so 40 stays 40.
    EXPECT_EQ(lib.calls, (std::vector<std::string>{"resume:7", "pause:7", "currentTime:7", "resume:7", "seek:40:7"}));
    EXPECT_EQ(log(), "loadstart;play;pause;play;");
    video->stop();
    EXPECT_EQ(lib.calls.back(), "stop:7");
    EXPECT_EQ(gVideoMap.find(7), nullptr);
    EXPECT_EQ(video->getPlayerId(), -1);
    EXPECT_TRUE(video->getPaused());
    // Stopping a playing element fires one "pause", as the element goes from playing to paused.
    // The pause() that follows finds it paused already and adds nothing.
    EXPECT_EQ(log(), "loadstart;play;pause;play;pause;");
    video->pause();
    EXPECT_EQ(log(), "loadstart;play;pause;play;pause;");
}

// A bare attribute (`<video autoplay>`) has the empty value and turns its flag on, as in HTML.
TEST_F(MediaTest, FlagAttributesAreOnBareByNameOrTrue) {
    struct Case {
        const char* value;
        bool on;
    };
    // nullptr: the attribute's own name.
    const Case kCases[] = {{"", true}, {nullptr, true}, {"true", true}, {"false", false}, {"0", false}};
    for (const Case& c : kCases) {
        ObjectPtr<H5ElementVideo> video = make<H5ElementVideo>("video");
        ObjectPtr<H5ElementAudio> audio = make<H5ElementAudio>("audio");
        // The null case becomes the attribute's own name, which differs by attribute: "autoplay"
        // for the two elements and "loop" for the direct call below.
        const char* value = c.value ? c.value : "autoplay";
        video->setAttr("autoplay", value);
        audio->setAttr("autoplay", value);
        EXPECT_EQ(video->getAutoPlay(), c.on) << '"' << value << '"';
        EXPECT_EQ(audio->getAutoPlay(), c.on) << '"' << value << '"';
        EXPECT_EQ(hf_mediaFlagValue("loop", c.value ? c.value : "loop"), c.on) << '"' << value << '"';
    }
}

TEST_F(MediaTest, AutoplayTakesEffectWhenTheSourceLoads) {
    ObjectPtr<H5ElementAudio> audio = make<H5ElementAudio>("audio");
    ObjectPtr<H5ElementVideo> video = make<H5ElementVideo>("video");
    audio->setSrc("a.wav");
    video->setSrc("v.mp4");
    audio->init();
    video->init();
    // Both sources are already open and paused here, with ids 7 and 8. Setting autoplay from now
    // on must not touch them.
    lib.calls.clear();
    audio->setAttr("autoplay", "true");
    video->setAttr("autoplay", "autoplay");
    EXPECT_TRUE(audio->getAutoPlay());
    EXPECT_TRUE(video->getAutoPlay());
    // The attribute reads back in its normal form: "autoplay" was written and "true" is returned.
    EXPECT_STREQ(video->getAttr("autoplay", ""), "true");
    EXPECT_TRUE(lib.calls.empty());
    EXPECT_TRUE(video->getPaused());
    // load() starts it now.
    video->load();
    // A load closes the old playback and opens a new one under a new id. The new source is first
    // paused like any other, then resumed because autoplay is on. No volume or rate call appears,
    // since both still have their defaults.
    EXPECT_EQ(lib.calls, (std::vector<std::string>{"stop:8", "open:" + path("v.mp4") + ":0:0", "pause:9", "resume:9"}));
    EXPECT_FALSE(video->getPaused());
    // An element with autoplay set before its start plays at init.
    ObjectPtr<H5ElementAudio> early = make<H5ElementAudio>("audio");
    early->setAttr("src", "b.wav");
    early->setAttr("loop", "loop");
    early->setAttr("autoplay", "true");
    lib.calls.clear();
    early->init();
    // Loop is handed over as part of the open (the first 1), so it has to be set before the source
    // opens to show up here. The second 1 marks audio.
    EXPECT_EQ(lib.callsOf("open"), std::vector<std::string>{"open:" + path("b.wav") + ":1:1"});
    EXPECT_EQ(lib.calls.back(), "resume:10");
    // preload "none" opens nothing until play().
    ObjectPtr<H5ElementVideo> lazy = make<H5ElementVideo>("video");
    lazy->setAttr("preload", "none");
    lazy->setSrc("w.mp4");
    lib.calls.clear();
    lazy->init();
    EXPECT_TRUE(lib.callsOf("open").empty());
    lib.calls.clear();
    lazy->play();
    // The delayed open runs through the same steps as one made at init, and play() then resumes
    // it. The id is 11 because the elements above took 7 to 10.
    EXPECT_EQ(lib.calls, (std::vector<std::string>{"open:" + path("w.mp4") + ":0:0", "pause:11", "resume:11"}));
}

TEST_F(MediaTest, BackgroundStopsALiveVideoAndPausesTheRestOnTheViewThread) {
    ObjectPtr<H5ElementVideo> live = make<H5ElementVideo>("video");
    ObjectPtr<H5ElementVideo> film = make<H5ElementVideo>("video");
    ObjectPtr<H5ElementAudio> sound = make<H5ElementAudio>("audio");
    // The ids follow the order of the init() calls below: live is 7, film 8, sound 9, and quiet
    // gets 10.
    live->setSrc("http://127.0.0.1/live/index.m3u8?x=1");
    film->setSrc("film.mp4");
    sound->setSrc("sound.wav");
    for (H5Element* e : {static_cast<H5Element*>(live.get()), static_cast<H5Element*>(film.get()),
                         static_cast<H5Element*>(sound.get())})
        e->init();
    live->play();
    film->play();
    sound->play();
    ObjectPtr<H5ElementAudio> quiet = make<H5ElementAudio>("audio");
    quiet->setSrc("quiet.wav");
    quiet->init(); // opened paused: left paused on return
    ASSERT_EQ(quiet->getPlaybackId(), 10);
    ASSERT_TRUE(live->hasMediaFlag(H5ElementVideo::kLive));
    EXPECT_FALSE(film->hasMediaFlag(H5ElementVideo::kLive));
    // A frame of 2 by 2 pixels with 4 bytes each, 16 bytes in all. The live video needs a frame so
    // that the test can show it being dropped in the background.
    lib.queueFrame(7, 2, 2, std::vector<unsigned char>(16, 9));
    live->update(0.0f);
    ASSERT_TRUE(live->getFrameImage());
    lib.calls.clear();
    container->sigOnEnterBackground();
    EXPECT_TRUE(lib.calls.empty()); // only tasks so far: the view thread acts
    window->tick();
    // The live video is closed, not paused: its open flag and its frame are gone afterwards. Film
    // and sound keep their playbacks and are paused, and quiet (10) gets no call because it was
    // paused already.
    EXPECT_EQ(lib.callsOf("stop"), std::vector<std::string>{"stop:7"});
    EXPECT_EQ(lib.callsOf("pause"), (std::vector<std::string>{"pause:8", "pause:9"}));
    EXPECT_FALSE(live->hasMediaFlag(H5ElementVideo::kOpen));
    EXPECT_FALSE(live->getFrameImage());
    lib.calls.clear();
    container->sigOnEnterForeground();
    window->tick();
    EXPECT_EQ(lib.callsOf("open"), std::vector<std::string>{"open:http://127.0.0.1/live/index.m3u8?x=1:0:0"});
    // The live source has been opened again under the new id 11 and resumed along with the two
    // paused ones. quiet is missing here as well: going to the foreground resumes just what the
    // background interrupted.
    EXPECT_EQ(lib.callsOf("resume"), (std::vector<std::string>{"resume:11", "resume:8", "resume:9"}));
    EXPECT_EQ(live->getPlayerId(), 11);
    EXPECT_FALSE(live->getPaused());
    EXPECT_TRUE(quiet->getPaused());
    // A hook whose element is gone does nothing.
    live = nullptr;
    lib.calls.clear();
    container->sigOnEnterBackground();
    window->tick();
    // The two pauses are those of film and sound, which play on. The destroyed live video took its
    // hook with it, so nothing is stopped.
    EXPECT_EQ(lib.callsOf("pause").size(), 2u);
    EXPECT_TRUE(lib.callsOf("stop").empty());
}

TEST_F(MediaTest, LibraryMessagesDriveTheStateAndEvents) {
    ObjectPtr<H5ElementAudio> audio = make<H5ElementAudio>("audio");
    audio->setSrc("tone.wav");
    for (const char* key : {"onplaying", "onended", "onseeked", "onerror", "onplay", "onpause", "ontimeupdate",
                            "ondurationchange", "onloadedmetadata", "onloadeddata", "oncanplay", "oncanplaythrough"})
        logEvents(audio.get(), key, key + 2);
    audio->init();
    EXPECT_EQ(audio->getReadyState(), MediaState::kHaveNothing);
    EXPECT_EQ(audio->getNetworkState(), MediaState::kNetworkLoading);
    const int id = audio->getPlaybackId();
    lib.duration = 1234;
    // Queued messages are delivered during update(), not here. The duration is set first because
    // the element reads it when it handles the loaded message.
    lib.queueMessage(id, kTovVideoLoaded);
    audio->update(0.0f);
    // The one loaded message takes the element from "nothing" to "enough" in a single step, so all
    // five events come in this order from one update().
    EXPECT_EQ(log(), "durationchange;loadedmetadata;loadeddata;canplay;canplaythrough;");
    EXPECT_EQ(audio->getReadyState(), MediaState::kHaveEnough);
    EXPECT_EQ(audio->getNetworkState(), MediaState::kNetworkIdle);
    clearLog();
    audio->play();
    lib.queueMessage(id, kTovVideoPlaying);
    lib.queueMessage(id, 400); // not a message the element knows
    // An open audio element answers true, and after stop() the same call answers false. A video's
    // update() instead tells whether a new frame came.
    EXPECT_TRUE(audio->update(0.0f));
    // "play" was fired by the play() call itself. "playing" waits for the library's message and
    // brings a first timeupdate with it. The unknown code 400 leaves no event.
    EXPECT_EQ(log(), "play;playing;timeupdate;"); // as playback starts
    lib.current = 1234;
    lib.queueMessage(id, kTovVideoEnded);
    audio->update(0.0f);
    // The end reports the final position first, then the change to paused, then "ended". The
    // playback stays open, so the duration can still be read and play() can start again without a
    // new open.
    EXPECT_EQ(log(), "play;playing;timeupdate;timeupdate;pause;ended;");
    EXPECT_TRUE(audio->getEnded());
    EXPECT_TRUE(audio->getPaused());
    EXPECT_TRUE(audio->isOpen());
    EXPECT_EQ(audio->getDuration(), 1234);
    // play() after the end starts over.
    lib.calls.clear();
    audio->play();
    // The seek to 0 has to come before the resume, or the playback would go on from its end.
    EXPECT_EQ(lib.calls, (std::vector<std::string>{"seek:0:" + std::to_string(id), "resume:" + std::to_string(id)}));
    EXPECT_FALSE(audio->getEnded());
    EXPECT_EQ(log(), "play;playing;timeupdate;timeupdate;pause;ended;play;");
    // A message for an id nobody holds is ignored.
    audioMessageCallback(200, 0, 0, nullptr, 999);
    // messageCallback is the video elements' entry and looks in their map, so the id of an audio
    // playback finds nobody there.
    messageCallback(200, 0, 0, nullptr, id);
    EXPECT_EQ(log(), "play;playing;timeupdate;timeupdate;pause;ended;play;");
    lib.queueMessage(id, kTovVideoError);
    audio->update(0.0f);
    EXPECT_EQ(log(), "play;playing;timeupdate;timeupdate;pause;ended;play;error;");
    audio->stop();
    EXPECT_FALSE(audio->update(0.0f));
}

TEST_F(MediaTest, TimeUpdateFollowsThePositionWhilePlayingAndSeekingShowsTheNewTime) {
    ObjectPtr<H5ElementVideo> video = make<H5ElementVideo>("video");
    video->setSrc("v.mp4");
    video->init();
    const int id = video->getPlayerId();
    // Seeks are limited to the duration, so it has to be known before the seeks at the end of the
    // test.
    lib.duration = 10000;
    lib.queueMessage(id, kTovVideoLoaded);
    video->update(0.0f);
    logEvents(video.get(), "ontimeupdate", "timeupdate");
    // The handlers log currentTime and seeking as a script sees them inside the event, which shows
    // that the state is updated before the event fires.
    video->setEventListener(stringT("onseeking"),
                            function(*window, "(function(e){ globalThis.log = (globalThis.log || '') + 'seeking:' + "
                                              "this.currentTime + ':' + this.seeking + ';'; })"));
    video->setEventListener(stringT("onseeked"),
                            function(*window, "(function(e){ globalThis.log = (globalThis.log || '') + 'seeked:' + "
                                              "this.currentTime + ':' + this.seeking + ';'; })"));
    // Paused: the position does not move and no timeupdate comes.
    for (int i = 0; i < 5; ++i)
        video->update(0.0f);
    EXPECT_EQ(log(), "");
    video->play();
    lib.queueMessage(id, kTovVideoPlaying);
    int count = 0;
    // 41 updates at 50 ms steps cover two seconds. A timeupdate is due at each multiple of 250 ms,
    // both ends included: 2000 / 250 + 1 = 9.
    for (int t = 0; t <= 2000; t += 50) {
        lib.current = t;
        video->update(0.0f);
    }
    const std::string ticks = log();
    for (size_t at = ticks.find("timeupdate"); at != std::string::npos; at = ticks.find("timeupdate", at + 1))
        ++count;
    EXPECT_EQ(count, 9); // at 0, 250, ... 2000 ms: four a second
    clearLog();
    video->setCurrentTime(4000);
    // The event fires inside setCurrentTime(), before any update(), with the flag already on and
    // the target as the current time.
    EXPECT_EQ(log(), "seeking:4000:true;");
    EXPECT_EQ(video->getCurrentTime(), 4000); // the target, whatever the library says meanwhile
    lib.current = 4000;
    lib.queueMessage(id, kTovVideoSeeked);
    video->update(0.0f);
    // The library's message ends the seek. The flag is cleared before the handlers run, and the
    // timeupdate comes ahead of "seeked".
    EXPECT_EQ(log(), "seeking:4000:true;timeupdate;seeked:4000:false;");
    // Past the end: held to the duration.
    video->setCurrentTime(99999);
    EXPECT_EQ(lib.calls.back(), "seek:10000:" + std::to_string(id));
}

TEST_F(MediaTest, APausedLoadedSourceRestsUntilPlayOrASeek) {
    ObjectPtr<H5ElementVideo> video = make<H5ElementVideo>("video");
    video->setSrc("v.mp4");
    video->init();
    const int id = video->getPlayerId();
    // Each step: what the library delivers, then whether the element asks for another update.
    auto step = [&](std::initializer_list<int> codes, bool frame) {
        for (int code : codes)
            lib.queueMessage(id, code);
        if (frame)
            lib.queueFrame(id, 2, 2, std::vector<unsigned char>(16, 200));
        // The flag is cleared by hand before the update, so a true result can only have been set
        // by this update().
        video->setFlag(H5Element::kFlagNeedUpdate, false);
        video->update(0.0f);
        return video->hasFlag(H5Element::kFlagNeedUpdate);
    };
    EXPECT_TRUE(step({}, false));                // loading
    EXPECT_TRUE(step({kTovVideoLoaded}, false)); // no frame yet
    // It takes all three to rest: loaded, a frame taken, and paused. The step before had the
    // loaded message but no frame, and the element still asked for updates.
    EXPECT_FALSE(step({}, true));                // loaded, its first frame shown, paused
    EXPECT_FALSE(step({}, false));
    video->setCurrentTime(100);
    // setCurrentTime() must raise the flag itself. A resting element gets no updates, so it would
    // not otherwise notice the library's seeked message.
    EXPECT_TRUE(video->hasFlag(H5Element::kFlagNeedUpdate));
    EXPECT_TRUE(step({}, false)); // seeking
    EXPECT_FALSE(step({kTovVideoSeeked}, true));
    video->play();
    EXPECT_TRUE(step({kTovVideoPlaying}, false));
    EXPECT_TRUE(step({}, false));
    EXPECT_FALSE(step({kTovVideoError}, false)); // nothing more will come
}

TEST_F(MediaTest, MutedAndVolumeReachTheLibraryAndFireVolumeChange) {
    ObjectPtr<H5ElementVideo> video = make<H5ElementVideo>("video");
    video->setSrc("v.mp4");
    // Muting before the open is remembered and applied right after it, ahead of the pause, as the
    // call list below shows. Nothing can be sent yet, since there is no id to send it for.
    video->setMuted(true);
    EXPECT_STREQ(video->getAttr("muted", ""), "true");
    video->init();
    EXPECT_EQ(lib.calls, (std::vector<std::string>{"setLogLevel:6", "init:1", "open:" + path("v.mp4") + ":0:0",
                                                   "setVolume:0:7", "pause:7"}));
    logEvents(video.get(), "onvolumechange", "volumechange");
    video->setMuted(false);
    // The library takes the volume as a percentage: the default 1.0 becomes 100 and 0.2 becomes
    // 20. Muting sends 0 but keeps the element's own volume, so unmuting can send the old value
    // again.
    EXPECT_EQ(lib.calls.back(), "setVolume:100:7");
    EXPECT_STREQ(video->getAttr("muted", ""), "false");
    video->setMuted(false); // no change: no event
    video->setVolume(0.2);
    EXPECT_EQ(lib.calls.back(), "setVolume:20:7");
    video->setVolume(0.2);
    video->setVolume(1.5); // refused
    video->setVolume(std::nan(""));
    // The refused values change nothing: 1.5 lies above the range, and a NaN must be turned away
    // too, although comparisons with it are false.
    EXPECT_DOUBLE_EQ(video->getVolume(), 0.2);
    video->setMuted(true);
    EXPECT_EQ(lib.calls.back(), "setVolume:0:7");
    // Three events for three real changes: unmuting, the step to 0.2, and muting again. Repeated
    // and refused values add none.
    EXPECT_EQ(log(), "volumechange;volumechange;volumechange;");
    // The rate: within the library's range, one event a change.
    logEvents(video.get(), "onratechange", "ratechange");
    clearLog();
    video->setPlaybackRate(2.0);
    EXPECT_EQ(lib.calls.back(), "setRate:2:7");
    video->setPlaybackRate(2.0);
    video->setPlaybackRate(0.0);
    video->setPlaybackRate(17.0);
    video->setPlaybackRate(std::nan(""));
    // 0, 17 and NaN are refused and the repeated 2.0 is no change, so the rate stays at 2 with a
    // single event.
    EXPECT_DOUBLE_EQ(video->getPlaybackRate(), 2.0);
    EXPECT_EQ(log(), "ratechange;");
    // The volume and the rate survive a new source.
    video->setMuted(false);
    video->load();
    // Volume and rate belong to a playback in the library, so the new id 8 starts without them.
    // The element keeps its own values and sends them again after the open.
    EXPECT_EQ(lib.callsOf("setVolume").back(), "setVolume:20:8");
    EXPECT_EQ(lib.callsOf("setRate").back(), "setRate:2:8");
    // "yes" is not one of the accepted forms and leaves the flag off, unlike the empty value, the
    // attribute's name or "true".
    video->setAttr("loop", "yes");
    EXPECT_FALSE(video->getLoop());
    video->setAttr("loop", "true");
    EXPECT_TRUE(video->getLoop());
}

TEST_F(MediaTest, ARefusedOpenFiresErrorAndLeavesTheElementReady) {
    lib.refuseOpen = true;
    ObjectPtr<H5ElementVideo> video = make<H5ElementVideo>("video");
    video->setSrc("missing.mp4");
    logEvents(video.get(), "onerror", "error");
    video->init();
    EXPECT_FALSE(video->hasMediaFlag(H5ElementVideo::kOpen));
    EXPECT_EQ(video->getPlayerId(), -1);
    // init() does not fire the error itself. It is held until the next update(), so handlers do
    // not run in the middle of the open.
    EXPECT_EQ(log(), "");
    video->update(0.0f);
    EXPECT_EQ(log(), "error;");
    EXPECT_EQ(video->getNetworkState(), MediaState::kNetworkNoSource);
    // A refused source is not given up: play() tries to open it again, and this second refusal
    // reports its own error at the next update().
    video->play();
    video->update(0.0f);
    EXPECT_EQ(log(), "error;error;");
    // An empty source or no init opens nothing.
    lib.calls.clear();
    ObjectPtr<H5ElementVideo> fresh = make<H5ElementVideo>("video");
    fresh->setSrc("x.mp4");
    // fresh has a source but had no init(), so play() may not open it.
    fresh->play();
    video->setSrc("");
    video->play();
    video->update(0.0f);
    EXPECT_TRUE(lib.callsOf("open").empty()) << ::testing::PrintToString(lib.calls);
    EXPECT_EQ(log(), "error;error;");
    // Having no source is a state of its own: it fires no error and reads "empty", where the
    // refused source read "no source".
    EXPECT_EQ(video->getNetworkState(), MediaState::kNetworkEmpty);
}

TEST_F(MediaTest, ANewSourceLoadsAnInitedElementAndPlaysItOnlyWithAutoplay) {
    // Records the old value of each change to src. It sits on the stack while the manager is set
    // globally, so the global must be reset to null before this function returns.
    struct Records : IMutationObserverMgr {
        std::vector<std::string> old;
        void recordAttributesMutation(H5Element*, const stringT& name, const stringT& oldValue) override {
            if (name == "src")
                old.push_back(oldValue.c_str());
        }
    } records;
    hf_setMutationObserverMgr(&records);
    ObjectPtr<H5ElementVideo> video = make<H5ElementVideo>("video");
    video->setSrc("a.mp4");
    video->init();
    video->play();
    lib.calls.clear();
    video->setSrc(url("a.mp4").c_str()); // the resolved text: nothing
    // The given text equals the stored, resolved address, so it counts as no change: no reload and
    // no mutation record.
    EXPECT_TRUE(lib.calls.empty());
    video->setSrc("a.mp4"); // resolved again: loads it anew, paused
    // The relative text differs from the stored address, so this is a load even though it resolves
    // to the same file. The element was playing, but without autoplay the new playback stays
    // paused.
    EXPECT_EQ(lib.calls, (std::vector<std::string>{"stop:7", "open:" + path("a.mp4") + ":0:0", "pause:8"}));
    EXPECT_TRUE(video->getPaused());
    video->setAutoPlay(true);
    lib.calls.clear();
    video->setSrc("http://example.invalid/b.mp4");
    EXPECT_EQ(lib.calls,
              (std::vector<std::string>{"stop:8", "open:http://example.invalid/b.mp4:0:0", "pause:9", "resume:9"}));
    EXPECT_STREQ(video->getAttr("src", ""), "http://example.invalid/b.mp4");
    // Three records for four assignments, each with the value before it: empty before the first
    // source, then the resolved address of a.mp4 twice. The assignment that changed nothing is
    // missing.
    EXPECT_EQ(records.old, (std::vector<std::string>{"", url("a.mp4"), url("a.mp4")}));
    // An audio element too.
    ObjectPtr<H5ElementAudio> audio = make<H5ElementAudio>("audio");
    audio->setSrc("one.wav");
    audio->init();
    audio->play();
    lib.calls.clear();
    audio->setSrc("two.wav");
    // The ids go on from the video's 9. The audio element follows the same rule: a new source does
    // not inherit the playing state of the old one.
    EXPECT_EQ(lib.calls, (std::vector<std::string>{"stop:10", "open:" + path("two.wav") + ":0:1", "pause:11"}));
    EXPECT_TRUE(audio->getPaused());
    hf_setMutationObserverMgr(nullptr);
}

TEST_F(MediaTest, FramesFitTheLayoutRectangleUnlessObjectFitFills) {
    struct Case {
        int fw, fh;
        bool fill;
        position want;
    };
    // An origin other than zero, so a result that forgets the offset of the rectangle fails.
    const float x = 10, y = 20;
    // The smaller of the two scales is used and the rest is split evenly. A 100 by 50 frame in 200
    // by 200 can grow by 2 or by 4; by 2 it is 200 by 100 and leaves 100 of height, so it starts
    // at y + 50. The 50 by 100 frame does the same sideways. With "fill" the frame is stretched
    // over the whole rectangle.
    const Case kCases[] = {
        {100, 50, false, {x, y + 50, 200, 100}},
        {50, 100, false, {x + 50, y, 100, 200}},
        {100, 50, true, {x, y, 200, 200}},
        {50, 100, true, {x, y, 200, 200}},
    };
    for (const Case& c : kCases) {
        mdraw.drawn.clear();
        ObjectPtr<H5ElementVideo> video = make<H5ElementVideo>("video");
        if (c.fill)
            video->setAttr("object-fit", "fill");
        video->setSrc("v.mp4");
        video->init();
        video->play();
        video->setLayoutRectangle(position{x, y, 200, 200});
        // Open, but no frame yet: nothing but the background.
        video->paint(nullptr);
        EXPECT_TRUE(mdraw.drawn.empty());
        lib.queueFrame(video->getPlayerId(), c.fw, c.fh, std::vector<unsigned char>(size_t(c.fw * c.fh * 4), 77));
        // A video's update() answers whether there is something new to paint: true with a fresh
        // frame, false on the next call while the same frame stays up.
        EXPECT_TRUE(video->update(0.0f));
        EXPECT_FALSE(video->update(0.0f)); // no new frame
        video->paint(nullptr);
        ASSERT_EQ(mdraw.drawn.size(), 1u);
        const position& d = mdraw.drawn[0].dst;
        EXPECT_FLOAT_EQ(d.x, c.want.x) << c.fw << "x" << c.fh << (c.fill ? " fill" : "");
        EXPECT_FLOAT_EQ(d.y, c.want.y);
        EXPECT_FLOAT_EQ(d.width, c.want.width);
        EXPECT_FLOAT_EQ(d.height, c.want.height);
        // The source part is the whole frame, so the fit comes from scaling and not from cutting.
        EXPECT_FLOAT_EQ(mdraw.drawn[0].src.width, float(c.fw));
        EXPECT_EQ(mdraw.drawn[0].repeat, 3);
        EXPECT_EQ(mdraw.drawn[0].image, video->getFrameImage()->getImage());
    }
}

TEST_F(MediaTest, AFrameOfANewSizeMakesANewImageAndTheSameSizeReusesIt) {
    ObjectPtr<H5ElementVideo> video = make<H5ElementVideo>("video");
    video->setSrc("v.mp4");
    video->init();
    video->play();
    // The buffers hold width * height * 4 bytes: 32 for each 4 by 2 frame and 16 for the 2 by 2
    // one.
    std::vector<unsigned char> first(4 * 2 * 4, 1), second(4 * 2 * 4, 2), third(2 * 2 * 4, 3);
    video->updateImageData(4, 2, first.data());
    // Holding the first image keeps it alive, so the address comparisons below are sound: a later
    // image cannot be given the memory of a freed one.
    ObjectPtr<ImageHandler> image = video->getFrameImage();
    ASSERT_TRUE(image && image->isValid());
    video->updateImageData(4, 2, second.data());
    EXPECT_EQ(video->getFrameImage().get(), image.get());
    const HostImage& host = mdraw.images[image->getImage()];
    // The first frame created the host image and the second replaced its pixels, so there is one
    // init and one update.
    EXPECT_EQ(host.inits, 1);
    EXPECT_EQ(host.updates, 1);
    EXPECT_EQ(host.pixels, second);
    video->updateImageData(2, 2, third.data());
    ASSERT_NE(video->getFrameImage().get(), image.get());
    EXPECT_EQ(mdraw.images[video->getFrameImage()->getImage()].pixels, third);
    EXPECT_EQ(video->getFrameWidth(), 2);
    // Sizes that cannot be, and no pixels, are refused before anything is read.
    ObjectPtr<ImageHandler> kept = video->getFrameImage();
    video->updateImageData(-4, 2, third.data());
    // 65536 * 65536 * 4 is 2 to the power of 34, which would wrap to 0 in 32 bits and slip past a
    // size check done there. The buffer holds just 16 bytes.
    video->updateImageData(0x10000, 0x10000, third.data());
    video->updateImageData(2, 2, nullptr);
    EXPECT_EQ(video->getFrameImage().get(), kept.get());
    // The kept image was created from the third buffer, so its update count is still 0; any
    // refused call that got through would have raised it.
    EXPECT_EQ(mdraw.images[kept->getImage()].updates, 0);
}

TEST_F(MediaTest, WithoutTheLibraryTheVideoPaintsTheNoticeInRed) {
    mediatest::useNoLibrary();
    ObjectPtr<H5ElementVideo> video = make<H5ElementVideo>("video");
    const size_t hooks = container->sigOnEnterBackground.size();
    video->setSrc("v.mp4");
    video->setAttr("poster", "poster.png");
    video->init();
    // A missing library does not stop init(): the element is marked as started and has its hooks,
    // which its destruction must remove again.
    EXPECT_TRUE(video->hasMediaFlag(H5ElementVideo::kInited));
    EXPECT_EQ(container->sigOnEnterBackground.size(), hooks + 1);
    logEvents(video.get(), "onseeking", "seeking");
    video->play();
    video->setCurrentTime(3);
    EXPECT_EQ(video->getDuration(), 0);
    EXPECT_FALSE(video->hasMediaFlag(H5ElementVideo::kOpen));
    // As with a missing source, setCurrentTime() fires its event without anything to seek in.
    // play() fires none that this listener sees and opens nothing.
    EXPECT_EQ(log(), "seeking;");
    video->setLayoutRectangle(position{0, 0, 160, 90});
    video->paint(nullptr);
    ASSERT_EQ(mdraw.texts.size(), 1u);
    EXPECT_EQ(mdraw.texts[0].text, H5ElementVideo::kMissingLibraryNotice);
    EXPECT_EQ(mdraw.texts[0].c.r, 255);
    EXPECT_EQ(mdraw.texts[0].c.g, 0);
    EXPECT_EQ(mdraw.texts[0].c.b, 0);
    EXPECT_EQ(mdraw.texts[0].c.a, 255);
    EXPECT_FLOAT_EQ(mdraw.texts[0].box.width, 160.0f);
    EXPECT_FLOAT_EQ(mdraw.texts[0].box.height, 90.0f);
    // Asks for the font with the attributes the notice is expected to use, bold at size 50, and
    // compares its handle with the recorded one.
    const FontItem* font = doc()->getFont("", 50, "bold", "normal", "none");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(mdraw.texts[0].font, font->font);
    EXPECT_EQ(font->size, 50);
    EXPECT_TRUE(mdraw.drawn.empty()); // no poster either
    // No init call reached a library, so none is released.
    video = nullptr;
    // lib is no longer installed here but would still show a call made through a pointer kept from
    // before.
    EXPECT_TRUE(lib.calls.empty());
}

TEST_F(MediaTest, ThePosterShowsWhileNoSourceIsOpen) {
    write("poster.png", imagefixtures::makePng(8, 4));
    ObjectPtr<H5ElementVideo> video = make<H5ElementVideo>("video");
    video->setAttr("poster", "poster.png");
    EXPECT_EQ(std::string(video->getPoster().c_str()), "poster.png");
    // The poster loads over several window ticks, so the test ticks until the image is valid and
    // does not expect it right after setAttr().
    ASSERT_TRUE(tickUntil([&] { return video->getPosterImage() && video->getPosterImage()->isValid(); }));
    // Called by hand once the image is valid; the poster's natural size is checked right after it.
    video->onLoad();
    EXPECT_FLOAT_EQ(video->getPosterSize().width, 8.0f);
    video->setLayoutRectangle(position{5, 5, 64, 48});
    video->paint(nullptr);
    ASSERT_EQ(mdraw.drawn.size(), 1u);
    EXPECT_FLOAT_EQ(mdraw.drawn[0].dst.x, 0.0f);
    // The poster covers the full 64 by 48 of the rectangle whatever its own shape, here 8 by 4.
    // Frames, by contrast, keep their proportions by default.
    EXPECT_FLOAT_EQ(mdraw.drawn[0].dst.width, 64.0f);
    EXPECT_FLOAT_EQ(mdraw.drawn[0].dst.height, 48.0f);
    EXPECT_EQ(mdraw.drawn[0].image, video->getPosterImage()->getImage());
    // An empty poster drops the image.
    video->setPoster(stringT());
    EXPECT_FALSE(video->getPosterImage());
}

TEST_F(MediaTest, WithASourceThePosterShowsUntilPlayback) {
    write("poster.png", imagefixtures::makePng(8, 4));
    ObjectPtr<H5ElementVideo> video = make<H5ElementVideo>("video");
    video->setAttr("poster", "poster.png");
    video->setSrc("v.mp4");
    video->init();
    ASSERT_TRUE(tickUntil([&] { return video->getPosterImage() && video->getPosterImage()->isValid(); }));
    video->onLoad();
    video->setLayoutRectangle(position{0, 0, 64, 48});
    lib.queueFrame(video->getPlayerId(), 2, 2, std::vector<unsigned char>(16, 9));
    // The paused element still takes the frame, so a frame and a poster are both at hand and the
    // paint has to choose.
    video->update(0.0f);
    ASSERT_TRUE(video->getFrameImage());
    mdraw.drawn.clear();
    video->paint(nullptr);
    ASSERT_EQ(mdraw.drawn.size(), 1u);
    EXPECT_EQ(mdraw.drawn[0].image, video->getPosterImage()->getImage()); // the first frame waits behind it
    video->play();
    mdraw.drawn.clear();
    // No update() lies between play() and this paint: the playing state alone switches from the
    // poster to the frame already held.
    video->paint(nullptr);
    ASSERT_EQ(mdraw.drawn.size(), 1u);
    EXPECT_EQ(mdraw.drawn[0].image, video->getFrameImage()->getImage());
}

TEST_F(MediaTest, LocalSourcesOpenOnlyWhereThePageMayReadFiles) {
    // Beside a page from a file, under the writable root or in the bundle, as the external object's file checks
    // decide; a source elsewhere is refused before the library sees it, whether the file exists or not.
    char resolved[PATH_MAX];
    // The configured writable path, or the work path where none is set. The text is copied into
    // the string within this statement, while any temporary behind c_str() still exists.
    const std::string writable =
        HtmlMgr::getWriteablePath().empty() ? bxutil::getWorkPath().c_str() : HtmlMgr::getWriteablePath().c_str();
    // Opened paths are compared in canonical form, so the root has to be resolved as well.
    ASSERT_NE(realpath(writable.c_str(), resolved), nullptr);
    const std::string root = resolved;
    ASSERT_EQ(symlink("/etc/hostname", (dir + "link.mp4").c_str()), 0);
    written.push_back(dir + "link.mp4");
    ASSERT_EQ(mkdir((dir + "bundle").c_str(), 0700), 0);
    // The bundle path is global state, set for this test and cleared at its end.
    twbundle::setMainBundlePath(dir + "bundle");
    const std::string remote = "https://example.invalid/app/page.tov";
    const std::string local = "file://" + dir + "page.tov";
    struct Case {
        std::string page;
        std::string src;
        std::string opened; // empty: refused
    };
    // The address is decoded before it is checked: root + "/a%2F..%2F..%2Fclip.mp4" becomes
    // root/a/../../clip.mp4, which is one level above the root and refused like the plain "/../"
    // form. A host other than the local one is refused even where the path itself would be
    // allowed. Query and fragment are dropped, so "clip.mp4?t=1#x" opens clip.mp4. Most targets do
    // not exist: what counts is the path handed to the library.
    const Case kCases[] = {
        {remote, "file:///etc/hostname", ""},
        {remote, "/etc/hostname", "https://example.invalid/etc/hostname"}, // a path of the page's site
        {remote, "file://localhost/etc/hostname", ""},
        {remote, "FILE:///etc/hostname", ""},
        {remote, "file:///no/such/film.mp4", ""},
        {remote, url("clip.mp4"), ""}, // the folder of another page
        {remote, "clip.mp4", "https://example.invalid/app/clip.mp4"},
        {remote, "HTTP://example.invalid/x.mp4", "http://example.invalid/x.mp4"}, // the scheme lower-cased, as browsers
        {remote, "file://" + root + "/media/clip.mp4", root + "/media/clip.mp4"},
        {remote, "file://" + root + "/../clip.mp4", ""},
        {remote, "file://" + dir + "bundle/clip.mp4", path("bundle/clip.mp4")},
        {remote, "file://" + root + "/a%2F..%2F..%2Fclip.mp4", ""},
        {local, "clip.mp4", path("clip.mp4")},
        {local, "a%20b.mp4", path("a b.mp4")},
        {local, "link.mp4", ""}, // a link out of the folder
        {local, "file:///etc/hostname", ""},
        {local, "file://elsewhere" + dir + "clip.mp4", ""},
        {local, "file://" + dir + "clip.mp4?t=1#x", path("clip.mp4")},
    };
    logcapture::ScopedLogCapture lines;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.page + " " + c.src);
        // Loading gives the next elements their base address and starts an empty script log;
        // otherwise the errors of earlier cases would add up in the exact comparisons below.
        window->loadPageFromData("x", 1, stringT(c.page.c_str()));
        ObjectPtr<H5ElementVideo> video = make<H5ElementVideo>("video");
        ObjectPtr<H5ElementAudio> audio = make<H5ElementAudio>("audio");
        video->setSrc(c.src.c_str());
        audio->setSrc(c.src.c_str());
        logEvents(video.get(), "onerror", "video error");
        logEvents(audio.get(), "onerror", "audio error");
        lib.calls.clear();
        // The capture runs over all cases, so the count is cumulative and each case compares with
        // its own start.
        const size_t refusals = lines.count("media: local source outside the readable paths refused");
        video->init(); // opens the source
        audio->init();
        video->update(0.0f);
        audio->update(0.0f);
        if (c.opened.empty()) {
            EXPECT_TRUE(lib.callsOf("open").empty()) << ::testing::PrintToString(lib.calls);
            EXPECT_FALSE(video->hasMediaFlag(H5ElementVideo::kOpen));
            EXPECT_FALSE(audio->isOpen());
            EXPECT_EQ(log(), "video error;audio error;");
            // One line per element: the video and the audio each refuse the source on their own.
            EXPECT_EQ(lines.count("media: local source outside the readable paths refused"), refusals + 2);
            // Told once: the next updates are quiet.
            video->update(0.0f);
            audio->update(0.0f);
            EXPECT_EQ(log(), "video error;audio error;");
        } else {
            // Both kinds hand over the same path, and the last number alone tells them apart.
            EXPECT_EQ(lib.callsOf("open"),
                      (std::vector<std::string>{"open:" + c.opened + ":0:0", "open:" + c.opened + ":0:1"}));
            EXPECT_EQ(log(), "");
        }
    }
    twbundle::setMainBundlePath(std::string());
    // rmdir removes only an empty folder. That is enough, since no case writes a file into the
    // bundle.
    rmdir((dir + "bundle").c_str());
}

TEST_F(MediaTest, EveryInitOfTheLibraryIsReleasedOnce) {
    const size_t hooks = container->sigOnEnterBackground.size();
    for (const char* tag : {"audio", "video"}) {
        SCOPED_TRACE(tag);
        lib.calls.clear();
        ObjectPtr<H5Element> element = doc()->createElement(tag);
        ASSERT_TRUE(element);
        element->init();
        // A second init() calls the library again, so the element has to remember how many
        // releases it owes.
        element->init();
        EXPECT_EQ(lib.callsOf("init").size(), 2u);
        // The second init replaces the hooks of the first.
        EXPECT_EQ(container->sigOnEnterBackground.size(), hooks + 1);
        element = nullptr;
        // Both are paid back when the element is destroyed: two inits, two releases.
        EXPECT_EQ(lib.callsOf("release").size(), 2u);
        EXPECT_EQ(container->sigOnEnterBackground.size(), hooks);
    }
}

// The real library, on media made at test time and the window's test clock.
struct RealMediaTest : MediaTest {
    // The window's clock is in seconds as a float and the library wants whole milliseconds.
    // Rounding matters: 10.2f is slightly below 10.2 and would be cut to 10199, where 10200 is
    // needed for the exact positions the tests expect.
    static long long clock(void*) { return std::llround(double(bxutil::getTimeFromStart()) * 1000.0); }
    void SetUp() override {
        MediaTest::SetUp();
        // The base has just installed the recording library; it is replaced before any element is
        // made.
        mediatest::useRealLibrary();
        tovvideo_set_clock(&clock, nullptr);
        // Decoding then keeps step with the calls, so one update() after a clock change gives a
        // fixed result. The test with the stalled server turns this off again because it needs the
        // decoding thread.
        tovvideo_set_synchronous(1);
        tovvideo_set_audio_output("null");
    }
    // The base is torn down first, and the clock and the mode go back to the library's own only
    // after that.
    void TearDown() override {
        MediaTest::TearDown();
        tovvideo_set_clock(nullptr, nullptr);
        tovvideo_set_synchronous(0);
    }
};

TEST_F(RealMediaTest, AWavSourcePlaysThenEndsAndStaysOpen) {
    ASSERT_TRUE(mediafixtures::writeTone(dir + "tone.wav", 8000, 1, 300, 440.0, 0.3));
    written.push_back(dir + "tone.wav");
    ObjectPtr<H5ElementAudio> audio = make<H5ElementAudio>("audio");
    audio->setSrc("tone.wav");
    audio->init();
    for (const char* key : {"onplaying", "onended", "onplay", "oncanplay"})
        logEvents(audio.get(), key, key + 2);
    setClock(10.0f);
    audio->play();
    ASSERT_TRUE(audio->isOpen());
    audio->update(0.0f);
    // The listeners were added after init(), and the loaded message is handled at the first
    // update(). That is why "play", fired directly by the call, stands before "canplay".
    EXPECT_EQ(log(), "play;canplay;playing;");
    EXPECT_EQ(audio->getDuration(), 300);
    setClock(10.2f);
    audio->update(0.0f);
    // The position follows the test clock: playback began at 10.0 s and it is now 10.2 s, so 200
    // ms.
    EXPECT_EQ(audio->getCurrentTime(), 200);
    EXPECT_EQ(log(), "play;canplay;playing;");
    // 350 ms after the start, past the 300 ms of the tone, so this update() finds the end.
    setClock(10.35f);
    audio->update(0.0f);
    EXPECT_EQ(log(), "play;canplay;playing;ended;");
    EXPECT_TRUE(audio->getEnded());
    EXPECT_TRUE(audio->getPaused());
    EXPECT_EQ(audio->getDuration(), 300);
    audio->play(); // still open: from the start
    // The second run began when play() was called with the clock at 10.35 s, so at 10.4 s the
    // position is 50 ms.
    setClock(10.4f);
    audio->update(0.0f);
    EXPECT_EQ(log(), "play;canplay;playing;ended;play;playing;");
    EXPECT_EQ(audio->getCurrentTime(), 50);
}

TEST_F(RealMediaTest, AVideoShowsTheDecodedFrameForTheTime) {
    const std::vector<mediafixtures::Rgb> colours = {{255, 0, 0}, {0, 0, 255}, {0, 255, 0}};
    // FFV1 is a lossless codec, so the decoded pixels can be compared exactly. Ten frames a second
    // give each colour 100 ms.
    ASSERT_TRUE(mediafixtures::writeVideo(dir + "film.nut", "ffv1", 8, 4, 10, colours));
    written.push_back(dir + "film.nut");
    ObjectPtr<H5ElementVideo> video = make<H5ElementVideo>("video");
    video->setSrc("film.nut");
    video->setAttr("autoplay", "true");
    setClock(10.0f);
    video->init();
    for (size_t i = 0; i < colours.size(); ++i) {
        // 10 ms into each frame, at 10.01, 10.11 and 10.21 s. Exactly on a boundary, a rounding
        // error in the float clock could pick the neighbouring frame.
        setClock(10.0f + 0.1f * float(i) + 0.01f);
        EXPECT_TRUE(video->update(0.0f)) << "frame " << i;
        ObjectPtr<ImageHandler> image = video->getFrameImage();
        ASSERT_TRUE(image);
        const HostImage& host = mdraw.images[image->getImage()];
        ASSERT_EQ(host.pixels.size(), 8u * 4u * 4u);
        for (size_t p = 0; p < host.pixels.size(); p += 4) {
            ASSERT_EQ(host.pixels[p], colours[i].r) << "frame " << i;
            ASSERT_EQ(host.pixels[p + 1], colours[i].g) << "frame " << i;
            ASSERT_EQ(host.pixels[p + 2], colours[i].b) << "frame " << i;
        }
        EXPECT_EQ(host.inits, 1); // one image, its pixels replaced
    }
}

namespace {

// The root of the mean square, a measure of loudness. The squares are summed as doubles because
// the square of one 16-bit sample can already exceed 16 bits. No samples count as silence, which
// also avoids a division by zero.
double rms(const std::vector<int16_t>& samples) {
    double sum = 0;
    for (int16_t s : samples)
        sum += double(s) * double(s);
    return samples.empty() ? 0.0 : std::sqrt(sum / double(samples.size()));
}

} // namespace

TEST_F(RealMediaTest, VolumeScalesTheSound) {
    ASSERT_TRUE(mediafixtures::writeTone(dir + "tone.wav", 8000, 1, 500, 440.0, 0.5));
    written.push_back(dir + "tone.wav");
    // The output goes to a file that can be read back. The %d is filled with the playback id, so
    // the two rounds write separate files.
    tovvideo_set_audio_output(("wav:" + dir + "out-%d.wav").c_str());
    std::vector<double> levels;
    for (double volume : {1.0, 0.2}) {
        ObjectPtr<H5ElementAudio> audio = make<H5ElementAudio>("audio");
        audio->setSrc("tone.wav");
        // Set before the playback exists, so this also covers a stored volume being applied at the
        // open.
        audio->setVolume(volume);
        setClock(20.0f);
        audio->init();
        audio->play();
        // Runs to 600 ms, past the 500 ms of the tone, so the end has been reached and the whole
        // sound written.
        for (int t = 0; t <= 600; t += 50) {
            setClock(20.0f + float(t) / 1000.0f);
            audio->update(0.0f);
        }
        EXPECT_TRUE(audio->getEnded());
        const std::string out = dir + "out-" + std::to_string(audio->getPlaybackId()) + ".wav";
        written.push_back(out);
        const std::vector<int16_t> samples = mediafixtures::readWavSamples(out);
        // 8000 samples a second for half a second, one channel: 4000. The volume must not change
        // the length.
        EXPECT_EQ(samples.size(), 4000u) << volume;
        levels.push_back(rms(samples));
    }
    tovvideo_set_audio_output("null");
    // A sine of amplitude 0.5: RMS 0.5 / sqrt(2) of full scale.
    EXPECT_NEAR(levels[0], 0.5 / std::sqrt(2.0) * 32767.0, 50.0);
    // The scaling is linear: about 11585 at full volume and about 2317 at 0.2.
    EXPECT_NEAR(levels[1] / levels[0], 0.2, 0.005);
}

TEST_F(RealMediaTest, TimeUpdateComesFourTimesASecondWhilePlaying) {
    ASSERT_TRUE(mediafixtures::writeTone(dir + "long.wav", 8000, 1, 3000, 440.0, 0.3));
    written.push_back(dir + "long.wav");
    ObjectPtr<H5ElementAudio> audio = make<H5ElementAudio>("audio");
    audio->setSrc("long.wav");
    logEvents(audio.get(), "ontimeupdate", "t");
    setClock(50.0f);
    audio->init();
    audio->play();
    for (int t = 0; t <= 2000; t += 20) {
        setClock(50.0f + float(t) / 1000.0f);
        audio->update(0.0f);
    }
    const std::string ticks = log();
    // The updates come every 20 ms, which does not divide 250. Counted from the last event, the
    // times would be 0, 260, 520 and so on to 1820, just 8 of them. Nine requires that the events
    // keep to the multiples of 250: 0, 260, 500, 760 and so on to 2000.
    EXPECT_EQ(std::count(ticks.begin(), ticks.end(), ';'), 9) << ticks; // at 0, 0.25 s, ... 2 s
    audio->pause();
    const std::string paused = log();
    // pause() reports the position where it stopped, so the total goes from 9 to 10.
    EXPECT_EQ(std::count(paused.begin(), paused.end(), ';'), 10); // and one at the pause
    EXPECT_EQ(audio->getCurrentTime(), 2000);
}

TEST_F(RealMediaTest, LoadWithoutAutoplayLoadsAndPlaysNothing) {
    ASSERT_TRUE(mediafixtures::writeTone(dir + "tone.wav", 8000, 1, 500, 440.0, 0.5));
    written.push_back(dir + "tone.wav");
    tovvideo_set_audio_output(("wav:" + dir + "quiet-%d.wav").c_str());
    ObjectPtr<H5ElementAudio> audio = make<H5ElementAudio>("audio");
    audio->setSrc("tone.wav");
    // Added before init(), unlike in the playback test above, so that the first "loadstart" is
    // logged too.
    for (const char* key : {"onplaying", "onplay", "oncanplay", "onemptied", "onloadstart"})
        logEvents(audio.get(), key, key + 2);
    setClock(30.0f);
    audio->init();
    audio->update(0.0f);
    // The name is noted before load(), which gives the element a new playback id and with it a
    // second output file.
    written.push_back(dir + "quiet-" + std::to_string(audio->getPlaybackId()) + ".wav");
    audio->load();
    for (int t = 0; t <= 1000; t += 50) {
        setClock(30.0f + float(t) / 1000.0f);
        audio->update(0.0f);
    }
    // One round for init() and one for load(). "emptied" marks the old source being dropped and so
    // appears only in the second; neither "play" nor "playing" may appear.
    EXPECT_EQ(log(), "loadstart;canplay;emptied;loadstart;canplay;");
    EXPECT_TRUE(audio->getPaused());
    // The clock went on for a whole second, but a paused playback does not follow it.
    EXPECT_EQ(audio->getCurrentTime(), 0);
    EXPECT_EQ(audio->getReadyState(), MediaState::kHaveEnough);
    EXPECT_EQ(audio->getDuration(), 500);
    const std::string out = dir + "quiet-" + std::to_string(audio->getPlaybackId()) + ".wav";
    written.push_back(out);
    EXPECT_TRUE(mediafixtures::readWavSamples(out).empty());
    // The element goes first, so its playback is closed before the output is switched back.
    audio = nullptr;
    tovvideo_set_audio_output("null");
}

TEST_F(RealMediaTest, TheFirstFrameShowsBeforePlayUnlessPreloadIsNone) {
    // The two frames differ in their red value, 250 against 0, so the red byte alone tells which
    // one is on screen.
    const std::vector<mediafixtures::Rgb> colours = {{250, 250, 250}, {0, 0, 255}};
    ASSERT_TRUE(mediafixtures::writeVideo(dir + "bright.nut", "ffv1", 8, 4, 10, colours));
    written.push_back(dir + "bright.nut");
    for (const char* preload : {"auto", "none"}) {
        SCOPED_TRACE(preload);
        mdraw.drawn.clear();
        ObjectPtr<H5ElementVideo> video = make<H5ElementVideo>("video");
        video->setAttr("preload", preload);
        video->setSrc("bright.nut");
        setClock(40.0f);
        video->init();
        video->setLayoutRectangle(position{0, 0, 80, 40});
        // The clock moves 400 ms, beyond both frames of 100 ms each. A playback that ran in spite
        // of the pause would have left the first frame.
        for (int i = 0; i < 5; ++i) {
            setClock(40.0f + 0.1f * float(i));
            video->update(0.0f);
        }
        video->paint(nullptr);
        EXPECT_TRUE(video->getPaused());
        if (std::string(preload) == "none") {
            // With "none" nothing was opened, so there is neither a frame nor a draw, not even an
            // empty one.
            EXPECT_FALSE(video->getFrameImage());
            EXPECT_TRUE(mdraw.drawn.empty());
            continue;
        }
        ObjectPtr<ImageHandler> image = video->getFrameImage();
        ASSERT_TRUE(image);
        ASSERT_EQ(mdraw.drawn.size(), 1u);
        EXPECT_EQ(mdraw.drawn[0].image, image->getImage());
        const HostImage& host = mdraw.images[image->getImage()];
        ASSERT_EQ(host.pixels.size(), 8u * 4u * 4u);
        for (size_t p = 0; p < host.pixels.size(); p += 4)
            ASSERT_EQ(host.pixels[p], 250) << p; // the first frame, held while paused
        EXPECT_EQ(video->getCurrentTime(), 0);
    }
}

TEST_F(RealMediaTest, ElementsLeaveTheLibraryAsTheyFoundIt) {
    // Elements initialised twice and then destroyed give back every init: afterwards the library has none and
    // opens nothing.
    ASSERT_TRUE(mediafixtures::writeTone(dir + "tone.wav", 8000, 1, 100, 440.0, 0.3));
    written.push_back(dir + "tone.wav");
    // The library's own function table, used past the elements. Asking it to open a file directly
    // shows whether any init is still outstanding.
    const auto* lib = static_cast<const TovVideoFunctions*>(TovVideo_fw_class_getTwLibInfor());
    // Without an init the library answers -1. Checking this first shows that the -1 at the end is
    // the doing of these elements and not left over from an earlier test.
    ASSERT_EQ(lib->open((dir + "tone.wav").c_str(), 0, 1), -1) << "the library had inits before the test";
    {
        ObjectPtr<H5ElementVideo> video = make<H5ElementVideo>("video");
        ObjectPtr<H5ElementAudio> audio = make<H5ElementAudio>("audio");
        video->init();
        video->init();
        audio->init();
        audio->init();
        audio->setSrc("tone.wav");
        // A real playback is open when the elements go, so their destruction has to close it as
        // well as give back the four inits.
        audio->play();
        EXPECT_TRUE(audio->isOpen());
    }
    EXPECT_EQ(lib->open((dir + "tone.wav").c_str(), 0, 1), -1);
}

TEST_F(RealMediaTest, StoppingAStalledSourceDoesNotHoldTheView) {
    // A server that takes the request and never answers: the decoder waits in its read. Stopping the film, or
    // dropping the element, leaves that read to the decoding thread; the view's next tick follows at once.
    tovvideo_set_synchronous(0);
    netkit::Server server(netkit::Server::Kind::kHttp);
    ASSERT_TRUE(server.ok());
    netkit::Route stall;
    // Two minutes, far longer than any wait in this test, so an answer cannot end the read early.
    stall.delayMs = 120000;
    server.route("/stall.mp4", stall);
    // Compared with the count at the end, so playbacks from before the test do not matter.
    const int before = tovvideo_playback_count();
    // A stop that waited for the read took 55-100 ms in most rounds; a loaded machine may delay a round that does
    // not wait, so a few slow rounds are allowed and none may take long.
    constexpr int kRounds = 8;
    int slow = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        ObjectPtr<H5ElementVideo> video = make<H5ElementVideo>("video");
        video->setSrc(server.url("/stall.mp4").c_str());
        video->init();
        video->play();
        ASSERT_TRUE(video->hasMediaFlag(H5ElementVideo::kOpen));
        // The requests add up over the rounds, so round 0 waits for the first and round 1 for the
        // second. Once it has arrived the decoder is waiting for the answer, which is the state
        // the timing below is about.
        ASSERT_TRUE(clocks::pollUntil([&] { return server.requests().size() > size_t(round); },
                                      [&] { video->update(0.0f); }, 20.0));
        const clocks::Wall wall;
        // Even rounds stop the video and then drop it, odd rounds drop it while it is playing, so
        // both ways out are timed.
        if (round % 2 == 0)
            video->stop();
        video = nullptr;
        window->tick(0.0f);
        const double took = wall.seconds();
        EXPECT_LT(took, 1.0);
        // 50 ms lies just below the fastest round measured with a stop that waited, so such a
        // round would be counted as slow.
        slow += took >= 0.05 ? 1 : 0;
    }
    // With 8 rounds at most 2 may be slow.
    EXPECT_LE(slow, kRounds / 4);
    // The decoding threads end on their own once their reads notice the stop.
    EXPECT_TRUE(clocks::pollUntil([&] { return tovvideo_playback_count() == before; }, [] {}, 10.0));
}

} // namespace
