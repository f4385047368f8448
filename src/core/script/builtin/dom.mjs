// The DOM's interface objects over the engine's classes (Node, Element, HTMLElement and the element interfaces,
// CharacterData, Text, Comment, Document, DocumentFragment, the events), DOMException, and the members of the
// standard that are written in script. Runs once in every window, after the prelude.
const G = globalThis;

function constants(targets, table) {
    for (const t of targets)
        for (const k of Object.keys(table))
            Object.defineProperty(t, k, { value: table[k], enumerable: true });
}
function illegal(name) {
    return { [name]: function () { throw new TypeError('Illegal constructor'); } }[name];
}
// Makes ctor (a new one that refuses construction when none is given) the interface object of proto.
function iface(name, proto, parent, ctor) {
    ctor = ctor || illegal(name);
    Object.defineProperty(ctor, 'prototype', { value: proto, writable: false });
    try {
        hide(proto, 'constructor', ctor);
    } catch (e) {}
    Object.defineProperty(proto, Symbol.toStringTag, { value: name, configurable: true });
    if (parent)
        Object.setPrototypeOf(ctor, parent);
    hide(G, name, ctor);
    return ctor;
}
// A new prototype between child and its present parent.
function insertAbove(child) {
    const p = Object.create(Object.getPrototypeOf(child));
    Object.setPrototypeOf(child, p);
    return p;
}
// Copies own members of from that to lacks (methods and accessors stay the engine's: they check the receiver).
function lend(to, from, names) {
    for (const n of names || Object.getOwnPropertyNames(from)) {
        if (n === 'constructor' || n === 'toString' || n === '__name' || Object.prototype.hasOwnProperty.call(to, n))
            continue;
        const d = Object.getOwnPropertyDescriptor(from, n);
        if (d)
            Object.defineProperty(to, n, d);
    }
}

const emptyList = () => Object.setPrototypeOf([], G.NodeList.prototype);

// ---- DOMException ----

const kExceptionCodes = {
    IndexSizeError: 1, HierarchyRequestError: 3, WrongDocumentError: 4, InvalidCharacterError: 5,
    NoModificationAllowedError: 7, NotFoundError: 8, NotSupportedError: 9, InUseAttributeError: 10,
    InvalidStateError: 11, SyntaxError: 12, InvalidModificationError: 13, NamespaceError: 14,
    InvalidAccessError: 15, TypeMismatchError: 17, SecurityError: 18, NetworkError: 19, AbortError: 20,
    URLMismatchError: 21, QuotaExceededError: 22, TimeoutError: 23, InvalidNodeTypeError: 24, DataCloneError: 25,
};
class DOMException extends Error {
    #name;
    #message;
    constructor(message = '', name = 'Error') {
        super();
        this.#message = String(message);
        this.#name = String(name);
    }
    get name() {
        return this.#name;
    }
    get message() {
        return this.#message;
    }
    get code() {
        return kExceptionCodes[this.#name] || 0;
    }
}
Object.defineProperty(DOMException.prototype, Symbol.toStringTag, { value: 'DOMException', configurable: true });
constants([DOMException, DOMException.prototype], {
    INDEX_SIZE_ERR: 1, DOMSTRING_SIZE_ERR: 2, HIERARCHY_REQUEST_ERR: 3, WRONG_DOCUMENT_ERR: 4,
    INVALID_CHARACTER_ERR: 5, NO_DATA_ALLOWED_ERR: 6, NO_MODIFICATION_ALLOWED_ERR: 7, NOT_FOUND_ERR: 8,
    NOT_SUPPORTED_ERR: 9, INUSE_ATTRIBUTE_ERR: 10, INVALID_STATE_ERR: 11, SYNTAX_ERR: 12,
    INVALID_MODIFICATION_ERR: 13, NAMESPACE_ERR: 14, INVALID_ACCESS_ERR: 15, VALIDATION_ERR: 16,
    TYPE_MISMATCH_ERR: 17, SECURITY_ERR: 18, NETWORK_ERR: 19, ABORT_ERR: 20, URL_MISMATCH_ERR: 21,
    QUOTA_EXCEEDED_ERR: 22, TIMEOUT_ERR: 23, INVALID_NODE_TYPE_ERR: 24, DATA_CLONE_ERR: 25,
});
hide(G, 'DOMException', DOMException);
// Throws the script's own class, whatever the page later puts in the global's place.
const domFail = (name, message) => {
    throw new DOMException(message, name);
};

// ---- lists ----

// What getElementsByTagName and getElementsByClassName answer: an array (a new one on each call, not live) whose
// prototype adds item and namedItem.
const HTMLCollectionProto = Object.create(Array.prototype);
iface('HTMLCollection', HTMLCollectionProto, null);
hide(HTMLCollectionProto, 'item', function item(i) {
    const v = this[i >>> 0];
    return v === undefined ? null : v;
});
hide(HTMLCollectionProto, 'namedItem', function namedItem(name) {
    name = String(name);
    if (!name)
        return null;
    for (const e of this)
        if (e.getAttribute('id') === name)
            return e;
    for (const e of this)
        if (e.namespaceURI === 'http://www.w3.org/1999/xhtml' && e.getAttribute('name') === name)
            return e;
    return null;
});

// ---- nodes ----

const NodeProto = G.H5Element.prototype;
const nativeCreateElement = G.H5Document.prototype.createElement;
const TagProto = G.H5ElementTag.prototype;
const Node = iface('Node', NodeProto, G.EventTarget);
Object.defineProperty(G.EventTarget.prototype, Symbol.toStringTag, { value: 'EventTarget', configurable: true });
constants([Node, NodeProto], {
    ELEMENT_NODE: 1, ATTRIBUTE_NODE: 2, TEXT_NODE: 3, CDATA_SECTION_NODE: 4, ENTITY_REFERENCE_NODE: 5,
    ENTITY_NODE: 6, PROCESSING_INSTRUCTION_NODE: 7, COMMENT_NODE: 8, DOCUMENT_NODE: 9, DOCUMENT_TYPE_NODE: 10,
    DOCUMENT_FRAGMENT_NODE: 11, NOTATION_NODE: 12, DOCUMENT_POSITION_DISCONNECTED: 1,
    DOCUMENT_POSITION_PRECEDING: 2, DOCUMENT_POSITION_FOLLOWING: 4, DOCUMENT_POSITION_CONTAINS: 8,
    DOCUMENT_POSITION_CONTAINED_BY: 16, DOCUMENT_POSITION_IMPLEMENTATION_SPECIFIC: 32,
});
// The tree members every node has in the standard, lent from the element class.
lend(NodeProto, TagProto, ['appendChild', 'insertBefore', 'removeChild', 'replaceChild', 'childNodes']);

const ElementProto = insertAbove(TagProto);
const Element = iface('Element', ElementProto, Node);
lend(ElementProto, NodeProto, ['id', 'tagName', 'localName', 'namespaceURI', 'className', 'attributes',
    'getAttribute', 'hasAttribute', 'removeAttribute', 'setAttribute']);
lend(ElementProto, TagProto, ['children', 'firstElementChild', 'lastElementChild', 'childElementCount',
    'querySelector', 'querySelectorAll', 'matches', 'closest', 'append', 'prepend', 'getElementsByTagName',
    'getElementsByClassName', 'getBoundingClientRect', 'classList', 'innerHTML', 'outerHTML',
    'insertAdjacentElement', 'insertAdjacentHTML', 'scrollLeft', 'scrollTop', 'scrollWidth', 'scrollHeight',
    'clientWidth', 'clientHeight']);
const HTMLElement = iface('HTMLElement', TagProto, Element);

const CharacterDataProto = Object.create(NodeProto);
Object.setPrototypeOf(G.H5ElementText.prototype, CharacterDataProto);
Object.setPrototypeOf(G.H5ElementComment.prototype, CharacterDataProto);
const CharacterData = iface('CharacterData', CharacterDataProto, Node);
iface('Text', G.H5ElementText.prototype, CharacterData, function Text(data = '') {
    return document.createTextNode(String(data));
});
iface('Comment', G.H5ElementComment.prototype, CharacterData, function Comment(data = '') {
    return document.createComment(String(data));
});

const DocumentProto = insertAbove(G.H5Document.prototype);
const Document = iface('Document', DocumentProto, Node);
lend(DocumentProto, G.H5Document.prototype);
iface('HTMLDocument', G.H5Document.prototype, Document);

// Element interfaces: the engine's element classes where a tag has its own, else a prototype per interface that
// the engine gives the wrappers of the tags named here.
const HTMLMediaProto = insertAbove(G.H5ElementAudio.prototype);
Object.setPrototypeOf(G.H5ElementVideo.prototype, HTMLMediaProto);
const HTMLMediaElement = iface('HTMLMediaElement', HTMLMediaProto, HTMLElement);
constants([HTMLMediaElement, HTMLMediaProto], {
    NETWORK_EMPTY: 0, NETWORK_IDLE: 1, NETWORK_LOADING: 2, NETWORK_NO_SOURCE: 3, HAVE_NOTHING: 0,
    HAVE_METADATA: 1, HAVE_CURRENT_DATA: 2, HAVE_FUTURE_DATA: 3, HAVE_ENOUGH_DATA: 4,
});
iface('HTMLAudioElement', G.H5ElementAudio.prototype, HTMLMediaElement);
iface('HTMLVideoElement', G.H5ElementVideo.prototype, HTMLMediaElement);
iface('HTMLDivElement', G.H5ElementDiv.prototype, HTMLElement);
iface('HTMLInputElement', G.H5ElementInput.prototype, HTMLElement);
iface('HTMLTextAreaElement', G.H5ElementTextArea.prototype, HTMLElement);
iface('HTMLImageElement', G.H5ElementImage.prototype, HTMLElement);
iface('HTMLCanvasElement', G.H5ElementCanvas.prototype, HTMLElement);
iface('HTMLScriptElement', G.H5ElementScript.prototype, HTMLElement);
iface('HTMLLinkElement', G.H5ElementLink.prototype, HTMLElement);

const wrapperProtos = Object.create(null);
const kTagInterfaces = {
    a: 'Anchor', area: 'Area', base: 'Base', body: 'Body', button: 'Button', caption: 'TableCaption',
    col: 'TableCol', colgroup: 'TableCol', data: 'Data', datalist: 'DataList', del: 'Mod', ins: 'Mod',
    details: 'Details', dialog: 'Dialog', dl: 'DList', embed: 'Embed', fieldset: 'FieldSet', form: 'Form',
    h1: 'Heading', h2: 'Heading', h3: 'Heading', h4: 'Heading', h5: 'Heading', h6: 'Heading', head: 'Head',
    hr: 'HR', html: 'Html', iframe: 'IFrame', label: 'Label', legend: 'Legend', li: 'LI', map: 'Map',
    menu: 'Menu', meta: 'Meta', meter: 'Meter', object: 'Object', ol: 'OList', optgroup: 'OptGroup',
    option: 'Option', output: 'Output', p: 'Paragraph', param: 'Param', picture: 'Picture', pre: 'Pre',
    listing: 'Pre', xmp: 'Pre', progress: 'Progress', q: 'Quote', blockquote: 'Quote', select: 'Select',
    slot: 'Slot', source: 'Source', span: 'Span', style: 'Style', table: 'Table', tbody: 'TableSection',
    thead: 'TableSection', tfoot: 'TableSection', td: 'TableCell', th: 'TableCell', template: 'Template',
    time: 'Time', title: 'Title', tr: 'TableRow', track: 'Track', ul: 'UList', applet: 'Unknown',
    bgsound: 'Unknown', blink: 'Unknown', isindex: 'Unknown', keygen: 'Unknown', multicol: 'Unknown',
    nextid: 'Unknown', spacer: 'Unknown', dir: 'Directory', font: 'Font', frame: 'Frame', frameset: 'FrameSet',
    marquee: 'Marquee',
};
const madeInterfaces = Object.create(null);
for (const tag of Object.keys(kTagInterfaces)) {
    const name = 'HTML' + kTagInterfaces[tag] + 'Element';
    let proto = madeInterfaces[name];
    if (!proto) {
        proto = madeInterfaces[name] = Object.create(TagProto);
        iface(name, proto, HTMLElement);
    }
    wrapperProtos[tag] = proto;
}
// A line break has no box: its element members answer as for an empty element without one (the selectors'
// members are Element's).
const BRProto = Object.create(ElementProto);
iface('HTMLBRElement', BRProto, HTMLElement);
for (const [n, v] of [['children', emptyList], ['firstElementChild', () => null], ['lastElementChild', () => null],
    ['childElementCount', () => 0], ['innerHTML', () => ''], ['outerHTML', () => '<br>'], ['scrollLeft', () => 0],
    ['scrollTop', () => 0], ['scrollWidth', () => 0], ['scrollHeight', () => 0], ['clientWidth', () => 0],
    ['clientHeight', () => 0]])
    getter(BRProto, n, v);
hide(BRProto, 'querySelector', () => null);
hide(BRProto, 'querySelectorAll', emptyList);
hide(BRProto, 'getElementsByTagName', () => []);
hide(BRProto, 'getElementsByClassName', () => []);
wrapperProtos.br = BRProto;
// SVG's elements: the element members and their style, not HTML's.
const SVGElementProto = Object.create(ElementProto);
lend(SVGElementProto, TagProto, ['appendChild', 'insertBefore', 'removeChild', 'replaceChild', 'childNodes',
    'style', 'dataset', 'tabIndex', 'focus', 'blur', 'onclick', 'onmousedown', 'onmouseup', 'onmousemove',
    'onmouseover', 'onmouseout', 'onload', 'onerror']);
iface('SVGElement', SVGElementProto, Element);
wrapperProtos['svg:'] = SVGElementProto;
hide(G, '__twWrapperProtos', wrapperProtos);

// ---- reflected attributes ----

// Members that read and write a content attribute, by kind: a string, a flag (present or not), an integer with a
// default (see below), an address resolved against the document, or an enumerated value (its keywords, then the
// answer for a missing or unknown one).
// Members the engine's classes already have stay theirs.
const attrGet = ElementProto.getAttribute, attrSet = ElementProto.setAttribute,
    attrHas = ElementProto.hasAttribute, attrRemove = ElementProto.removeAttribute;
function parseInteger(text) {
    const m = /^[\t\n\f\r ]*([-+]?\d+)/.exec(text);
    return m ? Number(m[1]) : NaN;
}
function reflect(proto, prop, attr, kind, dflt) {
    let get, set;
    if (kind === 'flag') {
        get = function () { return attrHas.call(this, attr); };
        set = function (v) {
            if (v)
                attrSet.call(this, attr, '');
            else
                attrRemove.call(this, attr);
        };
    } else if (kind === 'nonneg' || kind === 'ulong' || kind === 'positive' || kind === 'fallback') {
        // maxLength's kind is a signed integer that may not be negative; the others are unsigned, a value past
        // the signed range giving the default, and zero refused (positive) or the default (fallback).
        const least = kind === 'nonneg' || kind === 'ulong' ? 0 : 1;
        get = function () {
            const v = parseInteger(attrGet.call(this, attr) ?? '');
            return v >= least && v <= 2147483647 ? v : dflt;
        };
        set = function (v) {
            v = kind === 'nonneg' ? Number(v) | 0 : Number(v) >>> 0;
            if (kind === 'nonneg' && v < 0)
                domFail('IndexSizeError', `The value provided (${v}) is negative.`);
            if (kind === 'positive' && v === 0)
                domFail('IndexSizeError', 'The value provided is 0, which is an invalid size.');
            attrSet.call(this, attr, String(v >= least && v <= 2147483647 ? v : dflt));
        };
    } else if (kind === 'url') {
        get = function () {
            const v = attrGet.call(this, attr);
            if (v === null)
                return dflt ? dflt.call(this) : '';
            try {
                return new G.URL(v, G.document.baseURI || G.document.URL).href;
            } catch (e) {
                return v;
            }
        };
        set = function (v) { attrSet.call(this, attr, String(v)); };
    } else if (Array.isArray(kind)) {
        get = function () {
            const v = attrGet.call(this, attr);
            const k = v === null ? -1 : kind.indexOf(v.toLowerCase());
            return k < 0 ? dflt : kind[k];
        };
        set = function (v) { attrSet.call(this, attr, String(v)); };
    } else {
        get = function () { return attrGet.call(this, attr) ?? ''; };
        set = function (v) { attrSet.call(this, attr, String(v)); };
    }
    if (!(prop in proto))
        getter(proto, prop, get, set);
}
const reflectTable = [
    [TagProto, [['lang', 'lang'], ['dir', 'dir', ['ltr', 'rtl', 'auto'], ''], ['accessKey', 'accesskey']]],
    [G.H5ElementInput.prototype, [['name', 'name'], ['min', 'min'], ['max', 'max'], ['step', 'step'],
        ['autocomplete', 'autocomplete'], ['pattern', 'pattern'], ['accept', 'accept'], ['alt', 'alt'],
        ['defaultValue', 'value'], ['disabled', 'disabled', 'flag'], ['required', 'required', 'flag'],
        ['readOnly', 'readonly', 'flag'], ['multiple', 'multiple', 'flag'], ['autofocus', 'autofocus', 'flag'],
        ['defaultChecked', 'checked', 'flag'], ['maxLength', 'maxlength', 'nonneg', -1],
        ['minLength', 'minlength', 'nonneg', -1], ['size', 'size', 'positive', 20], ['src', 'src', 'url']]],
    [wrapperProtos.button, [['name', 'name'], ['value', 'value'], ['disabled', 'disabled', 'flag'],
        ['autofocus', 'autofocus', 'flag'], ['type', 'type', ['submit', 'reset', 'button'], 'submit']]],
    [wrapperProtos.select, [['name', 'name'], ['disabled', 'disabled', 'flag'], ['multiple', 'multiple', 'flag'],
        ['required', 'required', 'flag'], ['autofocus', 'autofocus', 'flag'], ['size', 'size', 'ulong', 0]]],
    [G.H5ElementTextArea.prototype, [['name', 'name'], ['placeholder', 'placeholder'], ['autocomplete', 'autocomplete'],
        ['disabled', 'disabled', 'flag'], ['readOnly', 'readonly', 'flag'], ['required', 'required', 'flag'],
        ['autofocus', 'autofocus', 'flag'], ['rows', 'rows', 'fallback', 2], ['cols', 'cols', 'fallback', 20],
        ['maxLength', 'maxlength', 'nonneg', -1], ['minLength', 'minlength', 'nonneg', -1]]],
    [wrapperProtos.form, [['name', 'name'], ['target', 'target'], ['noValidate', 'novalidate', 'flag'],
        ['action', 'action', 'url', () => G.document.URL],
        ['method', 'method', ['get', 'post', 'dialog'], 'get'],
        ['enctype', 'enctype', ['application/x-www-form-urlencoded', 'multipart/form-data', 'text/plain'],
            'application/x-www-form-urlencoded'],
        ['autocomplete', 'autocomplete', ['on', 'off'], 'on']]],
    [wrapperProtos.option, [['disabled', 'disabled', 'flag'], ['defaultSelected', 'selected', 'flag']]],
    [wrapperProtos.label, [['htmlFor', 'for']]],
    [wrapperProtos.a, [['target', 'target'], ['rel', 'rel'], ['download', 'download'], ['hreflang', 'hreflang'],
        ['type', 'type']]],
    [G.H5ElementImage.prototype, [['alt', 'alt']]],
];
for (const [proto, members] of reflectTable)
    for (const [prop, attr, kind, dflt] of members)
        reflect(proto, prop, attr, kind, dflt);
// A textarea's default value is its text.
if (!('defaultValue' in G.H5ElementTextArea.prototype))
    getter(G.H5ElementTextArea.prototype, 'defaultValue', function () { return this.textContent; },
        function (v) { this.textContent = String(v); });
// An option's value and label are its text where the attribute is missing (white space collapsed); its
// selectedness is with its list's members (collections.mjs).
const optionText = (o) => o.textContent.replace(/[\t\n\f\r ]+/g, ' ').trim();
getter(wrapperProtos.option, 'value', function () { return attrGet.call(this, 'value') ?? optionText(this); },
    function (v) { attrSet.call(this, 'value', String(v)); });
getter(wrapperProtos.option, 'label', function () {
    const v = attrGet.call(this, 'label');
    return v === null ? optionText(this) : v;
}, function (v) { attrSet.call(this, 'label', String(v)); });
getter(wrapperProtos.option, 'text', function () { return optionText(this); },
    function (v) { this.textContent = String(v); });

// ---- document fragments ----

const fragments = new WeakSet();
const FragmentProto = Object.create(NodeProto);
lend(FragmentProto, TagProto, ['children', 'firstElementChild', 'lastElementChild', 'childElementCount',
    'querySelector', 'querySelectorAll', 'append', 'prepend']);
getter(FragmentProto, 'nodeType', () => 11);
getter(FragmentProto, 'nodeName', () => '#document-fragment');
getter(FragmentProto, 'nodeValue', () => null, () => {});
getter(FragmentProto, 'parentNode', () => null);
getter(FragmentProto, 'parentElement', () => null);
for (const n of ['tagName', 'id', 'localName', 'namespaceURI'])
    getter(FragmentProto, n, () => undefined);
hide(FragmentProto, 'getElementById', function getElementById(id) {
    id = String(id);
    const walk = (n) => {
        for (let c = n.firstChild; c; c = c.nextSibling) {
            if (c.nodeType === 1 && c.getAttribute('id') === id)
                return c;
            const found = c.nodeType === 1 ? walk(c) : null;
            if (found)
                return found;
        }
        return null;
    };
    return id ? walk(this) : null;
});
function makeFragment() {
    const f = nativeCreateElement.call(document, '#document-fragment');
    Object.setPrototypeOf(f, FragmentProto);
    fragments.add(f);
    return f;
}
iface('DocumentFragment', FragmentProto, Node, function DocumentFragment() {
    return makeFragment();
});
hide(DocumentProto, 'createDocumentFragment', function createDocumentFragment() {
    return makeFragment();
});
const isFragment = (n) => fragments.has(n);
// The engine's side of the tree edits written here (the nodes script takes it too, and removes it).
const treeNative = G.__twTreeNative;
// Inserting a fragment inserts its children, in order, and leaves it empty.
function wrapInsertion(proto, name, fragmentArgs) {
    const native = proto[name];
    if (!Object.prototype.hasOwnProperty.call(proto, name) || typeof native !== 'function')
        return;
    // Where only the first argument may be a fragment, a call without one goes on as it came (no copy of the
    // arguments).
    const firstOnly = name === 'appendChild' || name === 'insertBefore' || name === 'replaceChild';
    const spreading = function (...args) {
        if (!args.some((a, i) => fragmentArgs(i, args.length) && isFragment(a)))
            return native.apply(this, args);
        const spread = [];
        for (let i = 0; i < args.length; i++) {
            if (fragmentArgs(i, args.length) && isFragment(args[i]))
                spread.push(i);
        }
        if (name === 'appendChild' || name === 'insertBefore') {
            const frag = args[0];
            // Taken out at once: one by one, each would shift the fragment's list.
            const kids = treeNative.takeChildren(frag);
            for (const k of kids)
                native.call(this, k, args[1] === undefined ? null : args[1]);
            return frag;
        }
        if (name === 'replaceChild') {
            const frag = args[0], old = args[1];
            const kids = Array.from(frag.childNodes);
            for (const k of kids)
                this.insertBefore(k, old);
            this.removeChild(old);
            return old;
        }
        const flat = [];
        for (const a of args) {
            if (isFragment(a))
                flat.push(...Array.from(a.childNodes));
            else
                flat.push(a);
        }
        return native.apply(this, flat);
    };
    // appendChild reads one argument: no arguments object per call.
    const method = name === 'appendChild' ? function appendChild(node) {
        return isFragment(node) ? spreading.call(this, node) : native.call(this, node);
    } : {
        [name]() {
            if (firstOnly && !isFragment(arguments[0]))
                return native.apply(this, arguments);
            return spreading.apply(this, arguments);
        },
    }[name];
    hide(proto, name, method);
}
for (const proto of [TagProto, NodeProto, ElementProto, FragmentProto]) {
    wrapInsertion(proto, 'appendChild', (i) => i === 0);
    wrapInsertion(proto, 'insertBefore', (i) => i === 0);
    wrapInsertion(proto, 'replaceChild', (i) => i === 0);
    for (const n of ['append', 'prepend', 'before', 'after', 'replaceWith'])
        wrapInsertion(proto, n, () => true);
}

// ---- node members ----

function toNode(v, what) {
    if (!(v instanceof Node))
        throw new TypeError(`Failed to execute '${what}': parameter 1 is not of type 'Node'.`);
    return v;
}
const rootOf = (n) => {
    while (n.parentNode)
        n = n.parentNode;
    return n;
};
hide(NodeProto, 'getRootNode', function getRootNode() {
    return rootOf(this);
});
hide(NodeProto, 'isSameNode', function isSameNode(other) {
    return this === other;
});
getter(NodeProto, 'nodeValue', function () {
    return null;
}, function () {});
function sameNode(a, b) {
    if (a.nodeType !== b.nodeType || a.nodeName !== b.nodeName)
        return false;
    if (a.nodeType === 1) {
        if (a.localName !== b.localName || a.namespaceURI !== b.namespaceURI)
            return false;
        const aa = Array.from(a.attributes), ba = b.attributes;
        if (aa.length !== ba.length)
            return false;
        for (const x of aa)
            if (b.getAttributeNS(x.namespaceURI, x.localName) !== x.value)
                return false;
    } else if (a.nodeType === 3 || a.nodeType === 8) {
        if (a.data !== b.data)
            return false;
    }
    const ac = a.childNodes, bc = b.childNodes;
    if (ac.length !== bc.length)
        return false;
    for (let i = 0; i < ac.length; i++)
        if (!sameNode(ac[i], bc[i]))
            return false;
    return true;
}
hide(NodeProto, 'isEqualNode', function isEqualNode(other) {
    if (other === null || other === undefined)
        return false;
    return sameNode(this, toNode(other, 'isEqualNode'));
});
function ancestors(n) {
    const list = [];
    for (; n; n = n.parentNode)
        list.unshift(n);
    return list;
}
hide(NodeProto, 'compareDocumentPosition', function compareDocumentPosition(other) {
    toNode(other, 'compareDocumentPosition');
    if (other === this)
        return 0;
    const a = ancestors(this), b = ancestors(other);
    if (a[0] !== b[0])
        return 1 | 32 | (a[0] < b[0] ? 2 : 4);
    let i = 0;
    while (i < a.length && i < b.length && a[i] === b[i])
        i++;
    if (i === a.length)
        return 16 | 4; // other is below this
    if (i === b.length)
        return 8 | 2; // other holds this
    const parent = a[i - 1], kids = Array.from(parent.childNodes);
    return kids.indexOf(b[i]) < kids.indexOf(a[i]) ? 2 : 4;
});
hide(NodeProto, 'normalize', function normalize() {
    for (let c = this.firstChild; c;) {
        const next = c.nextSibling;
        if (c.nodeType === 3) {
            let text = c.data;
            while (c.nextSibling && c.nextSibling.nodeType === 3) {
                text += c.nextSibling.data;
                c.parentNode.removeChild(c.nextSibling);
            }
            if (text === '')
                c.parentNode.removeChild(c);
            else if (text !== c.data)
                c.data = text;
            c = c.parentNode ? c.nextSibling : next;
            continue;
        }
        if (c.nodeType === 1)
            c.normalize();
        c = next;
    }
});

// ---- character data ----

getter(CharacterDataProto, 'data', function () {
    return this.textContent;
}, function (v) {
    this.textContent = v === null ? '' : String(v);
});
getter(CharacterDataProto, 'nodeValue', function () {
    return this.data;
}, function (v) {
    this.data = v;
});
getter(CharacterDataProto, 'childNodes', emptyList);
getter(CharacterDataProto, 'length', function () {
    return this.data.length;
});
function checkOffset(node, offset) {
    offset = offset >>> 0;
    if (offset > node.data.length)
        domFail('IndexSizeError', `The offset ${offset} is larger than the data's length (${node.data.length}).`);
    return offset;
}
hide(CharacterDataProto, 'substringData', function substringData(offset, count) {
    offset = checkOffset(this, offset);
    return this.data.substr(offset, count >>> 0);
});
hide(CharacterDataProto, 'appendData', function appendData(data) {
    this.data = this.data + String(data);
});
hide(CharacterDataProto, 'insertData', function insertData(offset, data) {
    offset = checkOffset(this, offset);
    const d = this.data;
    this.data = d.slice(0, offset) + String(data) + d.slice(offset);
});
hide(CharacterDataProto, 'deleteData', function deleteData(offset, count) {
    offset = checkOffset(this, offset);
    const d = this.data;
    this.data = d.slice(0, offset) + d.slice(Math.min(d.length, offset + (count >>> 0)));
});
hide(CharacterDataProto, 'replaceData', function replaceData(offset, count, data) {
    offset = checkOffset(this, offset);
    const d = this.data;
    this.data = d.slice(0, offset) + String(data) + d.slice(Math.min(d.length, offset + (count >>> 0)));
});
const TextProto = G.H5ElementText.prototype;
hide(TextProto, 'splitText', function splitText(offset) {
    offset = checkOffset(this, offset);
    const d = this.data;
    const rest = document.createTextNode(d.slice(offset));
    this.data = d.slice(0, offset);
    if (this.parentNode)
        this.parentNode.insertBefore(rest, this.nextSibling);
    return rest;
});
getter(TextProto, 'wholeText', function () {
    let first = this;
    while (first.previousSibling && first.previousSibling.nodeType === 3)
        first = first.previousSibling;
    let text = '';
    for (let n = first; n && n.nodeType === 3; n = n.nextSibling)
        text += n.data;
    return text;
});

// ---- element members ----

hide(ElementProto, 'getAttributeNames', function getAttributeNames() {
    return Array.from(this.attributes, (a) => a.name);
});
hide(ElementProto, 'hasAttributes', function hasAttributes() {
    return this.attributes.length > 0;
});
hide(ElementProto, 'toggleAttribute', function toggleAttribute(name, force) {
    name = checkName(name, 'toggleAttribute').toLowerCase();
    if (this.hasAttribute(name)) {
        if (force === true)
            return true;
        this.removeAttribute(name);
        return false;
    }
    if (force === false)
        return false;
    this.setAttribute(name, '');
    return true;
});
hide(ElementProto, 'webkitMatchesSelector', function webkitMatchesSelector(selector) {
    return this.matches(selector);
});
hide(ElementProto, 'insertAdjacentText', function insertAdjacentText(where, data) {
    const text = document.createTextNode(String(data));
    const w = String(where).toLowerCase();
    if (w === 'beforebegin' || w === 'afterend') {
        if (!this.parentNode)
            return;
        this.parentNode.insertBefore(text, w === 'beforebegin' ? this : this.nextSibling);
    } else if (w === 'afterbegin') {
        this.insertBefore(text, this.firstChild);
    } else if (w === 'beforeend') {
        this.appendChild(text);
    } else {
        domFail('SyntaxError', `'${where}' is not a valid position: use 'beforeBegin', 'afterBegin', 'beforeEnd' or 'afterEnd'.`);
    }
});
for (const proto of [ElementProto, FragmentProto, DocumentProto]) {
    hide(proto, 'replaceChildren', function replaceChildren(...nodes) {
        const holder = this.nodeType === 9 ? this.documentElement && this.documentElement.parentNode : this;
        const target = holder || this;
        while (target.firstChild)
            target.removeChild(target.firstChild);
        target.append(...nodes);
    });
}
for (const n of ['getAttributeNS', 'hasAttributeNS', 'removeAttributeNS']) {
    const plain = n.slice(0, -2);
    hide(ElementProto, n, { [n](ns, name) {
        return this[plain](String(name));
    } }[n]);
}
hide(ElementProto, 'setAttributeNS', function setAttributeNS(ns, name, value) {
    const qualified = String(name);
    return this.setAttribute(qualified.slice(qualified.indexOf(':') + 1), value);
});

// getElementsByTagName and getElementsByClassName as the standard has them: the elements below (not the element
// itself), a tag in any letter case for HTML elements ("*" for all), class names split at white space with every
// one present (ASCII letter case ignored in quirks mode).
function elementsBelow(root, test) {
    const out = [];
    const walk = (n) => {
        for (let c = n.firstChild; c; c = c.nextSibling) {
            if (c.nodeType !== 1)
                continue;
            if (test(c))
                out.push(c);
            walk(c);
        }
    };
    if (root.nodeType === 9) {
        const top = root.documentElement;
        if (top && test(top))
            out.push(top);
        if (top)
            walk(top);
    } else {
        walk(root);
    }
    return Object.setPrototypeOf(out, HTMLCollectionProto);
}
function byTagName(name) {
    name = String(name);
    if (name === '*')
        return elementsBelow(this, () => true);
    const lower = name.toLowerCase();
    return elementsBelow(this, (e) => (e.namespaceURI === 'http://www.w3.org/1999/xhtml' ? e.localName === lower :
        e.localName === name));
}
function byClassName(names) {
    const quirks = document.compatMode === 'BackCompat';
    const fold = (t) => (quirks ? t.replace(/[A-Z]+/g, (m) => m.toLowerCase()) : t);
    const want = fold(String(names)).split(/[\t\n\f\r ]+/).filter(Boolean);
    if (!want.length)
        return Object.setPrototypeOf([], HTMLCollectionProto);
    return elementsBelow(this, (e) => {
        const cls = e.getAttribute('class');
        if (cls === null)
            return false;
        const have = fold(cls).split(/[\t\n\f\r ]+/);
        return want.every((w) => have.includes(w));
    });
}
for (const proto of [TagProto, ElementProto, G.H5Document.prototype, DocumentProto]) {
    hide(proto, 'getElementsByTagName', { getElementsByTagName: byTagName }.getElementsByTagName);
    hide(proto, 'getElementsByClassName', { getElementsByClassName: byClassName }.getElementsByClassName);
}
hide(FragmentProto, 'getElementsByTagName', byTagName);
hide(FragmentProto, 'getElementsByClassName', byClassName);

// children: an HTMLCollection of every element child.
{
    const native = Object.getOwnPropertyDescriptor(TagProto, 'children').get;
    const children = function () {
        return Object.setPrototypeOf(native.call(this), HTMLCollectionProto);
    };
    for (const proto of [TagProto, ElementProto, FragmentProto])
        Object.defineProperty(proto, 'children', { get: children, configurable: true, enumerable: true });
}

// Names of attributes and elements: the XML Name production, as far as letters go.
const kName = /^[A-Za-z_:\u00C0-\u00D6\u00D8-\u00F6\u00F8-\u02FF\u0370-\u037D\u037F-\u1FFF\u200C\u200D\u2070-\u218F\u2C00-\u2FEF\u3001-\uD7FF\uF900-\uFDCF\uFDF0-\uFFFD][-.0-9A-Za-z_:\u00B7\u00C0-\u00D6\u00D8-\u00F6\u00F8-\u037D\u037F-\u1FFF\u200C\u200D\u203F\u2040\u2070-\u218F\u2C00-\u2FEF\u3001-\uD7FF\uF900-\uFDCF\uFDF0-\uFFFD]*$/;
function checkName(name, what) {
    name = String(name);
    if (!kName.test(name))
        domFail('InvalidCharacterError', `Failed to execute '${what}': '${name}' is not a valid name.`);
    return name;
}
for (const proto of [NodeProto, ElementProto]) {
    const set = proto.setAttribute;
    hide(proto, 'setAttribute', function setAttribute(name, value) {
        if (arguments.length < 2)
            throw new TypeError(`Failed to execute 'setAttribute' on 'Element': 2 arguments required, but only ${arguments.length} present.`);
        name = checkName(name, 'setAttribute');
        return set.call(this, this.namespaceURI === 'http://www.w3.org/1999/xhtml' ? name.toLowerCase() : name,
            String(value));
    });
}
for (const proto of [G.H5Document.prototype, DocumentProto]) {
    const create = nativeCreateElement;
    hide(proto, 'createElement', function createElement(name) {
        if (arguments.length < 1)
            throw new TypeError("Failed to execute 'createElement' on 'Document': 1 argument required, but only 0 present.");
        return create.call(this, checkName(name, 'createElement').toLowerCase());
    });
}

// The selector reads of the document, on the document's interface too.
for (const n of ['querySelector', 'querySelectorAll']) {
    const native = G.H5Document.prototype[n];
    const checked = { [n](selector) {
        return native.call(this, selector);
    } }[n];
    hide(G.H5Document.prototype, n, checked);
    hide(DocumentProto, n, checked);
}

// ---- events ----

const EventProto = G.ElementEvent.prototype;
const NativeEvent = G.Event, NativeCustomEvent = G.CustomEvent;
const madeByScript = new WeakSet();
function makeEvent(Native, type, init, proto) {
    const e = init === undefined ? new Native(String(type)) : new Native(String(type), init);
    madeByScript.add(e);
    // Each event's own, as browsers keep it, with one getter for all.
    Object.defineProperty(e, 'isTrusted', { get: isTrustedOf, enumerable: true, configurable: false });
    if (proto && Object.getPrototypeOf(e) !== proto)
        Object.setPrototypeOf(e, proto);
    return e;
}
function eventCtor(name, Native, proto, fields) {
    const ctor = { [name]: function (type, init) {
        if (!new.target)
            throw new TypeError(`Failed to construct '${name}': Please use the 'new' operator.`);
        if (arguments.length === 0)
            throw new TypeError(`Failed to construct '${name}': 1 argument required, but only 0 present.`);
        if (init !== undefined && init !== null && typeof init !== 'object' && typeof init !== 'function')
            throw new TypeError(`Failed to construct '${name}': The provided value is not of type '${name}Init'.`);
        const dict = init || {};
        if (fields && 'view' in fields && dict.view !== undefined && dict.view !== null && dict.view !== G)
            throw new TypeError(`Failed to construct '${name}': Failed to read the 'view' property from '${name}Init': Failed to convert value to 'Window'.`);
        const e = makeEvent(Native, type, { bubbles: !!dict.bubbles, cancelable: !!dict.cancelable,
            detail: dict.detail === undefined ? null : dict.detail, __twMouse: !!(fields && 'button' in fields) },
        new.target.prototype || proto);
        if (fields)
            for (const k of Object.keys(fields))
                Object.defineProperty(e, k, { value: k in dict ? dict[k] : fields[k], enumerable: true,
                    configurable: true });
        if (dict.composed)
            Object.defineProperty(e, 'composed', { value: true, enumerable: true, configurable: true });
        return e;
    } }[name];
    // Read as a browser's own constructor: one required argument, no source text.
    Object.defineProperty(ctor, 'length', { value: 1, configurable: true });
    hide(ctor, 'toString', function toString() {
        return `function ${name}() { [native code] }`;
    });
    return ctor;
}
const Event = iface('Event', EventProto, null, eventCtor('Event', NativeEvent, G.Event.prototype));
constants([Event, EventProto], { NONE: 0, CAPTURING_PHASE: 1, AT_TARGET: 2, BUBBLING_PHASE: 3 });
Object.defineProperty(NativeEvent.prototype, Symbol.toStringTag, { value: 'Event', configurable: true });
hide(NativeEvent.prototype, 'constructor', Event);
function isTrustedOf() {
    return !madeByScript.has(this);
}
getter(EventProto, 'isTrusted', isTrustedOf);
getter(EventProto, 'returnValue', function () {
    return !this.defaultPrevented;
}, function (v) {
    if (!v)
        this.preventDefault();
});
getter(EventProto, 'srcElement', function () {
    return this.target;
});
getter(EventProto, 'composed', function () {
    return false;
});
const nativeInit = EventProto.initEvent;
if (nativeInit)
    hide(EventProto, 'initEvent', function initEvent(type, bubbles, cancelable) {
        if (arguments.length === 0)
            throw new TypeError("Failed to execute 'initEvent' on 'Event': 1 argument required, but only 0 present.");
        if (this.eventPhase !== 0)
            return;
        uninitialized.delete(this);
        return nativeInit.call(this, String(type), !!bubbles, !!cancelable);
    });
hide(EventProto, 'composedPath', function composedPath() {
    if (this.eventPhase === 0 || !this.target)
        return [];
    const path = [];
    for (let n = this.target; n; n = n.parentNode)
        path.push(n);
    if (path[path.length - 1] === document)
        path.push(G);
    return path;
});

const CustomEventProto = NativeCustomEvent.prototype;
iface('CustomEvent', CustomEventProto, Event, eventCtor('CustomEvent', NativeCustomEvent, CustomEventProto));
// The legacy init methods: the type, the flags and the interface's own fields; nothing while dispatching.
function initFields(e, name, args, type, bubbles, cancelable, fields) {
    if (args.length === 0)
        throw new TypeError(`Failed to execute '${name}' on '${Object.getPrototypeOf(e)[Symbol.toStringTag] || 'Event'}': 1 argument required, but only 0 present.`);
    if (e.eventPhase !== 0)
        return;
    e.initEvent(type, bubbles, cancelable);
    for (const k of Object.keys(fields))
        Object.defineProperty(e, k, { value: fields[k], enumerable: true, configurable: true });
}
hide(CustomEventProto, 'initCustomEvent', function initCustomEvent(type, bubbles, cancelable, detail) {
    initFields(this, 'initCustomEvent', arguments, type, bubbles, cancelable,
        { detail: detail === undefined ? null : detail });
});

const UIEventProto = G.UIEvent.prototype;
const UIEvent = iface('UIEvent', UIEventProto, Event,
    eventCtor('UIEvent', NativeEvent, UIEventProto, { view: null, detail: 0 }));
const modifiers = { ctrlKey: false, shiftKey: false, altKey: false, metaKey: false };
const mouseFields = Object.assign({ view: null, detail: 0, screenX: 0, screenY: 0, clientX: 0, clientY: 0,
    button: 0, buttons: 0, relatedTarget: null }, modifiers);
const viewArg = (v) => (v === undefined || v === null ? null : v);
hide(UIEventProto, 'initUIEvent', function initUIEvent(type, bubbles, cancelable, view, detail) {
    initFields(this, 'initUIEvent', arguments, type, bubbles, cancelable,
        { view: viewArg(view), detail: detail | 0 });
});
const MouseEventProto = Object.create(UIEventProto);
hide(MouseEventProto, 'initMouseEvent', function initMouseEvent(type, bubbles, cancelable, view, detail, screenX,
    screenY, clientX, clientY, ctrlKey, altKey, shiftKey, metaKey, button, relatedTarget) {
    initFields(this, 'initMouseEvent', arguments, type, bubbles, cancelable, { view: viewArg(view),
        detail: detail | 0, screenX: screenX | 0, screenY: screenY | 0, clientX: clientX | 0, clientY: clientY | 0,
        ctrlKey: !!ctrlKey, altKey: !!altKey, shiftKey: !!shiftKey, metaKey: !!metaKey, button: button | 0,
        relatedTarget: relatedTarget === undefined ? null : relatedTarget });
});
const MouseEvent = iface('MouseEvent', MouseEventProto, UIEvent,
    eventCtor('MouseEvent', NativeEvent, MouseEventProto, mouseFields));
for (const n of ['MouseMoveEvent', 'MouseUpEvent', 'MouseDownEvent', 'MouseClickEvent', 'MouseDragEvent'])
    if (G[n])
        Object.setPrototypeOf(G[n].prototype, MouseEventProto);
Object.setPrototypeOf(G.KeyboardEvent.prototype, UIEventProto);
iface('KeyboardEvent', G.KeyboardEvent.prototype, UIEvent, eventCtor('KeyboardEvent', NativeEvent,
    G.KeyboardEvent.prototype, Object.assign({ view: null, detail: 0, key: '', code: '', location: 0,
        repeat: false, isComposing: false, charCode: 0, keyCode: 0, which: 0 }, modifiers)));
hide(G.KeyboardEvent.prototype, 'initKeyboardEvent', function initKeyboardEvent(type, bubbles, cancelable, view,
    key, location, ctrlKey, altKey, shiftKey, metaKey) {
    initFields(this, 'initKeyboardEvent', arguments, type, bubbles, cancelable, { view: viewArg(view),
        key: key === undefined ? '' : String(key), location: location >>> 0, ctrlKey: !!ctrlKey, altKey: !!altKey,
        shiftKey: !!shiftKey, metaKey: !!metaKey });
});
constants([G.KeyboardEvent, G.KeyboardEvent.prototype],
    { DOM_KEY_LOCATION_STANDARD: 0, DOM_KEY_LOCATION_LEFT: 1, DOM_KEY_LOCATION_RIGHT: 2,
        DOM_KEY_LOCATION_NUMPAD: 3 });
const madeEventInterface = (name, parentCtor, fields) => {
    const proto = Object.create(parentCtor.prototype);
    return iface(name, proto, parentCtor, eventCtor(name, NativeEvent, proto, fields));
};
madeEventInterface('FocusEvent', UIEvent, { view: null, detail: 0, relatedTarget: null });
const WheelEvent = madeEventInterface('WheelEvent', MouseEvent,
    Object.assign({ deltaX: 0, deltaY: 0, deltaZ: 0, deltaMode: 0 }, mouseFields));
constants([WheelEvent, WheelEvent.prototype], { DOM_DELTA_PIXEL: 0, DOM_DELTA_LINE: 1, DOM_DELTA_PAGE: 2 });
madeEventInterface('PointerEvent', MouseEvent, Object.assign({ pointerId: 0, width: 1, height: 1, pressure: 0,
    tangentialPressure: 0, tiltX: 0, tiltY: 0, twist: 0, pointerType: '', isPrimary: false }, mouseFields));
madeEventInterface('CompositionEvent', UIEvent, { view: null, detail: 0, data: '' });
madeEventInterface('ProgressEvent', Event, { lengthComputable: false, loaded: 0, total: 0 });
madeEventInterface('HashChangeEvent', Event, { oldURL: '', newURL: '' });
madeEventInterface('PopStateEvent', Event, { state: null });
madeEventInterface('PageTransitionEvent', Event, { persisted: false });
madeEventInterface('BeforeUnloadEvent', Event, {});
madeEventInterface('StorageEvent', Event, { key: null, oldValue: null, newValue: null, url: '', storageArea: null });
madeEventInterface('DeviceMotionEvent', Event, { acceleration: null, accelerationIncludingGravity: null,
    rotationRate: null, interval: 0 });
madeEventInterface('DeviceOrientationEvent', Event, { alpha: null, beta: null, gamma: null, absolute: false });
madeEventInterface('DragEvent', MouseEvent, Object.assign({ dataTransfer: null }, mouseFields));
for (const [name, fields, parent] of [
    ['InputEvent', { view: null, detail: 0, data: null, isComposing: false, inputType: '' }, UIEvent],
    ['ErrorEvent', { message: '', filename: '', lineno: 0, colno: 0, error: undefined }, Event],
    ['MessageEvent', { data: null, origin: '', lastEventId: '', source: null, ports: [] }, Event],
    ['AnimationEvent', { animationName: '', elapsedTime: 0, pseudoElement: '' }, Event],
    ['TransitionEvent', { propertyName: '', elapsedTime: 0, pseudoElement: '' }, Event],
    ['TouchEvent', Object.assign({ view: null, detail: 0, touches: [], targetTouches: [], changedTouches: [] },
        modifiers), UIEvent],
]) {
    const proto = G[name].prototype;
    if (Object.getPrototypeOf(proto) === EventProto && parent !== Event)
        Object.setPrototypeOf(proto, parent.prototype);
    iface(name, proto, parent, eventCtor(name, NativeEvent, proto, fields));
}

// Events from createEvent until their initEvent: dispatching one throws an InvalidStateError.
const uninitialized = new WeakSet();
// document.createEvent: the standard's interface names (any letter case) give an event to initEvent.
const kCreateEvent = {
    event: Event, events: Event, htmlevents: Event, svgevents: Event, customevent: G.CustomEvent, uievent: UIEvent,
    uievents: UIEvent, mouseevent: MouseEvent, mouseevents: MouseEvent, keyboardevent: G.KeyboardEvent,
    focusevent: G.FocusEvent, compositionevent: G.CompositionEvent, textevent: G.CompositionEvent,
    hashchangeevent: G.HashChangeEvent, messageevent: G.MessageEvent, errorevent: G.ErrorEvent,
    progressevent: G.ProgressEvent, touchevent: G.TouchEvent, storageevent: G.StorageEvent,
    devicemotionevent: G.DeviceMotionEvent, dragevent: G.DragEvent, deviceorientationevent: G.DeviceOrientationEvent,
    beforeunloadevent: G.BeforeUnloadEvent,
};
const createEventOf = function createEvent(name) {
    if (arguments.length === 0)
        throw new TypeError("Failed to execute 'createEvent' on 'Document': 1 argument required, but only 0 present.");
    const Ctor = kCreateEvent[String(name).toLowerCase()];
    if (!Ctor)
        domFail('NotSupportedError', `The provided event type ('${name}') is invalid.`);
    const e = new Ctor('');
    madeByScript.add(e);
    uninitialized.add(e);
    return e;
};
hide(G.H5Document.prototype, 'createEvent', createEventOf);
hide(DocumentProto, 'createEvent', createEventOf);

// Listener objects: an object's handleEvent is called, looked up at each call.
const ETProto = G.EventTarget.prototype;
const nativeAdd = ETProto.addEventListener, nativeRemove = ETProto.removeEventListener;
const callers = new WeakMap();
function callerOf(listener, make) {
    if (listener === null || listener === undefined)
        return null;
    if (typeof listener === 'function')
        return listener;
    if (typeof listener !== 'object')
        throw new TypeError("Failed to execute 'addEventListener' on 'EventTarget': parameter 2 is not of type 'Object'.");
    let f = callers.get(listener);
    if (!f && make) {
        f = function (event) {
            const h = listener.handleEvent;
            if (typeof h !== 'function')
                throw new TypeError("'handleEvent' property of the listener is not callable.");
            return h.call(listener, event);
        };
        callers.set(listener, f);
    }
    return f || null;
}
hide(ETProto, 'addEventListener', function addEventListener(type, listener, options) {
    if (arguments.length < 2)
        throw new TypeError(`Failed to execute 'addEventListener' on 'EventTarget': 2 arguments required, but only ${arguments.length} present.`);
    const f = callerOf(listener, true);
    if (!f) {
        // The options are read even when there is no listener to add.
        if (options !== null && typeof options === 'object')
            for (const k of ['capture', 'once', 'passive', 'signal'])
                void options[k];
        return;
    }
    // An AbortSignal in the options: an aborted one adds nothing, a later abort removes the listener.
    const signal = options !== null && typeof options === 'object' ? options.signal : undefined;
    if (signal !== undefined) {
        if (!(signal instanceof G.AbortSignal))
            throw new TypeError("Failed to execute 'addEventListener' on 'EventTarget': Failed to read the 'signal' property from 'AddEventListenerOptions': Failed to convert value to 'AbortSignal'.");
        if (signal.aborted)
            return;
        const target = this, name = String(type), capture = !!options.capture;
        signal.addEventListener('abort', () => nativeRemove.call(target, name, f, capture));
    }
    return nativeAdd.call(this, String(type), f, options);
});
hide(ETProto, 'removeEventListener', function removeEventListener(type, listener, options) {
    const f = callerOf(listener, false);
    if (!f)
        return;
    return nativeRemove.call(this, String(type), f, options);
});
const nativeDispatch = ETProto.dispatchEvent;
hide(ETProto, 'dispatchEvent', function dispatchEvent(event) {
    if (event === null || typeof event !== 'object')
        throw new TypeError("Failed to execute 'dispatchEvent' on 'EventTarget': parameter 1 is not of type 'Event'.");
    if (uninitialized.has(event))
        domFail('InvalidStateError', "Failed to execute 'dispatchEvent' on 'EventTarget': The event provided is uninitialized.");
    if (typeof event.eventPhase === 'number' && event.eventPhase !== 0)
        domFail('InvalidStateError', "Failed to execute 'dispatchEvent' on 'EventTarget': The event is already being dispatched.");
    return nativeDispatch.call(this, event);
});

// ---- geometry ----

function rectOf(e) {
    return e.getBoundingClientRect();
}
function styleOf(e) {
    return G.getComputedStyle ? G.getComputedStyle(e) : null;
}
const px = (v) => parseFloat(v) || 0;
// The nearest positioned ancestor, else the body; null for the body, the root and an element not drawn.
function offsetParentOf(e) {
    if (!e.isConnected || e === document.body || e === document.documentElement)
        return null;
    const own = styleOf(e);
    if (own && own.getPropertyValue('display') === 'none')
        return null;
    // A fixed box is placed against the view, not an element.
    if (own && own.getPropertyValue('position') === 'fixed')
        return null;
    for (let p = e.parentNode; p && p.nodeType === 1; p = p.parentNode) {
        if (p === document.body)
            return p;
        const st = styleOf(p);
        if (st && st.getPropertyValue('position') && st.getPropertyValue('position') !== 'static')
            return p;
    }
    return document.body;
}
getter(TagProto, 'offsetParent', function () {
    return offsetParentOf(this);
});
getter(TagProto, 'offsetWidth', function () {
    return this.isConnected ? Math.round(rectOf(this).width) : 0;
});
getter(TagProto, 'offsetHeight', function () {
    return this.isConnected ? Math.round(rectOf(this).height) : 0;
});
for (const [name, side] of [['offsetLeft', 'left'], ['offsetTop', 'top']]) {
    getter(TagProto, name, function () {
        if (!this.isConnected || (this === document.body && document.compatMode === 'CSS1Compat'))
            return 0;
        const parent = offsetParentOf(this);
        const own = rectOf(this)[side];
        // Against the document when there is no offset parent, or (in a page written for browsers) when it is
        // the body, as in browsers.
        if (!parent || (parent === document.body && document.compatMode === 'CSS1Compat'))
            return Math.round(own + (side === 'left' ? G.scrollX : G.scrollY));
        const st = styleOf(parent);
        const border = st ? px(st.getPropertyValue(side === 'left' ? 'border-left-width' : 'border-top-width')) : 0;
        return Math.round(own - rectOf(parent)[side] - (parent === document.body ? 0 : border));
    });
}
// The engine's own list (one rectangle per line fragment in standards mode) as a DOMRectList.
const nativeClientRects = TagProto.getClientRects;
hide(TagProto, 'getClientRects', function getClientRects() {
    const list = !this.isConnected ? [] : nativeClientRects ? Array.from(nativeClientRects.call(this)) : [rectOf(this)];
    return Object.setPrototypeOf(list, DOMRectListProto);
});
const DOMRectListProto = Object.create(Array.prototype);
iface('DOMRectList', DOMRectListProto, null);
hide(DOMRectListProto, 'item', function item(i) {
    const v = this[i >>> 0];
    return v === undefined ? null : v;
});
iface('DOMRect', G.DomRect.prototype, null, function DOMRect(x = 0, y = 0, width = 0, height = 0) {
    const r = Object.create(G.DomRect.prototype);
    for (const [k, v] of [['x', x], ['y', y], ['width', width], ['height', height], ['left', Math.min(x, x + width)],
        ['top', Math.min(y, y + height)], ['right', Math.max(x, x + width)], ['bottom', Math.max(y, y + height)]])
        Object.defineProperty(r, k, { value: +v, enumerable: true, configurable: true });
    return r;
});
for (const [name, axis] of [['pageXOffset', 'scrollX'], ['pageYOffset', 'scrollY']])
    Object.defineProperty(G, name, { get: () => G[axis], configurable: true, enumerable: true });
// The elements at a point of the view, topmost first: those whose box holds it, later in tree order (drawn later)
// above earlier ones, ancestors below their descendants.
function elementsAt(x, y) {
    x = +x;
    y = +y;
    const hits = [];
    const root = document.documentElement;
    if (!root || !(x >= 0 && y >= 0 && x < G.innerWidth && y < G.innerHeight))
        return hits;
    const walk = (e) => {
        const st = styleOf(e);
        if (st && st.getPropertyValue('display') === 'none')
            return;
        const r = rectOf(e);
        const visible = !st || (st.getPropertyValue('visibility') !== 'hidden' &&
            st.getPropertyValue('pointer-events') !== 'none');
        if (visible && x >= r.left && x < r.right && y >= r.top && y < r.bottom)
            hits.push(e);
        for (let c = e.firstElementChild; c; c = c.nextElementSibling)
            if (c instanceof HTMLElement || c instanceof SVGElement)
                walk(c);
    };
    walk(root);
    // The body and the root come last when the point is outside their boxes: below every box that holds it.
    hits.reverse();
    if (hits.indexOf(document.body) < 0 && document.body)
        hits.push(document.body);
    if (hits.indexOf(root) < 0)
        hits.push(root);
    return hits;
}
for (const proto of [G.H5Document.prototype, DocumentProto]) {
    hide(proto, 'elementsFromPoint', function elementsFromPoint(x, y) {
        return elementsAt(x, y);
    });
    hide(proto, 'elementFromPoint', function elementFromPoint(x, y) {
        return elementsAt(x, y)[0] || null;
    });
}

// ---- traversal ----

const NodeFilter = { FILTER_ACCEPT: 1, FILTER_REJECT: 2, FILTER_SKIP: 3, SHOW_ALL: 0xFFFFFFFF, SHOW_ELEMENT: 0x1,
    SHOW_ATTRIBUTE: 0x2, SHOW_TEXT: 0x4, SHOW_CDATA_SECTION: 0x8, SHOW_ENTITY_REFERENCE: 0x10, SHOW_ENTITY: 0x20,
    SHOW_PROCESSING_INSTRUCTION: 0x40, SHOW_COMMENT: 0x80, SHOW_DOCUMENT: 0x100, SHOW_DOCUMENT_TYPE: 0x200,
    SHOW_DOCUMENT_FRAGMENT: 0x400, SHOW_NOTATION: 0x800 };
const NodeFilterObject = {};
constants([NodeFilterObject], NodeFilter);
hide(G, 'NodeFilter', NodeFilterObject);
function filterNode(walker, node) {
    if (!((1 << (node.nodeType - 1)) & walker.whatToShow))
        return 3;
    const f = walker.filter;
    if (f === null)
        return 1;
    const r = typeof f === 'function' ? f.call(undefined, node) : f.acceptNode(node);
    return r >>> 0;
}
const kids = (n, first) => (n.nodeType === 3 || n.nodeType === 8 ? null : first ? n.firstChild : n.lastChild);
class TreeWalker {
    #root;
    constructor(root, whatToShow, filter) {
        this.#root = root;
        Object.defineProperty(this, 'whatToShow', { value: whatToShow, enumerable: true });
        Object.defineProperty(this, 'filter', { value: filter, enumerable: true });
        this.currentNode = root;
    }
    get root() {
        return this.#root;
    }
    parentNode() {
        for (let n = this.currentNode; n && n !== this.#root;) {
            n = n.parentNode;
            if (n && filterNode(this, n) === 1)
                return (this.currentNode = n);
        }
        return null;
    }
    #children(first) {
        let n = kids(this.currentNode, first);
        while (n) {
            const r = filterNode(this, n);
            if (r === 1)
                return (this.currentNode = n);
            if (r === 3) {
                const c = kids(n, first);
                if (c) {
                    n = c;
                    continue;
                }
            }
            for (;;) {
                const sib = first ? n.nextSibling : n.previousSibling;
                if (sib) {
                    n = sib;
                    break;
                }
                const p = n.parentNode;
                if (!p || p === this.#root || p === this.currentNode)
                    return null;
                n = p;
            }
        }
        return null;
    }
    firstChild() {
        return this.#children(true);
    }
    lastChild() {
        return this.#children(false);
    }
    #siblings(next) {
        let node = this.currentNode;
        if (node === this.#root)
            return null;
        for (;;) {
            let sib = next ? node.nextSibling : node.previousSibling;
            while (sib) {
                node = sib;
                const r = filterNode(this, node);
                if (r === 1)
                    return (this.currentNode = node);
                sib = kids(node, next);
                if (r === 2 || !sib)
                    sib = next ? node.nextSibling : node.previousSibling;
            }
            node = node.parentNode;
            if (!node || node === this.#root || filterNode(this, node) === 1)
                return null;
        }
    }
    nextSibling() {
        return this.#siblings(true);
    }
    previousSibling() {
        return this.#siblings(false);
    }
    previousNode() {
        let node = this.currentNode;
        while (node !== this.#root) {
            let sib = node.previousSibling;
            while (sib) {
                node = sib;
                let r = filterNode(this, node);
                while (r !== 2 && kids(node, false)) {
                    node = kids(node, false);
                    r = filterNode(this, node);
                }
                if (r === 1)
                    return (this.currentNode = node);
                sib = node.previousSibling;
            }
            if (node === this.#root || !node.parentNode)
                return null;
            node = node.parentNode;
            if (filterNode(this, node) === 1)
                return (this.currentNode = node);
        }
        return null;
    }
    nextNode() {
        let node = this.currentNode, r = 1;
        for (;;) {
            while (r !== 2 && kids(node, true)) {
                node = kids(node, true);
                r = filterNode(this, node);
                if (r === 1)
                    return (this.currentNode = node);
            }
            let sib = null;
            for (let t = node; t; t = t.parentNode) {
                if (t === this.#root)
                    return null;
                sib = t.nextSibling;
                if (sib)
                    break;
            }
            if (!sib)
                return null;
            node = sib;
            r = filterNode(this, node);
            if (r === 1)
                return (this.currentNode = node);
        }
    }
}
Object.defineProperty(TreeWalker.prototype, Symbol.toStringTag, { value: 'TreeWalker', configurable: true });
class NodeIterator {
    #walker;
    #before = true;
    constructor(root, whatToShow, filter) {
        this.#walker = new TreeWalker(root, 0xFFFFFFFF, null);
        Object.defineProperty(this, 'root', { value: root, enumerable: true });
        Object.defineProperty(this, 'whatToShow', { value: whatToShow, enumerable: true });
        Object.defineProperty(this, 'filter', { value: filter, enumerable: true });
        this.referenceNode = root;
    }
    get pointerBeforeReferenceNode() {
        return this.#before;
    }
    nextNode() {
        for (;;) {
            let n = this.referenceNode;
            if (this.#before)
                this.#before = false;
            else {
                this.#walker.currentNode = n;
                n = this.#walker.nextNode();
                if (!n)
                    return null;
            }
            this.referenceNode = n;
            if (filterNode(this, n) === 1)
                return n;
        }
    }
    previousNode() {
        for (;;) {
            let n = this.referenceNode;
            if (!this.#before)
                this.#before = true;
            else {
                this.#walker.currentNode = n;
                n = this.#walker.previousNode();
                if (!n)
                    return null;
            }
            this.referenceNode = n;
            if (filterNode(this, n) === 1)
                return n;
        }
    }
    detach() {}
}
Object.defineProperty(NodeIterator.prototype, Symbol.toStringTag, { value: 'NodeIterator', configurable: true });
for (const [Cls, method] of [[TreeWalker, 'createTreeWalker'], [NodeIterator, 'createNodeIterator']]) {
    const ctor = illegal(Cls.name);
    Object.defineProperty(ctor, 'prototype', { value: Cls.prototype, writable: false });
    hide(Cls.prototype, 'constructor', ctor);
    hide(G, Cls.name, ctor);
    const make = { [method](root, whatToShow = 0xFFFFFFFF, filter = null) {
        toNode(root, method);
        return new Cls(root, whatToShow >>> 0, filter === undefined ? null : filter);
    } }[method];
    hide(G.H5Document.prototype, method, make);
    hide(DocumentProto, method, make);
}

// ---- observers ----

// ResizeObserver and IntersectionObserver: each frame, the observed elements' sizes and their crossing of the view
// are compared with the last ones, and the callback gets the entries that changed (every element's first one too).
const observers = new Set();
const kCheck = Symbol('check');
let watching = false;
function watchFrames() {
    if (watching || !observers.size)
        return;
    watching = true;
    G.requestAnimationFrame(function frame() {
        watching = false;
        for (const o of Array.from(observers))
            o[kCheck]();
        watchFrames();
    });
}
class ResizeObserver {
    #callback;
    #targets = new Map();
    constructor(callback) {
        if (typeof callback !== 'function')
            throw new TypeError("Failed to construct 'ResizeObserver': parameter 1 is not of type 'Function'.");
        this.#callback = callback;
    }
    observe(target) {
        toNode(target, 'observe');
        if (!this.#targets.has(target))
            this.#targets.set(target, null);
        observers.add(this);
        watchFrames();
    }
    unobserve(target) {
        this.#targets.delete(target);
        if (!this.#targets.size)
            observers.delete(this);
    }
    disconnect() {
        this.#targets.clear();
        observers.delete(this);
    }
    [kCheck]() {
        const entries = [];
        for (const [target, last] of this.#targets) {
            const st = styleOf(target);
            const r = rectOf(target);
            const pad = (a, b) => (st ? px(st.getPropertyValue(a)) + px(st.getPropertyValue(b)) : 0);
            const w = target.isConnected ? r.width - pad('padding-left', 'padding-right') -
                pad('border-left-width', 'border-right-width') : 0;
            const h = target.isConnected ? r.height - pad('padding-top', 'padding-bottom') -
                pad('border-top-width', 'border-bottom-width') : 0;
            if (last && last.w === w && last.h === h)
                continue;
            this.#targets.set(target, { w, h });
            const content = new G.DOMRect(st ? px(st.getPropertyValue('padding-left')) : 0,
                st ? px(st.getPropertyValue('padding-top')) : 0, w, h);
            entries.push({ target, contentRect: content, contentBoxSize: [{ inlineSize: w, blockSize: h }],
                borderBoxSize: [{ inlineSize: r.width, blockSize: r.height }] });
        }
        if (entries.length)
            this.#callback.call(this, entries, this);
    }
}
class IntersectionObserver {
    #callback;
    #targets = new Map();
    #thresholds;
    constructor(callback, options = {}) {
        if (typeof callback !== 'function')
            throw new TypeError("Failed to construct 'IntersectionObserver': parameter 1 is not of type 'Function'.");
        this.#callback = callback;
        const t = options.threshold === undefined ? [0] : [].concat(options.threshold).map(Number);
        if (t.some((v) => !(v >= 0 && v <= 1)))
            throw new RangeError("Failed to construct 'IntersectionObserver': Threshold values must be numbers between 0 and 1");
        this.#thresholds = t.sort((a, b) => a - b);
        Object.defineProperty(this, 'root', { value: options.root || null, enumerable: true });
        Object.defineProperty(this, 'rootMargin', { value: options.rootMargin || '0px 0px 0px 0px', enumerable: true });
    }
    get thresholds() {
        return this.#thresholds.slice();
    }
    observe(target) {
        toNode(target, 'observe');
        if (!this.#targets.has(target))
            this.#targets.set(target, null);
        observers.add(this);
        watchFrames();
    }
    unobserve(target) {
        this.#targets.delete(target);
        if (!this.#targets.size)
            observers.delete(this);
    }
    disconnect() {
        this.#targets.clear();
        observers.delete(this);
    }
    takeRecords() {
        return [];
    }
    [kCheck]() {
        const entries = [];
        const rootBox = this.root ? rectOf(this.root) : { left: 0, top: 0, right: G.innerWidth, bottom: G.innerHeight };
        for (const [target, last] of this.#targets) {
            const r = rectOf(target);
            const left = Math.max(r.left, rootBox.left), top = Math.max(r.top, rootBox.top);
            const right = Math.min(r.right, rootBox.right), bottom = Math.min(r.bottom, rootBox.bottom);
            const crossing = target.isConnected && right >= left && bottom >= top;
            const area = r.width * r.height;
            const ratio = crossing ? (area > 0 ? ((right - left) * (bottom - top)) / area : 1) : 0;
            let index = -1;
            this.#thresholds.forEach((t, i) => {
                if (crossing && ratio >= t)
                    index = i;
            });
            const state = crossing ? index : -2;
            if (last !== null && last === state)
                continue;
            this.#targets.set(target, state);
            entries.push({ target, time: G.performance ? G.performance.now() : Date.now(), isIntersecting: crossing,
                intersectionRatio: ratio, boundingClientRect: r,
                intersectionRect: new G.DOMRect(left, top, crossing ? right - left : 0, crossing ? bottom - top : 0),
                rootBounds: new G.DOMRect(rootBox.left, rootBox.top, rootBox.right - rootBox.left,
                    rootBox.bottom - rootBox.top) });
        }
        if (entries.length)
            this.#callback.call(this, entries, this);
    }
}
for (const Cls of [ResizeObserver, IntersectionObserver]) {
    Object.defineProperty(Cls.prototype, Symbol.toStringTag, { value: Cls.name, configurable: true });
    hide(G, Cls.name, Cls);
}

