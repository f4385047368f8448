// The host window of a plain function table (twHostWindowCreate), as C hosts use it: every operation reaches the
// host's function with its user pointer, a missing function answers the default, a shorter table is read only as
// far as its size says.
#include <gtest/gtest.h>

#include "IHostWindow.h"

#include <cstddef>
#include <string>
#include <vector>

namespace {

// Calls a wrapped function table through the window it yields and compares what arrives with a
// shared log. The table's captureless lambdas append a line, return a known value, or both, so a
// lost, misrouted or unwanted call shows up as a difference. One test uses the whole table, one a
// table cut short and one with null entries, and the last the limits of creation and destruction.
// The log is global because a plain function pointer carries no captures, so the tests that read
// it clear it first.
std::vector<std::string> gCalls;

// Reads the user pointer as a live std::string. Null gives "?", so a dropped pointer shows up in
// the log as a wrong name instead of a crash.
std::string who(void* user) {
    return user ? *static_cast<std::string*>(user) : "?";
}

// The table keeps only the string's address, so the string must outlive each window that calls
// these functions.
TwHostWindowFuncs fullTable(std::string* user) {
    TwHostWindowFuncs f{};
    f.size = sizeof(f);
    f.user = user;
    f.onLoadComplete = [](void* u, const char* url, int code) {
        gCalls.push_back(who(u) + " load " + url + " " + std::to_string(code));
    };
    f.onInternalError = [](void* u, int code, const char* text) {
        gCalls.push_back(who(u) + " error " + std::to_string(code) + " " + text);
    };
    // The cast sets the lambda's return type: a lambda converts only to a function pointer with
    // the same return type, and a bare 7 would make it int.
    f.onOpen = [](void* u, const char* url, const char*, const char*, bool replace, void*, void (*)(void*, int, int)) {
        gCalls.push_back(who(u) + " open " + url + (replace ? " replace" : ""));
        return int64_t(7);
    };
    f.onClose = [](void* u) { gCalls.push_back(who(u) + " close"); };
    f.onAlert = [](void* u, const char* text) { gCalls.push_back(who(u) + " alert " + text); };
    f.onConfirm = [](void*, const char* text) { return std::string(text) == "yes"; };
    // Hands back the pointer it was given, so a null fallback becomes a null answer from the host.
    f.onPrompt = [](void*, const char*, const char* fallback) { return fallback; };
    // The six geometry entries log x + y; the first test's arguments give each its own sum, from 1
    // + 2 = 3 to 11 + 12 = 23.
    f.onMoveBy = [](void* u, int x, int y) { gCalls.push_back(who(u) + " moveBy " + std::to_string(x + y)); };
    f.onMoveTo = [](void* u, int x, int y) { gCalls.push_back(who(u) + " moveTo " + std::to_string(x + y)); };
    f.onResizeBy = [](void* u, int x, int y) { gCalls.push_back(who(u) + " resizeBy " + std::to_string(x + y)); };
    f.onResizeTo = [](void* u, int x, int y) { gCalls.push_back(who(u) + " resizeTo " + std::to_string(x + y)); };
    f.onScrollBy = [](void* u, int x, int y) { gCalls.push_back(who(u) + " scrollBy " + std::to_string(x + y)); };
    f.onScrollTo = [](void* u, int x, int y) { gCalls.push_back(who(u) + " scrollTo " + std::to_string(x + y)); };
    f.getOpener = [](void*) { return 11; };
    f.getId = [](void*) { return 12; };
    f.setWindowPass = [](void* u, bool pass) { gCalls.push_back(who(u) + " pass " + (pass ? "1" : "0")); };
    f.setWindowPriority = [](void* u, int p) { gCalls.push_back(who(u) + " priority " + std::to_string(p)); };
    f.onMessage = [](void* u, const char* text) { gCalls.push_back(who(u) + " message " + text); };
    f.onActivateInput = [](void* u, int type, const char* text, const char* hint) {
        gCalls.push_back(who(u) + " activate " + std::to_string(type) + " " + text + " " + hint);
        return true;
    };
    f.onDeativateInput = [](void*) { return true; };
    f.getClipboardText = [](void*) { return "clip"; };
    f.setClipboardText = [](void* u, const char* text) { gCalls.push_back(who(u) + " setClip " + text); };
    return f;
}

TEST(HostWindowFuncs, EveryOperationReachesTheHostsFunctionWithItsUserPointer) {
    gCalls.clear();
    std::string user = "host";
    const TwHostWindowFuncs table = fullTable(&user);
    TwHostWindow* w = twHostWindowCreate(&table);
    ASSERT_NE(w, nullptr);
    w->onLoadComplete("p.tov", 200);
    w->onInternalError(0, "bad code");
    EXPECT_EQ(w->onOpen("next.tov", "n", "f", true, nullptr, nullptr), 7);
    w->onClose();
    w->onAlert("hi");
    // Both answers are asked for, so a constant result would fail one of them.
    EXPECT_TRUE(w->onConfirm("yes"));
    EXPECT_FALSE(w->onConfirm("no"));
    EXPECT_STREQ(w->onPrompt("q", "answer"), "answer");
    EXPECT_STREQ(w->onPrompt("q", nullptr), ""); // the host's null answer reads as the empty text
    w->onMoveBy(1, 2);
    w->onMoveTo(3, 4);
    w->onResizeBy(5, 6);
    w->onResizeTo(7, 8);
    w->onScrollBy(9, 10);
    w->onScrollTo(11, 12);
    EXPECT_EQ(w->getOpener(), 11);
    EXPECT_EQ(w->getId(), 12);
    w->setWindowPass(true);
    w->setWindowPriority(3);
    w->onMessage("from the page");
    EXPECT_TRUE(w->onActivateInput(tovri::EKeyboardType_Password, "text", "hint"));
    EXPECT_TRUE(w->onDeativateInput());
    EXPECT_STREQ(w->getClipboardText(), "clip");
    w->setClipboardText("copied");
    // Order counts too. The confirm, prompt, getter and deactivate calls log nothing and are
    // checked by their return values above.
    const std::vector<std::string> expected = {"host load p.tov 200",
                                               "host error 0 bad code",
                                               "host open next.tov replace",
                                               "host close",
                                               "host alert hi",
                                               "host moveBy 3",
                                               "host moveTo 7",
                                               "host resizeBy 11",
                                               "host resizeTo 15",
                                               "host scrollBy 19",
                                               "host scrollTo 23",
                                               "host pass 1",
                                               "host priority 3",
                                               "host message from the page",
                                               "host activate 2 text hint",
                                               "host setClip copied"};
    EXPECT_EQ(gCalls, expected);
    twHostWindowDestroy(w);
}

TEST(HostWindowFuncs, MissingFunctionsAndEntriesPastTheSizeAnswerTheDefaults) {
    gCalls.clear();
    std::string user = "short";
    TwHostWindowFuncs table = fullTable(&user);
    // A host built against a table that ended after onLoadComplete.
    table.size = offsetof(TwHostWindowFuncs, onInternalError);
    TwHostWindow* shortTable = twHostWindowCreate(&table);
    ASSERT_NE(shortTable, nullptr);
    // The first window must keep the size it was created with: getId is set in this table and now
    // lies within its size, so a window still reading the table would answer 12 below, not 0.
    table.size = sizeof(table);
    table.onMessage = nullptr;
    table.getClipboardText = nullptr;
    table.onConfirm = nullptr;
    TwHostWindow* gaps = twHostWindowCreate(&table);
    ASSERT_NE(gaps, nullptr);
    for (TwHostWindow* w : {shortTable, gaps}) {
        w->onMessage("dropped");
        EXPECT_STREQ(w->getClipboardText(), "noClipboard");
        // The table's own function answers true to "yes", so false can only be the default.
        EXPECT_FALSE(w->onConfirm("yes"));
    }
    EXPECT_EQ(shortTable->getId(), 0);
    EXPECT_FALSE(shortTable->onDeativateInput());
    // The default is the empty text, not the fallback: the table's function would have echoed "d".
    EXPECT_STREQ(shortTable->onPrompt("q", "d"), "");
    shortTable->onLoadComplete("kept.tov", 0); // inside the short table
    // Comparing the whole log also proves that "dropped" reached the host through neither window.
    EXPECT_EQ(gCalls, std::vector<std::string>{"short load kept.tov 0"});
    twHostWindowDestroy(shortTable);
    twHostWindowDestroy(gaps);
}

TEST(HostWindowFuncs, RefusesTablesTooShortForTheUserPointerAndFreesOnlyItsOwn) {
    EXPECT_EQ(twHostWindowCreate(nullptr), nullptr);
    TwHostWindowFuncs table{};
    // The last size lacks one byte of the user pointer: with user at offset 8 and 8-byte pointers,
    // 15 is refused and 16, tried next, is accepted.
    for (size_t size : {size_t(0), sizeof(size_t), offsetof(TwHostWindowFuncs, user) + sizeof(void*) - 1}) {
        table.size = size;
        EXPECT_EQ(twHostWindowCreate(&table), nullptr) << size;
    }
    // The smallest accepted table: it holds the user pointer and no function.
    table.size = offsetof(TwHostWindowFuncs, user) + sizeof(void*);
    TwHostWindow* w = twHostWindowCreate(&table);
    EXPECT_NE(w, nullptr);
    twHostWindowDestroy(w);
    twHostWindowDestroy(nullptr);
    // A C++ host's own window is not the engine's to free: it stays usable.
    struct Own : tovri::IHostWindow {
        int getId() override { return 5; }
    } own;
    // The object lives on the stack, so deleting it here would be undefined behaviour; the call
    // has to leave windows it did not create alone.
    twHostWindowDestroy(&own);
    EXPECT_EQ(own.getId(), 5);
}

} // namespace
