/*
 * Builds the page first and the script state second, so a test can hand source text to eval and
 * touch live elements through the two globals.
 */
#pragma once
// A blank document of html and body, with a script state whose globals hold `document` and `body`.
#include "../../../support/BlankPage.h"
#include "../../script/support/ScriptTestSupport.h"

#include "core/html/dom/H5Document.h"
#include "core/script/runtime/ScriptObject.h"

namespace scripttest {

struct DocumentScriptFixture : RuntimeFixture {
    script::ScriptState* state = nullptr;
    tovri::ObjectPtr<tovri::H5Document> doc;
    tovri::ObjectPtr<tovri::H5Element> root;
    tovri::ObjectPtr<tovri::H5Element> body;

    void SetUp() override {
        RuntimeFixture::SetUp();
        tovri::NameString::init();
        blankpage::make(doc, root, body);
        state = new script::ScriptState();
        state->init();
        script::setGlobal(ctx(), "document", script::ScriptObject::push(ctx(), doc));
        // Reads the document global set just above, so it has to come after it.
        eval("var body = document.body;");
    }
    void TearDown() override {
        // The state goes first, while the page its globals refer to is still held by the fixture.
        delete state;
        body = nullptr;
        root = nullptr;
        doc = nullptr;
        RuntimeFixture::TearDown();
    }
    JSContext* ctx() { return state->getContext(); }
    std::string eval(std::string_view source) { return run(*state, source); }
};

} // namespace scripttest
