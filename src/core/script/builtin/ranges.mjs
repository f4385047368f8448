// Ranges (AbstractRange, Range, StaticRange) and the window's selection. Runs once in every window, after the live
// lists script. A range made by the page stays live: the tree members that insert and remove nodes and those that
// change text move its boundary points, as browsers do. Edits the engine makes itself (the parser, form controls) do
// not.
const G = globalThis;

const NodeProto = G.Node.prototype, ElementProto = G.Element.prototype, TagProto = G.HTMLElement.prototype;
const DocumentProto = G.Document.prototype, HTMLDocProto = G.H5Document.prototype;
const CharacterDataProto = G.CharacterData.prototype, FragmentProto = G.DocumentFragment.prototype;
const TextProto = G.Text.prototype, CommentProto = G.Comment.prototype;
const PIProto = G.ProcessingInstruction.prototype, DocumentTypeProto = G.DocumentType.prototype;
const MadeDocProto = Object.getPrototypeOf(G.XMLDocument.prototype);
const wrapperProtos = G.__twWrapperProtos || {};
const theDoc = () => G.document;

const isNode = (v) => v !== null && typeof v === 'object' && v instanceof G.Node;
function nodeArg(v, iface, what, i = 1) {
    if (!isNode(v))
        throw new TypeError(`Failed to execute '${what}' on '${iface}': parameter ${i} is not of type 'Node'.`);
    return v;
}
const kindOf = (n) => (n instanceof G.Document ? 9 : n.nodeType);
const isCharData = (n) => {
    const k = n.nodeType;
    return k === 3 || k === 4 || k === 7 || k === 8;
};
const isText = (n) => {
    const k = n.nodeType;
    return k === 3 || k === 4;
};

// ---- the data of character nodes, read and written past the range updates ----

// The native text of texts and comments, and the processing instruction's own data.
const rawData = new Map();
for (const proto of [TextProto, CommentProto])
    rawData.set(proto, found(proto, 'textContent'));
rawData.set(PIProto, own(PIProto, 'data'));
function dataDesc(n) {
    for (let p = Object.getPrototypeOf(n); p; p = Object.getPrototypeOf(p)) {
        const d = rawData.get(p);
        if (d)
            return d;
    }
    return rawData.get(TextProto);
}
const getData = (n) => dataDesc(n).get.call(n);
const setData = (n, v) => dataDesc(n).set.call(n, v);

// ---- boundary points ----

function nodeLength(n) {
    const k = kindOf(n);
    if (k === 10)
        return 0;
    if (k === 3 || k === 4 || k === 7 || k === 8)
        return getData(n).length;
    let i = 0;
    for (let c = n.firstChild; c; c = c.nextSibling)
        i++;
    return i;
}
function indexOf(n) {
    let i = 0;
    for (let c = n.previousSibling; c; c = c.previousSibling)
        i++;
    return i;
}
function rootOf(n) {
    for (let p = n.parentNode; p; p = n.parentNode)
        n = p;
    return n;
}
function chainOf(n) {
    const list = [];
    for (; n; n = n.parentNode)
        list.push(n);
    return list.reverse();
}
const isInclusiveAncestor = (a, n) => {
    for (; n; n = n.parentNode)
        if (n === a)
            return true;
    return false;
};
function childAt(n, offset) {
    let c = n.firstChild;
    for (let i = 0; c && i < offset; i++)
        c = c.nextSibling;
    return c;
}
// -1, 0 or 1 as (a, ao) is before, equal to or after (b, bo); both in one tree.
function position(a, ao, b, bo) {
    if (a === b)
        return ao === bo ? 0 : ao < bo ? -1 : 1;
    const ca = chainOf(a), cb = chainOf(b);
    let i = 0;
    while (i < ca.length && i < cb.length && ca[i] === cb[i])
        i++;
    if (i === ca.length)
        return indexOf(cb[i]) < ao ? 1 : -1;
    if (i === cb.length)
        return indexOf(ca[i]) < bo ? -1 : 1;
    for (let s = ca[i].nextSibling; s; s = s.nextSibling)
        if (s === cb[i])
            return -1;
    return 1;
}
function checkPoint(node, offset, iface, what) {
    if (kindOf(node) === 10)
        fail('InvalidNodeTypeError', `Failed to execute '${what}' on '${iface}': The node provided is of type 'DocumentType'.`);
    const len = nodeLength(node);
    if (offset > len)
        fail('IndexSizeError', `Failed to execute '${what}' on '${iface}': The offset ${offset} is larger than the node's length (${len}).`);
}

// ---- live ranges ----

// Each range's boundary points, held by the range under a symbol of this script. A live range's are also found by
// their nodes, so that an edit looks only at the ranges at the nodes it touches; they hold their range weakly, so that
// a range the page drops goes. (Both are properties, not weak maps: the script engine's collector mishandles a weak
// map whose values lead back to their keys.)
const kPoints = Symbol('points'), kAt = Symbol('ranges');
const points = {
    get: (r) => (r !== null && typeof r === 'object' && Object.prototype.hasOwnProperty.call(r, kPoints) ? r[kPoints] : undefined),
    set: (r, p) => Object.defineProperty(r, kPoints, { value: p, configurable: true }),
};
// The window gives the weak references to this script only.
const Weak = G.WeakRef;
delete G.WeakRef;
delete G.FinalizationRegistry;
function index(n, p) {
    let set = Object.prototype.hasOwnProperty.call(n, kAt) ? n[kAt] : undefined;
    if (!set) {
        set = new Set();
        Object.defineProperty(n, kAt, { value: set, configurable: true });
    }
    set.add(p);
}
function unindex(n, p) {
    const set = Object.prototype.hasOwnProperty.call(n, kAt) ? n[kAt] : undefined;
    if (set)
        set.delete(p);
}
class LivePoints {
    constructor(range, sc, so, ec, eo) {
        this.ref = Weak ? new Weak(range) : { deref: () => range };
        this._sc = sc;
        this._ec = ec;
        this.so = so;
        this.eo = eo;
        index(sc, this);
        index(ec, this);
    }
    get sc() {
        return this._sc;
    }
    set sc(n) {
        const old = this._sc;
        if (n === old)
            return;
        this._sc = n;
        if (old !== this._ec)
            unindex(old, this);
        index(n, this);
    }
    get ec() {
        return this._ec;
    }
    set ec(n) {
        const old = this._ec;
        if (n === old)
            return;
        this._ec = n;
        if (old !== this._sc)
            unindex(old, this);
        index(n, this);
    }
    alive() {
        if (this.ref.deref() !== undefined)
            return true;
        unindex(this._sc, this);
        unindex(this._ec, this);
        return false;
    }
}
let live = [];
let liveCount = 0, nextSweep = 64;
function track(r, sc, so, ec, eo) {
    const p = new LivePoints(r, sc, so, ec, eo);
    points.set(r, p);
    live.push(p);
    if (live.length >= nextSweep) {
        liveStates();
        nextSweep = Math.max(64, live.length * 2);
    }
    liveCount = live.length;
}
// The points of every range that still lives; the dropped ones leave the lists.
function liveStates() {
    let n = 0;
    for (const p of live)
        if (p.alive())
            live[n++] = p;
    live.length = n;
    liveCount = n;
    return live.slice();
}
// Whether a range may still live, for the members to skip their work when none does: a short list is swept at once.
function anyLive() {
    if (liveCount && live.length <= 16)
        liveStates();
    return liveCount > 0;
}
// The live points at node n.
function statesAt(n) {
    const set = Object.prototype.hasOwnProperty.call(n, kAt) ? n[kAt] : undefined;
    if (!set || !set.size)
        return [];
    const list = [];
    for (const p of set)
        if (p.alive())
            list.push(p);
    return list;
}
// After node left parent from index: points inside it go to its place, points after it in the parent move back.
function removedAt(node, parent, index) {
    if (!liveCount)
        return;
    for (const s of node.firstChild ? liveStates() : statesAt(node)) {
        if (isInclusiveAncestor(node, s.sc)) {
            s.sc = parent;
            s.so = index;
        }
        if (isInclusiveAncestor(node, s.ec)) {
            s.ec = parent;
            s.eo = index;
        }
    }
    for (const s of statesAt(parent)) {
        if (s.sc === parent && s.so > index)
            s.so--;
        if (s.ec === parent && s.eo > index)
            s.eo--;
    }
}
// count nodes went into parent at index: points after it move on.
function inserted(parent, index, count) {
    for (const s of statesAt(parent)) {
        if (s.sc === parent && s.so > index)
            s.so += count;
        if (s.ec === parent && s.eo > index)
            s.eo += count;
    }
}
function replacedData(node, offset, count, added) {
    for (const s of statesAt(node)) {
        if (s.sc === node && s.so > offset)
            s.so = s.so <= offset + count ? offset : s.so + added - count;
        if (s.ec === node && s.eo > offset)
            s.eo = s.eo <= offset + count ? offset : s.eo + added - count;
    }
}
// A parent's children changed through a member that does not say how: the kept children at both ends are found and
// the ones between count as removed, then the new ones as inserted. inside gives, for the points below the parent
// before the change, the index of the child they were in (the engine may empty a removed child, so this is found
// before).
function childrenChanged(parent, before, inside) {
    const after = [];
    for (let c = parent.firstChild; c; c = c.nextSibling)
        after.push(c);
    let a = 0;
    while (a < before.length && a < after.length && before[a] === after[a])
        a++;
    let b = 0;
    while (b < before.length - a && b < after.length - a &&
           before[before.length - 1 - b] === after[after.length - 1 - b])
        b++;
    const gone = (i) => i >= a && i < before.length - b;
    for (const [s, at] of inside) {
        if (gone(at.start)) {
            s.sc = parent;
            s.so = a;
        }
        if (gone(at.end)) {
            s.ec = parent;
            s.eo = a;
        }
    }
    const removed = before.length - a - b;
    for (const s of statesAt(parent)) {
        if (s.sc === parent && s.so > a)
            s.so = Math.max(a, s.so - removed);
        if (s.ec === parent && s.eo > a)
            s.eo = Math.max(a, s.eo - removed);
    }
    inserted(parent, a, after.length - a - b);
}
// The index of the child of parent that holds n, or -1.
function childIndexHolding(parent, n) {
    for (; n; n = n.parentNode)
        if (n.parentNode === parent)
            return indexOf(n);
    return -1;
}
function pointsInside(parent) {
    const inside = new Map();
    for (const s of liveStates()) {
        const start = s.sc === parent ? -1 : childIndexHolding(parent, s.sc);
        const end = s.ec === parent ? -1 : childIndexHolding(parent, s.ec);
        if (start >= 0 || end >= 0)
            inside.set(s, { start, end });
    }
    return inside;
}
const childrenOf = (n) => {
    const list = [];
    for (let c = n.firstChild; c; c = c.nextSibling)
        list.push(c);
    return list;
};

// ---- the tree members, wrapped ----

const wraps = new Map();
function wrapMethod(proto, name, make) {
    const d = own(proto, name);
    if (!d || typeof d.value !== 'function')
        return;
    let w = wraps.get(d.value);
    if (!w) {
        w = { [name]: make(d.value) }[name];
        wraps.set(d.value, w);
        wraps.set(w, w);
    }
    hide(proto, name, w);
}
function wrapSetter(proto, name, make) {
    const d = own(proto, name);
    if (!d || !d.set)
        return;
    let w = wraps.get(d.set);
    if (!w) {
        w = make(d.set);
        wraps.set(d.set, w);
        wraps.set(w, w);
    }
    Object.defineProperty(proto, name, { get: d.get, set: w, configurable: true, enumerable: d.enumerable });
}
// Moves of node out of its parent, recorded before an insertion and applied once it has succeeded.
function leaving(node) {
    if (kindOf(node) === 11)
        return { frag: node, kids: childrenOf(node) };
    const parent = node.parentNode;
    return parent ? { parent, index: indexOf(node) } : null;
}
function left(node, from) {
    if (!from)
        return;
    if (from.frag) {
        for (const k of from.kids)
            removedAt(k, from.frag, 0);
        return;
    }
    removedAt(node, from.parent, from.index);
}
const kTreeEdits = {
    // One argument is all appendChild reads: no arguments object per call.
    appendChild: (native) => function (node) {
        if (!anyLive() || !isNode(node))
            return native.call(this, node);
        const from = leaving(node);
        const r = native.call(this, node);
        left(node, from);
        return r;
    },
    insertBefore: (native) => function (node, child) {
        if (!anyLive() || !isNode(node))
            return native.apply(this, arguments);
        const from = leaving(node);
        const r = native.apply(this, arguments);
        left(node, from);
        const first = from && from.frag ? from.kids[0] : node;
        const count = from && from.frag ? from.kids.length : 1;
        if (first && first.parentNode === this && count)
            inserted(this, indexOf(first), count);
        return r;
    },
    removeChild: (native) => function (child) {
        if (!anyLive() || !isNode(child) || child.parentNode !== this)
            return native.apply(this, arguments);
        const index = indexOf(child);
        const r = native.apply(this, arguments);
        removedAt(child, this, index);
        return r;
    },
};
// Members that change a node's children in one go: the changes are found by comparing them before and after.
const kChildrenEdits = ['innerHTML', 'outerHTML', 'textContent', 'innerText'];
const kChildrenMethods = ['insertAdjacentHTML', 'insertAdjacentElement'];
function editsAround(node, name, args) {
    // outerHTML and the adjacent places outside the element change its parent's children.
    const lists = [];
    if (name === 'outerHTML' || name === 'insertAdjacentHTML' || name === 'insertAdjacentElement') {
        const p = node.parentNode;
        if (p)
            lists.push([p, childrenOf(p), pointsInside(p)]);
    }
    if (name !== 'outerHTML')
        lists.push([node, childrenOf(node), pointsInside(node)]);
    if (name === 'insertAdjacentElement' && isNode(args[1]))
        lists.push([null, leaving(args[1])]);
    return lists;
}
function applyEdits(lists, args) {
    for (const [parent, before, inside] of lists)
        if (parent)
            childrenChanged(parent, before, inside);
        else if (before && !before.frag && !lists.some((l) => l[0] === before.parent))
            left(args[1], before);
}
for (const proto of new Set([NodeProto, ElementProto, TagProto, FragmentProto, MadeDocProto, CharacterDataProto,
    DocumentTypeProto, HTMLDocProto, DocumentProto, TextProto, CommentProto, PIProto, ...Object.values(wrapperProtos)])) {
    for (const [n, make] of Object.entries(kTreeEdits))
        wrapMethod(proto, n, make);
    if (proto === CharacterDataProto || proto === PIProto || proto === TextProto || proto === CommentProto)
        continue;
    for (const n of kChildrenEdits)
        wrapSetter(proto, n, (native) => function (v) {
            if (!anyLive() || isCharData(this))
                return native.call(this, v);
            const lists = editsAround(this, n, []);
            native.call(this, v);
            applyEdits(lists, []);
        });
    for (const n of kChildrenMethods)
        wrapMethod(proto, n, (native) => function (...args) {
            if (!anyLive())
                return native.apply(this, args);
            const lists = editsAround(this, n, args);
            const r = native.apply(this, args);
            applyEdits(lists, args);
            return r;
        });
}

// ---- character data, with its range updates ----

function replaceData(node, offset, count, data) {
    const d = getData(node);
    if (offset > d.length)
        fail('IndexSizeError', `The offset ${offset} is larger than the data's length (${d.length}).`);
    if (offset + count > d.length)
        count = d.length - offset;
    setData(node, d.slice(0, offset) + data + d.slice(offset + count));
    if (liveCount)
        replacedData(node, offset, count, data.length);
}
const kDataMembers = {
    appendData(data) {
        replaceData(this, getData(this).length, 0, String(data));
    },
    insertData(offset, data) {
        replaceData(this, offset >>> 0, 0, String(data));
    },
    deleteData(offset, count) {
        replaceData(this, offset >>> 0, count >>> 0, '');
    },
    replaceData(offset, count, data) {
        replaceData(this, offset >>> 0, count >>> 0, String(data));
    },
};
for (const [n, f] of Object.entries(kDataMembers))
    hide(CharacterDataProto, n, { [n]: f }[n]);
const setWhole = function (v) {
    replaceData(this, 0, getData(this).length, v === null ? '' : String(v));
};
const getWhole = function () {
    return getData(this);
};
// On the interface, and on the classes below it that hold the members themselves.
for (const proto of [CharacterDataProto, TextProto, CommentProto, PIProto])
    for (const n of ['data', 'nodeValue', 'textContent'])
        if (proto === CharacterDataProto || own(proto, n))
            getter(proto, n, getWhole, setWhole);

hide(TextProto, 'splitText', function splitText(offset) {
    offset >>>= 0;
    const d = getData(this);
    if (offset > d.length)
        fail('IndexSizeError', `The offset ${offset} is larger than the Text node's length (${d.length}).`);
    const count = d.length - offset;
    const doc = this.ownerDocument || theDoc();
    const rest = this.nodeType === 4 ? doc.createCDATASection(d.slice(offset)) : doc.createTextNode(d.slice(offset));
    const parent = this.parentNode;
    if (parent) {
        parent.insertBefore(rest, this.nextSibling);
        if (liveCount) {
            const at = indexOf(this) + 1;
            for (const s of new Set([...statesAt(this), ...statesAt(parent)])) {
                if (s.sc === this && s.so > offset) {
                    s.sc = rest;
                    s.so -= offset;
                } else if (s.sc === parent && s.so === at) {
                    s.so++;
                }
                if (s.ec === this && s.eo > offset) {
                    s.ec = rest;
                    s.eo -= offset;
                } else if (s.ec === parent && s.eo === at) {
                    s.eo++;
                }
            }
        }
    }
    replaceData(this, offset, count, '');
    return rest;
});

// The node after n in tree order, within root.
function following(n, root) {
    if (n.firstChild)
        return n.firstChild;
    for (; n && n !== root; n = n.parentNode)
        if (n.nextSibling)
            return n.nextSibling;
    return null;
}
// Adjacent texts merge into the first, one after the other: the points in each and before it move into the first,
// and an empty one is only removed (as browsers do it).
function normalize() {
    const texts = [];
    for (let n = following(this, this); n; n = following(n, this))
        if (n.nodeType === 3)
            texts.push(n);
    for (const node of texts) {
        const parent = node.parentNode;
        if (!parent)
            continue;
        let length = getData(node).length;
        if (length === 0) {
            parent.removeChild(node);
            continue;
        }
        for (let c = node.nextSibling; c && c.nodeType === 3; c = node.nextSibling) {
            const data = getData(c);
            if (data)
                replaceData(node, length, 0, data);
            if (data && liveCount) {
                const at = indexOf(c);
                for (const s of new Set([...statesAt(c), ...statesAt(parent)])) {
                    if (s.sc === c) {
                        s.sc = node;
                        s.so += length;
                    } else if (s.sc === parent && s.so === at) {
                        s.sc = node;
                        s.so = length;
                    }
                    if (s.ec === c) {
                        s.ec = node;
                        s.eo += length;
                    } else if (s.ec === parent && s.eo === at) {
                        s.ec = node;
                        s.eo = length;
                    }
                }
            }
            length += data.length;
            parent.removeChild(c);
        }
    }
}
for (const proto of [NodeProto, ElementProto, TagProto, FragmentProto, HTMLDocProto, DocumentProto, MadeDocProto,
    ...Object.values(wrapperProtos)])
    if (proto === NodeProto || own(proto, 'normalize'))
        hide(proto, 'normalize', normalize);

// ---- AbstractRange, StaticRange ----

const stateOf = (r, what) => {
    const s = points.get(r);
    if (!s)
        throw new TypeError(`Illegal invocation of '${what}'.`);
    return s;
};
function AbstractRange() {
    throw new TypeError('Illegal constructor');
}
const AbstractRangeProto = AbstractRange.prototype;
for (const [n, k] of [['startContainer', 'sc'], ['startOffset', 'so'], ['endContainer', 'ec'], ['endOffset', 'eo']])
    getter(AbstractRangeProto, n, function () {
        return stateOf(this, n)[k];
    });
getter(AbstractRangeProto, 'collapsed', function () {
    const s = stateOf(this, 'collapsed');
    return s.sc === s.ec && s.so === s.eo;
});
Object.defineProperty(AbstractRangeProto, Symbol.toStringTag, { value: 'AbstractRange', configurable: true });
hide(G, 'AbstractRange', AbstractRange);

class StaticRange extends AbstractRange {
    constructor(init) {
        // The base throws: the object is made here.
        const self = Object.create(new.target.prototype);
        if (init === null || typeof init !== 'object')
            throw new TypeError("Failed to construct 'StaticRange': 1 argument required.");
        const sc = init.startContainer, ec = init.endContainer;
        for (const [n, v] of [['startContainer', sc], ['endContainer', ec]])
            if (!isNode(v))
                throw new TypeError(`Failed to construct 'StaticRange': Failed to read the '${n}' property: required member is not of type 'Node'.`);
        for (const v of [sc, ec])
            if (kindOf(v) === 10 || (G.Attr && v instanceof G.Attr))
                fail('InvalidNodeTypeError', "Failed to construct 'StaticRange': a container is a DocumentType or an Attr.");
        for (const n of ['startOffset', 'endOffset'])
            if (init[n] === undefined)
                throw new TypeError(`Failed to construct 'StaticRange': Failed to read the '${n}' property: required member is undefined.`);
        points.set(self, { sc, so: init.startOffset >>> 0, ec, eo: init.endOffset >>> 0 });
        return self;
    }
}
Object.defineProperty(StaticRange.prototype, Symbol.toStringTag, { value: 'StaticRange', configurable: true });
hide(G, 'StaticRange', StaticRange);

// ---- Range ----

const kHow = ['START_TO_START', 'START_TO_END', 'END_TO_END', 'END_TO_START'];
function setPoint(r, s, node, offset, start, what) {
    checkPoint(node, offset, 'Range', what);
    if (start) {
        if (rootOf(node) !== rootOf(s.sc) || position(node, offset, s.ec, s.eo) > 0) {
            s.ec = node;
            s.eo = offset;
        }
        s.sc = node;
        s.so = offset;
    } else {
        if (rootOf(node) !== rootOf(s.sc) || position(node, offset, s.sc, s.so) < 0) {
            s.sc = node;
            s.so = offset;
        }
        s.ec = node;
        s.eo = offset;
    }
}
function parentArg(node, what) {
    nodeArg(node, 'Range', what);
    const p = node.parentNode;
    if (!p)
        fail('InvalidNodeTypeError', `Failed to execute '${what}' on 'Range': the given Node has no parent.`);
    return p;
}
function makeRange(doc, proto = Range.prototype) {
    return rangeAt(doc, 0, doc, 0, proto);
}
function rangeAt(sc, so, ec, eo, proto = Range.prototype) {
    const r = Object.create(proto);
    track(r, sc, so, ec, eo);
    return r;
}
const isContained = (n, s) => {
    const root = rootOf(s.sc);
    return rootOf(n) === root && position(n, 0, s.sc, s.so) > 0 && position(n, nodeLength(n), s.ec, s.eo) < 0;
};
const isPartiallyContained = (n, s) => isInclusiveAncestor(n, s.sc) !== isInclusiveAncestor(n, s.ec);
function commonAncestor(s) {
    let c = s.sc;
    while (!isInclusiveAncestor(c, s.ec))
        c = c.parentNode;
    return c;
}
const docOf = (n) => (kindOf(n) === 9 ? n : n.ownerDocument || theDoc());
function cloneCharData(n, data) {
    const c = n.cloneNode(false);
    setData(c, data);
    return c;
}
// What extractContents and cloneContents share: the fragment of the range's content, with the nodes moved (extract)
// or copied.
function contents(r, s, extract) {
    const frag = docOf(s.sc).createDocumentFragment();
    if (s.sc === s.ec && s.so === s.eo)
        return frag;
    const { sc, so, ec, eo } = s;
    if (sc === ec && isCharData(sc)) {
        frag.appendChild(cloneCharData(sc, getData(sc).substr(so, eo - so)));
        if (extract)
            replaceData(sc, so, eo - so, '');
        return frag;
    }
    const common = commonAncestor(s);
    let firstPartial = null, lastPartial = null;
    const contained = [];
    for (let c = common.firstChild; c; c = c.nextSibling) {
        if (isPartiallyContained(c, s)) {
            if (!isInclusiveAncestor(sc, ec) && !firstPartial)
                firstPartial = c;
            else if (!isInclusiveAncestor(ec, sc))
                lastPartial = c;
        } else if (isContained(c, s)) {
            contained.push(c);
        }
    }
    if (lastPartial === firstPartial)
        lastPartial = null;
    for (const c of contained)
        if (kindOf(c) === 10)
            fail('HierarchyRequestError', 'The range holds a document type.');
    let newNode = sc, newOffset = so;
    if (extract && !isInclusiveAncestor(sc, ec)) {
        let ref = sc;
        while (!isInclusiveAncestor(ref.parentNode, ec))
            ref = ref.parentNode;
        newNode = ref.parentNode;
        newOffset = indexOf(ref) + 1;
    }
    if (firstPartial && isCharData(firstPartial)) {
        const len = getData(sc).length;
        frag.appendChild(cloneCharData(sc, getData(sc).substr(so, len - so)));
        if (extract)
            replaceData(sc, so, len - so, '');
    } else if (firstPartial) {
        const clone = firstPartial.cloneNode(false);
        frag.appendChild(clone);
        const sub = rangeAt(sc, so, firstPartial, nodeLength(firstPartial));
        clone.appendChild(contents(sub, points.get(sub), extract));
    }
    for (const c of contained)
        frag.appendChild(extract ? c : c.cloneNode(true));
    if (lastPartial && isCharData(lastPartial)) {
        frag.appendChild(cloneCharData(ec, getData(ec).substr(0, eo)));
        if (extract)
            replaceData(ec, 0, eo, '');
    } else if (lastPartial) {
        const clone = lastPartial.cloneNode(false);
        frag.appendChild(clone);
        const sub = rangeAt(lastPartial, 0, ec, eo);
        clone.appendChild(contents(sub, points.get(sub), extract));
    }
    if (extract) {
        s.sc = s.ec = newNode;
        s.so = s.eo = newOffset;
    }
    return frag;
}
// The contained nodes whose parent is not contained, in tree order.
function topContained(parent, s, list) {
    for (let c = parent.firstChild; c; c = c.nextSibling) {
        if (isContained(c, s))
            list.push(c);
        else if (isPartiallyContained(c, s))
            topContained(c, s, list);
    }
    return list;
}
function preInsertCheck(node, parent) {
    const pk = kindOf(parent);
    if (pk !== 1 && pk !== 9 && pk !== 11)
        fail('HierarchyRequestError', "Failed to execute 'insertNode' on 'Range': the node cannot go there.");
    for (let n = parent; n; n = n.parentNode)
        if (n === node)
            fail('HierarchyRequestError', "Failed to execute 'insertNode' on 'Range': the new child holds the parent.");
    const k = kindOf(node);
    if (k === 9 || (k === 10 && pk !== 9) || (isText(node) && pk === 9))
        fail('HierarchyRequestError', "Failed to execute 'insertNode' on 'Range': the node cannot go there.");
}
function insertNode(s, node) {
    const sc = s.sc, sk = kindOf(sc);
    if (sk === 7 || sk === 8 || (isText(sc) && !sc.parentNode) || sc === node)
        fail('HierarchyRequestError', "Failed to execute 'insertNode' on 'Range': the node cannot be inserted there.");
    let ref = isText(sc) ? sc : childAt(sc, s.so);
    const parent = ref ? ref.parentNode : sc;
    preInsertCheck(node, parent);
    if (isText(sc))
        ref = sc.splitText(s.so);
    if (ref === node)
        ref = node.nextSibling;
    if (node.parentNode)
        node.parentNode.removeChild(node);
    let newOffset = ref ? indexOf(ref) : nodeLength(parent);
    newOffset += kindOf(node) === 11 ? nodeLength(node) : 1;
    parent.insertBefore(node, ref);
    if (s.sc === s.ec && s.so === s.eo) {
        s.ec = parent;
        s.eo = newOffset;
    }
}

class Range extends AbstractRange {
    constructor() {
        return makeRange(theDoc(), new.target.prototype);
    }
    get commonAncestorContainer() {
        return commonAncestor(stateOf(this, 'commonAncestorContainer'));
    }
    setStart(node, offset) {
        const s = stateOf(this, 'setStart');
        nodeArg(node, 'Range', 'setStart');
        setPoint(this, s, node, offset >>> 0, true, 'setStart');
    }
    setEnd(node, offset) {
        const s = stateOf(this, 'setEnd');
        nodeArg(node, 'Range', 'setEnd');
        setPoint(this, s, node, offset >>> 0, false, 'setEnd');
    }
    setStartBefore(node) {
        const p = parentArg(node, 'setStartBefore');
        setPoint(this, stateOf(this, 'setStartBefore'), p, indexOf(node), true, 'setStartBefore');
    }
    setStartAfter(node) {
        const p = parentArg(node, 'setStartAfter');
        setPoint(this, stateOf(this, 'setStartAfter'), p, indexOf(node) + 1, true, 'setStartAfter');
    }
    setEndBefore(node) {
        const p = parentArg(node, 'setEndBefore');
        setPoint(this, stateOf(this, 'setEndBefore'), p, indexOf(node), false, 'setEndBefore');
    }
    setEndAfter(node) {
        const p = parentArg(node, 'setEndAfter');
        setPoint(this, stateOf(this, 'setEndAfter'), p, indexOf(node) + 1, false, 'setEndAfter');
    }
    collapse(toStart = false) {
        const s = stateOf(this, 'collapse');
        if (toStart) {
            s.ec = s.sc;
            s.eo = s.so;
        } else {
            s.sc = s.ec;
            s.so = s.eo;
        }
    }
    selectNode(node) {
        const p = parentArg(node, 'selectNode');
        const s = stateOf(this, 'selectNode'), i = indexOf(node);
        s.sc = s.ec = p;
        s.so = i;
        s.eo = i + 1;
    }
    selectNodeContents(node) {
        nodeArg(node, 'Range', 'selectNodeContents');
        if (kindOf(node) === 10)
            fail('InvalidNodeTypeError', "Failed to execute 'selectNodeContents' on 'Range': The node provided is of type 'DocumentType'.");
        const s = stateOf(this, 'selectNodeContents');
        s.sc = s.ec = node;
        s.so = 0;
        s.eo = nodeLength(node);
    }
    compareBoundaryPoints(how, source) {
        const s = stateOf(this, 'compareBoundaryPoints');
        how = Number(how) & 0xffff;
        if (!(source instanceof Range))
            throw new TypeError("Failed to execute 'compareBoundaryPoints' on 'Range': parameter 2 is not of type 'Range'.");
        if (how > 3)
            fail('NotSupportedError', "Failed to execute 'compareBoundaryPoints' on 'Range': The comparison method provided must be one of 'START_TO_START', 'START_TO_END', 'END_TO_END', or 'END_TO_START'.");
        const o = points.get(source);
        if (rootOf(s.sc) !== rootOf(o.sc))
            fail('WrongDocumentError', "Failed to execute 'compareBoundaryPoints' on 'Range': The source range is in a different document.");
        const [tn, to] = how === 0 || how === 3 ? [s.sc, s.so] : [s.ec, s.eo];
        const [sn, so] = how === 0 || how === 1 ? [o.sc, o.so] : [o.ec, o.eo];
        return position(tn, to, sn, so);
    }
    comparePoint(node, offset) {
        const s = stateOf(this, 'comparePoint');
        nodeArg(node, 'Range', 'comparePoint');
        offset >>>= 0;
        if (rootOf(node) !== rootOf(s.sc))
            fail('WrongDocumentError', "Failed to execute 'comparePoint' on 'Range': The node provided and the Range are not in the same tree.");
        checkPoint(node, offset, 'Range', 'comparePoint');
        if (position(node, offset, s.sc, s.so) < 0)
            return -1;
        return position(node, offset, s.ec, s.eo) > 0 ? 1 : 0;
    }
    isPointInRange(node, offset) {
        const s = stateOf(this, 'isPointInRange');
        nodeArg(node, 'Range', 'isPointInRange');
        offset >>>= 0;
        if (rootOf(node) !== rootOf(s.sc))
            return false;
        checkPoint(node, offset, 'Range', 'isPointInRange');
        return position(node, offset, s.sc, s.so) >= 0 && position(node, offset, s.ec, s.eo) <= 0;
    }
    intersectsNode(node) {
        const s = stateOf(this, 'intersectsNode');
        nodeArg(node, 'Range', 'intersectsNode');
        if (rootOf(node) !== rootOf(s.sc))
            return false;
        const p = node.parentNode;
        if (!p)
            return true;
        const i = indexOf(node);
        return position(p, i, s.ec, s.eo) < 0 && position(p, i + 1, s.sc, s.so) > 0;
    }
    cloneRange() {
        const s = stateOf(this, 'cloneRange');
        return rangeAt(s.sc, s.so, s.ec, s.eo);
    }
    detach() {}
    deleteContents() {
        const s = stateOf(this, 'deleteContents');
        if (s.sc === s.ec && s.so === s.eo)
            return;
        const { sc, so, ec, eo } = s;
        if (sc === ec && isCharData(sc)) {
            replaceData(sc, so, eo - so, '');
            return;
        }
        const remove = topContained(commonAncestor(s), s, []);
        let newNode = sc, newOffset = so;
        if (!isInclusiveAncestor(sc, ec)) {
            let ref = sc;
            while (!isInclusiveAncestor(ref.parentNode, ec))
                ref = ref.parentNode;
            newNode = ref.parentNode;
            newOffset = indexOf(ref) + 1;
        }
        if (isCharData(sc))
            replaceData(sc, so, getData(sc).length - so, '');
        for (const n of remove)
            if (n.parentNode)
                n.parentNode.removeChild(n);
        if (isCharData(ec))
            replaceData(ec, 0, eo, '');
        s.sc = s.ec = newNode;
        s.so = s.eo = newOffset;
    }
    extractContents() {
        return contents(this, stateOf(this, 'extractContents'), true);
    }
    cloneContents() {
        return contents(this, stateOf(this, 'cloneContents'), false);
    }
    insertNode(node) {
        const s = stateOf(this, 'insertNode');
        nodeArg(node, 'Range', 'insertNode');
        insertNode(s, node);
    }
    surroundContents(newParent) {
        const s = stateOf(this, 'surroundContents');
        nodeArg(newParent, 'Range', 'surroundContents');
        const common = commonAncestor(s);
        for (const end of [s.sc, s.ec])
            for (let n = end; n && n !== common; n = n.parentNode)
                if (!isText(n))
                    fail('InvalidStateError', "Failed to execute 'surroundContents' on 'Range': The Range has partially selected a non-Text node.");
        const k = kindOf(newParent);
        if (k === 9 || k === 10 || k === 11)
            fail('InvalidNodeTypeError', "Failed to execute 'surroundContents' on 'Range': The node provided is of a type that may not be used here.");
        const frag = this.extractContents();
        while (newParent.firstChild)
            newParent.removeChild(newParent.firstChild);
        insertNode(s, newParent);
        newParent.appendChild(frag);
        this.selectNode(newParent);
    }
    toString() {
        const s = stateOf(this, 'toString');
        const { sc, so, ec, eo } = s;
        if (sc === ec && isText(sc))
            return getData(sc).substring(so, eo);
        let text = '';
        if (isText(sc))
            text += getData(sc).substring(so);
        const root = commonAncestor(s);
        for (let n = following(root, root); n; n = following(n, root))
            if (isText(n) && isContained(n, s))
                text += getData(n);
        if (isText(ec))
            text += getData(ec).substring(0, eo);
        return text;
    }
    getClientRects() {
        return Object.setPrototypeOf(rectsOf(stateOf(this, 'getClientRects')), G.DOMRectList ? G.DOMRectList.prototype : Array.prototype);
    }
    getBoundingClientRect() {
        const list = rectsOf(stateOf(this, 'getBoundingClientRect'));
        let l = Infinity, t = Infinity, r = -Infinity, b = -Infinity;
        for (const x of list) {
            l = Math.min(l, x.left);
            t = Math.min(t, x.top);
            r = Math.max(r, x.right);
            b = Math.max(b, x.bottom);
        }
        return list.length ? new G.DOMRect(l, t, r - l, b - t) : new G.DOMRect(0, 0, 0, 0);
    }
}
for (const [i, n] of kHow.entries()) {
    Object.defineProperty(Range, n, { value: i, enumerable: true });
    Object.defineProperty(Range.prototype, n, { value: i, enumerable: true });
}
for (const n of Object.getOwnPropertyNames(Range.prototype))
    if (n !== 'constructor' && typeof own(Range.prototype, n).value === 'function')
        Object.defineProperty(Range.prototype, n, { enumerable: true });
Object.defineProperty(Range.prototype, Symbol.toStringTag, { value: 'Range', configurable: true });
hide(G, 'Range', Range);

// The boxes of the elements a range holds whole, and of the parents of its texts (the engine has no boxes per
// piece of text).
function rectsOf(s) {
    const list = [];
    if (!G.DOMRect)
        return list;
    // An element without a size (one not displayed) and white space between elements have no box.
    const add = (e) => {
        if (e && e.nodeType === 1 && typeof e.getBoundingClientRect === 'function') {
            const b = e.getBoundingClientRect();
            if (b.width || b.height)
                list.push(new G.DOMRect(b.left, b.top, b.width, b.height));
        }
    };
    const blank = (n) => isText(n) && !/[^ \t\n\f\r]/.test(getData(n));
    if (s.sc === s.ec && isText(s.sc)) {
        add(s.sc.parentNode);
        return list;
    }
    if (isText(s.sc))
        add(s.sc.parentNode);
    for (const n of topContained(commonAncestor(s), s, []))
        if (!blank(n))
            add(isText(n) ? n.parentNode : n);
    if (isText(s.ec) && s.ec.parentNode !== s.sc.parentNode)
        add(s.ec.parentNode);
    return list;
}

// On Document.prototype, which the window's document and the made ones inherit from.
hide(DocumentProto, 'createRange', function createRange() {
    return makeRange(kindOf(this) === 9 ? this : theDoc());
});

// ---- Selection ----

// The window's selection holds at most one range; a made document has none.
const selections = new WeakMap();
function Selection() {
    throw new TypeError('Illegal constructor');
}
const SelectionProto = Selection.prototype;
const sel = (o) => {
    const s = selections.get(o);
    if (!s)
        throw new TypeError('Illegal invocation');
    return s;
};
const inDoc = (st, node) => rootOf(node) === st.doc;
function selectionOf(doc) {
    let o = selections.get(doc);
    if (!o) {
        o = Object.create(SelectionProto);
        selections.set(o, { doc, range: null, backward: false });
        selections.set(doc, o);
    }
    return o;
}
function setSelected(st, sc, so, ec, eo, backward) {
    st.range = rangeAt(sc, so, ec, eo);
    st.backward = backward;
}
const anchorOf = (st) => {
    const s = st.range && points.get(st.range);
    return !s ? [null, 0] : st.backward ? [s.ec, s.eo] : [s.sc, s.so];
};
const focusOf = (st) => {
    const s = st.range && points.get(st.range);
    return !s ? [null, 0] : st.backward ? [s.sc, s.so] : [s.ec, s.eo];
};
getter(SelectionProto, 'anchorNode', function () {
    return anchorOf(sel(this))[0];
});
getter(SelectionProto, 'anchorOffset', function () {
    return anchorOf(sel(this))[1];
});
getter(SelectionProto, 'focusNode', function () {
    return focusOf(sel(this))[0];
});
getter(SelectionProto, 'focusOffset', function () {
    return focusOf(sel(this))[1];
});
getter(SelectionProto, 'isCollapsed', function () {
    const st = sel(this);
    return !st.range || st.range.collapsed;
});
getter(SelectionProto, 'rangeCount', function () {
    return sel(this).range ? 1 : 0;
});
getter(SelectionProto, 'type', function () {
    const st = sel(this);
    return !st.range ? 'None' : st.range.collapsed ? 'Caret' : 'Range';
});
getter(SelectionProto, 'direction', function () {
    const st = sel(this);
    return !st.range || st.range.collapsed ? 'none' : st.backward ? 'backward' : 'forward';
});
function pointArgs(st, node, offset, what) {
    nodeArg(node, 'Selection', what);
    offset >>>= 0;
    checkPoint(node, offset, 'Selection', what);
    return offset;
}
const kSelection = {
    getRangeAt(index) {
        const st = sel(this);
        index = Number(index) >>> 0;
        if (!st.range || index !== 0)
            fail('IndexSizeError', `Failed to execute 'getRangeAt' on 'Selection': ${index} is not a valid index.`);
        return st.range;
    },
    addRange(range) {
        const st = sel(this);
        if (!(range instanceof Range))
            throw new TypeError("Failed to execute 'addRange' on 'Selection': parameter 1 is not of type 'Range'.");
        if (st.range || rootOf(range.startContainer) !== st.doc)
            return;
        st.range = range;
        st.backward = false;
    },
    removeRange(range) {
        const st = sel(this);
        if (!(range instanceof Range))
            throw new TypeError("Failed to execute 'removeRange' on 'Selection': parameter 1 is not of type 'Range'.");
        if (range !== st.range)
            fail('NotFoundError', "Failed to execute 'removeRange' on 'Selection': The given range isn't in document.");
        st.range = null;
        st.backward = false;
    },
    removeAllRanges() {
        const st = sel(this);
        st.range = null;
        st.backward = false;
    },
    empty() {
        this.removeAllRanges();
    },
    collapse(node, offset = 0) {
        const st = sel(this);
        if (node === null) {
            this.removeAllRanges();
            return;
        }
        offset = pointArgs(st, node, offset, 'collapse');
        if (!inDoc(st, node))
            return;
        setSelected(st, node, offset, node, offset, false);
    },
    setPosition(node, offset = 0) {
        this.collapse(node, offset);
    },
    collapseToStart() {
        const st = sel(this);
        if (!st.range)
            fail('InvalidStateError', "Failed to execute 'collapseToStart' on 'Selection': there is no selection.");
        const s = points.get(st.range);
        setSelected(st, s.sc, s.so, s.sc, s.so, false);
    },
    collapseToEnd() {
        const st = sel(this);
        if (!st.range)
            fail('InvalidStateError', "Failed to execute 'collapseToEnd' on 'Selection': there is no selection.");
        const s = points.get(st.range);
        setSelected(st, s.ec, s.eo, s.ec, s.eo, false);
    },
    extend(node, offset = 0) {
        const st = sel(this);
        nodeArg(node, 'Selection', 'extend');
        if (!st.range)
            fail('InvalidStateError', "Failed to execute 'extend' on 'Selection': This Selection object doesn't have any Ranges.");
        offset = pointArgs(st, node, offset, 'extend');
        if (!inDoc(st, node))
            return;
        const [an, ao] = anchorOf(st);
        const s = points.get(st.range);
        if (rootOf(an) !== rootOf(node)) {
            s.sc = s.ec = node;
            s.so = s.eo = offset;
            st.backward = false;
            return;
        }
        const before = position(an, ao, node, offset) <= 0;
        if (before) {
            s.sc = an;
            s.so = ao;
            s.ec = node;
            s.eo = offset;
        } else {
            s.sc = node;
            s.so = offset;
            s.ec = an;
            s.eo = ao;
        }
        st.backward = !before;
    },
    setBaseAndExtent(anchorNode, anchorOffset, focusNode, focusOffset) {
        const st = sel(this);
        nodeArg(anchorNode, 'Selection', 'setBaseAndExtent', 1);
        nodeArg(focusNode, 'Selection', 'setBaseAndExtent', 3);
        anchorOffset = pointArgs(st, anchorNode, anchorOffset, 'setBaseAndExtent');
        focusOffset = pointArgs(st, focusNode, focusOffset, 'setBaseAndExtent');
        if (!inDoc(st, anchorNode) || !inDoc(st, focusNode))
            return;
        if (position(anchorNode, anchorOffset, focusNode, focusOffset) <= 0)
            setSelected(st, anchorNode, anchorOffset, focusNode, focusOffset, false);
        else
            setSelected(st, focusNode, focusOffset, anchorNode, anchorOffset, true);
    },
    selectAllChildren(node) {
        const st = sel(this);
        nodeArg(node, 'Selection', 'selectAllChildren');
        if (kindOf(node) === 10)
            fail('InvalidNodeTypeError', "Failed to execute 'selectAllChildren' on 'Selection': The node provided is of type 'DocumentType'.");
        if (!inDoc(st, node))
            return;
        let n = 0;
        for (let c = node.firstChild; c; c = c.nextSibling)
            n++;
        setSelected(st, node, 0, node, n, false);
    },
    deleteFromDocument() {
        const st = sel(this);
        if (st.range)
            st.range.deleteContents();
    },
    containsNode(node, allowPartial = false) {
        const st = sel(this);
        nodeArg(node, 'Selection', 'containsNode');
        if (!st.range || !inDoc(st, node))
            return false;
        const s = points.get(st.range), len = nodeLength(node);
        if (allowPartial)
            return position(s.sc, s.so, node, len) <= 0 && position(s.ec, s.eo, node, 0) >= 0;
        return position(s.sc, s.so, node, 0) <= 0 && position(s.ec, s.eo, node, len) >= 0;
    },
    toString() {
        const st = sel(this);
        return st.range ? st.range.toString() : '';
    },
};
for (const [n, f] of Object.entries(kSelection))
    Object.defineProperty(SelectionProto, n, { value: { [n]: f }[n], writable: true, configurable: true, enumerable: true });
Object.defineProperty(SelectionProto, Symbol.toStringTag, { value: 'Selection', configurable: true });
hide(G, 'Selection', Selection);

hide(G, 'getSelection', function getSelection() {
    return selectionOf(theDoc());
});
hide(DocumentProto, 'getSelection', function getSelection() {
    return this === theDoc() ? selectionOf(this) : null;
});

export {};
