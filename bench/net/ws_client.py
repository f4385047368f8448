#!/usr/bin/env python3
"""The Python peer of the WebSocket benchmark: Debian's python3-websockets client against the same echo server.

usage: ws_client.py roundtrips URL COUNT   small text messages, one at a time; prints the seconds taken
       ws_client.py binary URL COUNT       1 MB binary messages, all sent then all received; prints the seconds
"""
import asyncio
import sys
import time

import websockets


async def run(mode, url, count):
    async with websockets.connect(url, max_size=None, compression=None) as ws:
        await ws.send("warm")
        await ws.recv()
        start = time.perf_counter()
        if mode == "roundtrips":
            for _ in range(count):
                await ws.send("ping")
                await ws.recv()
        else:
            payload = bytes(range(256)) * 4096

            async def sender():
                for _ in range(count):
                    await ws.send(payload)

            task = asyncio.create_task(sender())
            for _ in range(count):
                await ws.recv()
            await task
        return time.perf_counter() - start


if __name__ == "__main__":
    print("%.6f" % asyncio.run(run(sys.argv[1], sys.argv[2], int(sys.argv[3]))))
