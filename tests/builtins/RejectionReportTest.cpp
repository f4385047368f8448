// Rejected promises and the window's "error": a rejection that a handler catches (at once or later in the same
// checkpoint) is never reported; one still without a handler when the checkpoint ends is reported once.
#include <gtest/gtest.h>

#include "BuiltinsView.h"

#include <string>

namespace {

using builtins::View;

TEST(RejectionReport, OnlyRejectionsLeftWithoutAHandlerReachTheWindowOnce) {
    View view;
    // Four rejections get a handler: directly, through then's second argument, further down a
    // chain, and from a fetch. Two are left without one, an explicit reject and a throw inside
    // then. The timer's entry marks the point where the script's own promise work is done, so
    // waiting for it gives wrong reports time to show up.
    ASSERT_TRUE(
        view.load("<html><body><script>\n"
                  "var log = [];\n"
                  "window.addEventListener('error', function (e) { log.push('error ' + e.message); });\n"
                  "Promise.reject(new TypeError('one')).catch(function () { log.push('caught one'); });\n"
                  "new Promise(function (res, rej) { rej(new Error('two')); })\n"
                  "    .then(null, function () { log.push('caught two'); });\n"
                  "var r = new Response('x');\n"
                  "r.text().then(function () { return r.text(); }).catch(function () { log.push('caught three'); });\n"
                  "fetch('blob:http://builtins.test/x').catch(function (e) { log.push('caught ' + e.message); });\n"
                  "Promise.reject(new Error('left'));\n"
                  "Promise.resolve().then(function () { throw new Error('thrown'); });\n"
                  "setTimeout(function () { log.push('timer'); }, 20);\n"
                  "</script></body></html>",
                  "log.indexOf('timer') >= 0"));
    const std::string log = view.run("log.join(' | ')");
    // Sorted because the fetch may fail at a different moment than the others; upper case sorts
    // first, hence "Failed" in front.
    EXPECT_EQ(view.run("log.filter(function (l) { return l.indexOf('caught') == 0; }).sort().join(' | ')"),
              "caught Failed to fetch | caught one | caught three | caught two")
        << log;
    // Exactly two reports in all, and the next two checks find one for each unhandled rejection,
    // so neither is doubled or missing. The patterns allow other words before the message.
    EXPECT_EQ(view.run("log.filter(function (l) { return l.indexOf('error') == 0; }).length"), "2") << log;
    EXPECT_EQ(view.run("log.filter(function (l) { return /error .*left/.test(l); }).length"), "1") << log;
    EXPECT_EQ(view.run("log.filter(function (l) { return /error .*thrown/.test(l); }).length"), "1") << log;
}

} // namespace
