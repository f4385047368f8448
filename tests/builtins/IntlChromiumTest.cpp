// Intl and the locale methods of numbers, dates and strings beside headless Chromium: one table of cases for
// en-US, de-DE, ja-JP and ar-EG; each answer must be Chromium's. And the default locale a host sets.
#include <gtest/gtest.h>

#include "BuiltinsView.h"
#include "support/Chromium.h"

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using builtins::View;

// Every case runs for each locale; `text` holds one line per answer.
const char* const kCases = R"JS(
var d = new Date(Date.UTC(2024, 2, 5, 14, 7, 0));
var locales = ['en-US', 'de-DE', 'ja-JP', 'ar-EG'];
var cases = [
  function (l) { return (1234567.891).toLocaleString(l); },
  function (l) { return (0.256).toLocaleString(l, {style: 'percent'}); },
  function (l) { return (1234.5).toLocaleString(l, {style: 'currency', currency: 'EUR'}); },
  function (l) { return (1234.5).toLocaleString(l, {style: 'currency', currency: 'USD', currencyDisplay: 'name'}); },
  function (l) { return (-42).toLocaleString(l, {style: 'currency', currency: 'JPY'}); },
  function (l) { return (1234567).toLocaleString(l, {notation: 'compact'}); },
  function (l) { return (1500).toLocaleString(l, {notation: 'compact', compactDisplay: 'long'}); },
  function (l) { return (16).toLocaleString(l, {style: 'unit', unit: 'kilometer-per-hour'}); },
  function (l) { return (3.14159).toLocaleString(l, {maximumFractionDigits: 2, minimumFractionDigits: 2}); },
  function (l) { return (123456).toLocaleString(l, {maximumSignificantDigits: 3}); },
  function (l) { return (2.5).toLocaleString(l, {maximumFractionDigits: 0}) + ' ' + (-0).toLocaleString(l); },
  function (l) { return d.toLocaleString(l, {timeZone: 'UTC'}); },
  function (l) { return d.toLocaleDateString(l, {timeZone: 'UTC'}); },
  function (l) { return d.toLocaleTimeString(l, {timeZone: 'UTC'}); },
  function (l) { return d.toLocaleString(l, {month: 'long', timeZone: 'UTC'}); },
  function (l) { return d.toLocaleDateString(l, {weekday: 'long', year: 'numeric', month: 'long', day: 'numeric', timeZone: 'UTC'}); },
  function (l) { return d.toLocaleString(l, {dateStyle: 'full', timeStyle: 'short', timeZone: 'America/New_York'}); },
  function (l) { return d.toLocaleString(l, {dateStyle: 'medium', timeZone: 'UTC'}); },
  function (l) { return d.toLocaleTimeString(l, {hour: '2-digit', minute: '2-digit', timeZone: 'Asia/Tokyo'}); },
  function (l) { return d.toLocaleTimeString(l, {hour12: false, timeZone: 'UTC'}); },
  function (l) { return d.toLocaleDateString(l, {month: 'short', day: 'numeric', timeZone: 'UTC'}); },
  function (l) { return d.toLocaleDateString(l, {year: '2-digit', month: '2-digit', day: '2-digit', timeZone: 'UTC'}); },
  function (l) { return new Intl.DateTimeFormat(l, {timeZone: 'UTC'}).format(d); },
  function (l) { return JSON.stringify(new Intl.DateTimeFormat(l, {hour: 'numeric', minute: 'numeric', timeZone: 'UTC'}).formatToParts(d)); },
  function (l) { return JSON.stringify(new Intl.NumberFormat(l, {style: 'currency', currency: 'EUR'}).formatToParts(-1234.5)); },
  function (l) { return JSON.stringify(new Intl.NumberFormat(l, {notation: 'compact'}).formatToParts(98765)); },
  function (l) { return new Intl.RelativeTimeFormat(l, {numeric: 'auto'}).format(-1, 'day'); },
  function (l) { return new Intl.RelativeTimeFormat(l).format(3, 'hours'); },
  function (l) { return new Intl.RelativeTimeFormat(l, {style: 'short'}).format(-2, 'month'); },
  function (l) { return new Intl.ListFormat(l).format(['a', 'b', 'c']); },
  function (l) { return new Intl.ListFormat(l, {type: 'disjunction'}).format(['a', 'b']); },
  function (l) { return new Intl.PluralRules(l).select(1) + ',' + new Intl.PluralRules(l).select(2) + ',' + new Intl.PluralRules(l, {type: 'ordinal'}).select(2); },
  function (l) { return ['b', 'a', '\u00e4', 'z', 'A'].sort(new Intl.Collator(l).compare).join(''); },
  function (l) { return ['a10', 'a9', 'a1'].sort(new Intl.Collator(l, {numeric: true}).compare).join(); },
  function (l) { return 'a'.localeCompare('\u00e1', l, {sensitivity: 'base'}); },
  function (l) { return new Intl.DisplayNames(l, {type: 'region'}).of('DE'); },
  function (l) { return new Intl.DisplayNames(l, {type: 'language'}).of('fr'); },
  function (l) { return new Intl.DisplayNames(l, {type: 'currency'}).of('JPY'); },
  function (l) { return JSON.stringify(new Intl.NumberFormat(l).resolvedOptions()); },
  function (l) { return JSON.stringify(new Intl.DateTimeFormat(l, {timeZone: 'UTC'}).resolvedOptions()); },
  function (l) { return JSON.stringify(new Intl.DateTimeFormat(l, {hour: 'numeric', timeZone: 'UTC'}).resolvedOptions()); },
  function (l) { return new Intl.Locale(l).maximize().toString() + ' ' + new Intl.Locale(l).language; },
  function (l) { return 'i'.toLocaleUpperCase(l) + 'I'.toLocaleLowerCase(l); },
  function (l) { return Array.from(new Intl.Segmenter(l, {granularity: 'word'}).segment('Hello, world')).filter(function (s) { return s.isWordLike; }).map(function (s) { return s.segment; }).join('|'); },
];
var out = [];
for (var i = 0; i < locales.length; ++i)
  for (var j = 0; j < cases.length; ++j) {
    var v;
    try { v = cases[j](locales[i]); } catch (e) { v = 'throws ' + e.name + ': ' + e.message; }
    out.push(locales[i] + ' #' + j + ' ' + v);
  }
var text = out.join('\n');
)JS";

// getline drops the line ends and yields no extra empty line for a trailing newline. Chromium's
// text and the view's both go through here, so equal positions hold the same locale and case.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Undoes the escaping of serialised HTML. "&amp;" has to come last: with it first, "&amp;lt;",
// which stands for the text "&lt;", would turn into "&lt;" and then wrongly into "<". "&nbsp;"
// becomes the UTF-8 bytes of U+00A0, a character that locale formats do use between a number and
// its sign.
std::string unescapeHtml(std::string s) {
    const std::pair<const char*, const char*> kEntities[] = {{"&lt;", "<"},  {"&gt;", ">"},          {"&quot;", "\""},
                                                             {"&#39;", "'"}, {"&nbsp;", "\xc2\xa0"}, {"&amp;", "&"}};
    for (const auto& [from, to] : kEntities)
        for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + std::strlen(to)))
            s.replace(at, std::strlen(from), to);
    return s;
}

// Runs the same script in Chromium and in the view and compares the answers line by line. A case
// that throws still gives a line with the error's name and message, so errors are compared too and
// the positions stay aligned.
TEST(IntlChromium, LocaleAnswersEqualChromiumsForFourLocales) {
    // Chromium supplies the expected answers, so a machine without it skips the test instead of
    // failing it.
    const std::string program = chromium::find();
    if (program.empty())
        GTEST_SKIP() << "no Chromium";
    // The answers leave Chromium through its dumped DOM: the script puts them into the <pre> as
    // textContent, which keeps "<" and "&" as text. The charset is declared so that the literal
    // characters of the page are read as UTF-8.
    const std::string dom =
        chromium::dumpDom(program,
                          std::string("<html><head><meta charset='utf-8'></head><body><pre id='o'></pre><script>") +
                              kCases + "document.getElementById('o').textContent = text;</script></body></html>",
                          100, 100);
    // The page writes id='o', but the serialised DOM uses double quotes, so the search does too.
    // Any "<" inside the answers is escaped in the dump, so the first "</pre>" after the opening
    // tag is its real end.
    const size_t open = dom.find("<pre id=\"o\">");
    const size_t close = dom.find("</pre>", open);
    ASSERT_NE(open, std::string::npos) << dom;
    // The opening tag is 12 characters long: the text starts at open + 12 and has close - open -
    // 12 characters.
    const std::vector<std::string> expected = lines(unescapeHtml(dom.substr(open + 12, close - open - 12)));

    View view;
    // `text` is assigned by the script's last statement, so once it is a string all cases have run
    // for all locales.
    ASSERT_TRUE(
        view.load(std::string("<html><body><script>") + kCases + "</script></body></html>", "typeof text == 'string'"));
    const std::vector<std::string> actual = lines(view.run("text"));
    // Has to stop the test on a mismatch, because the loop below indexes both lists by the length
    // of the expected one.
    ASSERT_EQ(actual.size(), expected.size());
    size_t same = 0;
    // EXPECT rather than ASSERT, so one run lists all the differing answers; each line starts with
    // its locale and case number, which leads straight to the function in kCases.
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i], expected[i]);
        same += actual[i] == expected[i];
    }
    // Both counts go into GoogleTest's result report, where they show how close the match is even
    // when some cases differ.
    RecordProperty("equal", int(same));
    RecordProperty("cases", int(expected.size()));
}

// Without a locale, pages get "en-US"; the host's setting changes it for pages started after it.
TEST(IntlChromium, TheDefaultLocaleIsTheHostsSetting) {
    View view;
    // The script formats while the page loads, so n and l keep the locale that page started with.
    const char* page = "<html><body><script>var n = (1234.5).toLocaleString(), "
                       "l = new Intl.NumberFormat().resolvedOptions().locale;</script></body></html>";
    ASSERT_TRUE(view.load(page, "typeof l == 'string'"));
    EXPECT_EQ(view.run("n + ' ' + l"), "1,234.5 en-US");
    // Set between two loads: the page already open has taken its locale, and the next one takes
    // the new setting.
    twSetDefaultLocale("de-DE");
    // The condition also asks for a locale other than "en-US": the first page has a string l as
    // well, so the type alone couldn't tell the new page from the old one.
    ASSERT_TRUE(view.load(page, "typeof l == 'string' && l != 'en-US'", "http://builtins.test/second.html"));
    // Passing undefined as the locale makes the date use the default too. Date(0) is midnight UTC
    // on 1 January 1970, so without the UTC time zone a machine west of Greenwich would print 31
    // December.
    EXPECT_EQ(view.run("n + ' ' + l + ' ' + new Date(0).toLocaleDateString(undefined, {timeZone: 'UTC'})"),
              "1.234,5 de-DE 1.1.1970");
    // Null brings back the built-in default. The setting belongs to no single view, so leaving
    // "de-DE" in place would also change the pages of tests that run later in this process.
    twSetDefaultLocale(nullptr);
    ASSERT_TRUE(view.load(page, "typeof l == 'string' && l == 'en-US'", "http://builtins.test/third.html"));
}

} // namespace
