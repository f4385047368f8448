#include "core/helper/Uri.h"

#include "common/private/BxUtil.h"

#include <gtest/gtest.h>

using tovri::Uri;

TEST(Uri, SplitsTextsByKind) {
    struct Case {
        const char* text;
        int kind;
        const char* scheme;
        const char* user;
        const char* password;
        const char* host;
        const char* port;
        const char* path;
        const char* query;
        const char* fragment;
        const char* full;
    };
    static const Case kCases[] = {
        {"http://h/a/b.html?x=1#top", 2, "http", "", "", "h", "", "/a/b.html", "x=1", "top", nullptr},
        {"http://u:pw@h:8080/p", 2, "http", "u", "pw", "h", "8080", "/p", "", "", nullptr},
        {"HTTPS://h/p", 3, "https", "", "", "h", "", "/p", "", "", "https://h/p"},
        // Web addresses split as browsers split them, their full text the browsers' serialisation.
        {"http://h/p#f?q", 2, "http", "", "", "h", "", "/p", "", "f?q", nullptr},
        {"http://h?x=1", 2, "http", "", "", "h", "", "/", "x=1", "", "http://h/?x=1"},
        {"http://127.0.0.1:8602?@127.0.0.1:8601/", 2, "http", "", "", "127.0.0.1", "8602", "/", "@127.0.0.1:8601/", "",
         "http://127.0.0.1:8602/?@127.0.0.1:8601/"},
        {"http://h:80/", 2, "http", "", "", "h", "", "/", "", "", "http://h/"},
        {"http://[0:0::1]:8/", 2, "http", "", "", "[::1]", "8", "/", "", "", "http://[::1]:8/"},
        {"http://a b/", 2, "http", "", "", "", "", "", "", "", nullptr},
        {"Http://h/", 1, "Http", "", "", "", "", "h/", "", "", nullptr},
        {"ws://h:1/s", 9, "ws", "", "", "h", "1", "/s", "", "", nullptr},
        {"WSS://h/s", 10, "wss", "", "", "h", "", "/s", "", "", "wss://h/s"},
        {"about:blank", 0, "", "", "", "", "", "about:blank", "", "", nullptr},
        {"about://blank", 8, "about", "", "", "", "", "blank", "", "", nullptr},
        {"ABOUT://blank", 1, "ABOUT", "", "", "", "", "blank", "", "", nullptr},
        {"jar:file:///a.apk!/assets/p", 7, "jar", "", "", "file:///a.apk", "", "/assets/p", "", "", nullptr},
        {"jar:x", 0, "", "", "", "", "", "jar:x", "", "", nullptr},
        {"file:///C:/dir/p", 4, "file", "", "", "", "", "C:/dir/p", "", "", "file:///C:/dir/p"},
        {"file://C:/dir/p", 4, "file", "", "", "", "", "C:/dir/p", "", "", "file:///C:/dir/p"},
        {"file:///abs/p?v#f", 4, "file", "", "", "", "", "/abs/p", "v", "f", nullptr},
        {"/tmp/x", 4, "file", "", "", "", "", "/tmp/x", "", "", nullptr},
        {"C:/x", 4, "file", "", "", "", "", "C:/x", "", "", nullptr},
        {"x/y", 0, "", "", "", "", "", "x/y", "", "", nullptr},
        {"abcdefghi://x", 0, "", "", "", "", "", "abcdefghi://x", "", "", nullptr},
        {"abcdefgh://x", 1, "abcdefgh", "", "", "", "", "x", "", "", nullptr},
        {"://x", 0, "", "", "", "", "", "://x", "", "", nullptr},
        {"apk://a/b.tfbs?v=2#n", 5, "apk", "", "", "", "", "a/b.tfbs", "v=2", "n", nullptr},
        {"apk://a#n?v", 5, "apk", "", "", "", "", "a", "", "n?v", nullptr},
        {"unity://r/x", 6, "unity", "", "", "", "", "r/x", "", "", nullptr},
        {"", 0, "", "", "", "", "", "", "", "", nullptr},
    };
    for (const auto& c : kCases) {
        Uri u(c.text);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.kind, u.getKind());
        EXPECT_STREQ(c.scheme, u.getScheme().c_str());
        EXPECT_STREQ(c.user, u.getUserName().c_str());
        EXPECT_STREQ(c.password, u.getPassword().c_str());
        EXPECT_STREQ(c.host, u.getHost().c_str());
        EXPECT_STREQ(c.port, u.getPort().c_str());
        EXPECT_STREQ(c.path, u.getPath().c_str());
        EXPECT_STREQ(c.query, u.getQuery().c_str());
        EXPECT_STREQ(c.fragment, u.getFragment().c_str());
        EXPECT_STREQ(c.full ? c.full : c.text, u.getFullText().c_str());
    }
}

TEST(Uri, ResolvesLinks) {
    struct Case {
        const char* base;
        const char* link;
        const char* expected;
    };
    static const Case kCases[] = {
        {"http://h:81/d/e/p", "", "http://h:81/d/e/p"},
        {"http://h:81/d/e/p", "x.png", "http://h:81/d/e/x.png"},
        {"http://h:81/d/e/p", "../x.png", "http://h:81/d/x.png"},
        {"http://h:81/d/e/p", "../../../../x.png", "http://h:81/x.png"},
        {"http://h:81/d/e/p", "./x.png", "http://h:81/d/e/x.png"},
        {"http://h:81/d/e/p", "/x.png", "http://h:81/x.png"},
        {"http://h:81/d/e/p", "https://o/x", "https://o/x"},
        {"http://h:81/d/e/p", "data:abc", "data:abc"},
        // A fragment or a query alone keeps the path: the fragment replaces the fragment, the query both.
        {"http://h:81/d/e/p", "#top", "http://h:81/d/e/p#top"},
        {"http://h/d/p?q=1#f", "#/active", "http://h/d/p?q=1#/active"},
        {"http://h/d/p?q=1#f", "?r=2", "http://h/d/p?r=2"},
        {"file:///tmp/d/page.tov", "#a:b", "file:///tmp/d/page.tov#a:b"},
        {"http://h:81/d/e/p", ".cfg/x", "http://h:81/d/e/.cfg/x"},
        {"http://u:pw@h/d/p?q=1#f", "x", "http://u:pw@h/d/x"},
        // Against a web address as browsers resolve: protocol-relative, backslashes, no address at all.
        {"http://h:81/d/e/p", "//o:82/x.png", "http://o:82/x.png"},
        {"https://h/d/p", "//o/x", "https://o/x"},
        {"http://h/d/p", "\\\\o\\x", "http://o/x"},
        {"http://h/d/p", "http://a:b:c/", ""},
        {"http://h/d/p", "foo://bundle1.png", "foo://bundle1.png"},
        {"file:///C:/dir/p", "/x", "file:///C:/x"},
        {"file:///C:/dir/p", "a", "file:///C:/dir/a"},
        {"file:///tmp/d/p", "a", "file:///tmp/d/a"},
        {"/tmp/d/p", "../a", "file:///tmp/a"},
        {"res://pages/p", "a.png", "res://pages/a.png"},
        {"res://p", "a.png", "res://a.png"},
        {"pages/p", "a.png", "pages/a.png"},
        {"jar:file:///a.apk!/assets/p", "x", "jar:file:///a.apk!/assets/x"},
        // Links made only of dots end the segment loop.
        {"http://h/d/e/p", "..", "http://h/d/"},
        {"http://h/d/e/p", ".", "http://h/d/e/"},
        {"http://h/d/e/p", ".hidden", "http://h/d/e/.hidden"},
        {"http://h/d/e/p", "../..", "http://h/"},
        {"http://h/d/e/p", "../../../..", "http://h/"},
        {"http://h/d/e/p", "...", "http://h/d/e/..."},
        {"p", "..", ""},
    };
    for (const auto& c : kCases) {
        EXPECT_STREQ(c.expected, Uri(c.base).resolveLink(stringT(c.link)).c_str()) << c.base << " + " << c.link;
    }
}

TEST(Uri, HintsAreSharedByLaterCopiesOnly) {
    Uri before("http://h/p");
    Uri a(before);
    EXPECT_EQ(nullptr, a.getHints());
    a.setHint("http_validate_flag", "etag1");
    Uri b = a;
    b.setHint("useEtagMode", "true");
    EXPECT_EQ(a.getHints(), b.getHints());
    EXPECT_STREQ("true", a.getHint("useEtagMode").c_str());
    a.setHint("http_validate_flag", "etag2");
    EXPECT_STREQ("etag2", b.getHint("http_validate_flag").c_str());
    EXPECT_EQ(nullptr, before.getHints());
    EXPECT_EQ(2, a.getHints()->refCount()); // a and b
}

TEST(Uri, FromRelativePath) {
    stringT work = bxutil::getWorkPath();
    Uri u = Uri::fromRelativePath("./pages\\p.tfbs");
    EXPECT_EQ(4, u.getKind());
    EXPECT_STREQ((stringT("file://") + work + "/pages/p.tfbs").c_str(), u.getFullText().c_str());
}
