// Markup in and out of script: DOMParser, XMLSerializer, the template element's content fragment and
// Range.prototype.createContextualFragment, on the engine's HTML parser (innerHTML) and serialiser (outerHTML).
// Runs once in every window, after the DOM script.
const G = globalThis;
const HTML_NS = 'http://www.w3.org/1999/xhtml';

function define(name, C) {
    Object.defineProperty(C.prototype, Symbol.toStringTag, { value: name, configurable: true });
    hide(G, name, C);
}

// ---- template.content ----

// Each template's contents, moved into its fragment on the first read.
const contents = new WeakMap();
function contentOf(t) {
    let f = contents.get(t);
    if (!f) {
        f = document.createDocumentFragment();
        while (t.firstChild)
            f.appendChild(t.firstChild);
        contents.set(t, f);
    }
    return f;
}
const TemplateProto = G.HTMLTemplateElement && G.HTMLTemplateElement.prototype;
if (TemplateProto) {
    const inner = Object.getOwnPropertyDescriptor(G.Element.prototype, 'innerHTML') ||
                  Object.getOwnPropertyDescriptor(G.H5ElementTag.prototype, 'innerHTML');
    Object.defineProperty(TemplateProto, 'content', {
        get() { return contentOf(this); },
        configurable: true, enumerable: true,
    });
    if (inner && inner.get && inner.set)
        Object.defineProperty(TemplateProto, 'innerHTML', {
            // The markup of the contents; writing parses into the contents (with a template's rules).
            get() {
                const f = contentOf(this);
                let out = '';
                for (let c = f.firstChild; c; c = c.nextSibling)
                    out += serializeHtml(c);
                return out;
            },
            set(text) {
                const f = contentOf(this);
                while (f.firstChild)
                    f.removeChild(f.firstChild);
                const holder = document.createElement('template');
                inner.set.call(holder, text);
                while (holder.firstChild)
                    f.appendChild(holder.firstChild);
            },
            configurable: true, enumerable: true,
        });
}

// ---- importNode ----

// A copy of a node for this document (the engine has one document: a copy made by cloneNode); a fragment's copy is a
// new fragment with copies of its children.
const DocProto = G.H5Document && G.H5Document.prototype;
if (DocProto && typeof DocProto.importNode !== 'function')
    hide(DocProto, 'importNode', function importNode(node, deep) {
        if (node === null || typeof node !== 'object' || typeof node.nodeType !== 'number')
            throw new TypeError("Failed to execute 'importNode' on 'Document': parameter 1 is not of type 'Node'.");
        if (node.nodeType === 9)
            throw new DOMException('The node provided is a document, which may not be imported.', 'NotSupportedError');
        if (node.nodeType !== 11)
            return node.cloneNode(!!deep);
        const f = this.createDocumentFragment();
        if (deep)
            for (let c = node.firstChild; c; c = c.nextSibling)
                f.appendChild(c.nodeType === 11 ? importNode.call(this, c, true) : c.cloneNode(true));
        return f;
    });

// A fragment's copy is a fragment (with copies of its children when deep).
const FragmentProto = G.DocumentFragment && G.DocumentFragment.prototype;
if (FragmentProto && typeof FragmentProto.cloneNode === 'function') {
    const clone = FragmentProto.cloneNode;
    hide(FragmentProto, 'cloneNode', function cloneNode(deep) {
        if (this.nodeType !== 11)
            return clone.call(this, deep);
        const f = document.createDocumentFragment();
        if (deep)
            for (let c = this.firstChild; c; c = c.nextSibling)
                f.appendChild(c.cloneNode(true));
        return f;
    });
}

// ---- serialisation ----

const escapeText = (s) => s.replace(/&/g, '&amp;').replace(/\u00A0/g, '&nbsp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
const escapeAttr = (s) => s.replace(/&/g, '&amp;').replace(/\u00A0/g, '&nbsp;').replace(/"/g, '&quot;');

// A node's HTML serialisation (the element's outerHTML, a text's escaped data, a comment, a fragment's children).
function serializeHtml(n) {
    switch (n.nodeType) {
    case 1:
        if (TemplateProto && n instanceof G.HTMLTemplateElement && contents.has(n))
            return n.outerHTML.replace(/<\/template>$/i, n.innerHTML + '</template>');
        return n.outerHTML;
    case 3: {
        const p = n.parentNode;
        const raw = p && p.nodeType === 1 && /^(style|script|xmp|iframe|noembed|noframes|plaintext|noscript)$/i.test(p.localName);
        return raw ? n.data : escapeText(n.data);
    }
    case 8:
        return '<!--' + n.data + '-->';
    case 10:
        return '<!DOCTYPE ' + n.name + '>';
    case 9:
    case 11: {
        let out = '';
        for (let c = n.firstChild; c; c = c.nextSibling)
            out += serializeHtml(c);
        return out;
    }
    default:
        return '';
    }
}

const kVoid = new Set(['area', 'base', 'basefont', 'bgsound', 'br', 'col', 'embed', 'frame', 'hr', 'img', 'input',
                       'keygen', 'link', 'meta', 'param', 'source', 'track', 'wbr']);
const xmlText = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
const xmlAttr = (s) => s.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
                          .replace(/\t/g, '&#9;').replace(/\n/g, '&#10;').replace(/\r/g, '&#13;');

// The XML serialisation of a node: the default namespace declared where it changes, a prefix declared where no
// ancestor's declaration gives it the element's namespace, empty elements closed with "/".
function serializeXml(n, inherited, prefixes = null) {
    switch (n.nodeType) {
    case 1: {
        const ns = n.namespaceURI;
        const prefix = n.prefix;
        const html = ns === HTML_NS;
        const name = html ? n.localName : (n.tagName || n.localName);
        const names = n.getAttributeNames();
        let scope = prefixes;
        for (const a of names)
            if (a.startsWith('xmlns:')) {
                scope = Object.create(scope);
                scope[a.slice(6)] = n.getAttribute(a);
            }
        let out = '<' + name;
        let inner = ns;
        if (prefix && !html) {
            // The children's default namespace stays the one in scope unless this element declares its own.
            inner = names.includes('xmlns') ? n.getAttribute('xmlns') : inherited;
            if (inner !== inherited)
                out += ' xmlns="' + xmlAttr(inner || '') + '"';
            if (ns && (!scope || scope[prefix] !== ns)) {
                out += ' xmlns:' + prefix + '="' + xmlAttr(ns) + '"';
                scope = Object.create(scope);
                scope[prefix] = ns;
            }
        } else if (ns !== inherited && ns) {
            out += ' xmlns="' + xmlAttr(ns) + '"';
        }
        for (const a of names)
            if (a !== 'xmlns')
                out += ' ' + a + '="' + xmlAttr(n.getAttribute(a) || '') + '"';
        const kids = TemplateProto && n instanceof G.HTMLTemplateElement ? contentOf(n) : n;
        if (!kids.firstChild) {
            if (html && kVoid.has(name))
                return out + ' />';
            if (!html)
                return out + '/>';
        }
        out += '>';
        for (let c = kids.firstChild; c; c = c.nextSibling)
            out += serializeXml(c, inner, scope);
        return out + '</' + name + '>';
    }
    case 7:
        return '<?' + n.target + ' ' + n.data + '?>';
    case 3:
        return xmlText(n.data);
    case 8:
        return '<!--' + n.data + '-->';
    case 10:
        return '<!DOCTYPE ' + n.name + (n.publicId ? ' PUBLIC "' + n.publicId + '"' : n.systemId ? ' SYSTEM' : '') +
               (n.systemId ? ' "' + n.systemId + '"' : '') + '>';
    case 9:
    case 11: {
        let out = '';
        for (let c = n.firstChild; c; c = c.nextSibling)
            out += serializeXml(c, inherited, prefixes);
        return out;
    }
    default:
        return '';
    }
}

class XMLSerializer {
    serializeToString(node) {
        if (node === null || typeof node !== 'object' || typeof node.nodeType !== 'number')
            throw new TypeError("Failed to execute 'serializeToString' on 'XMLSerializer': parameter 1 is not of type 'Node'.");
        if (node === document && node.documentElement)
            return serializeXml(node.documentElement, null);
        return serializeXml(node, node.nodeType === 9 ? null : undefined);
    }
}
define('XMLSerializer', XMLSerializer);

// ---- DOMParser ----

// A parsed document: a document of its own (document.implementation's) whose html element the engine's HTML parser
// fills, outside the page; its nodes are its own and its scripts never run.
function makeParsedDocument(text) {
    const impl = document.implementation;
    const doc = impl.createHTMLDocument('');
    const html = doc.documentElement;
    const inner = Object.getOwnPropertyDescriptor(G.Element.prototype, 'innerHTML') ||
                  Object.getOwnPropertyDescriptor(G.H5ElementTag.prototype, 'innerHTML');
    // The doctype and anything before the html element's content are the document's, not the html element's.
    const doctype = /^\uFEFF?(?:\s*<!--[\s\S]*?-->)*\s*<!doctype(?:\s+([^\s>]*))?[^>]*>/i.exec(text);
    const name = doctype ? String(doctype[1] || '').toLowerCase() : '';
    if (!doctype)
        doc.removeChild(doc.doctype);
    else if (name !== 'html')
        doc.replaceChild(impl.createDocumentType(name, '', ''), doc.doctype);
    inner.set.call(html, doctype ? text.slice(doctype[0].length) : text);
    let head = null, bodyEl = null;
    for (let c = html.firstChild; c; c = c.nextSibling) {
        if (c.nodeType !== 1)
            continue;
        if (c.localName === 'head' && !head)
            head = c;
        else if ((c.localName === 'body' || c.localName === 'frameset') && !bodyEl)
            bodyEl = c;
    }
    if (!head)
        html.insertBefore(doc.createElement('head'), html.firstChild);
    if (!bodyEl)
        html.appendChild(doc.createElement('body'));
    // Its address is its maker's, as the parser's document takes the window's.
    const props = {
        compatMode: /^\s*<!doctype\s+html\s*>/i.test(text) ? 'CSS1Compat' : 'BackCompat',
        URL: document.URL, documentURI: document.URL,
    };
    for (const k of Object.keys(props))
        Object.defineProperty(doc, k, { value: props[k], enumerable: true, configurable: true });
    return doc;
}

// An XML document: libxml2 reads the text (no external entity or DTD is loaded); the steps build the tree. At the
// first error the document holds what came before it and a parsererror element saying where, as browsers give it.
const xmlNative = G.__twXmlNative;
delete G.__twXmlNative;
const kErrorStyle = 'display: block; white-space: pre; border: 2px solid #c77; padding: 0 1em 0 1em; margin: 1em; ' +
                    'background-color: #fdd; color: black';
function qualified(prefix, local) {
    return prefix === null ? local : prefix + ':' + local;
}
function makeXmlDocument(text, type, nullOnError = false) {
    const [steps, error] = xmlNative(text);
    if (error && nullOnError)
        return null;
    const impl = document.implementation;
    const doc = impl.createDocument(null, null, null);
    Object.defineProperty(doc, 'contentType', { value: type, enumerable: true, configurable: true });
    let at = doc;
    for (let i = 0; i < steps.length;) {
        switch (steps[i++]) {
        case 1: {
            const ns = steps[i++], prefix = steps[i++], local = steps[i++], count = steps[i++];
            const el = doc.createElementNS(ns, qualified(prefix, local));
            for (let k = 0; k < count; ++k, i += 4)
                el.setAttributeNS(steps[i], qualified(steps[i + 1], steps[i + 2]), steps[i + 3]);
            at.appendChild(el);
            at = el;
            break;
        }
        case 2:
            at = at.parentNode || doc;
            break;
        case 3:
            if (at !== doc)
                at.appendChild(doc.createTextNode(steps[i]));
            ++i;
            break;
        case 4:
            if (at !== doc)
                at.appendChild(doc.createCDATASection(steps[i]));
            ++i;
            break;
        case 7:
            at.appendChild(doc.createProcessingInstruction(steps[i], steps[i + 1]));
            i += 2;
            break;
        case 8:
            at.appendChild(doc.createComment(steps[i++]));
            break;
        case 10:
            if (!doc.doctype && !doc.documentElement)
                doc.appendChild(impl.createDocumentType(steps[i], steps[i + 1], steps[i + 2]));
            i += 3;
            break;
        default:
            i = steps.length;
        }
    }
    if (error) {
        const pe = doc.createElementNS(HTML_NS, 'parsererror');
        pe.setAttribute('style', kErrorStyle);
        const h3 = (t) => {
            const h = doc.createElementNS(HTML_NS, 'h3');
            h.appendChild(doc.createTextNode(t));
            return h;
        };
        pe.appendChild(h3('This page contains the following errors:'));
        const div = doc.createElementNS(HTML_NS, 'div');
        div.setAttribute('style', 'font-family:monospace;font-size:12px');
        div.appendChild(doc.createTextNode('error on line ' + error[0] + ' at column ' + error[1] + ': ' + error[2]));
        pe.appendChild(div);
        pe.appendChild(h3('Below is a rendering of the page up to the first error.'));
        const root = doc.documentElement;
        if (root) {
            root.insertBefore(pe, root.firstChild);
        } else {
            const html = doc.createElementNS(HTML_NS, 'html');
            const body = doc.createElementNS(HTML_NS, 'body');
            html.appendChild(body);
            body.appendChild(pe);
            doc.appendChild(html);
        }
    }
    return doc;
}

class DOMParser {
    parseFromString(text, type) {
        type = String(type);
        if (!['text/html', 'text/xml', 'application/xml', 'application/xhtml+xml', 'image/svg+xml'].includes(type))
            throw new TypeError("Failed to execute 'parseFromString' on 'DOMParser': The provided value '" + type +
                                "' is not a valid enum value of type DOMParserSupportedType.");
        if (type !== 'text/html')
            return makeXmlDocument(String(text), type);
        return makeParsedDocument(String(text));
    }
}
define('DOMParser', DOMParser);

// ---- XMLHttpRequest's documents ----

// responseXML, and response for the 'document' type: the answer's text parsed by the type its Content-Type gives
// (XML types, and none, with the XML reader, null when it is not well-formed; text/html only for 'document'), made
// once per answer.
const XhrProto = G.XMLHttpRequest && G.XMLHttpRequest.prototype;
const xhrResponse = XhrProto && Object.getOwnPropertyDescriptor(XhrProto, 'response');
const xhrText = XhrProto && Object.getOwnPropertyDescriptor(XhrProto, 'responseText');
if (xhrResponse && xhrResponse.get && xhrText && xhrText.get) {
    const made = new WeakMap();
    const isXml = (m) => m === '' || m === 'text/xml' || m === 'application/xml' || m.endsWith('+xml');
    const documentOf = (x, forDocument) => {
        if (x.readyState !== 4)
            return null;
        const text = (forDocument ? xhrResponse : xhrText).get.call(x);
        if (text === null || text === undefined)
            return null;
        const last = made.get(x);
        if (last && last.text === text)
            return last.doc;
        const mime = String(x.getResponseHeader('Content-Type') || '').split(';')[0].trim().toLowerCase();
        let doc = null;
        if (forDocument && mime === 'text/html')
            doc = makeParsedDocument(String(text));
        else if (isXml(mime))
            doc = makeXmlDocument(String(text), mime || 'text/xml', true);
        made.set(x, { text, doc });
        return doc;
    };
    Object.defineProperty(XhrProto, 'responseXML', {
        get() {
            const type = this.responseType;
            if (type !== '' && type !== 'document')
                throw new DOMException("Failed to read the 'responseXML' property from 'XMLHttpRequest': The value is " +
                                       "only accessible if the object's 'responseType' is '' or 'document' (was '" +
                                       type + "').", 'InvalidStateError');
            return documentOf(this, type === 'document');
        },
        configurable: true, enumerable: true,
    });
    Object.defineProperty(XhrProto, 'response', {
        get() {
            return this.responseType === 'document' ? documentOf(this, true) : xhrResponse.get.call(this);
        },
        configurable: true, enumerable: xhrResponse.enumerable,
    });
}

// ---- Range.prototype.createContextualFragment ----

if (G.Range && G.Range.prototype && !Object.prototype.hasOwnProperty.call(G.Range.prototype, 'createContextualFragment'))
    hide(G.Range.prototype, 'createContextualFragment', function createContextualFragment(text) {
        let context = this.startContainer;
        if (context && context.nodeType !== 1)
            context = context.parentNode;
        if (!context || context.nodeType !== 1 || (context.localName === 'html' && context.namespaceURI === HTML_NS))
            context = document.createElement('body');
        return fragmentIn(context, text);
    });

// Markup parsed with the rules of the context element, as a fragment.
function fragmentIn(context, text) {
    const inner = Object.getOwnPropertyDescriptor(G.Element.prototype, 'innerHTML') ||
                  Object.getOwnPropertyDescriptor(G.H5ElementTag.prototype, 'innerHTML');
    const holder = context.namespaceURI === HTML_NS || !context.namespaceURI ? document.createElement(context.localName)
                                                                             : document.createElementNS(context.namespaceURI, context.localName);
    inner.set.call(holder, String(text));
    const f = document.createDocumentFragment();
    while (holder.firstChild)
        f.appendChild(holder.firstChild);
    return f;
}

// ---- frames ----

// An iframe's document and window. The document is one of document.implementation's, filled by the HTML parser
// from the srcdoc attribute or the src address (same origin only). The frame's window is the global object of a
// script context of its own: its document, location, parent, top, frameElement, frames, length and name are the
// frame's, the built-in objects of the language its own, and every other name (the interfaces, the timers,
// getComputedStyle) this window's, so the nodes of both documents share one set of prototypes and `instanceof`
// holds across them. The frame's scripts run as that context's global code.
const frameFile = G.__twFrameFile;
delete G.__twFrameFile;
const siteLink = G.__twSiteLink;
delete G.__twSiteLink;
const frameRealm = G.__twFrameRealm;
delete G.__twFrameRealm;
const frameShow = G.__twFrameShow;
delete G.__twFrameShow;
// A link against base; one that starts with one "/" in the site root, for a page compiled with one.
function resolveAt(link, base) {
    const inSite = siteLink && /^\/(?![\/\\])/.test(link) ? siteLink(link) : null;
    return inSite !== null ? inSite : new URL(link, base).href;
}
const IFrameProto = G.HTMLIFrameElement && G.HTMLIFrameElement.prototype;
const kFrame = Symbol('frame');
const kDocFrame = Symbol('frame of the document');
const ElementProto = G.Element.prototype;
const attrOf = ElementProto.getAttribute, hasAttr = ElementProto.hasAttribute;
const connected = found(G.Node.prototype, 'isConnected').get;
const rootOf = G.Node.prototype.getRootNode;
// Whether an iframe is in the page's document, or in the document of a frame that is.
function live(f) {
    if (connected.call(f))
        return true;
    const doc = f.ownerDocument;
    const st = doc && doc[kDocFrame];
    return !!(st && st.attached && st.doc === doc && rootOf.call(f) === doc && live(st.iframe));
}
// The address an iframe's src is taken against: its document's.
const baseOf = (f) => (!f.ownerDocument || f.ownerDocument === document ? document.baseURI : f.ownerDocument.URL);
const tagList = ElementProto.getElementsByTagName;
const dispatch = G.EventTarget.prototype.dispatchEvent;

// The windows of the iframes in a document's tree, in tree order.
function framesOf(doc) {
    if (!doc)
        return [];
    const root = doc === document ? document.documentElement : doc.documentElement;
    if (!root)
        return [];
    const out = [];
    if (root.localName === 'iframe')
        out.push(root);
    for (const e of tagList.call(root, 'iframe'))
        out.push(e);
    return out;
}
function frameAt(doc, k) {
    const f = framesOf(doc)[Number(k)];
    return f ? f.contentWindow : undefined;
}

function parentWindowOf(iframe) {
    const owner = iframe.ownerDocument;
    if (!owner || owner === document)
        return G;
    return owner.defaultView || null;
}

// The names a frame's window answers itself.
const kFrameNames = new Set(['window', 'self', 'frames', 'globalThis', 'document', 'location', 'parent', 'top',
    'frameElement', 'length', 'name', 'closed', 'innerWidth', 'innerHeight']);
function frameName(st, k) {
    switch (k) {
    case 'window':
    case 'self':
    case 'frames':
    case 'globalThis':
        return st.win;
    case 'document':
        if (st.cross)
            fail('SecurityError', "Blocked a frame from accessing a cross-origin frame.");
        return st.doc;
    case 'location':
        return st.location;
    case 'parent':
        return st.attached ? parentWindowOf(st.iframe) : null;
    case 'top': {
        if (!st.attached)
            return null;
        let w = parentWindowOf(st.iframe);
        while (w && w !== G && w.parent && w.parent !== w)
            w = w.parent;
        return w;
    }
    case 'frameElement':
        return st.attached ? st.iframe : null;
    case 'length':
        return st.cross ? 0 : framesOf(st.doc).length;
    case 'name':
        return attrOf.call(st.iframe, 'name') || '';
    case 'closed':
        return !st.attached;
    case 'innerWidth':
        return st.attached ? Math.floor(viewportOf(st.iframe).width) : 0;
    case 'innerHeight':
        return st.attached ? Math.floor(viewportOf(st.iframe).height) : 0;
    }
    return undefined;
}
const bound = new WeakMap();
// What a frame's global inherits: every name of this window not its own (the interfaces, the timers,
// getComputedStyle), this window's functions called on it running on this one.
const pageView = new Proxy(Object.create(null), {
    get(t, k) {
        const v = G[k];
        if (typeof v === 'function' && !/^[A-Z]/.test(String(k)) && !(k in Object.prototype)) {
            let b = bound.get(v);
            if (!b)
                bound.set(v, (b = v.bind(G)));
            return b;
        }
        return v;
    },
    set(t, k, v, receiver) {
        Object.defineProperty(receiver, k, { value: v, writable: true, enumerable: true, configurable: true });
        return true;
    },
    has: (t, k) => k in G,
});
function makeWindow(st) {
    st.location = Object.freeze({
        get href() { return st.doc ? st.doc.URL : 'about:blank'; },
        toString() { return this.href; },
    });
    // The frame's global of its own context: what its scripts declare are its properties, and its built-in
    // objects (Object, Array, Promise...) are its own, as in a browser's frame.
    const realm = frameRealm ? frameRealm() : null;
    const win = realm ? realm[0] : Object.create(null);
    st.run = realm ? realm[1] : null;
    Object.setPrototypeOf(win, pageView);
    for (const k of kFrameNames)
        Object.defineProperty(win, k, { get: () => frameName(st, k), set() {}, configurable: true });
    for (let i = 0; i < 32; ++i) {
        const k = String(i);
        Object.defineProperty(win, k, { get: () => (st.cross ? undefined : frameAt(st.doc, k)), configurable: true });
    }
    st.win = win;
}

// ---- the frame's document in the iframe's box ----

// The rectangle of an iframe's content box in the view (the frame's viewport).
let nativeRect = null;
function viewportOf(iframe) {
    const r = nativeRect.call(iframe);
    const cs = G.getComputedStyle(iframe);
    const px = (n) => parseFloat(cs.getPropertyValue(n)) || 0;
    const left = px('border-left-width') + px('padding-left'), top = px('border-top-width') + px('padding-top');
    return { x: r.left + left, y: r.top + top,
        width: Math.max(0, r.width - left - px('border-right-width') - px('padding-right')),
        height: Math.max(0, r.height - top - px('border-bottom-width') - px('padding-bottom')) };
}
// The rules of a frame's document: its style elements' texts in tree order.
function sheetTextOf(doc) {
    const root = doc && doc.documentElement;
    if (!root)
        return '';
    let text = '';
    for (const e of tagList.call(root, 'style'))
        text += e.textContent + '\n';
    return text;
}
let shownFrames = 0;
// The iframe shows its document (same origin, in the tree), or nothing.
function show(st) {
    if (!frameShow)
        return;
    const doc = st.attached && !st.cross ? st.doc : null;
    if (doc !== st.shown)
        shownFrames += (doc ? 1 : 0) - (st.shown ? 1 : 0);
    st.shown = doc;
    frameShow(st.iframe, doc, doc ? sheetTextOf(doc) : '');
}
// Whether a mutation record of a frame's document may change its rules.
function touchesSheets(r) {
    if (r.type !== 'childList')
        return false;
    if (r.target.localName === 'style')
        return true;
    for (const list of [r.addedNodes, r.removedNodes])
        for (const n of list)
            if (n.nodeType === 1 && (n.localName === 'style' || tagList.call(n, 'style').length))
                return true;
    return false;
}
// The frame whose shown document holds a node, or null.
function shownFrameOf(node) {
    if (!shownFrames || !node)
        return null;
    const root = rootOf.call(node);
    const st = root && root[kDocFrame];
    return st && st.shown === root ? st : null;
}
// A frame's elements answer their places in the frame's viewport.
for (const proto of [ElementProto, G.H5ElementTag && G.H5ElementTag.prototype]) {
    const d = proto && Object.getOwnPropertyDescriptor(proto, 'getBoundingClientRect');
    if (!d || typeof d.value !== 'function')
        continue;
    const rectFn = d.value;
    nativeRect = nativeRect || rectFn;
    hide(proto, 'getBoundingClientRect', function getBoundingClientRect() {
        const r = rectFn.call(this);
        const st = shownFrameOf(this);
        if (!st)
            return r;
        const v = viewportOf(st.iframe);
        return new G.DOMRect(r.x - v.x, r.y - v.y, r.width, r.height);
    });
}
// The elements of a frame's document at a point of its viewport, topmost first.
function frameElementsAt(st, x, y) {
    x = +x;
    y = +y;
    const hits = [];
    const doc = st.doc, root = doc && doc.documentElement;
    const v = viewportOf(st.iframe);
    if (!root || st.shown !== doc || !(x >= 0 && y >= 0 && x < v.width && y < v.height))
        return hits;
    const walk = (e) => {
        const cs = G.getComputedStyle(e);
        if (cs.getPropertyValue('display') === 'none')
            return;
        const r = e.getBoundingClientRect();
        if (cs.getPropertyValue('visibility') !== 'hidden' && cs.getPropertyValue('pointer-events') !== 'none' &&
            x >= r.left && x < r.right && y >= r.top && y < r.bottom)
            hits.push(e);
        for (let c = e.firstElementChild; c; c = c.nextElementSibling)
            walk(c);
    };
    walk(root);
    if (hits.indexOf(root) < 0)
        hits.push(root);
    return hits.reverse();
}

// A document of the frame's from markup, at an address.
function frameDocument(st, text, url, blank) {
    const doc = makeParsedDocument(text);
    const props = {
        URL: url, documentURI: url, defaultView: st.win, location: st.location, readyState: 'complete',
    };
    // An empty document is in quirks mode; a srcdoc one never is.
    if (blank || url === 'about:srcdoc')
        props.compatMode = blank ? 'BackCompat' : 'CSS1Compat';
    for (const k of Object.keys(props))
        Object.defineProperty(doc, k, { value: props[k], enumerable: true, configurable: true });
    Object.defineProperty(doc, kDocFrame, { value: st });
    hide(doc, 'elementsFromPoint', function elementsFromPoint(x, y) {
        return frameElementsAt(st, x, y);
    });
    hide(doc, 'elementFromPoint', function elementFromPoint(x, y) {
        return frameElementsAt(st, x, y)[0] || null;
    });
    if (blank) {
        // "about:blank": an html element with an empty head and body, nothing else.
        const html = doc.documentElement;
        for (const c of Array.from(html.childNodes))
            if (c.localName !== 'head' && c.localName !== 'body')
                html.removeChild(c);
        for (const c of [doc.head, doc.body])
            while (c && c.firstChild)
                c.removeChild(c.firstChild);
    }
    return doc;
}

function sameOrigin(url) {
    try {
        const a = new URL(url), b = new URL(document.URL);
        return a.protocol === b.protocol && a.host === b.host && a.protocol !== 'data:';
    } catch (e) {
        return false;
    }
}

function fireLoad(st) {
    dispatch.call(st.iframe, new G.Event('load'));
    const up = st.waiter;
    st.waiter = null;
    if (up)
        up();
}

// Runs the frame document's scripts in order, then calls done.
function runScripts(st, nav, done) {
    const doc = st.doc;
    const scripts = Array.from(tagList.call(doc.documentElement, 'script'));
    let i = 0;
    const run = (text, name) => {
        try {
            if (st.run)
                st.run(text, name);
        } catch (e) {
            console.error('Uncaught ' + String(e) + (e && e.stack ? '\n' + e.stack : '') + ' (' + name + ')');
        }
    };
    const next = () => {
        while (i < scripts.length) {
            if (nav !== st.nav)
                return;
            const s = scripts[i++];
            const type = (attrOf.call(s, 'type') || '').trim().toLowerCase();
            if (type && !/^(text|application)\/(x-)?(java|ecma)script$|^module$/.test(type))
                continue;
            if (hasAttr.call(s, 'src')) {
                let url;
                try {
                    url = resolveAt(attrOf.call(s, 'src').trim(), doc.URL);
                } catch (e) {
                    continue;
                }
                if (!frameFile(url, (text) => {
                    if (nav === st.nav)
                        run(text, url);
                    next();
                }, next))
                    continue;
                return;
            }
            run(s.textContent, doc.URL);
        }
        if (nav === st.nav)
            done();
    };
    next();
}

// Loads the frame's document (srcdoc, src, or an empty one) and fires its load event.
function navigate(iframe) {
    const st = attach(iframe);
    const nav = ++st.nav;
    st.started = true;
    const finish = (doc) => {
        if (nav !== st.nav || !st.attached)
            return;
        if (doc)
            st.doc = doc;
        show(st);
        if (st.cross || !doc) {
            fireLoad(st);
            return;
        }
        // The frame's own iframes load with it; its load event waits for theirs and for its scripts.
        watchFrame(st);
        const inner = framesOf(st.doc);
        let left = inner.length + 1;
        const one = () => {
            if (--left === 0 && nav === st.nav && st.attached)
                fireLoad(st);
        };
        for (const f of inner) {
            const c = attach(f);
            if (c.started) {
                one();
                continue;
            }
            c.waiter = one;
            navigate(f);
        }
        runScripts(st, nav, one);
    };
    const srcdoc = attrOf.call(iframe, 'srcdoc');
    const src = (attrOf.call(iframe, 'src') || '').trim();
    st.cross = false;
    if (srcdoc !== null) {
        finish(frameDocument(st, srcdoc, 'about:srcdoc', false));
        return;
    }
    let url = 'about:blank';
    if (src) {
        try {
            url = resolveAt(src, baseOf(iframe));
        } catch (e) {
            url = 'about:blank';
        }
    }
    if (url === 'about:blank') {
        finish(null);
        return;
    }
    if (!sameOrigin(url)) {
        st.cross = true;
        st.doc = null;
        show(st);
        setTimeout(() => finish(null), 0);
        return;
    }
    const fallback = () => finish(frameDocument(st, '', url, true));
    if (!frameFile(url, (text) => finish(frameDocument(st, text, url, false)), fallback))
        setTimeout(fallback, 0);
}

// The frame's state while the iframe is in the document: its window and an empty document at first.
function attach(iframe) {
    let st = iframe[kFrame];
    if (st && st.attached)
        return st;
    st = { iframe, attached: true, nav: 0, started: false, cross: false, doc: null };
    makeWindow(st);
    st.doc = frameDocument(st, '', 'about:blank', true);
    Object.defineProperty(iframe, kFrame, { value: st, configurable: true, writable: true });
    show(st);
    watch();
    return st;
}
// Out of the document: the frame's document and window go (a page that holds them keeps them, unloaded).
function detach(iframe) {
    const st = iframe[kFrame];
    if (!st)
        return;
    st.attached = false;
    st.nav++;
    show(st);
    if (st.observer)
        st.observer.disconnect();
    st.observer = null;
    delete iframe[kFrame];
    // A frame that waited for this one's load waits no more.
    const up = st.waiter;
    st.waiter = null;
    if (up)
        up();
}
function current(iframe) {
    if (!live(iframe)) {
        detach(iframe);
        return null;
    }
    return attach(iframe);
}

// Iframes put in or taken out of the document, and src or srcdoc changes, seen by one observer of the tree made on
// the first iframe.
let watcher = null;
function visitFrames(node, fn) {
    if (!node || node.nodeType !== 1)
        return;
    if (node.localName === 'iframe')
        fn(node);
    for (const e of tagList.call(node, 'iframe'))
        fn(e);
}
function onRecords(records) {
    for (const r of records) {
        if (r.type === 'attributes') {
            if (r.target.localName === 'iframe' && live(r.target))
                navigate(r.target);
            continue;
        }
        for (const n of r.removedNodes)
            visitFrames(n, (f) => {
                if (!live(f))
                    detach(f);
            });
        for (const n of r.addedNodes)
            visitFrames(n, (f) => {
                if (!live(f))
                    return;
                const st = f[kFrame];
                if (!st || !st.started)
                    navigate(f);
            });
    }
}
// The iframes put in or taken out of a frame's document.
function watchFrame(st) {
    if (st.observer)
        st.observer.disconnect();
    st.observer = null;
    const root = st.doc && st.doc.documentElement;
    if (!root)
        return;
    st.observer = new MutationObserver((records) => {
        onRecords(records);
        if (st.shown === st.doc && records.some(touchesSheets))
            show(st);
    });
    st.observer.observe(root, { childList: true, subtree: true, attributes: true,
        attributeFilter: ['src', 'srcdoc'] });
}
function watch() {
    if (watcher || !document.documentElement)
        return;
    watcher = new MutationObserver(onRecords);
    watcher.observe(document.documentElement, { childList: true, subtree: true, attributes: true,
        attributeFilter: ['src', 'srcdoc'] });
}

// window.length and window[i]: the document's frames.
// The first 32 frames by index (a window's own names).
for (let i = 0; i < 32; ++i) {
    const k = String(i);
    Object.defineProperty(G, k, { get: () => frameAt(document, k), configurable: true, enumerable: false });
}

if (IFrameProto) {
    getter(IFrameProto, 'contentWindow', function () {
        const st = current(this);
        return st ? st.win : null;
    });
    getter(IFrameProto, 'contentDocument', function () {
        const st = current(this);
        return st && !st.cross ? st.doc : null;
    });
    getter(IFrameProto, 'src', function () {
        const v = attrOf.call(this, 'src');
        if (v === null)
            return '';
        try {
            return resolveAt(v.trim(), baseOf(this));
        } catch (e) {
            return v;
        }
    }, function (v) {
        watch();
        this.setAttribute('src', String(v));
    });
    getter(IFrameProto, 'srcdoc', function () {
        return attrOf.call(this, 'srcdoc') || '';
    }, function (v) {
        watch();
        this.setAttribute('srcdoc', String(v));
    });
    for (const [prop, attr] of [['name', 'name'], ['width', 'width'], ['height', 'height'], ['allow', 'allow'],
        ['referrerPolicy', 'referrerpolicy'], ['loading', 'loading']])
        getter(IFrameProto, prop, function () {
            return attrOf.call(this, attr) || '';
        }, function (v) {
            this.setAttribute(attr, String(v));
        });
    hide(IFrameProto, 'getSVGDocument', function getSVGDocument() {
        return null;
    });
    // A load listener makes the frames watched, so that an iframe put in later hears its load.
    const onload = found(IFrameProto, 'onload');
    if (onload && onload.set)
        getter(IFrameProto, 'onload', onload.get, function (v) {
            watch();
            onload.set.call(this, v);
        });
    const add = G.EventTarget.prototype.addEventListener;
    hide(IFrameProto, 'addEventListener', function addEventListener(type, ...rest) {
        if (String(type) === 'load')
            watch();
        return add.call(this, type, ...rest);
    });
    // Markup that holds an iframe makes the frames watched before it goes in, so that the frame hears its load.
    const holdsFrame = (v) => typeof v === 'string' && /<iframe/i.test(v);
    for (const name of ['innerHTML', 'outerHTML']) {
        for (const proto of [ElementProto, G.H5ElementTag && G.H5ElementTag.prototype]) {
            const d = proto && Object.getOwnPropertyDescriptor(proto, name);
            if (!d || !d.set)
                continue;
            Object.defineProperty(proto, name, {
                get: d.get,
                set(v) {
                    if (holdsFrame(v))
                        watch();
                    d.set.call(this, v);
                },
                configurable: true, enumerable: d.enumerable,
            });
            break;
        }
    }
    for (const proto of [ElementProto, G.H5ElementTag && G.H5ElementTag.prototype]) {
        const d = proto && Object.getOwnPropertyDescriptor(proto, 'insertAdjacentHTML');
        if (!d || typeof d.value !== 'function')
            continue;
        const insert = d.value;
        hide(proto, 'insertAdjacentHTML', function insertAdjacentHTML(where, text) {
            if (holdsFrame(text))
                watch();
            return insert.apply(this, arguments);
        });
        break;
    }
    // The iframes of the parsed document load once it has been read.
    G.addEventListener('DOMContentLoaded', () => {
        const list = framesOf(document);
        if (!list.length)
            return;
        watch();
        for (const f of list) {
            const st = f[kFrame];
            if (!st || !st.started)
                navigate(f);
        }
    });
}
getter(G, 'length', () => framesOf(document).length, function (v) {
    Object.defineProperty(G, 'length', { value: v, writable: true, enumerable: true, configurable: true });
});
getter(G, 'frameElement', () => null);

export {};
