/*
 * Rewrites a script stack trace line by line so that its positions point into the source.
 * jsOnBacktrace drives it: with source maps on, it derives one map location from the first
 * position in brackets, and loadMap fetches that map through a cache in the thread's data. Lines
 * with a "?" then go to rewritePageLine, which needs no map; the others go through findSourceLine,
 * or stay as they are when there is no map.
 */
#include "core/script/page/ScriptBacktrace.h"

#include "core/helper/PageFileRule.h"
#include "core/helper/DataStreamMgr.h"
#include "core/helper/ThreadData.h"
#include "core/html/window/H5Window.h"

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

namespace script {

namespace {

std::atomic<bool> sSourceMapEnabled{false};

// The leading decimal integer of text (0 when none), clamped to the int range.
int readInt(const char* text) {
    // strtol stops at the first character that is no digit, so "12)" reads as 12; the clamps
    // matter where long is wider than int.
    const long v = std::strtol(text, nullptr, 10);
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return int(v);
}

size_t findLast(const stringT& s, char c, size_t end) {
    // i stays one above the index tested, so the unsigned counter ends at 0 without wrapping; end
    // itself is exclusive.
    for (size_t i = end; i > 0; --i)
        if (s[i - 1] == c)
            return i - 1;
    return stringT::npos;
}

std::shared_ptr<tovri::RevSourceMap> loadMap(JSContext* ctx, const tovri::Uri& location) {
    auto& cache = threadData()->mSourceMaps;
    auto it = cache.find(location.getFullText());
    // A hit and a fresh load both give the caller a map object of its own, apart from the cached
    // one. Failed loads are not cached, so the next trace tries again.
    if (it != cache.end())
        return std::make_shared<tovri::RevSourceMap>(*it->second);
    tovri::H5Window* window = tovri::H5Window::get(ctx);
    if (!window || !tovri::hf_pageMayRead(window->getId(), location))
        return nullptr;
    tovri::ObjectPtr<tovri::DataStream> data = window->getWindowDataStream()->loadData(location);
    if (!data)
        return nullptr;
    auto map = std::make_shared<tovri::RevSourceMap>();
    map->runString(stringT(data->getChars(), data->getLength()));
    cache[location.getFullText()] = std::make_shared<tovri::RevSourceMap>(*map);
    return map;
}

} // namespace

void setSourceMapEnabled(bool enabled) {
    sSourceMapEnabled.store(enabled);
}

bool sourceMapEnabled() {
    return sSourceMapEnabled.load();
}

stringT rewritePageLine(const stringT& line, size_t q) {
    stringT t = line;
    if (!t.empty() && t.back() == ')')
        t = stringT(t.c_str(), t.size() - 1);
    const size_t c = findLast(t, ':', t.size());
    const int lineNo = c == stringT::npos ? 0 : readInt(t.c_str() + c + 1);
    // A colon left of the "?" belongs to the path, so the query then runs to the end of the text.
    const size_t end = (c == stringT::npos || c < q) ? t.size() : c;
    std::map<stringT, stringT> params;
    const stringT query = q + 1 <= end ? stringT(t.c_str() + q + 1, unsigned(end - q - 1)) : stringT();
    std::vector<stringT> pieces;
    query.split("&", pieces);
    for (const stringT& piece : pieces) {
        std::vector<stringT> kv;
        piece.split("=", kv);
        if (kv.size() == 2)
            params[kv[0]] = kv[1];
    }
    auto value = [&](const char* key) {
        auto it = params.find(stringT(key));
        return it == params.end() ? stringT() : it->second;
    };
    long long n;
    stringT suffix;
    if (value("tag") == stringT("script")) {
        n = (long long)lineNo + readInt(value("line").c_str()) - 1;
    } else {
        n = lineNo;
        suffix = value("tag") + "." + value("event");
    }
    // A handler line without a number of its own falls back to the line parameter. So does a
    // script line whose sum is 0: no number and line=1 give 1.
    if (n == 0)
        n = readInt(value("line").c_str());
    return stringT(line.c_str(), unsigned(q)) + stringT::format(":%lld) %s", n, suffix.c_str());
}

char* jsOnBacktrace(JSContext* ctx, char* text) {
    if (!ctx) {
        tovri::memory::Free(text);
        return nullptr;
    }
    const stringT all(text ? text : "");
    std::shared_ptr<tovri::RevSourceMap> map;
    if (sourceMapEnabled()) {
        // One map serves the whole trace, chosen by its first bracketed position.
        tovri::Uri location = getSourceMapPath(all);
        map = loadMap(ctx, location);
    }
    std::vector<stringT> lines;
    all.split("\n", lines);
    stringT out;
    for (size_t i = 0; i < lines.size(); ++i) {
        const stringT& line = lines[i];
        const size_t q = line.find('?');
        stringT rewritten;
        if (q == stringT::npos)
            rewritten = map ? findSourceLine(*map, line) : line;
        else
            rewritten = rewritePageLine(line, q);
        if (i)
            out += "\n";
        out += rewritten;
    }
    return tovri::memory::StrDup(out.c_str());
}

// "f (app.js:10)" gives the inner text "(app.js:10", whose last colon is at 7; the six characters
// after the bracket plus ".map" make "app.js.map".
tovri::Uri getSourceMapPath(const stringT& text) {
    const size_t open = text.find('(');
    const size_t close = text.find(')');
    if (open == stringT::npos || close == stringT::npos)
        return tovri::Uri();
    const size_t stop = close < open ? text.size() : close;
    const stringT inner(text.c_str() + open, unsigned(stop - open));
    const size_t colon = findLast(inner, ':', inner.size());
    // A colon at index 1 would leave an empty path.
    if (colon == stringT::npos || colon < 2)
        return tovri::Uri();
    tovri::Uri uri(stringT(inner.c_str() + 1, unsigned(colon - 1)) + ".map");
    handleUri(uri);
    return uri;
}

void handleUri(tovri::Uri& uri) {
    if (uri.getKind() == tovri::Uri::kHttp)
        uri = tovri::Uri(stringT(uri.getFullText()));
    else
        uri = tovri::Uri(stringT(uri.getPath()));
}

stringT findSourceLine(const tovri::RevSourceMap& map, const stringT& line) {
    std::vector<stringT> parts;
    line.split(":", parts);
    stringT result;
    for (const stringT& part : parts) {
        const size_t paren = part.find(" (");
        if (paren != stringT::npos && paren >= 2)
            continue;
        const size_t close = part.find(')');
        if (close == stringT::npos || close < 1)
            continue;
        const int n = readInt(part.c_str());
        tovri::SourcePosition pos = map.find(n, 1);
        if (!pos.source.empty())
            result += pos.source;
        result += stringT::format("  at line:%d", pos.line);
    }
    return result;
}

} // namespace script
