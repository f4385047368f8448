// The host's default locale as the guide describes it: the tag is copied, "" sets "en-US" back, and a tag with no
// locale data falls back to its language, then to "en-US".
#include <gtest/gtest.h>

#include "BuiltinsView.h"

#include <string>

namespace {

using builtins::View;

const char* const kPage = "<html><body><script>var n = (1234.5).toLocaleString(), "
                          "l = new Intl.NumberFormat().resolvedOptions().locale;</script></body></html>";

// The number and the locale a page started after the setting gets.
std::string pageLocale(View& view, const char* tag, int round) {
    twSetDefaultLocale(tag);
    const std::string url = "http://builtins.test/locale" + std::to_string(round) + ".html";
    if (!view.load(kPage, "typeof l == 'string'", url.c_str()))
        return "not loaded";
    return view.run("n + ' ' + l");
}

TEST(DefaultLocale, ACopiedTagTheEmptyTextAndTheFallbacksAsTheGuideSays) {
    View view;
    {
        std::string tag = "de-DE";
        twSetDefaultLocale(tag.c_str());
        tag.assign("xx-XX");
    }
    ASSERT_TRUE(view.load(kPage, "typeof l == 'string'", "http://builtins.test/copied.html"));
    EXPECT_EQ(view.run("n + ' ' + l"), "1.234,5 de-DE") << "the tag was copied";
    EXPECT_EQ(pageLocale(view, "", 1), "1,234.5 en-US");
    EXPECT_EQ(pageLocale(view, "de-QQ", 2), "1.234,5 de") << "the language's data";
    EXPECT_EQ(pageLocale(view, "qq-QQ", 3), "1,234.5 en-US");
    twSetDefaultLocale(nullptr);
}

} // namespace
