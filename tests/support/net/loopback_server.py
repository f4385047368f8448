#!/usr/bin/env python3
"""Loopback peers for the networking tests: scripted HTTP/HTTPS, WebSocket (plain and TLS) and TCP.

Listens on 127.0.0.1 on an ephemeral port, prints "PORT <n>" on its first line of output and serves until it is
terminated or --max-seconds pass. Only the standard library, plus Debian's python3-websockets for WebSocket.
"""

import argparse
import json
import os
import socket
import socketserver
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

PATTERN = bytes(i % 251 for i in range(65536))


def announce(port):
    sys.stdout.write("PORT %d\n" % port)
    sys.stdout.flush()


def watchdog(seconds):
    def stop():
        time.sleep(seconds)
        os._exit(0)

    threading.Thread(target=stop, daemon=True).start()


# --- HTTP ---------------------------------------------------------------------------------------------------------


class Routes:
    """The routes file, read again whenever it changes, so a test can change answers while the server runs."""

    def __init__(self, path):
        self.path = path
        self.stamp = None
        self.table = {}
        self.lock = threading.Lock()

    def get(self, target):
        if not self.path:
            return None
        with self.lock:
            try:
                stamp = os.stat(self.path).st_mtime_ns, os.stat(self.path).st_size
            except OSError:
                return None
            if stamp != self.stamp:
                with open(self.path, "r", encoding="utf-8") as f:
                    text = f.read()
                try:
                    self.table = json.loads(text) if text.strip() else {}
                    self.stamp = stamp
                except ValueError:
                    pass
            path = urlsplit(target).path
            return self.table.get(target) or self.table.get(path)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "loopback"

    def log_message(self, fmt, *args):
        pass

    def setup(self):
        super().setup()
        # Headers and body go out in separate writes: without this a kept-alive client waits for the delayed ACK.
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def record(self):
        log = self.server.options.log
        if not log:
            return
        lines = [">>> %s %s" % (self.command, self.path)]
        for name, value in self.headers.items():
            lines.append("%s: %s" % (name, value))
        body = getattr(self, "request_body", b"")
        if body:
            lines.append("<<< " + body.hex())
        with self.server.log_lock:
            with open(log, "a", encoding="utf-8") as f:
                f.write("\n".join(lines) + "\n\n")

    def do_GET(self):
        self.request_body = b""
        self.answer(True)

    def do_HEAD(self):
        self.request_body = b""
        self.answer(False)

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        self.request_body = self.rfile.read(length) if length else b""

    def do_POST(self):
        self.read_body()
        self.answer(True)

    def do_PUT(self):
        self.read_body()
        self.answer(True)

    def do_DELETE(self):
        self.read_body()
        self.answer(True)

    def do_OPTIONS(self):
        self.read_body()
        self.answer(True)

    # Any other method, with its body.
    do_PATCH = do_POST
    do_PROPFIND = do_POST

    def answer(self, with_body):
        self.record()
        route = self.server.routes.get(self.path)
        if route is None:
            route = self.builtin()
        self.reply(route, with_body)

    def builtin(self):
        url = urlsplit(self.path)
        query = parse_qs(url.query)
        if url.path == "/__echo":
            return {"echoHeaders": True}
        if url.path.startswith("/__status/"):
            return {"status": int(url.path.rsplit("/", 1)[1]), "body": "status"}
        if url.path == "/__redirect":
            return {"status": 302, "headers": [["Location", query.get("to", ["/"])[0]]], "body": ""}
        root = self.server.options.root
        if root:
            full = os.path.realpath(os.path.join(root, url.path.lstrip("/")))
            if full.startswith(os.path.realpath(root) + os.sep) and os.path.isfile(full):
                return {"bodyFile": full}
        return {"status": 404, "body": "not found"}

    def reply(self, route, with_body):
        delay = route.get("delayMs", 0)
        if delay:
            time.sleep(delay / 1000.0)
        status = route.get("status", 200)
        etag = route.get("etag")
        modified = route.get("lastModified")
        if etag is not None and self.headers.get("If-None-Match") == etag:
            status = 304
        elif modified is not None and self.headers.get("If-Modified-Since") == modified:
            status = 304

        body = b""
        size = None
        if route.get("echoHeaders"):
            body = "".join("%s: %s\r\n" % (k, v) for k, v in self.headers.items()).encode("utf-8")
        elif "bodyFile" in route:
            with open(route["bodyFile"], "rb") as f:
                body = f.read()
        elif "bodySize" in route:
            size = int(route["bodySize"])
        elif "bodyHex" in route:
            body = bytes.fromhex(route["bodyHex"])
        else:
            body = route.get("body", "").encode("utf-8")
        if status == 304 or status < 200:
            body, size = b"", None
        length = size if size is not None else len(body)
        chunked = route.get("chunked", False) and status != 304

        self.send_response_only(status)
        names = set()
        for name, value in route.get("headers", []):
            self.send_header(name, value)
            names.add(name.lower())
        if "date" not in names:
            self.send_header("Date", self.date_time_string())
        if etag is not None and "etag" not in names:
            self.send_header("ETag", etag)
        if modified is not None and "last-modified" not in names:
            self.send_header("Last-Modified", modified)
        for raw in route.get("rawHeaders", []):
            self._headers_buffer.append((raw + "\r\n").encode("latin-1"))
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        elif status != 304:
            self.send_header("Content-Length", str(length))
        if route.get("close"):
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        if not with_body or status == 304:
            return
        try:
            self.write_body(body, size, chunked, route.get("chunkSize", 1024), route.get("slowMs", 0))
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    def write_body(self, body, size, chunked, chunk_size, slow_ms):
        def pieces():
            if size is None:
                step = chunk_size if (chunked or slow_ms) else max(len(body), 1)
                for i in range(0, len(body), step):
                    yield body[i:i + step]
            else:
                left = size
                step = chunk_size if (chunked or slow_ms) else len(PATTERN)
                while left > 0:
                    n = min(left, step, len(PATTERN))
                    yield PATTERN[:n]
                    left -= n

        first = True
        for piece in pieces():
            if slow_ms and not first:
                self.wfile.flush()
                time.sleep(slow_ms / 1000.0)
            first = False
            if chunked:
                self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
            else:
                self.wfile.write(piece)
        if chunked:
            self.wfile.write(b"0\r\n\r\n")
        self.wfile.flush()


def tls_context(options):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(options.cert, options.key)
    return context


def serve_http(options, tls):
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.options = options
    server.routes = Routes(options.routes)
    server.log_lock = threading.Lock()
    if tls:
        server.socket = tls_context(options).wrap_socket(server.socket, server_side=True)
    announce(server.server_address[1])
    server.serve_forever()


# --- WebSocket ----------------------------------------------------------------------------------------------------


def serve_ws(options, tls):
    import asyncio
    import random
    import websockets

    async def handler(ws, path=None):
        url = urlsplit(path if path is not None else ws.path)
        query = parse_qs(url.query)
        if url.path == "/bye":
            await ws.close(1000, "bye")
            return
        if url.path == "/send":
            # Sends the text of ?text= (repeated ?count= times), or one message of ?size= bytes, then echoes.
            if "size" in query:
                await ws.send("m" * int(query["size"][0]))
            else:
                for _ in range(int(query.get("count", ["1"])[0])):
                    await ws.send(query.get("text", [""])[0])
        if url.path == "/drop":
            # Echoes one message, then drops the connection without a close frame.
            message = await ws.recv()
            await ws.send(message)
            ws.transport.abort()
            return
        if url.path == "/close-after":
            message = await ws.recv()
            await ws.send(message)
            await ws.close(int(query.get("code", ["1000"])[0]), query.get("reason", [""])[0])
            return
        fragments = url.path == "/fragment"
        rng = random.Random(int(query.get("seed", ["1"])[0]))
        try:
            async for message in ws:
                if url.path == "/protocol":
                    await ws.send(ws.subprotocol or "")
                elif fragments and len(message) > 1:
                    # The message in 1 to 8 pieces at random cuts.
                    n = rng.randint(1, min(8, len(message)))
                    cuts = sorted(rng.sample(range(1, len(message)), n - 1)) if n > 1 else []
                    bounds = [0] + cuts + [len(message)]
                    await ws.send([message[a:b] for a, b in zip(bounds, bounds[1:])])
                else:
                    await ws.send(message)
        except websockets.ConnectionClosed:
            pass

    async def main():
        context = tls_context(options) if tls else None
        protocols = [p for p in (options.protocols or "").split(",") if p] or None
        async with websockets.serve(handler, "127.0.0.1", 0, ssl=context, subprotocols=protocols,
                                    max_size=None, max_queue=None, compression=None) as server:
            port = next(iter(server.sockets)).getsockname()[1]
            announce(port)
            await asyncio.Future()

    asyncio.run(main())


# --- TCP ----------------------------------------------------------------------------------------------------------


class EchoHandler(socketserver.BaseRequestHandler):
    def handle(self):
        sock = self.request
        if self.server.frames:
            # Two framed messages in one send, one split over three sends (inside its header too), an empty one.
            def frame(payload):
                return len(payload).to_bytes(4, "big") + payload

            sock.sendall(frame(b"first") + frame(b"second"))
            split = frame(b"split-message")
            for part in (split[:2], split[2:7], split[7:]):
                sock.sendall(part)
                time.sleep(0.02)
            sock.sendall(frame(b""))
        while True:
            try:
                data = sock.recv(65536)
            except OSError:
                return
            if not data:
                return
            sock.sendall(data)


class TcpServer(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def serve_tcp(options, frames):
    server = TcpServer(("127.0.0.1", 0), EchoHandler)
    server.frames = frames
    announce(server.server_address[1])
    server.serve_forever()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kind", choices=["http", "https", "ws", "wss", "tcp-echo", "tcp-frames"])
    parser.add_argument("--routes")
    parser.add_argument("--root")
    parser.add_argument("--log")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--protocols")
    parser.add_argument("--max-seconds", type=float, default=300)
    options = parser.parse_args()
    watchdog(options.max_seconds)
    if options.kind in ("http", "https"):
        serve_http(options, options.kind == "https")
    elif options.kind in ("ws", "wss"):
        serve_ws(options, options.kind == "wss")
    else:
        serve_tcp(options, options.kind == "tcp-frames")


if __name__ == "__main__":
    main()
