#!/usr/bin/env python3
"""Writes the media fuzzer's first seeds with the ffmpeg program (apt-get install ffmpeg): tiny films and sounds of
the kinds pages play. Each seed is one flag byte (see TovVideoFuzzHarness.h) followed by the file."""
import os
import subprocess
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
seeds = os.path.join(here, "seeds")

# (name, flag byte, ffmpeg arguments before the output file)
kinds = [
    ("ffv1.nut", 0x00, ["-f", "lavfi", "-i", "testsrc=size=16x8:rate=10:duration=0.3", "-c:v", "ffv1"]),
    ("mpeg4.mp4", 0x04, ["-f", "lavfi", "-i", "testsrc=size=32x16:rate=25:duration=0.2", "-c:v", "mpeg4"]),
    ("h264.mp4", 0x08, ["-f", "lavfi", "-i", "testsrc=size=32x16:rate=25:duration=0.2", "-c:v", "libx264",
                        "-pix_fmt", "yuv420p"]),
    ("film-sound.mkv", 0x02, ["-f", "lavfi", "-i", "testsrc=size=16x16:rate=10:duration=0.3", "-f", "lavfi", "-i",
                              "sine=frequency=440:sample_rate=8000:duration=0.3", "-c:v", "mjpeg", "-c:a",
                              "pcm_s16le"]),
    ("flv.flv", 0x10, ["-f", "lavfi", "-i", "testsrc=size=16x16:rate=10:duration=0.3", "-c:v", "flv1"]),
    ("anim.gif", 0x00, ["-f", "lavfi", "-i", "testsrc=size=8x8:rate=5:duration=0.6"]),
    ("tone.wav", 0x01, ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=0.2", "-c:a",
                        "pcm_s16le"]),
    ("tone.mp3", 0x05, ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=0.3", "-c:a",
                        "libmp3lame", "-b:a", "8k"]),
    ("tone.ogg", 0x09, ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=0.3", "-c:a",
                        "libvorbis"]),
    ("tone.flac", 0x13, ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=0.2"]),
    ("tone.aac", 0x01, ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=0.3", "-c:a", "aac"]),
]

os.makedirs(seeds, exist_ok=True)
with tempfile.TemporaryDirectory() as tmp:
    for name, flag, args in kinds:
        out = os.path.join(tmp, name)
        subprocess.run(["ffmpeg", "-v", "error", "-y"] + args + [out], check=True)
        with open(out, "rb") as f:
            body = f.read()
        with open(os.path.join(seeds, name), "wb") as f:
            f.write(bytes([flag]) + body)
        print(name, len(body))
