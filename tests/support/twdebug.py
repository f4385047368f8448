"""A script-debugger front-end for the tests.

It listens on 127.0.0.1 (an ephemeral port; `address` is what goes into the engine's address setting), accepts
the engine's connection and speaks its framing: 8 lower-case hex digits of N + 1, a line feed, N bytes of JSON, a
line feed. Every read has a deadline, so an engine that hangs fails the test instead of blocking it.

    with DebugFrontend() as fe:
        start the engine with fe.address ...
        fe.accept()
        fe.wait_stopped("entry")
        fe.set_breakpoints(name, [30])
        fe.request("continue")
        fe.wait_stopped("breakpoint")
        frames = fe.request("stackTrace")["body"]
"""

import json
import socket
import time


class DebugTimeout(Exception):
    """The engine did not send what was awaited before the deadline."""


def frame(message):
    """The bytes of one frame carrying a JSON value (or JSON text given as str/bytes)."""
    if isinstance(message, (bytes, bytearray)):
        text = bytes(message)
    elif isinstance(message, str):
        text = message.encode()
    else:
        text = json.dumps(message, separators=(",", ":")).encode()
    return b"%08x\n" % (len(text) + 1) + text + b"\n"


class DebugFrontend:
    def __init__(self, deadline=30.0):
        self.deadline = deadline
        self.server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(1)
        self.port = self.server.getsockname()[1]
        self.address = "127.0.0.1:%d" % self.port
        self.conn = None
        self.buffer = b""
        self.seq = 0
        self.events = []  # events and logs received while waiting for something else
        self.transcript = []  # every message, in order: ("in" | "out", value)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        for s in (self.conn, self.server):
            if s is not None:
                try:
                    s.close()
                except OSError:
                    pass
        self.conn = self.server = None

    def _left(self, deadline):
        left = deadline - time.monotonic()
        if left <= 0:
            raise DebugTimeout("no answer from the engine within the deadline")
        return left

    def accept(self, timeout=None):
        self.server.settimeout(timeout or self.deadline)
        try:
            self.conn, _ = self.server.accept()
        except socket.timeout:
            raise DebugTimeout("the engine did not connect")
        self.conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def _read(self, n, deadline):
        while len(self.buffer) < n:
            self.conn.settimeout(self._left(deadline))
            try:
                chunk = self.conn.recv(65536)
            except socket.timeout:
                raise DebugTimeout("no answer from the engine within the deadline")
            if not chunk:
                raise ConnectionError("the engine closed the connection")
            self.buffer += chunk
        out, self.buffer = self.buffer[:n], self.buffer[n:]
        return out

    def recv_raw(self, timeout=None):
        """One frame's header and JSON text (with its final line feed), as bytes."""
        deadline = time.monotonic() + (timeout or self.deadline)
        header = self._read(9, deadline)
        if header[8:9] != b"\n":
            raise ValueError("bad frame header %r" % header)
        count = int(header[:8], 16)
        return header, self._read(count, deadline)

    def recv(self, timeout=None):
        header, body = self.recv_raw(timeout)
        if not body.endswith(b"\n"):
            raise ValueError("frame without its final line feed: %r" % body)
        value = json.loads(body[:-1])
        self.transcript.append(("in", value))
        return value

    def send(self, message):
        self.transcript.append(("out", message))
        self.conn.sendall(frame(message))

    def request(self, command, args=None, timeout=None):
        """Sends a request and answers its response; events that come first are kept in `events`."""
        self.seq += 1
        request = {"command": command, "request_seq": self.seq}
        if args is not None:
            request["args"] = args
        self.send({"type": "request", "request": request})
        deadline = time.monotonic() + (timeout or self.deadline)
        while True:
            message = self.recv(self._left(deadline))
            if message.get("type") == "response" and message.get("request_seq") == self.seq:
                return message
            self.events.append(message)

    def wait_event(self, timeout=None):
        """The next event (or log), kept ones first."""
        if self.events:
            return self.events.pop(0)
        return self.recv(timeout)

    def wait_stopped(self, reason=None, timeout=None):
        """The next stop event; fails on anything else."""
        message = self.wait_event(timeout)
        event = message.get("event", {}) if message.get("type") == "event" else {}
        if event.get("type") != "StoppedEvent":
            raise AssertionError("expected a stop event, got %r" % (message,))
        if reason is not None and event.get("reason") != reason:
            raise AssertionError("expected a stop for %r, got %r" % (reason, message))
        return event

    def set_breakpoints(self, name, lines, path=None):
        self.send({"type": "breakpoints",
                   "breakpoints": {"name": name, "path": path if path is not None else name,
                                   "breakpoints": [{"line": line, "column": 0} for line in lines]}})

    def stop_on_exception(self, on):
        self.send({"type": "stopOnException", "stopOnException": bool(on)})

    def resume(self):
        """The "continue" message: leaves the pause without a response."""
        self.send({"type": "continue"})

    def wait_closed(self, timeout=None):
        """Reads until the engine closes the connection; answers what came, the end event among it."""
        deadline = time.monotonic() + (timeout or self.deadline)
        got = []
        try:
            while True:
                got.append(self.recv(self._left(deadline)))
        except ConnectionError:
            return got
