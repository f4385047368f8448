// The engine's harness hook, served in place of the suite's resources/testharnessreport.js (the file the harness
// leaves to each test system): the page draws no result table, and at the end each subtest's status and name go to
// the log, one line each, and then a last line.
//   wpt:result <status> <name>   status as testharness.js numbers it (0 PASS, 1 FAIL, 2 TIMEOUT, 3 NOTRUN, 4 ...)
//   wpt:message <text>           after a subtest that did not pass, what it said (when it said something)
//   wpt:done <harness status> [<message>]
// A name is written as the suite's reference lists write it: tab, line feed and carriage return as \t, \n and \r,
// other control characters, U+2028, U+2029 and lone surrogates as \uXXXX; a backslash stays as it is.
(function () {
    function hex(c, upper) {
        var h = c.toString(16);
        while (h.length < 4)
            h = '0' + h;
        return '\\u' + (upper ? h.toUpperCase() : h);
    }
    function escapeName(name) {
        var s = String(name), out = '';
        for (var i = 0; i < s.length; i++) {
            var c = s.charCodeAt(i);
            if (c === 9) out += '\\t';
            else if (c === 10) out += '\\n';
            else if (c === 13) out += '\\r';
            else if (c < 0x20 || (c >= 0x7f && c <= 0x9f) || c === 0x2028 || c === 0x2029) out += hex(c, true);
            else if (c >= 0xd800 && c <= 0xdbff && i + 1 < s.length && (s.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
                out += s.charAt(i) + s.charAt(i + 1);
                i++;
            } else if (c >= 0xd800 && c <= 0xdfff) out += hex(c, false);
            else out += s.charAt(i);
        }
        return out;
    }
    setup({output: false});
    add_completion_callback(function (tests, status) {
        for (var i = 0; i < tests.length; i++) {
            console.log('wpt:result ' + tests[i].status + ' ' + escapeName(tests[i].name));
            if (tests[i].status !== 0 && tests[i].message)
                console.log('wpt:message ' + escapeName(tests[i].message));
        }
        console.log('wpt:done ' + status.status + (status.message ? ' ' + escapeName(status.message) : ''));
    });
})();
