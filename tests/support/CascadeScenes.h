/*
 * Builds a random element tree and style sheet from a seed, then writes the tree as HTML.
 * makeScene grows the tree first and the rules second, because the id selectors need the number of
 * ids handed out. One Rng passes through every generating step, so an added or removed draw
 * changes all that follows it for the same seed. The HTML holds only the body's children; the
 * caller places the css itself.
 */
#pragma once
// Generated element trees (no text nodes) with generated style sheets, shared by the cascade's Chromium comparison
// and its benchmarks. Each rule sets the properties it names to its own 1-based number, so the computed value tells
// which rule won.

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace cascadescenes {

struct Node {
    std::string tag;
    std::vector<std::pair<std::string, std::string>> attrs;
    std::vector<Node> children;
};

struct Scene {
    std::vector<Node> top; // children of the body
    std::string css;
};

class Rng {
public:
    explicit Rng(uint32_t seed) : mGen(seed) {}
    // Takes a plain remainder because the standard fixes the output of mt19937 but not that of
    // uniform_int_distribution. n must be positive.
    int pick(int n) { return int(mGen() % uint32_t(n)); }
    bool chance(int percent) { return pick(100) < percent; }

private:
    std::mt19937 mGen;
};

// Tags that an HTML parser nests as written.
inline const char* const* tags() {
    static const char* const kTags[] = {"div", "section", "span", "em", "article"};
    return kTags;
}
// Must equal the length of kTags, since pick(kTagCount) indexes it.
constexpr int kTagCount = 5;

inline void fillNode(Rng& rng, Node& n, int& ids) {
    n.tag = tags()[rng.pick(kTagCount)];
    static const char* const kClasses[] = {"a", "b", "c", "d"};
    std::string cls;
    int first = -1;
    for (int k = rng.pick(3); k > 0; --k) {
        int c = rng.pick(4);
        // At most two classes are drawn, and a repeat is dropped: draws 1 and 3 give "b d", draws
        // 2 and 2 give just "c".
        if (c == first)
            continue;
        first = c;
        cls += (cls.empty() ? "" : " ");
        cls += kClasses[c];
    }
    if (!cls.empty())
        n.attrs.push_back({"class", cls});
    if (rng.chance(20))
        n.attrs.push_back({"id", "i" + std::to_string(ids++)});
    static const char* const kTitles[] = {"x", "x y", "en", "en-us", "ab", "yab"};
    if (rng.chance(30))
        n.attrs.push_back({"title", kTitles[rng.pick(6)]});
}

// budget is shared by the whole tree and spent depth first, so an early branch can leave nothing
// for later ones. Top nodes come in with depth 1, which limits nesting to five levels.
inline void grow(Rng& rng, Node& n, int depth, int& budget, int& ids) {
    if (depth >= 5)
        return;
    for (int k = rng.pick(4); k > 0 && budget > 0; --k) {
        Node c;
        fillNode(rng, c, ids);
        --budget;
        grow(rng, c, depth + 1, budget, ids);
        n.children.push_back(std::move(c));
    }
}

inline std::string compound(Rng& rng, int ids) {
    static const char* const kSimple[] = {
        ".a", ".b", ".c", ".d", "#i", "[title]", "[title=x]", "[title~=x]", "[title|=en]", "[title^=a]",
        "[title$=b]", "[title*=y]", ":first-child", ":last-child", ":nth-child(2n+1)", ":nth-child(-n+2)",
        ":nth-of-type(2)", ":only-child", ":not(.a)", ":nth-last-child(2)", ":first-of-type", ":last-of-type",
        ":only-of-type", ":nth-last-of-type(1)"};
    constexpr int kSimpleCount = int(sizeof(kSimple) / sizeof(kSimple[0]));
    std::string out;
    // The tag or "*" has to lead, as CSS allows a type selector only at the start of a compound.
    if (rng.chance(50))
        out = rng.chance(15) ? "*" : tags()[rng.pick(kTagCount)];
    int simples = rng.pick(3);
    // Without this the compound could be empty and the selector invalid.
    if (out.empty() && simples == 0)
        simples = 1;
    for (int k = 0; k < simples; ++k) {
        std::string s = kSimple[rng.pick(kSimpleCount)];
        if (s == "#i")
            s += std::to_string(rng.pick(ids > 0 ? ids : 1));
        out += s;
    }
    return out;
}

// A positive elements is an upper limit, as the random growth may stop before the budget is spent;
// a positive rules is exact. Zero draws 5 to 25 elements or 6 to 18 rules.
inline Scene makeScene(uint32_t seed, int elements = 0, int rules = 0) {
    Rng rng(seed);
    Scene scene;
    int budget = elements > 0 ? elements : 5 + rng.pick(21);
    int ids = 0;
    for (int k = 1 + rng.pick(3); k > 0 && budget > 0; --k) {
        Node n;
        fillNode(rng, n, ids);
        --budget;
        grow(rng, n, 1, budget, ids);
        scene.top.push_back(std::move(n));
    }
    static const char* const kCombinators[] = {" ", " > ", " + ", " ~ "};
    static const char* const kProps[] = {"order", "flex-grow", "column-count"};
    const int ruleCount = rules > 0 ? rules : 6 + rng.pick(13);
    for (int r = 1; r <= ruleCount; ++r) {
        std::string sel = compound(rng, ids);
        // Adds up to two compounds on the left, so the first one stays the subject: ".a" may
        // become "div > .a", then "em div > .a".
        for (int k = rng.pick(3); k > 0; --k)
            sel = compound(rng, ids) + kCombinators[rng.pick(4)] + sel;
        scene.css += sel + " {";
        // A mask of 1 to 7 names at least one property: rule 4 with mask 5 sets order and
        // column-count to 4. Each declaration draws its own !important.
        int mask = 1 + rng.pick(7);
        for (int p = 0; p < 3; ++p)
            if (mask & (1 << p))
                scene.css += std::string(" ") + kProps[p] + ": " + std::to_string(r) +
                             (rng.chance(12) ? " !important" : "") + ";";
        scene.css += " }\n";
    }
    return scene;
}

// Values go out unescaped, which works because the generated ones hold no quotes or ampersands.
inline void appendHtml(const Node& n, std::string& out) {
    out += "<" + n.tag;
    for (const auto& [name, value] : n.attrs)
        out += " " + name + "=\"" + value + "\"";
    out += ">";
    for (const auto& c : n.children)
        appendHtml(c, out);
    out += "</" + n.tag + ">";
}

inline std::string toHtml(const Scene& scene) {
    std::string out;
    for (const auto& n : scene.top)
        appendHtml(n, out);
    return out;
}

} // namespace cascadescenes
