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

export {};
