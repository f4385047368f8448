#pragma once
// Shared pieces of the element tests: a page built from the engine's structural elements, a loader whose
// transfers the test completes, and a few script helpers.
#include "H5WindowTestSupport.h"

#include "core/helper/DataStreamMgr.h"
#include "core/html/dom/H5ElementText.h"
#include "core/html/elements/H5ElementBody.h"
#include "core/html/elements/H5ElementHead.h"
#include "core/html/elements/H5ElementHtml.h"
#include "core/script/runtime/ScriptClass.h"
#include "core/script/runtime/ScriptThunk.h"
#include "yoga/Yoga.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace elementtest {

using namespace tovri;

// A loader that keeps every request until the test completes it.
class HeldLoader : public DataLoader {
public:
    struct Request {
        std::string url;
        LoadCallback callback;
    };
    std::vector<Request> held;
    std::vector<std::string> asked;

    bool dispatch(const Uri& uri, LoadCallback callback) override {
        asked.emplace_back(uri.getFullText().c_str());
        held.push_back(Request{uri.getFullText().c_str(), std::move(callback)});
        return true;
    }
    ObjectPtr<DataStream> loadData(const Uri&) override { return nullptr; }
    bool pending(const std::string& url) const {
        for (const auto& r : held)
            if (r.url == url)
                return true;
        return false;
    }
    // Completes every held request for url with data.
    bool deliver(const std::string& url, const std::string& data) {
        bool any = false;
        for (size_t i = 0; i < held.size();) {
            if (held[i].url != url) {
                ++i;
                continue;
            }
            Request r = held[i];
            held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
            ObjectPtr<DataStream> stream(new DataStream());
            stream->setData(data.data(), unsigned(data.size()), false);
            r.callback(stream, Uri(stringT(r.url.c_str())), 0);
            any = true;
        }
        return any;
    }
    // Fails url, its retries included.
    bool fail(const std::string& url) {
        bool any = false;
        while (pending(url)) {
            for (size_t i = 0; i < held.size(); ++i) {
                if (held[i].url != url)
                    continue;
                Request r = held[i];
                held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
                r.callback(nullptr, Uri(stringT(r.url.c_str())), 0);
                any = true;
                break;
            }
        }
        return any;
    }
};

// The page content a test adds under head and body before the document is prepared.
using PageContent = std::function<void(H5Document* doc, H5ElementTag* head, H5ElementTag* body)>;

// Gives doc a tree html(head, body) of the engine's classes with the test's content, prepared as a built page
// is prepared: attributes, the document's sheet, initialisation.
inline void buildStructuralTree(H5Document* doc, const PageContent& content) {
    ObjectPtr<H5ElementHtml> html(new H5ElementHtml(doc));
    ObjectPtr<H5ElementHead> head(new H5ElementHead(doc));
    ObjectPtr<H5ElementBody> body(new H5ElementBody(doc));
    html->appendChild(head.get());
    html->appendChild(body.get());
    if (content)
        content(doc, head.get(), body.get());
    doc->setRoot(html.get());
    doc->setBody(body.get());
    html->parseAttributes();
    html->applyStyleSheet(doc->getDocStyleSheet());
    html->init();
}

// The event members the element tests' listeners call (the event script classes are registered elsewhere).
inline void addEventMembers(JSContext* ctx) {
    using script::TypeName;
    scripttest::addMethod(ctx, TypeName<ElementEvent>::id(), "stopPropagation",
                          &TW_SCRIPT_THUNK(&ElementEvent::stopPropagation)::ScriptCFunction, 0);
    scripttest::addMethod(ctx, TypeName<ElementEvent>::id(), "preventDefault",
                          &TW_SCRIPT_THUNK(&ElementEvent::preventDefault)::ScriptCFunction, 0);
}

struct PageFixture : windowtest::WindowFixture {
    ObjectPtr<H5Window> window;
    ObjectPtr<HeldLoader> loader;
    void SetUp() override {
        WindowFixture::SetUp();
        NameString::init();
    }
    void TearDown() override {
        // Handlers of elements that outlive the page's script state would keep its objects: they go first.
        if (window && window->getDocument()) {
            H5Document* doc = window->getDocument();
            doc->clearAllEvents();
            if (doc->getRoot())
                H5Document::forEachElement(doc->getRoot(), [](H5Element* e) { e->clearAllEvents(); });
        }
        window = nullptr;
        // A page load sets the layout kit's process-wide rounding; later tests expect the default.
        YGConfigSetPointScaleFactor(YGConfigGetDefault(), 1.0f);
        WindowFixture::TearDown();
    }
    // A window with the held loader, showing a page at url whose tree is built with content.
    H5Document* open(int id, PageContent content, const char* url = "http://page.test/dir/index.tov") {
        window = new H5Window(id);
        window->initWindow(200, 100, &draw, &host);
        loader = new HeldLoader();
        window->getWindowDataStream()->registerLoader(loader.get());
        const std::vector<uint8_t> page = windowtest::compiledPage("<html><head></head><body></body></html>");
        window->loadPageFromData(page.data(), page.size(), stringT(url));
        if (window->scriptState())
            addEventMembers(window->scriptState()->getContext());
        H5Document* doc = window->getDocument();
        if (doc)
            buildStructuralTree(doc, content);
        return doc;
    }
    // Ticks until cond holds (at most n ticks).
    template <typename Cond> bool tickUntil(Cond cond, int n = 20) {
        for (int i = 0; i < n && !cond(); ++i)
            window->tick();
        return cond();
    }
    std::string eval(const std::string& source) { return WindowFixture::eval(*window, source); }
    // Compiled bytes of source.
    static std::vector<uint8_t> code(const std::string& source) { return scripttest::compile(source, "s.js"); }
    static std::string codeText(const std::string& source) {
        auto bytes = code(source);
        return std::string(bytes.begin(), bytes.end());
    }
};

} // namespace elementtest
