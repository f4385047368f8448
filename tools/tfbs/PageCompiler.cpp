#include "PageCompiler.h"
#include "PageMode.h"

#include "Document_generated.h"
#include "core/html/parse/HtmlParse.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sys/stat.h>
#include <unordered_map>

namespace tfbs {
namespace {

namespace fb = tovri::fbsgen;
using tovri::html_parse::Node;

// The marker that the first child record of a script element carries beside its compiled code.
constexpr const char* kScriptMarker = "TOV1";

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

std::string lowered(const char* s, size_t n) {
    std::string r(s, n);
    for (char& c : r)
        c = lower(c);
    return r;
}

bool startsWithNoCase(std::string_view text, size_t at, std::string_view word) {
    if (text.size() - at < word.size())
        return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (lower(text[at + i]) != word[i])
            return false;
    return true;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

int linesIn(std::string_view text) {
    int n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}

// Script and style contents are raw text, as in HTML: they are taken out before the markup is parsed (only their
// newlines stay, so that line numbers hold) and given back to their elements in document order.
struct RawTexts {
    std::vector<std::string> texts;
    size_t next = 0;
};

std::string takeRawTexts(std::string_view in, RawTexts& raw) {
    std::string out;
    out.reserve(in.size());
    size_t i = 0;
    // A document type declaration is not markup the engine's parser reads.
    size_t start = 0;
    if (in.substr(0, 3) == "\xEF\xBB\xBF")
        start = i = 3;
    while (i < in.size() && isSpace(in[i]))
        ++i;
    size_t doctypeEnd = 0;
    if (startsWithNoCase(in, i, "<!doctype")) {
        const size_t gt = in.find('>', i);
        if (gt != std::string_view::npos)
            doctypeEnd = gt + 1;
    } else if (size_t at = 0; findHtmlDoctype(in, at, doctypeEnd)) {
        i = at; // after comments
    }
    if (doctypeEnd != 0) {
        out.append(in.substr(start, i - start));
        for (size_t k = i; k < doctypeEnd; ++k)
            out += in[k] == '\n' ? '\n' : ' ';
        start = doctypeEnd;
    }
    i = start;
    while (i < in.size()) {
        const size_t lt = in.find('<', i);
        if (lt == std::string_view::npos)
            break;
        if (in.compare(lt, 4, "<!--") == 0) {
            const size_t end = in.find("-->", lt + 4);
            i = end == std::string_view::npos ? in.size() : end + 3;
            continue;
        }
        const char* tag = startsWithNoCase(in, lt + 1, "script")  ? "script"
                          : startsWithNoCase(in, lt + 1, "style") ? "style"
                                                                  : nullptr;
        const size_t afterName = lt + 1 + (tag ? strlen(tag) : 0);
        if (!tag || afterName >= in.size() ||
            !(isSpace(in[afterName]) || in[afterName] == '>' || in[afterName] == '/')) {
            i = lt + 1;
            continue;
        }
        // The end of the start tag, quotes respected.
        size_t k = afterName;
        char quote = 0;
        for (; k < in.size(); ++k) {
            if (quote) {
                if (in[k] == quote)
                    quote = 0;
            } else if (in[k] == '"' || in[k] == '\'') {
                quote = in[k];
            } else if (in[k] == '>') {
                break;
            }
        }
        if (k >= in.size())
            break;
        // Every start tag gets an entry (empty without content), so that entries and elements pair up in order.
        if (in[k - 1] == '/') {
            raw.texts.emplace_back();
            i = k + 1;
            continue;
        }
        const size_t contentStart = k + 1;
        size_t end = contentStart;
        for (;;) {
            end = in.find("</", end);
            if (end == std::string_view::npos)
                break;
            const size_t after = end + 2 + strlen(tag);
            if (startsWithNoCase(in, end + 2, tag) && after < in.size() && (isSpace(in[after]) || in[after] == '>'))
                break;
            end += 2;
        }
        if (end == std::string_view::npos) {
            raw.texts.emplace_back();
            i = contentStart;
            continue;
        }
        out.append(in.substr(start, contentStart - start));
        const std::string_view content = in.substr(contentStart, end - contentStart);
        out.append(size_t(linesIn(content)), '\n');
        raw.texts.emplace_back(content);
        start = i = end;
    }
    out.append(in.substr(start));
    return out;
}

// The engine's parser with messages that name the tags of a mismatch.
class PageParser : public tovri::html_parse::Parser {
protected:
    void onUnmatchedEndTag(utki::span<char const> open, unsigned line, utki::span<char const> name) override {
        const std::string tag(open.data(), open.size());
        const std::string message = "missing end tag </" + tag + "> of <" + tag + "> (line " + std::to_string(line) +
                                    ") before </" + std::string(name.data(), name.size()) + ">";
        setError(getLine(), message.c_str());
    }
};

// What a compiled page leaves out: comments and text of white space only (between tags it draws nothing).
bool leftOut(const Node* node) {
    if (node->isComment())
        return true;
    if (node->isElement())
        return false;
    for (size_t i = 0; i < node->text.size(); ++i) {
        const char c = node->text[i];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f')
            return false;
    }
    return true;
}

// The elements that HTML puts in an implied <head> when they open the page.
bool belongsInHead(const std::string& tag) {
    return tag == "meta" || tag == "title" || tag == "link" || tag == "style" || tag == "script" || tag == "base";
}

class Compiler {
public:
    Compiler(const std::string& path, const ScriptCompileOptions& options, PageDiagnostic* diagnostic,
             std::vector<PageDiagnostic>* warnings)
        : mPath(path), mOptions(options), mDiagnostic(diagnostic), mWarnings(warnings) {
        const size_t slash = path.rfind('/');
        mFolder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    }

    bool compile(std::string_view text, std::vector<uint8_t>& out);

private:
    bool fail(const std::string& file, int line, const std::string& message, int column = 0) {
        if (mDiagnostic)
            *mDiagnostic = {file, line, column, message};
        return false;
    }
    void warnUnsupported(const Node* node, const std::string& tag);
    bool build(const Node* node, unsigned level, flatbuffers::Offset<fb::Element>& out);
    bool buildAttrs(const Node* node, const std::string& tag, unsigned level,
                    flatbuffers::Offset<flatbuffers::Vector<flatbuffers::Offset<fb::Attr>>>& out);
    bool buildScript(const Node* node, unsigned level, std::vector<flatbuffers::Offset<fb::Element>>& children);
    bool checkLinked(const Node* node, const std::string& tag);
    bool countTable(const Node* node, unsigned level);
    bool compileCode(std::string_view source, const std::string& name, ScriptKind kind, const std::string& file,
                     int firstLine, std::vector<uint8_t>& code);
    bool readLinked(const Node* node, const std::string& ref, std::string& text, std::string& file);
    std::string rawText(const Node* node);

    const std::string& mPath;
    std::string mFolder;
    ScriptCompileOptions mOptions;
    PageDiagnostic* mDiagnostic;
    std::vector<PageDiagnostic>* mWarnings;
    RawTexts mRaw;
    flatbuffers::FlatBufferBuilder mFbb{4096};
    size_t mTables = 0;
};

std::string attrValue(const Node* node, const char* name) {
    for (const auto& kv : node->attributes)
        if (lowered(kv.first.c_str(), kv.first.size()) == name)
            return std::string(kv.second.c_str(), kv.second.size());
    return {};
}

bool hasAttr(const Node* node, const char* name) {
    for (const auto& kv : node->attributes)
        if (lowered(kv.first.c_str(), kv.first.size()) == name)
            return true;
    return false;
}

std::string Compiler::rawText(const Node* node) {
    // Raw texts come in start-tag order, which is the order in which the tree is walked.
    if (mRaw.next >= mRaw.texts.size())
        return {};
    (void)node;
    std::string text = mRaw.texts[mRaw.next++];
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

bool Compiler::countTable(const Node* node, unsigned level) {
    if (level > kPageMaxDepth)
        return fail(mPath, int(node->line),
                    "nested too deeply: a compiled page holds at most " + std::to_string(kPageMaxDepth) +
                        " levels of records (the html element is level 2, each child and attribute one below its "
                        "element)");
    if (++mTables > kPageMaxTables)
        return fail(mPath, int(node->line),
                    "too many elements, texts and attributes (a compiled page holds at most " +
                        std::to_string(kPageMaxTables) + " records)");
    return true;
}

bool Compiler::compileCode(std::string_view source, const std::string& name, ScriptKind kind, const std::string& file,
                           int firstLine, std::vector<uint8_t>& code) {
    ScriptCompileOptions options = mOptions;
    options.kind = kind;
    std::string error;
    ScriptDiagnostic diagnostic;
    if (!compileScript(source, name, options, code, &error, &diagnostic))
        return fail(file, 0, "the script engine could not start (out of memory)");
    if (!error.empty())
        // Code inside the page starts after its tag: columns of its first line do not match the page's.
        return fail(file, diagnostic.line > 0 ? firstLine + diagnostic.line - 1 : firstLine, diagnostic.message,
                    file == mPath && diagnostic.line <= 1 ? 0 : diagnostic.column);
    return true;
}

bool Compiler::readLinked(const Node* node, const std::string& ref, std::string& text, std::string& file) {
    if (ref.find("://") != std::string::npos || ref.compare(0, 2, "//") == 0 || ref.compare(0, 5, "data:") == 0)
        return true; // loaded by the engine when the page runs
    std::string local = ref.substr(0, ref.find_first_of("?#"));
    file = (local.empty() || local[0] == '/') ? local : mFolder + local;
    if (local.empty())
        return fail(mPath, int(node->line), "cannot read the linked file '" + ref + "'");
    // Only regular files: a device or a pipe could never end.
    struct stat st;
    if (::stat(file.c_str(), &st) != 0)
        return fail(mPath, int(node->line), "cannot read the linked file '" + ref + "': " + strerror(errno));
    if (!S_ISREG(st.st_mode))
        return fail(mPath, int(node->line), "cannot read the linked file '" + ref + "': not a regular file");
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return fail(mPath, int(node->line), "cannot read the linked file '" + ref + "': " + strerror(errno));
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad())
        return fail(mPath, int(node->line), "cannot read the linked file '" + ref + "'");
    return true;
}

bool Compiler::checkLinked(const Node* node, const std::string& tag) {
    if (tag != "link" || !hasAttr(node, "href"))
        return true;
    std::string rel = attrValue(node, "rel");
    for (char& c : rel)
        c = lower(c);
    if (rel.find("stylesheet") == std::string::npos)
        return true;
    std::string text, file;
    return readLinked(node, attrValue(node, "href"), text, file);
}

bool Compiler::buildScript(const Node* node, unsigned level, std::vector<flatbuffers::Offset<fb::Element>>& children) {
    const std::string inline_ = rawText(node);
    std::string type = attrValue(node, "type");
    for (char& c : type)
        c = lower(c);
    const ScriptKind kind = type == "module" ? ScriptKind::Module : ScriptKind::Script;
    std::string source, file = mPath;
    int firstLine = int(node->line);
    if (hasAttr(node, "src")) {
        const std::string src = attrValue(node, "src");
        if (inline_.find_first_not_of(" \t\r\n") != std::string::npos)
            return fail(mPath, int(node->line), "a script with a src attribute holds no inline text");
        file.clear();
        if (!readLinked(node, src, source, file))
            return false;
        if (file.empty())
            return true; // a remote script stays a src for the engine
        firstLine = 1;
    } else {
        source = inline_;
    }
    if (source.find_first_not_of(" \t\r\n") == std::string::npos)
        return true;
    std::vector<uint8_t> code;
    const std::string name = mPath + "?line=" + std::to_string(node->line) + "&tag=script";
    if (!compileCode(source, name, kind, file, firstLine, code))
        return false;
    if (!countTable(node, level + 1))
        return false;
    auto tagOff = mFbb.CreateString("text");
    auto markerOff = mFbb.CreateString(kScriptMarker);
    auto codeOff = mFbb.CreateVector(code);
    fb::ElementBuilder b(mFbb);
    b.add_tag(tagOff);
    b.add_kind(3);
    b.add_text(markerOff);
    b.add_code(codeOff);
    children.push_back(b.Finish());
    return true;
}

bool Compiler::buildAttrs(const Node* node, const std::string& tag, unsigned level,
                          flatbuffers::Offset<flatbuffers::Vector<flatbuffers::Offset<fb::Attr>>>& out) {
    // Names fold to lower case; a name written twice keeps its first place and its last value, as in the parser.
    std::vector<std::pair<std::string, std::string>> folded;
    std::unordered_map<std::string, size_t> places;
    for (const auto& kv : node->attributes) {
        std::string name = lowered(kv.first.c_str(), kv.first.size());
        std::string value(kv.second.c_str(), kv.second.size());
        auto [at, added] = places.emplace(name, folded.size());
        if (added)
            folded.emplace_back(std::move(name), std::move(value));
        else
            folded[at->second].second = std::move(value);
    }
    std::vector<flatbuffers::Offset<fb::Attr>> attrs;
    for (const auto& [name, value] : folded) {
        if (!countTable(node, level))
            return false;
        flatbuffers::Offset<flatbuffers::Vector<uint8_t>> codeOff;
        if (name.compare(0, 2, "on") == 0) {
            std::vector<uint8_t> code;
            const std::string debugName =
                mPath + "?line=" + std::to_string(node->line) + "&tag=" + tag + "&event=" + name;
            if (!compileCode(value, debugName, ScriptKind::EventHandler, mPath, int(node->line), code))
                return false;
            codeOff = mFbb.CreateVector(code);
        }
        auto nameOff = mFbb.CreateString(name);
        auto valueOff = mFbb.CreateString(value);
        attrs.push_back(fb::CreateAttr(mFbb, nameOff, valueOff, codeOff));
    }
    out = mFbb.CreateVector(attrs);
    return true;
}

// What the engine has in place of form controls it does not draw: (tag or input type, what it becomes, what to use).
struct Unsupported {
    const char* name;
    const char* instead;
};

const Unsupported kInputTypes[] = {
    {"checkbox", "a <div> with a click handler that toggles a class (and a ::before mark)"},
    {"radio", "<div> elements with click handlers that move a class among them"},
    {"range", "a <div> track with a draggable thumb (draggable=\"true\")"},
    {"color", "a text input or a <div> palette"},
    {"date", "a text input"},
    {"datetime-local", "a text input"},
    {"month", "a text input"},
    {"week", "a text input"},
    {"time", "a text input"},
    {"number", "a text input read with Number(input.value)"},
    {"email", "a text input checked by script"},
    {"tel", "a text input"},
    {"url", "a text input"},
    {"search", "a text input"},
    {"hidden", "a script variable or a data attribute"},
    {"submit", "a <div> with a click handler"},
    {"button", "a <div> with a click handler"},
    {"reset", "a <div> with a click handler"},
    {"image", "an <img> with a click handler"},
};

const Unsupported kFormElements[] = {
    {"select", "a <div> list whose items take clicks (its <option> texts are drawn stacked)"},
    {"datalist", "a <div> list"},
    {"progress", "a <div> bar whose inner <div> width is the value"},
    {"meter", "a <div> bar whose inner <div> width is the value"},
    {"button", "a <div> with a click handler, styled as a button"},
    {"form", "a <div> and a script that reads the fields"},
    {"fieldset", "a <div> with a border"},
    {"legend", "a <div> or <text>"},
    {"output", "a <text> element"},
};

void Compiler::warnUnsupported(const Node* node, const std::string& tag) {
    if (!mWarnings)
        return;
    if (tag == "input") {
        std::string type = attrValue(node, "type");
        for (char& c : type)
            c = lower(c);
        if (type.empty() || type == "text" || type == "password" || type == "file")
            return;
        const char* instead = "a text input";
        for (const Unsupported& u : kInputTypes)
            if (type == u.name)
                instead = u.instead;
        mWarnings->push_back({mPath, int(node->line), 0,
                              "<input type=\"" + type + "\"> is drawn as a text field (the engine has text, " +
                                  "password and file inputs; a click changes checked, but no mark is drawn): use " +
                                  instead});
        return;
    }
    for (const Unsupported& u : kFormElements)
        if (tag == u.name) {
            mWarnings->push_back(
                {mPath, int(node->line), 0,
                 "<" + tag + "> is not drawn as a form control (the engine makes it a plain box): use " + u.instead});
            return;
        }
}

// Builds one element record (`level`: its table level) and, depth first, its children.
bool Compiler::build(const Node* node, unsigned level, flatbuffers::Offset<fb::Element>& out) {
    if (!countTable(node, level))
        return false;
    if (!node->isElement()) {
        auto tagOff = mFbb.CreateString("text");
        auto textOff = mFbb.CreateString(node->text.c_str(), node->text.size());
        fb::ElementBuilder b(mFbb);
        b.add_tag(tagOff);
        b.add_kind(3);
        b.add_text(textOff);
        out = b.Finish();
        return true;
    }
    const std::string tag = lowered(node->name.c_str(), node->name.size());
    if (!checkLinked(node, tag))
        return false;
    warnUnsupported(node, tag);
    std::vector<flatbuffers::Offset<fb::Element>> children;
    if (tag == "script") {
        if (!buildScript(node, level, children))
            return false;
    } else if (tag == "style") {
        const std::string text = rawText(node);
        if (!text.empty()) {
            if (!countTable(node, level + 1))
                return false;
            auto tagOff = mFbb.CreateString("text");
            auto textOff = mFbb.CreateString(text);
            fb::ElementBuilder b(mFbb);
            b.add_tag(tagOff);
            b.add_kind(3);
            b.add_text(textOff);
            children.push_back(b.Finish());
        }
    } else {
        for (const Node* child : node->children) {
            if (leftOut(child))
                continue;
            flatbuffers::Offset<fb::Element> c;
            if (!build(child, level + 1, c))
                return false;
            children.push_back(c);
        }
    }
    flatbuffers::Offset<flatbuffers::Vector<flatbuffers::Offset<fb::Attr>>> attrsOff;
    if (!buildAttrs(node, tag, level + 1, attrsOff))
        return false;
    auto childrenOff = mFbb.CreateVector(children);
    auto tagOff = mFbb.CreateString(tag);
    fb::ElementBuilder b(mFbb);
    b.add_tag(tagOff);
    b.add_attrs(attrsOff);
    b.add_children(childrenOff);
    b.add_line(int32_t(node->line));
    out = b.Finish();
    return true;
}

bool Compiler::compile(std::string_view text, std::vector<uint8_t>& out) {
    if (text.find('\0') != std::string_view::npos)
        return fail(mPath, 1 + linesIn(text.substr(0, text.find('\0'))), "the page holds a NUL byte");
    const std::string markup = takeRawTexts(text, mRaw);
    PageParser parser;
    parser.countAnnotationLines(true);
    parser.feed(utki::span<char const>(markup.data(), markup.size()));
    parser.finish();
    if (!parser.getError().empty()) {
        // "message line: N"
        std::string message = parser.getError();
        int line = 0;
        const size_t at = message.rfind(" line: ");
        if (at != std::string::npos) {
            line = std::atoi(message.c_str() + at + 7);
            message.erase(at);
        }
        if (message.empty())
            message = "malformed numeric character reference";
        return fail(mPath, line, message);
    }
    tinystl::vector<Node*, Qallocator> nodes;
    parser.takeNodes(nodes);
    std::vector<std::unique_ptr<Node>> owned;
    for (Node* n : nodes)
        owned.emplace_back(n);

    // One html element holding a head (made when missing) and then a body.
    const Node* html = nullptr;
    for (const Node* n : nodes) {
        if (leftOut(n))
            continue;
        if (html || lowered(n->name.c_str(), n->name.size()) != "html")
            return fail(mPath, int(n->line), "a page holds exactly one top-level element, <html>");
        html = n;
    }
    if (!html)
        return fail(mPath, 0, "a page holds exactly one top-level element, <html>");
    const Node* head = nullptr;
    const Node* body = nullptr;
    // <meta>, <title>, <link>, ... right after <html> open an implied head, as HTML takes them. It borrows the
    // nodes: they are taken out again before it goes.
    Node impliedHead;
    impliedHead.name = "head";
    impliedHead.line = html->line;
    struct Release {
        Node& node;
        ~Release() { node.children.clear(); }
    } release{impliedHead};
    for (const Node* n : html->children) {
        if (leftOut(n))
            continue;
        const std::string tag = lowered(n->name.c_str(), n->name.size());
        if (n->isElement() && !head && !body && belongsInHead(tag)) {
            impliedHead.children.push_back(const_cast<Node*>(n));
        } else if (tag == "head" && !head && !body && impliedHead.children.empty()) {
            head = n;
        } else if (tag == "body" && !body) {
            body = n;
        } else {
            return fail(mPath, int(n->line),
                        n->isElement() ? "<html> holds only <head> and then <body>, not <" + tag + ">"
                                       : "<html> holds only <head> and then <body>, not text");
        }
    }
    if (!impliedHead.children.empty())
        head = &impliedHead;
    Node emptyHead, emptyBody;
    emptyHead.name = "head";
    emptyHead.line = html->line;
    emptyBody.name = "body";
    emptyBody.line = html->line;

    // The html record with its head and body.
    if (!countTable(html, 2))
        return false;
    std::vector<flatbuffers::Offset<fb::Element>> children(2);
    if (!build(head ? head : &emptyHead, 3, children[0]) || !build(body ? body : &emptyBody, 3, children[1]))
        return false;
    flatbuffers::Offset<flatbuffers::Vector<flatbuffers::Offset<fb::Attr>>> attrsOff;
    if (!buildAttrs(html, "html", 3, attrsOff))
        return false;
    auto childrenOff = mFbb.CreateVector(children);
    auto tagOff = mFbb.CreateString("html");
    fb::ElementBuilder b(mFbb);
    b.add_tag(tagOff);
    b.add_attrs(attrsOff);
    b.add_children(childrenOff);
    b.add_line(int32_t(html->line));
    auto root = b.Finish();
    fb::FinishDocumentBuffer(mFbb, fb::CreateDocument(mFbb, root, uint8_t(pageModeOf(text))));
    out.assign(mFbb.GetBufferPointer(), mFbb.GetBufferPointer() + mFbb.GetSize());
    if (!verifyPage(out.data(), out.size())) {
        out.clear();
        return fail(mPath, 0, "the compiled page does not verify");
    }
    return true;
}

} // namespace

bool verifyPage(const uint8_t* data, size_t size) {
    if (!data || size < 8 || memcmp(data + 4, "TOV0", 4) != 0)
        return false;
    const uint32_t root = flatbuffers::ReadScalar<uint32_t>(data);
    if (root < 1 || root > size - 1)
        return false;
    flatbuffers::Verifier verifier(data, size, kPageMaxDepth, kPageMaxTables, true);
    return fb::VerifyDocumentBuffer(verifier);
}

bool compilePage(const std::string& path, std::string_view text, const ScriptCompileOptions& scriptOptions,
                 std::vector<uint8_t>& out, PageDiagnostic* diagnostic, std::vector<PageDiagnostic>* warnings) {
    out.clear();
    if (warnings)
        warnings->clear();
    Compiler compiler(path, scriptOptions, diagnostic, warnings);
    if (!compiler.compile(text, out)) {
        out.clear();
        return false;
    }
    return true;
}

} // namespace tfbs
