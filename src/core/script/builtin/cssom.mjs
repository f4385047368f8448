// The style-sheet object model: document.styleSheets and each style or link element's sheet, their rules (style,
// media, supports, key-frames, import, font-face, page, namespace), rule declarations, insertRule/deleteRule,
// constructed sheets with replaceSync, CSS.supports and matchMedia. A rule change writes the sheet's text back to
// the engine, which parses the document's sheets again. Runs after the DOM script.
const G = globalThis;
const N = G.__twCssNative;
delete G.__twCssNative;

function ro(o, name, get) {
    Object.defineProperty(o, name, { get, configurable: true, enumerable: true });
}
function rw(o, name, get, set) {
    Object.defineProperty(o, name, { get, set, configurable: true, enumerable: true });
}
function illegal(name) {
    return { [name]: function () { throw new TypeError('Illegal constructor'); } }[name];
}
function iface(name, proto, parent, ctor) {
    ctor = ctor || illegal(name);
    Object.defineProperty(ctor, 'prototype', { value: proto, writable: false });
    hide(proto, 'constructor', ctor);
    Object.defineProperty(proto, Symbol.toStringTag, { value: name, configurable: true });
    if (parent)
        Object.setPrototypeOf(ctor, parent);
    hide(G, name, ctor);
    return ctor;
}
function domError(message, name) {
    return new G.DOMException(message, name);
}
const isSpace = c => c === ' ' || c === '\t' || c === '\n' || c === '\r' || c === '\f';
const trim = s => s.replace(/^[ \t\n\r\f]+|[ \t\n\r\f]+$/g, '');

// ---- text scanning ----

// The index after a string, comment or escape that starts at i; i itself when none starts there.
function skipToken(t, i) {
    const c = t[i];
    if (c === '"' || c === "'") {
        for (i++; i < t.length && t[i] !== c; i++)
            if (t[i] === '\\')
                i++;
        return i + 1;
    }
    if (c === '/' && t[i + 1] === '*') {
        const end = t.indexOf('*/', i + 2);
        return end < 0 ? t.length : end + 2;
    }
    if (c === '\\')
        return i + 2;
    return i;
}
// The text without comments.
function stripComments(t) {
    let out = '';
    for (let i = 0; i < t.length;) {
        const j = skipToken(t, i);
        if (j === i) {
            out += t[i++];
        } else {
            if (!(t[i] === '/' && t[i + 1] === '*'))
                out += t.slice(i, j);
            else
                out += ' ';
            i = j;
        }
    }
    return out;
}
// The index of the close matching the open at i (t.length when unclosed).
function matching(t, i) {
    let depth = 0;
    for (; i < t.length;) {
        const j = skipToken(t, i);
        if (j !== i) {
            i = j;
            continue;
        }
        const c = t[i];
        if (c === '{' || c === '(' || c === '[')
            depth++;
        else if (c === '}' || c === ')' || c === ']')
            if (--depth === 0)
                return i;
        i++;
    }
    return t.length;
}
// Splits at sep outside strings and brackets.
function splitTop(t, sep) {
    const out = [];
    let depth = 0, start = 0;
    for (let i = 0; i < t.length;) {
        const j = skipToken(t, i);
        if (j !== i) {
            i = j;
            continue;
        }
        const c = t[i];
        if (c === '(' || c === '[' || c === '{')
            depth++;
        else if (c === ')' || c === ']' || c === '}')
            depth--;
        else if (depth <= 0 && (sep === ' ' ? isSpace(c) : c === sep)) {
            out.push(t.slice(start, i));
            start = i + 1;
        }
        i++;
    }
    out.push(t.slice(start));
    return sep === ' ' ? out.filter(s => s !== '') : out;
}
const collapse = s => trim(s).replace(/[ \t\n\r\f]+/g, ' ');

// The rules of a sheet's text: { prelude, block } for a rule with a block, { prelude } for a statement at-rule.
function scanRules(t, nested) {
    const out = [];
    let i = 0;
    while (i < t.length) {
        while (i < t.length && isSpace(t[i]))
            i++;
        if (i >= t.length)
            break;
        if (!nested && t.startsWith('<!--', i)) {
            i += 4;
            continue;
        }
        if (!nested && t.startsWith('-->', i)) {
            i += 3;
            continue;
        }
        const start = i;
        const at = t[i] === '@';
        let end = -1, kind = '';
        while (i < t.length) {
            const j = skipToken(t, i);
            if (j !== i) {
                i = j;
                continue;
            }
            const c = t[i];
            if (c === '(' || c === '[') {
                i = matching(t, i) + 1;
                continue;
            }
            if (c === '{') {
                kind = 'block';
                end = matching(t, i);
                break;
            }
            if (c === ';' && at) {
                kind = 'statement';
                break;
            }
            // A stray close ends nothing: the prelude runs on into the next block and is dropped with it.
            if (c === '}' && nested) {
                kind = 'end';
                break;
            }
            i++;
        }
        const prelude = trim(t.slice(start, i));
        if (kind === 'block') {
            out.push({ prelude, block: t.slice(i + 1, end), bad: prelude.includes('}') });
            i = end + 1;
        } else if (kind === 'statement') {
            out.push({ prelude });
            i++;
        } else {
            i = t.length;
        }
    }
    return out.filter(r => !r.bad);
}

// ---- declarations ----

const kSides = ['top', 'right', 'bottom', 'left'];
const kCorners = ['top-left', 'top-right', 'bottom-right', 'bottom-left'];
const kBorderImage = ['border-image-source', 'border-image-slice', 'border-image-width', 'border-image-outset',
    'border-image-repeat'];
const kShorthands = {
    margin: kSides.map(s => 'margin-' + s),
    padding: kSides.map(s => 'padding-' + s),
    inset: kSides.slice(),
    'border-width': kSides.map(s => `border-${s}-width`),
    'border-style': kSides.map(s => `border-${s}-style`),
    'border-color': kSides.map(s => `border-${s}-color`),
    'border-radius': kCorners.map(c => `border-${c}-radius`),
    'border-image': kBorderImage,
    outline: ['outline-color', 'outline-style', 'outline-width'],
    'list-style': ['list-style-position', 'list-style-image', 'list-style-type'],
    overflow: ['overflow-x', 'overflow-y'],
    gap: ['row-gap', 'column-gap'],
    'flex-flow': ['flex-direction', 'flex-wrap'],
    flex: ['flex-grow', 'flex-shrink', 'flex-basis'],
};
// Shorthands whose values are kept whole (only the CSS-wide keywords are spread over their longhands).
kShorthands.font = ['font-style', 'font-variant', 'font-weight', 'font-size', 'line-height', 'font-family'];
kShorthands.background = ['background-image', 'background-position', 'background-size', 'background-repeat',
    'background-attachment', 'background-origin', 'background-clip', 'background-color'];
const kWhole = new Set(['font', 'background']);
// The logical pairs: one value for both ends, or the start's and the end's.
const kPairs = [];
for (const base of ['margin', 'padding', 'inset', 'border-width', 'border-style', 'border-color'])
    for (const axis of ['inline', 'block']) {
        const name = base.startsWith('border-') ? `border-${axis}-${base.slice(7)}` : `${base}-${axis}`;
        kShorthands[name] = base.startsWith('border-') ?
            [`border-${axis}-start-${base.slice(7)}`, `border-${axis}-end-${base.slice(7)}`] :
            [`${base}-${axis}-start`, `${base}-${axis}-end`];
        kPairs.push(name);
    }
for (const s of kSides)
    kShorthands['border-' + s] = [`border-${s}-width`, `border-${s}-style`, `border-${s}-color`];
kShorthands.border = [].concat(...kSides.map(s => kShorthands['border-' + s]), kBorderImage);
// Tried first when a declaration block is written out: the widest shorthand that covers its longhands.
const kShorthandOrder = ['border', 'border-width', 'border-style', 'border-color', 'border-top', 'border-right',
    'border-bottom', 'border-left', 'margin', 'padding', 'inset', 'border-radius', 'border-image', 'outline',
    'list-style', 'overflow', 'gap', 'flex-flow', 'flex', 'font', 'background', ...kPairs];
const kBoxShorthands = new Set(['margin', 'padding', 'inset', 'border-width', 'border-style', 'border-color',
    'border-radius']);
const kWide = /^(initial|inherit|unset|revert|revert-layer)$/i;
const kBorderStyles = /^(none|hidden|dotted|dashed|solid|double|groove|ridge|inset|outset)$/i;
const kWidthWord = /^(thin|medium|thick)$/i;
const isLengthish = v => /^[+-]?(\d|\.\d)/.test(v) || /^(calc|min|max|clamp|var)\(/i.test(v) || kWidthWord.test(v);

// The longhands a shorthand value sets, or null when the value does not fit.
function expand(name, value) {
    const longs = kShorthands[name];
    if (kWide.test(value) || /var\(/i.test(value))
        return longs.map(l => [l, kWide.test(value) ? value.toLowerCase() : value]);
    if (kWhole.has(name))
        return null;
    const words = splitTop(value, ' ');
    if (kBoxShorthands.has(name)) {
        if (name === 'border-radius' && words.includes('/'))
            return null;
        if (words.length < 1 || words.length > 4)
            return null;
        const [t, r = t, b = t, l = r] = words;
        return [[longs[0], t], [longs[1], r], [longs[2], b], [longs[3], l]];
    }
    if (name === 'overflow' || name === 'gap' || kPairs.includes(name)) {
        if (words.length < 1 || words.length > 2)
            return null;
        return [[longs[0], words[0]], [longs[1], words[1] || words[0]]];
    }
    if (name.startsWith('border') || name === 'outline') {
        if (name === 'border-image')
            return words.length ? [[longs[0], value]].concat(longs.slice(1).map(l => [l, 'initial'])) : null;
        let width = null, style = null, color = null;
        for (const w of words) {
            if (style === null && (kBorderStyles.test(w) || (name === 'outline' && /^auto$/i.test(w))))
                style = w;
            else if (width === null && isLengthish(w))
                width = w;
            else if (color === null)
                color = w;
            else
                return null;
        }
        if (!words.length)
            return null;
        const side = (w, s, c) => [w, s, c].map(v => (v === null ? 'initial' : v));
        if (name === 'outline') {
            const [w, s, c] = side(width, style, color);
            return [[longs[0], c], [longs[1], s], [longs[2], w]];
        }
        const [w, s, c] = side(width, style, color);
        const out = [];
        for (let i = 0; i + 2 < longs.length && longs[i].endsWith('-width'); i += 3)
            out.push([longs[i], w], [longs[i + 1], s], [longs[i + 2], c]);
        if (name === 'border')
            for (const l of kBorderImage)
                out.push([l, 'initial']);
        return out;
    }
    if (name === 'list-style') {
        let position = null, image = null, type = null;
        for (const w of words) {
            if (position === null && /^(inside|outside)$/i.test(w))
                position = w;
            else if (image === null && /^url\(/i.test(w))
                image = w;
            else if (type === null)
                type = w;
            else
                return null;
        }
        return [[longs[0], position], [longs[1], image], [longs[2], type]].map(([l, v]) => [l, v === null ? 'initial' : v]);
    }
    if (name === 'flex-flow') {
        let dir = null, wrap = null;
        for (const w of words) {
            if (dir === null && /^(row|row-reverse|column|column-reverse)$/i.test(w))
                dir = w;
            else if (wrap === null && /^(nowrap|wrap|wrap-reverse)$/i.test(w))
                wrap = w;
            else
                return null;
        }
        return [[longs[0], dir || 'initial'], [longs[1], wrap || 'initial']];
    }
    if (name === 'flex') {
        if (words.length === 1 && /^none$/i.test(words[0]))
            return [[longs[0], '0'], [longs[1], '0'], [longs[2], 'auto']];
        if (words.length === 1 && /^auto$/i.test(words[0]))
            return [[longs[0], '1'], [longs[1], '1'], [longs[2], 'auto']];
        const nums = words.filter(w => /^[+-]?(\d+\.?\d*|\.\d+)$/.test(w));
        const basis = words.filter(w => !/^[+-]?(\d+\.?\d*|\.\d+)$/.test(w));
        if (!words.length || words.length > 3 || nums.length > 2 || basis.length > 1)
            return null;
        return [[longs[0], nums[0] || '1'], [longs[1], nums[1] || '1'], [longs[2], basis[0] || '0%']];
    }
    return null;
}

// The shorthand's value from its longhands' values (all present), "" when they do not make one.
function compose(name, values) {
    const longs = kShorthands[name];
    if (values.every(v => v === values[0]) && (kWide.test(values[0]) || /var\(/i.test(values[0])))
        return kWide.test(values[0]) ? values[0] : '';
    if (name === 'font' || name === 'background')
        return values.some(v => kWide.test(v) || /var\(/i.test(v)) ? '' : name === 'font' ? composeFont(values) :
            composeBackground(values);
    if (values.some(v => kWide.test(v)) && !['border', 'outline', 'list-style', 'flex-flow'].some(n => name === n) &&
        !name.startsWith('border-') || values.some(v => /var\(/i.test(v)))
        if (!(name.startsWith('border-') && !kBoxShorthands.has(name) && name !== 'border-image'))
            return '';
    if (kBoxShorthands.has(name)) {
        const [t, r, b, l] = values;
        if (l === r)
            return b === t ? (r === t ? t : `${t} ${r}`) : `${t} ${r} ${b}`;
        return `${t} ${r} ${b} ${l}`;
    }
    if (name === 'overflow' || name === 'gap' || kPairs.includes(name))
        return values[0] === values[1] ? values[0] : values.join(' ');
    if (name === 'border-image')
        return values.slice(1).every(v => v === 'initial') ? values[0] : '';
    if (name === 'border') {
        if (!values.slice(12).every(v => v === 'initial'))
            return '';
        const sides = [0, 3, 6, 9].map(i => compose('border-top', values.slice(i, i + 3)));
        return sides.every(s => s === sides[0]) ? sides[0] : '';
    }
    if (name === 'flex')
        return values.join(' ');
    // The initial direction and wrap are left out, as browsers write them.
    if (name === 'flex-flow') {
        const words = values.filter((v, i) => v !== 'initial' && v !== ['row', 'nowrap'][i]);
        return words.length ? words.join(' ') : 'row';
    }
    const kept = values.filter(v => v !== 'initial');
    if (!kept.length)
        return name.startsWith('border-') || name === 'outline' ? 'medium' : values[0];
    return kept.join(' ');
}

// As browsers write a font back: the words that are not "normal", the size with the line height after " / ",
// the family; "" when the variant is none the shorthand can give.
function composeFont([style, variant, weight, size, height, family]) {
    if (!/^(normal|small-caps)$/i.test(variant) || !family)
        return '';
    const words = [style, variant, weight].filter(v => !/^normal$/i.test(v));
    words.push(/^normal$/i.test(height) ? size : `${size} / ${height}`, family);
    return words.join(' ');
}
// As browsers write a background back: what differs from the initial value (a single position word with its
// centre, the size after " / ", the origin and clip boxes together), "none" when nothing does.
function composeBackground([image, position, size, repeat, attachment, origin, clip, color]) {
    const words = [];
    if (image && !/^none$/i.test(image))
        words.push(image.replace(/^url\([ \t\n\r\f]*([^"')][^)]*?)[ \t\n\r\f]*\)$/i, 'url("$1")'));
    const sized = size && !/^auto( auto)?$/i.test(size);
    if ((position && !/^0(%|px)? 0(%|px)?$/.test(position)) || sized) {
        let p = position || '0% 0%';
        if (!/ /.test(p))
            p = /^(top|bottom)$/i.test(p) ? `center ${p}` : `${p} center`;
        words.push(sized ? `${p} / ${size}` : p);
    }
    if (repeat && !/^repeat$/i.test(repeat))
        words.push(repeat);
    if (attachment && !/^scroll$/i.test(attachment))
        words.push(attachment);
    if ((origin && !/^padding-box$/i.test(origin)) || (clip && !/^border-box$/i.test(clip)))
        words.push(origin || 'padding-box', clip || 'border-box');
    if (color && !/^(transparent|rgba\(0, ?0, ?0, ?0\))$/i.test(color))
        words.push(color);
    return words.length ? words.join(' ') : 'none';
}

const kReadable = N.readsProperty;
// Whether the value is one a property takes: the engine's readers decide for the properties they read.
function valueTaken(name, value) {
    if (value === '')
        return false;
    if (name.startsWith('--') || kWide.test(value) || /var\(/i.test(value))
        return true;
    // Every display keyword is kept (the engine lays most of them out as flex).
    if (name === 'display')
        return /^[a-z-]+( [a-z-]+)*$/i.test(value);
    if (kReadable(name))
        return N.supports(`(${name}: ${value})`);
    return /^-?[a-z][a-z0-9-]*$/.test(name);
}

function normaliseValue(v) {
    return collapse(v);
}

// A name with its CSS escapes read (--\30 is --0, --a\;b is --a;b).
function unescapeName(n) {
    return n.replace(/\\(?:([0-9a-fA-F]{1,6})[ \t\n\r\f]?|([^\n\r\f]))/g, (m, hex, ch) => {
        if (ch !== undefined)
            return ch;
        const c = parseInt(hex, 16);
        return c === 0 || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff) ? '\uFFFD' : String.fromCodePoint(c);
    });
}

// A custom property's name as written back: what an identifier cannot hold is escaped.
function escapeName(n) {
    if (!n.startsWith('--'))
        return n;
    let out = '--';
    for (const ch of n.slice(2)) {
        const c = ch.codePointAt(0);
        if (c < 0x20 || c === 0x7f)
            out += '\\' + c.toString(16) + ' ';
        else if (c >= 0x80 || /[A-Za-z0-9_-]/.test(ch))
            out += ch;
        else
            out += '\\' + ch;
    }
    return out;
}

// An ordered list of declarations: [name, value, important].
class Declarations {
    constructor(text) {
        this.list = [];
        if (text)
            this.parse(text);
    }
    find(name) {
        return this.list.findIndex(d => d[0] === name);
    }
    // Sets one declaration (a shorthand sets its longhands); false when the value is not taken.
    set(name, value, important) {
        name = name.startsWith('--') ? name : name.toLowerCase();
        value = name.startsWith('--') ? trim(value) : normaliseValue(value);
        if (kShorthands[name]) {
            const longs = /var\(/i.test(value) ? null : expand(name, value);
            if (!longs && (kWhole.has(name) || /var\(/i.test(value)) && value !== '') {
                // The size and line height of a font are written with blanks around the slash.
                if (name === 'font' && !/var\(/i.test(value))
                    value = value.replace(/[ \t\n\r\f]*\/[ \t\n\r\f]*/, ' / ');
                this.remove(name);
                this.put(name, value, important);
                return true;
            }
            if (!longs)
                return false;
            this.list = this.list.filter(d => d[0] !== name);
            for (const [l, v] of longs)
                this.put(l, v, important);
            return true;
        }
        if (!valueTaken(name, value))
            return false;
        this.put(name, value, important);
        return true;
    }
    put(name, value, important) {
        // While a block is read, a normal declaration does not override an important one (nor one of a shorthand
        // kept whole).
        if (this.reading && !important) {
            const held = n => {
                const i = this.find(n);
                return i >= 0 && this.list[i][2];
            };
            if (held(name) || [...kWhole].some(w => kShorthands[w].includes(name) && held(w)))
                return;
        }
        const at = this.find(name);
        if (at >= 0)
            this.list.splice(at, 1);
        this.list.push([name, value, !!important]);
    }
    remove(name) {
        name = name.startsWith('--') ? name : name.toLowerCase();
        const old = this.value(name);
        const names = (kShorthands[name] || []).concat([name]);
        this.list = this.list.filter(d => !names.includes(d[0]));
        return old;
    }
    value(name) {
        name = name.startsWith('--') ? name : name.toLowerCase();
        const longs = kShorthands[name];
        const at = this.find(name);
        if (!longs || at >= 0)
            return at >= 0 ? this.list[at][1] : '';
        let found = longs.map(l => this.list[this.find(l)]);
        // The engine writes an inline background without the image, position and size it was not given.
        if (name === 'background' && this.inline && found.some(d => d))
            found = found.map((d, i) => d || (i < 3 ? [longs[i], '', found.find(e => e)[2]] : d));
        if (found.some(d => !d) || found.some(d => d[2] !== found[0][2]))
            return '';
        return compose(name, found.map(d => d[1]));
    }
    priority(name) {
        name = name.startsWith('--') ? name : name.toLowerCase();
        const longs = this.find(name) >= 0 ? [name] : kShorthands[name] || [name];
        const found = longs.map(l => this.list[this.find(l)]);
        return found.length && found.every(d => d && d[2]) ? 'important' : '';
    }
    parse(text) {
        this.reading = true;
        for (const part of splitTop(stripComments(text), ';')) {
            const colon = part.indexOf(':');
            if (colon < 0)
                continue;
            const name = trim(part.slice(0, colon));
            let value = part.slice(colon + 1);
            let important = false;
            const bang = /![ \t\n\r\f]*important[ \t\n\r\f]*$/i.exec(value);
            if (bang) {
                important = true;
                value = value.slice(0, bang.index);
            }
            const bare = name.replace(/\\[0-9a-fA-F]{1,6}[ \t\n\r\f]?|\\./g, 'x');
            if (/^[-a-zA-Z_\\]/.test(name) && !/[ \t\n\r\f]/.test(bare))
                this.set(name.includes('\\') ? unescapeName(name) : name, value, important);
        }
        this.reading = false;
    }
    text() {
        const done = new Set(), out = [];
        for (const [name, value, important] of this.list) {
            if (done.has(name))
                continue;
            let written = false;
            for (const sh of kShorthandOrder) {
                const longs = kShorthands[sh];
                if (!longs.includes(name) || longs.some(l => done.has(l)))
                    continue;
                const v = this.value(sh);
                if (v === '')
                    continue;
                out.push(`${sh}: ${v}${important ? ' !important' : ''};`);
                longs.forEach(l => done.add(l));
                written = true;
                break;
            }
            if (!written) {
                out.push(`${escapeName(name)}: ${value}${important ? ' !important' : ''};`);
                done.add(name);
            }
        }
        return out.join(' ');
    }
}

// ---- CSSStyleDeclaration of a rule ----

const declState = new WeakMap();
const RuleStyleProto = Object.create(G.CSSStyleDeclaration ? G.CSSStyleDeclaration.prototype : Object.prototype);
function declOf(o) {
    const s = declState.get(o);
    if (!s)
        throw new TypeError('Illegal invocation');
    return s;
}
const camelOf = n => n.replace(/-([a-z])/g, (m, c) => c.toUpperCase());
function changed(s) {
    if (s.onChange)
        s.onChange();
}
hide(RuleStyleProto, 'getPropertyValue', function getPropertyValue(name) {
    return declOf(this).decls.value(String(name));
});
hide(RuleStyleProto, 'getPropertyPriority', function getPropertyPriority(name) {
    return declOf(this).decls.priority(String(name));
});
// setProperty takes a name and a value, as in browsers.
function needTwo(given) {
    if (given < 2)
        throw new TypeError(`Failed to execute 'setProperty' on 'CSSStyleDeclaration': 2 arguments required, but only ${given} present.`);
}
hide(RuleStyleProto, 'setProperty', function setProperty(name, value, priority) {
    needTwo(arguments.length);
    const s = declOf(this);
    if (s.readOnly)
        throw domError('The declaration is read-only.', 'NoModificationAllowedError');
    name = String(name);
    value = value === null ? '' : String(value);
    priority = priority === undefined || priority === null ? '' : String(priority);
    if (priority !== '' && priority.toLowerCase() !== 'important')
        return;
    if (trim(value) === '') {
        s.decls.remove(name);
    } else if (!s.decls.set(name, value, priority !== '')) {
        return;
    }
    changed(s);
});
hide(RuleStyleProto, 'removeProperty', function removeProperty(name) {
    const s = declOf(this);
    if (s.readOnly)
        throw domError('The declaration is read-only.', 'NoModificationAllowedError');
    const old = s.decls.remove(String(name));
    changed(s);
    return old;
});
hide(RuleStyleProto, 'item', function item(i) {
    const d = declOf(this).decls.list[i >>> 0];
    return d ? d[0] : '';
});
ro(RuleStyleProto, 'length', function () {
    return declOf(this).decls.list.length;
});
ro(RuleStyleProto, 'parentRule', function () {
    return declOf(this).rule || null;
});
rw(RuleStyleProto, 'cssText', function () {
    return declOf(this).decls.text();
}, function (v) {
    const s = declOf(this);
    if (s.readOnly)
        throw domError('The declaration is read-only.', 'NoModificationAllowedError');
    s.decls = new Declarations(String(v));
    changed(s);
});
// Every property the engine knows, in both spellings, plus the shorthands above; defined when the first
// declaration object is made (the page's document exists then).
let namesDefined = false;
function defineNames() {
    namesDefined = true;
    const names = new Set(Object.keys(kShorthands));
    for (const l of Object.values(kShorthands))
        l.forEach(n => names.add(n));
    // The element style object's names: the properties the engine reads.
    const skip = new Set(['cssText', 'length', 'setProperty', 'getPropertyValue', 'removeProperty', 'item']);
    for (const n of Object.getOwnPropertyNames(Object.getPrototypeOf(document.createElement('div').style)))
        if (!skip.has(camelOf(n)) && !n.startsWith('-tovri') && /^[a-z-]+$/.test(n))
            names.add(n);
    for (const n of names) {
        const get = function () {
            return declOf(this).decls.value(n);
        };
        const set = function (v) {
            RuleStyleProto.setProperty.call(this, n, v);
        };
        rw(RuleStyleProto, n, get, set);
        if (camelOf(n) !== n)
            rw(RuleStyleProto, camelOf(n), get, set);
    }
}
// The declaration object of a rule; onChange runs after every write.
function makeStyle(decls, rule, onChange) {
    if (!namesDefined)
        defineNames();
    const o = Object.create(RuleStyleProto);
    const state = { decls, rule, onChange };
    declState.set(o, state);
    // Indexed reads as for a list of names.
    const p = new Proxy(o, {
        get(t, k, r) {
            if (typeof k === 'string' && /^\d+$/.test(k))
                return declOf(t).decls.list[+k] ? declOf(t).decls.list[+k][0] : undefined;
            return Reflect.get(t, k, t);
        },
        set(t, k, v) {
            return Reflect.set(t, k, v, t);
        },
        has(t, k) {
            if (typeof k === 'string' && /^\d+$/.test(k))
                return +k < declOf(t).decls.list.length;
            return Reflect.has(t, k);
        },
    });
    declState.set(p, state);
    return p;
}
const proxied = new WeakMap();

// ---- media lists ----

const mediaState = new WeakMap();
const MediaListProto = {};
iface('MediaList', MediaListProto, null);
function mediaOf(o) {
    const s = mediaState.get(o);
    if (!s)
        throw new TypeError('Illegal invocation');
    return s;
}
function mediaWords(text) {
    return splitTop(String(text), ',').map(collapse).filter(s => s !== '');
}
rw(MediaListProto, 'mediaText', function () {
    return mediaOf(this).items.join(', ');
}, function (v) {
    const s = mediaOf(this);
    s.items = mediaWords(v === null ? '' : v);
    if (s.onChange)
        s.onChange();
});
ro(MediaListProto, 'length', function () {
    return mediaOf(this).items.length;
});
hide(MediaListProto, 'item', function item(i) {
    const v = mediaOf(this).items[i >>> 0];
    return v === undefined ? null : v;
});
hide(MediaListProto, 'appendMedium', function appendMedium(m) {
    const s = mediaOf(this);
    m = collapse(String(m));
    if (m && !s.items.includes(m)) {
        s.items.push(m);
        if (s.onChange)
            s.onChange();
    }
});
hide(MediaListProto, 'deleteMedium', function deleteMedium(m) {
    const s = mediaOf(this);
    const at = s.items.indexOf(collapse(String(m)));
    if (at < 0)
        throw domError('The medium is not in the list.', 'NotFoundError');
    s.items.splice(at, 1);
    if (s.onChange)
        s.onChange();
});
hide(MediaListProto, 'toString', function toString() {
    return this.mediaText;
});
function makeMedia(text, onChange) {
    const o = Object.create(MediaListProto);
    const state = { items: mediaWords(text), onChange };
    mediaState.set(o, state);
    const p = new Proxy(o, {
        get(t, k) {
            if (typeof k === 'string' && /^\d+$/.test(k))
                return mediaOf(t).items[+k];
            return Reflect.get(t, k, t);
        },
        set(t, k, v) {
            return Reflect.set(t, k, v, t);
        },
    });
    mediaState.set(p, state);
    return p;
}

// ---- rules ----

const kRuleTypes = {
    STYLE_RULE: 1, CHARSET_RULE: 2, IMPORT_RULE: 3, MEDIA_RULE: 4, FONT_FACE_RULE: 5, PAGE_RULE: 6,
    KEYFRAMES_RULE: 7, KEYFRAME_RULE: 8, MARGIN_RULE: 9, NAMESPACE_RULE: 10, COUNTER_STYLE_RULE: 11,
    SUPPORTS_RULE: 12, FONT_FEATURE_VALUES_RULE: 14,
};
const CSSRuleProto = {};
const CSSRule = iface('CSSRule', CSSRuleProto, null);
for (const k of Object.keys(kRuleTypes)) {
    Object.defineProperty(CSSRule, k, { value: kRuleTypes[k], enumerable: true });
    Object.defineProperty(CSSRuleProto, k, { value: kRuleTypes[k], enumerable: true });
}
ro(CSSRuleProto, 'type', function () {
    return this._type;
});
ro(CSSRuleProto, 'parentRule', function () {
    return this._parentRule || null;
});
ro(CSSRuleProto, 'parentStyleSheet', function () {
    return this._sheet || null;
});
rw(CSSRuleProto, 'cssText', function () {
    return this._text();
}, function () {});

function ruleClass(name, parent, type) {
    const proto = Object.create(parent);
    iface(name, proto, parent === CSSRuleProto ? CSSRule : parent.constructor);
    Object.defineProperty(proto, '_type', { value: type });
    return proto;
}
const GroupingProto = ruleClass('CSSGroupingRule', CSSRuleProto, 0);
const ConditionProto = ruleClass('CSSConditionRule', GroupingProto, 0);
const StyleProto = ruleClass('CSSStyleRule', CSSRuleProto, 1);
const ImportProto = ruleClass('CSSImportRule', CSSRuleProto, 3);
const MediaProto = ruleClass('CSSMediaRule', ConditionProto, 4);
const FontFaceProto = ruleClass('CSSFontFaceRule', CSSRuleProto, 5);
const PageProto = ruleClass('CSSPageRule', GroupingProto, 6);
const KeyframesProto = ruleClass('CSSKeyframesRule', CSSRuleProto, 7);
const KeyframeProto = ruleClass('CSSKeyframeRule', CSSRuleProto, 8);
const NamespaceProto = ruleClass('CSSNamespaceRule', CSSRuleProto, 10);
const SupportsProto = ruleClass('CSSSupportsRule', ConditionProto, 12);

// A rule list: an array-like view of a rule's or sheet's rules.
const CSSRuleListProto = {};
iface('CSSRuleList', CSSRuleListProto, null);
function makeRuleList(owner) {
    const o = Object.create(CSSRuleListProto);
    hide(o, '_owner', owner);
    return new Proxy(o, {
        get(t, k) {
            if (typeof k === 'string' && /^\d+$/.test(k))
                return owner._rules()[+k];
            return Reflect.get(t, k, t);
        },
        has(t, k) {
            if (typeof k === 'string' && /^\d+$/.test(k))
                return +k < owner._rules().length;
            return Reflect.has(t, k);
        },
        ownKeys(t) {
            return owner._rules().map((r, i) => String(i)).concat(Reflect.ownKeys(t));
        },
        getOwnPropertyDescriptor(t, k) {
            if (typeof k === 'string' && /^\d+$/.test(k) && +k < owner._rules().length)
                return { value: owner._rules()[+k], enumerable: true, configurable: true, writable: false };
            return Reflect.getOwnPropertyDescriptor(t, k);
        },
    });
}
ro(CSSRuleListProto, 'length', function () {
    return this._owner._rules().length;
});
hide(CSSRuleListProto, 'item', function item(i) {
    return this._owner._rules()[i >>> 0] || null;
});
CSSRuleListProto[Symbol.iterator] = function* () {
    yield* this._owner._rules();
};

function newRule(proto, sheet, parent) {
    const r = Object.create(proto);
    hide(r, '_sheet', sheet);
    hide(r, '_parentRule', parent);
    return r;
}
// What changing a rule does: its sheet writes its text back.
function touch(rule) {
    if (rule._sheet)
        rule._sheet._changed();
}

// A selector's text as browsers give it back: blanks collapsed, one blank around combinators, a universal
// selector before a class, id, attribute or pseudo-class left out.
function normaliseSelector(sel) {
    const parts = splitTop(stripComments(sel), ',').map(p => {
        let out = '';
        const t = trim(p);
        for (let i = 0; i < t.length;) {
            const j = skipToken(t, i);
            if (j !== i) {
                out += t.slice(i, j);
                i = j;
                continue;
            }
            const c = t[i];
            if (c === '[' || c === '(') {
                const end = matching(t, i);
                out += t.slice(i, end + 1).replace(/[ \t\n\r\f]+/g, c === '(' ? ' ' : '');
                i = end + 1;
                continue;
            }
            if (c === '>' || c === '+' || c === '~') {
                out = out.replace(/ +$/, '') + ' ' + c + ' ';
                i++;
                while (i < t.length && isSpace(t[i]))
                    i++;
                continue;
            }
            if (isSpace(c)) {
                if (!out.endsWith(' '))
                    out += ' ';
                i++;
                continue;
            }
            out += c;
            i++;
        }
        return out.replace(/(^|[ >+~(,])\*(?=[.#[:])/g, '$1');
    });
    return parts.join(', ');
}
function selectorValid(sel) {
    if (trim(sel) === '')
        return false;
    try {
        document.querySelector(sel);
        return true;
    } catch (e) {
        return false;
    }
}

function styleRuleOf(sheet, parent, prelude, block) {
    const r = newRule(StyleProto, sheet, parent);
    hide(r, '_selector', normaliseSelector(prelude));
    hide(r, '_decls', new Declarations(block));
    return r;
}
rw(StyleProto, 'selectorText', function () {
    return this._selector;
}, function (v) {
    v = String(v);
    if (!selectorValid(v))
        return;
    this._selector = normaliseSelector(v);
    touch(this);
});
function styleOf(rule) {
    let s = proxied.get(rule);
    if (!s) {
        s = makeStyle(rule._decls, rule, () => touch(rule));
        proxied.set(rule, s);
    }
    return s;
}
function styleAccessor(proto) {
    rw(proto, 'style', function () {
        const s = styleOf(this);
        return s;
    }, function (v) {
        styleOf(this).cssText = v;
    });
}
styleAccessor(StyleProto);
StyleProto._text = function () {
    const d = styleOf(this).cssText;
    return `${this._selector} {${d ? ' ' + d : ''} }`;
};

styleAccessor(FontFaceProto);
FontFaceProto._text = function () {
    const d = styleOf(this).cssText;
    return `@font-face {${d ? ' ' + d : ''} }`;
};
styleAccessor(PageProto);
rw(PageProto, 'selectorText', function () {
    return this._selector;
}, function (v) {
    this._selector = collapse(String(v));
    touch(this);
});
PageProto._text = function () {
    const d = styleOf(this).cssText;
    return `@page${this._selector ? ' ' + this._selector : ''} {${d ? ' ' + d : ''} }`;
};
styleAccessor(KeyframeProto);
rw(KeyframeProto, 'keyText', function () {
    return this._key;
}, function (v) {
    const k = keyText(String(v));
    if (k === null)
        throw domError('The key is not valid.', 'SyntaxError');
    this._key = k;
    touch(this);
});
KeyframeProto._text = function () {
    const d = styleOf(this).cssText;
    return `${this._key} {${d ? ' ' + d : ''} }`;
};
function keyText(t) {
    const keys = splitTop(t, ',').map(k => collapse(k).toLowerCase());
    const out = [];
    for (const k of keys) {
        if (k === 'from')
            out.push('0%');
        else if (k === 'to')
            out.push('100%');
        else if (/^(\d+\.?\d*|\.\d+)%$/.test(k) && parseFloat(k) <= 100)
            out.push(String(parseFloat(k)) + '%');
        else
            return null;
    }
    return out.length ? out.join(', ') : null;
}

ro(ImportProto, 'href', function () {
    return this._href;
});
rw(ImportProto, 'media', function () {
    return this._media;
}, function (v) {
    this._media.mediaText = v;
});
ro(ImportProto, 'styleSheet', function () {
    if (!this._imported)
        hide(this, '_imported', makeSheet(null, '', this));
    return this._imported;
});
ro(ImportProto, 'layerName', function () {
    return null;
});
ImportProto._text = function () {
    const m = this._media.mediaText;
    return `@import url("${this._href}")${m ? ' ' + m : ''};`;
};

ro(NamespaceProto, 'namespaceURI', function () {
    return this._uri;
});
ro(NamespaceProto, 'prefix', function () {
    return this._prefix;
});
NamespaceProto._text = function () {
    return `@namespace ${this._prefix ? this._prefix + ' ' : ''}url(${this._uri});`;
};

// Grouping rules hold their own list.
ro(GroupingProto, 'cssRules', function () {
    if (!this._list)
        hide(this, '_list', makeRuleList(this));
    return this._list;
});
GroupingProto._rules = function () {
    return this._children;
};
hide(GroupingProto, 'insertRule', function insertRule(text, index = 0) {
    index = index >>> 0;
    if (index > this._children.length)
        throw domError('The index is past the end of the list.', 'IndexSizeError');
    const rules = parseRules(String(text), this._sheet, this, true);
    if (rules.length !== 1)
        throw domError('The rule could not be parsed.', 'SyntaxError');
    if (rules[0]._type === 3 || rules[0]._type === 10)
        throw domError('The rule cannot go inside a group.', 'HierarchyRequestError');
    this._children.splice(index, 0, rules[0]);
    touch(this);
    return index;
});
hide(GroupingProto, 'deleteRule', function deleteRule(index) {
    index = index >>> 0;
    if (index >= this._children.length)
        throw domError('The index is past the end of the list.', 'IndexSizeError');
    this._children.splice(index, 1)[0]._parentRule = null;
    touch(this);
});
function groupText(head, rule) {
    const inner = rule._children.map(r => '\n  ' + r._text().replace(/\n/g, '\n  ')).join('');
    return `${head} {${inner}\n}`;
}
rw(MediaProto, 'media', function () {
    return this._media;
}, function (v) {
    this._media.mediaText = v;
});
ro(ConditionProto, 'conditionText', function () {
    return this._type === 4 ? this._media.mediaText : this._condition;
});
MediaProto._text = function () {
    return groupText('@media ' + this._media.mediaText, this);
};
SupportsProto._text = function () {
    return groupText('@supports ' + this._condition, this);
};

ro(KeyframesProto, 'cssRules', function () {
    if (!this._list)
        hide(this, '_list', makeRuleList(this));
    return this._list;
});
KeyframesProto._rules = function () {
    return this._children;
};
rw(KeyframesProto, 'name', function () {
    return this._name;
}, function (v) {
    this._name = String(v);
    touch(this);
});
ro(KeyframesProto, 'length', function () {
    return this._children.length;
});
hide(KeyframesProto, 'appendRule', function appendRule(text) {
    const r = parseKeyframe(String(text), this);
    if (!r)
        throw domError('The key-frame rule could not be parsed.', 'SyntaxError');
    this._children.push(r);
    touch(this);
});
hide(KeyframesProto, 'findRule', function findRule(key) {
    const k = keyText(String(key));
    for (let i = this._children.length; i-- > 0;)
        if (this._children[i]._key === k)
            return this._children[i];
    return null;
});
hide(KeyframesProto, 'deleteRule', function deleteRule(key) {
    const k = keyText(String(key));
    for (let i = this._children.length; i-- > 0;)
        if (this._children[i]._key === k) {
            this._children.splice(i, 1);
            touch(this);
            return;
        }
});
// Browsers leave a blank after the key-frames rule's brace.
KeyframesProto._text = function () {
    return groupText('@keyframes ' + this._name, this).replace(' {', ' { ');
};
function parseKeyframe(text, parent) {
    const rules = scanRules(text, true);
    if (rules.length !== 1 || rules[0].block === undefined)
        return null;
    const k = keyText(rules[0].prelude);
    if (k === null)
        return null;
    const r = newRule(KeyframeProto, parent._sheet, parent);
    hide(r, '_key', k);
    hide(r, '_decls', new Declarations(rules[0].block));
    return r;
}

// The rules of a text; rules the engine cannot read are left out, as browsers leave them.
function parseRules(text, sheet, parent, single) {
    const out = [];
    for (const { prelude, block } of scanRules(stripComments(text), !!parent || single)) {
        const r = parseRule(prelude, block, sheet, parent);
        if (r)
            out.push(r);
    }
    return out;
}
function parseRule(prelude, block, sheet, parent) {
    if (prelude[0] !== '@') {
        if (block === undefined || !selectorValid(prelude))
            return null;
        return styleRuleOf(sheet, parent, prelude, block);
    }
    const m = /^@([-a-zA-Z0-9_]+)/.exec(prelude);
    const name = m ? m[1].toLowerCase() : '';
    const rest = trim(prelude.slice(m ? m[0].length : 1));
    const group = (proto, extra) => {
        const r = newRule(proto, sheet, parent);
        extra(r);
        hide(r, '_children', parseRules(block, sheet, r));
        return r;
    };
    if (name === 'media' && block !== undefined)
        return group(MediaProto, r => hide(r, '_media', makeMedia(rest, () => touch(r))));
    if (name === 'supports' && block !== undefined)
        return group(SupportsProto, r => hide(r, '_condition', collapse(rest)));
    if ((name === 'keyframes' || name === '-webkit-keyframes') && block !== undefined) {
        const r = newRule(KeyframesProto, sheet, parent);
        hide(r, '_name', rest.replace(/^["']|["']$/g, ''));
        const kids = [];
        for (const k of scanRules(block, true)) {
            const kf = parseKeyframe(`${k.prelude} {${k.block || ''}}`, r);
            if (kf)
                kids.push(kf);
        }
        hide(r, '_children', kids);
        return r;
    }
    if (name === 'font-face' && block !== undefined) {
        const r = newRule(FontFaceProto, sheet, parent);
        hide(r, '_decls', new Declarations(block));
        return r;
    }
    if (name === 'page' && block !== undefined) {
        const r = newRule(PageProto, sheet, parent);
        hide(r, '_selector', collapse(rest));
        hide(r, '_decls', new Declarations(block));
        return r;
    }
    if (name === 'import' && block === undefined) {
        const u = /^(?:url\(\s*(?:"([^"]*)"|'([^']*)'|([^)]*?))\s*\)|"([^"]*)"|'([^']*)')\s*(.*)$/i.exec(rest);
        if (!u)
            return null;
        const r = newRule(ImportProto, sheet, parent);
        hide(r, '_href', [u[1], u[2], u[3], u[4], u[5]].find(x => x !== undefined) || '');
        hide(r, '_media', makeMedia(u[6] || '', () => touch(r)));
        return r;
    }
    if (name === 'namespace' && block === undefined) {
        const u = /^(?:([-a-zA-Z_][-a-zA-Z0-9_]*)\s+)?(?:url\(\s*["']?([^"')]*)["']?\s*\)|"([^"]*)"|'([^']*)')$/i.exec(rest);
        if (!u)
            return null;
        const r = newRule(NamespaceProto, sheet, parent);
        hide(r, '_prefix', u[1] || '');
        hide(r, '_uri', u[2] !== undefined ? u[2] : u[3] !== undefined ? u[3] : u[4] || '');
        return r;
    }
    return null;
}

// ---- style sheets ----

const StyleSheetProto = {};
const StyleSheet = iface('StyleSheet', StyleSheetProto, null);
const CSSStyleSheetProto = Object.create(StyleSheetProto);
iface('CSSStyleSheet', CSSStyleSheetProto, StyleSheet, function CSSStyleSheet(options) {
    if (!new.target)
        throw new TypeError("Constructor CSSStyleSheet requires 'new'");
    const o = options || {};
    const s = makeSheet(null, '', null, new.target.prototype);
    s._constructed = true;
    if (o.media !== undefined)
        s._media.mediaText = typeof o.media === 'string' ? o.media : o.media.mediaText;
    s._disabled = !!o.disabled;
    return s;
});

// A sheet over an owner node (null for constructed and imported sheets).
function makeSheet(owner, text, ownerRule, proto) {
    const s = Object.create(proto || CSSStyleSheetProto);
    hide(s, '_owner', owner);
    hide(s, '_ownerRule', ownerRule || null);
    hide(s, '_seen', null);
    hide(s, '_list', null);
    hide(s, '_disabled', false);
    hide(s, '_constructed', false);
    hide(s, '_media', makeMedia(owner ? owner.getAttribute('media') || '' : '', () => {}));
    hide(s, '_children', owner ? null : parseRules(text, s, null));
    return s;
}
CSSStyleSheetProto._rules = function () {
    if (this._owner) {
        const text = N.sheetText(this._owner);
        const current = text === null ? this._owner.textContent || '' : text;
        // The element's own text changed since the rules were read: they are read again.
        if (this._children === null || current !== this._seen) {
            this._children = parseRules(current, this, null);
            this._seen = current;
        }
    }
    return this._children;
};
CSSStyleSheetProto._changed = function () {
    if (!this._owner)
        return;
    const text = this._children.map(r => r._text()).join('\n');
    this._seen = text;
    N.setSheetText(this._owner, text);
};
ro(StyleSheetProto, 'type', () => 'text/css');
ro(StyleSheetProto, 'href', function () {
    return this._owner && this._owner.localName === 'link' ? this._owner.href || null : null;
});
ro(StyleSheetProto, 'ownerNode', function () {
    return this._owner || null;
});
ro(StyleSheetProto, 'parentStyleSheet', function () {
    return this._ownerRule ? this._ownerRule._sheet : null;
});
ro(StyleSheetProto, 'title', function () {
    const t = this._owner && this._owner.getAttribute('title');
    return t === null || t === undefined || t === '' ? null : t;
});
rw(StyleSheetProto, 'media', function () {
    return this._media;
}, function (v) {
    this._media.mediaText = v;
});
rw(StyleSheetProto, 'disabled', function () {
    return this._disabled;
}, function (v) {
    this._disabled = !!v;
});
ro(CSSStyleSheetProto, 'ownerRule', function () {
    return this._ownerRule;
});
ro(CSSStyleSheetProto, 'cssRules', function () {
    if (!this._list)
        this._list = makeRuleList(this);
    return this._list;
});
ro(CSSStyleSheetProto, 'rules', function () {
    return this.cssRules;
});
hide(CSSStyleSheetProto, 'insertRule', function insertRule(text, index = 0) {
    const rules = this._rules();
    index = index >>> 0;
    if (index > rules.length)
        throw domError('The index is past the end of the list.', 'IndexSizeError');
    const parsed = parseRules(String(text), this, null, true);
    if (parsed.length !== 1)
        throw domError('The rule could not be parsed.', 'SyntaxError');
    const r = parsed[0];
    // @import and @namespace only before the other rules.
    if (r._type === 3 && rules.slice(0, index).some(x => x._type !== 3))
        throw domError('An import rule goes before the other rules.', 'HierarchyRequestError');
    if (r._type === 3 && this._constructed)
        throw domError('A constructed sheet takes no import rule.', 'SyntaxError');
    if (r._type !== 3 && r._type !== 10 && rules.slice(index).some(x => x._type === 3 || x._type === 10))
        throw domError('The rule cannot go before an import rule.', 'HierarchyRequestError');
    rules.splice(index, 0, r);
    this._changed();
    return index;
});
hide(CSSStyleSheetProto, 'deleteRule', function deleteRule(index) {
    const rules = this._rules();
    index = index >>> 0;
    if (index >= rules.length)
        throw domError('The index is past the end of the list.', 'IndexSizeError');
    const [gone] = rules.splice(index, 1);
    hide(gone, '_sheet', null);
    this._changed();
});
hide(CSSStyleSheetProto, 'addRule', function addRule(selector = 'undefined', style = 'undefined', index) {
    const rules = this._rules();
    this.insertRule(`${selector} { ${style} }`, index === undefined ? rules.length : index);
    return -1;
});
hide(CSSStyleSheetProto, 'removeRule', function removeRule(index = 0) {
    this.deleteRule(index);
});
hide(CSSStyleSheetProto, 'replaceSync', function replaceSync(text) {
    if (!this._constructed)
        throw domError('Only a constructed sheet can be replaced.', 'NotAllowedError');
    this._children = parseRules(String(text), this, null).filter(r => r._type !== 3);
});
hide(CSSStyleSheetProto, 'replace', function replace(text) {
    try {
        this.replaceSync(text);
        return Promise.resolve(this);
    } catch (e) {
        return Promise.reject(e);
    }
});

// One sheet object per owner element, made on first read.
const sheets = new WeakMap();
function sheetOf(el) {
    let s = sheets.get(el);
    if (!s) {
        s = makeSheet(el, '');
        sheets.set(el, s);
    }
    return s;
}
function isSheetLink(el) {
    return /(^|\s)stylesheet(\s|$)/i.test(el.getAttribute('rel') || '') && !!el.getAttribute('href');
}
function connected(el) {
    for (let n = el; n; n = n.parentNode)
        if (n === document)
            return true;
    return !!(document.documentElement && document.documentElement.contains && document.documentElement.contains(el));
}
if (G.HTMLStyleElement)
    ro(G.HTMLStyleElement.prototype, 'sheet', function () {
        return connected(this) ? sheetOf(this) : null;
    });
if (G.HTMLLinkElement)
    ro(G.HTMLLinkElement.prototype, 'sheet', function () {
        return connected(this) && isSheetLink(this) && N.sheetText(this) !== null ? sheetOf(this) : null;
    });

const StyleSheetListProto = {};
iface('StyleSheetList', StyleSheetListProto, null);
ro(StyleSheetListProto, 'length', function () {
    return this._sheets().length;
});
hide(StyleSheetListProto, 'item', function item(i) {
    return this._sheets()[i >>> 0] || null;
});
StyleSheetListProto[Symbol.iterator] = function* () {
    yield* this._sheets();
};
function documentSheets(doc) {
    const out = [];
    for (const el of doc.querySelectorAll('style, link')) {
        const s = el.sheet;
        if (s)
            out.push(s);
    }
    return out;
}
const sheetLists = new WeakMap();
Object.defineProperty(G.H5Document.prototype, 'styleSheets', {
    get() {
        let l = sheetLists.get(this);
        if (!l) {
            const doc = this;
            const o = Object.create(StyleSheetListProto);
            hide(o, '_sheets', () => documentSheets(doc));
            l = new Proxy(o, {
                get(t, k) {
                    if (typeof k === 'string' && /^\d+$/.test(k))
                        return documentSheets(doc)[+k];
                    return Reflect.get(t, k, t);
                },
            });
            sheetLists.set(this, l);
        }
        return l;
    },
    configurable: true,
    enumerable: true,
});

// ---- CSS namespace, matchMedia ----

const CSS = {};
hide(CSS, 'supports', function supports(a, b) {
    if (arguments.length >= 2)
        return N.supports(`(${String(a)}: ${String(b)})`);
    const t = trim(String(a));
    return N.supports(t) || N.supports(`(${t})`);
});
hide(CSS, 'escape', function escape(v) {
    const s = String(v);
    let out = '';
    for (let i = 0; i < s.length; i++) {
        const c = s.charCodeAt(i);
        if (c === 0)
            out += '\uFFFD';
        else if ((c >= 1 && c <= 0x1f) || c === 0x7f || (/\d/.test(s[i]) && (i === 0 || (i === 1 && s[0] === '-'))))
            out += '\\' + c.toString(16) + ' ';
        else if (i === 0 && s === '-')
            out += '\\-';
        else if (c >= 0x80 || s[i] === '-' || s[i] === '_' || /[0-9a-zA-Z]/.test(s[i]))
            out += s[i];
        else
            out += '\\' + s[i];
    }
    return out;
});
Object.defineProperty(CSS, Symbol.toStringTag, { value: 'CSS', configurable: true });
hide(G, 'CSS', CSS);

const MediaQueryListProto = Object.create(G.EventTarget ? G.EventTarget.prototype : Object.prototype);
iface('MediaQueryList', MediaQueryListProto, G.EventTarget || null);
ro(MediaQueryListProto, 'media', function () {
    return this._media;
});
ro(MediaQueryListProto, 'matches', function () {
    return N.mediaMatches(document.documentElement, this._media);
});
hide(MediaQueryListProto, 'addListener', function addListener(fn) {
    if (fn)
        this.addEventListener('change', fn);
});
hide(MediaQueryListProto, 'removeListener', function removeListener(fn) {
    if (fn)
        this.removeEventListener('change', fn);
});
// Lists with listeners are checked again when the view's size changes.
const watched = new Set();
function makeTarget() {
    // An event target of the engine's own, given this list's members.
    const t = document.createElement('span');
    return t;
}
function matchMedia(query) {
    const media = mediaWords(String(query)).join(', ');
    const target = makeTarget();
    const list = Object.create(MediaQueryListProto);
    hide(list, '_media', media);
    hide(list, '_last', N.mediaMatches(document.documentElement, media));
    hide(list, 'addEventListener', function (type, fn, o) {
        if (type === 'change')
            watched.add(list);
        target.addEventListener(type, fn, o);
    });
    hide(list, 'removeEventListener', (type, fn, o) => target.removeEventListener(type, fn, o));
    hide(list, 'dispatchEvent', ev => target.dispatchEvent(ev));
    let handler = null;
    rw(list, 'onchange', () => handler, fn => {
        if (handler)
            target.removeEventListener('change', handler);
        handler = typeof fn === 'function' ? fn : null;
        if (handler)
            list.addEventListener('change', handler);
    });
    return list;
}
hide(G, 'matchMedia', matchMedia);
function checkMedia() {
    for (const list of watched) {
        const now = N.mediaMatches(document.documentElement, list._media);
        if (now === list._last)
            continue;
        list._last = now;
        let ev;
        try {
            ev = new G.Event('change');
        } catch (e) {
            ev = document.createEvent('Event');
            ev.initEvent('change', false, false);
        }
        try {
            Object.defineProperty(ev, 'matches', { value: now });
            Object.defineProperty(ev, 'media', { value: list._media });
        } catch (e) {}
        list.dispatchEvent(ev);
    }
}
if (G.addEventListener)
    G.addEventListener('resize', checkMedia);

// ---- computed styles: read only ----

const ComputedProto = G.CSSStyleDeclaration && G.CSSStyleDeclaration.prototype;
const kLogical = { 'inline-start': 'left', 'inline-end': 'right', 'block-start': 'top', 'block-end': 'bottom' };
if (ComputedProto) {
    const refuse = function () {
        throw domError('A computed style is read-only.', 'NoModificationAllowedError');
    };
    for (const n of Object.getOwnPropertyNames(ComputedProto)) {
        const d = Object.getOwnPropertyDescriptor(ComputedProto, n);
        if (d && d.get && !d.set && d.configurable)
            rw(ComputedProto, n, d.get, refuse);
    }
    const nativeGet = ComputedProto.getPropertyValue;
    // The logical sides of a horizontal left-to-right box are its physical ones.
    hide(ComputedProto, 'getPropertyValue', function getPropertyValue(name) {
        const n = String(name).toLowerCase();
        const m = /^(border|margin|padding)-(inline|block)-(start|end)(-.*)?$/.exec(n);
        if (m)
            return nativeGet.call(this, `${m[1]}-${kLogical[m[2] + '-' + m[3]]}${m[4] || ''}`);
        return nativeGet.call(this, name);
    });
    for (const sh of Object.keys(kLogical))
        for (const part of ['color', 'style', 'width']) {
            const n = `border-${sh}-${part}`;
            for (const key of [n, camelOf(n)])
                if (!Object.getOwnPropertyDescriptor(ComputedProto, key))
                    rw(ComputedProto, key, function () {
                        return this.getPropertyValue(n);
                    }, refuse);
        }
    for (const n of ['box-shadow'])
        if (!Object.getOwnPropertyDescriptor(ComputedProto, camelOf(n)))
            rw(ComputedProto, camelOf(n), function () {
                return this.getPropertyValue(n);
            }, refuse);
    for (const alias of ['webkitTransition', 'webkitAnimation', 'webkitTransform'])
        if (!Object.getOwnPropertyDescriptor(ComputedProto, alias))
            rw(ComputedProto, alias, function () {
                return this.getPropertyValue(alias.slice(6).toLowerCase());
            }, refuse);
    hide(ComputedProto, 'setProperty', refuse);
    hide(ComputedProto, 'removeProperty', refuse);
    ro(ComputedProto, 'parentRule', () => null);
    const text = Object.getOwnPropertyDescriptor(ComputedProto, 'cssText');
    rw(ComputedProto, 'cssText', text && text.get ? text.get : () => '', refuse);
}

// A pseudo-element given as text ("::before", or any other text) is not the engine's: the element's own style is
// answered.
const nativeComputed = G.getComputedStyle;
if (nativeComputed)
    hide(G, 'getComputedStyle', function getComputedStyle(element, pseudo) {
        if (arguments.length > 1 && (pseudo === null || typeof pseudo !== 'object'))
            return nativeComputed.call(G, element);
        return nativeComputed.apply(G, arguments);
    });

// ---- the element style object ----

// The inline declarations as browsers write them back: read from the style attribute (which the engine writes
// after each script change), shorthands put together from their longhands.
const styleOwners = new WeakMap();
// The engine's own entries (corner radii by axis, base addresses) are left out.
function inlineOf(st) {
    const d = new Declarations((styleOwners.get(st) && styleOwners.get(st).getAttribute('style')) || '');
    d.list = d.list.filter(([n]) => !/radius-[xy]$|base-?url|^-tovri/.test(n));
    d.inline = true;
    return d;
}
let inlinePatched = false;
// One style object per element, as in browsers; indexed reads give the declarations' names. Methods run on the
// engine's object itself.
const styleViews = new WeakMap();
function inlineView(st) {
    const bound = new Map();
    return new Proxy(st, {
        get(t, k) {
            if (typeof k === 'string' && /^\d+$/.test(k)) {
                const d = inlineOf(t).list[+k];
                return d ? d[0] : undefined;
            }
            const v = Reflect.get(t, k, t);
            if (typeof v !== 'function')
                return v;
            let b = bound.get(k);
            if (!b || b.of !== v) {
                b = { of: v, fn: v.bind(t) };
                bound.set(k, b);
            }
            return b.fn;
        },
        set(t, k, v) {
            return Reflect.set(t, k, v, t);
        },
        has(t, k) {
            if (typeof k === 'string' && /^\d+$/.test(k))
                return +k < inlineOf(t).list.length;
            return Reflect.has(t, k);
        },
    });
}
function patchInline(proto) {
    inlinePatched = true;
    const nativeGet = proto.getPropertyValue;
    hide(proto, 'getPropertyValue', function getPropertyValue(name) {
        const n = String(name).toLowerCase();
        const mine = (kShorthands[n] || String(name).startsWith('--')) && styleOwners.has(this);
        return mine ? inlineOf(this).value(String(name).startsWith('--') ? String(name) : n) : nativeGet.call(this, name);
    });
    hide(proto, 'getPropertyPriority', function getPropertyPriority(name) {
        return styleOwners.has(this) ? inlineOf(this).priority(String(name)) : '';
    });
    // A shorthand goes with every longhand it sets; the value it had is answered.
    const nativeRemove = proto.removeProperty;
    hide(proto, 'removeProperty', function removeProperty(name) {
        const n = String(name).toLowerCase();
        if (!kShorthands[n] || !styleOwners.has(this))
            return nativeRemove.call(this, name);
        const old = inlineOf(this).value(n);
        nativeRemove.call(this, n);
        for (const l of kShorthands[n])
            nativeRemove.call(this, l);
        return old;
    });
    hide(proto, 'item', function item(i) {
        if (!styleOwners.has(this))
            return '';
        const d = inlineOf(this).list[i >>> 0];
        return d ? d[0] : '';
    });
    ro(proto, 'length', function () {
        return styleOwners.has(this) ? inlineOf(this).list.length : 0;
    });
    proto[Symbol.iterator] = function* () {
        if (styleOwners.has(this))
            for (const d of inlineOf(this).list)
                yield d[0];
    };
    // A name the engine does not know or a value it does not take writes nothing; null is the empty text.
    const known = n => n.startsWith('--') || !!kShorthands[n] || n in proto || kReadable(n);
    const nativeSet = proto.setProperty;
    hide(proto, 'setProperty', function setProperty(name, value, priority) {
        needTwo(arguments.length);
        const n = String(name);
        const low = n.startsWith('--') ? n : n.toLowerCase();
        const v = value === null ? '' : String(value);
        if (!known(low))
            return;
        if (trim(v) !== '' && !kShorthands[low] && !valueTaken(low, collapse(v)))
            return;
        const important = priority !== undefined && priority !== null && String(priority) !== '';
        // A normal declaration replaces an important one.
        if (!important && styleOwners.has(this) && inlineOf(this).priority(low) === 'important')
            this.removeProperty(low);
        nativeSet.call(this, name, v, priority);
        if (kShorthands[low] && kWide.test(trim(v)))
            for (const l of kShorthands[low])
                nativeSet.call(this, l, trim(v), priority);
    });
    for (const n of Object.getOwnPropertyNames(proto)) {
        const d = Object.getOwnPropertyDescriptor(proto, n);
        if (!d.set || !d.configurable || n === 'cssText' || n === 'css-text')
            continue;
        const dashed = n.includes('-') ? n : n.replace(/[A-Z]/g, c => '-' + c.toLowerCase());
        rw(proto, n, d.get, function (v) {
            v = v === null ? '' : String(v);
            if (trim(v) !== '' && !kShorthands[dashed] && !valueTaken(dashed, collapse(v)))
                return;
            if (styleOwners.has(this) && inlineOf(this).priority(dashed) === 'important')
                this.removeProperty(dashed);
            d.set.call(this, v);
        });
    }
    const text = Object.getOwnPropertyDescriptor(proto, 'cssText');
    // What is written is read as a declaration block first: what the engine cannot read is left out.
    if (text)
        rw(proto, 'cssText', function () {
            return styleOwners.has(this) ? inlineOf(this).text() : text.get.call(this);
        }, function (v) {
            text.set.call(this, new Declarations(v === null ? '' : String(v)).text());
        });
    for (const n of Object.keys(kShorthands)) {
        const getter = function () {
            return styleOwners.has(this) ? inlineOf(this).value(n) : '';
        };
        for (const key of new Set([n, camelOf(n)])) {
            const d = Object.getOwnPropertyDescriptor(proto, key);
            const setter = d && d.set ? d.set : function (v) {
                this.setProperty(n, v);
            };
            rw(proto, key, getter, setter);
        }
    }
}
for (const proto of [G.H5ElementTag.prototype, G.SVGElement && G.SVGElement.prototype]) {
    const d = proto && Object.getOwnPropertyDescriptor(proto, 'style');
    if (!d || !d.get)
        continue;
    rw(proto, 'style', function () {
        const kept = styleViews.get(this);
        if (kept)
            return kept;
        const st = d.get.call(this);
        if (!st || typeof st !== 'object')
            return st;
        if (!inlinePatched)
            patchInline(Object.getPrototypeOf(st));
        styleOwners.set(st, this);
        const view = inlineView(st);
        styleViews.set(this, view);
        return view;
    }, d.set);
}
