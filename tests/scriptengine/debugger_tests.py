#!/usr/bin/env python3
"""The script debugger through the headless host: each test compiles a small page, starts twheadless with the
debugger pointed at the test front-end (tests/support/twdebug.py) and drives a session.

    debugger_tests.py --tfbs PATH --twheadless PATH [unittest arguments]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from twdebug import DebugFrontend, frame  # noqa: E402

TFBS = None
TWHEADLESS = None

# Lines of this page are the page lines the tests name; its script starts on page line 4. No line reads a variable
# that the line before it stored: the engine folds such a store into the next line's first instruction.
PAGE = """<html><body style="margin:0">
<div id="box" style="width:40px;height:30px;background-color:#2a7"></div>
<div id="out"></div>
<script>
function add(a, b) {
    var sum = a + b;
    var twice = b * 2;
    return sum + twice;
}
function outer(n) {
    var list = [];
    for (var i = 0; i < n; i++) list.push(i * 2);
    var total = add(list.length, 3);
    var label = 'total';
    return total;
}
var result = outer(200);
document.getElementById('out').setAttribute('data-result', String(result));
</script>
</body></html>
"""
SCRIPT_LINE = 4  # the page line of <script>
LINE_ADD = 5     # function add(a, b) {
LINE_SUM = 6     # var sum = a + b;
LINE_RETURN_SUM = 8
LINE_LOOP = 12   # for (...) list.push(...)
LINE_TOTAL = 13  # var total = add(...)
LINE_RETURN_TOTAL = 15
LINE_RESULT = 17


def thread_cpu(pid):
    """Processor time (user + system, seconds) of each thread of a process, by thread id."""
    ticks = os.sysconf("SC_CLK_TCK")
    out = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        out[tid] = (int(fields[11]) + int(fields[12])) / ticks  # utime, stime
    return out


class Session:
    """A page in twheadless with the debugger pointed at a front-end."""

    def __init__(self, test, html, extra=(), name="page"):
        self.test = test
        self.dir = test.dir
        with open(os.path.join(self.dir, name + ".html"), "w") as f:
            f.write(html)
        r = subprocess.run([TFBS, "-o", name + ".tov", name + ".html"], cwd=self.dir, capture_output=True,
                           text=True, timeout=60)
        test.assertEqual(r.returncode, 0, r.stderr)
        # the engine names an inline script after its page's URL and the page line of its element
        self.script_name = "file://%s.tov?line=%d&tag=script" % (os.path.join(self.dir, name), SCRIPT_LINE)
        self.fe = DebugFrontend(deadline=60)
        self.out = name + ".png"
        self.proc = subprocess.Popen(
            [TWHEADLESS, "--no-text", "--size", "64x48", "--writable", os.path.join(self.dir, "w"), "--timeout", "600",
             "--debugger", self.fe.address, *extra, "--page", name + ".tov", self.out],
            cwd=self.dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.fe.accept()

    def finish(self, timeout=120):
        """Waits for the host to end; answers (status, stderr)."""
        try:
            out, err = self.proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            out, err = self.proc.communicate()
            self.test.fail("twheadless did not end: " + err)
        self.fe.close()
        return self.proc.returncode, err

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.communicate()
        self.fe.close()

    def stop_at(self, lines, reason="breakpoint"):
        """From the entry stop, sets breakpoints at page lines and runs to the first."""
        self.fe.wait_stopped("entry")
        self.fe.set_breakpoints(self.script_name, lines)
        self.fe.request("continue")
        return self.fe.wait_stopped(reason)

    def frames(self):
        return self.fe.request("stackTrace")["body"]

    def variables(self, ref, **args):
        args["variablesReference"] = ref
        return {v["name"]: v for v in self.fe.request("variables", args)["body"]}


class DebuggerTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tw-debugger-")
        self.sessions = []

    def tearDown(self):
        for s in self.sessions:
            s.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def session(self, html=PAGE, extra=(), name="page"):
        s = Session(self, html, extra, name)
        self.sessions.append(s)
        return s

    def script_line(self, page_line):
        return page_line - (SCRIPT_LINE - 1)

    def test_entry_stop_comes_first_then_the_page_runs_to_its_end(self):
        s = self.session()
        header, body = s.fe.recv_raw()
        self.assertEqual(header, b"%08x\n" % len(body))
        message = __import__("json").loads(body)
        self.assertEqual(message["type"], "event")
        event = message["event"]
        self.assertEqual((event["type"], event["reason"]), ("StoppedEvent", "entry"))
        self.assertIsInstance(event["thread"], int)
        s.fe.request("continue")
        status, err = s.finish()
        self.assertEqual(status, 0, err)

    def test_breakpoint_in_an_inline_script_stops_at_its_own_line(self):
        s = self.session()
        event = s.stop_at([LINE_SUM])
        frames = s.frames()
        self.assertEqual(frames[0]["id"], 0)
        self.assertEqual(frames[0]["name"], "add")
        self.assertEqual(frames[0]["filename"], s.script_name)
        self.assertEqual(frames[0]["line"], self.script_line(LINE_SUM))
        self.assertEqual(frames[0]["column"], 0)
        self.assertEqual((frames[1]["name"], frames[1]["line"]), ("outer", self.script_line(LINE_TOTAL)))
        self.assertNotIn("column", frames[1])
        self.assertEqual(frames[2]["line"], self.script_line(LINE_RESULT))
        # every frame of the same context reports the same thread
        s.fe.request("continue")
        s.fe.set_breakpoints(s.script_name, [])
        status, err = s.finish()
        self.assertEqual(status, 0, err)
        self.assertIsInstance(event["thread"], int)

    def test_scopes_locals_closures_and_indexed_arrays(self):
        s = self.session()
        s.stop_at([LINE_RETURN_SUM])
        scopes = s.fe.request("scopes", {"frameId": 2})["body"]
        self.assertEqual(scopes, [{"name": "Local", "reference": 9, "expensive": False},
                                  {"name": "Closure", "reference": 10, "expensive": False},
                                  {"name": "Global", "reference": 8, "expensive": True}])
        local = s.variables(1)
        self.assertEqual((local["a"]["value"], local["a"]["type"]), ("200", "integer"))
        self.assertEqual(local["sum"]["value"], "203")
        self.assertEqual(local["twice"]["value"], "6")
        self.assertEqual(local["a"]["variablesReference"], 0)
        outer = s.variables(5)  # frame 1: outer's argument and locals
        self.assertEqual(outer["n"]["value"], "200")
        self.assertNotIn("this", outer)  # add stands at the start of a line: its operand stack is empty
        lst = outer["list"]
        self.assertEqual((lst["value"], lst["type"], lst["indexedVariables"]), ("Array (200)", "object", 200))
        ref = lst["variablesReference"]
        self.assertGreaterEqual(ref, 4 * len(s.frames()))
        page = s.variables(ref, filter="indexed", start=100, count=3)
        self.assertEqual(list(page), ["0", "1", "2"])
        self.assertEqual([page[k]["value"] for k in page], ["200", "202", "204"])
        # the same object met again keeps its number
        self.assertEqual(s.variables(5)["list"]["variablesReference"], ref)
        # a count past the end stops at the last element
        self.assertEqual(len(s.variables(ref, filter="indexed", start=198, count=1000)), 2)
        globals_ = s.variables(0)
        self.assertIn("result", globals_)
        evaluation = s.fe.request("evaluate", {"frameId": 0, "expression": "a + b"})["body"]
        self.assertEqual(evaluation, {"result": "null", "type": "null", "variablesReference": 0})
        s.fe.request("continue")
        self.assertEqual(s.finish()[0], 0)

    def test_next_step_in_and_step_out(self):
        s = self.session()
        s.stop_at([LINE_TOTAL])
        response = s.fe.request("next")
        self.assertEqual(sorted(response), ["request_seq", "type"])
        s.fe.wait_stopped("step")
        # a plain store has no position of its own in the line table: it counts to the line before
        self.assertEqual(s.frames()[0]["line"], self.script_line(LINE_RETURN_TOTAL))
        s.fe.set_breakpoints(s.script_name, [])
        # back at the call: run to it again in a second page load is not possible; step from outer's caller
        s.fe.request("stepOut")
        s.fe.wait_stopped("stepOut")
        frames = s.frames()
        self.assertEqual(frames[0]["line"], self.script_line(LINE_RESULT))
        s.fe.request("continue")
        self.assertEqual(s.finish()[0], 0)

    def test_step_in_enters_the_callee(self):
        s = self.session()
        s.stop_at([LINE_TOTAL])
        s.fe.set_breakpoints(s.script_name, [])
        s.fe.request("stepIn")
        s.fe.wait_stopped("stepIn")
        frames = s.frames()
        # the callee's entry, on its declaration line
        self.assertEqual(frames[0]["name"], "add")
        self.assertEqual(frames[0]["line"], self.script_line(LINE_ADD))
        self.assertEqual(frames[1]["line"], self.script_line(LINE_TOTAL))
        s.fe.request("continue")
        self.assertEqual(s.finish()[0], 0)

    def test_a_breakpoint_in_a_loop_stops_again_after_continue(self):
        html = PAGE.replace("for (var i = 0; i < n; i++) list.push(i * 2);",
                            "for (var i = 0; i < n; i++) {\n        list.push(i * 2); }")
        s = self.session(html)
        s.stop_at([LINE_LOOP + 1])  # list.push, on the line after the loop's head in this page
        stops = 1
        for _ in range(2):
            s.fe.request("continue")
            s.fe.wait_stopped("breakpoint")
            stops += 1
        i = s.variables(1)["i"]["value"]
        self.assertEqual(i, "2")
        s.fe.set_breakpoints(s.script_name, [])
        s.fe.request("continue")
        self.assertEqual(s.finish()[0], 0)

    def test_stop_on_exception(self):
        # Every throw stops: the TypeError of a later instruction of its line, then the ReferenceError of the
        # first instruction of its line.
        html = PAGE.replace("var result = outer(200);",
                            "var result = outer(200);\ntry { null.x; } catch (e) { result = -1; }\n"
                            "try {\n  notDeclaredAnywhere;\n} catch (e) { result = -1; }")
        s = self.session(html)
        s.fe.wait_stopped("entry")
        s.fe.stop_on_exception(True)
        s.fe.request("continue")
        for error in ("TypeError", "ReferenceError"):
            s.fe.wait_stopped("exception")
            local = s.variables(1)
            self.assertIn("<exception>", local)
            self.assertIn(error, local["<exception>"]["value"])
            if error == "TypeError":
                s.fe.request("continue")
        s.fe.stop_on_exception(False)
        s.fe.request("continue")
        self.assertEqual(s.finish()[0], 0)

    def test_debug_module_bp_stops_and_get_info_answers(self):
        html = PAGE.replace("var result = outer(200);",
                            "var result = outer(200);\n"
                            "import('debug').then(function (d) { d.bp(); var info = d.getInfo();\n"
                            "  console.log('info ' + info.line + ' ' + info.base_line + ' ' + info.filename); });")
        s = self.session(html, extra=("--verbose",))
        s.fe.wait_stopped("entry")
        s.fe.request("continue")
        s.fe.wait_stopped("breakpoint")
        s.fe.request("continue")
        status, err = s.finish()
        self.assertEqual(status, 0, err)
        self.assertIn("info %d %d page" % (self.script_line(LINE_RESULT + 1), SCRIPT_LINE), err)

    def test_over_time_with_a_transport_attached(self):
        # the first script spins past the limit; the second switches the check off, tells the test it started and
        # spins until the test has seen its thread use more than the limit and a half of processor time
        started, stop = os.path.join(self.dir, "started"), os.path.join(self.dir, "stop")
        html = ("<html><body><script>\n"
                "(function spin() { for (;;) {} })();\n"
                "</script><script>\n"
                "import('std').then(function (std) {\n"
                "  std.overtimecheck(0);\n"
                "  std.open(%r, 'w').close();\n"
                "  while (std.loadFile(%r) === null) {}\n"
                "  console.log('ran on, check ' + std.overtimecheck());\n"
                "});\n"
                "</script></body></html>") % (started, stop)
        s = self.session(html, extra=("--verbose", "--std-modules"), name="spin")
        s.fe.wait_stopped("entry")
        s.fe.request("continue")
        deadline = time.monotonic() + 120
        while not os.path.exists(started):
            self.assertIsNone(s.proc.poll(), "twheadless ended early")
            self.assertLess(time.monotonic(), deadline, "the second script did not start")
            time.sleep(0.05)
        at_start = thread_cpu(s.proc.pid)
        while True:
            now = thread_cpu(s.proc.pid)
            if max(now[t] - at_start.get(t, 0) for t in now) > 3.5:
                break
            self.assertLess(time.monotonic(), deadline, "the spinning script stopped using the processor")
            time.sleep(0.1)
        open(stop, "w").close()
        status, err = s.finish()
        self.assertEqual(status, 0, err)
        self.assertIn("InternalError: js exec over time", err)
        self.assertIn("ran on, check 0", err)

    def test_a_frame_over_the_cap_closes_the_connection_and_the_page_goes_on(self):
        s = self.session()
        s.fe.wait_stopped("entry")
        s.fe.conn.sendall(b"01000001\n")  # 16 MiB and one byte announced
        got = s.fe.wait_closed()
        self.assertIn({"type": "event", "event": {"type": "terminated"}}, got)
        status, err = s.finish()
        self.assertEqual(status, 0, err)

    def test_paused_page_renders_as_without_the_debugger(self):
        plain = os.path.join(self.dir, "plain.png")
        with open(os.path.join(self.dir, "page.html"), "w") as f:
            f.write(PAGE)
        subprocess.run([TFBS, "-o", "page.tov", "page.html"], cwd=self.dir, check=True, timeout=60)
        r = subprocess.run([TWHEADLESS, "--no-text", "--size", "64x48", "--writable", os.path.join(self.dir, "w"),
                            "--page", "page.tov", plain], cwd=self.dir, capture_output=True, text=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)
        s = self.session()
        s.stop_at([LINE_RETURN_TOTAL])
        self.assertEqual(s.variables(1)["total"]["value"], "209")
        s.fe.request("continue")
        status, err = s.finish()
        self.assertEqual(status, 0, err)
        with open(plain, "rb") as a, open(os.path.join(self.dir, s.out), "rb") as b:
            self.assertEqual(a.read(), b.read())


def main():
    global TFBS, TWHEADLESS
    parser = argparse.ArgumentParser()
    parser.add_argument("--tfbs", required=True)
    parser.add_argument("--twheadless", required=True)
    args, rest = parser.parse_known_args()
    TFBS, TWHEADLESS = os.path.abspath(args.tfbs), os.path.abspath(args.twheadless)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
