// The audio and video element classes as page scripts see them, over a recording media library.
#include "../support/ImageTestSupport.h"
#include "MediaTestSupport.h"

#include "core/html/media/H5ElementAudio.h"
#include "core/html/media/H5ElementVideo.h"
#include "core/script/runtime/ScriptContext.h"
#include "core/script/runtime/ScriptObject.h"

using namespace tovri;
using namespace imagetest;

namespace {

// Drives audio and video elements from page script and checks the values, events and promises that
// come back. The fixture installs a recording library, creates one element of each kind and
// exposes them as the globals v and a. Scripts act on those globals; calls that reach the library
// are recorded in lib, and messages queued there come back as events or promise results only when
// the test calls update on the element. Promise reactions additionally wait for tick(). Script
// state lasts for a whole test, so statements and table rows depend on those before them.
struct Case {
    // Evaluated as a whole; the value of its last expression is the result, which is why the try
    // rows end in 'no' or a string built from the error.
    const char* script;
    const char* expected;
};

struct MediaScriptTest : ImageWindowTest {
    mediatest::FakeLibrary lib;
    ObjectPtr<H5ElementVideo> video;
    ObjectPtr<H5ElementAudio> audio;
    void SetUp() override {
        ImageWindowTest::SetUp();
        NameString::init();
        // Must come before the elements exist: it also clears the loader's cached look-up, so the
        // first library call finds the fake table.
        mediatest::useFakeLibrary(lib);
        open(4801);
        video = dynamic_cast<H5ElementVideo*>(doc()->createElement("video").get());
        audio = dynamic_cast<H5ElementAudio*>(doc()->createElement("audio").get());
        // A fatal failure here makes gtest skip the test body, so the tests can use both pointers
        // unchecked.
        ASSERT_TRUE(video && audio);
        video->init();
        audio->init();
        JSContext* ctx = window->scriptState()->getContext();
        script::setGlobal(ctx, "v", script::ScriptObject::push(ctx, video));
        script::setGlobal(ctx, "a", script::ScriptObject::push(ctx, audio));
        // note reads the global log at call time, so a test can assign a fresh array to log and
        // the handlers already attached write to the new one.
        js("var log = []; function note(e) { log.push(e.type); }");
    }
    // The fixture's references go before the window does, and the fake stays registered until the
    // base has finished, so library calls made during teardown still land in lib.
    void TearDown() override {
        video = nullptr;
        audio = nullptr;
        ImageWindowTest::TearDown();
        mediatest::useRealLibrary();
    }
    std::string js(const std::string& source) { return eval(*window, source); }
    // Runs the promise jobs that are due.
    void tick() { script::tick(JS_GetRuntime(window->scriptState()->getContext()), 0.0f); }
    // Takes the array by reference so that its length is deduced. A failing row doesn't stop the
    // later ones, and the trace names the script that failed.
    template <size_t N> void check(const Case (&cases)[N]) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.script);
            EXPECT_EQ(js(c.script), c.expected);
        }
    }
};

// Rows run in order on the same two elements, so the defaults (volume 1, rate 1) are read before
// any row changes them. The loop rows pin script truthiness: the non-empty string 'false' gives
// true, while 0 gives false and leaves the attribute present with the text "false". Assigning
// duration is silently ignored.
TEST_F(MediaScriptTest, ClassesMembersAndConversions) {
    const std::string page = "file://" + dir;
    const Case kCases[] = {
        {"v instanceof H5ElementVideo && a instanceof H5ElementAudio && v instanceof H5ElementTag", "true"},
        {"document.createElement('audio') instanceof H5ElementAudio", "true"},
        {"String(v) + ' ' + String(H5ElementAudio)", "[H5ElementVideo object] [H5ElementAudio class]"},
        {"v.canPlayType('video/mp4') + '|' + v.canPlayType('VIDEO/WEBM') + '|' + v.canPlayType('audio/mp3')",
         "maybe|maybe|probably"},
        {"a.canPlayType('audio/mpeg') + '|' + a.canPlayType('video/webm; codecs=\"vp8, vorbis\"') + '|' + "
         "a.canPlayType() + '|' + a.canPlayType('video/webm; codecs=\"vp8, nonsense\"')",
         "probably|probably||"},
        {"[v.paused, v.ended, v.seeking, v.readyState, v.networkState, v.currentSrc, v.volume, a.playbackRate].join()",
         "true,false,false,0,0,,1,1"},
        {"v.playbackRate = 1.5; v.playbackRate", "1.5"},
        {"try { v.playbackRate = -1; 'no' } catch (e) { e.name + ': ' + e.message }",
         "NotSupportedError: The provided playback rate (-1) is not in the supported playback range."},
        {"v.buffered.length + ' ' + v.seekable.length", "0 0"},
        {"try { v.buffered.start(0); 'no' } catch (e) { e.name }", "IndexSizeError"},
        {"try { a.volume = 1.5; 'no' } catch (e) { e.name + ': ' + e.message }",
         "IndexSizeError: The volume provided (1.5) is outside the range [0, 1]."},
        {"a.volume = 0.25; a.volume", "0.25"},
        {"[v.duration, v.currentTime, a.duration, a.currentTime].join()", "0,0,0,0"},
        {"v.duration = 5; v.duration", "0"},
        {"v.loop = 'false'; v.loop + ' ' + v.getAttribute('loop')", "true true"},
        {"v.loop = 0; v.loop + ' ' + v.getAttribute('loop')", "false false"},
        {"a.muted = ''; a.muted + ' ' + a.getAttribute('muted')", "false false"},
        {"v.autoPlay", "false"},
        {"v.poster = 'p.png'; v.poster", "p.png"},
        {"a.src = 'http://example.invalid/a.mp3'; a.src", "http://example.invalid/a.mp3"},
        {"v.onplay = note; typeof v.onplay + ' ' + (v.onplay === note)", "function true"},
        {"typeof H5ElementVideo.prototype.seek + H5ElementVideo.prototype.seek.length", "function1"},
    };
    check(kCases);
    // Kept out of the table because the expected text depends on the test directory. A relative
    // src reads back as a file URL, while the absolute one in the table reads back unchanged.
    EXPECT_EQ(js("a.src = 'sound.wav'; a.src"), page + "sound.wav");
}

// Borrowing a method from the other media class must fail on the type of this, whereas methods
// inherited from the shared element classes accept either element.
TEST_F(MediaScriptTest, MisuseThrowsTheBindingErrors) {
    const Case kCases[] = {
        {"try { new H5ElementVideo(); 'no' } catch (e) { e.message }", "Illegal constructor"},
        {"try { new H5ElementAudio(); 'no' } catch (e) { e.message }", "Illegal constructor"},
        {"try { H5ElementAudio.prototype.play.call(v); 'no' } catch (e) { e.message }",
         "expect type H5ElementAudio, but got H5ElementVideo or null"},
        {"try { H5ElementVideo.prototype.pause.call(a); 'no' } catch (e) { e.message }",
         "expect type H5ElementVideo, but got H5ElementAudio or null"},
        // Members of the element classes accept both.
        {"H5ElementTag.prototype.hasAttribute.call(a, 'nope') + ' ' + H5Element.prototype.hasAttribute.call(v, 'nope')",
         "false false"},
    };
    check(kCases);
}

TEST_F(MediaScriptTest, CurrentTimeFiresSeekingAndSeeksByTheIntegerRules) {
    js("v.onseeking = note; v.onpause = note; v.onplay = note;");
    EXPECT_EQ(js("v.currentTime = 5; log.join()"), "seeking");
    // With no source there is no player to seek, yet the seeking event has already fired.
    EXPECT_TRUE(lib.callsOf("seek").empty());
    js("v.src = 'film.mp4'; v.autoPlay = true;");
    ASSERT_EQ(lib.callsOf("open").size(), 1u);
    js("v.currentTime = 12.9; v.currentTime = -0.5; v.currentTime = 'abc'; v.seek(3.99);");
    // Times are cut toward zero, not rounded: 12.9 becomes 12, -0.5 becomes 0, 3.99 becomes 3, and
    // the non-numeric 'abc' becomes 0. The trailing 7 is the first id the fake hands out.
    EXPECT_EQ(lib.callsOf("seek"), (std::vector<std::string>{"seek:12:7", "seek:0:7", "seek:0:7", "seek:3:7"}));
    // Four seeking events: one from before the source was set and three from the currentTime
    // assignments. The seek() call adds none, and resume() reports itself as play.
    EXPECT_EQ(js("v.play(); v.pause(); v.resume(); log.join()"), "seeking,seeking,seeking,seeking,play,pause,play");
    lib.duration = 4500;
    EXPECT_EQ(js("v.duration"), "4500");
    js("v.stop();");
    // After stop() the element no longer asks the library: duration is 0 although lib.duration is
    // still 4500, and pause() and resume() fire nothing.
    EXPECT_EQ(js("log = []; v.pause(); v.resume(); log.length + ' ' + v.duration"), "0 0");
}

TEST_F(MediaScriptTest, LibraryMessagesReachTheHandlerProperties) {
    js("a.src = 'tone.wav'; a.onplaying = note; a.onended = note; a.onerror = note; a.onseeked = note;"
       "a.addEventListener('ended', function (e) { log.push('listener:' + e.type + ':' + (this === a)); });");
    js("a.play(); a.currentTime = 1;");
    const int id = audio->getPlaybackId();
    ASSERT_GE(id, 0);
    // Queuing delivers nothing yet; the callbacks run in this order inside the update below.
    for (int code : {200, 600, 300, 100, 500})
        lib.queueMessage(id, code);
    audio->update(0.0f);
    // The onended property was set before the listener was added, so it runs first; the listener
    // sees the element itself as this.
    EXPECT_EQ(js("log.join()"), "playing,seeked,ended,listener:ended:true,error");
}

TEST_F(MediaScriptTest, PlayAnswersAPromiseThatSettlesWhenPlaybackStartsOrCannot) {
    // Records each outcome as name:resolved or name:error, so the joined r shows both how the
    // promises settled and in which order.
    js("var r = []; function done(p, name) { p.then(function () { r.push(name + ':resolved'); },"
       " function (e) { r.push(name + ':' + e.name + ': ' + e.message); }); }");
    // No source at all.
    js("done(v.play(), 'empty');");
    js("v.src = 'film.mp4';");
    const int id = video->getPlayerId();
    ASSERT_GE(id, 0);
    // Resolves once the library reports that playback runs; a second play() meanwhile settles with it.
    js("var first = v.play(); done(first, 'first'); done(v.play(), 'second');");
    // paused turns false as soon as play() is called, even though its promise is still pending.
    EXPECT_EQ(js("(first instanceof Promise) + ' ' + v.paused"), "true false");
    tick();
    // Only the play() without a source has settled; the other two wait for the library's message.
    EXPECT_EQ(js("r.join('|')"), "empty:NotSupportedError: The element has no supported sources.");
    lib.queueMessage(id, kTovVideoPlaying);
    video->update(0.0f);
    tick();
    EXPECT_EQ(js("r.join('|')"),
              "empty:NotSupportedError: The element has no supported sources.|first:resolved|second:resolved");
    // Playing already: resolves at once.
    js("r = []; done(v.play(), 'again');");
    tick();
    EXPECT_EQ(js("r.join('|')"), "again:resolved");
    // pause() and load() before playback starts reject with AbortError.
    js("r = []; v.pause(); done(v.play(), 'paused'); v.pause(); done(v.play(), 'loaded'); v.load();"
       "done(v.play(), 'stopped'); v.stop(); v.load();");
    tick();
    // Each play() is cut short before a playing message arrives, and the message names the call
    // that did it. The leading pause() is needed because the element is already playing, when
    // play() would resolve at once.
    EXPECT_EQ(js("r.join('|')"), "paused:AbortError: The play() request was interrupted by a call to pause().|"
                                 "loaded:AbortError: The play() request was interrupted by a new load request.|"
                                 "stopped:AbortError: The play() request was interrupted by a call to stop().");
    // A source that cannot play rejects with NotSupportedError.
    js("r = []; done(v.play(), 'broken');");
    // Asks for the id again because the fake numbers every successful open anew, so after the
    // load() calls the earlier id may no longer be the current player's.
    lib.queueMessage(video->getPlayerId(), kTovVideoError);
    video->update(0.0f);
    tick();
    EXPECT_EQ(js("r.join('|')"), "broken:NotSupportedError: Failed to load because no supported source was found.");
    // Without the library.
    mediatest::useNoLibrary();
    // This element has no source either, but the missing library is what gets reported, so that
    // check takes precedence.
    js("r = []; done(a.play(), 'nolib');");
    tick();
    EXPECT_EQ(js("r.join('|')"), "nolib:NotSupportedError: The media library is not available.");
}

TEST_F(MediaScriptTest, StateThroughAPlayAPauseAndTheEnd) {
    js("a.onplay = note; a.onpause = note; a.onended = note; a.onplaying = note; a.ontimeupdate = note;"
       "a.onloadedmetadata = note; a.ondurationchange = note; a.onvolumechange = note; a.onratechange = note;"
       "function state() { return [a.paused, a.ended, a.readyState, a.networkState].join(); }");
    js("a.src = 'tone.wav';");
    EXPECT_EQ(js("state() + ' ' + a.currentSrc"), "true,false,0,2 file://" + dir + "tone.wav");
    const int id = audio->getPlaybackId();
    lib.duration = 3000;
    lib.queueMessage(id, kTovVideoLoaded);
    audio->update(0.0f);
    // The loaded message moves readyState from 0 to 4 and networkState from 2 to 1, and the end of
    // the seekable range is the library's duration, 3000.
    EXPECT_EQ(js("state() + ' ' + a.buffered.length + ' ' + a.seekable.end(0) + ' ' + log.join()"),
              "true,false,4,1 1 3000 durationchange,loadedmetadata");
    js("log = []; a.play();");
    lib.queueMessage(id, kTovVideoPlaying);
    audio->update(0.0f);
    EXPECT_EQ(js("state() + ' ' + log.join()"), "false,false,4,1 play,playing,timeupdate");
    lib.current = 1000;
    js("log = []; a.pause(); a.volume = 0.5; a.muted = true;");
    // pause() reports the position first, hence timeupdate ahead of pause; changing volume and
    // changing muted each fire their own volumechange.
    EXPECT_EQ(js("state() + ' ' + a.currentTime + ' ' + log.join()"),
              "true,false,4,1 1000 timeupdate,pause,volumechange,volumechange");
    js("log = []; a.play();");
    lib.queueMessage(id, kTovVideoPlaying);
    // Takes effect for both queued messages, since neither is delivered until update runs.
    lib.current = 3000;
    lib.queueMessage(id, kTovVideoEnded);
    audio->update(0.0f);
    // Reaching the end also pauses the element: paused and ended are both true, and pause fires
    // before ended.
    EXPECT_EQ(js("state() + ' ' + log.join()"), "true,true,4,1 play,playing,timeupdate,pause,ended");
}

} // namespace
