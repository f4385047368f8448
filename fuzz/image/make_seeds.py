#!/usr/bin/python3
"""Writes the image fuzzers' seeds: one small picture of every format the image kit reads.
PNG, JPEG, GIF, BMP, TGA and PNM come from Pillow (python3-pil); PSD, PIC and HDR are written by hand."""
import io
import os
import struct
import sys

from PIL import Image

out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "seeds")
os.makedirs(out, exist_ok=True)


def picture(mode, w=8, h=6):
    img = Image.new("RGBA", (w, h))
    img.putdata([(x * 30 % 256, y * 40 % 256, (x + y) * 20 % 256, 255 - x * 10) for y in range(h) for x in range(w)])
    return img.convert(mode)


def save(name, img, fmt, **kw):
    buf = io.BytesIO()
    img.save(buf, fmt, **kw)
    write(name, buf.getvalue())


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


save("png_rgba", picture("RGBA"), "PNG")
save("png_grey", picture("L"), "PNG")
save("png_palette", picture("P"), "PNG")
save("png_interlaced", picture("RGB"), "PNG", interlace=1)
save("jpeg_baseline", picture("RGB", 16, 16), "JPEG", quality=50)
save("jpeg_progressive", picture("RGB", 16, 16), "JPEG", quality=50, progressive=True)
save("jpeg_grey", picture("L", 9, 7), "JPEG")
save("jpeg_subsampled", picture("RGB", 17, 9), "JPEG", subsampling=2)
buf = io.BytesIO()
picture("RGB", 8, 8).save(buf, "JPEG", quality=40)
write("jpeg_fill_bytes", b"\xff\xff\xff" + buf.getvalue())  # fill bytes before the start marker
save("gif_still", picture("P"), "GIF")
frames = [picture("P", 6, 4), picture("P", 6, 4).rotate(180)]
buf = io.BytesIO()
frames[0].save(buf, "GIF", save_all=True, append_images=frames[1:], duration=40, loop=0)
write("gif_anim", buf.getvalue())
save("bmp_rgb", picture("RGB"), "BMP")
save("bmp_palette", picture("P"), "BMP")
save("tga_rgba", picture("RGBA"), "TGA")
save("tga_rle", picture("RGB"), "TGA", compression="tga_rle")
save("pnm_ppm", picture("RGB"), "PPM")
save("pnm_pgm", picture("L"), "PPM")
write("pnm_pgm16", b"P5\n4 3\n65535\n" + b"".join(struct.pack(">H", i * 5000) for i in range(12)))


def psd(w, h, compressed):
    head = b"8BPS" + struct.pack(">HxxxxxxHIIHH", 1, 3, h, w, 8, 3)
    head += struct.pack(">III", 0, 0, 0)  # colour mode data, resources, layers
    planes = [bytes((c * 60 + i * 7) % 256 for i in range(w * h)) for c in range(3)]
    if not compressed:
        return head + struct.pack(">H", 0) + b"".join(planes)
    rows = []
    for p in planes:
        for y in range(h):
            row = p[y * w:(y + 1) * w]
            rows.append(bytes([len(row) - 1]) + row)  # one literal run per row
    return head + struct.pack(">H", 1) + b"".join(struct.pack(">H", len(r)) for r in rows) + b"".join(rows)


write("psd_raw", psd(5, 3, False))
write("psd_rle", psd(5, 3, True))


def pic(w, h):
    head = struct.pack(">I", 0x5380F634) + b"\0" * 84 + b"PICT" + struct.pack(">HHfHH", w, h, 1.0, 3, 0)
    # two channel packets: RGB uncompressed (chained), then alpha as mixed runs
    head += bytes([1, 8, 0, 0x80 | 0x40 | 0x20]) + bytes([0, 8, 2, 0x10])
    body = b""
    for y in range(h):
        body += bytes((x * 40 + y * 9 + c * 70) % 256 for x in range(w) for c in range(3))
        body += bytes([127 + w, 200 + y])  # one run of w alpha values
    return head + body


write("pic_mixed", pic(4, 3))


def hdr(w, h, rle):
    head = b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n" + f"-Y {h} +X {w}\n".encode()
    if not rle:
        return head + bytes((i * 13) % 256 for i in range(w * h * 4))
    body = b""
    for y in range(h):
        body += bytes([2, 2, w >> 8, w & 255])
        for c in range(4):
            body += bytes([128 + w, 100 + c * 20 + y])  # one run per component
    return head + body


write("hdr_flat", hdr(4, 2, False))
write("hdr_rle", hdr(8, 2, True))


# Hostile files: small headers claiming huge pictures, and inputs that used to hang or overflow stb_image.
write("hostile_hdr_rle_zero_count", b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 8\n" + bytes([2, 2, 0, 8]))


def jpeg_with_big_table():
    base = open(os.path.join(out, "jpeg_grey"), "rb").read()
    dht = bytes([0xFF, 0xC4]) + struct.pack(">H", 2 + 17 + 16 * 255) + bytes([0x00]) + bytes([255] * 16)
    dht += bytes(i % 256 for i in range(16 * 255))
    return b"\xff" + base[:2] + dht + base[2:]  # a fill byte first, then the start marker


write("hostile_jpeg_fill_byte_huffman_table", jpeg_with_big_table())
tga = struct.pack("<BBBHHBHHHHBB", 0, 0, 10, 0, 0, 0, 0, 0, 11522, 4107, 24, 0)
write("hostile_tga_claims_11522x4107", tga + bytes([0xFF, 1, 2, 3]) * 4 + b"\0")


def jpeg_claims(w, h):
    base = bytearray(open(os.path.join(out, "jpeg_baseline"), "rb").read())
    sof = base.index(b"\xff\xc0")
    base[sof + 5:sof + 9] = struct.pack(">HH", h, w)
    return bytes(base)


write("hostile_jpeg_claims_8192x8192", jpeg_claims(8192, 8192))
gif = b"GIF89a" + struct.pack("<HHBBB", 8192, 8192, 0x80, 0, 0) + bytes([0, 0, 0, 255, 255, 255])
gif += b"\x2c" + struct.pack("<HHHHB", 0, 0, 8192, 8192, 0) + bytes([2, 2, 0x44, 0x01, 0]) + b"\x3b"
write("hostile_gif_canvas_8192x8192", gif)


def png_claims(w, h):
    import zlib
    base = bytearray(open(os.path.join(out, "png_rgba"), "rb").read())
    base[16:24] = struct.pack(">II", w, h)
    base[29:33] = struct.pack(">I", zlib.crc32(bytes(base[12:29])))
    return bytes(base)


write("hostile_png_claims_8192x8192", png_claims(8192, 8192))
