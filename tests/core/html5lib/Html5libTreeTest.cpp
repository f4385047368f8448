// The html5lib tree-construction tests: each input parsed as a document (or as a context element's fragment)
// and printed in the tests' format must equal the expected tree. The tests the parser is known to fail are listed
// below, so that a new failure (or a mended one) shows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/html/parse/Html5Parser.h"

namespace {

using tovri::html_parse::Node;

// Each data file name is appended directly to this string, so the trailing slash has to stay.
const std::string kDataDir = std::string(TW_TEST_SOURCE_DIR) + "/data/";

// One test of a data file. An empty fragment means the input is parsed as a whole document; index
// counts from 0 within the file and forms part of the id in the known-failures list; document
// holds the expected tree without trailing newlines.
struct Case {
    std::string file;
    int index = 0;
    std::string data;
    std::string fragment;
    bool scriptOn = false;
    std::string document;
};

// The 9-character prefix and 4-character suffix added here are cut off again by the tree test when
// it builds its ids, so a change to either must be made in both places.
std::vector<std::string> datFiles() {
    static const char* const kFiles[] = {"adoption01",
                                         "adoption02",
                                         "comments01",
                                         "doctype01",
                                         "entities01",
                                         "entities02",
                                         "inbody01",
                                         "innerHTML_adoption01",
                                         "innerHTML_math",
                                         "innerHTML_tests4",
                                         "innerHTML_tests7",
                                         "innerHTML_tests_innerHTML_1",
                                         "isindex",
                                         "main-element",
                                         "namespace-sensitivity",
                                         "pending-spec-changes-plain-text-unsafe",
                                         "plain-text-unsafe",
                                         "ruby",
                                         "scripted_adoption01",
                                         "scripted_ark",
                                         "tables01",
                                         "tests10",
                                         "tests11",
                                         "tests14",
                                         "tests15",
                                         "tests17",
                                         "tests18",
                                         "tests2",
                                         "tests20",
                                         "tests22",
                                         "tests23",
                                         "tests25",
                                         "tests26",
                                         "tests5",
                                         "tests6",
                                         "tests8",
                                         "tests9",
                                         "webkit01",
                                         "webkit02"};
    std::vector<std::string> out;
    for (const char* f : kFiles)
        out.push_back(std::string("html5lib_") + f + ".dat");
    return out;
}

// Splits the whole file into lines first, then walks them with a current test and a current
// section. A file that can't be opened reads as empty text and gives no cases, which the caller
// treats as a failure.
std::vector<Case> readCases(const std::string& file) {
    // Binary mode keeps the bytes as they are, since carriage returns in a test's input matter to
    // the parser.
    std::ifstream in(kDataDir + file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    std::vector<Case> cases;
    // Sections start at lines that are exactly their name; a test starts at "#data".
    std::vector<std::string> lines;
    size_t at = 0;
    // A final newline adds no empty line: "a\nb" and "a\nb\n" both give the two lines a and b.
    while (at <= text.size()) {
        const size_t nl = text.find('\n', at);
        if (nl == std::string::npos) {
            if (at < text.size())
                lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    // Points into the cases vector, so it is invalid as soon as emplace_back reallocates. It is
    // therefore set again right after each insertion, and the previous test is flushed before it.
    Case* c = nullptr;
    std::string section;
    std::vector<std::string> body;
    // Stores the lines gathered so far in the field of the section that has just ended. Sections
    // without a field here, such as "#errors", are gathered too, but dropped by the clear at the
    // end.
    auto flush = [&] {
        if (!c)
            return;
        std::string joined;
        // Newlines go between lines only, so input a, empty, b becomes "a\n\nb", and a section
        // with a single empty line becomes the empty string.
        for (size_t i = 0; i < body.size(); ++i)
            joined += (i ? "\n" : "") + body[i];
        if (section == "#data")
            c->data = joined;
        else if (section == "#document-fragment")
            c->fragment = joined;
        else if (section == "#document") {
            // The blank line that separates tests is not part of the tree.
            while (!joined.empty() && joined.back() == '\n')
                joined.pop_back();
            c->document = joined;
        }
        body.clear();
    };
    for (const std::string& line : lines) {
        if (line == "#data") {
            flush();
            cases.emplace_back();
            c = &cases.back();
            c->file = file;
            c->index = int(cases.size()) - 1;
            // Section names count only after the first "#data"; anything before it is ignored
            // because there is no test to put it in.
            section = line;
        } else if (c && (line == "#errors" || line == "#document-fragment" || line == "#document" ||
                         line == "#script-on" || line == "#script-off" || line == "#new-errors")) {
            flush();
            section = line;
            if (line == "#script-on")
                c->scriptOn = true;
        } else if (c) {
            body.push_back(line);
        }
    }
    // The last test has no header after it to end its tree, so it is stored here.
    flush();
    return cases;
}

// Declared ahead because printNode and print call each other to walk the tree.
void print(const std::vector<Node*>& nodes, int depth, std::string& out);

// Appends a node and its descendants, one entry per line: "| ", two spaces for each level, then
// the node. Text x at depth 1 comes out as a bar, three spaces and "x" in quotes.
void printNode(const Node* n, int depth, std::string& out) {
    const std::string indent = "| " + std::string(size_t(depth) * 2, ' ');
    if (n->isElement()) {
        const std::string name(n->name.c_str(), n->name.size());
        out += indent + "<" + (n->ns == 1 ? "svg " : n->ns == 2 ? "math " : "") + name + ">\n";
        std::vector<std::pair<std::string, std::string>> attrs;
        for (const auto& kv : n->attributes) {
            std::string an(kv.first.c_str(), kv.first.size());
            // On elements outside the HTML namespace the colon after a known prefix becomes a
            // space: for "xlink:href" the prefix has 6 characters, so index 5 is overwritten and
            // "xlink href" is printed. HTML elements keep the colon.
            if (n->ns != 0) {
                for (const char* prefix : {"xlink:", "xml:", "xmlns:"})
                    if (an.compare(0, strlen(prefix), prefix) == 0)
                        an[strlen(prefix) - 1] = ' ';
            }
            attrs.emplace_back(an, std::string(kv.second.c_str(), kv.second.size()));
        }
        // Sorting by the printed name makes the result independent of the order in the source; it
        // must follow the prefix rewriting, which changes how names compare.
        std::sort(attrs.begin(), attrs.end());
        for (const auto& [k, v] : attrs)
            out += indent + "  " + k + "=\"" + v + "\"\n";
        std::vector<Node*> children(n->children.begin(), n->children.end());
        // The parser's tree holds a template's contents as ordinary children, while the expected
        // format puts them under a "content" line, hence two levels deeper instead of one.
        if (n->ns == 0 && name == "template") {
            out += indent + "  content\n";
            print(children, depth + 2, out);
        } else {
            print(children, depth + 1, out);
        }
    } else if (n->isComment()) {
        out += indent + "<!-- " + std::string(n->text.c_str(), n->text.size()) + " -->\n";
    } else {
        // Any node that is neither element nor comment is printed as text. Its newlines are not
        // escaped, so one text node can span several output lines.
        out += indent + "\"" + std::string(n->text.c_str(), n->text.size()) + "\"\n";
    }
}

void print(const std::vector<Node*>& nodes, int depth, std::string& out) {
    for (const Node* n : nodes)
        printNode(n, depth, out);
}

// Runs one case and returns its tree in the same form as Case::document, so that the two can be
// compared as plain strings.
std::string parseAndPrint(const Case& c) {
    tovri::html_parse::ParseOptions options;
    std::string context;
    if (!c.fragment.empty()) {
        context = c.fragment;
        // The comparison includes the space, so "svg path" selects the SVG namespace with context
        // "path", while a bare "svg" is passed on as the element name in the default namespace.
        if (context.compare(0, 4, "svg ") == 0) {
            options.contextNamespace = tovri::html_parse::kNamespaceSvg;
            context = context.substr(4);
        } else if (context.compare(0, 5, "math ") == 0) {
            options.contextNamespace = tovri::html_parse::kNamespaceMathMl;
            context = context.substr(5);
        }
        // Only a pointer is stored, so it is taken after the prefix has been cut off, and context
        // is declared outside this block to outlive the parse.
        options.context = context.c_str();
    }
    tinystl::vector<Node*, Qallocator> nodes;
    const tovri::html_parse::ParseResult r =
        tovri::html_parse::parseHtmlNodes(c.data.data(), c.data.size(), nodes, options);
    std::string out;
    // The doctype comes in the parse result and not as a node, so its line is written here, before
    // the tree.
    if (c.fragment.empty() && r.doctype.present) {
        out += "| <!DOCTYPE " + r.doctype.name;
        // The identifiers are printed as a pair when either is set, the missing one as empty
        // quotes; with neither, only the name appears.
        if (!r.doctype.publicId.empty() || !r.doctype.systemId.empty())
            out += " \"" + r.doctype.publicId + "\" \"" + r.doctype.systemId + "\"";
        out += ">\n";
    }
    std::vector<Node*> top(nodes.begin(), nodes.end());
    print(top, 0, out);
    // The caller owns the top-level nodes, and they can go only after printing, because top holds
    // the same pointers.
    for (Node* n : nodes)
        delete n;
    // Each printed entry ends in a newline, but the expected tree has none at its end. An empty
    // result has nothing to remove.
    if (!out.empty())
        out.pop_back();
    return out;
}

// The tests the parser fails, as "file:index" (index from 0 within the file).
const std::set<std::string>& knownFailures() {
    // The included file supplies the set's elements as string literals, in the form of the ids
    // built in the test below.
    static const std::set<std::string> kKnown = {
#include "KnownFailures.inc"
    };
    return kKnown;
}

// Fails in both directions: on a failure that is not listed, and on a listed test that now passes,
// so the list has to match the parser exactly.
TEST(Html5libTree, TreesEqualTheExpectedOnesButForTheKnownFailures) {
    size_t total = 0, passed = 0;
    std::vector<std::string> newFailures, mended;
    for (const std::string& file : datFiles()) {
        const std::vector<Case> cases = readCases(file);
        // Without this a missing or misnamed file would add no cases and go unnoticed.
        ASSERT_FALSE(cases.empty()) << file;
        for (const Case& c : cases) {
            ++total;
            // For "html5lib_tests2.dat", 19 characters long, this takes 6 characters from position
            // 9 and gives "tests2:0" for the first case.
            const std::string id = file.substr(9, file.size() - 13) + ":" + std::to_string(c.index);
            const bool ok = parseAndPrint(c) == c.document;
            passed += ok;
            const bool known = knownFailures().count(id) != 0;
            if (!ok && !known)
                newFailures.push_back(id + "\n#data\n" + c.data + "\n#got\n" + parseAndPrint(c) + "\n#expected\n" +
                                      c.document);
            if (ok && known)
                mended.push_back(id);
        }
    }
    std::string report;
    for (const std::string& f : newFailures)
        report += f + "\n\n";
    EXPECT_TRUE(newFailures.empty()) << newFailures.size() << " new failures:\n" << report;
    std::string m;
    for (const std::string& f : mended)
        m += "\"" + f + "\", ";
    EXPECT_TRUE(mended.empty()) << "passing now, drop from KnownFailures.inc: " << m;
    // Limits how far the known-failures list can grow: of 1000 tests at least 990 must pass.
    // Multiplying both sides avoids integer division.
    EXPECT_GE(passed * 100, total * 99) << passed << " of " << total;
    std::printf("html5lib tree construction: %zu of %zu pass\n", passed, total);
}

// Fragment parsing takes the context element's rules.
TEST(Html5libTree, FragmentsFollowTheirContextElement) {
    // The same cell markup shows the effect of the context: under "tr" the cell is kept, under
    // "td" and "div" its tags vanish and only text remains. In "title" and "textarea" tags stay
    // literal text, yet "&amp;" is still decoded.
    struct Row {
        const char* context;
        const char* html;
        const char* tree;
    } rows[] = {
        {"td", "<td>x</td>y", "| \"xy\""},
        {"tr", "<td>x", "| <td>\n|   \"x\""},
        {"div", "<td>x", "| \"x\""},
        {"title", "<b>x</b>", "| \"<b>x</b>\""},
        {"textarea", "<p>a&amp;b", "| \"<p>a&b\""},
        {"select", "<option>a<option>b", "| <option>\n|   \"a\"\n| <option>\n|   \"b\""},
        {"my-element", "<p>a<p>b", "| <p>\n|   \"a\"\n| <p>\n|   \"b\""},
    };
    for (const Row& r : rows) {
        // A non-empty fragment is what sends the case down the fragment path; the expected tree
        // comes from the row, so document stays empty.
        Case c;
        c.data = r.html;
        c.fragment = r.context;
        EXPECT_EQ(parseAndPrint(c), r.tree) << r.context << " " << r.html;
    }
}

} // namespace
