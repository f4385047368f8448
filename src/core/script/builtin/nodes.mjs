// Documents that are not displayed (document.implementation), document types, processing instructions, element
// namespaces, the document's own children, the checks of the tree's insertion members, classList
// and constructible event targets. Runs once in every window, after the DOM script. A document made here, a
// document type, a processing instruction and a new EventTarget are elements of the window's document with tags of
// their own ("#document", "#xml-document", "#doctype", "#pi", "#event-target"), given their interfaces by tag.
const G = globalThis;
const XHTML = 'http://www.w3.org/1999/xhtml', SVG = 'http://www.w3.org/2000/svg',
    MATHML = 'http://www.w3.org/1998/Math/MathML', XML = 'http://www.w3.org/XML/1998/namespace',
    XMLNS = 'http://www.w3.org/2000/xmlns/';

// The window's document is there once the page starts, not when this runs.
const theDoc = () => G.document;
const NodeProto = G.Node.prototype, ElementProto = G.Element.prototype, TagProto = G.HTMLElement.prototype;
const DocumentProto = G.Document.prototype, HTMLDocProto = G.H5Document.prototype;
const CharacterDataProto = G.CharacterData.prototype, FragmentProto = G.DocumentFragment.prototype;
const CommentProto = G.Comment.prototype, TextProto = G.Text.prototype;
const wrapperProtos = G.__twWrapperProtos;
// The engine's side of the tree edits (see the DOM script).
const treeNative = G.__twTreeNative;
// One checked token's step on a class attribute, native (see DOMTokenList).
const classToken = treeNative.classToken;
delete G.__twTreeNative;

const nativeCreateNS = HTMLDocProto.createElementNS;
const nativeComment = HTMLDocProto.createComment, nativeText = HTMLDocProto.createTextNode;
const nativeParent = found(NodeProto, 'parentNode').get;
const nativeFirst = found(NodeProto, 'firstChild').get, nativeLast = found(NodeProto, 'lastChild').get;
const nativeNext = found(NodeProto, 'nextSibling').get, nativePrev = found(NodeProto, 'previousSibling').get;
const nativeNodeType = found(NodeProto, 'nodeType').get;
const nativeOwner = found(NodeProto, 'ownerDocument').get;
const nativeRoot = found(HTMLDocProto, 'documentElement').get;
const nativeGetAttr = NodeProto.getAttribute, nativeSetAttr = found(NodeProto, 'setAttribute').value;
const rawElement = (tag) => nativeCreateNS.call(theDoc(), XHTML, tag);

// ---- kinds of node ----

// Documents made here: their kind ("html", "xml", "xhtml") and content type.
const madeDocs = new WeakMap();
// Whether the window made a document: until it does, every node belongs to the window's document and the walks that
// find a node's document are left out.
let madeAny = false;
const isDocument = (n) => n === theDoc() || madeDocs.has(n) || n instanceof G.H5Document;
const isHTMLDoc = (d) => d === theDoc() || (madeDocs.has(d) && madeDocs.get(d).kind === 'html');
const typeOf = (n) => nativeNodeType.call(n);

// An interface object for proto under the global name, whose construction throws "Illegal constructor".
function iface(name, proto, parent) {
    const ctor = { [name]: function () { throw new TypeError('Illegal constructor'); } }[name];
    Object.defineProperty(ctor, 'prototype', { value: proto, writable: false });
    hide(proto, 'constructor', ctor);
    Object.setPrototypeOf(ctor, parent);
    Object.defineProperty(proto, Symbol.toStringTag, { value: name, configurable: true });
    hide(G, name, ctor);
    return ctor;
}

// ---- the window's document type ----

const DocumentTypeProto = Object.create(NodeProto);
const DocumentType = iface('DocumentType', DocumentTypeProto, G.Node);
wrapperProtos['#doctype'] = DocumentTypeProto;
getter(DocumentTypeProto, 'nodeType', () => 10);
getter(DocumentTypeProto, 'nodeName', function () {
    return this.name;
});
for (const [n, attr] of [['name', 'name'], ['publicId', 'public'], ['systemId', 'system']])
    getter(DocumentTypeProto, n, function () {
        return nativeGetAttr.call(this, attr) || '';
    });
for (const n of ['textContent', 'nodeValue'])
    getter(DocumentTypeProto, n, () => null, () => {});
getter(DocumentTypeProto, 'childNodes', () => Object.setPrototypeOf([], G.NodeList.prototype));
for (const n of ['firstChild', 'lastChild'])
    getter(DocumentTypeProto, n, () => null);
hide(DocumentTypeProto, 'hasChildNodes', () => false);
for (const n of ['id', 'tagName', 'localName', 'namespaceURI', 'prefix', 'className'])
    getter(DocumentTypeProto, n, () => undefined);
function makeDoctype(name, publicId, systemId) {
    const d = rawElement('#doctype');
    nativeSetAttr.call(d, 'name', String(name));
    nativeSetAttr.call(d, 'public', String(publicId));
    nativeSetAttr.call(d, 'system', String(systemId));
    if (Object.getPrototypeOf(d) !== DocumentTypeProto)
        Object.setPrototypeOf(d, DocumentTypeProto);
    return d;
}

// The window's document holds its root element natively; the document type of a page in standards mode stands
// before it, as the parser would have put it.
let madeMainDoctype;
function mainDoctypeOf() {
    if (madeMainDoctype === undefined)
        madeMainDoctype = theDoc().compatMode === 'CSS1Compat' ? makeDoctype('html', '', '') : null;
    return madeMainDoctype;
}
const isMainDoctype = (n) => n === madeMainDoctype && n !== null;

// ---- processing instructions ----

const PIProto = Object.create(CharacterDataProto);
const ProcessingInstruction = iface('ProcessingInstruction', PIProto, G.CharacterData);
wrapperProtos['#pi'] = PIProto;
getter(PIProto, 'nodeType', () => 7);
getter(PIProto, 'target', function () {
    return nativeGetAttr.call(this, 'target') || '';
});
getter(PIProto, 'nodeName', function () {
    return this.target;
});
getter(PIProto, 'data', function () {
    return nativeGetAttr.call(this, 'data') || '';
}, function (v) {
    nativeSetAttr.call(this, 'data', v === null ? '' : String(v));
});
for (const n of ['textContent', 'nodeValue'])
    Object.defineProperty(PIProto, n, own(PIProto, 'data'));
getter(PIProto, 'childNodes', () => Object.setPrototypeOf([], G.NodeList.prototype));
for (const n of ['firstChild', 'lastChild'])
    getter(PIProto, n, () => null);
hide(PIProto, 'hasChildNodes', () => false);
for (const n of ['id', 'tagName', 'localName', 'namespaceURI', 'prefix', 'className'])
    getter(PIProto, n, () => undefined);

// ---- names ----

const kNameStart = 'A-Za-z_\\u00C0-\\u00D6\\u00D8-\\u00F6\\u00F8-\\u02FF\\u0370-\\u037D\\u037F-\\u1FFF\\u200C\\u200D' +
    '\\u2070-\\u218F\\u2C00-\\u2FEF\\u3001-\\uD7FF\\uF900-\\uFDCF\\uFDF0-\\uFFFD\\u{10000}-\\u{EFFFF}';
const kNameChar = kNameStart + '\\-.0-9\\u00B7\\u0300-\\u036F\\u203F-\\u2040';
const kName = new RegExp(`^[:${kNameStart}][:${kNameChar}]*$`, 'u');
const kQName = new RegExp(`^(?:[${kNameStart}][${kNameChar}]*:)?[${kNameStart}][${kNameChar}]*$`, 'u');
function checkName(name) {
    if (!kName.test(name))
        fail('InvalidCharacterError', `'${name}' is not a valid name.`);
}
// The namespace, prefix and local name of a qualified name, validated as createElementNS and setAttributeNS
// want them.
function extract(ns, qname) {
    ns = ns === null || ns === undefined ? null : String(ns);
    if (ns === '')
        ns = null;
    qname = String(qname);
    if (!kQName.test(qname)) {
        checkName(qname);
        fail('InvalidCharacterError', `'${qname}' is not a valid qualified name.`);
    }
    let prefix = null, local = qname;
    const colon = qname.indexOf(':');
    if (colon >= 0) {
        prefix = qname.slice(0, colon);
        local = qname.slice(colon + 1);
    }
    if (prefix !== null && ns === null)
        fail('NamespaceError', 'A prefix needs a namespace.');
    if (prefix === 'xml' && ns !== XML)
        fail('NamespaceError', "The prefix 'xml' needs the XML namespace.");
    if ((qname === 'xmlns' || prefix === 'xmlns') !== (ns === XMLNS))
        fail('NamespaceError', "Only 'xmlns' names take the XMLNS namespace, and it takes only them.");
    return { ns, prefix, local };
}

// Elements whose names the page gave with a namespace (or made in a document that is not HTML): namespace,
// prefix and local name.
const elementNames = new WeakMap();
const nameOf = (e) => elementNames.get(e);
// Whether any element was ever given a name with a namespace: until then a deep copy has none to carry.
let namesGiven = false;
const nativeNS = found(NodeProto, 'namespaceURI').get, nativeLocal = found(NodeProto, 'localName').get;
const nativeTag = found(NodeProto, 'tagName').get;
const nativeNodeName = found(NodeProto, 'nodeName').get;
for (const proto of [NodeProto, ElementProto]) {
    getter(proto, 'namespaceURI', function () {
        const n = nameOf(this);
        return n ? n.ns : nativeNS.call(this);
    });
    getter(proto, 'localName', function () {
        const n = nameOf(this);
        return n ? n.local : nativeLocal.call(this);
    });
    getter(proto, 'prefix', function () {
        const n = nameOf(this);
        return n ? n.prefix : typeOf(this) === 1 ? null : undefined;
    });
    getter(proto, 'tagName', function () {
        const n = nameOf(this);
        if (!n)
            return nativeTag.call(this);
        const q = n.prefix === null ? n.local : n.prefix + ':' + n.local;
        return n.ns === XHTML && n.html ? q.toUpperCase() : q;
    });
    getter(proto, 'nodeName', function () {
        return typeOf(this) === 1 && !isDocument(this) ? this.tagName : nativeNodeName.call(this);
    });
}
getter(TagProto, 'prefix', function () {
    const n = nameOf(this);
    return n ? n.prefix : null;
});
for (const n of ['namespaceURI', 'localName', 'tagName', 'nodeName'])
    if (own(TagProto, n))
        Object.defineProperty(TagProto, n, own(ElementProto, n));

// An element of doc named with a namespace: HTML's, SVG's and MathML's keep the engine's element for the tag; the
// names are kept beside the element unless the engine's own answer them (an HTML element of an HTML document).
function elementNS(doc, ns, qname, { prefix, local }) {
    const html = isHTMLDoc(doc);
    const e = ns === SVG || ns === MATHML ? nativeCreateNS.call(theDoc(), ns, local) : rawElement(local);
    if (!(ns === XHTML && prefix === null && html && local === asciiLower(local))) {
        elementNames.set(e, { ns, prefix, local, html: html && ns === XHTML });
        namesGiven = true;
    }
    // An element of another namespace is an Element, not an HTMLElement.
    if (ns !== XHTML && ns !== SVG && ns !== MATHML)
        Object.setPrototypeOf(e, ElementProto);
    adopt(e, doc);
    return e;
}
const asciiLower = (s) => s.replace(/[A-Z]+/g, (m) => m.toLowerCase());

// ---- owners ----

// Nodes whose document is one made here, while they are not in its tree.
const owners = new WeakMap();
function rootOf(n) {
    for (let p; (p = n.parentNode);)
        n = p;
    return n;
}
function ownerOf(n) {
    if (isDocument(n))
        return null;
    if (!madeAny)
        return theDoc();
    const r = rootOf(n);
    if (isDocument(r))
        return r;
    return owners.get(n) || theDoc();
}
getter(NodeProto, 'ownerDocument', function () {
    return ownerOf(this);
});
// The document's address: loads resolve against it (a <base> element is not read).
getter(NodeProto, 'baseURI', function () {
    const d = isDocument(this) ? this : ownerOf(this);
    return (d && d.URL) || 'about:blank';
});
// The window's name: a text the page sets and reads, "" at first.
{
    let windowName = '';
    Object.defineProperty(G, 'name', {
        get: () => windowName,
        set: (v) => { windowName = String(v); },
        enumerable: true,
        configurable: true,
    });
}
for (const proto of [ElementProto, TagProto, CharacterDataProto, TextProto, CommentProto])
    if (own(proto, 'ownerDocument'))
        Object.defineProperty(proto, 'ownerDocument', own(NodeProto, 'ownerDocument'));
// Moves node and what it holds to doc.
function adopt(node, doc) {
    if (doc === theDoc() && !owners.has(node))
        return;
    const stack = [node];
    while (stack.length) {
        const n = stack.pop();
        if (doc === theDoc())
            owners.delete(n);
        else
            owners.set(n, doc);
        for (let c = n.firstChild; c; c = c.nextSibling)
            stack.push(c);
    }
}

// ---- made documents ----

const MadeDocProto = Object.create(DocumentProto);
const XMLDocProto = Object.create(MadeDocProto);
const XMLDocument = iface('XMLDocument', XMLDocProto, G.Document);
const MadeHTMLDocProto = Object.create(MadeDocProto);
Object.defineProperty(MadeHTMLDocProto, Symbol.toStringTag, { value: 'HTMLDocument', configurable: true });
wrapperProtos['#document'] = MadeHTMLDocProto;
wrapperProtos['#xml-document'] = XMLDocProto;

// The tree members of an element, for a made document (an element of the engine's).
for (const n of ['childNodes', 'firstChild', 'lastChild', 'hasChildNodes', 'children', 'firstElementChild',
    'lastElementChild', 'childElementCount', 'querySelector', 'querySelectorAll', 'append', 'prepend',
    'appendChild', 'insertBefore', 'removeChild', 'replaceChild', 'getElementsByTagName',
    'getElementsByClassName']) {
    const d = found(TagProto, n);
    if (d)
        Object.defineProperty(MadeDocProto, n, d);
}
getter(MadeDocProto, 'nodeType', () => 9);
getter(MadeDocProto, 'nodeName', () => '#document');
for (const n of ['textContent', 'nodeValue'])
    getter(MadeDocProto, n, () => null, () => {});
for (const n of ['parentNode', 'parentElement', 'previousSibling', 'nextSibling', 'ownerDocument'])
    getter(MadeDocProto, n, () => null);
for (const n of ['id', 'tagName', 'localName', 'namespaceURI', 'prefix', 'className', 'attributes'])
    getter(MadeDocProto, n, () => undefined);
getter(MadeDocProto, 'isConnected', () => true);
getter(MadeDocProto, 'defaultView', () => null);
getter(MadeDocProto, 'contentType', function () {
    return madeDocs.get(this).contentType;
});
getter(MadeDocProto, 'compatMode', () => 'CSS1Compat');
getter(MadeDocProto, 'characterSet', () => 'UTF-8');
getter(MadeDocProto, 'charset', () => 'UTF-8');
getter(MadeDocProto, 'inputEncoding', () => 'UTF-8');
getter(MadeDocProto, 'readyState', () => 'complete');
getter(MadeDocProto, 'URL', () => 'about:blank');
getter(MadeDocProto, 'documentURI', () => 'about:blank');
getter(MadeDocProto, 'location', () => null);
getter(MadeDocProto, 'activeElement', () => null);
getter(MadeDocProto, 'documentElement', function () {
    for (let c = nativeFirst.call(this); c; c = nativeNext.call(c))
        if (typeOf(c) === 1 && Object.getPrototypeOf(c) !== DocumentTypeProto)
            return c;
    return null;
});
getter(MadeDocProto, 'doctype', function () {
    for (let c = nativeFirst.call(this); c; c = nativeNext.call(c))
        if (Object.getPrototypeOf(c) === DocumentTypeProto)
            return c;
    return null;
});
function childOfRoot(doc, tag) {
    const root = doc.documentElement;
    if (!root || root.localName !== 'html' || root.namespaceURI !== XHTML)
        return null;
    for (let c = root.firstChild; c; c = c.nextSibling)
        if (typeOf(c) === 1 && c.namespaceURI === XHTML && (tag === 'body' ? c.localName === 'body' ||
            c.localName === 'frameset' : c.localName === tag))
            return c;
    return null;
}
getter(MadeDocProto, 'head', function () {
    return childOfRoot(this, 'head');
});
getter(MadeDocProto, 'body', function () {
    return childOfRoot(this, 'body');
});
getter(MadeDocProto, 'title', function () {
    const root = this.documentElement;
    const t = root && (root.namespaceURI === SVG ? Array.from(root.children).find((c) => c.localName === 'title') :
        this.getElementsByTagName('title')[0]);
    return t ? t.textContent.replace(/[\t\n\f\r ]+/g, ' ').trim() : '';
}, function (v) {
    let t = this.getElementsByTagName('title')[0];
    if (!t) {
        const head = this.head;
        if (!head)
            return;
        t = head.appendChild(this.createElement('title'));
    }
    t.textContent = String(v);
});
hide(MadeDocProto, 'getElementById', function getElementById(id) {
    id = String(id);
    if (!id)
        return null;
    const stack = [];
    for (let c = this.lastChild; c; c = c.previousSibling)
        stack.push(c);
    while (stack.length) {
        const n = stack.pop();
        if (typeOf(n) !== 1)
            continue;
        if (nativeGetAttr.call(n, 'id') === id)
            return n;
        for (let c = n.lastChild; c; c = c.previousSibling)
            stack.push(c);
    }
    return null;
});

function makeDocument(kind) {
    madeAny = true;
    const d = rawElement(kind === 'html' ? '#document' : '#xml-document');
    const proto = kind === 'html' ? MadeHTMLDocProto : XMLDocProto;
    if (Object.getPrototypeOf(d) !== proto)
        Object.setPrototypeOf(d, proto);
    madeDocs.set(d, { kind, contentType: kind === 'html' ? 'text/html' : kind === 'xhtml' ?
        'application/xhtml+xml' : kind === 'svg' ? 'image/svg+xml' : 'application/xml' });
    return d;
}

// new Document(): an empty document that is neither an HTML nor an XML one (its elements have no namespace).
{
    const Document = function Document() {
        if (!new.target)
            throw new TypeError("Failed to construct 'Document': Please use the 'new' operator, this DOM object constructor cannot be called as a function.");
        const d = makeDocument('xml');
        Object.setPrototypeOf(d, new.target === Document ? MadeDocProto : new.target.prototype);
        return d;
    };
    Object.defineProperty(Document, 'prototype', { value: DocumentProto, writable: false });
    hide(DocumentProto, 'constructor', Document);
    Object.setPrototypeOf(Document, G.Node);
    const before = G.Document;
    for (const n of ['HTMLDocument', 'XMLDocument'])
        if (G[n] && Object.getPrototypeOf(G[n]) === before)
            Object.setPrototypeOf(G[n], Document);
    hide(G, 'Document', Document);
}

// The creating members of a document, for the window's and made ones.
const fragmentOf = DocumentProto.createDocumentFragment;
function create(doc, node) {
    if (doc !== theDoc())
        adopt(node, doc);
    return node;
}
// Names already checked for an HTML document, and their lower-case forms: pages make the same few tags again and
// again, and the two regular expressions are the larger part of a creation.
const htmlNames = new Map();
function createElementIn(doc, name) {
    name = String(name);
    if (isHTMLDoc(doc)) {
        let lower = htmlNames.get(name);
        if (lower === undefined) {
            checkName(name);
            lower = asciiLower(name);
            if (htmlNames.size >= 256)
                htmlNames.clear();
            htmlNames.set(name, lower);
        }
        return create(doc, rawElement(lower));
    }
    checkName(name);
    const kind = madeDocs.get(doc).kind;
    return elementNS(doc, kind === 'xhtml' ? XHTML : null, name, { prefix: null, local: name });
}
function createNSIn(doc, ns, qname) {
    const parts = extract(ns, qname);
    return elementNS(doc, parts.ns, qname, parts);
}
const kDocCreators = {
    createElement(name) {
        if (arguments.length < 1)
            throw new TypeError("Failed to execute 'createElement' on 'Document': 1 argument required, but only 0 present.");
        return createElementIn(this, name);
    },
    createElementNS(ns, qname) {
        if (arguments.length < 2)
            throw new TypeError(`Failed to execute 'createElementNS' on 'Document': 2 arguments required, but only ${arguments.length} present.`);
        return createNSIn(this, ns, qname);
    },
    createTextNode(data) {
        if (arguments.length < 1)
            throw new TypeError("Failed to execute 'createTextNode' on 'Document': 1 argument required, but only 0 present.");
        return create(this, nativeText.call(theDoc(), String(data)));
    },
    createComment(data) {
        if (arguments.length < 1)
            throw new TypeError("Failed to execute 'createComment' on 'Document': 1 argument required, but only 0 present.");
        return create(this, nativeComment.call(theDoc(), String(data)));
    },
    createDocumentFragment() {
        return create(this, fragmentOf.call(theDoc()));
    },
    createProcessingInstruction(target, data) {
        target = String(target);
        data = String(data);
        checkName(target);
        if (data.includes('?>'))
            fail('InvalidCharacterError', "The data of a processing instruction may not hold '?>'.");
        const pi = rawElement('#pi');
        nativeSetAttr.call(pi, 'target', target);
        nativeSetAttr.call(pi, 'data', data);
        if (Object.getPrototypeOf(pi) !== PIProto)
            Object.setPrototypeOf(pi, PIProto);
        return create(this, pi);
    },
    createCDATASection(data) {
        if (isHTMLDoc(this))
            fail('NotSupportedError', 'HTML documents have no CDATA sections.');
        data = String(data);
        if (data.includes(']]>'))
            fail('InvalidCharacterError', "The data of a CDATA section may not hold ']]>'.");
        return create(this, nativeText.call(theDoc(), data));
    },
    importNode(node, deep = false) {
        if (!node || typeof node !== 'object' || !(node instanceof G.Node))
            throw new TypeError("Failed to execute 'importNode' on 'Document': parameter 1 is not of type 'Node'.");
        if (isDocument(node))
            fail('NotSupportedError', 'A document cannot be imported.');
        const copy = node.cloneNode(!!deep);
        adopt(copy, this);
        return copy;
    },
    adoptNode(node) {
        if (!node || typeof node !== 'object' || !(node instanceof G.Node))
            throw new TypeError("Failed to execute 'adoptNode' on 'Document': parameter 1 is not of type 'Node'.");
        if (isDocument(node))
            fail('NotSupportedError', 'A document cannot be adopted.');
        if (node.parentNode)
            node.parentNode.removeChild(node);
        if (this === theDoc()) {
            const stack = [node];
            while (stack.length) {
                const n = stack.pop();
                owners.delete(n);
                for (let c = n.firstChild; c; c = c.nextSibling)
                    stack.push(c);
            }
        } else {
            adopt(node, this);
        }
        return node;
    },
};
for (const [name, fn] of Object.entries(kDocCreators)) {
    const f = { [name]: fn }[name];
    for (const proto of [HTMLDocProto, DocumentProto, MadeDocProto])
        hide(proto, name, f);
}
for (const n of ['createTreeWalker', 'createNodeIterator', 'createEvent', 'createRange'])
    if (DocumentProto[n] && !own(MadeDocProto, n))
        hide(MadeDocProto, n, DocumentProto[n]);

// ---- document.implementation ----

const implementations = new WeakMap();
class DOMImplementation {
    #doc;
    constructor(doc) {
        this.#doc = doc;
    }
    createDocumentType(name, publicId, systemId) {
        if (arguments.length < 3)
            throw new TypeError(`Failed to execute 'createDocumentType' on 'DOMImplementation': 3 arguments required, but only ${arguments.length} present.`);
        name = String(name);
        if (!kQName.test(name)) {
            checkName(name);
            fail('InvalidCharacterError', `'${name}' is not a valid qualified name.`);
        }
        return create(this.#doc, makeDoctype(name, publicId, systemId));
    }
    createDocument(ns, qname, doctype = null) {
        if (arguments.length < 2)
            throw new TypeError(`Failed to execute 'createDocument' on 'DOMImplementation': 2 arguments required, but only ${arguments.length} present.`);
        ns = ns === null || ns === undefined ? null : String(ns);
        const kind = ns === XHTML ? 'xhtml' : ns === SVG ? 'svg' : 'xml';
        const doc = makeDocument(kind);
        let element = null;
        qname = qname === null ? '' : String(qname);
        if (qname !== '')
            element = createNSIn(doc, ns, qname);
        if (doctype !== null && doctype !== undefined) {
            if (Object.getPrototypeOf(doctype) !== DocumentTypeProto)
                throw new TypeError("Failed to execute 'createDocument' on 'DOMImplementation': parameter 3 is not of type 'DocumentType'.");
            doc.appendChild(doctype);
        }
        if (element)
            doc.appendChild(element);
        return doc;
    }
    createHTMLDocument(title) {
        const doc = makeDocument('html');
        doc.appendChild(create(doc, makeDoctype('html', '', '')));
        const html = doc.appendChild(doc.createElement('html'));
        const head = html.appendChild(doc.createElement('head'));
        if (title !== undefined) {
            const t = head.appendChild(doc.createElement('title'));
            t.appendChild(doc.createTextNode(String(title)));
        }
        html.appendChild(doc.createElement('body'));
        return doc;
    }
    hasFeature() {
        return true;
    }
}
Object.defineProperty(DOMImplementation.prototype, Symbol.toStringTag, { value: 'DOMImplementation',
    configurable: true });
{
    const ctor = function DOMImplementation() {
        throw new TypeError('Illegal constructor');
    };
    Object.defineProperty(ctor, 'prototype', { value: DOMImplementation.prototype, writable: false });
    hide(DOMImplementation.prototype, 'constructor', ctor);
    hide(G, 'DOMImplementation', ctor);
}
for (const proto of [HTMLDocProto, DocumentProto, MadeDocProto])
    getter(proto, 'implementation', function () {
        let impl = implementations.get(this);
        if (!impl)
            implementations.set(this, (impl = new DOMImplementation(this)));
        return impl;
    });

// ---- the window's document as a parent ----

for (const proto of [HTMLDocProto, DocumentProto]) {
    getter(proto, 'doctype', function () {
        return this === theDoc() ? mainDoctypeOf() : null;
    });
    getter(proto, 'firstChild', function () {
        return this === theDoc() && mainDoctypeOf() ? mainDoctypeOf() : nativeRoot.call(this);
    });
    getter(proto, 'lastChild', function () {
        return nativeRoot.call(this) || (this === theDoc() ? mainDoctypeOf() : null);
    });
    getter(proto, 'childNodes', function () {
        const list = [];
        if (this === theDoc() && mainDoctypeOf())
            list.push(mainDoctypeOf());
        const root = nativeRoot.call(this);
        if (root)
            list.push(root);
        return Object.setPrototypeOf(list, G.NodeList.prototype);
    });
    hide(proto, 'hasChildNodes', function hasChildNodes() {
        return !!this.firstChild;
    });
    getter(proto, 'children', function () {
        const root = nativeRoot.call(this);
        return Object.setPrototypeOf(root ? [root] : [], G.HTMLCollection.prototype);
    });
    getter(proto, 'firstElementChild', function () {
        return nativeRoot.call(this);
    });
    getter(proto, 'lastElementChild', function () {
        return nativeRoot.call(this);
    });
    getter(proto, 'childElementCount', function () {
        return nativeRoot.call(this) ? 1 : 0;
    });
    for (const n of ['textContent', 'nodeValue'])
        getter(proto, n, () => null, () => {});
    getter(proto, 'ownerDocument', () => null);
    for (const n of ['parentNode', 'parentElement', 'previousSibling', 'nextSibling'])
        getter(proto, n, () => null);
    for (const n of ['URL', 'documentURI'])
        if (!(n in proto))
            getter(proto, n, () => String(G.location && G.location.href));
    for (const n of ['characterSet', 'charset', 'inputEncoding'])
        if (!(n in proto))
            getter(proto, n, () => 'UTF-8');
    if (!('contentType' in proto))
        getter(proto, 'contentType', () => 'text/html');
}
getter(DocumentTypeProto, 'parentNode', function () {
    return isMainDoctype(this) ? theDoc() : nativeParent.call(this);
});
getter(DocumentTypeProto, 'nextSibling', function () {
    return isMainDoctype(this) ? nativeRoot.call(theDoc()) : nativeNext.call(this);
});
getter(DocumentTypeProto, 'previousSibling', function () {
    return isMainDoctype(this) ? null : nativePrev.call(this);
});
getter(DocumentTypeProto, 'parentElement', () => null);
getter(DocumentTypeProto, 'isConnected', function () {
    return isMainDoctype(this) || isDocument(rootOf(this));
});
for (const proto of [TagProto, ElementProto]) {
    const d = found(proto, 'previousSibling');
    if (d && d.get)
        getter(proto, 'previousSibling', function () {
            const p = d.get.call(this);
            return p === null && mainDoctypeOf() && nativeParent.call(this) === theDoc() ? mainDoctypeOf() : p;
        });
}
// A node in a made document is in its tree.
{
    const d = found(NodeProto, 'isConnected');
    if (d && d.get)
        for (const proto of [NodeProto, TagProto, ElementProto, CharacterDataProto])
            if (own(proto, 'isConnected') || proto === NodeProto)
                getter(proto, 'isConnected', function () {
                    return d.get.call(this) || (madeAny && madeDocs.has(rootOf(this)));
                });
}

// ---- tree reads ----

hide(NodeProto, 'contains', function contains(other) {
    if (other === null || other === undefined)
        return false;
    if (!(other instanceof G.Node))
        throw new TypeError("Failed to execute 'contains' on 'Node': parameter 1 is not of type 'Node'.");
    for (let n = other; n; n = n.parentNode)
        if (n === this)
            return true;
    return false;
});
for (const proto of [TagProto, ElementProto, CharacterDataProto, TextProto, CommentProto, HTMLDocProto,
    DocumentProto, FragmentProto])
    if (own(proto, 'contains'))
        hide(proto, 'contains', NodeProto.contains);
hide(NodeProto, 'getRootNode', function getRootNode() {
    return rootOf(this);
});
// Trees that are not connected are ordered by a number each is given when first compared.
const treeOrder = new WeakMap();
let nextTree = 1;
const orderOf = (root) => {
    let v = treeOrder.get(root);
    if (!v)
        treeOrder.set(root, (v = nextTree++));
    return v;
};
function ancestorsOf(n) {
    const list = [];
    for (; n; n = n.parentNode)
        list.push(n);
    return list.reverse();
}
hide(NodeProto, 'compareDocumentPosition', function compareDocumentPosition(other) {
    if (!(other instanceof G.Node))
        throw new TypeError("Failed to execute 'compareDocumentPosition' on 'Node': parameter 1 is not of type 'Node'.");
    if (other === this)
        return 0;
    const a = ancestorsOf(this), b = ancestorsOf(other);
    if (a[0] !== b[0])
        return 1 | 32 | (orderOf(a[0]) < orderOf(b[0]) ? 4 : 2);
    let i = 0;
    while (i < a.length && i < b.length && a[i] === b[i])
        i++;
    if (i === a.length)
        return 16 | 4;
    if (i === b.length)
        return 8 | 2;
    for (let s = a[i].nextSibling; s; s = s.nextSibling)
        if (s === b[i])
            return 4;
    return 2;
});

// textContent of elements and fragments: setting it replaces the children with one text node (none for the empty
// string) of the node's document.
{
    const d = found(TagProto, 'textContent');
    if (d)
        for (const proto of [TagProto, ElementProto, FragmentProto])
            getter(proto, 'textContent', d.get, function (v) {
                // A script's source and a style sheet's text are the engine's to keep.
                if (this instanceof G.HTMLScriptElement || this instanceof G.HTMLStyleElement)
                    return d.set.call(this, v === null ? '' : v);
                v = v === null || v === undefined ? '' : String(v);
                // At once where no other document's nodes need their owner kept (one by one, each removal would
                // shift the list of a wide parent).
                if (!madeAny && this.firstChild)
                    treeNative.takeChildren(this);
                while (this.firstChild)
                    this.removeChild(this.firstChild);
                if (v !== '')
                    this.appendChild(ownerOf(this) === theDoc() ? nativeText.call(theDoc(), v) :
                        ownerOf(this).createTextNode(v));
            });
}

// Interfaces made here read as themselves.
for (const proto of [DocumentTypeProto, PIProto, MadeDocProto])
    hide(proto, 'toString', function toString() {
        return Object.prototype.toString.call(this);
    });

// ---- insertion checks ----

const isNode = (v) => v !== null && typeof v === 'object' && v instanceof G.Node;
const kindOf = (n) => (isDocument(n) ? 9 : n.nodeType);
const isFragmentNode = (n) => kindOf(n) === 11;
function hostAncestor(node, parent) {
    for (let n = parent; n; n = n.parentNode)
        if (n === node)
            return true;
    return false;
}
const elementChildren = (p) => {
    let count = 0;
    for (let c = p.firstChild; c; c = c.nextSibling)
        if (kindOf(c) === 1)
            count++;
    return count;
};
const hasDoctypeChild = (p) => {
    for (let c = p.firstChild; c; c = c.nextSibling)
        if (kindOf(c) === 10)
            return c;
    return null;
};
const elementAfter = (child) => {
    for (let c = child; c; c = c.nextSibling)
        if (kindOf(c) === 1)
            return true;
    return false;
};
const doctypeAfter = (child) => {
    for (let c = child; c; c = c.nextSibling)
        if (kindOf(c) === 10)
            return true;
    return false;
};
const elementBefore = (child) => {
    for (let c = child.previousSibling; c; c = c.previousSibling)
        if (kindOf(c) === 1)
            return true;
    return false;
};
const hierarchy = (what) => fail('HierarchyRequestError', `Failed to execute '${what}' on 'Node': The new child cannot go there.`);
// The checks before inserting node into parent before child (null: at the end); replacing when `replaced`.
// Answers the node's kind.
function ensureValid(what, parent, node, child, replaced) {
    const pk = kindOf(parent);
    if (pk !== 9 && pk !== 11 && pk !== 1)
        hierarchy(what);
    // Only a node with children can hold the parent.
    if (node === parent || (node.firstChild && hostAncestor(node, parent)))
        hierarchy(what);
    if (child !== null && child.parentNode !== parent)
        fail('NotFoundError', `Failed to execute '${what}' on 'Node': The node before which the new node is to be inserted is not a child of this node.`);
    const nk = kindOf(node);
    if (nk === 9 || nk === 2 || !(nk === 11 || nk === 10 || nk === 1 || nk === 3 || nk === 7 || nk === 8 ||
        nk === 4))
        hierarchy(what);
    if ((nk === 3 && pk === 9) || (nk === 10 && pk !== 9))
        hierarchy(what);
    if (pk !== 9)
        return nk;
    const skip = (c) => c === replaced;
    const countElements = () => {
        let n = 0;
        for (let c = parent.firstChild; c; c = c.nextSibling)
            if (kindOf(c) === 1 && !skip(c))
                n++;
        return n;
    };
    const after = (start, kind) => {
        for (let c = start; c; c = c.nextSibling)
            if (kindOf(c) === kind && !skip(c))
                return true;
        return false;
    };
    const before = (start, kind) => {
        for (let c = start ? start.previousSibling : parent.lastChild; c; c = c.previousSibling)
            if (kindOf(c) === kind && !skip(c))
                return true;
        return false;
    };
    const from = replaced ? replaced.nextSibling : child;
    if (nk === 11) {
        let els = 0;
        for (let c = node.firstChild; c; c = c.nextSibling) {
            const k = kindOf(c);
            if (k === 1)
                els++;
            else if (k === 3)
                hierarchy(what);
        }
        if (els > 1 || (els === 1 && (countElements() > 0 || after(from, 10))))
            hierarchy(what);
    } else if (nk === 1) {
        if (countElements() > 0 || after(from, 10))
            hierarchy(what);
    } else if (nk === 10) {
        for (let c = parent.firstChild; c; c = c.nextSibling)
            if (kindOf(c) === 10 && !skip(c))
                hierarchy(what);
        if (replaced ? before(replaced, 1) : child ? before(child, 1) : countElements() > 0)
            hierarchy(what);
    }
    return nk;
}
void elementChildren;
void hasDoctypeChild;
void elementAfter;
void doctypeAfter;
void elementBefore;

// The window's document takes no new children: its root element is the page's.
function checkMainDoc(what, parent) {
    if (parent === theDoc())
        fail('HierarchyRequestError', `Failed to execute '${what}' on 'Document': the document's children are the page's.`);
}
function nodeArg(v, what, i) {
    if (!isNode(v))
        throw new TypeError(`Failed to execute '${what}' on 'Node': parameter ${i} is not of type 'Node'.`);
    return v;
}
const afterInsert = (parent, node) => {
    if (!madeAny)
        return;
    const doc = isDocument(parent) ? parent : ownerOf(parent);
    if (doc !== ownerOf(node) || owners.has(node))
        adopt(node, doc);
};
const kInsertion = ['appendChild', 'insertBefore', 'replaceChild', 'removeChild'];
const wrapped = new WeakSet();
function wrapTreeEdits(proto) {
    const natives = {};
    for (const n of kInsertion) {
        const d = own(proto, n) || found(proto, n);
        natives[n] = d && d.value;
    }
    const methods = {
        appendChild(node) {
            nodeArg(node, 'appendChild', 1);
            const kind = ensureValid('appendChild', this, node, null, null);
            checkMainDoc('appendChild', this);
            const r = natives.appendChild.call(this, node);
            if (kind !== 11)
                afterInsert(this, node);
            return r;
        },
        insertBefore(node, child) {
            nodeArg(node, 'insertBefore', 1);
            if (arguments.length < 2)
                throw new TypeError("Failed to execute 'insertBefore' on 'Node': 2 arguments required, but only 1 present.");
            if (child !== null && child !== undefined)
                nodeArg(child, 'insertBefore', 2);
            else
                child = null;
            const kind = ensureValid('insertBefore', this, node, child, null);
            checkMainDoc('insertBefore', this);
            if (child === node)
                child = node.nextSibling;
            if (child === node)
                return node;
            const r = natives.insertBefore.call(this, node, child);
            if (kind !== 11)
                afterInsert(this, node);
            return r;
        },
        replaceChild(node, child) {
            if (arguments.length < 2)
                throw new TypeError(`Failed to execute 'replaceChild' on 'Node': 2 arguments required, but only ${arguments.length} present.`);
            nodeArg(node, 'replaceChild', 1);
            nodeArg(child, 'replaceChild', 2);
            if (child.parentNode !== this) {
                const pk = kindOf(this);
                if (pk !== 9 && pk !== 11 && pk !== 1)
                    hierarchy('replaceChild');
                if (hostAncestor(node, this))
                    hierarchy('replaceChild');
                fail('NotFoundError', "Failed to execute 'replaceChild' on 'Node': The node to be replaced is not a child of this node.");
            }
            ensureValid('replaceChild', this, node, child, child);
            checkMainDoc('replaceChild', this);
            if (node === child)
                return child;
            const next = child.nextSibling === node ? node.nextSibling : child.nextSibling;
            this.removeChild(child);
            if (next)
                this.insertBefore(node, next);
            else
                this.appendChild(node);
            return child;
        },
        removeChild(child) {
            nodeArg(child, 'removeChild', 1);
            if (child.parentNode !== this)
                fail('NotFoundError', "Failed to execute 'removeChild' on 'Node': The node to be removed is not a child of this node.");
            checkMainDoc('removeChild', this);
            const doc = madeAny ? ownerOf(child) : theDoc();
            const r = natives.removeChild.call(this, child);
            if (doc !== theDoc())
                adopt(child, doc);
            return r;
        },
    };
    for (const n of kInsertion)
        if (natives[n] && !wrapped.has(natives[n])) {
            const f = { [n]: methods[n] }[n];
            wrapped.add(f);
            hide(proto, n, f);
        }
}
for (const proto of [NodeProto, ElementProto, TagProto, FragmentProto, MadeDocProto])
    wrapTreeEdits(proto);
for (const proto of [CharacterDataProto, DocumentTypeProto, HTMLDocProto, DocumentProto])
    for (const n of kInsertion)
        if (!own(proto, n))
            hide(proto, n, NodeProto[n]);
for (const proto of Object.values(wrapperProtos))
    for (const n of kInsertion)
        if (own(proto, n) && !wrapped.has(proto[n]))
            hide(proto, n, NodeProto[n]);

// The ChildNode and ParentNode members on every kind of node: a node's own ones check like insertBefore does.
function toNodes(doc, args) {
    const list = [];
    for (const a of args)
        list.push(isNode(a) ? a : doc.createTextNode(String(a)));
    if (list.length === 1)
        return list[0];
    const frag = doc.createDocumentFragment();
    for (const n of list)
        frag.appendChild(n);
    return frag;
}
const docOf = (n) => (isDocument(n) ? n : ownerOf(n));
const kParentNode = {
    append(...nodes) {
        this.appendChild(toNodes(docOf(this), nodes));
    },
    prepend(...nodes) {
        this.insertBefore(toNodes(docOf(this), nodes), this.firstChild);
    },
    replaceChildren(...nodes) {
        const node = toNodes(docOf(this), nodes);
        ensureValid('replaceChildren', this, node, null, null);
        while (this.firstChild)
            this.removeChild(this.firstChild);
        this.appendChild(node);
    },
};
// The first sibling of n on the side step names ('previousSibling', 'nextSibling') that is not one of nodes.
const viableSibling = (n, nodes, step) => {
    let v = n[step];
    while (v && nodes.includes(v))
        v = v[step];
    return v;
};
const kChildNode = {
    before(...nodes) {
        const parent = this.parentNode;
        if (!parent)
            return;
        const viable = viableSibling(this, nodes, 'previousSibling');
        const node = toNodes(docOf(this), nodes);
        parent.insertBefore(node, viable ? viable.nextSibling : parent.firstChild);
    },
    after(...nodes) {
        const parent = this.parentNode;
        if (!parent)
            return;
        const viable = viableSibling(this, nodes, 'nextSibling');
        parent.insertBefore(toNodes(docOf(this), nodes), viable);
    },
    replaceWith(...nodes) {
        const parent = this.parentNode;
        if (!parent)
            return;
        const viable = viableSibling(this, nodes, 'nextSibling');
        const node = toNodes(docOf(this), nodes);
        if (this.parentNode === parent)
            parent.replaceChild(node, this);
        else
            parent.insertBefore(node, viable);
    },
    remove() {
        if (this.parentNode)
            this.parentNode.removeChild(this);
    },
};
for (const proto of [ElementProto, TagProto, FragmentProto, HTMLDocProto, DocumentProto, MadeDocProto])
    for (const [n, f] of Object.entries(kParentNode))
        hide(proto, n, { [n]: f }[n]);
for (const proto of [NodeProto, ElementProto, TagProto, CharacterDataProto, DocumentTypeProto])
    for (const [n, f] of Object.entries(kChildNode))
        hide(proto, n, { [n]: f }[n]);
for (const proto of Object.values(wrapperProtos))
    for (const n of [...Object.keys(kParentNode), ...Object.keys(kChildNode)])
        if (own(proto, n) && proto !== DocumentTypeProto)
            hide(proto, n, ElementProto[n] || NodeProto[n]);

// cloneNode: the copy belongs to the node's document; a document type, a processing instruction and a made
// document copy as what they are.
{
    const nativeClone = NodeProto.cloneNode;
    const cloneOne = (n, deep) => {
        if (madeDocs.has(n)) {
            const d = makeDocument(madeDocs.get(n).kind);
            if (deep)
                for (let c = n.firstChild; c; c = c.nextSibling)
                    d.appendChild(d.importNode(c, true));
            return d;
        }
        if (n === theDoc())
            fail('NotSupportedError', "The window's document cannot be copied.");
        const copy = nativeClone.call(n, !!deep);
        if (!copy)
            return copy;
        const names = nameOf(n);
        if (names)
            elementNames.set(copy, names);
        if (deep && namesGiven) {
            // Names given with a namespace go with the copies below.
            const from = [n], to = [copy];
            while (from.length) {
                const f = from.pop(), t = to.pop();
                for (let a = f.firstChild, b = t.firstChild; a && b; a = a.nextSibling, b = b.nextSibling) {
                    const nm = nameOf(a);
                    if (nm)
                        elementNames.set(b, nm);
                    from.push(a);
                    to.push(b);
                }
            }
        }
        const doc = ownerOf(n);
        if (doc !== theDoc())
            adopt(copy, doc);
        return copy;
    };
    for (const proto of [NodeProto, TagProto, ElementProto, CharacterDataProto, FragmentProto, HTMLDocProto,
        DocumentProto])
        if (own(proto, 'cloneNode') || proto === NodeProto)
            hide(proto, 'cloneNode', function cloneNode(deep = false) {
                return cloneOne(this, deep);
            });
}

// ---- DOMTokenList ----

// classList: the element's class attribute as an ordered set of tokens, read anew at each call, written back in
// its serialised form when a change is made. One list per element; indexes read as item(). contains, toggle and
// add or remove of one token run natively on the class attribute.
// Whether the code is one of the HTML spaces (tab, line feed, form feed, carriage return, space).
const isSpaceCode = (c) => c === 32 || c === 9 || c === 10 || c === 12 || c === 13;
// Split by a loop: a class attribute is short, and most hold one or two tokens.
const tokensOf = (text) => {
    text = String(text);
    const out = [];
    const n = text.length;
    for (let i = 0; i < n;) {
        while (i < n && isSpaceCode(text.charCodeAt(i)))
            i++;
        const start = i;
        while (i < n && !isSpaceCode(text.charCodeAt(i)))
            i++;
        if (i > start) {
            const t = start === 0 && i === n ? text : text.slice(start, i);
            if (!out.includes(t))
                out.push(t);
        }
    }
    return out;
};
const kListState = new WeakMap();
function checkToken(token) {
    token = String(token);
    if (token === '')
        fail('SyntaxError', 'The token provided must not be empty.');
    let spaced = false;
    for (let i = 0; i < token.length && !spaced; i++)
        spaced = isSpaceCode(token.charCodeAt(i));
    if (spaced)
        fail('InvalidCharacterError', `The token provided ('${token}') contains HTML space characters, which are not valid in tokens.`);
    return token;
}
const stateOf = (list) => {
    const s = kListState.get(list);
    if (!s)
        throw new TypeError('Illegal invocation');
    return s;
};
class DOMTokenList {
    constructor(key) {
        if (key !== kListState)
            throw new TypeError('Illegal constructor');
    }
    get length() {
        return this[kTokens]().length;
    }
    get value() {
        const { element, attr } = stateOf(this);
        const v = nativeGetAttr.call(element, attr);
        return v === null ? '' : v;
    }
    set value(v) {
        const { element, attr } = stateOf(this);
        nativeSetAttr.call(element, attr, String(v));
    }
    item(index) {
        const i = Number(index) >>> 0;
        const t = this[kTokens]();
        return i < t.length ? t[i] : null;
    }
    contains(token) {
        const s = stateOf(this);
        if (s.attr === 'class')
            return classToken(s.element, 0, String(token), -1);
        return this[kTokens]().includes(String(token));
    }
    add(...tokens) {
        tokens = tokens.map(checkToken);
        const s = stateOf(this);
        if (tokens.length === 1 && s.attr === 'class')
            return void classToken(s.element, 2, tokens[0], -1);
        const set = this[kTokens]();
        for (const t of tokens)
            if (!set.includes(t))
                set.push(t);
        this[kWrite](set);
    }
    remove(...tokens) {
        tokens = tokens.map(checkToken);
        const s = stateOf(this);
        if (tokens.length === 1 && s.attr === 'class')
            return void classToken(s.element, 3, tokens[0], -1);
        const set = this[kTokens]().filter((t) => !tokens.includes(t));
        this[kWrite](set);
    }
    toggle(token, force) {
        if (arguments.length < 1)
            throw new TypeError("Failed to execute 'toggle' on 'DOMTokenList': 1 argument required, but only 0 present.");
        token = checkToken(token);
        const s = stateOf(this);
        if (s.attr === 'class')
            return classToken(s.element, 1, token, force === undefined ? -1 : force ? 1 : 0);
        const set = this[kTokens]();
        if (set.includes(token)) {
            if (force === undefined || !force) {
                this[kWrite](set.filter((t) => t !== token));
                return false;
            }
            return true;
        }
        if (force === undefined || force) {
            set.push(token);
            this[kWrite](set);
            return true;
        }
        return false;
    }
    replace(token, newToken) {
        if (arguments.length < 2)
            throw new TypeError(`Failed to execute 'replace' on 'DOMTokenList': 2 arguments required, but only ${arguments.length} present.`);
        token = String(token);
        newToken = String(newToken);
        if (token === '' || newToken === '')
            fail('SyntaxError', 'The token provided must not be empty.');
        checkToken(token);
        checkToken(newToken);
        const set = this[kTokens]();
        const at = set.indexOf(token);
        if (at < 0)
            return false;
        const out = [];
        set.forEach((t, i) => {
            const v = i === at ? newToken : t;
            if (t === newToken && i !== at && at >= 0 && i > at)
                return;
            if (!out.includes(v))
                out.push(v);
        });
        this[kWrite](out);
        return true;
    }
    supports() {
        throw new TypeError("Failed to execute 'supports' on 'DOMTokenList': DOMTokenList has no supported tokens.");
    }
    toString() {
        return this.value;
    }
    forEach(callback, thisArg) {
        const t = this[kTokens]();
        for (let i = 0; i < t.length; i++)
            callback.call(thisArg, t[i], i, this);
    }
    keys() {
        return this[kTokens]().keys();
    }
    values() {
        return this[kTokens]().values();
    }
    entries() {
        return this[kTokens]().entries();
    }
}
const kTokens = Symbol('tokens'), kWrite = Symbol('write');
hide(DOMTokenList.prototype, kTokens, function () {
    const { element, attr } = stateOf(this);
    const v = nativeGetAttr.call(element, attr);
    return v === null ? [] : tokensOf(v);
});
// The update steps: nothing when there is no attribute and no token, else the set written back.
hide(DOMTokenList.prototype, kWrite, function (set) {
    const { element, attr } = stateOf(this);
    if (!set.length && nativeGetAttr.call(element, attr) === null)
        return;
    nativeSetAttr.call(element, attr, set.join(' '));
});
hide(DOMTokenList.prototype, Symbol.iterator, DOMTokenList.prototype.values);
Object.defineProperty(DOMTokenList.prototype, Symbol.toStringTag, { value: 'DOMTokenList', configurable: true });
for (const n of ['item', 'contains', 'add', 'remove', 'toggle', 'replace', 'supports', 'toString', 'forEach',
    'keys', 'values', 'entries'])
    Object.defineProperty(DOMTokenList.prototype, n, { enumerable: true });
for (const n of ['length', 'value'])
    Object.defineProperty(DOMTokenList.prototype, n, { enumerable: true });
hide(G, 'DOMTokenList', DOMTokenList);
const kIndex = /^(?:0|[1-9]\d*)$/;
// A member's name (the methods, length, value) is turned away by its first character, before the pattern.
const isIndexKey = (key) => {
    const c = key.charCodeAt(0);
    return c >= 48 && c <= 57 && kIndex.test(key);
};
const listHandler = {
    get(target, key, receiver) {
        if (typeof key === 'string' && isIndexKey(key)) {
            const v = target.item(Number(key));
            return v === null ? undefined : v;
        }
        return Reflect.get(target, key, target);
    },
    set(target, key, value) {
        if (typeof key === 'string' && isIndexKey(key))
            return true;
        return Reflect.set(target, key, value, target);
    },
    has(target, key) {
        if (typeof key === 'string' && isIndexKey(key))
            return Number(key) < target.length;
        return Reflect.has(target, key);
    },
    ownKeys(target) {
        const keys = [];
        for (let i = 0; i < target.length; i++)
            keys.push(String(i));
        return keys.concat(Reflect.ownKeys(target));
    },
    getOwnPropertyDescriptor(target, key) {
        if (typeof key === 'string' && isIndexKey(key)) {
            const v = target.item(Number(key));
            return v === null ? undefined : { value: v, writable: false, enumerable: true, configurable: true };
        }
        return Reflect.getOwnPropertyDescriptor(target, key);
    },
    defineProperty(target, key, desc) {
        if (typeof key === 'string' && isIndexKey(key))
            return false;
        return Reflect.defineProperty(target, key, desc);
    },
};
const tokenLists = new WeakMap();
function tokenListOf(element, attr) {
    let lists = tokenLists.get(element);
    if (!lists)
        tokenLists.set(element, (lists = Object.create(null)));
    if (!lists[attr]) {
        const target = new DOMTokenList(kListState);
        kListState.set(target, { element, attr });
        const proxy = new Proxy(target, listHandler);
        kListState.set(proxy, { element, attr });
        lists[attr] = proxy;
    }
    return lists[attr];
}
for (const proto of [TagProto, ElementProto, ...Object.values(wrapperProtos)])
    if (proto === TagProto || proto === ElementProto || own(proto, 'classList'))
        getter(proto, 'classList', function () {
            return tokenListOf(this, 'class');
        }, function (v) {
            tokenListOf(this, 'class').value = v;
        });

// ---- attributes with namespaces ----

// Attributes set with a namespace: their namespace, prefix and local name by qualified name, per element. Any
// other attribute has no namespace and its name as local name.
const attrNames = new WeakMap();
const attrInfo = (e, qname) => {
    const m = attrNames.get(e);
    return (m && m.get(qname)) || { ns: null, prefix: null, local: qname };
};
// The names the engine keeps an element's attributes under (the element's own list, not its NamedNodeMap).
const nativeAttrList = found(NodeProto, 'attributes').get;
const nativeAttrNames = (e) => {
    const list = nativeAttrList.call(e);
    return list ? Array.from(list, (a) => a.name) : [];
};
function findAttrNS(e, ns, local) {
    ns = ns === null || ns === undefined || ns === '' ? null : String(ns);
    local = String(local);
    for (const q of nativeAttrNames(e)) {
        const info = attrInfo(e, q);
        if (info.ns === ns && info.local === local)
            return q;
    }
    return null;
}
{
    const nativeSet = found(ElementProto, 'setAttribute').value;
    const nativeRemove = found(ElementProto, 'removeAttribute').value;
    const defs = {
        setAttributeNS(ns, qname, value) {
            if (arguments.length < 3)
                throw new TypeError(`Failed to execute 'setAttributeNS' on 'Element': 3 arguments required, but only ${arguments.length} present.`);
            const { ns: n, prefix, local } = extract(ns, qname);
            // The engine keeps attribute names in ASCII lower case.
            const key = asciiLower(String(qname));
            const old = findAttrNS(this, n, local);
            if (old !== null && old !== key)
                nativeRemove.call(this, old);
            nativeSetAttr.call(this, String(qname), String(value));
            let m = attrNames.get(this);
            if (!m)
                attrNames.set(this, (m = new Map()));
            if (n === null)
                m.delete(key);
            else
                m.set(key, { ns: n, prefix, local });
        },
        getAttributeNS(ns, local) {
            const q = findAttrNS(this, ns, local);
            return q === null ? null : nativeGetAttr.call(this, q);
        },
        hasAttributeNS(ns, local) {
            return findAttrNS(this, ns, local) !== null;
        },
        removeAttributeNS(ns, local) {
            const q = findAttrNS(this, ns, local);
            if (q !== null) {
                nativeRemove.call(this, q);
                const m = attrNames.get(this);
                if (m)
                    m.delete(q);
            }
        },
    };
    void nativeSet;
    for (const [n, f] of Object.entries(defs))
        for (const proto of [ElementProto, TagProto])
            if (proto === ElementProto || own(proto, n))
                hide(proto, n, { [n]: f }[n]);
}

// ---- namespace lookups ----

const elementUp = (n) => {
    const p = n.parentNode;
    return p && p.nodeType === 1 ? p : null;
};
function locateNamespace(node, prefix) {
    switch (kindOf(node)) {
    case 1: {
        if (prefix === 'xml')
            return XML;
        if (prefix === 'xmlns')
            return XMLNS;
        if (node.namespaceURI !== null && node.prefix === prefix)
            return node.namespaceURI;
        for (const q of nativeAttrNames(node)) {
            const info = attrInfo(node, q);
            if (info.ns !== XMLNS)
                continue;
            if ((info.prefix === 'xmlns' && info.local === prefix) ||
                (prefix === null && info.prefix === null && info.local === 'xmlns')) {
                const v = nativeGetAttr.call(node, q);
                return v === '' ? null : v;
            }
        }
        const up = elementUp(node);
        return up ? locateNamespace(up, prefix) : null;
    }
    case 9: {
        const root = node.documentElement;
        return root ? locateNamespace(root, prefix) : null;
    }
    case 10:
    case 11:
        return null;
    default: {
        const up = elementUp(node);
        return up ? locateNamespace(up, prefix) : null;
    }
    }
}
function locatePrefix(element, ns) {
    if (element.namespaceURI === ns && element.prefix !== null)
        return element.prefix;
    for (const q of nativeAttrNames(element)) {
        const info = attrInfo(element, q);
        if (info.prefix === 'xmlns' && nativeGetAttr.call(element, q) === ns)
            return info.local;
    }
    const up = elementUp(element);
    return up ? locatePrefix(up, ns) : null;
}
hide(NodeProto, 'lookupNamespaceURI', function lookupNamespaceURI(prefix) {
    prefix = prefix === null || prefix === undefined || prefix === '' ? null : String(prefix);
    return locateNamespace(this, prefix);
});
hide(NodeProto, 'lookupPrefix', function lookupPrefix(ns) {
    ns = ns === null || ns === undefined || ns === '' ? null : String(ns);
    if (ns === null)
        return null;
    switch (kindOf(this)) {
    case 1:
        return locatePrefix(this, ns);
    case 9:
        return this.documentElement ? locatePrefix(this.documentElement, ns) : null;
    case 10:
    case 11:
        return null;
    default: {
        const up = elementUp(this);
        return up ? locatePrefix(up, ns) : null;
    }
    }
});
hide(NodeProto, 'isDefaultNamespace', function isDefaultNamespace(ns) {
    ns = ns === null || ns === undefined || ns === '' ? null : String(ns);
    return locateNamespace(this, null) === ns;
});

// ---- elements by name ----

// The qualified name of an element as getElementsByTagName matches it.
const qualifiedOf = (e) => {
    const p = e.prefix;
    return p ? p + ':' + e.localName : e.localName;
};
function collect(root, test) {
    const out = [];
    const stack = [];
    for (let c = root.lastChild; c; c = c.previousSibling)
        stack.push(c);
    while (stack.length) {
        const n = stack.pop();
        if (n.nodeType !== 1 || Object.getPrototypeOf(n) === DocumentTypeProto || Object.getPrototypeOf(n) === PIProto)
            continue;
        if (test(n))
            out.push(n);
        for (let c = n.lastChild; c; c = c.previousSibling)
            stack.push(c);
    }
    return Object.setPrototypeOf(out, G.HTMLCollection.prototype);
}
function byTagName(name) {
    name = String(name);
    if (name === '*')
        return collect(this, () => true);
    const lower = asciiLower(name);
    const html = isHTMLDoc(docOf(this));
    return collect(this, (e) => (html && e.namespaceURI === XHTML ? qualifiedOf(e) === lower :
        qualifiedOf(e) === name));
}
function byTagNameNS(ns, local) {
    ns = ns === null || ns === undefined || ns === '' ? null : String(ns);
    local = String(local);
    return collect(this, (e) => (ns === '*' || e.namespaceURI === ns) && (local === '*' || e.localName === local));
}
for (const proto of [TagProto, ElementProto, HTMLDocProto, DocumentProto, MadeDocProto, FragmentProto,
    ...Object.values(wrapperProtos)])
    if ([TagProto, ElementProto, HTMLDocProto, DocumentProto, MadeDocProto].includes(proto) ||
        own(proto, 'getElementsByTagName')) {
        hide(proto, 'getElementsByTagName', { getElementsByTagName: byTagName }.getElementsByTagName);
        if (proto !== FragmentProto)
            hide(proto, 'getElementsByTagNameNS', { getElementsByTagNameNS: byTagNameNS }.getElementsByTagNameNS);
    }

// ---- event targets ----

// new EventTarget(): a target of its own (an engine node out of every tree, under EventTarget's prototype or the
// subclass's), with listeners and dispatch as any other target has them.
{
    const ETProto = G.EventTarget.prototype;
    const EventTarget = function EventTarget() {
        if (!new.target)
            throw new TypeError("Failed to construct 'EventTarget': Please use the 'new' operator.");
        const t = rawElement('#event-target');
        Object.setPrototypeOf(t, new.target.prototype);
        return t;
    };
    Object.defineProperty(EventTarget, 'prototype', { value: ETProto, writable: false });
    hide(ETProto, 'constructor', EventTarget);
    Object.setPrototypeOf(G.Node, EventTarget);
    hide(G, 'EventTarget', EventTarget);
}

// ---- dataset ----

// dataset: a DOMStringMap over the element's data-* attributes (the same object on each read); its names come
// before the prototype's, and writing checks the name as the attribute's.
{
    const DOMStringMap = function DOMStringMap() {
        throw new TypeError('Illegal constructor');
    };
    const MapProto = DOMStringMap.prototype;
    Object.defineProperty(MapProto, Symbol.toStringTag, { value: 'DOMStringMap', configurable: true });
    hide(G, 'DOMStringMap', DOMStringMap);
    const attrOf = (key) => 'data-' + key.replace(/[A-Z]/g, (c) => '-' + c.toLowerCase());
    const keyOf = (name) => name.slice(5).replace(/-([a-z])/g, (m, c) => c.toUpperCase());
    const readable = (key) => typeof key === 'string' && !/-[a-z]/.test(key);
    const names = (e) => nativeAttrNames(e).filter((n) => n.startsWith('data-') && !/[A-Z]/.test(n)).map(keyOf);
    // An element's map and a map's element are private fields, not weak maps: a weak map holds its values as long
    // as itself, and the map reaches its element, so no element that was asked for its dataset would ever go.
    const Base = function (o) {
        return o;
    };
    class Slot extends Base {
        #v;
        static put(o, v) {
            new Slot(o);
            o.#v = v;
        }
        static get(o) {
            return #v in o ? o.#v : undefined;
        }
    }
    const handler = {
        get(target, key, receiver) {
            const e = Slot.get(target);
            if (readable(key)) {
                const v = nativeGetAttr.call(e, attrOf(key));
                if (v !== null)
                    return v;
            }
            return Reflect.get(target, key, receiver);
        },
        has(target, key) {
            const e = Slot.get(target);
            if (readable(key) && nativeGetAttr.call(e, attrOf(key)) !== null)
                return true;
            return Reflect.has(target, key);
        },
        set(target, key, value) {
            if (typeof key !== 'string')
                return Reflect.set(target, key, value);
            if (/-[a-z]/.test(key))
                fail('SyntaxError', `'${key}' is not a valid property name: a '-' may not come before a lower-case letter.`);
            const name = attrOf(key);
            if (!kName.test(name))
                fail('InvalidCharacterError', `'${name}' is not a valid attribute name.`);
            nativeSetAttr.call(Slot.get(target), name, String(value));
            return true;
        },
        deleteProperty(target, key) {
            if (readable(key)) {
                const e = Slot.get(target), name = attrOf(key);
                if (nativeGetAttr.call(e, name) !== null)
                    e.removeAttribute(name);
                return true;
            }
            return Reflect.deleteProperty(target, key);
        },
        ownKeys(target) {
            return names(Slot.get(target)).concat(Reflect.ownKeys(target));
        },
        getOwnPropertyDescriptor(target, key) {
            const e = Slot.get(target);
            if (readable(key)) {
                const v = nativeGetAttr.call(e, attrOf(key));
                if (v !== null)
                    return { value: v, writable: true, enumerable: true, configurable: true };
            }
            return Reflect.getOwnPropertyDescriptor(target, key);
        },
        defineProperty(target, key, desc) {
            if (typeof key === 'string' && 'value' in desc) {
                handler.set(target, key, desc.value);
                return true;
            }
            return Reflect.defineProperty(target, key, desc);
        },
    };
    const datasetOf = function () {
        let m = Slot.get(this);
        if (!m) {
            const target = Object.create(MapProto);
            Slot.put(target, this);
            Slot.put(this, (m = new Proxy(target, handler)));
        }
        return m;
    };
    for (const proto of [TagProto, ...Object.values(wrapperProtos)])
        if (proto === TagProto || own(proto, 'dataset'))
            getter(proto, 'dataset', datasetOf);
}

// What the collections script reads of the names here (it takes the object off the global).
hide(G, '__twNodeNames', { attrInfo, extract, isName: (name) => kName.test(name) });
