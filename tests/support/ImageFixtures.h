#pragma once
// Encoded pictures and animations made at test time: animated GIFs, RGBA PNGs and Lottie documents.

#include <zlib.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace imagefixtures {

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes& out, unsigned v) {
    out.push_back(uint8_t(v & 0xFF));
    out.push_back(uint8_t(v >> 8));
}

// Frame pixels as indices into a 4-colour table, LZW-coded with a clear code after every two pixels so the codes
// stay 3 bits wide.
inline void putImageData(Bytes& out, const std::vector<uint8_t>& indices) {
    const unsigned kClear = 4, kEnd = 5;
    std::vector<unsigned> codes;
    for (size_t i = 0; i < indices.size(); ++i) {
        if (i % 2 == 0)
            codes.push_back(kClear);
        codes.push_back(indices[i]);
    }
    codes.push_back(kEnd);
    Bytes packed;
    unsigned bits = 0, nbits = 0;
    for (unsigned code : codes) {
        bits |= code << nbits;
        nbits += 3;
        while (nbits >= 8) {
            packed.push_back(uint8_t(bits & 0xFF));
            bits >>= 8;
            nbits -= 8;
        }
    }
    if (nbits > 0)
        packed.push_back(uint8_t(bits));
    out.push_back(2); // minimum code size
    // Sub-blocks of at most 255 bytes.
    for (size_t at = 0; at < packed.size(); at += 255) {
        const size_t n = std::min<size_t>(255, packed.size() - at);
        out.push_back(uint8_t(n));
        out.insert(out.end(), packed.begin() + long(at), packed.begin() + long(at + n));
    }
    out.push_back(0);
}

// An animated GIF of w × h pixels; each frame is one palette index and a delay in 1/100 s.
// Palette: 0 red, 1 green, 2 blue, 3 white.
inline Bytes makeGif(int w, int h, const std::vector<std::pair<uint8_t, unsigned>>& frames) {
    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    put16(out, unsigned(w));
    put16(out, unsigned(h));
    out.push_back(0x81); // global table of 4 colours
    out.push_back(0);
    out.push_back(0);
    const uint8_t palette[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    out.insert(out.end(), palette, palette + sizeof(palette));
    for (const auto& [index, delay] : frames) {
        const uint8_t gce[] = {0x21, 0xF9, 0x04, 0x04};
        out.insert(out.end(), gce, gce + 4);
        put16(out, delay);
        out.push_back(0);
        out.push_back(0);
        out.push_back(0x2C);
        put16(out, 0);
        put16(out, 0);
        put16(out, unsigned(w));
        put16(out, unsigned(h));
        out.push_back(0);
        putImageData(out, std::vector<uint8_t>(size_t(w * h), index));
    }
    out.push_back(0x3B);
    return out;
}

// A w × h RGBA PNG of one colour.
inline Bytes makePng(uint32_t w, uint32_t h, uint32_t rgba = 0xFF8000FF) {
    auto be32 = [](Bytes& out, uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            out.push_back(uint8_t((v >> s) & 0xff));
    };
    auto chunk = [&](Bytes& out, const char* type, const Bytes& data) {
        be32(out, uint32_t(data.size()));
        Bytes body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        out.insert(out.end(), body.begin(), body.end());
        be32(out, uint32_t(crc32(0, body.data(), uInt(body.size()))));
    };
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    be32(ihdr, w);
    be32(ihdr, h);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    chunk(png, "IHDR", ihdr);
    Bytes raw;
    for (uint32_t y = 0; y < h; ++y) {
        raw.push_back(0);
        for (uint32_t x = 0; x < w; ++x)
            for (int s = 24; s >= 0; s -= 8)
                raw.push_back(uint8_t(rgba >> s));
    }
    uLongf size = compressBound(uLong(raw.size()));
    Bytes packed(size);
    compress(packed.data(), &size, raw.data(), uLong(raw.size()));
    packed.resize(size);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", {});
    return png;
}

// A Lottie document of w × h with one layer: a rectangle filling the whole canvas in rgb (0..1), shown for frames
// [0, frames) at fps frames a second.
inline std::string makeLottie(int w, int h, int frames, double fps, const char* rgb = "0,0,1") {
    const std::string W = std::to_string(w), H = std::to_string(h), F = std::to_string(frames);
    return std::string("{\"v\":\"5.5.2\",\"fr\":") + std::to_string(fps) + ",\"ip\":0,\"op\":" + F + ",\"w\":" + W +
           ",\"h\":" + H +
           ",\"nm\":\"t\",\"ddd\":0,\"assets\":[],\"layers\":[{\"ddd\":0,\"ind\":1,\"ty\":4,"
           "\"nm\":\"box\",\"sr\":1,\"ks\":{\"o\":{\"a\":0,\"k\":100},\"r\":{\"a\":0,\"k\":0},\"p\":{\"a\":0,\"k\":[" +
           std::to_string(w / 2) + "," + std::to_string(h / 2) +
           ",0]},\"a\":{\"a\":0,\"k\":[0,0,0]},\"s\":{\"a\":0,\"k\":[100,100,100]}},\"ao\":0,\"shapes\":[{\"ty\":"
           "\"gr\",\"nm\":\"g\",\"it\":[{\"ty\":\"rc\",\"nm\":\"r\",\"d\":1,\"s\":{\"a\":0,\"k\":[" +
           W + "," + H +
           "]},\"p\":{\"a\":0,\"k\":[0,0]},\"r\":{\"a\":0,\"k\":0}},{\"ty\":\"fl\",\"nm\":\"fill\",\"c\":{\"a\":0,"
           "\"k\":[" +
           rgb +
           ",1]},\"o\":{\"a\":0,\"k\":100},\"r\":1},{\"ty\":\"tr\",\"p\":{\"a\":0,\"k\":[0,0]},\"a\":{\"a\":0,\"k\":"
           "[0,0]},\"s\":{\"a\":0,\"k\":[100,100]},\"r\":{\"a\":0,\"k\":0},\"o\":{\"a\":0,\"k\":100}}]}],\"ip\":0,"
           "\"op\":" +
           F + ",\"st\":0,\"bm\":0}]}";
}

} // namespace imagefixtures
