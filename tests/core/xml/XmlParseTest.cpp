#include <gtest/gtest.h>

#include <string>

#include "../../../fuzz/xml/XmlParseFuzzHarness.h"
#include "../../support/FuzzReplay.h"
#include "core/html/parse/XmlParse.h"

namespace {

using namespace tovri::xml_parse;

// The steps in one line: <ns|prefix:local a=v ...> </> "text" [cdata] ?pi data? !comment! doctype(name,pub,sys);
// then "ERR line:col" after an error.
std::string show(const Result& r) {
    std::string out;
    for (const Step& st : r.steps) {
        switch (st.kind) {
        case kStart: {
            out += "<";
            if (st.hasNs)
                out += "{" + st.ns + "}";
            out += st.prefix.empty() ? st.name : st.prefix + ":" + st.name;
            for (uint32_t i = 0; i < st.attrCount; ++i) {
                const Attribute& a = r.attrs[st.firstAttr + i];
                out += " ";
                if (!a.ns.empty())
                    out += "{" + a.ns + "}";
                out += (a.prefix.empty() ? a.local : a.prefix + ":" + a.local) + "=" + a.value;
            }
            out += ">";
            break;
        }
        case kEnd: out += "</>"; break;
        case kText: out += "\"" + st.text + "\""; break;
        case kCdata: out += "[" + st.text + "]"; break;
        case kPi: out += "?" + st.name + " " + st.text + "?"; break;
        case kComment: out += "!" + st.text + "!"; break;
        case kDoctype: out += "doctype(" + st.name + "," + st.ns + "," + st.text + ")"; break;
        }
    }
    if (!r.ok)
        out += " ERR " + std::to_string(r.line) + ":" + std::to_string(r.column);
    return out;
}

struct Case {
    const char* text;
    const char* steps;
};

// Trees as browsers build them (read off headless Chromium's DOMParser for the same texts); the places of errors
// are libxml2's (Chromium words and counts its own).
TEST(XmlParse, StepsOfWellFormedAndBrokenText) {
    const Case cases[] = {
        {"<a xmlns=\"urn:x\" xmlns:b=\"urn:b\" b:c=\"1\"><b:d>t&amp;<![CDATA[<z>]]></b:d><!--c--><?pi data?></a>",
         "<{urn:x}a {http://www.w3.org/2000/xmlns/}xmlns=urn:x {http://www.w3.org/2000/xmlns/}xmlns:b=urn:b "
         "{urn:b}b:c=1><{urn:b}b:d>\"t&\"[<z>]</>!c!?pi data?</>"},
        // Text outside the root is not reported; comments are, at the document's level.
        {"<?xml version=\"1.0\"?>\n<!-- c -->\n<r> <i/> </r>\n", "! c !<r>\" \"<i></>\" \"</>"},
        // The declared encoding is ignored: the text is already decoded.
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xc3\xa9\xe4\xb8\xad</r>", "<r>\"\xc3\xa9\xe4\xb8\xad\"</>"},
        // Internal entities expand; the doctype is reported with its ids.
        {"<!DOCTYPE x [<!ENTITY e \"hi\">]><x>&e;-&e;</x>", "doctype(x,,)<x>\"hi-hi\"</>"},
        {"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">"
         "<html xmlns=\"http://www.w3.org/1999/xhtml\"/>",
         "doctype(html,-//W3C//DTD XHTML 1.0 Strict//EN,http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd)"
         "<{http://www.w3.org/1999/xhtml}html {http://www.w3.org/2000/xmlns/}xmlns=http://www.w3.org/1999/xhtml></>"},
        // Errors: what came before stays, open elements are closed.
        {"<a><b></a>", "<a><b></></> ERR 1:11"},
        {"", " ERR 1:1"},
        {"<x>&nbsp;</x>", "<x></> ERR 1:10"},
        {"<r a=\"1\" a=\"2\"/>", " ERR 1:15"},
        {"<p:r/>", " ERR 1:5"},
        {"<a></a><b/>", "<a></> ERR 1:8"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(show(parse(c.text)), c.steps) << c.text;
}

// An external entity is never read (the file's text must not appear), nor an external DTD.
TEST(XmlParse, ExternalEntitiesAndDtdsAreNotLoaded) {
    const Result r = parse("<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/hostname\">]><x>[&e;]</x>");
    std::string text;
    for (const Step& st : r.steps)
        if (st.kind == kText)
            text += st.text;
    EXPECT_EQ(text, "[]");
    // A parameter entity read would put the file's text into the subset, which is no declaration.
    const Result pe = parse("<!DOCTYPE x [<!ENTITY % p SYSTEM \"file:///etc/hostname\"> %p; ]><x/>");
    EXPECT_TRUE(pe.ok) << pe.message;
    const Result d = parse("<!DOCTYPE x SYSTEM \"file:///etc/hostname\"><x>&e;</x>");
    EXPECT_FALSE(d.ok);
    EXPECT_NE(d.message.find("'e'"), std::string::npos) << d.message;
}

// Entities that expand exponentially stop with an error instead of filling memory; deep nesting stops too.
TEST(XmlParse, AmplificationAndDepthEndInErrors) {
    std::string lol = "<!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\">";
    std::string prev = "a";
    for (int k = 0; k < 9; ++k) {
        const std::string name = "e" + std::to_string(k);
        std::string value;
        for (int i = 0; i < 10; ++i)
            value += "&" + prev + ";";
        lol += "<!ENTITY " + name + " \"" + value + "\">";
        prev = name;
    }
    lol += "]><l>&" + prev + ";</l>";
    const Result r = parse(lol);
    EXPECT_FALSE(r.ok);
    size_t bytes = 0;
    for (const Step& st : r.steps)
        bytes += st.text.size();
    EXPECT_LT(bytes, 100000000u);
    std::string deep;
    for (int i = 0; i < 2000; ++i)
        deep += "<a>";
    const Result d = parse(deep);
    EXPECT_FALSE(d.ok);
    size_t starts = 0;
    for (const Step& st : d.steps)
        starts += st.kind == kStart;
    EXPECT_LE(starts, kMaxDepth);
}

const std::string kFuzzDir = std::string(TW_TEST_SOURCE_DIR) + "/../../../fuzz/xml/";

TEST(XmlParseFuzzReplay, SeedsGiveTheirAnswers) {
    EXPECT_GE(fuzzreplay::replaySeeds(kFuzzDir + "seeds", kFuzzDir + "answers.txt", "", 3.0,
                                      tovri::fuzz::xmlParseFuzzOne),
              10u);
}

} // namespace
