#include "PageCompiler.h"
#include "ModuleGraph.h"
#include "PageMode.h"

#include "Document_generated.h"
#include "core/html/parse/Html5Parser.h"
#include "core/script/page/ModuleSpecifier.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iconv.h>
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

// Pages written for the engine before it had HTML's parser close "<script .../>" and "<style .../>" where they are
// written; HTML would read the rest of the page as their text. Such a tag gets its end tag here (no newline is
// added, so lines hold).
std::string closeSelfClosedRawText(std::string_view in) {
    std::string out;
    size_t start = 0, i = 0;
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
        if (in[k - 1] == '/') {
            out.append(in.substr(start, k + 1 - start));
            out += "</";
            out += tag;
            out += '>';
            start = i = k + 1;
            continue;
        }
        // The element's text is not markup: the search goes on after its end tag.
        size_t end = k + 1;
        for (;;) {
            end = in.find("</", end);
            if (end == std::string_view::npos)
                break;
            if (startsWithNoCase(in, end + 2, tag))
                break;
            end += 2;
        }
        i = end == std::string_view::npos ? in.size() : end + 2;
    }
    if (start == 0)
        return std::string(in);
    out.append(in.substr(start));
    return out;
}

// Pages of the engine's rules: white space after the closing </body> and </html> is not text. HTML puts it into the
// element still open in the body (a p or li whose end tag was left out), which the engine's parser never did.
void dropSpaceAfterBody(std::string& text) {
    size_t end = text.size();
    for (;;) {
        size_t k = end;
        while (k > 0 && isSpace(text[k - 1]))
            --k;
        const char* tag = nullptr;
        for (const char* t : {"</html>", "</body>"})
            if (k >= strlen(t) && startsWithNoCase(text, k - strlen(t), t))
                tag = t;
        if (!tag)
            return;
        // The space after the tag goes; the space before it is looked at next.
        text.erase(k, end - k);
        end = k - strlen(tag);
    }
}

// Whether the page starts (after a byte-order mark, white space and comments) with <!DOCTYPE html>.
bool startsWithHtmlDoctype(std::string_view in) {
    size_t i = in.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    for (;;) {
        while (i < in.size() && isSpace(in[i]))
            ++i;
        if (in.compare(i, 4, "<!--") != 0)
            break;
        const size_t end = in.find("-->", i + 4);
        if (end == std::string_view::npos)
            return false;
        i = end + 3;
    }
    if (!startsWithNoCase(in, i, "<!doctype"))
        return false;
    i += 9;
    while (i < in.size() && isSpace(in[i]))
        ++i;
    if (!startsWithNoCase(in, i, "html"))
        return false;
    i += 4;
    while (i < in.size() && isSpace(in[i]))
        ++i;
    return i < in.size() && in[i] == '>';
}

// What a compiled page leaves out: comments, and for pages of the engine's own rules text of white space only
// (between tags it draws nothing).
bool leftOut(const Node* node, bool standards) {
    if (node->isComment())
        return true;
    if (node->isElement() || standards)
        return false;
    for (size_t i = 0; i < node->text.size(); ++i) {
        const char c = node->text[i];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f')
            return false;
    }
    return true;
}

// The encoding a <meta charset> or <meta http-equiv content="...; charset=..."> in the first 1024 bytes names;
// empty when none does.
std::string metaCharset(std::string_view in) {
    const std::string_view head = in.substr(0, 1024);
    for (size_t at = 0; (at = head.find('<', at)) != std::string_view::npos; ++at) {
        if (!startsWithNoCase(head, at + 1, "meta"))
            continue;
        const size_t end = head.find('>', at);
        const std::string tag = lowered(head.data() + at, (end == std::string_view::npos ? head.size() : end) - at);
        const size_t cs = tag.find("charset");
        if (cs == std::string::npos)
            continue;
        size_t k = cs + 7;
        while (k < tag.size() && isSpace(tag[k]))
            ++k;
        if (k >= tag.size() || tag[k] != '=')
            continue;
        ++k;
        while (k < tag.size() && (isSpace(tag[k]) || tag[k] == '"' || tag[k] == '\''))
            ++k;
        size_t e = k;
        while (e < tag.size() && !isSpace(tag[e]) && tag[e] != '"' && tag[e] != '\'' && tag[e] != ';' && tag[e] != '/')
            ++e;
        if (e > k)
            return tag.substr(k, e - k);
    }
    return {};
}

// The text in UTF-8 from the named encoding (iconv's names; "" when it does not know it or the text is not in it).
bool convertToUtf8(std::string_view in, const char* from, std::string& out) {
    iconv_t cd = iconv_open("UTF-8", from);
    if (cd == iconv_t(-1))
        return false;
    out.assign(in.size() * 3 + 16, '\0');
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    bool ok = true;
    while (srcLeft > 0 && ok) {
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) != size_t(-1))
            break;
        if (errno == EILSEQ || errno == EINVAL) {
            // A byte that does not decode becomes U+FFFD, as HTML's decoders make it.
            if (dstLeft < 3) {
                ok = false;
                break;
            }
            memcpy(dst, "\xEF\xBF\xBD", 3);
            dst += 3;
            dstLeft -= 3;
            ++src;
            --srcLeft;
        } else {
            ok = false;
        }
    }
    iconv_close(cd);
    if (!ok)
        return false;
    out.resize(out.size() - dstLeft);
    return true;
}

// HTML's decoding of a page, as browsers decode a file: a byte-order mark (UTF-8, UTF-16) wins, then the encoding a
// <meta> names (UTF-16 there means UTF-8, and the Latin-1 names mean windows-1252), then UTF-8 when the bytes are
// UTF-8, else windows-1252. Answers false (with the reason) only when nothing decodes the text.
bool decodePage(std::string_view in, std::string& out, std::string& encoding) {
    if (in.substr(0, 3) == "\xEF\xBB\xBF") {
        encoding = "UTF-8";
        out.assign(in.substr(3));
        return true;
    }
    if (in.substr(0, 2) == "\xFE\xFF" || in.substr(0, 2) == "\xFF\xFE") {
        encoding = in[0] == '\xFE' ? "UTF-16BE" : "UTF-16LE";
        return convertToUtf8(in.substr(2), encoding.c_str(), out);
    }
    std::string label = metaCharset(in);
    if (label == "utf-16" || label == "utf-16le" || label == "utf-16be" || label == "utf8" ||
        label == "unicode-1-1-utf-8")
        label = "utf-8";
    if (label == "iso-8859-1" || label == "latin1" || label == "us-ascii" || label == "ascii" || label == "l1" ||
        label == "iso8859-1" || label == "cp1252")
        label = "windows-1252";
    if ((label.empty() || label == "utf-8") && tovri::html_parse::isUtf8(in.data(), in.size())) {
        encoding = "UTF-8";
        out.assign(in);
        return true;
    }
    if (label.empty() || label == "utf-8")
        label = tovri::html_parse::isUtf8(in.data(), in.size()) ? "utf-8" : "windows-1252";
    for (char& c : label)
        c = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    encoding = label;
    if (convertToUtf8(in, label.c_str(), out))
        return true;
    encoding = "WINDOWS-1252";
    return convertToUtf8(in, "WINDOWS-1252", out);
}

using tovri::html_parse::ScriptType;
using tovri::html_parse::scriptTypeOf;

class Compiler {
public:
    Compiler(const std::string& path, const ScriptCompileOptions& options, PageDiagnostic* diagnostic,
             std::vector<PageDiagnostic>* warnings)
        : mPath(path), mOptions(options), mDiagnostic(diagnostic), mWarnings(warnings),
          mGraph(
              path, options.siteRoot,
              [this](std::string_view source, const std::string& name, const std::string& file,
                     std::vector<uint8_t>& code, std::vector<std::string>& imports) {
                  return compileCode(source, name, ScriptKind::Module, file, 1, code, &imports);
              },
              [this](const std::string& file, int line, const std::string& message) {
                  if (mWarnings)
                      mWarnings->push_back({file, line, 0, message});
              }) {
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
    bool codeChild(const Node* node, unsigned level, const std::vector<uint8_t>& code,
                   std::vector<flatbuffers::Offset<fb::Element>>& children);
    bool textChild(const Node* node, unsigned level, const std::string& text,
                   std::vector<flatbuffers::Offset<fb::Element>>& children);
    void warn(int line, const std::string& message) {
        if (mWarnings)
            mWarnings->push_back({mPath, line, 0, message});
    }
    bool checkLinked(const Node* node, const std::string& tag);
    bool countTable(const Node* node, unsigned level);
    bool compileCode(std::string_view source, const std::string& name, ScriptKind kind, const std::string& file,
                     int firstLine, std::vector<uint8_t>& code, std::vector<std::string>* imports = nullptr);
    bool siteRootPath(std::string& up) const;
    bool readLinked(const Node* node, const std::string& ref, std::string& text, std::string& file);
    std::string rawText(const Node* node);

    const std::string& mPath;
    std::string mFolder;
    ScriptCompileOptions mOptions;
    PageDiagnostic* mDiagnostic;
    std::vector<PageDiagnostic>* mWarnings;
    // A page that starts with <!DOCTYPE html>: HTML's tree as it is (else the engine's own page rules).
    bool mStandards = false;
    int mImpliedLine = 1;
    flatbuffers::FlatBufferBuilder mFbb{4096};
    size_t mTables = 0;
    ModuleGraph mGraph;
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
    std::string text;
    for (const Node* child : node->children)
        if (!child->isElement() && !child->isComment())
            text.append(child->text.c_str(), child->text.size());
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
                           int firstLine, std::vector<uint8_t>& code, std::vector<std::string>* imports) {
    ScriptCompileOptions options = mOptions;
    options.kind = kind;
    options.imports = kind == ScriptKind::Module ? imports : nullptr;
    std::string error;
    ScriptDiagnostic diagnostic;
    if (!compileScript(source, name, options, code, &error, &diagnostic))
        return fail(file, 0, "the script engine could not start (out of memory)");
    if (!error.empty() && mWarnings) {
        // As in browsers the page runs without it: the compiled error record throws the SyntaxError when the code
        // would run. Code inside the page starts after its tag: columns of its first line do not match the page's.
        const int line = diagnostic.line > 0 ? firstLine + diagnostic.line - 1 : firstLine;
        const int column = file == mPath && diagnostic.line <= 1 ? 0 : diagnostic.column;
        mWarnings->push_back({file, line, column, "syntax error: " + diagnostic.message});
    }
    return true;
}

// The way up from the page's folder to the site root, when the page lies inside it.
bool Compiler::siteRootPath(std::string& up) const {
    if (mOptions.siteRoot.empty())
        return false;
    char* root = ::realpath(mOptions.siteRoot.c_str(), nullptr);
    char* folder = ::realpath(mFolder.empty() ? "." : mFolder.c_str(), nullptr);
    bool inside = false;
    if (root && folder) {
        std::string r(root), f(folder);
        if (r.size() > 1 && r.back() == '/')
            r.pop_back();
        if (f == r || (r == "/" && f.size() > 1))
            inside = true;
        else if (f.size() > r.size() && f.compare(0, r.size(), r) == 0 && f[r.size()] == '/')
            inside = true;
        up.clear();
        if (inside && f != r) {
            const size_t from = r == "/" ? 0 : r.size();
            for (size_t i = from; i < f.size(); ++i)
                if (f[i] == '/')
                    up += "../";
        }
    }
    std::free(root);
    std::free(folder);
    return inside;
}

bool Compiler::readLinked(const Node* node, const std::string& ref, std::string& text, std::string& file) {
    if (ref.find("://") != std::string::npos || ref.compare(0, 2, "//") == 0 || ref.compare(0, 5, "data:") == 0)
        return true; // loaded by the engine when the page runs
    std::string local = ref.substr(0, ref.find_first_of("?#"));
    if (!local.empty() && local[0] == '/')
        file = mOptions.siteRoot.empty() ? local : mOptions.siteRoot + local;
    else
        file = local.empty() ? local : mFolder + local;
    if (local.empty())
        return fail(mPath, int(node->line), "cannot read the linked file '" + ref + "'");
    // Only regular files: a device or a pipe could never end.
    struct stat st;
    if (::stat(file.c_str(), &st) != 0) {
        // A file that is not there is, as in browsers, a load that fails when the page runs (a path from the site's
        // root, "/resources/x.js", may be served then): the reference stays an address for the engine.
        if (errno == ENOENT) {
            warn(int(node->line), "the linked file '" + ref +
                                      "' is not there: it stays an address, loaded when the "
                                      "page runs");
            file.clear();
            return true;
        }
        return fail(mPath, int(node->line), "cannot read the linked file '" + ref + "': " + strerror(errno));
    }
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

bool Compiler::textChild(const Node* node, unsigned level, const std::string& text,
                         std::vector<flatbuffers::Offset<fb::Element>>& children) {
    if (text.empty())
        return true;
    if (!countTable(node, level + 1))
        return false;
    auto tagOff = mFbb.CreateString("text");
    auto textOff = mFbb.CreateString(text);
    fb::ElementBuilder b(mFbb);
    b.add_tag(tagOff);
    b.add_kind(3);
    b.add_text(textOff);
    children.push_back(b.Finish());
    return true;
}

// The script's compiled code as its one child: a text node marked as code.
bool Compiler::codeChild(const Node* node, unsigned level, const std::vector<uint8_t>& code,
                         std::vector<flatbuffers::Offset<fb::Element>>& children) {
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

bool Compiler::buildScript(const Node* node, unsigned level, std::vector<flatbuffers::Offset<fb::Element>>& children) {
    const std::string inline_ = rawText(node);
    const ScriptType type = scriptTypeOf(hasAttr(node, "type"), attrValue(node, "type"), hasAttr(node, "language"),
                                         attrValue(node, "language"));
    // A data block or an import map: its text, never run. The import map's entries resolve the bare specifiers of
    // the modules after it.
    if (type == ScriptType::ImportMap && !hasAttr(node, "src"))
        mGraph.addImportMap(inline_, int(node->line));
    if (type == ScriptType::Data || type == ScriptType::ImportMap)
        return textChild(node, level, inline_, children);
    const ScriptKind kind = type == ScriptType::Module ? ScriptKind::Module : ScriptKind::Script;
    std::string source, file = mPath;
    int firstLine = int(node->line);
    const std::string name = mPath + "?line=" + std::to_string(node->line) + "&tag=script";
    if (hasAttr(node, "src")) {
        const std::string src = attrValue(node, "src");
        if (inline_.find_first_not_of(" \t\r\n") != std::string::npos)
            warn(int(node->line), "a script with a src attribute runs its file: its inline text is left out");
        file.clear();
        if (!readLinked(node, src, source, file))
            return false;
        if (file.empty())
            return true; // a remote script stays a src for the engine
        firstLine = 1;
        if (kind == ScriptKind::Module) {
            // The file is a module of the page's graph (once, however many import it); the element runs the same
            // code under the file's address, so that the engine keeps one instance of it.
            const std::string specifier = modspec::isBare(src) ? "./" + src : src;
            if (!mGraph.follow(mGraph.pageName(), mPath, int(node->line), {specifier}, false))
                return false;
            const std::vector<uint8_t>* carried = mGraph.codeOf(mGraph.nameOf(mGraph.pageName(), specifier));
            if (!carried)
                return true; // not read: the src stays an address for the engine
            return codeChild(node, level, *carried, children);
        }
    } else {
        source = inline_;
    }
    if (source.find_first_not_of(" \t\r\n") == std::string::npos)
        return true;
    std::vector<uint8_t> code;
    std::vector<std::string> imports;
    if (!compileCode(source, name, kind, file, firstLine, code, &imports))
        return false;
    if (!mGraph.follow(mGraph.pageName(), file, firstLine, imports, false) ||
        !mGraph.follow(mGraph.pageName(), file, firstLine, ModuleGraph::dynamicImports(source), true))
        return false;
    return codeChild(node, level, code, children);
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
        // A web page draws its checkboxes and radios.
        if (mStandards && (type == "checkbox" || type == "radio"))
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
    if (tag == "script" && node->ns == 0) {
        if (!buildScript(node, level, children))
            return false;
    } else if (tag == "style" && node->ns == 0) {
        if (!textChild(node, level, rawText(node), children))
            return false;
    } else {
        for (const Node* child : node->children) {
            if (leftOut(child, mStandards))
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
    // An element the parser implied takes the line of the html element.
    b.add_line(int32_t(node->line ? node->line : unsigned(mImpliedLine)));
    out = b.Finish();
    return true;
}

const Node* childNamed(const Node* node, const char* name) {
    for (const Node* n : node->children)
        if (n->isElement() && n->ns == 0 && n->name == name)
            return n;
    return nullptr;
}

bool Compiler::compile(std::string_view text, std::vector<uint8_t>& out) {
    // Only text that no decoder reads is refused.
    std::string decoded, encoding;
    if (!decodePage(text, decoded, encoding))
        return fail(mPath, 0, "the page cannot be read as text");
    if (encoding != "UTF-8")
        warn(0, "the page is read as " + encoding + " text (the compiled page holds UTF-8)");
    if (decoded.find('\0') != std::string::npos)
        warn(1 + linesIn(std::string_view(decoded).substr(0, decoded.find('\0'))),
             "the page holds a NUL byte (HTML drops it or makes it U+FFFD)");
    text = decoded;
    mStandards = startsWithHtmlDoctype(text);
    tovri::html_parse::ParseOptions options;
    options.engineRules = !mStandards;
    // The html element is level 2 of the compiled page (depth 1 here); attributes, texts and a script's code sit one
    // below their element.
    options.maxDepth = kPageMaxDepth - 2;
    std::string markup = mStandards ? std::string() : closeSelfClosedRawText(text);
    if (!mStandards)
        dropSpaceAfterBody(markup);
    const std::string_view input = mStandards ? text : std::string_view(markup);
    tinystl::vector<Node*, Qallocator> nodes;
    const tovri::html_parse::ParseResult parsed =
        tovri::html_parse::parseHtmlNodes(input.data(), input.size(), nodes, options);
    std::vector<std::unique_ptr<Node>> owned;
    for (Node* n : nodes)
        owned.emplace_back(n);
    if (parsed.errors)
        warn(0, std::to_string(parsed.errors) + (parsed.errors == 1 ? " markup error" : " markup errors") +
                    " mended as browsers mend them (tags closed, moved or ignored)");

    // HTML's parser always gives one html element holding a head and then a body (or a frameset).
    const Node* html = nullptr;
    for (const Node* n : nodes)
        if (n->isElement() && n->name == "html")
            html = n;
    if (!html)
        return fail(mPath, 0, "the page has no html element");
    const int htmlLine = html->line ? int(html->line) : 1;
    const Node* head = childNamed(html, "head");
    const Node* body = childNamed(html, "body");
    if (!body)
        body = childNamed(html, "frameset");
    Node emptyHead, emptyBody;
    emptyHead.name = "head";
    emptyBody.name = "body";
    if (!head)
        head = &emptyHead;
    if (!body)
        body = &emptyBody;
    mImpliedLine = htmlLine;

    // The html record with its head and body.
    if (!countTable(html, 2))
        return false;
    std::vector<flatbuffers::Offset<fb::Element>> children(2);
    if (!build(head, 3, children[0]) || !build(body, 3, children[1]))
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
    b.add_line(int32_t(htmlLine));
    auto root = b.Finish();
    std::vector<flatbuffers::Offset<fb::Module>> modules;
    for (const auto& [name, code] : mGraph.modules()) {
        auto nameOff = mFbb.CreateString(name);
        auto codeOff = mFbb.CreateVector(code);
        modules.push_back(fb::CreateModule(mFbb, nameOff, codeOff));
    }
    std::vector<flatbuffers::Offset<fb::ImportEntry>> imports;
    for (const auto& [specifier, address] : mGraph.imports()) {
        auto specifierOff = mFbb.CreateString(specifier);
        auto addressOff = mFbb.CreateString(address);
        imports.push_back(fb::CreateImportEntry(mFbb, specifierOff, addressOff));
    }
    for (const modspec::Scope& scope : mGraph.scopes())
        for (const auto& [specifier, address] : scope.imports) {
            auto specifierOff = mFbb.CreateString(specifier);
            auto addressOff = mFbb.CreateString(address);
            auto scopeOff = mFbb.CreateString(scope.prefix);
            imports.push_back(fb::CreateImportEntry(mFbb, specifierOff, addressOff, scopeOff));
        }
    flatbuffers::Offset<flatbuffers::Vector<flatbuffers::Offset<fb::Module>>> modulesOff;
    flatbuffers::Offset<flatbuffers::Vector<flatbuffers::Offset<fb::ImportEntry>>> importsOff;
    if (!modules.empty())
        modulesOff = mFbb.CreateVector(modules);
    if (!imports.empty())
        importsOff = mFbb.CreateVector(imports);
    flatbuffers::Offset<flatbuffers::String> siteRootOff;
    std::string up;
    if (siteRootPath(up))
        siteRootOff = mFbb.CreateString(up);
    fb::FinishDocumentBuffer(
        mFbb, fb::CreateDocument(mFbb, root, uint8_t(pageModeOf(text)), modulesOff, importsOff, siteRootOff));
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
