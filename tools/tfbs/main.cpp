// tfbs: compiles script source into a compiled-script container.
#include "ScriptCompiler.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

int usage() {
    std::fprintf(stderr, "usage: tfbs [--module|--handler] [--trailer] [--source-text] [--name NAME] -o OUT INPUT\n"
                         "  compiles the script INPUT into a compiled-script container OUT\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    tfbs::ScriptCompileOptions options;
    std::string input, output, name;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!std::strcmp(a, "--module"))
            options.kind = tfbs::ScriptKind::Module;
        else if (!std::strcmp(a, "--handler"))
            options.kind = tfbs::ScriptKind::EventHandler;
        else if (!std::strcmp(a, "--trailer"))
            options.trailer = true;
        else if (!std::strcmp(a, "--source-text"))
            options.trailer = options.sourceText = true;
        else if (!std::strcmp(a, "--name") && i + 1 < argc)
            name = argv[++i];
        else if (!std::strcmp(a, "-o") && i + 1 < argc)
            output = argv[++i];
        else if (a[0] == '-' && a[1] != '\0')
            return usage();
        else if (input.empty())
            input = a;
        else
            return usage();
    }
    if (input.empty() || output.empty())
        return usage();
    std::ifstream in(input, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "tfbs: cannot read %s\n", input.c_str());
        return 1;
    }
    std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> container;
    std::string error;
    if (!tfbs::compileScript(source, name.empty() ? input : name, options, container, &error)) {
        std::fprintf(stderr, "tfbs: out of memory compiling %s\n", input.c_str());
        return 1;
    }
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(container.data()), std::streamsize(container.size()));
    if (!out) {
        std::fprintf(stderr, "tfbs: cannot write %s\n", output.c_str());
        return 1;
    }
    if (!error.empty()) {
        // The container holds the error record; the page loads it and reports the error.
        std::fprintf(stderr, "tfbs: %s: %s\n", input.c_str(), error.c_str());
        return 1;
    }
    return 0;
}
