// Live lists (childNodes, children, getElementsByTagName(NS), getElementsByClassName, getElementsByName, the
// document's forms, images, links and scripts, a form's elements), NodeList and HTMLCollection, Attr and
// NamedNodeMap. Runs once in every window, after the nodes script.
// A live list keeps its items until the tree changes: each read compares the engine's count of tree and attribute
// changes with the count its items were taken at, so a loop over a list that nothing changes walks the tree once.
const G = globalThis;
const N = G.__twListNative;
delete G.__twListNative;
const { attrInfo, extract, isName } = G.__twNodeNames;
delete G.__twNodeNames;
const XHTML = 'http://www.w3.org/1999/xhtml';

const hasOwn = (o, k) => Object.prototype.hasOwnProperty.call(o, k);

const NodeProto = G.Node.prototype, ElementProto = G.Element.prototype, TagProto = G.HTMLElement.prototype;
const DocumentProto = G.Document.prototype, HTMLDocProto = G.H5Document.prototype;
const FragmentProto = G.DocumentFragment.prototype, CharacterDataProto = G.CharacterData.prototype;
const wrapperProtos = G.__twWrapperProtos;
const MadeDocProto = Object.getPrototypeOf(wrapperProtos['#document']);
const nativeGetAttr = NodeProto.getAttribute;
const nativeSetAttr = found(NodeProto, 'setAttribute').value;
const nativeRemoveAttr = found(ElementProto, 'removeAttribute').value;

// Every prototype that may hold its own copy of a member: the node classes, the interfaces by tag, the engine's
// element classes.
const allProtos = [...new Set([NodeProto, ElementProto, TagProto, FragmentProto, HTMLDocProto, DocumentProto, MadeDocProto,
    CharacterDataProto, G.Text.prototype, G.Comment.prototype, G.DocumentType.prototype,
    G.ProcessingInstruction.prototype, ...Object.values(wrapperProtos)])];
for (const n of Object.getOwnPropertyNames(G))
    if (n.startsWith('H5Element') && typeof G[n] === 'function' && G[n].prototype && !allProtos.includes(G[n].prototype))
        allProtos.push(G[n].prototype);
// Replaces name on each prototype that has its own, through make(the member it had).
function replaceOwn(name, make) {
    for (const p of allProtos) {
        const d = own(p, name);
        if (d)
            Object.defineProperty(p, name, make(d));
    }
}

// What a node or an Attr holds for this script, as a private field: its lists, its Attr objects, an Attr's state.
// (A weak map's values are held as long as the map: a value that reaches its key would keep it for good.)
const Base = function (o) {
    return o;
};
class Record extends Base {
    #r = {};
    static of(o) {
        if (!(#r in o))
            new Record(o);
        return o.#r;
    }
    static peek(o) {
        return o !== null && typeof o === 'object' && #r in o ? o.#r : undefined;
    }
}

// ---- lists ----

// An array index as a property key (a canonical one below 2^32 - 1), or -1.
function indexOf(key) {
    if (typeof key !== 'string' || key.length === 0 || key.length > 10)
        return -1;
    const c = key.charCodeAt(0);
    if (c < 48 || c > 57 || (c === 48 && key.length > 1))
        return -1;
    for (let i = 1; i < key.length; ++i) {
        const d = key.charCodeAt(i);
        if (d < 48 || d > 57)
            return -1;
    }
    const n = +key;
    return n < 4294967295 ? n : -1;
}

// The state of a list: its items as of the change count v, the names it answers (a collection's or an attribute
// map's, made when first asked), and how the items are found. The list's handler holds it, and answers it for a
// key of this script's own (no other code can ask for it, and no reflection shows it).
const kState = Symbol('state');
// A list whose items follow the tree alone (children, tags) keeps them through class and attribute changes.
// A list with a count of its own (salt) follows that too.
function itemsOf(s) {
    const v = s.salt ? N.version() + ':' + s.salt() : s.tree ? N.treeVersion() : N.version();
    if (s.v !== v) {
        s.items = s.compute();
        s.names = null;
        s.v = v;
    }
    return s.items;
}
const stateOf = (list) => (list !== null && typeof list === 'object' ? list[kState] : undefined);
// The named properties of a list: a map from name to item, in the order of the names.
function namesOf(s) {
    const items = itemsOf(s);
    // Names are ids and name attributes: read again after any change.
    const v = N.version();
    if (!s.names || s.nv !== v) {
        s.names = s.namer(items);
        s.nv = v;
    }
    return s.names;
}
// A name is seen as a property when the list answers it and neither the list nor its prototypes have it.
function visibleName(s, t, key) {
    if (!s.namer || typeof key !== 'string' || indexOf(key) >= 0)
        return undefined;
    const v = namesOf(s).get(key);
    return v !== undefined && !(key in t) ? v : undefined;
}
class ListHandler {
    constructor(s) {
        this.s = s;
    }
    get(t, key, receiver) {
        const s = this.s;
        if (key === kState)
            return s;
        const i = indexOf(key);
        if (i >= 0) {
            const v = itemsOf(s)[i];
            return v === undefined ? undefined : v;
        }
        if (key === 'length' && !hasOwn(t, key))
            return itemsOf(s).length;
        const named = visibleName(s, t, key);
        return named !== undefined ? named : Reflect.get(t, key, receiver);
    }
    has(t, key) {
        const s = this.s;
        const i = indexOf(key);
        if (i >= 0)
            return i < itemsOf(s).length;
        return visibleName(s, t, key) !== undefined || Reflect.has(t, key);
    }
    getOwnPropertyDescriptor(t, key) {
        const s = this.s;
        const i = indexOf(key);
        if (i >= 0) {
            const items = itemsOf(s);
            return i < items.length ? { value: items[i], writable: false, enumerable: true, configurable: true } :
                undefined;
        }
        const named = visibleName(s, t, key);
        if (named !== undefined)
            return { value: named, writable: false, enumerable: false, configurable: true };
        return Reflect.getOwnPropertyDescriptor(t, key);
    }
    defineProperty(t, key, desc) {
        const s = this.s;
        if (indexOf(key) >= 0 || (s.namer && typeof key === 'string' && !hasOwn(t, key) && namesOf(s).has(key)))
            return false;
        return Reflect.defineProperty(t, key, desc);
    }
    set(t, key, value, receiver) {
        const s = this.s;
        if (indexOf(key) >= 0 || (s.namer && typeof key === 'string' && !hasOwn(t, key) && namesOf(s).has(key)))
            return false;
        return Reflect.set(t, key, value, receiver);
    }
    deleteProperty(t, key) {
        const s = this.s;
        const i = indexOf(key);
        if (i >= 0)
            return i >= itemsOf(s).length;
        if (visibleName(s, t, key) !== undefined)
            return false;
        return Reflect.deleteProperty(t, key);
    }
    ownKeys(t) {
        const s = this.s;
        const keys = [];
        const n = itemsOf(s).length;
        for (let i = 0; i < n; ++i)
            keys.push(String(i));
        if (s.namer)
            for (const name of namesOf(s).keys())
                if (!(name in t))
                    keys.push(name);
        for (const k of Reflect.ownKeys(t))
            keys.push(k);
        return keys;
    }
    preventExtensions() {
        return false;
    }
}
// A list over compute (which answers its items as an array), with the prototype of its interface; namer, when
// given, answers its named properties.
function makeList(proto, compute, namer, owner, tree, salt) {
    const s = { v: -1, nv: -1, items: null, names: null, compute, namer, owner, tree: !!tree, salt };
    return new Proxy(Object.create(proto), new ListHandler(s));
}
// The kinds of list whose items depend on the tree alone.
const kTreeKinds = new Set(['childNodes', 'children', 'tag', 'tagNS', 'images', 'scripts', 'embeds', 'options']);
// The list of kind and key for root: made once, the same object on each call.
function liveList(root, kind, key, proto, compute, namer, salt) {
    const r = Record.of(root);
    const m = r.lists || (r.lists = new Map());
    const k = key === undefined ? kind : kind + '\u0000' + key;
    let list = m.get(k);
    if (!list)
        m.set(k, (list = makeList(proto, compute, namer, root, kTreeKinds.has(kind), salt)));
    return list;
}

// The names of a collection: each element's id, then the name of an HTML element, the first element for each.
function collectionNames(items) {
    const names = new Map();
    for (const e of items) {
        const id = nativeGetAttr.call(e, 'id');
        if (id && !names.has(id))
            names.set(id, e);
        if (e.namespaceURI === XHTML) {
            const name = nativeGetAttr.call(e, 'name');
            if (name && !names.has(name))
                names.set(name, e);
        }
    }
    return names;
}

// NodeList and HTMLCollection: prototypes of their own (not the array's), their members read through the list.
const NodeListProto = G.NodeList.prototype, HTMLCollectionProto = G.HTMLCollection.prototype;
Object.setPrototypeOf(NodeListProto, Object.prototype);
Object.setPrototypeOf(HTMLCollectionProto, Object.prototype);
const lengthOf = (list) => {
    const s = stateOf(list);
    return s ? itemsOf(s).length : list.length >>> 0;
};
for (const proto of [NodeListProto, HTMLCollectionProto]) {
    for (const n of Object.getOwnPropertyNames(proto))
        if (n !== 'constructor')
            delete proto[n];
    getter(proto, 'length', function () {
        if (!stateOf(this) && !Array.isArray(this))
            throw new TypeError('Illegal invocation');
        return lengthOf(this);
    });
    hide(proto, 'item', function item(index) {
        if (arguments.length < 1)
            throw new TypeError("Failed to execute 'item': 1 argument required, but only 0 present.");
        const i = Number(index) >>> 0;
        const s = stateOf(this);
        const v = s ? itemsOf(s)[i] : this[i];
        return v === undefined ? null : v;
    });
    hide(proto, Symbol.iterator, Array.prototype.values);
}
for (const n of ['entries', 'keys', 'values', 'forEach'])
    hide(NodeListProto, n, Array.prototype[n]);
hide(HTMLCollectionProto, 'namedItem', function namedItem(name) {
    if (arguments.length < 1)
        throw new TypeError("Failed to execute 'namedItem' on 'HTMLCollection': 1 argument required, but only 0 present.");
    name = String(name);
    if (!name)
        return null;
    const s = stateOf(this);
    if (s) {
        const e = namesOf(s).get(name);
        return e === undefined ? null : e;
    }
    for (const e of Array.from(this))
        if (nativeGetAttr.call(e, 'id') === name)
            return e;
    for (const e of Array.from(this))
        if (e.namespaceURI === XHTML && nativeGetAttr.call(e, 'name') === name)
            return e;
    return null;
});

// childNodes and children: live over what the members answered until now (the engine's own childNodes, which
// only a box answers, for any node of the engine's).
const engineChildNodes = found(TagProto, 'childNodes').get;
replaceOwn('childNodes', (d) => ({ configurable: true, enumerable: true, get: { childNodes() {
    const root = this;
    return liveList(root, 'childNodes', undefined, NodeListProto, d.get === engineChildNodes ?
        () => N.childNodes(root) : () => Array.from(d.get.call(root)));
} }.childNodes }));
// The engine's children leave out the elements that are no box (meta, link): these lists take every element.
const engineChildren = found(TagProto, 'children').get;
const elementKids = (root) => N.childNodes(root).filter((c) => c.nodeType === 1);
replaceOwn('children', (d) => ({ configurable: true, enumerable: true, get: { children() {
    const root = this;
    return liveList(root, 'children', undefined, HTMLCollectionProto, d.get === engineChildren ?
        () => elementKids(root) : () => Array.from(d.get.call(root)), collectionNames);
} }.children }));
const kEdges = {
    firstElementChild: (kids) => (kids.length ? kids[0] : null),
    lastElementChild: (kids) => (kids.length ? kids[kids.length - 1] : null),
    childElementCount: (kids) => kids.length,
};
for (const [n, pick] of Object.entries(kEdges)) {
    const engine = found(TagProto, n).get;
    replaceOwn(n, (d) => (d.get === engine ? { configurable: true, enumerable: true, get: { [n]() {
        return pick(itemsOf(stateOf(this.children)));
    } }[n] } : d));
}

// The elements below root in tree order (for a document: its root element and those below it).
const below = (root) => N.below(root);
const quirksOf = (root) => {
    const doc = root.nodeType === 9 ? root : root.ownerDocument;
    return !!doc && doc.compatMode === 'BackCompat';
};
const isHTMLDoc = (root) => {
    const doc = root.nodeType === 9 ? root : root.ownerDocument;
    return !doc || doc === G.document || doc instanceof G.HTMLDocument ||
        Object.prototype.toString.call(doc) === '[object HTMLDocument]';
};
const asciiLower = (s) => s.replace(/[A-Z]+/g, (m) => m.toLowerCase());
const qualifiedOf = (e) => {
    const p = e.prefix;
    return p ? p + ':' + e.localName : e.localName;
};
function byTagName(name) {
    name = String(name);
    const root = this;
    return liveList(root, 'tag', name, HTMLCollectionProto, () => {
        const all = below(root);
        if (name === '*')
            return all;
        const lower = asciiLower(name), html = isHTMLDoc(root);
        return all.filter((e) => (html && e.namespaceURI === XHTML ? qualifiedOf(e) === lower : qualifiedOf(e) === name));
    }, collectionNames);
}
function byTagNameNS(ns, local) {
    ns = ns === null || ns === undefined || ns === '' ? null : String(ns);
    local = String(local);
    const root = this;
    return liveList(root, 'tagNS', (ns === null ? '' : 'n' + ns) + '\u0000' + local, HTMLCollectionProto, () =>
        below(root).filter((e) => (ns === '*' || e.namespaceURI === ns) && (local === '*' || e.localName === local)),
    collectionNames);
}
const kSpace = /[\t\n\f\r ]+/;
function byClassName(names) {
    names = String(names);
    const root = this;
    return liveList(root, 'class', names, HTMLCollectionProto, () => {
        const quirks = quirksOf(root);
        const fold = (t) => (quirks ? asciiLower(t) : t);
        const want = fold(names).split(kSpace).filter(Boolean);
        if (!want.length)
            return [];
        return below(root).filter((e) => {
            const cls = nativeGetAttr.call(e, 'class');
            if (cls === null)
                return false;
            const have = fold(cls).split(kSpace);
            return want.every((w) => have.includes(w));
        });
    }, collectionNames);
}
replaceOwn('getElementsByTagName', () => ({ configurable: true, writable: true, enumerable: false,
    value: { getElementsByTagName: byTagName }.getElementsByTagName }));
replaceOwn('getElementsByTagNameNS', () => ({ configurable: true, writable: true, enumerable: false,
    value: { getElementsByTagNameNS: byTagNameNS }.getElementsByTagNameNS }));
replaceOwn('getElementsByClassName', () => ({ configurable: true, writable: true, enumerable: false,
    value: { getElementsByClassName: byClassName }.getElementsByClassName }));

// The document's lists of kinds of element, and getElementsByName (a live NodeList).
const kDocLists = {
    forms: (e) => e.localName === 'form',
    images: (e) => e.localName === 'img',
    scripts: (e) => e.localName === 'script',
    embeds: (e) => e.localName === 'embed',
    links: (e) => (e.localName === 'a' || e.localName === 'area') && nativeGetAttr.call(e, 'href') !== null,
    anchors: (e) => e.localName === 'a' && nativeGetAttr.call(e, 'name') !== null,
};
for (const proto of [HTMLDocProto, DocumentProto]) {
    for (const [name, test] of Object.entries(kDocLists))
        getter(proto, name, { [name]() {
            const root = this;
            return liveList(root, name, undefined, HTMLCollectionProto,
                () => below(root).filter((e) => e.namespaceURI === XHTML && test(e)), collectionNames);
        } }[name]);
    hide(proto, 'getElementsByName', function getElementsByName(name) {
        name = String(name);
        const root = this;
        return liveList(root, 'name', name, NodeListProto,
            () => below(root).filter((e) => e.namespaceURI === XHTML && nativeGetAttr.call(e, 'name') === name));
    });
}
// A form's controls: the listed elements below it, and those elsewhere in its tree whose form attribute names it.
const kListed = new Set(['button', 'fieldset', 'input', 'object', 'output', 'select', 'textarea']);
const listedIn = (form, e) => {
    if (e.namespaceURI !== XHTML || !kListed.has(e.localName))
        return false;
    if (e.localName === 'input' && asciiLower(nativeGetAttr.call(e, 'type') || '') === 'image')
        return false;
    const owner = nativeGetAttr.call(e, 'form');
    if (owner !== null)
        return owner !== '' && owner === nativeGetAttr.call(form, 'id') && form.isConnected && e.isConnected;
    for (let p = e.parentNode; p; p = p.parentNode)
        if (p.nodeType === 1 && p.localName === 'form' && p.namespaceURI === XHTML)
            return p === form;
    return false;
};
{
    const FormProto = wrapperProtos.form;
    getter(FormProto, 'elements', function () {
        const form = this;
        return liveList(form, 'elements', undefined, HTMLCollectionProto, () => {
            let top = form;
            while (top.parentNode)
                top = top.parentNode;
            return below(top).filter((e) => listedIn(form, e));
        }, collectionNames);
    });
    getter(FormProto, 'length', function () {
        return this.elements.length;
    });
}

// A list box's options (its option children and those of its option groups), which of them are selected, its
// selected index and value. An option's selectedness is its "selected" attribute until a script sets it. In a
// single-choice list the last selected option is the one; with none, a drop-down list shows its first enabled
// option, unless a script set an index or a value that no option has.
{
    const SelectProto = wrapperProtos.select, OptionProto = wrapperProtos.option;
    const kPicked = Symbol('picked'), kNone = Symbol('none');
    // Counts the selectedness changes scripts make (the selected options' lists follow it).
    let picks = 0;
    const pickState = (o, v) => {
        ++picks;
        hide(o, kPicked, v);
    };
    const isHTML = (e, name) => e && e.nodeType === 1 && e.localName === name && e.namespaceURI === XHTML;
    const optionsOf = (select) => {
        const out = [];
        for (let c = select.firstChild; c; c = c.nextSibling) {
            if (isHTML(c, 'option'))
                out.push(c);
            else if (isHTML(c, 'optgroup'))
                for (let g = c.firstChild; g; g = g.nextSibling)
                    if (isHTML(g, 'option'))
                        out.push(g);
        }
        return out;
    };
    const selectOf = (o) => {
        let p = o.parentNode;
        if (isHTML(p, 'optgroup'))
            p = p.parentNode;
        return isHTML(p, 'select') ? p : null;
    };
    const picked = (o) => (kPicked in o ? o[kPicked] : nativeGetAttr.call(o, 'selected') !== null);
    const single = (s) => nativeGetAttr.call(s, 'multiple') === null;
    const dropDown = (s) => single(s) && !(parseInt(nativeGetAttr.call(s, 'size'), 10) > 1);
    const chosenOf = (s, list) => {
        let chosen = null;
        for (const o of list)
            if (picked(o))
                chosen = o;
        if (!chosen && dropDown(s) && !s[kNone])
            chosen = list.find((o) => nativeGetAttr.call(o, 'disabled') === null) || null;
        return chosen;
    };
    const selectedOf = (s) => {
        const list = optionsOf(s);
        if (!single(s))
            return list.filter(picked);
        const chosen = chosenOf(s, list);
        return chosen ? [chosen] : [];
    };
    const pickOnly = (s, test) => {
        let found = false;
        optionsOf(s).forEach((o, i) => {
            const pick = !found && test(o, i);
            found = found || pick;
            pickState(o, pick);
        });
        hide(s, kNone, !found);
    };
    getter(OptionProto, 'selected', function () {
        const s = selectOf(this);
        if (!s || !single(s))
            return picked(this);
        return chosenOf(s, optionsOf(s)) === this;
    }, function (v) {
        v = !!v;
        const s = selectOf(this);
        if (s && single(s) && v)
            for (const o of optionsOf(s))
                if (o !== this)
                    pickState(o, false);
        pickState(this, v);
        if (s)
            hide(s, kNone, false);
    });
    getter(OptionProto, 'index', function () {
        const s = selectOf(this);
        return s ? optionsOf(s).indexOf(this) : 0;
    });
    getter(SelectProto, 'options', function () {
        const s = this;
        return liveList(s, 'options', undefined, HTMLCollectionProto, () => optionsOf(s), collectionNames);
    });
    getter(SelectProto, 'selectedOptions', function () {
        const s = this;
        return liveList(s, 'selectedOptions', undefined, HTMLCollectionProto, () => selectedOf(s), collectionNames, () => picks);
    });
    getter(SelectProto, 'length', function () {
        return optionsOf(this).length;
    });
    getter(SelectProto, 'type', function () {
        return single(this) ? 'select-one' : 'select-multiple';
    });
    getter(SelectProto, 'selectedIndex', function () {
        const first = selectedOf(this)[0];
        return first ? optionsOf(this).indexOf(first) : -1;
    }, function (v) {
        const index = Number(v) | 0;
        pickOnly(this, (o, i) => i === index);
    });
    getter(SelectProto, 'value', function () {
        const first = selectedOf(this)[0];
        return first ? first.value : '';
    }, function (v) {
        v = String(v);
        pickOnly(this, (o) => o.value === v);
    });
    hide(SelectProto, 'item', function item(i) {
        return optionsOf(this)[Number(i) >>> 0] || null;
    });
}

// The static lists of the selector reads are NodeLists.
for (const p of allProtos) {
    const d = own(p, 'querySelectorAll');
    if (d && typeof d.value === 'function') {
        const native = d.value;
        hide(p, 'querySelectorAll', { querySelectorAll(selector) {
            const r = native.apply(this, arguments);
            return Array.isArray(r) && Object.getPrototypeOf(r) !== NodeListProto ? Object.setPrototypeOf(r, NodeListProto) : r;
        } }.querySelectorAll);
    }
}

// ---- attributes ----

// An Attr: its element while it is one of the element's attributes (null after), the name the element keeps it
// under, its namespace, prefix and local name, and its value while it has no element.
const AttrProto = Object.create(NodeProto);
const Attr = { Attr: function () { throw new TypeError('Illegal constructor'); } }.Attr;
Object.defineProperty(Attr, 'prototype', { value: AttrProto, writable: false });
hide(AttrProto, 'constructor', Attr);
Object.setPrototypeOf(Attr, G.Node);
Object.defineProperty(AttrProto, Symbol.toStringTag, { value: 'Attr', configurable: true });
hide(G, 'Attr', Attr);

// An Attr's state is its record's attr; an element's Attr objects by the name it keeps them under (one object per
// attribute) are its record's attrs.
const stateOfAttr = (a) => {
    const r = Record.peek(a);
    return r && r.attr;
};
const isAttr = (a) => stateOfAttr(a) !== undefined;
const attrState = (a) => {
    const s = stateOfAttr(a);
    if (!s)
        throw new TypeError('Illegal invocation');
    return s;
};
const attrsOf = (e) => {
    const r = Record.peek(e);
    return r && r.attrs;
};
function newAttr(doc, ns, prefix, local, value) {
    const a = Object.create(AttrProto);
    Record.of(a).attr = { el: null, key: null, ns, prefix, local, value, doc };
    return a;
}
// The element of an Attr while the attribute is still the element's; one taken away behind its back ends it.
function ownerOf(s) {
    if (s.el && nativeGetAttr.call(s.el, s.key) === null)
        detach(s);
    return s.el;
}
function detach(s) {
    if (!s.el)
        return;
    const v = nativeGetAttr.call(s.el, s.key);
    if (v !== null)
        s.value = v;
    const m = attrsOf(s.el);
    if (m)
        m.delete(s.key);
    s.doc = s.el.ownerDocument;
    s.el = null;
    s.key = null;
}
function attrFor(e, key) {
    const r = Record.of(e);
    const m = r.attrs || (r.attrs = new Map());
    let a = m.get(key);
    if (a && stateOfAttr(a).el === e)
        return a;
    const info = attrInfo(e, key);
    a = newAttr(null, info.ns, info.prefix, info.local, '');
    const s = stateOfAttr(a);
    s.el = e;
    s.key = key;
    m.set(key, a);
    return a;
}
// An attribute about to go: its Attr keeps the value and loses the element.
function going(e, key) {
    const m = attrsOf(e);
    const a = m && m.get(key);
    if (a)
        detach(stateOfAttr(a));
}
const qnameOf = (s) => (s.prefix ? s.prefix + ':' + s.local : s.local);
const valueOf = (s) => {
    if (ownerOf(s)) {
        s.value = nativeGetAttr.call(s.el, s.key);
        return s.value;
    }
    return s.value;
};
function setValue(s, v) {
    v = v === null ? '' : String(v);
    if (ownerOf(s))
        nativeSetAttr.call(s.el, s.key, v);
    s.value = v;
}
getter(AttrProto, 'name', function () {
    return qnameOf(attrState(this));
});
getter(AttrProto, 'nodeName', function () {
    return qnameOf(attrState(this));
});
getter(AttrProto, 'localName', function () {
    return attrState(this).local;
});
getter(AttrProto, 'namespaceURI', function () {
    return attrState(this).ns;
});
getter(AttrProto, 'prefix', function () {
    return attrState(this).prefix;
});
for (const n of ['value', 'nodeValue', 'textContent'])
    getter(AttrProto, n, function () {
        return valueOf(attrState(this));
    }, function (v) {
        setValue(attrState(this), v);
    });
getter(AttrProto, 'ownerElement', function () {
    return ownerOf(attrState(this));
});
getter(AttrProto, 'ownerDocument', function () {
    const s = attrState(this);
    return ownerOf(s) ? s.el.ownerDocument : s.doc || G.document;
});
getter(AttrProto, 'specified', () => true);
hide(AttrProto, 'toString', Object.prototype.toString);
getter(AttrProto, 'nodeType', () => 2);
getter(AttrProto, 'isConnected', () => false);
getter(AttrProto, 'baseURI', function () {
    const d = this.ownerDocument;
    return d ? d.baseURI : G.document.baseURI;
});
for (const n of ['parentNode', 'parentElement', 'firstChild', 'lastChild', 'previousSibling', 'nextSibling'])
    getter(AttrProto, n, () => null);
getter(AttrProto, 'childNodes', function () {
    attrState(this);
    return liveList(this, 'childNodes', undefined, NodeListProto, () => []);
});
hide(AttrProto, 'hasChildNodes', () => false);
hide(AttrProto, 'normalize', () => {});
hide(AttrProto, 'getRootNode', function getRootNode() {
    return this;
});
hide(AttrProto, 'contains', function contains(other) {
    return other === this;
});
hide(AttrProto, 'isSameNode', function isSameNode(other) {
    return other === this;
});
hide(AttrProto, 'isEqualNode', function isEqualNode(other) {
    if (!isAttr(other))
        return false;
    const a = attrState(this), b = stateOfAttr(other);
    return a.ns === b.ns && a.local === b.local && valueOf(a) === valueOf(b);
});
hide(AttrProto, 'cloneNode', function cloneNode() {
    const s = attrState(this);
    return newAttr(this.ownerDocument, s.ns, s.prefix, s.local, valueOf(s));
});
for (const n of ['lookupNamespaceURI', 'lookupPrefix', 'isDefaultNamespace']) {
    const f = NodeProto[n];
    hide(AttrProto, n, { [n](v) {
        const e = ownerOf(attrState(this));
        return e ? f.call(e, v) : n === 'isDefaultNamespace' ? v === null || v === undefined || v === '' : null;
    } }[n]);
}
for (const n of ['appendChild', 'insertBefore', 'replaceChild'])
    hide(AttrProto, n, { [n](node) {
        if (!(node instanceof G.Node))
            throw new TypeError(`Failed to execute '${n}' on 'Node': parameter 1 is not of type 'Node'.`);
        fail('HierarchyRequestError', `Failed to execute '${n}' on 'Node': This node type does not support this method.`);
    } }[n]);
hide(AttrProto, 'removeChild', function removeChild(node) {
    if (!(node instanceof G.Node))
        throw new TypeError("Failed to execute 'removeChild' on 'Node': parameter 1 is not of type 'Node'.");
    fail('NotFoundError', "Failed to execute 'removeChild' on 'Node': The node to be removed is not a child of this node.");
});
// Where an Attr stands beside another node: as its element does, after the element itself; one without an element
// is out of every tree (in an order kept per pair of objects).
{
    const order = new WeakMap();
    let next = 0;
    const orderOf = (o) => {
        if (!order.has(o))
            order.set(o, ++next);
        return order.get(o);
    };
    const compare = (self, other, elements) => {
        if (!(other instanceof G.Node))
            throw new TypeError("Failed to execute 'compareDocumentPosition' on 'Node': parameter 1 is not of type 'Node'.");
        if (self === other)
            return 0;
        let n1 = other, n2 = self, a1 = null, a2 = null;
        if (isAttr(n1)) {
            a1 = n1;
            n1 = ownerOf(stateOfAttr(a1));
        }
        if (isAttr(n2)) {
            a2 = n2;
            n2 = ownerOf(stateOfAttr(a2));
            if (a1 && n1 && n2 === n1)
                for (const a of Array.from(n2.attributes)) {
                    if (a === a1)
                        return 32 | 2;
                    if (a === a2)
                        return 32 | 4;
                }
        }
        if (!n1 || !n2)
            return 1 | 32 | (orderOf(other) < orderOf(self) ? 2 : 4);
        if (n1 === n2)
            return a2 ? 8 | 2 : 16 | 4;
        const r = elements.call(n2, n1);
        if (r & 1)
            return r;
        if (r & 8)
            return a1 ? 2 : r;
        if (r & 16)
            return a2 ? 4 : r;
        return r;
    };
    const plain = NodeProto.compareDocumentPosition;
    hide(AttrProto, 'compareDocumentPosition', function compareDocumentPosition(other) {
        return compare(this, other, plain);
    });
    for (const p of allProtos) {
        const d = own(p, 'compareDocumentPosition');
        if (d && typeof d.value === 'function') {
            const f = d.value;
            hide(p, 'compareDocumentPosition', { compareDocumentPosition(other) {
                return isAttr(other) ? compare(this, other, f) : f.call(this, other);
            } }.compareDocumentPosition);
        }
    }
}

// The names an element keeps its attributes under, in order.
const keysOf = (e) => N.attributeNames(e);
const isHTMLElementInHTML = (e) => e.namespaceURI === XHTML && isHTMLDoc(e);
// The attribute of a qualified name, in any ASCII letter case (the engine keeps the names lower-cased).
function findKey(e, qname) {
    qname = asciiLower(String(qname));
    for (const k of keysOf(e)) {
        const info = attrInfo(e, k);
        if (asciiLower(info.prefix ? info.prefix + ':' + info.local : info.local) === qname)
            return k;
    }
    return null;
}
function findKeyNS(e, ns, local) {
    ns = ns === null || ns === undefined || ns === '' ? null : String(ns);
    local = String(local);
    for (const k of keysOf(e)) {
        const info = attrInfo(e, k);
        if (info.ns === ns && info.local === local)
            return k;
    }
    return null;
}
function checkAttr(v, what) {
    const s = stateOfAttr(v);
    if (!s)
        throw new TypeError(`Failed to execute '${what}': parameter 1 is not of type 'Attr'.`);
    return s;
}
// Puts attr on e in place of the one with its namespace and local name; answers that one (or null).
function setAttrNode(e, attr, what) {
    const s = checkAttr(attr, what);
    const owner = ownerOf(s);
    if (owner && owner !== e)
        fail('InUseAttributeError', `Failed to execute '${what}': The node provided is an attribute node that is already an attribute of another Element; attribute nodes must be explicitly cloned.`);
    const oldKey = findKeyNS(e, s.ns, s.local);
    if (owner === e)
        return attr;
    let old = null;
    if (oldKey !== null) {
        old = attrFor(e, oldKey);
        going(e, oldKey);
    }
    const value = s.value;
    if (s.ns === null && !s.prefix)
        nativeSetAttr.call(e, s.local, value);
    else
        e.setAttributeNS(s.ns, qnameOf(s), value);
    const key = findKeyNS(e, s.ns, s.local);
    if (key !== null) {
        const r = Record.of(e);
        const m = r.attrs || (r.attrs = new Map());
        m.set(key, attr);
        s.el = e;
        s.key = key;
        s.doc = null;
    }
    return old;
}
function removeKey(e, key) {
    const a = attrFor(e, key);
    going(e, key);
    nativeRemoveAttr.call(e, key);
    return a;
}

const elementMembers = {
    getAttributeNode(qname) {
        const k = findKey(this, qname);
        return k === null ? null : attrFor(this, k);
    },
    getAttributeNodeNS(ns, local) {
        const k = findKeyNS(this, ns, local);
        return k === null ? null : attrFor(this, k);
    },
    setAttributeNode(attr) {
        return setAttrNode(this, attr, 'setAttributeNode');
    },
    setAttributeNodeNS(attr) {
        return setAttrNode(this, attr, 'setAttributeNodeNS');
    },
    removeAttributeNode(attr) {
        const s = checkAttr(attr, 'removeAttributeNode');
        if (ownerOf(s) !== this)
            fail('NotFoundError', "Failed to execute 'removeAttributeNode' on 'Element': The node provided is owned by another element.");
        removeKey(this, s.key);
        return attr;
    },
};
for (const [n, f] of Object.entries(elementMembers))
    hide(ElementProto, n, { [n]: f }[n]);
// The engine keeps attribute names in ASCII lower case: getAttribute and hasAttribute look them up so (an SVG
// element's "viewBox" is found by its name as written).
const kUpper = /[A-Z]/;
for (const n of ['getAttribute', 'hasAttribute'])
    for (const p of allProtos) {
        const d = own(p, n);
        if (!d || typeof d.value !== 'function')
            continue;
        const f = d.value;
        hide(p, n, { [n](name) {
            if (typeof name === 'string' && kUpper.test(name))
                return f.call(this, asciiLower(name));
            return arguments.length ? f.call(this, name) : f.call(this);
        } }[n]);
    }
// The element's removals: an Attr of the name keeps its value and loses its element.
for (const n of ['removeAttribute', 'removeAttributeNS', 'toggleAttribute']) {
    for (const p of allProtos) {
        const d = own(p, n);
        if (!d || typeof d.value !== 'function')
            continue;
        const f = d.value;
        hide(p, n, { [n](...args) {
            if (attrsOf(this)) {
                const k = n === 'removeAttributeNS' ? findKeyNS(this, args[0], args[1]) : findKey(this, args[0]);
                if (k !== null && (n !== 'toggleAttribute' || args.length < 2 || !args[1]))
                    going(this, k);
            }
            return f.apply(this, args);
        } }[n]);
    }
}

// NamedNodeMap: the element's Attr objects in order, named by their qualified names.
const NamedNodeMapProto = {};
const NamedNodeMap = { NamedNodeMap: function () { throw new TypeError('Illegal constructor'); } }.NamedNodeMap;
Object.defineProperty(NamedNodeMap, 'prototype', { value: NamedNodeMapProto, writable: false });
hide(NamedNodeMapProto, 'constructor', NamedNodeMap);
Object.defineProperty(NamedNodeMapProto, Symbol.toStringTag, { value: 'NamedNodeMap', configurable: true });
hide(G, 'NamedNodeMap', NamedNodeMap);
const elementOfMap = (map) => {
    const s = stateOf(map);
    if (!s || !s.attributes)
        throw new TypeError('Illegal invocation');
    return s.owner;
};
function attrNames(items) {
    const names = new Map();
    const e = items.length ? stateOfAttr(items[0]).el : null;
    const html = e && isHTMLElementInHTML(e);
    for (const a of items) {
        const q = qnameOf(stateOfAttr(a));
        if (!names.has(q) && !(html && /[A-Z]/.test(q)))
            names.set(q, a);
    }
    return names;
}
const mapOf = function () {
    const e = this;
    const list = liveList(e, 'attributes', undefined, NamedNodeMapProto,
        () => keysOf(e).map((k) => attrFor(e, k)), attrNames);
    stateOf(list).attributes = true;
    return list;
};
getter(NamedNodeMapProto, 'length', function () {
    return itemsOf(stateOf(this)).length;
});
const mapMembers = {
    item(index) {
        elementOfMap(this);
        const v = itemsOf(stateOf(this))[Number(index) >>> 0];
        return v === undefined ? null : v;
    },
    getNamedItem(qname) {
        const e = elementOfMap(this);
        return elementMembers.getAttributeNode.call(e, qname);
    },
    getNamedItemNS(ns, local) {
        const e = elementOfMap(this);
        return elementMembers.getAttributeNodeNS.call(e, ns, local);
    },
    setNamedItem(attr) {
        return setAttrNode(elementOfMap(this), attr, 'setNamedItem');
    },
    setNamedItemNS(attr) {
        return setAttrNode(elementOfMap(this), attr, 'setNamedItemNS');
    },
    removeNamedItem(qname) {
        const e = elementOfMap(this);
        const k = findKey(e, qname);
        if (k === null)
            fail('NotFoundError', `Failed to execute 'removeNamedItem' on 'NamedNodeMap': No item with name '${qname}' was found.`);
        return removeKey(e, k);
    },
    removeNamedItemNS(ns, local) {
        const e = elementOfMap(this);
        const k = findKeyNS(e, ns, local);
        if (k === null)
            fail('NotFoundError', `Failed to execute 'removeNamedItemNS' on 'NamedNodeMap': No item with namespace '${ns}' and local name '${local}' was found.`);
        return removeKey(e, k);
    },
};
for (const [n, f] of Object.entries(mapMembers))
    hide(NamedNodeMapProto, n, { [n]: f }[n]);
hide(NamedNodeMapProto, Symbol.iterator, Array.prototype.values);
replaceOwn('attributes', (d) => (d.get ? { configurable: true, enumerable: true, get: { attributes() {
    return this.nodeType === 1 ? mapOf.call(this) : undefined;
} }.attributes } : d));

// document.createAttribute(NS): an Attr of no element.
for (const proto of [HTMLDocProto, DocumentProto, MadeDocProto]) {
    hide(proto, 'createAttribute', function createAttribute(name) {
        if (arguments.length < 1)
            throw new TypeError("Failed to execute 'createAttribute' on 'Document': 1 argument required, but only 0 present.");
        name = String(name);
        if (!isName(name))
            fail('InvalidCharacterError', `Failed to execute 'createAttribute' on 'Document': The localName provided ('${name}') contains an invalid character.`);
        if (isHTMLDoc(this))
            name = asciiLower(name);
        return newAttr(this, null, null, name, '');
    });
    hide(proto, 'createAttributeNS', function createAttributeNS(ns, qname) {
        if (arguments.length < 2)
            throw new TypeError(`Failed to execute 'createAttributeNS' on 'Document': 2 arguments required, but only ${arguments.length} present.`);
        const { ns: n, prefix, local } = extract(ns, qname);
        return newAttr(this, n, prefix, local, '');
    });
}

// The window's named access to several elements of one id: one live HTMLCollection per name, taken by the engine
// from the global once the built-ins are in.
Object.defineProperty(G, '__twNamedList', { configurable: true, value: function namedList(name) {
    const root = document;
    return liveList(root, 'named', name, HTMLCollectionProto,
        () => below(root).filter((e) => nativeGetAttr.call(e, 'id') === name), collectionNames);
} });
