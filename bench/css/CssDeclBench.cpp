// Declaration-block parsing throughput: the lines of a corpus file, each one block, through H5Style::parse
// (shorthands expanded, names interned). Prints MB/s like the peer script.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/helper/NameString.h"
#include "core/html/css/H5Style.h"
#include "core/html/style/H5StyleSheet.h"

namespace {

// Times the engine's CSS parser on text loaded into memory beforehand, so that file reading stays
// out of the figures. Two files are parsed line by line as declaration blocks, and an optional
// third as a whole sheet. Each input is parsed in ten rounds and the fastest one gives the printed
// rate. The byte count covers non-empty lines without their newlines, which is exactly what the
// parser is given.
std::vector<std::string> readLines(const char* path, size_t& bytes) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    std::string line;
    bytes = 0;
    while (std::getline(in, line))
        if (!line.empty()) {
            bytes += line.size();
            lines.push_back(line);
        }
    return lines;
}

void run(const char* name, const char* path) {
    size_t bytes = 0;
    std::vector<std::string> lines = readLines(path, bytes);
    double best = 1e30;
    size_t entries = 0;
    for (int round = 0; round < 10; ++round) {
        auto t0 = std::chrono::steady_clock::now();
        entries = 0;
        for (const auto& l : lines) {
            tovri::H5Style style;
            style.parse(l.c_str(), "http://host/");
            entries += style.size();
        }
        double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // Keeping the shortest round drops those slowed by other activity or by first-time work
        // such as interning new names.
        best = dt < best ? dt : best;
    }
    printf("H5Style   %-22s %.3f MB  %.1f MB/s  (%zu entries per round)\n", name, bytes / 1e6, bytes / 1e6 / best,
           entries);
}

// A whole sheet through H5StyleSheet::parseStyleSheet and the sort.
void runSheet(const char* path) {
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t rules = 0;
    // Every closing brace counts as a rule, so an @media block around two rules counts as 3.
    for (char c : text)
        rules += c == '}';
    double best = 1e30;
    size_t selectors = 0;
    for (int round = 0; round < 10; ++round) {
        auto t0 = std::chrono::steady_clock::now();
        tovri::H5StyleSheet sheet;
        tovri::ObjectPtr<tovri::H5MediaQueryList> none;
        sheet.parseStyleSheet(text.c_str(), "http://host/", nullptr, none);
        sheet.sortSelectors();
        selectors = sheet.selectors.size();
        // Taken before the sheet goes out of scope, so parsing and sorting are timed but the
        // sheet's destruction is not.
        double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best = dt < best ? dt : best;
    }
    printf("H5Style   %-22s %.3f MB  %.1f MB/s  %.0f rules/s  (%zu selectors)\n", "style sheet", text.size() / 1e6,
           text.size() / 1e6 / best, rules / best, selectors);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s sheet_decls.txt inline_styles.txt\n", argv[0]);
        return 2;
    }
    // The name table is set up before the first parse, since parsing interns property names.
    tovri::NameString::init();
    run("sheet declarations", argv[1]);
    run("10,000 inline styles", argv[2]);
    if (argc > 3)
        runSheet(argv[3]);
    return 0;
}
