#pragma once
// The built-in compiled-script containers, compiled by tfbs when the engine is built.

#include <quickjs.h>

namespace script {
// Installs the web built-ins' native side on a page's global object before the prelude runs (the script classes
// folder defines it). Marks the page's time origin.
void installBuiltins(JSContext* ctx);
// Installs the style-sheet object model's native side as a global the cssom script takes (the classes folder
// defines it).
void installCssNatives(JSContext* ctx);
// Installs what the live lists' script reads (the count of tree changes, the elements below a node, an element's
// attribute names) as a global the collections script takes (the classes folder defines it).
void installListNatives(JSContext* ctx);
// Installs the native side of the tree edits the DOM script writes (taking a fragment's children at once) as a
// global the DOM and nodes scripts take.
void installTreeNatives(JSContext* ctx);
// Puts the window's named properties (its document's elements by id) into the global object's prototype chain,
// after the window's own prototype (the classes folder defines it).
void installNamedWindowProperties(JSContext* ctx);
// Drops what installBuiltins kept for the context (before the context is freed).
void releaseBuiltins(JSContext* ctx);
// The console groups open in the context: each indents its lines by two blanks.
int consoleGroups(JSContext* ctx);
// The locale pages get when they name none (a BCP 47 tag; "en-US" until the host sets one). Process-wide.
void setDefaultLocale(const char* tag);
const char* defaultLocale(char* out, int size);
} // namespace script

namespace script::builtin {

// The prelude every window runs under "<builtin.std>".
extern const unsigned char kPrelude[];
extern const unsigned kPreludeSize;
// URL and URLSearchParams, run after the prelude under "<builtin.url>".
extern const unsigned char kUrlScript[];
extern const unsigned kUrlScriptSize;
// The DOM's interface objects and script-written members, run after the prelude under "<builtin.dom>".
extern const unsigned char kDom[];
extern const unsigned kDomSize;
// Made documents, document types, processing instructions, namespaces and the tree's insertion checks, run after
// the DOM script under "<builtin.nodes>".
extern const unsigned char kNodes[];
extern const unsigned kNodesSize;
// Live lists, NodeList, HTMLCollection, Attr and NamedNodeMap, run after the nodes script under
// "<builtin.collections>".
extern const unsigned char kCollections[];
extern const unsigned kCollectionsSize;
// Ranges, static ranges and the window's selection, run after the collections script under "<builtin.ranges>".
extern const unsigned char kRanges[];
extern const unsigned kRangesSize;
// DOMParser, XMLSerializer, template contents and contextual fragments, run after the nodes script under "<builtin.markup>".
extern const unsigned char kMarkup[];
extern const unsigned kMarkupSize;
// The style-sheet object model (style sheets, rules, their declarations, CSS.supports, matchMedia), run after
// the DOM script under "<builtin.cssom>".
extern const unsigned char kCssom[];
extern const unsigned kCssomSize;
// The addon start-up script ("lunapi?line=0"): imports "lunapi" into globalThis.lunapi.
extern const unsigned char kLunapiInit[];
extern const unsigned kLunapiInitSize;

} // namespace script::builtin
