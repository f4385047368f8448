// Parsing speed of a 1 MB document: HTML's parser (whole document, and as one innerHTML fragment) and the engine's
// earlier parser, best of ten runs each. Built and run beside Chromium's DOMParser by bench/html5/run.sh.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "core/html/parse/Html5Parser.h"

namespace {

std::string page(size_t bytes) {
    std::string body;
    // The size is checked before a whole item is added, so the body passes the target by less than
    // one item, and the wrapper comes on top. The running number gives each item its own id and
    // link.
    for (int n = 0; body.size() < bytes; ++n)
        body += "<div class=\"item\" id=\"i" + std::to_string(n) + "\"><h2>Title " + std::to_string(n) +
                "</h2><p>Some <b>bold</b> text &amp; <a href=\"/x?n=" + std::to_string(n) +
                "\">a link</a> and more words to read.</p><ul><li>one</li><li>two</li></ul></div>\n";
    return "<html><head><title>t</title></head><body>" + body + "</body></html>";
}

// Receives the parser's calls without building a tree, so its timings leave out the cost of nodes.
// The count covers opened elements and addText calls, and dropped elements are not subtracted.
class Counter : public tovri::html_parse::TreeBuilder {
public:
    size_t nodes = 0;
    // The handle is just the new count cast to a pointer. Counting up first makes it start at 1,
    // so it is never null, and it must not be dereferenced.
    void* openElement(utki::span<char const>, unsigned) override { return reinterpret_cast<void*>(++nodes); }
    void setAttribute(void*, utki::span<char const>, utki::span<char const>) override {}
    void addText(void*, utki::span<char const>, bool, unsigned) override { ++nodes; }
    void closeElement(void*, void*) override {}
    void dropElement(void*) override {}
};

// Keeps the shortest of the runs, since other load on the machine can only lengthen one. The start
// value merely has to exceed any real time.
template <class F> double bestMs(F f) {
    double best = 1e9;
    for (int i = 0; i < 10; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    const std::string text = page(1 << 20);
    if (argc > 1) {
        // Writes the document for the peer's run.
        if (FILE* f = fopen(argv[1], "wb")) {
            fwrite(text.data(), 1, text.size(), f);
            fclose(f);
        }
    }
    size_t nodes = 0;
    const double doc = bestMs([&] {
        Counter c;
        tovri::html_parse::parseHtml(text.data(), text.size(), c);
        nodes = c.nodes;
    });
    // Creating and deleting the nodes both fall inside the timed call, so compare this figure with
    // the earlier parser's, not with the counting runs.
    const double tree = bestMs([&] {
        tinystl::vector<tovri::html_parse::Node*, Qallocator> out;
        tovri::html_parse::parseHtmlNodes(text.data(), text.size(), out);
        for (auto* n : out)
            delete n;
    });
    tovri::html_parse::ParseOptions fragment;
    fragment.context = "div";
    const double frag = bestMs([&] {
        Counter c;
        tovri::html_parse::parseHtml(text.data(), text.size(), c, fragment);
    });
    const double old = bestMs([&] {
        tinystl::vector<tovri::html_parse::Node*, Qallocator> out;
        tinystl::stringT<Qallocator> error;
        // Takes no length, unlike the calls above; the generated text has no zero byte, so the
        // whole of it is still read.
        tovri::html_parse::parseInnerHTML(text.c_str(), out, error);
        for (auto* n : out)
            delete n;
    });
    std::printf("document of %zu bytes, %zu nodes\n", text.size(), nodes);
    std::printf("html parser, document:          %.1f ms\n", doc);
    std::printf("html parser, document to nodes: %.1f ms\n", tree);
    std::printf("html parser, innerHTML fragment: %.1f ms\n", frag);
    std::printf("earlier parser, to nodes:       %.1f ms\n", old);
    return 0;
}
