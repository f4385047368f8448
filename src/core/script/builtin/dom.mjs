// The DOM's interface objects over the engine's classes (Node, Element, HTMLElement and the element interfaces,
// CharacterData, Text, Comment, Document, DocumentFragment, the events), DOMException, and the members of the
// standard that are written in script. Runs once in every window, after the prelude.
const G = globalThis;

function hide(o, name, value) {
    Object.defineProperty(o, name, { value, writable: true, configurable: true, enumerable: false });
}
function getter(o, name, get, set) {
    Object.defineProperty(o, name, { get, set, configurable: true, enumerable: true });
}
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
const fail = (name, message) => {
    throw new DOMException(message, name);
};

// ---- nodes ----

const NodeProto = G.H5Element.prototype;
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
// A line break has no box: its element members answer as for an empty element without one.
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
// Only the selectors of any element and of its tag match it.
hide(BRProto, 'matches', function matches(selector) {
    return String(selector).split(',').some((one) => ['*', 'br'].includes(one.trim().toLowerCase()));
});
hide(BRProto, 'closest', function closest(selector) {
    return this.matches(selector) ? this : this.parentNode && this.parentNode.nodeType === 1 ?
        this.parentNode.closest(selector) : null;
});
wrapperProtos.br = BRProto;
// SVG's elements: the element members and their style, not HTML's.
const SVGElementProto = Object.create(ElementProto);
lend(SVGElementProto, TagProto, ['appendChild', 'insertBefore', 'removeChild', 'replaceChild', 'childNodes',
    'style', 'dataset', 'tabIndex', 'focus', 'blur', 'onclick', 'onmousedown', 'onmouseup', 'onmousemove',
    'onmouseover', 'onmouseout', 'onload', 'onerror']);
iface('SVGElement', SVGElementProto, Element);
wrapperProtos['svg:'] = SVGElementProto;
hide(G, '__twWrapperProtos', wrapperProtos);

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
    const f = document.createElement('#document-fragment');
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
// Inserting a fragment inserts its children, in order, and leaves it empty.
function wrapInsertion(proto, name, fragmentArgs) {
    const native = proto[name];
    if (!Object.prototype.hasOwnProperty.call(proto, name) || typeof native !== 'function')
        return;
    hide(proto, name, {
        [name](...args) {
            if (!args.some((a, i) => fragmentArgs(i, args.length) && isFragment(a)))
                return native.apply(this, args);
            const spread = [];
            for (let i = 0; i < args.length; i++) {
                if (fragmentArgs(i, args.length) && isFragment(args[i]))
                    spread.push(i);
            }
            if (name === 'appendChild' || name === 'insertBefore') {
                const frag = args[0];
                const kids = Array.from(frag.childNodes);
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
        },
    }[name]);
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
        const an = a.getAttributeNames(), bn = b.getAttributeNames();
        if (an.length !== bn.length)
            return false;
        for (const n of an)
            if (!b.hasAttribute(n) || a.getAttribute(n) !== b.getAttribute(n))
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
        fail('IndexSizeError', `The offset ${offset} is larger than the data's length (${node.data.length}).`);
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
    name = String(name).toLowerCase();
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
        fail('SyntaxError', `'${where}' is not a valid position: use 'beforeBegin', 'afterBegin', 'beforeEnd' or 'afterEnd'.`);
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

// The selector reads of the document throw on a selector that does not parse, as the elements' do.
for (const n of ['querySelector', 'querySelectorAll']) {
    const native = G.H5Document.prototype[n];
    const checked = { [n](selector) {
        const root = this.documentElement;
        if (root)
            root.matches(selector);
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
    if (proto && Object.getPrototypeOf(e) !== proto)
        Object.setPrototypeOf(e, proto);
    return e;
}
function eventCtor(name, Native, proto, fields) {
    return { [name]: function (type, init) {
        if (!new.target)
            throw new TypeError(`Failed to construct '${name}': Please use the 'new' operator.`);
        if (arguments.length === 0)
            throw new TypeError(`Failed to construct '${name}': 1 argument required, but only 0 present.`);
        if (init !== undefined && init !== null && typeof init !== 'object' && typeof init !== 'function')
            throw new TypeError(`Failed to construct '${name}': The provided value is not of type '${name}Init'.`);
        const dict = init || {};
        const e = makeEvent(Native, type, { bubbles: !!dict.bubbles, cancelable: !!dict.cancelable,
            detail: dict.detail === undefined ? null : dict.detail }, new.target.prototype || proto);
        if (fields)
            for (const k of Object.keys(fields))
                Object.defineProperty(e, k, { value: k in dict ? dict[k] : fields[k], enumerable: true,
                    configurable: true });
        if (dict.composed)
            Object.defineProperty(e, 'composed', { value: true, enumerable: true, configurable: true });
        return e;
    } }[name];
}
const Event = iface('Event', EventProto, null, eventCtor('Event', NativeEvent, G.Event.prototype));
constants([Event, EventProto], { NONE: 0, CAPTURING_PHASE: 1, AT_TARGET: 2, BUBBLING_PHASE: 3 });
Object.defineProperty(NativeEvent.prototype, Symbol.toStringTag, { value: 'Event', configurable: true });
hide(NativeEvent.prototype, 'constructor', Event);
getter(EventProto, 'isTrusted', function () {
    return !madeByScript.has(this);
});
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
hide(CustomEventProto, 'initCustomEvent', function initCustomEvent(type, bubbles, cancelable, detail) {
    this.initEvent(type, bubbles, cancelable);
    Object.defineProperty(this, 'detail', { value: detail === undefined ? null : detail, configurable: true });
});

const UIEventProto = G.UIEvent.prototype;
const UIEvent = iface('UIEvent', UIEventProto, Event,
    eventCtor('UIEvent', NativeEvent, UIEventProto, { view: null, detail: 0 }));
const modifiers = { ctrlKey: false, shiftKey: false, altKey: false, metaKey: false };
const mouseFields = Object.assign({ view: null, detail: 0, screenX: 0, screenY: 0, clientX: 0, clientY: 0,
    button: 0, buttons: 0, relatedTarget: null }, modifiers);
const MouseEventProto = Object.create(UIEventProto);
const MouseEvent = iface('MouseEvent', MouseEventProto, UIEvent,
    eventCtor('MouseEvent', NativeEvent, MouseEventProto, mouseFields));
for (const n of ['MouseMoveEvent', 'MouseUpEvent', 'MouseDownEvent', 'MouseClickEvent', 'MouseDragEvent'])
    if (G[n])
        Object.setPrototypeOf(G[n].prototype, MouseEventProto);
Object.setPrototypeOf(G.KeyboardEvent.prototype, UIEventProto);
iface('KeyboardEvent', G.KeyboardEvent.prototype, UIEvent, eventCtor('KeyboardEvent', NativeEvent,
    G.KeyboardEvent.prototype, Object.assign({ view: null, detail: 0, key: '', code: '', location: 0,
        repeat: false, isComposing: false, charCode: 0, keyCode: 0 }, modifiers)));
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

// document.createEvent: the standard's interface names (any letter case) give an event to initEvent.
const kCreateEvent = {
    event: Event, events: Event, htmlevents: Event, svgevents: Event, customevent: G.CustomEvent, uievent: UIEvent,
    uievents: UIEvent, mouseevent: MouseEvent, mouseevents: MouseEvent, keyboardevent: G.KeyboardEvent,
    focusevent: G.FocusEvent, compositionevent: G.CompositionEvent, textevent: G.CompositionEvent,
    hashchangeevent: G.HashChangeEvent, messageevent: G.MessageEvent, errorevent: G.ErrorEvent,
    progressevent: G.ProgressEvent, touchevent: G.TouchEvent, storageevent: Event, devicemotionevent: Event,
    deviceorientationevent: Event, beforeunloadevent: Event,
};
const createEventOf = function createEvent(name) {
    if (arguments.length === 0)
        throw new TypeError("Failed to execute 'createEvent' on 'Document': 1 argument required, but only 0 present.");
    const Ctor = kCreateEvent[String(name).toLowerCase()];
    if (!Ctor)
        fail('NotSupportedError', `The provided event type ('${name}') is invalid.`);
    const e = new Ctor('');
    madeByScript.add(e);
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
    if (!f)
        return;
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
    return nativeDispatch.call(this, event);
});
