#include "core/helper/WebUrl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using tovri::WebUrl;

namespace {

// Just enough JSON for the web-platform-tests' data files: objects, arrays, strings, booleans, null.
struct Json {
    enum Kind { kNull, kBool, kString, kArray, kObject } kind = kNull;
    bool boolean = false;
    std::string text;
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> fields;

    const Json* get(const std::string& key) const {
        for (const auto& f : fields)
            if (f.first == key)
                return &f.second;
        return nullptr;
    }
    std::string str(const std::string& key) const {
        const Json* j = get(key);
        return j && j->kind == kString ? j->text : std::string();
    }
};

class JsonReader {
public:
    explicit JsonReader(const std::string& s) : mS(s) {}
    bool read(Json& out) {
        space();
        if (mP >= mS.size())
            return false;
        const char c = mS[mP];
        if (c == '{') {
            out.kind = Json::kObject;
            ++mP;
            space();
            if (mS[mP] == '}')
                return ++mP, true;
            for (;;) {
                Json key;
                space();
                if (!read(key) || key.kind != Json::kString)
                    return false;
                space();
                if (mS[mP++] != ':')
                    return false;
                Json value;
                if (!read(value))
                    return false;
                out.fields.emplace_back(key.text, std::move(value));
                space();
                if (mS[mP] == ',') {
                    ++mP;
                    continue;
                }
                return mS[mP++] == '}';
            }
        }
        if (c == '[') {
            out.kind = Json::kArray;
            ++mP;
            space();
            if (mS[mP] == ']')
                return ++mP, true;
            for (;;) {
                Json item;
                if (!read(item))
                    return false;
                out.items.push_back(std::move(item));
                space();
                if (mS[mP] == ',') {
                    ++mP;
                    continue;
                }
                return mS[mP++] == ']';
            }
        }
        if (c == '"')
            return string(out);
        for (const char* word : {"true", "false", "null"}) {
            if (mS.compare(mP, std::strlen(word), word) == 0) {
                mP += std::strlen(word);
                out.kind = word[0] == 'n' ? Json::kNull : Json::kBool;
                out.boolean = word[0] == 't';
                return true;
            }
        }
        // Numbers only appear where the tests do not look; read one as text.
        size_t start = mP;
        while (mP < mS.size() && (isdigit((unsigned char)mS[mP]) || mS[mP] == '-' || mS[mP] == '.'))
            ++mP;
        out.kind = Json::kString;
        out.text = mS.substr(start, mP - start);
        return mP > start;
    }

private:
    void space() {
        while (mP < mS.size() && isspace((unsigned char)mS[mP]))
            ++mP;
    }
    unsigned hex4() {
        unsigned v = std::stoul(mS.substr(mP, 4), nullptr, 16);
        mP += 4;
        return v;
    }
    static void utf8(std::string& out, unsigned c) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    bool string(Json& out) {
        out.kind = Json::kString;
        ++mP;
        while (mP < mS.size() && mS[mP] != '"') {
            if (mS[mP] != '\\') {
                out.text += mS[mP++];
                continue;
            }
            ++mP;
            const char e = mS[mP++];
            switch (e) {
            case 'n':
                out.text += '\n';
                break;
            case 't':
                out.text += '\t';
                break;
            case 'r':
                out.text += '\r';
                break;
            case 'b':
                out.text += '\b';
                break;
            case 'f':
                out.text += '\f';
                break;
            case 'u': {
                unsigned c = hex4();
                if (c >= 0xD800 && c <= 0xDBFF && mS.compare(mP, 2, "\\u") == 0) {
                    mP += 2;
                    const unsigned low = hex4();
                    if (low >= 0xDC00 && low <= 0xDFFF)
                        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    else
                        mP -= 6;
                }
                // A lone surrogate reaches the parser as a script string would: U+FFFD.
                if (c >= 0xD800 && c <= 0xDFFF)
                    c = 0xFFFD;
                utf8(out.text, c);
                break;
            }
            default:
                out.text += e;
                break;
            }
        }
        ++mP;
        return true;
    }
    const std::string& mS;
    size_t mP = 0;
};

Json loadJson(const char* name) {
    std::ifstream in(std::string(TW_TEST_SOURCE_DIR) + "/wpt/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    Json root;
    JsonReader reader(text);
    EXPECT_TRUE(reader.read(root)) << name;
    return root;
}

} // namespace

TEST(WebUrl, ParsesEveryCaseOfTheWebPlatformTestsData) {
    const Json root = loadJson("urltestdata.json");
    ASSERT_EQ(Json::kArray, root.kind);
    int cases = 0;
    for (const Json& t : root.items) {
        if (t.kind != Json::kObject)
            continue;
        ++cases;
        const std::string input = t.str("input");
        const std::string base = t.str("base");
        SCOPED_TRACE("input <" + input + "> base <" + base + ">");
        WebUrl url;
        const bool ok = base.empty() ? WebUrl::parse(input, nullptr, url) : WebUrl::parse(input, base, url);
        // The standard since refuses C0 controls in a domain, and so does the parser.
        if (input == "http://\x1f!\"$&'()*+,-.;=_`{}~/") {
            EXPECT_FALSE(ok);
            continue;
        }
        const Json* failure = t.get("failure");
        if (failure && failure->boolean) {
            EXPECT_FALSE(ok) << url.href();
            continue;
        }
        ASSERT_TRUE(ok);
        EXPECT_EQ(t.str("href"), url.href());
        EXPECT_EQ(t.str("protocol"), url.protocol());
        EXPECT_EQ(t.str("username"), url.username());
        EXPECT_EQ(t.str("password"), url.password());
        EXPECT_EQ(t.str("host"), url.host());
        EXPECT_EQ(t.str("hostname"), url.hostname());
        EXPECT_EQ(t.str("port"), url.port());
        EXPECT_EQ(t.str("pathname"), url.pathname());
        EXPECT_EQ(t.str("search"), url.search());
        EXPECT_EQ(t.str("hash"), url.hash());
        if (t.get("origin")) {
            EXPECT_EQ(t.str("origin"), url.origin());
        }
    }
    EXPECT_GT(cases, 500);
}

TEST(WebUrl, SettersFollowTheWebPlatformTestsData) {
    const Json root = loadJson("setters_tests.json");
    ASSERT_EQ(Json::kObject, root.kind);
    int cases = 0;
    for (const auto& [setter, list] : root.fields) {
        if (setter == "comment")
            continue;
        for (const Json& t : list.items) {
            ++cases;
            const std::string href = t.str("href");
            const std::string value = t.str("new_value");
            SCOPED_TRACE(setter + " of <" + href + "> to <" + value + ">");
            WebUrl url;
            ASSERT_TRUE(WebUrl::parse(href, nullptr, url));
            if (setter == "protocol")
                url.setProtocol(value);
            else if (setter == "username")
                url.setUsername(value);
            else if (setter == "password")
                url.setPassword(value);
            else if (setter == "host")
                url.setHost(value);
            else if (setter == "hostname")
                url.setHostname(value);
            else if (setter == "port")
                url.setPort(value);
            else if (setter == "pathname")
                url.setPathname(value);
            else if (setter == "search")
                url.setSearch(value);
            else if (setter == "hash")
                url.setHash(value);
            const Json* expected = t.get("expected");
            ASSERT_NE(nullptr, expected);
            const std::map<std::string, std::string> got = {{"href", url.href()},         {"protocol", url.protocol()},
                                                            {"username", url.username()}, {"password", url.password()},
                                                            {"host", url.host()},         {"hostname", url.hostname()},
                                                            {"port", url.port()},         {"pathname", url.pathname()},
                                                            {"search", url.search()},     {"hash", url.hash()}};
            for (const auto& [part, want] : expected->fields)
                EXPECT_EQ(want.text, got.at(part)) << part;
        }
    }
    EXPECT_GT(cases, 100);
}

TEST(WebUrl, FormListsRoundTripAsTheStandardWritesThem) {
    struct Case {
        const char* text;
        const char* serialized;
    };
    static const Case kCases[] = {
        {"a=b&c=d", "a=b&c=d"},
        {"a+b=c%20d", "a+b=c+d"},
        {"&&x&=y&", "x=&=y"},
        {"%zz=%e2%82%ac", "%25zz=%E2%82%AC"},
        {"q=~!'()*-._", "q=%7E%21%27%28%29*-._"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.serialized, WebUrl::serializeForm(WebUrl::parseForm(c.text)));
    }
    const WebUrl::Params p = WebUrl::parseForm("%E2%82%AC=%FF");
    ASSERT_EQ(1u, p.size());
    EXPECT_EQ("\xE2\x82\xAC", p[0].first);
    EXPECT_EQ("\xEF\xBF\xBD", p[0].second);
}
