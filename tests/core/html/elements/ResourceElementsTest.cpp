// Link, style and script elements: style sheets in creation order whenever they arrive, imports, the script
// queue, async and late scripts, and loads that fail or never arrive.
#include "../support/ElementTestSupport.h"

#include "core/html/elements/ElementResourceLoad.h"
#include "core/html/elements/H5ElementDiv.h"
#include "core/html/elements/H5ElementLink.h"
#include "core/html/elements/H5ElementScript.h"
#include "core/html/elements/H5ElementStyle.h"

#include "bx/hash.h"

using namespace tovri;
using namespace elementtest;

namespace {

// The page's address. Relative names are resolved against its directory, so l.css is asked for
// under /dir/.
const char* const kPage = "http://page.test/dir/index.tov";

// The text goes in before the style joins the page, so the sheet first counts when the caller
// appends the element. A null text leaves the style without a child.
ObjectPtr<H5ElementStyle> makeStyle(H5Document* doc, const char* text) {
    ObjectPtr<H5ElementStyle> style(new H5ElementStyle(doc));
    if (text) {
        ObjectPtr<H5ElementText> node(new H5ElementText(text, doc));
        style->appendChild(node.get());
    }
    return style;
}

// A null argument leaves the attribute out, while "" sets it to an empty value; the tests rely on
// that difference.
ObjectPtr<H5ElementLink> makeLink(H5Document* doc, const char* rel, const char* href) {
    ObjectPtr<H5ElementLink> link(new H5ElementLink(doc));
    if (rel)
        link->setAttr("rel", rel);
    if (href)
        link->setAttr("href", href);
    return link;
}

// The "color" values of the document sheet's rules, in cascade order.
std::vector<std::string> sheetColors(H5Document* doc) {
    std::vector<std::string> out;
    for (const auto& s : doc->getDocStyleSheet().selectors) {
        const char* v = s->style ? s->style->getValue(NameString("color")) : nullptr;
        // A rule without a colour still takes a place in the list, so the order and the count stay
        // right.
        out.emplace_back(v ? v : "?");
    }
    return out;
}

// The tests build their page inside the callback given to open() and then play the network by
// hand: the loader records what was asked for and answers only when a test calls deliver() or
// fail(). Time moves only as far as setClock() and tick() take it, which makes the order of
// arrivals exact.
struct ResourceTest : PageFixture {
    void TearDown() override {
        // The timeout is set through a free function and would outlast the test, so it is put back
        // here for the tests that shorten it.
        elementload::setTimeout(30.0f);
        PageFixture::TearDown();
    }
    // The source is compiled first and handed over as bytes with setData(), before src is set.
    // That order lets a script have both its code and a file name without asking for the file. An
    // empty source leaves the script to be loaded.
    ObjectPtr<H5ElementScript> script(H5Document* doc, const std::string& source, const char* src = nullptr) {
        ObjectPtr<H5ElementScript> s(new H5ElementScript(doc));
        if (!source.empty()) {
            auto bytes = code(source);
            s->setData(bytes.data(), bytes.size());
        }
        if (src)
            s->setAttr("src", src);
        return s;
    }
    bool sawLog(const char* text) { return sink.contains(text); }
};

TEST_F(ResourceTest, SheetsApplyInCreationOrderWhenALinkArrivesLast) {
    H5Document* doc = open(4601, [](H5Document* d, H5ElementTag* head, H5ElementTag*) {
        ObjectPtr<H5ElementStyle> a = makeStyle(d, ".t{color:#aaaaaa}");
        ObjectPtr<H5ElementLink> l = makeLink(d, "stylesheet", "l.css");
        ObjectPtr<H5ElementStyle> b = makeStyle(d, ".t{color:#bbbbbb}");
        head->appendChild(a.get());
        head->appendChild(l.get());
        head->appendChild(b.get());
    });
    ASSERT_NE(doc, nullptr);
    // The link has its key from the moment it is appended, although its sheet is not there; that
    // reserved place is what makes B wait.
    EXPECT_EQ(doc->getCssKeys().size(), 3u);
    // Until the link's sheet is there, B waits.
    EXPECT_EQ(sheetColors(doc), (std::vector<std::string>{"#aaaaaa"}));
    EXPECT_EQ(doc->getParsedCssCount(), 1u);
    ASSERT_TRUE(loader->deliver("http://page.test/dir/l.css", ".t{color:#111111}"));
    // One arrival applies two sheets: the link's own, and then B, which was only waiting for its
    // turn. The parsed count goes from 1 to 3.
    EXPECT_EQ(sheetColors(doc), (std::vector<std::string>{"#aaaaaa", "#111111", "#bbbbbb"}));
    EXPECT_EQ(doc->getParsedCssCount(), 3u);
    // Keys are in creation order, so index 1 is the link.
    const CssData* entry = doc->getCssData(doc->getCssKeys()[1]);
    ASSERT_NE(entry, nullptr);
    // The base address of a linked sheet is its own and not the page's.
    EXPECT_STREQ(entry->text.baseUrl.c_str(), "http://page.test/dir/l.css");
}

TEST_F(ResourceTest, LinkMediaTextTravelsWithItsSheet) {
    H5Document* doc = open(4602, [](H5Document* d, H5ElementTag* head, H5ElementTag*) {
        ObjectPtr<H5ElementLink> l = makeLink(d, "stylesheet", "m.css");
        l->setAttr("media", "(max-width: 100px)");
        head->appendChild(l.get());
    });
    ASSERT_TRUE(loader->deliver("http://page.test/dir/m.css", ".t{color:red}"));
    const CssData* entry = doc->getCssData(doc->getCssKeys()[0]);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->text.media.c_str(), "(max-width: 100px)");
    ASSERT_EQ(doc->getDocStyleSheet().selectors.size(), 1u);
    // The media text ends up as a list on the rule itself, so the rule is kept in the sheet
    // together with its condition.
    ASSERT_TRUE(doc->getDocStyleSheet().selectors[0]->mediaList);
    EXPECT_EQ(doc->getMediaLists().size(), 1u);
}

TEST_F(ResourceTest, LinksThatLoadNothing) {
    H5Document* doc = open(4603, [](H5Document* d, H5ElementTag* head, H5ElementTag*) {
        // Four ways to load nothing: an empty href, no rel, a rel of another kind, and STYLESHEET
        // in capitals, as the rel value is compared with its case.
        const ObjectPtr<H5ElementLink> links[] = {makeLink(d, "stylesheet", ""), makeLink(d, nullptr, "x.css"),
                                                  makeLink(d, "icon", "x.png"), makeLink(d, "STYLESHEET", "y.css")};
        for (const auto& l : links)
            head->appendChild(l.get());
    });
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(loader->asked.empty());
    // No key is taken either, so such a link cannot hold back the sheets after it.
    EXPECT_TRUE(doc->getCssKeys().empty());
}

TEST_F(ResourceTest, ImportRecordsEachContentOnceAndChangesNothing) {
    H5Document* doc = open(4604, [](H5Document* d, H5ElementTag* head, H5ElementTag*) {
        // Without an href the import resolves to the page's own address and asks for that.
        head->appendChild(makeLink(d, "import", nullptr).get());
        head->appendChild(makeLink(d, "import", "i.html").get());
    });
    ASSERT_EQ(loader->asked.size(), 2u);
    EXPECT_EQ(loader->asked[0], kPage);
    ASSERT_TRUE(loader->deliver(kPage, "same"));
    ASSERT_TRUE(loader->deliver("http://page.test/dir/i.html", "same"));
    // Two addresses gave the same four bytes and leave one entry: the record is a hash of the
    // content, not of the address.
    ASSERT_EQ(doc->getImportedLinks().size(), 1u);
    EXPECT_EQ(*doc->getImportedLinks().begin(), bx::hash<bx::HashMurmur2A>("same", 4));
    EXPECT_TRUE(doc->getCssKeys().empty());
    EXPECT_TRUE(doc->getDocStyleSheet().selectors.empty());
}

TEST_F(ResourceTest, AFailedSheetTakesItsTurnEmptyAndFiresError) {
    H5ElementLink* link = nullptr;
    H5Document* doc = open(4605, [&](H5Document* d, H5ElementTag* head, H5ElementTag*) {
        ObjectPtr<H5ElementLink> l = makeLink(d, "stylesheet", "gone.css");
        head->appendChild(l.get());
        head->appendChild(makeStyle(d, ".t{color:#bbbbbb}").get());
        // The plain pointer outlives the callback because the head holds the element.
        link = l.get();
    });
    // The counter must exist before the event that raises it. The listener is added after open(),
    // which is early enough since nothing fails until the test says so.
    eval("var errors = 0;");
    link->addEventListener("error", function(*window, "(function(){ errors++; })"));
    EXPECT_TRUE(doc->getDocStyleSheet().selectors.empty());
    ASSERT_TRUE(loader->fail("http://page.test/dir/gone.css"));
    // The failed sheet counts as an empty one whose turn is over, so the style behind it is
    // applied at once, without a tick.
    EXPECT_EQ(sheetColors(doc), (std::vector<std::string>{"#bbbbbb"}));
    EXPECT_EQ(eval("errors"), "1");
    EXPECT_TRUE(sawLog("Can't load script file gone.css."));
}

TEST_F(ResourceTest, ASheetThatNeverArrivesTimesOut) {
    // Set before the page opens, so that it holds for the loads the page starts.
    elementload::setTimeout(5.0f);
    H5Document* doc = open(4606, [&](H5Document* d, H5ElementTag* head, H5ElementTag*) {
        head->appendChild(makeLink(d, "stylesheet", "slow.css").get());
        head->appendChild(makeStyle(d, ".t{color:#bbbbbb}").get());
    });
    window->tick();
    EXPECT_TRUE(doc->getDocStyleSheet().selectors.empty());
    // The clock jumps well past the 5 allowed, and the next tick gives the load up and lets the
    // waiting style through.
    setClock(16.0f);
    window->tick();
    EXPECT_EQ(sheetColors(doc), (std::vector<std::string>{"#bbbbbb"}));
    // The late arrival is dropped.
    ASSERT_TRUE(loader->deliver("http://page.test/dir/slow.css", ".t{color:#111111}"));
    EXPECT_EQ(sheetColors(doc), (std::vector<std::string>{"#bbbbbb"}));
}

TEST_F(ResourceTest, ALinkRemovedBeforeItsSheetArrivesHoldsNothingBack) {
    H5Element* link = nullptr;
    H5Element* head = nullptr;
    H5Document* doc = open(4607, [&](H5Document* d, H5ElementTag* h, H5ElementTag*) {
        ObjectPtr<H5ElementLink> l = makeLink(d, "stylesheet", "l.css");
        h->appendChild(l.get());
        h->appendChild(makeStyle(d, ".t{color:#bbbbbb}").get());
        link = l.get();
        head = h;
    });
    // The removed link gives up its place in the order. Without that the style would wait for a
    // sheet nobody is left to receive; the effect is read after a tick.
    head->removeChild(link);
    window->tick();
    EXPECT_EQ(sheetColors(doc), (std::vector<std::string>{"#bbbbbb"}));
}

TEST_F(ResourceTest, StyleTextStoredOnlyWhenThereIsAnyAndOnlyTextChildren) {
    H5ElementTag* body = nullptr;
    H5Document* doc = open(4608, [&](H5Document*, H5ElementTag*, H5ElementTag* b) { body = b; });
    ObjectPtr<H5ElementStyle> style = makeStyle(doc, nullptr);
    body->appendChild(style.get());
    // An empty style takes no key, so it does not hold anything back either.
    EXPECT_TRUE(doc->getCssKeys().empty());
    ObjectPtr<H5ElementDiv> div(new H5ElementDiv(doc));
    // 0 means the child was refused: a style element takes text nodes only.
    EXPECT_EQ(style->appendChild(div.get()), 0);
    EXPECT_EQ(style->getChildrenCount(), 0);
    ObjectPtr<H5ElementText> a(new H5ElementText(".t{color:#aaaaaa}", doc));
    EXPECT_NE(style->appendChild(a.get()), 0);
    // The style is already in the page here, so the text takes effect on being appended.
    EXPECT_EQ(sheetColors(doc), (std::vector<std::string>{"#aaaaaa"}));
    const CssData* entry = doc->getCssData(style->getCssKey());
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->text.text.c_str(), ".t{color:#aaaaaa}");
    // An inline sheet has no file of its own; its base address carries the mark &tag=style.
    EXPECT_NE(std::string(entry->text.baseUrl.c_str()).find("&tag=style"), std::string::npos);
    // A second text child: the stored text is the joined text, whose rules replace those of the text before.
    ObjectPtr<H5ElementText> b(new H5ElementText(".u{color:#cccccc}", doc));
    style->appendChild(b.get());
    EXPECT_STREQ(doc->getCssData(style->getCssKey())->text.text.c_str(), ".t{color:#aaaaaa}.u{color:#cccccc}");
    // Two rules and not three: had the first text been parsed again on top of itself, .t would be
    // there twice.
    EXPECT_EQ(doc->getDocStyleSheet().selectors.size(), 2u);
}

TEST_F(ResourceTest, KeysKeepAscendingOrderAndWaitForTheirPredecessors) {
    // The document stands alone, without a window or loader, so each step of the ordering can be
    // called by hand.
    ObjectPtr<H5Document> doc(new H5Document());
    doc->insertCssVector(5);
    doc->insertCssVector(3);
    doc->insertCssVector(9);
    EXPECT_EQ(doc->getCssKeys(), (std::vector<uint32_t>{3, 5, 9}));
    EXPECT_EQ(doc->getCssIndex(9), 2u);
    // An unknown key also gives 0, the same answer as for the first key, so the index alone does
    // not tell whether a key is listed.
    EXPECT_EQ(doc->getCssIndex(4), 0u);
    doc->addCssData(CssData{3, CssText(".a{color:#000003}", "", "")});
    doc->addCssData(CssData{9, CssText(".a{color:#000009}", "", "")});
    // Key 9 has its data, but 3 has not been applied and 5 has no data, so nothing happens.
    // Refreshing 3 then applies 3 alone and stops at 5. Once 5 arrives, refreshing it applies 5
    // and goes on to 9, without another call for 9.
    doc->refreshStyle(9);
    EXPECT_EQ(sheetColors(doc.get()), (std::vector<std::string>{}));
    doc->refreshStyle(3);
    EXPECT_EQ(sheetColors(doc.get()), (std::vector<std::string>{"#000003"}));
    doc->addCssData(CssData{5, CssText(".a{color:#000005}", "", "")});
    doc->refreshStyle(5);
    EXPECT_EQ(sheetColors(doc.get()), (std::vector<std::string>{"#000003", "#000005", "#000009"}));
    // An equal key goes after its equals.
    doc->insertCssVector(5);
    EXPECT_EQ(doc->getCssKeys(), (std::vector<uint32_t>{3, 5, 5, 9}));
}

// ---- scripts ----

TEST_F(ResourceTest, QueuedScriptsRunInOrderAndWaitForALoadingOne) {
    H5Document* doc = open(4610, [&](H5Document* d, H5ElementTag* head, H5ElementTag*) {
        // The typeof test lets the script run while order does not exist yet.
        head->appendChild(script(d, "order = (typeof order === 'undefined' ? '' : order) + 'a';").get());
        head->appendChild(script(d, "", "b.js").get());
        head->appendChild(script(d, "order += 'c';").get());
    });
    // Opening the page only queues the scripts; they run in tick().
    EXPECT_EQ(doc->getQueuedScriptCount(), 3u);
    window->tick();
    window->tick();
    EXPECT_EQ(eval("order"), "a");
    // The script without its file stays at the front of the queue, and the one behind it waits
    // although it is ready.
    EXPECT_EQ(doc->getQueuedScriptCount(), 2u);
    EXPECT_EQ(eval("typeof loaded"), "undefined");
    ASSERT_TRUE(loader->deliver("http://page.test/dir/b.js", codeText("order += 'b';")));
    // A single tick runs both, as the queue goes on until it is empty or meets a script that is
    // still loading.
    window->tick();
    EXPECT_EQ(eval("order"), "abc");
    EXPECT_EQ(doc->getQueuedScriptCount(), 0u);
}

TEST_F(ResourceTest, AFailedScriptIsLoggedFiresErrorAndDoesNotBlock) {
    H5ElementScript* failing = nullptr;
    H5Document* doc = open(4611, [&](H5Document* d, H5ElementTag* head, H5ElementTag*) {
        ObjectPtr<H5ElementScript> s = script(d, "", "missing.js");
        head->appendChild(s.get());
        head->appendChild(script(d, "after = 1;").get());
        failing = s.get();
    });
    // Both counters are created before the listeners that use them can fire.
    eval("var errors = 0; var ready = 0;");
    failing->addEventListener("error", function(*window, "(function(){ errors++; })"));
    doc->addEventListener("DOMContentLoaded", function(*window, "(function(){ ready++; })"));
    window->tick();
    window->tick();
    // DOMContentLoaded waits for the queue, which the missing script still blocks after two ticks.
    EXPECT_EQ(eval("ready"), "0");
    ASSERT_TRUE(loader->fail("http://page.test/dir/missing.js"));
    EXPECT_TRUE(sawLog("Can't load script file missing.js."));
    // The error event fires during the failure itself, before any tick.
    EXPECT_EQ(eval("errors"), "1");
    // The test waits for the event instead of counting ticks, so it does not depend on how many
    // frames the page needs.
    EXPECT_TRUE(tickUntil([&]() { return eval("ready") == "1"; }));
    EXPECT_EQ(eval("after"), "1");
    // Leaving the queue is not the same as having run: the failed script still says it was not
    // executed.
    EXPECT_FALSE(failing->isExecuted());
}

TEST_F(ResourceTest, AScriptThatNeverArrivesTimesOut) {
    elementload::setTimeout(5.0f);
    H5Document* doc = open(4612, [&](H5Document* d, H5ElementTag* head, H5ElementTag*) {
        head->appendChild(script(d, "", "slow.js").get());
        head->appendChild(script(d, "after = 1;").get());
    });
    window->tick();
    window->tick();
    // Both scripts are held: the slow one by its load and the second by the first.
    EXPECT_EQ(doc->getQueuedScriptCount(), 2u);
    setClock(16.0f);
    window->tick();
    window->tick();
    // The timeout frees the queue as a failure does, so the second script runs and the log has the
    // same message.
    EXPECT_EQ(doc->getQueuedScriptCount(), 0u);
    EXPECT_EQ(eval("after"), "1");
    EXPECT_TRUE(sawLog("Can't load script file slow.js."));
    // The late arrival runs nothing.
    loader->deliver("http://page.test/dir/slow.js", codeText("late = 1;"));
    window->tick();
    // typeof gives "undefined" for a name that was never set, where reading late directly would
    // throw.
    EXPECT_EQ(eval("typeof late"), "undefined");
}

// A load that timed out no longer holds the page's load back, and its late arrival counts nothing.
TEST_F(ResourceTest, TheWindowLoadFiresAfterALoadTimesOut) {
    elementload::setTimeout(5.0f);
    H5Document* doc = open(4614, [&](H5Document* d, H5ElementTag* head, H5ElementTag*) {
        head->appendChild(makeLink(d, "stylesheet", "slow.css").get());
        head->appendChild(script(d, "", "slow.js").get());
    });
    int loads = 0;
    window->sigOnLoaded.add([&](H5Window*) { ++loads; });
    // Several ticks pass to show that the load event is held by the two open loads and is not
    // merely slow to come.
    for (int i = 0; i < 4; ++i)
        window->tick();
    EXPECT_EQ(window->getPendingLoads(), 2);
    EXPECT_EQ(doc->getLoadTime(), 0.0f);
    EXPECT_EQ(loads, 0);
    setClock(16.0f);
    EXPECT_TRUE(tickUntil([&]() { return loads > 0; }));
    EXPECT_EQ(window->getPendingLoads(), 0);
    EXPECT_NE(doc->getLoadTime(), 0.0f);
    // One late load arrives and the other fails, so both ways of ending are tried. Neither may be
    // counted a second time: the count stays at 0 and the load event stays at one.
    ASSERT_TRUE(loader->deliver("http://page.test/dir/slow.css", ".t{color:#111111}"));
    ASSERT_TRUE(loader->fail("http://page.test/dir/slow.js"));
    window->tick();
    window->tick();
    EXPECT_EQ(window->getPendingLoads(), 0);
    EXPECT_EQ(loads, 1);
}

// Page scripts reach the script element's own members: "src" asks for the file during the assignment, and the
// document's title reaches the window's hooks.
TEST_F(ResourceTest, ScriptMembersFromAPageScript) {
    H5Document* doc = open(4615, nullptr);
    ASSERT_NE(doc, nullptr);
    std::vector<std::string> titles;
    window->sigOnTitle.add([&](const stringT& t) { titles.emplace_back(t.c_str()); });
    // The getter gives src back as written, not resolved. A script whose src is assigned from a
    // page is async, and its file is asked for although the element is in no tree yet.
    EXPECT_EQ(eval("var s = document.createElement('script'); s.src = 'late.js'; s.src + '|' + s.async"),
              "late.js|true");
    EXPECT_TRUE(loader->pending("http://page.test/dir/late.js"));
    EXPECT_EQ(eval("document.title = 'one'; document.title = 'two'; document.title"), "two");
    // The hook hears each assignment, not only the last.
    EXPECT_EQ(titles, (std::vector<std::string>{"one", "two"}));
}

TEST_F(ResourceTest, InlineTextWinsOverSrcAndGivenBytesAreNotLoadedAgain) {
    H5ElementScript* both = nullptr;
    H5ElementScript* replaced = nullptr;
    open(4613, [&](H5Document* d, H5ElementTag* head, H5ElementTag*) {
        ObjectPtr<H5ElementScript> s(new H5ElementScript(d));
        // The src is set first and the text second, yet the text decides: never.js is not asked
        // for, even once the script joins the page.
        s->setAttr("src", "never.js");
        ObjectPtr<H5ElementText> text(new H5ElementText("1 + 1", d));
        // The text is taken; the node is not attached.
        EXPECT_EQ(s->appendChild(text.get()), 1);
        EXPECT_EQ(text->getParent().get(), nullptr);
        head->appendChild(s.get());
        ObjectPtr<H5ElementScript> r = script(d, "given = 1;", "r.js");
        head->appendChild(r.get());
        both = s.get();
        replaced = r.get();
    });
    // The compiled code of a script file runs as given, under the file's name; the file is not loaded again.
    EXPECT_TRUE(loader->asked.empty());
    EXPECT_TRUE(both->isReady());
    // An inline script has no file name, so its name carries the mark &tag=script; the script with
    // bytes and a src is named after the src.
    EXPECT_NE(std::string(both->getName().c_str()).find("&tag=script"), std::string::npos);
    EXPECT_TRUE(replaced->isReady());
    EXPECT_STREQ(replaced->getName().c_str(), "r.js");
    window->tick();
    EXPECT_EQ(eval("given"), "1");
    EXPECT_TRUE(both->isExecuted());
    EXPECT_TRUE(replaced->isExecuted());
}

TEST_F(ResourceTest, AsyncScriptsRunOnArrivalOnceWhateverTheAttributeSays) {
    H5ElementScript* async = nullptr;
    H5Document* doc = open(4614, [&](H5Document* d, H5ElementTag* head, H5ElementTag*) {
        // The blocker is placed first and not delivered, so a script that ran in queue order could
        // not run before it.
        ObjectPtr<H5ElementScript> blocker = script(d, "", "blocker.js");
        ObjectPtr<H5ElementScript> a = script(d, "", "async.js");
        // The attribute counts by being there, not by its value, as HTML's boolean attributes do.
        a->setAttr("async", "false");
        head->appendChild(blocker.get());
        head->appendChild(a.get());
        async = a.get();
    });
    EXPECT_TRUE(async->isAsync());
    eval("var runs = 0; var loads = 0;");
    async->addEventListener("load", function(*window, "(function(){ loads++; })"));
    ASSERT_TRUE(loader->deliver("http://page.test/dir/async.js", codeText("runs++;")));
    // No tick lies between the delivery and this check: an async script runs during the arrival.
    EXPECT_EQ(eval("runs"), "1");
    EXPECT_EQ(eval("loads"), "1");
    // Its turn in the queue comes after the blocker and runs nothing more.
    ASSERT_TRUE(loader->deliver("http://page.test/dir/blocker.js", codeText("blocked = 1;")));
    window->tick();
    EXPECT_EQ(doc->getQueuedScriptCount(), 0u);
    EXPECT_EQ(eval("runs"), "1");
    EXPECT_EQ(eval("loads"), "1");
    // A script that has run answers true and does not run again, so runs stays at 1.
    EXPECT_TRUE(async->executeScript());
    EXPECT_EQ(eval("runs"), "1");
}

TEST_F(ResourceTest, SetSrcMakesAScriptAsyncAndReportsTheAttribute) {
    H5ElementTag* body = nullptr;
    H5Document* doc = open(4615, [&](H5Document*, H5ElementTag*, H5ElementTag* b) { body = b; });
    ObjectPtr<H5ElementScript> s(new H5ElementScript(doc));
    s->setSrc("dyn.js");
    EXPECT_TRUE(s->isAsync());
    EXPECT_STREQ(s->getSrc().c_str(), "dyn.js");
    // The attribute does not carry the name given to setSrc(): it reads as empty, and as the
    // default "absent" is not returned, it does exist.
    EXPECT_STREQ(s->getAttr("src", "absent"), "");
    body->appendChild(s.get());
    ASSERT_TRUE(loader->deliver("http://page.test/dir/dyn.js", codeText("dyn = 1;")));
    // Run on delivery, with no tick, because setSrc() made it async.
    EXPECT_EQ(eval("dyn"), "1");
}

TEST_F(ResourceTest, ASrcScriptAddedAfterTheLoadRunsWhenItsDataArrives) {
    H5ElementTag* body = nullptr;
    H5Document* doc = open(4616, [&](H5Document*, H5ElementTag*, H5ElementTag* b) { body = b; });
    // The page must have finished loading first, since a script added before that goes into the
    // queue.
    ASSERT_TRUE(tickUntil([&]() { return doc->getLoadTime() > 0.0f; }));
    ObjectPtr<H5ElementScript> s = script(doc, "", "late.js");
    // This reads src from the attribute, so that the append below starts the load.
    s->parseAttributes();
    body->appendChild(s.get());
    // After the load there is no queue to wait in: the script runs on its arrival although it is
    // not async.
    EXPECT_EQ(doc->getQueuedScriptCount(), 0u);
    EXPECT_FALSE(s->isAsync());
    ASSERT_TRUE(loader->deliver("http://page.test/dir/late.js", codeText("late = 1;")));
    EXPECT_EQ(eval("late"), "1");
    // A ready script added after the load runs at once.
    ObjectPtr<H5ElementScript> now = script(doc, "now = 1;");
    body->appendChild(now.get());
    EXPECT_EQ(eval("now"), "1");
}

// The running test's document and body, for the native function a script calls.
H5Document* gQueueDoc = nullptr;
H5Element* gQueueBody = nullptr;

// The new script gets compiled bytes, so it is ready as soon as it is appended; the body keeps it
// alive after s goes. The two pointers above must be set before a script calls this.
JSValue queueAnother(JSContext*, JSValueConst, int, JSValueConst*) {
    ObjectPtr<H5ElementScript> s(new H5ElementScript(gQueueDoc));
    auto bytes = scripttest::compile("order += 'q';", "q.js");
    s->setData(bytes.data(), bytes.size());
    gQueueBody->appendChild(s.get());
    return JS_UNDEFINED;
}

TEST_F(ResourceTest, AScriptQueuedByARunningScriptIsNotLost) {
    H5ElementTag* body = nullptr;
    H5Document* doc = open(4617, [&](H5Document* d, H5ElementTag* head, H5ElementTag* b) {
        // The name queueAnother is looked up when the script runs, so it is enough to define the
        // function after open() and before the first tick.
        head->appendChild(script(d, "order = 'a'; queueAnother();").get());
        head->appendChild(script(d, "", "w.js").get());
        body = b;
    });
    gQueueDoc = doc;
    gQueueBody = body;
    JSContext* ctx = window->scriptState()->getContext();
    script::setGlobal(ctx, "queueAnother", JS_NewCFunction(ctx, &queueAnother, "queueAnother", 0));
    window->tick();
    EXPECT_EQ(eval("order"), "a");
    // The first script has left the queue and added one from inside its own run. What remains is
    // w.js and the new script, which stays behind it.
    EXPECT_EQ(doc->getQueuedScriptCount(), 2u);
    ASSERT_TRUE(loader->deliver("http://page.test/dir/w.js", codeText("order += 'w';")));
    window->tick();
    // The new script runs after w.js in the same tick, so an append during a run keeps its place
    // and is not dropped when the running script is taken off.
    EXPECT_EQ(eval("order"), "awq");
    EXPECT_EQ(doc->getQueuedScriptCount(), 0u);
    // Cleared because the page and its elements go with the test, and the pointers would be left
    // pointing at them.
    gQueueDoc = nullptr;
    gQueueBody = nullptr;
}

TEST_F(ResourceTest, AQueuedScriptThatGoesLeavesTheQueue) {
    H5Element* head = nullptr;
    H5Element* waiting = nullptr;
    H5Document* doc = open(4618, [&](H5Document* d, H5ElementTag* h, H5ElementTag*) {
        ObjectPtr<H5ElementScript> s = script(d, "", "w.js");
        h->appendChild(s.get());
        h->appendChild(script(d, "after = 1;").get());
        head = h;
        waiting = s.get();
    });
    EXPECT_EQ(doc->getQueuedScriptCount(), 2u);
    // Removing the element takes it out of the queue at once. If it stayed, the script behind it
    // would wait for a file whose element has left the page.
    head->removeChild(waiting);
    EXPECT_EQ(doc->getQueuedScriptCount(), 1u);
    window->tick();
    EXPECT_EQ(eval("after"), "1");
}

TEST_F(ResourceTest, ScriptElementBasics) {
    ObjectPtr<H5Document> doc(new H5Document());
    ObjectPtr<H5ElementScript> s(new H5ElementScript(doc.get()));
    EXPECT_EQ(s->getType(), 0xBu);
    // Script and style elements have no layout node, unlike the link below, which has one.
    EXPECT_EQ(s->getLayout(), nullptr);
    EXPECT_EQ(s->getDisplay(), display_none);
    EXPECT_STREQ(s->SCRIPT_typename(), "H5ElementScript");
    // There is no code yet, so nothing runs and the answer is false.
    EXPECT_FALSE(s->executeScript());
    ObjectPtr<H5ElementLink> l(new H5ElementLink(doc.get()));
    EXPECT_EQ(l->getType(), 0x4003u);
    EXPECT_NE(l->getLayout(), nullptr);
    EXPECT_STREQ(l->SCRIPT_typename(), "H5ElementLink");
    ObjectPtr<H5ElementStyle> st(new H5ElementStyle(doc.get()));
    EXPECT_EQ(st->getType(), 0x203u);
    EXPECT_EQ(st->getLayout(), nullptr);
    EXPECT_STREQ(st->SCRIPT_typename(), "H5ElementTag");
    // Attributes act only while the element is new.
    s->setInitStage(2);
    s->setAttr("src", "x.js");
    s->parseAttributes();
    // Past that stage the attribute is not taken over as the script's source, so src stays empty.
    EXPECT_STREQ(s->getSrc().c_str(), "");
}

} // namespace
