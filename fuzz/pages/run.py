#!/usr/bin/env python3
"""The page fuzzer's runner: generates pages (pagegen.py), compiles each with tfbs, renders it with twheadless
(best built with the sanitizers) and classifies what happened: a sanitizer report, a signal, a hang, a load that
never finished, memory over the bound, a page the compiler refused. The first pages of each signature are kept
and cut down (lines removed while the same signature comes back).

Usage: run.py --tfbs PATH --twheadless PATH [--seeds FIRST:COUNT | --minutes M] [--out DIR] [--jobs N]
              [--timeout S] [--memory-mb MB] [--keep K] [--replay FILE.html ...] [--no-minimise]
Exit status: 0 when nothing was found (or every replayed page ran clean), 1 otherwise.
"""

import argparse
import concurrent.futures
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pagegen  # noqa: E402

# Lines a good run prints that carry no finding.
CLEAN = "clean"
SANITIZER = re.compile(r"ERROR: (AddressSanitizer|LeakSanitizer|MemorySanitizer|ThreadSanitizer): ([\w-]+)")
UBSAN = re.compile(r"([\w./+-]+:\d+):\d+: runtime error: ([^\n]*)")
FRAME = re.compile(r"#\d+ 0x[0-9a-f]+ in (\S+) (\S+)")


def engine_frame(text, start):
    """The first stack frame after start that is the engine's own (not the sanitizer's or the C library's)."""
    for m in FRAME.finditer(text, start):
        func, where = m.group(1), m.group(2)
        if "sanitizer" in where or "libc" in where or func.startswith("__") or "/usr/" in where:
            continue
        return func + "@" + os.path.basename(where.split(":")[0])
    return "?"


def read_rss_mb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024.0
    except OSError:
        pass
    return 0.0


def run_bounded(cmd, cwd, timeout, memory_mb, env):
    """Runs cmd; answers (status, stderr, 'hang' | 'memory' | None, peak MB). The process group is killed on a
    hang or when its resident memory passes memory_mb."""
    with tempfile.TemporaryFile() as err:
        p = subprocess.Popen(cmd, cwd=cwd, stdout=subprocess.DEVNULL, stderr=err, env=env, start_new_session=True)
        deadline = time.monotonic() + timeout
        over = None
        peak = 0.0
        while p.poll() is None:
            rss = read_rss_mb(p.pid)
            peak = max(peak, rss)
            if memory_mb and rss > memory_mb:
                over = "memory"
            elif time.monotonic() > deadline:
                over = "hang"
            if over:
                try:
                    os.killpg(p.pid, signal.SIGKILL)
                except OSError:
                    pass
                p.wait()
                break
            time.sleep(0.05)
        err.seek(0)
        text = err.read().decode("utf-8", "replace")
        return p.returncode, text, over, peak


def classify(status, text, over, compiled):
    """The signature of one run: CLEAN, or a kind with where it happened."""
    if over:
        return over
    m = SANITIZER.search(text)
    if m:
        return "%s-%s:%s" % (m.group(1), m.group(2), engine_frame(text, m.end()))
    m = UBSAN.search(text)
    if m:
        kind = re.sub(r"[-+]?\d+", "N", m.group(2))[:60]
        return "ubsan:%s:%s" % (os.path.basename(m.group(1)), kind)
    if status is not None and status < 0:
        name = signal.Signals(-status).name if -status in signal.Signals._value2member_map_ else str(-status)
        why = "debugBreak" if "debugBreak" in text else ""
        return "signal-%s%s" % (name, ":" + why if why else "")
    if not compiled:
        return "compile-refused" if status not in (0, None) else CLEAN
    if "did not finish loading" in text or "did not arrive" in text:
        return "unfinished-load"
    if "cannot load" in text:
        return "load-failed"
    if status not in (0, None):
        return "exit-%d" % status
    return CLEAN


class Runner:
    def __init__(self, args):
        self.a = args
        self.env = dict(os.environ)
        self.env.setdefault("ASAN_OPTIONS", "detect_leaks=1:abort_on_error=0:allocator_may_return_null=1")
        self.env.setdefault("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1")
        self.lock = threading.Lock()
        self.found = {}  # signature -> [seed or name]
        self.pages = 0
        self.refused = 0
        self.slowest = 0.0

    def run_page(self, html, events, work):
        """Compiles and renders one page in work; answers its signature."""
        page = os.path.join(work, "page.html")
        with open(page, "w", encoding="utf-8") as f:
            f.write(html)
        with open(os.path.join(work, "page.events"), "w", encoding="utf-8") as f:
            f.write(events)
        status, text, over, _ = run_bounded([self.a.tfbs, "-o", "page.tov", "page.html"], work, self.a.timeout,
                                            self.a.memory_mb, self.env)
        sig = classify(status, text, over, compiled=False)
        if sig != CLEAN:
            return sig, text
        cmd = [self.a.twheadless, "--no-text", "--size", "320x240", "--frames", str(self.a.frames), "--timeout",
               str(max(1.0, self.a.timeout - 2.0)), "--script-time-limit", "2", "--writable",
               os.path.join(work, "writable"), "--events", "page.events", "--page", "page.tov", "out.png"]
        status, text, over, _ = run_bounded(cmd, work, self.a.timeout, self.a.memory_mb, self.env)
        return classify(status, text, over, compiled=True), text

    def minimise(self, html, events, sig, work):
        """Removes lines (halves, then quarters, ... then single lines) while the signature stays the same."""
        lines = html.split("\n")
        deadline = time.monotonic() + self.a.minimise_seconds
        chunk = max(1, len(lines) // 2)
        while chunk >= 1 and time.monotonic() < deadline:
            i = 0
            changed = False
            while i < len(lines) and time.monotonic() < deadline:
                trial = lines[:i] + lines[i + chunk:]
                if self.run_page("\n".join(trial), events, work)[0] == sig:
                    lines = trial
                    changed = True
                else:
                    i += chunk
            if not changed:
                chunk //= 2
        ev = events.split("\n")
        i = 0
        while i < len(ev) and time.monotonic() < deadline:
            trial = ev[:i] + ev[i + 1:]
            if self.run_page("\n".join(lines), "\n".join(trial), work)[0] == sig:
                ev = trial
            else:
                i += 1
        return "\n".join(lines), "\n".join(ev)

    def keep(self, name, html, events, sig, text, work):
        safe = re.sub(r"[^\w.@:-]+", "_", sig)[:120].replace(":", "_")
        folder = os.path.join(self.a.out, safe)
        with self.lock:
            seen = self.found.setdefault(sig, [])
            seen.append(name)
            kept = len(seen) <= self.a.keep
        if not kept:
            return
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "%s.html" % name), "w", encoding="utf-8") as f:
            f.write(html)
        with open(os.path.join(folder, "%s.events" % name), "w", encoding="utf-8") as f:
            f.write(events)
        with open(os.path.join(folder, "%s.log" % name), "w", encoding="utf-8") as f:
            f.write(text)
        # A refused page is the generator's fault, not the engine's: nothing to cut down.
        if self.a.minimise and len(seen) == 1 and sig != "compile-refused":
            small, small_events = self.minimise(html, events, sig, work)
            with open(os.path.join(folder, "%s.min.html" % name), "w", encoding="utf-8") as f:
                f.write(small)
            with open(os.path.join(folder, "%s.min.events" % name), "w", encoding="utf-8") as f:
                f.write(small_events)

    def one_seed(self, seed):
        work = tempfile.mkdtemp(prefix="pagefuzz-")
        try:
            html, events = pagegen.generate(seed)
            start = time.monotonic()
            sig, text = self.run_page(html, events, work)
            took = time.monotonic() - start
            with self.lock:
                self.pages += 1
                self.slowest = max(self.slowest, took)
                if sig == "compile-refused":
                    self.refused += 1
            if sig != CLEAN:
                self.keep("seed-%d" % seed, html, events, sig, text, work)
            return sig
        finally:
            shutil.rmtree(work, ignore_errors=True)

    def replay(self, paths):
        bad = 0
        for path in paths:
            work = tempfile.mkdtemp(prefix="pagefuzz-")
            try:
                with open(path, encoding="utf-8") as f:
                    html = f.read()
                ev_path = os.path.splitext(path)[0] + ".events"
                events = open(ev_path, encoding="utf-8").read() if os.path.exists(ev_path) else ""
                sig, text = self.run_page(html, events, work)
                self.pages += 1
                print("%s: %s" % (os.path.basename(path), sig))
                if sig != CLEAN:
                    bad += 1
                    sys.stdout.write(text[-4000:])
            finally:
                shutil.rmtree(work, ignore_errors=True)
        return bad


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--tfbs", required=True)
    ap.add_argument("--twheadless", required=True)
    ap.add_argument("--seeds", default="0:100", help="FIRST:COUNT (default 0:100)")
    ap.add_argument("--minutes", type=float, default=0.0, help="run seeds from FIRST until this much time passed")
    ap.add_argument("--out", default="pagefuzz-findings")
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--timeout", type=float, default=30.0, help="seconds a compile or a render may take")
    ap.add_argument("--frames", type=int, default=30)
    ap.add_argument("--memory-mb", type=float, default=1500.0, help="resident memory bound of one process")
    ap.add_argument("--keep", type=int, default=3, help="pages kept of each signature")
    ap.add_argument("--minimise-seconds", type=float, default=120.0)
    ap.add_argument("--no-minimise", dest="minimise", action="store_false")
    ap.add_argument("--replay", nargs="*", help="pages to run instead of generated ones; each must run clean")
    a = ap.parse_args()
    r = Runner(a)
    start = time.monotonic()
    if a.replay is not None:
        bad = r.replay(a.replay)
        print("pagefuzz: %d replayed, %d not clean" % (r.pages, bad))
        return 1 if bad else 0
    first, count = (int(x) for x in a.seeds.split(":"))
    os.makedirs(a.out, exist_ok=True)
    with concurrent.futures.ThreadPoolExecutor(max_workers=a.jobs) as pool:
        if a.minutes > 0:
            seed = first
            pending = set()
            while time.monotonic() - start < a.minutes * 60.0 or pending:
                while len(pending) < a.jobs * 2 and time.monotonic() - start < a.minutes * 60.0:
                    pending.add(pool.submit(r.one_seed, seed))
                    seed += 1
                done, pending = concurrent.futures.wait(pending, return_when=concurrent.futures.FIRST_COMPLETED)
        else:
            list(pool.map(r.one_seed, range(first, first + count)))
    took = time.monotonic() - start
    print("pagefuzz: %d pages in %.0f s (slowest %.1f s), %d refused by the compiler" % (r.pages, took, r.slowest,
                                                                                     r.refused))
    for sig, names in sorted(r.found.items()):
        print("  %s: %d (first %s)" % (sig, len(names), ", ".join(names[:3])))
    findings = {s: n for s, n in r.found.items()}
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
