// Replays the debugger wire fuzz seeds as a plain test: every session runs under the sanitizers, everything the
// engine sends is a well-formed frame of JSON, every session ends with the end event, and the named seeds get
// the answers their messages ask for.
#include "../support/FuzzReplay.h"

#include <quickjs.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Takes the bytes of one seed file and returns the raw bytes the engine sent during that session.
// framesOf() relies on these being frames placed back to back from the first byte.
std::string debuggerWireSession(const uint8_t* data, size_t size);

namespace {

// The text of the last frame, without the newline that ends it on the wire, because framesOf()
// strips that newline.
const char kEnd[] = R"({"type":"event","event":{"type":"terminated"}})";

// The JSON texts of the frames in what the engine sent; fails the test on a frame that is not well formed.
std::vector<std::string> framesOf(const std::string& sent, const std::string& seed) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < sent.size()) {
        // A header is eight hex digits and a newline. The size is tested first, so the read at
        // offset 8 stays inside the string.
        if (sent.size() - at < 9 || sent[at + 8] != '\n') {
            ADD_FAILURE() << seed << ": bad header at " << at;
            break;
        }
        const std::string hex = sent.substr(at, 8);
        EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << seed << ": " << hex;
        const size_t count = std::stoul(hex, nullptr, 16);
        // At least nine bytes remain here, so the subtraction cannot wrap. The count includes the
        // closing newline, so zero is malformed too.
        if (count == 0 || sent.size() - at - 9 < count) {
            ADD_FAILURE() << seed << ": frame of " << count << " bytes cut at " << at;
            break;
        }
        EXPECT_EQ(sent[at + 9 + count - 1], '\n') << seed;
        // For the end event the header is 0000002f: the count is 47, the text kept is 46 bytes,
        // and the position moves on by 56.
        out.push_back(sent.substr(at + 9, count - 1));
        at += 9 + count;
    }
    return out;
}

// Parses in a runtime of its own, so a failed parse leaves no pending exception for the next text.
// A bare number or string also gives false, since the result has to be an object.
bool isJson(const std::string& text) {
    JSRuntime* rt = JS_NewRuntime();
    JSContext* ctx = JS_NewContext(rt);
    JSValue v = JS_ParseJSON(ctx, text.c_str(), text.size(), "frame");
    const bool ok = JS_IsObject(v);
    JS_FreeValue(ctx, v);
    JS_FreeContext(ctx);
    JS_FreeRuntime(rt);
    return ok;
}

// Texts that the engine's answer to a seed must hold.
struct Expect {
    // Compared with the whole file name, extension included.
    const char* seed;
    // Searched for in the raw output of the session, so neither their order nor the frame that
    // holds them is checked.
    std::vector<std::string> texts;
};

} // namespace

// Runs each seed through debuggerWireSession() and splits the answer with framesOf(). The entry
// stop must come first and the end event last, whatever the seed holds.
TEST(DebuggerWireReplay, SeedsGiveWellFormedSessions) {
    const std::vector<Expect> kExpect = {
        {"entry_requests.txt",
         {R"j({"type":"response","body":[{"name":"Local","reference":9,"expensive":false},)j"
          R"j({"name":"Closure","reference":10,"expensive":false},{"name":"Global","reference":8,"expensive":true}],)j"
          R"j("request_seq":3})j",
          R"j({"id":0,"name":"(native)"})j", R"j({"id":1,"name":"outer","filename":"wire.js","line":36})j",
          R"j({"type":"response","body":{"result":"null","type":"null","variablesReference":0},"request_seq":5})j",
          R"j({"type":"response","request_seq":7})j"}},
        {"breakpoint_steps.txt",
         {R"j("reason":"breakpoint")j", R"j("reason":"step")j", R"j("reason":"stepIn")j", R"j("reason":"stepOut")j",
          R"j({"name":"sum","value":)j"}},
        {"stop_on_exception.txt",
         {R"j("reason":"exception")j",
          R"j({"name":"<exception>","value":"ReferenceError: 'thrownOnPurpose' is not defined")j"}},
        {"pause_request.txt", {R"j({"type":"response","request_seq":1})j", R"j("reason":"pause")j"}},
        {"inspect_values.txt",
         {R"j({"name":"big","value":"Array (300)","indexedVariables":300,"type":"object","variablesReference":28})j",
          R"j({"name":"bad","value":"<exception during toString>","type":"object")j",
          R"j({"name":"0","value":"P(105,-105)","type":"object")j"}},
    };
    const auto dir = std::filesystem::path(TW_TEST_SOURCE_DIR) / "../../fuzz/debugger/seeds";
    const std::vector<fuzzreplay::Seed> seeds = fuzzreplay::readSeeds(dir);
    // Without this a seed directory with no files would pass, as the loop below would have nothing
    // to check.
    ASSERT_GE(seeds.size(), kExpect.size());
    for (const auto& seed : seeds) {
        const std::string name = seed.path.filename().string();
        const std::string sent = debuggerWireSession(seed.bytes.data(), seed.bytes.size());
        const std::vector<std::string> frames = framesOf(sent, name);
        // Has to end the test, because front() and back() below are undefined on an empty vector.
        ASSERT_FALSE(frames.empty()) << name;
        EXPECT_EQ(frames.back(), kEnd) << name;
        EXPECT_NE(frames.front().find(R"("reason":"entry")"), std::string::npos) << name;
        for (const std::string& f : frames)
            EXPECT_TRUE(isJson(f)) << name << ": " << f;
        // A seed with no entry in the table gets just the general checks above.
        for (const Expect& e : kExpect)
            if (name == e.seed) {
                for (const std::string& text : e.texts)
                    EXPECT_NE(sent.find(text), std::string::npos) << name << " lacks " << text << "\n" << sent;
            }
    }
}
