// The built-in prelude of every page: the web built-ins that are written in script over the engine's natives
// (performance, requestIdleCallback, structuredClone, crypto, the console's extra methods, TextEncoder and
// TextDecoder, Intl and the locale methods of the language's classes, fetch and its classes).
const N = globalThis.__twNative;
delete globalThis.__twNative;
// The window's reader of local files for fetch (absent outside a window).
const pageFile = globalThis.__twPageFile;
delete globalThis.__twPageFile;
const G = globalThis;

function define(obj, name, value) {
    Object.defineProperty(obj, name, { value, writable: true, configurable: true, enumerable: false });
}

function getter(obj, name, get) {
    Object.defineProperty(obj, name, { get, configurable: true, enumerable: true });
}

const kCodes = {
    IndexSizeError: 1, HierarchyRequestError: 3, InvalidCharacterError: 5, NotFoundError: 8, NotSupportedError: 9,
    InvalidStateError: 11, SyntaxError: 12, InvalidAccessError: 15, TypeMismatchError: 17, SecurityError: 18,
    NetworkError: 19, AbortError: 20, TimeoutError: 23, QuotaExceededError: 22, DataCloneError: 25,
};

// A DOMException when the page has the class, else an Error with the same name, message and code.
function domError(message, name) {
    if (typeof G.DOMException === 'function')
        return new G.DOMException(message, name);
    const e = new Error(message);
    e.name = name;
    e.code = kCodes[name] || 0;
    return e;
}

function isObject(v) {
    return (typeof v === 'object' && v !== null) || typeof v === 'function';
}

// ---- performance and idle callbacks ----

const perfEntries = [];

class PerformanceEntry {
    constructor(name, entryType, startTime, duration, detail) {
        this.name = name;
        this.entryType = entryType;
        this.startTime = startTime;
        this.duration = duration;
        if (entryType === 'mark' || entryType === 'measure')
            this.detail = detail === undefined ? null : structuredClone(detail);
    }
    toJSON() {
        return { name: this.name, entryType: this.entryType, startTime: this.startTime, duration: this.duration };
    }
}

function markTime(name, what) {
    if (typeof name === 'number')
        return name;
    for (let i = perfEntries.length - 1; i >= 0; --i)
        if (perfEntries[i].entryType === 'mark' && perfEntries[i].name === name)
            return perfEntries[i].startTime;
    throw domError(`Failed to execute '${what}' on 'Performance': The mark '${name}' does not exist.`, 'SyntaxError');
}

const performance = {
    now() {
        return N.now();
    },
    mark(name, options) {
        if (arguments.length < 1)
            throw new TypeError("Failed to execute 'mark' on 'Performance': 1 argument required, but only 0 present.");
        const start = options && options.startTime !== undefined ? Number(options.startTime) : N.now();
        if (start < 0)
            throw new TypeError("Failed to execute 'mark' on 'Performance': 'startTime' cannot be negative.");
        const e = new PerformanceEntry(String(name), 'mark', start, 0, options ? options.detail : undefined);
        perfEntries.push(e);
        return e;
    },
    measure(name, startOrOptions, endMark) {
        name = String(name);
        let start = 0, end, detail;
        if (isObject(startOrOptions)) {
            const o = startOrOptions;
            detail = o.detail;
            if (o.start !== undefined)
                start = markTime(o.start, 'measure');
            if (o.end !== undefined)
                end = markTime(o.end, 'measure');
            if (o.duration !== undefined) {
                if (o.end === undefined)
                    end = start + Number(o.duration);
                else if (o.start === undefined)
                    start = end - Number(o.duration);
            }
        } else if (startOrOptions !== undefined) {
            start = markTime(String(startOrOptions), 'measure');
        }
        if (endMark !== undefined)
            end = markTime(String(endMark), 'measure');
        if (end === undefined)
            end = N.now();
        const e = new PerformanceEntry(name, 'measure', start, end - start, detail);
        perfEntries.push(e);
        return e;
    },
    getEntries() {
        return perfEntries.slice().sort((a, b) => a.startTime - b.startTime);
    },
    getEntriesByType(type) {
        return performance.getEntries().filter((e) => e.entryType === String(type));
    },
    getEntriesByName(name, type) {
        return performance
            .getEntries()
            .filter((e) => e.name === String(name) && (type === undefined || e.entryType === String(type)));
    },
    clearMarks(name) {
        clearEntries('mark', name);
    },
    clearMeasures(name) {
        clearEntries('measure', name);
    },
    toJSON() {
        return { timeOrigin: performance.timeOrigin };
    },
};
getter(performance, 'timeOrigin', () => N.timeOrigin());

function clearEntries(type, name) {
    for (let i = perfEntries.length - 1; i >= 0; --i)
        if (perfEntries[i].entryType === type && (name === undefined || perfEntries[i].name === String(name)))
            perfEntries.splice(i, 1);
}

define(G, 'performance', performance);
define(G, 'PerformanceEntry', PerformanceEntry);

const idleTimers = new Map();
let idleId = 0;
define(G, 'requestIdleCallback', function requestIdleCallback(callback, options) {
    if (typeof callback !== 'function')
        throw new TypeError("Failed to execute 'requestIdleCallback' on 'Window': parameter 1 is not of type 'Function'.");
    const id = ++idleId;
    const timer = G.setTimeout(() => {
        idleTimers.delete(id);
        const deadline = N.now() + 50;
        callback({
            didTimeout: false,
            timeRemaining() {
                return Math.max(0, deadline - N.now());
            },
        });
    }, 1);
    idleTimers.set(id, timer);
    return id;
});
define(G, 'cancelIdleCallback', function cancelIdleCallback(id) {
    const timer = idleTimers.get(id);
    if (timer !== undefined) {
        G.clearTimeout(timer);
        idleTimers.delete(id);
    }
});

// ---- structuredClone ----

const typedArrays = [Int8Array, Uint8Array, Uint8ClampedArray, Int16Array, Uint16Array, Int32Array, Uint32Array,
    Float32Array, Float64Array, BigInt64Array, BigUint64Array];

function cloneError(what) {
    return domError(`Failed to execute 'structuredClone' on 'Window': ${what} could not be cloned.`, 'DataCloneError');
}

function cloneValue(v, memory) {
    if (typeof v === 'symbol')
        throw cloneError(String(v));
    if (typeof v === 'function')
        throw cloneError(String(v).slice(0, 40));
    if (!isObject(v))
        return v;
    if (memory.has(v))
        return memory.get(v);
    let out;
    const tag = Object.prototype.toString.call(v);
    if (v instanceof Boolean || tag === '[object Boolean]')
        out = Object(Boolean.prototype.valueOf.call(v));
    else if (tag === '[object Number]')
        out = Object(Number.prototype.valueOf.call(v));
    else if (tag === '[object String]')
        out = Object(String.prototype.valueOf.call(v));
    else if (tag === '[object BigInt]')
        out = Object(BigInt.prototype.valueOf.call(v));
    else if (v instanceof Date)
        out = new Date(v.getTime());
    else if (v instanceof RegExp)
        out = new RegExp(v.source, v.flags);
    else if (v instanceof ArrayBuffer)
        out = v.slice(0);
    else if (ArrayBuffer.isView(v)) {
        const buffer = cloneValue(v.buffer, memory);
        if (v instanceof DataView)
            out = new DataView(buffer, v.byteOffset, v.byteLength);
        else
            out = new v.constructor(buffer, v.byteOffset, v.length);
    } else if (v instanceof Blob) {
        out = v.slice(0, v.size, v.type);
        if (v instanceof File)
            out = new File([out], v.name, { type: v.type, lastModified: v.lastModified });
    } else if (v instanceof Error) {
        const names = ['EvalError', 'RangeError', 'ReferenceError', 'SyntaxError', 'TypeError', 'URIError'];
        const C = names.includes(v.name) ? G[v.name] : Error;
        out = new C(v.message);
        memory.set(v, out);
        if ('stack' in v)
            Object.defineProperty(out, 'stack', { value: v.stack, writable: true, configurable: true });
        if (Object.prototype.hasOwnProperty.call(v, 'cause'))
            out.cause = cloneValue(v.cause, memory);
        return out;
    } else if (v instanceof Map) {
        out = new Map();
        memory.set(v, out);
        for (const [k, x] of v)
            out.set(cloneValue(k, memory), cloneValue(x, memory));
        return out;
    } else if (v instanceof Set) {
        out = new Set();
        memory.set(v, out);
        for (const k of v)
            out.add(cloneValue(k, memory));
        return out;
    } else if (Array.isArray(v)) {
        out = new Array(v.length);
        memory.set(v, out);
        for (const k of Object.keys(v))
            out[k] = cloneValue(v[k], memory);
        return out;
    } else if (v instanceof WeakMap || v instanceof WeakSet || v instanceof Promise ||
               (typeof WeakRef === 'function' && v instanceof WeakRef) || '__name' in v) {
        throw cloneError(tag === '[object Object]' && '__name' in v ? String(v.__name) : tag);
    } else {
        out = {};
        memory.set(v, out);
        for (const k of Object.keys(v))
            out[k] = cloneValue(v[k], memory);
        return out;
    }
    memory.set(v, out);
    return out;
}

function structuredClone(value, options) {
    if (arguments.length < 1)
        throw new TypeError("Failed to execute 'structuredClone' on 'Window': 1 argument required, but only 0 present.");
    return cloneValue(value, new Map());
}
define(G, 'structuredClone', structuredClone);

// window.postMessage of a value other than a text: a structured clone of it, sent to this window's own "message"
// listeners as a MessageEvent on a later task (a text goes the host's way, as before). A targetOrigin other than
// "*", "/" or the page's own origin sends nothing.
const nativePostMessage = G.postMessage;
function pageOrigin() {
    try {
        const origin = new G.URL(String(G.location.href)).origin;
        return origin === 'null' && /^file:/i.test(String(G.location.href)) ? 'file://' : origin;
    } catch (e) {
        return '';
    }
}
function postMessage(message, targetOrigin = undefined, transfer = undefined) {
    if (arguments.length < 1)
        throw new TypeError("Failed to execute 'postMessage' on 'Window': 1 argument required, but only 0 present.");
    if (typeof message === 'string')
        return nativePostMessage.call(G, message);
    if (isObject(targetOrigin))
        targetOrigin = targetOrigin.targetOrigin;
    let data;
    try {
        data = cloneValue(message, new Map());
    } catch (e) {
        throw domError(String(e.message).replace("'structuredClone'", "'postMessage'"), 'DataCloneError');
    }
    const origin = pageOrigin();
    const target = targetOrigin === undefined ? '/' : String(targetOrigin);
    if (target !== '*' && target !== '/') {
        let wanted;
        try {
            wanted = new G.URL(target).origin;
        } catch (e) {
            throw domError(`Failed to execute 'postMessage' on 'Window': Invalid target origin '${target}' in a call to 'postMessage'.`, 'SyntaxError');
        }
        if (wanted !== origin)
            return;
    }
    G.setTimeout(() => {
        G.dispatchEvent(new G.MessageEvent('message', { data, origin, source: G }));
    }, 0);
}
if (typeof nativePostMessage === 'function')
    define(G, 'postMessage', postMessage);

// ---- crypto ----

const crypto = {
    getRandomValues(array) {
        const integer = [Int8Array, Uint8Array, Uint8ClampedArray, Int16Array, Uint16Array, Int32Array, Uint32Array,
            BigInt64Array, BigUint64Array];
        if (!integer.some((C) => array instanceof C))
            throw domError("Failed to execute 'getRandomValues' on 'Crypto': The provided ArrayBufferView is of type " +
                           `'${array && array.constructor ? array.constructor.name : typeof array}', which is not an ` +
                           'integer array type.', 'TypeMismatchError');
        if (array.byteLength > 65536)
            throw domError("Failed to execute 'getRandomValues' on 'Crypto': The ArrayBufferView's byte length " +
                           `(${array.byteLength}) exceeds the number of bytes of entropy available via this API (65536).`,
                           'QuotaExceededError');
        const bytes = new Uint8Array(N.randomBytes(array.byteLength));
        new Uint8Array(array.buffer, array.byteOffset, array.byteLength).set(bytes);
        return array;
    },
    randomUUID() {
        const b = new Uint8Array(N.randomBytes(16));
        b[6] = (b[6] & 0x0f) | 0x40;
        b[8] = (b[8] & 0x3f) | 0x80;
        const h = Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('');
        return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
    },
};
define(G, 'crypto', crypto);

// ---- console ----

const console = G.console;
if (console) {
    const counts = new Map();
    const timers = new Map();
    const label = (l) => (l === undefined ? 'default' : String(l));
    define(console, 'count', function count(l) {
        const k = label(l);
        const n = (counts.get(k) || 0) + 1;
        counts.set(k, n);
        console.info(`${k}: ${n}`);
    });
    define(console, 'countReset', function countReset(l) {
        const k = label(l);
        if (counts.has(k))
            counts.set(k, 0);
        else
            console.warn(`Count for '${k}' does not exist`);
    });
    define(console, 'time', function time(l) {
        const k = label(l);
        if (timers.has(k))
            console.warn(`Timer '${k}' already exists`);
        else
            timers.set(k, N.now());
    });
    const elapsed = (k, end, rest) => {
        if (!timers.has(k)) {
            console.warn(`Timer '${k}' does not exist`);
            return;
        }
        const ms = N.now() - timers.get(k);
        if (end)
            timers.delete(k);
        console.info(`${k}: ${ms} ms`, ...rest);
    };
    define(console, 'timeLog', function timeLog(l, ...rest) {
        elapsed(label(l), false, rest);
    });
    define(console, 'timeEnd', function timeEnd(l) {
        elapsed(label(l), true, []);
    });
    define(console, 'group', function group(...args) {
        if (args.length)
            console.log(...args);
        N.consoleGroup(1);
    });
    define(console, 'groupCollapsed', function groupCollapsed(...args) {
        if (args.length)
            console.log(...args);
        N.consoleGroup(1);
    });
    define(console, 'groupEnd', function groupEnd() {
        N.consoleGroup(-1);
    });
    define(console, 'dir', function dir(v) {
        let text;
        try {
            text = isObject(v) && typeof v !== 'function' ? JSON.stringify(v) : String(v);
        } catch (e) {
            text = String(v);
        }
        console.log(text === undefined ? String(v) : text);
    });
    define(console, 'table', function table(data, columns) {
        if (!isObject(data)) {
            console.log(data);
            return;
        }
        const rows = [];
        const keys = [];
        let values = false;
        const cell = (x) => {
            if (typeof x === 'string')
                return `'${x}'`;
            if (isObject(x))
                return Array.isArray(x) ? `Array(${x.length})` : 'Object';
            return String(x);
        };
        const entries = data instanceof Map ? Array.from(data.entries()) : Object.entries(data);
        for (const [index, row] of entries) {
            const r = { '(index)': String(index) };
            if (isObject(row)) {
                for (const k of Object.keys(row)) {
                    if (columns && !columns.includes(k))
                        continue;
                    if (!keys.includes(k))
                        keys.push(k);
                    r[k] = cell(row[k]);
                }
            } else {
                r.Value = cell(row);
                values = true;
            }
            rows.push(r);
        }
        const head = ['(index)', ...(columns ? columns.map(String) : keys), ...(values ? ['Value'] : [])];
        const widths = head.map((h) => Math.max(h.length, ...rows.map((r) => (r[h] === undefined ? 0 : r[h].length))));
        const line = (cells) => '| ' + cells.map((c, i) => c.padEnd(widths[i])).join(' | ') + ' |';
        console.log(line(head));
        console.log('|' + widths.map((w) => '-'.repeat(w + 2)).join('|') + '|');
        for (const r of rows)
            console.log(line(head.map((h) => (r[h] === undefined ? '' : r[h]))));
    });
}

// ---- TextEncoder and TextDecoder ----

// The standard's encodings: name, the ICU converter that decodes it, and its labels.
const kEncodings = [
    ['utf-8', 'UTF-8', 'unicode-1-1-utf-8 unicode11utf8 unicode20utf8 utf-8 utf8 x-unicode20utf8'],
    ['ibm866', 'IBM866', '866 cp866 csibm866 ibm866'],
    ['iso-8859-2', 'ISO-8859-2', 'csisolatin2 iso-8859-2 iso-ir-101 iso8859-2 iso88592 iso_8859-2 iso_8859-2:1987 l2 latin2'],
    ['iso-8859-3', 'ISO-8859-3', 'csisolatin3 iso-8859-3 iso-ir-109 iso8859-3 iso88593 iso_8859-3 iso_8859-3:1988 l3 latin3'],
    ['iso-8859-4', 'ISO-8859-4', 'csisolatin4 iso-8859-4 iso-ir-110 iso8859-4 iso88594 iso_8859-4 iso_8859-4:1988 l4 latin4'],
    ['iso-8859-5', 'ISO-8859-5', 'csisolatincyrillic cyrillic iso-8859-5 iso-ir-144 iso8859-5 iso88595 iso_8859-5 iso_8859-5:1988'],
    ['iso-8859-6', 'ISO-8859-6', 'arabic asmo-708 csiso88596e csiso88596i csisolatinarabic ecma-114 iso-8859-6 iso-8859-6-e ' +
        'iso-8859-6-i iso-ir-127 iso8859-6 iso88596 iso_8859-6 iso_8859-6:1987'],
    ['iso-8859-7', 'ISO-8859-7', 'csisolatingreek ecma-118 elot_928 greek greek8 iso-8859-7 iso-ir-126 iso8859-7 iso88597 ' +
        'iso_8859-7 iso_8859-7:1987 sun_eu_greek'],
    ['iso-8859-8', 'ISO-8859-8', 'csiso88598e csisolatinhebrew hebrew iso-8859-8 iso-8859-8-e iso-ir-138 iso8859-8 iso88598 ' +
        'iso_8859-8 iso_8859-8:1988 visual'],
    ['iso-8859-8-i', 'ISO-8859-8', 'csiso88598i iso-8859-8-i logical'],
    ['iso-8859-10', 'ISO-8859-10', 'csisolatin6 iso-8859-10 iso-ir-157 iso8859-10 iso885910 l6 latin6'],
    ['iso-8859-13', 'ISO-8859-13', 'iso-8859-13 iso8859-13 iso885913'],
    ['iso-8859-14', 'ISO-8859-14', 'iso-8859-14 iso8859-14 iso885914'],
    ['iso-8859-15', 'ISO-8859-15', 'csisolatin9 iso-8859-15 iso8859-15 iso885915 iso_8859-15 l9'],
    ['iso-8859-16', 'ISO-8859-16', 'iso-8859-16'],
    ['koi8-r', 'KOI8-R', 'cskoi8r koi koi8 koi8-r koi8_r'],
    ['koi8-u', 'KOI8-U', 'koi8-ru koi8-u'],
    ['macintosh', 'macintosh', 'csmacintosh mac macintosh x-mac-roman'],
    ['windows-874', 'windows-874', 'dos-874 iso-8859-11 iso8859-11 iso885911 tis-620 windows-874'],
    ['windows-1250', 'windows-1250', 'cp1250 windows-1250 x-cp1250'],
    ['windows-1251', 'windows-1251', 'cp1251 windows-1251 x-cp1251'],
    ['windows-1252', 'windows-1252', 'ansi_x3.4-1968 ascii cp1252 cp819 csisolatin1 ibm819 iso-8859-1 iso-ir-100 iso8859-1 ' +
        'iso88591 iso_8859-1 iso_8859-1:1987 l1 latin1 us-ascii windows-1252 x-cp1252'],
    ['windows-1253', 'windows-1253', 'cp1253 windows-1253 x-cp1253'],
    ['windows-1254', 'windows-1254', 'cp1254 csisolatin5 iso-8859-9 iso-ir-148 iso8859-9 iso88599 iso_8859-9 iso_8859-9:1989 ' +
        'l5 latin5 windows-1254 x-cp1254'],
    ['windows-1255', 'windows-1255', 'cp1255 windows-1255 x-cp1255'],
    ['windows-1256', 'windows-1256', 'cp1256 windows-1256 x-cp1256'],
    ['windows-1257', 'windows-1257', 'cp1257 windows-1257 x-cp1257'],
    ['windows-1258', 'windows-1258', 'cp1258 windows-1258 x-cp1258'],
    ['x-mac-cyrillic', 'x-mac-cyrillic', 'x-mac-cyrillic x-mac-ukrainian'],
    ['gbk', 'GB18030', 'chinese csgb2312 csiso58gb231280 gb2312 gb_2312 gb_2312-80 gbk iso-ir-58 x-gbk'],
    ['gb18030', 'GB18030', 'gb18030'],
    ['big5', 'Big5-HKSCS', 'big5 big5-hkscs cn-big5 csbig5 x-x-big5'],
    ['euc-jp', 'EUC-JP', 'cseucpkdfmtjapanese euc-jp x-euc-jp'],
    ['iso-2022-jp', 'ISO_2022,locale=ja,version=0', 'csiso2022jp iso-2022-jp'],
    ['shift_jis', 'windows-31j', 'csshiftjis ms932 ms_kanji shift-jis shift_jis sjis windows-31j x-sjis'],
    ['euc-kr', 'windows-949', 'cseuckr csksc56011987 euc-kr iso-ir-149 korean ks_c_5601-1987 ks_c_5601-1989 ksc5601 ' +
        'ksc_5601 windows-949'],
    ['replacement', '', 'csiso2022kr hz-gb-2312 iso-2022-cn iso-2022-cn-ext iso-2022-kr replacement'],
    ['utf-16be', 'UTF-16BE', 'unicodefffe utf-16be'],
    ['utf-16le', 'UTF-16LE', 'csunicode iso-10646-ucs-2 ucs-2 unicode unicodefeff utf-16 utf-16le'],
    ['x-user-defined', '', 'x-user-defined'],
];
// Single-byte encodings that ICU's converters lack or map otherwise: bytes 0x80 to 0xFF, U+0000 for a byte that
// has no character.
const kByteTables = {
    'iso-8859-16':
        '\u0080\u0081\u0082\u0083\u0084\u0085\u0086\u0087\u0088\u0089\u008a\u008b\u008c\u008d\u008e\u008f' +
        '\u0090\u0091\u0092\u0093\u0094\u0095\u0096\u0097\u0098\u0099\u009a\u009b\u009c\u009d\u009e\u009f' +
        '\u00a0\u0104\u0105\u0141\u20ac\u201e\u0160\u00a7\u0161\u00a9\u0218\u00ab\u0179\u00ad\u017a\u017b' +
        '\u00b0\u00b1\u010c\u0142\u017d\u201d\u00b6\u00b7\u017e\u010d\u0219\u00bb\u0152\u0153\u0178\u017c' +
        '\u00c0\u00c1\u00c2\u0102\u00c4\u0106\u00c6\u00c7\u00c8\u00c9\u00ca\u00cb\u00cc\u00cd\u00ce\u00cf' +
        '\u0110\u0143\u00d2\u00d3\u00d4\u0150\u00d6\u015a\u0170\u00d9\u00da\u00db\u00dc\u0118\u021a\u00df' +
        '\u00e0\u00e1\u00e2\u0103\u00e4\u0107\u00e6\u00e7\u00e8\u00e9\u00ea\u00eb\u00ec\u00ed\u00ee\u00ef' +
        '\u0111\u0144\u00f2\u00f3\u00f4\u0151\u00f6\u015b\u0171\u00f9\u00fa\u00fb\u00fc\u0119\u021b\u00ff',
    'windows-874':
        '\u20ac\u0081\u0082\u0083\u0084\u2026\u0086\u0087\u0088\u0089\u008a\u008b\u008c\u008d\u008e\u008f' +
        '\u0090\u2018\u2019\u201c\u201d\u2022\u2013\u2014\u0098\u0099\u009a\u009b\u009c\u009d\u009e\u009f' +
        '\u00a0\u0e01\u0e02\u0e03\u0e04\u0e05\u0e06\u0e07\u0e08\u0e09\u0e0a\u0e0b\u0e0c\u0e0d\u0e0e\u0e0f' +
        '\u0e10\u0e11\u0e12\u0e13\u0e14\u0e15\u0e16\u0e17\u0e18\u0e19\u0e1a\u0e1b\u0e1c\u0e1d\u0e1e\u0e1f' +
        '\u0e20\u0e21\u0e22\u0e23\u0e24\u0e25\u0e26\u0e27\u0e28\u0e29\u0e2a\u0e2b\u0e2c\u0e2d\u0e2e\u0e2f' +
        '\u0e30\u0e31\u0e32\u0e33\u0e34\u0e35\u0e36\u0e37\u0e38\u0e39\u0e3a\u0000\u0000\u0000\u0000\u0e3f' +
        '\u0e40\u0e41\u0e42\u0e43\u0e44\u0e45\u0e46\u0e47\u0e48\u0e49\u0e4a\u0e4b\u0e4c\u0e4d\u0e4e\u0e4f' +
        '\u0e50\u0e51\u0e52\u0e53\u0e54\u0e55\u0e56\u0e57\u0e58\u0e59\u0e5a\u0e5b\u0000\u0000\u0000\u0000',
    'windows-1253':
        '\u20ac\u0081\u201a\u0192\u201e\u2026\u2020\u2021\u0088\u2030\u008a\u2039\u008c\u008d\u008e\u008f' +
        '\u0090\u2018\u2019\u201c\u201d\u2022\u2013\u2014\u0098\u2122\u009a\u203a\u009c\u009d\u009e\u009f' +
        '\u00a0\u0385\u0386\u00a3\u00a4\u00a5\u00a6\u00a7\u00a8\u00a9\u0000\u00ab\u00ac\u00ad\u00ae\u2015' +
        '\u00b0\u00b1\u00b2\u00b3\u0384\u00b5\u00b6\u00b7\u0388\u0389\u038a\u00bb\u038c\u00bd\u038e\u038f' +
        '\u0390\u0391\u0392\u0393\u0394\u0395\u0396\u0397\u0398\u0399\u039a\u039b\u039c\u039d\u039e\u039f' +
        '\u03a0\u03a1\u0000\u03a3\u03a4\u03a5\u03a6\u03a7\u03a8\u03a9\u03aa\u03ab\u03ac\u03ad\u03ae\u03af' +
        '\u03b0\u03b1\u03b2\u03b3\u03b4\u03b5\u03b6\u03b7\u03b8\u03b9\u03ba\u03bb\u03bc\u03bd\u03be\u03bf' +
        '\u03c0\u03c1\u03c2\u03c3\u03c4\u03c5\u03c6\u03c7\u03c8\u03c9\u03ca\u03cb\u03cc\u03cd\u03ce\u0000',
    'windows-1255':
        '\u20ac\u0081\u201a\u0192\u201e\u2026\u2020\u2021\u02c6\u2030\u008a\u2039\u008c\u008d\u008e\u008f' +
        '\u0090\u2018\u2019\u201c\u201d\u2022\u2013\u2014\u02dc\u2122\u009a\u203a\u009c\u009d\u009e\u009f' +
        '\u00a0\u00a1\u00a2\u00a3\u20aa\u00a5\u00a6\u00a7\u00a8\u00a9\u00d7\u00ab\u00ac\u00ad\u00ae\u00af' +
        '\u00b0\u00b1\u00b2\u00b3\u00b4\u00b5\u00b6\u00b7\u00b8\u00b9\u00f7\u00bb\u00bc\u00bd\u00be\u00bf' +
        '\u05b0\u05b1\u05b2\u05b3\u05b4\u05b5\u05b6\u05b7\u05b8\u05b9\u05ba\u05bb\u05bc\u05bd\u05be\u05bf' +
        '\u05c0\u05c1\u05c2\u05c3\u05f0\u05f1\u05f2\u05f3\u05f4\u0000\u0000\u0000\u0000\u0000\u0000\u0000' +
        '\u05d0\u05d1\u05d2\u05d3\u05d4\u05d5\u05d6\u05d7\u05d8\u05d9\u05da\u05db\u05dc\u05dd\u05de\u05df' +
        '\u05e0\u05e1\u05e2\u05e3\u05e4\u05e5\u05e6\u05e7\u05e8\u05e9\u05ea\u0000\u0000\u200e\u200f\u0000',
};
for (const e of kEncodings)
    if (kByteTables[e[0]])
        e[1] = '';
const encodingByLabel = new Map();
for (const [name, icu, labels] of kEncodings)
    for (const label of labels.split(' '))
        encodingByLabel.set(label, { name, icu });

function encodingOf(label) {
    return encodingByLabel.get(String(label).replace(/^[\t\n\f\r ]+|[\t\n\f\r ]+$/g, '').toLowerCase());
}

function wellFormed(s) {
    return typeof s.toWellFormed === 'function' ? s.toWellFormed()
        : s.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, '\uFFFD');
}

function bufferSource(input, what) {
    if (input instanceof ArrayBuffer || (typeof SharedArrayBuffer === 'function' && input instanceof SharedArrayBuffer))
        return new Uint8Array(input);
    if (ArrayBuffer.isView(input))
        return new Uint8Array(input.buffer, input.byteOffset, input.byteLength);
    throw new TypeError(`Failed to execute '${what}': The provided value is not of type '(ArrayBuffer or ArrayBufferView)'.`);
}

class TextEncoder {
    get encoding() {
        return 'utf-8';
    }
    encode(input = '') {
        return new Uint8Array(N.encodeUtf8(wellFormed(String(input))));
    }
    encodeInto(source, destination) {
        if (!(destination instanceof Uint8Array))
            throw new TypeError("Failed to execute 'encodeInto' on 'TextEncoder': parameter 2 is not of type 'Uint8Array'.");
        const s = String(source);
        let read = 0, written = 0;
        const room = destination.length;
        for (let i = 0; i < s.length;) {
            let c = s.charCodeAt(i);
            let units = 1;
            if (c >= 0xd800 && c <= 0xdbff && i + 1 < s.length) {
                const d = s.charCodeAt(i + 1);
                if (d >= 0xdc00 && d <= 0xdfff) {
                    c = 0x10000 + ((c - 0xd800) << 10) + (d - 0xdc00);
                    units = 2;
                }
            }
            if (c >= 0xd800 && c <= 0xdfff)
                c = 0xfffd;
            const n = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
            if (written + n > room)
                break;
            if (n === 1) {
                destination[written] = c;
            } else if (n === 2) {
                destination[written] = 0xc0 | (c >> 6);
                destination[written + 1] = 0x80 | (c & 0x3f);
            } else if (n === 3) {
                destination[written] = 0xe0 | (c >> 12);
                destination[written + 1] = 0x80 | ((c >> 6) & 0x3f);
                destination[written + 2] = 0x80 | (c & 0x3f);
            } else {
                destination[written] = 0xf0 | (c >> 18);
                destination[written + 1] = 0x80 | ((c >> 12) & 0x3f);
                destination[written + 2] = 0x80 | ((c >> 6) & 0x3f);
                destination[written + 3] = 0x80 | (c & 0x3f);
            }
            written += n;
            read += units;
            i += units;
        }
        return { read, written };
    }
}

class TextDecoder {
    #encoding;
    #fatal;
    #ignoreBOM;
    #state = null;
    #bomSeen = false;
    constructor(label = 'utf-8', options = undefined) {
        const e = encodingOf(label);
        if (!e || e.name === 'replacement')
            throw new RangeError(`Failed to construct 'TextDecoder': The encoding label provided ('${label}') is invalid.`);
        if (options !== undefined && options !== null && !isObject(options))
            throw new TypeError("Failed to construct 'TextDecoder': The provided value is not of type 'TextDecoderOptions'.");
        this.#encoding = e;
        this.#fatal = !!(options && options.fatal);
        this.#ignoreBOM = !!(options && options.ignoreBOM);
    }
    get encoding() {
        return this.#encoding.name;
    }
    get fatal() {
        return this.#fatal;
    }
    get ignoreBOM() {
        return this.#ignoreBOM;
    }
    decode(input = undefined, options = undefined) {
        const bytes = input === undefined ? new Uint8Array(0) : bufferSource(input, "decode' on 'TextDecoder");
        const stream = !!(options && options.stream);
        const e = this.#encoding;
        let text;
        if (e.name === 'x-user-defined') {
            text = '';
            for (const b of bytes)
                text += String.fromCharCode(b < 0x80 ? b : 0xf780 + b - 0x80);
        } else if (kByteTables[e.name]) {
            const table = kByteTables[e.name];
            const units = new Array(bytes.length);
            for (let i = 0; i < bytes.length; ++i) {
                const b = bytes[i];
                let c = b < 0x80 ? b : table.charCodeAt(b - 0x80);
                if (c === 0 && b !== 0) {
                    if (this.#fatal)
                        throw new TypeError("Failed to execute 'decode' on 'TextDecoder': The encoded data was not valid.");
                    c = 0xfffd;
                }
                units[i] = c;
            }
            text = '';
            for (let i = 0; i < units.length; i += 8192)
                text += String.fromCharCode.apply(null, units.slice(i, i + 8192));
        } else {
            if (!this.#state)
                this.#state = N.decoderNew(e.icu);
            if (!this.#state)
                throw new RangeError(`The encoding '${e.name}' is not supported.`);
            try {
                text = N.decode(this.#state, bytes, this.#fatal, !stream);
            } catch (err) {
                this.#bomSeen = false;
                throw err;
            }
        }
        if (!this.#ignoreBOM && !this.#bomSeen && text.length &&
            (e.name === 'utf-8' || e.name === 'utf-16le' || e.name === 'utf-16be')) {
            this.#bomSeen = true;
            if (text.charCodeAt(0) === 0xfeff)
                text = text.slice(1);
        }
        if (!stream)
            this.#bomSeen = false;
        return text;
    }
}
define(G, 'TextEncoder', TextEncoder);
define(G, 'TextDecoder', TextDecoder);

// ---- Intl ----

const available = new Set(N.availableLocales().map((t) => t.toLowerCase()));

function canonicalTag(tag) {
    return N.localeTag(tag, 'canonical');
}

function canonicalizeLocaleList(locales) {
    if (locales === undefined)
        return [];
    const seen = [];
    const list = typeof locales === 'string' || locales instanceof Locale ? [locales] : Object(locales);
    const len = Math.min(Math.max(0, Math.floor(Number(list.length)) || 0), 2 ** 32 - 1);
    for (let k = 0; k < len; ++k) {
        if (!(k in list))
            continue;
        const v = list[k];
        if (typeof v !== 'string' && !isObject(v))
            throw new TypeError('Language ID should be string or object.');
        const tag = canonicalTag(v instanceof Locale ? v.toString() : String(v));
        if (!seen.includes(tag))
            seen.push(tag);
    }
    return seen;
}

function withoutExtensions(tag) {
    return tag.replace(/-u(-[a-z0-9]{2,8})+/i, '');
}

function bestAvailable(tag) {
    let c = withoutExtensions(tag);
    for (;;) {
        if (available.has(c.toLowerCase()))
            return c;
        let i = c.lastIndexOf('-');
        if (i < 0)
            return c === 'root' ? undefined : (['en', 'de', 'ja', 'ar', 'fr', 'es', 'zh'].includes(c) ? c : undefined);
        if (i >= 2 && c[i - 2] === '-')
            i -= 2;
        c = c.slice(0, i);
    }
}

function defaultLocale() {
    let tag = 'en-US';
    try {
        tag = canonicalTag(N.defaultLocale());
    } catch (e) {
        tag = 'en-US';
    }
    // A tag without locale data falls back to its language's, then to "en-US".
    const base = bestAvailable(tag);
    if (!base)
        return 'en-US';
    return base === withoutExtensions(tag) ? tag : base;
}

function unicodeExtensions(tag) {
    const m = /-u((?:-[a-z0-9]{2,8})+)/i.exec(tag);
    const out = {};
    if (!m)
        return out;
    const parts = m[1].slice(1).split('-');
    let key = null;
    for (const p of parts) {
        if (p.length === 2) {
            key = p.toLowerCase();
            out[key] = 'true';
        } else if (key) {
            out[key] = out[key] === 'true' ? p.toLowerCase() : `${out[key]}-${p.toLowerCase()}`;
        }
    }
    return out;
}

// The locale of a formatter: the first requested one ICU has data for (its -u- keys that the formatter knows
// kept, and those options override), else the default locale.
function resolveLocale(locales, keys, options, matcher) {
    const requested = canonicalizeLocaleList(locales);
    let found, extensions = {};
    for (const tag of requested) {
        const base = bestAvailable(tag);
        if (base) {
            found = base;
            extensions = unicodeExtensions(tag);
            break;
        }
    }
    if (!found)
        found = withoutExtensions(defaultLocale());
    const values = {};
    let ext = '';
    for (const k of keys) {
        let v = extensions[k];
        const o = options ? options[k] : undefined;
        if (v !== undefined && (o === undefined || o === v))
            ext += v === 'true' ? `-${k}` : `-${k}-${v}`;
        if (o !== undefined)
            v = o;
        values[k] = v;
    }
    return { locale: found + (ext ? `-u${ext}` : ''), base: found, values };
}

// The tag ICU gets: the base and the keys that change formatting.
function icuTag(base, keys) {
    let ext = '';
    for (const [k, v] of Object.entries(keys))
        if (v !== undefined && v !== null)
            ext += `-${k}-${v}`;
    return base + (ext ? `-u${ext}` : '');
}

function getOption(options, name, allowed, fallback) {
    let v = options[name];
    if (v === undefined)
        return fallback;
    if (allowed === 'boolean')
        return !!v;
    v = String(v);
    if (allowed && !allowed.includes(v))
        throw new RangeError(`Value ${v} out of range for Intl options property ${name}`);
    return v;
}

function getNumberOption(options, name, min, max, fallback) {
    let v = options[name];
    if (v === undefined)
        return fallback;
    v = Number(v);
    if (isNaN(v) || v < min || v > max)
        throw new RangeError(`${name} value is out of range.`);
    return Math.floor(v);
}

function toOptions(options) {
    if (options === undefined)
        return Object.create(null);
    if (options === null)
        throw new TypeError('Cannot convert undefined or null to object');
    return Object(options);
}

function supportedLocalesOf(locales) {
    return canonicalizeLocaleList(locales).filter((t) => bestAvailable(t) !== undefined);
}

const kCurrencyDigits = { BHD: 3, BIF: 0, CLF: 4, CLP: 0, DJF: 0, GNF: 0, IQD: 3, ISK: 0, JOD: 3, JPY: 0, KMF: 0,
    KRW: 0, KWD: 3, LYD: 3, OMR: 3, PYG: 0, RWF: 0, TND: 3, UGX: 0, UYI: 0, UYW: 4, VND: 0, VUV: 0, XAF: 0, XOF: 0,
    XPF: 0 };

const kUnits = ('acre bit byte celsius centimeter day degree fahrenheit fluid-ounce foot gallon gigabit gigabyte gram ' +
    'hectare hour inch kilobit kilobyte kilogram kilometer liter megabit megabyte meter microsecond mile mile-scandinavian ' +
    'milliliter millimeter millisecond minute month nanosecond ounce percent petabyte pound second stone terabit terabyte ' +
    'week yard year').split(' ');

function isUnit(u) {
    if (kUnits.includes(u))
        return true;
    const i = u.indexOf('-per-');
    return i > 0 && kUnits.includes(u.slice(0, i)) && kUnits.includes(u.slice(i + 5));
}

const kNumberFields = ['integer', 'fraction', 'decimal', 'exponentSeparator', 'exponentMinusSign', 'exponentInteger',
    'group', 'currency', 'percentSign', 'percentSign', 'sign', 'unit', 'compact', 'approximatelySign'];

// Parts from a text and its fields ([text, field, begin, end, ...]): the innermost field names each character.
function partsOf(result, names, special) {
    const text = result[0];
    const type = new Array(text.length).fill('literal');
    const spans = [];
    for (let i = 1; i + 2 < result.length + 1; i += 3)
        spans.push([result[i], result[i + 1], result[i + 2]]);
    spans.sort((a, b) => b[2] - b[1] - (a[2] - a[1]));
    for (const [f, b, e] of spans) {
        const name = names[f];
        if (name)
            for (let i = b; i < e; ++i)
                type[i] = name;
    }
    const parts = [];
    for (let i = 0; i < text.length;) {
        let j = i + 1;
        while (j < text.length && type[j] === type[i])
            ++j;
        let t = type[i];
        const value = text.slice(i, j);
        if (special)
            t = special(t, value);
        parts.push({ type: t, value });
        i = j;
    }
    return parts;
}

class NumberFormat {
    #r;
    #bound;
    constructor(locales, options) {
        options = toOptions(options);
        const numberingSystem = options.numberingSystem === undefined ? undefined : String(options.numberingSystem);
        if (numberingSystem !== undefined && !/^[a-z0-9]{3,8}(-[a-z0-9]{3,8})*$/i.test(numberingSystem))
            throw new RangeError(`Invalid numberingSystem : ${numberingSystem}`);
        const loc = resolveLocale(locales, ['nu'], { nu: numberingSystem });
        const r = { locale: loc.locale };
        const nu = loc.values.nu;
        r.icu = icuTag(loc.base, { nu });
        r.numberingSystem = N.numberingSystem(r.icu);
        const style = getOption(options, 'style', ['decimal', 'percent', 'currency', 'unit'], 'decimal');
        r.style = style;
        let currency = options.currency, unit = options.unit;
        if (currency !== undefined) {
            currency = String(currency);
            if (!/^[a-z]{3}$/i.test(currency))
                throw new RangeError(`Invalid currency code : ${currency}`);
        }
        const currencyDisplay = getOption(options, 'currencyDisplay', ['code', 'symbol', 'narrowSymbol', 'name'], 'symbol');
        const currencySign = getOption(options, 'currencySign', ['standard', 'accounting'], 'standard');
        if (unit !== undefined) {
            unit = String(unit);
            if (!isUnit(unit))
                throw new RangeError(`Invalid unit argument for Intl.NumberFormat() '${unit}'`);
        }
        const unitDisplay = getOption(options, 'unitDisplay', ['short', 'narrow', 'long'], 'short');
        if (style === 'currency') {
            if (currency === undefined)
                throw new TypeError('Currency code is required with currency style.');
            r.currency = currency.toUpperCase();
            r.currencyDisplay = currencyDisplay;
            r.currencySign = currencySign;
        }
        if (style === 'unit') {
            if (unit === undefined)
                throw new TypeError('Unit is required with unit style.');
            r.unit = unit;
            r.unitDisplay = unitDisplay;
        }
        const notation = getOption(options, 'notation', ['standard', 'scientific', 'engineering', 'compact'], 'standard');
        let minFD, maxFD;
        if (style === 'currency') {
            const d = kCurrencyDigits[r.currency];
            minFD = maxFD = d === undefined ? 2 : d;
        } else {
            minFD = 0;
            maxFD = style === 'percent' ? 0 : 3;
        }
        r.minimumIntegerDigits = getNumberOption(options, 'minimumIntegerDigits', 1, 21, 1);
        const mnfd = options.minimumFractionDigits, mxfd = options.maximumFractionDigits;
        const mnsd = options.minimumSignificantDigits, mxsd = options.maximumSignificantDigits;
        const roundingPriority = getOption(options, 'roundingPriority', ['auto', 'morePrecision', 'lessPrecision'], 'auto');
        const hasSd = mnsd !== undefined || mxsd !== undefined;
        const hasFd = mnfd !== undefined || mxfd !== undefined;
        r.roundingType = 'fractionDigits';
        if (hasSd && roundingPriority === 'auto') {
            r.minimumSignificantDigits = getNumberOption(options, 'minimumSignificantDigits', 1, 21, 1);
            r.maximumSignificantDigits = getNumberOption(options, 'maximumSignificantDigits',
                                                         r.minimumSignificantDigits, 21, 21);
            r.roundingType = 'significantDigits';
        } else if (hasFd || notation !== 'compact') {
            let mn = getNumberOption(options, 'minimumFractionDigits', 0, 100, undefined);
            let mx = getNumberOption(options, 'maximumFractionDigits', 0, 100, undefined);
            if (mn === undefined)
                mn = Math.min(minFD, mx === undefined ? minFD : mx);
            else if (mx === undefined)
                mx = Math.max(maxFD, mn);
            else if (mn > mx)
                throw new RangeError('maximumFractionDigits value is out of range.');
            if (mx === undefined)
                mx = Math.max(maxFD, mn);
            r.minimumFractionDigits = mn;
            r.maximumFractionDigits = mx;
        } else {
            r.minimumFractionDigits = 0;
            r.maximumFractionDigits = 0;
            r.minimumSignificantDigits = 1;
            r.maximumSignificantDigits = 2;
            r.roundingType = 'compactRounding';
        }
        r.notation = notation;
        if (notation === 'compact')
            r.compactDisplay = getOption(options, 'compactDisplay', ['short', 'long'], 'short');
        let grouping = options.useGrouping;
        const defaultGrouping = notation === 'compact' ? 'min2' : 'auto';
        if (grouping === undefined)
            grouping = defaultGrouping;
        else if (grouping === true || grouping === 'true' || grouping === 'false')
            grouping = grouping === 'false' ? defaultGrouping : 'always';
        else if (grouping === false || grouping === null || grouping === 0 || grouping === '')
            grouping = false;
        else if (!['min2', 'auto', 'always'].includes(String(grouping)))
            throw new RangeError(`Value ${grouping} out of range for Intl.NumberFormat options property useGrouping`);
        r.useGrouping = grouping === false ? false : String(grouping);
        r.signDisplay = getOption(options, 'signDisplay', ['auto', 'never', 'always', 'exceptZero', 'negative'], 'auto');
        r.roundingIncrement = 1;
        r.roundingMode = getOption(options, 'roundingMode', ['ceil', 'floor', 'expand', 'trunc', 'halfCeil', 'halfFloor',
            'halfExpand', 'halfTrunc', 'halfEven'], 'halfExpand');
        r.roundingPriority = roundingPriority;
        r.trailingZeroDisplay = getOption(options, 'trailingZeroDisplay', ['auto', 'stripIfInteger'], 'auto');
        r.skeleton = numberSkeleton(r);
        this.#r = r;
    }
    get format() {
        if (!this.#bound)
            this.#bound = (x) => N.numberFormat(this.#r.icu, this.#r.skeleton, numberArg(x), false);
        return this.#bound;
    }
    formatToParts(x) {
        const v = numberArg(x);
        const special = (t, value) => {
            if (t === 'integer' && (typeof v === 'number' && !isFinite(v)))
                return isNaN(v) ? 'nan' : 'infinity';
            if (t === 'sign')
                return /[-\u2212\u061c]/.test(value) || value === '\u200e-' ? 'minusSign' : 'plusSign';
            if (t === 'literal' && typeof v === 'number' && isNaN(v) && value === 'NaN')
                return 'nan';
            if (t === 'literal' && typeof v === 'number' && !isFinite(v) && value === '\u221e')
                return 'infinity';
            return t;
        };
        return partsOf(N.numberFormat(this.#r.icu, this.#r.skeleton, v, true), kNumberFields, special);
    }
    formatRange(x, y) {
        if (x === undefined || y === undefined)
            throw new TypeError('start or end is undefined');
        const a = this.format(x), b = this.format(y);
        return a === b ? `~${a}` : `${a}\u2013${b}`;
    }
    resolvedOptions() {
        const r = this.#r;
        const out = { locale: r.locale, numberingSystem: r.numberingSystem, style: r.style };
        for (const k of ['currency', 'currencyDisplay', 'currencySign', 'unit', 'unitDisplay', 'minimumIntegerDigits',
            'minimumFractionDigits', 'maximumFractionDigits', 'minimumSignificantDigits', 'maximumSignificantDigits',
            'useGrouping', 'notation', 'compactDisplay', 'signDisplay', 'roundingIncrement', 'roundingMode',
            'roundingPriority', 'trailingZeroDisplay'])
            if (r[k] !== undefined && !(r.roundingType === 'significantDigits' && /FractionDigits$/.test(k)) &&
                !(r.roundingType === 'fractionDigits' && /SignificantDigits$/.test(k)))
                out[k] = r[k];
        return out;
    }
    static supportedLocalesOf(locales) {
        return supportedLocalesOf(locales);
    }
}

function numberArg(x) {
    if (typeof x === 'bigint')
        return x.toString();
    if (typeof x === 'string' && /^\s*[-+]?(\d+\.?\d*|\.\d+)(e[-+]?\d+)?\s*$/i.test(x))
        return x.trim();
    return Number(x);
}

function numberSkeleton(r) {
    const s = [];
    if (r.style === 'percent')
        s.push('percent', 'scale/100');
    if (r.style === 'currency') {
        s.push(`currency/${r.currency}`);
        s.push({ code: 'unit-width-iso-code', symbol: 'unit-width-short', narrowSymbol: 'unit-width-narrow',
            name: 'unit-width-full-name' }[r.currencyDisplay]);
    }
    if (r.style === 'unit') {
        s.push(`unit/${r.unit}`);
        s.push({ short: 'unit-width-short', narrow: 'unit-width-narrow', long: 'unit-width-full-name' }[r.unitDisplay]);
    }
    if (r.notation === 'scientific')
        s.push('scientific');
    else if (r.notation === 'engineering')
        s.push('engineering');
    else if (r.notation === 'compact')
        s.push(r.compactDisplay === 'long' ? 'compact-long' : 'compact-short');
    if (r.roundingType === 'significantDigits') {
        s.push('@'.repeat(r.minimumSignificantDigits) + '#'.repeat(r.maximumSignificantDigits - r.minimumSignificantDigits));
    } else if (r.roundingType === 'fractionDigits') {
        if (r.maximumFractionDigits === 0)
            s.push('precision-integer');
        else
            s.push('.' + '0'.repeat(r.minimumFractionDigits) + '#'.repeat(r.maximumFractionDigits - r.minimumFractionDigits));
    }
    if (r.trailingZeroDisplay === 'stripIfInteger' && r.roundingType !== 'compactRounding')
        s[s.length - 1] += '/w';
    if (r.minimumIntegerDigits > 1)
        s.push('integer-width/*' + '0'.repeat(r.minimumIntegerDigits));
    s.push({ ceil: 'rounding-mode-ceiling', floor: 'rounding-mode-floor', expand: 'rounding-mode-up',
        trunc: 'rounding-mode-down', halfCeil: 'rounding-mode-half-ceiling', halfFloor: 'rounding-mode-half-floor',
        halfExpand: 'rounding-mode-half-up', halfTrunc: 'rounding-mode-half-down',
        halfEven: 'rounding-mode-half-even' }[r.roundingMode]);
    s.push({ false: 'group-off', min2: 'group-min2', auto: 'group-auto', always: 'group-on-aligned' }[String(r.useGrouping)]);
    const accounting = r.style === 'currency' && r.currencySign === 'accounting';
    s.push({ auto: accounting ? 'sign-accounting' : 'sign-auto', never: 'sign-never',
        always: accounting ? 'sign-accounting-always' : 'sign-always',
        exceptZero: accounting ? 'sign-accounting-except-zero' : 'sign-except-zero',
        negative: accounting ? 'sign-accounting-negative' : 'sign-negative' }[r.signDisplay]);
    return s.join(' ');
}

// Date and time formats.
const kDateFields = {
    weekday: { narrow: 'EEEEE', short: 'EEE', long: 'EEEE' },
    era: { narrow: 'GGGGG', short: 'G', long: 'GGGG' },
    year: { numeric: 'y', '2-digit': 'yy' },
    month: { numeric: 'M', '2-digit': 'MM', short: 'MMM', long: 'MMMM', narrow: 'MMMMM' },
    day: { numeric: 'd', '2-digit': 'dd' },
    dayPeriod: { narrow: 'BBBBB', short: 'B', long: 'BBBB' },
    hour: { numeric: 'j', '2-digit': 'jj' },
    minute: { numeric: 'm', '2-digit': 'mm' },
    second: { numeric: 's', '2-digit': 'ss' },
    fractionalSecondDigits: {},
    timeZoneName: { short: 'z', long: 'zzzz', shortOffset: 'O', longOffset: 'OOOO', shortGeneric: 'v',
        longGeneric: 'vvvv' },
};
const kStyles = ['full', 'long', 'medium', 'short'];
const kDateTypes = ['era', 'year', 'month', 'day', 'hour', 'hour', 'minute', 'second', 'fractionalSecond', 'weekday',
    'literal', 'literal', 'literal', 'literal', 'dayPeriod', 'hour', 'hour', 'timeZoneName', 'year', 'weekday', 'year',
    'literal', 'literal', 'timeZoneName', 'timeZoneName', 'weekday', 'month', 'literal', 'literal', 'timeZoneName',
    'yearName', 'timeZoneName', 'timeZoneName', 'timeZoneName', 'relatedYear', 'dayPeriod', 'dayPeriod'];

function dateValue(x) {
    const t = x === undefined ? Date.now() : x instanceof Date ? x.getTime() : Number(x);
    if (!isFinite(t) || Math.abs(t) > 8.64e15)
        throw new RangeError('Invalid time value');
    return Math.trunc(t) + 0;
}

// What a pattern shows, as the resolved options name it.
function fieldsOfPattern(pattern) {
    const out = {};
    const p = pattern.replace(/'[^']*'/g, '');
    const runs = p.match(/([A-Za-z])\1*/g) || [];
    for (const run of runs) {
        const c = run[0], n = run.length;
        if (c === 'G')
            out.era = n === 4 ? 'long' : n === 5 ? 'narrow' : 'short';
        else if (c === 'y' || c === 'U' || c === 'r')
            out.year = n === 2 ? '2-digit' : 'numeric';
        else if (c === 'M' || c === 'L')
            out.month = n === 1 ? 'numeric' : n === 2 ? '2-digit' : n === 3 ? 'short' : n === 4 ? 'long' : 'narrow';
        else if (c === 'd')
            out.day = n === 2 ? '2-digit' : 'numeric';
        else if (c === 'E' || c === 'c' || c === 'e')
            out.weekday = n === 4 ? 'long' : n === 5 ? 'narrow' : 'short';
        else if ('hHkK'.includes(c)) {
            out.hour = n === 2 ? '2-digit' : 'numeric';
            out.hourCycle = { h: 'h12', H: 'h23', k: 'h24', K: 'h11' }[c];
        } else if (c === 'm')
            out.minute = n === 2 ? '2-digit' : 'numeric';
        else if (c === 's')
            out.second = n === 2 ? '2-digit' : 'numeric';
        else if (c === 'S')
            out.fractionalSecondDigits = n;
        else if (c === 'B' || c === 'b')
            out.dayPeriod = n === 4 ? 'long' : n === 5 ? 'narrow' : 'short';
        else if ('zvVO'.includes(c))
            out.timeZoneName = c === 'z' ? (n === 4 ? 'long' : 'short') : c === 'O' ? (n === 4 ? 'longOffset' : 'shortOffset')
                : n === 4 ? 'longGeneric' : 'shortGeneric';
    }
    return out;
}

class DateTimeFormat {
    #r;
    #bound;
    constructor(locales, options, required = 'any', defaults = 'date') {
        options = toOptions(options);
        const calendar = options.calendar === undefined ? undefined : String(options.calendar);
        const numberingSystem = options.numberingSystem === undefined ? undefined : String(options.numberingSystem);
        const hour12 = options.hour12 === undefined ? undefined : !!options.hour12;
        let hourCycle = getOption(options, 'hourCycle', ['h11', 'h12', 'h23', 'h24'], undefined);
        if (hour12 !== undefined)
            hourCycle = null;
        const loc = resolveLocale(locales, ['ca', 'hc', 'nu'], { ca: calendar, hc: hourCycle === null ? undefined : hourCycle,
            nu: numberingSystem });
        const r = { locale: loc.locale };
        let tz = options.timeZone;
        if (tz === undefined) {
            tz = N.timeZone();
            if (!tz)
                tz = 'UTC';
        } else {
            const name = N.timeZone(String(tz));
            if (!name)
                throw new RangeError(`Invalid time zone specified: ${tz}`);
            tz = name;
        }
        r.timeZone = tz;
        r.icu = icuTag(loc.base, { ca: loc.values.ca, nu: loc.values.nu });
        r.calendar = loc.values.ca || 'gregory';
        r.numberingSystem = N.numberingSystem(r.icu);
        let skeleton = '';
        let any = false;
        for (const name of Object.keys(kDateFields)) {
            let v;
            if (name === 'fractionalSecondDigits') {
                v = getNumberOption(options, name, 1, 3, undefined);
                if (v !== undefined)
                    skeleton += 'S'.repeat(v);
            } else {
                v = getOption(options, name, Object.keys(kDateFields[name]), undefined);
                if (v !== undefined)
                    skeleton += kDateFields[name][v];
            }
            if (v !== undefined)
                any = true;
        }
        const dateStyle = getOption(options, 'dateStyle', kStyles, undefined);
        const timeStyle = getOption(options, 'timeStyle', kStyles, undefined);
        if ((dateStyle || timeStyle) && any)
            throw new TypeError("Can't set option " + (dateStyle ? 'dateStyle' : 'timeStyle') + ' when other options are set');
        if (required === 'date' && timeStyle)
            throw new TypeError('Invalid option : timeStyle');
        if (required === 'time' && dateStyle)
            throw new TypeError('Invalid option : dateStyle');
        if (!dateStyle && !timeStyle) {
            const hasDate = /[EyMd]/.test(skeleton), hasTime = /[jBmsS]/.test(skeleton);
            const needDefaults = !((required === 'date' || required === 'any') && hasDate) &&
                                 !((required === 'time' || required === 'any') && hasTime);
            if (needDefaults && (defaults === 'date' || defaults === 'all'))
                skeleton = 'yMd' + skeleton;
            if (needDefaults && (defaults === 'time' || defaults === 'all'))
                skeleton += 'jms';
        }
        let hc = hourCycle || loc.values.hc;
        if (hour12 !== undefined) {
            const localeCycle = fieldsOfPattern(N.datePattern(r.icu, tz, 'j', -1, -1)).hourCycle;
            hc = hour12 ? (localeCycle === 'h11' || localeCycle === 'h23' ? (loc.base.startsWith('ja') ? 'h11' : 'h12')
                : 'h12') : (localeCycle === 'h24' ? 'h24' : 'h23');
        }
        if (hc)
            skeleton = skeleton.replace(/j/g, { h11: 'K', h12: 'h', h23: 'H', h24: 'k' }[hc]);
        r.skeleton = skeleton;
        r.dateStyle = dateStyle === undefined ? -1 : kStyles.indexOf(dateStyle);
        r.timeStyle = timeStyle === undefined ? -1 : kStyles.indexOf(timeStyle);
        r.pattern = N.datePattern(r.icu, tz, skeleton, r.dateStyle, r.timeStyle);
        if (hc && !skeleton && /[hHkK]/.test(r.pattern)) {
            r.pattern = r.pattern.replace(/[hHkK]+/g, (m) => ({ h11: 'K', h12: 'h', h23: 'H', h24: 'k' }[hc]).repeat(m.length));
            if (hc === 'h23' || hc === 'h24')
                r.pattern = r.pattern.replace(/\s*a+\s*/g, (m) => (m.startsWith(' ') && m.endsWith(' ') ? ' ' : ''));
            r.skeletonFromPattern = true;
        }
        r.styles = { dateStyle, timeStyle };
        this.#r = r;
    }
    #text(t, parts) {
        const r = this.#r;
        if (r.skeletonFromPattern)
            return N.dateFormat(r.icu, r.timeZone, '', -1, -1, t, parts, r.pattern);
        return N.dateFormat(r.icu, r.timeZone, r.skeleton, r.dateStyle, r.timeStyle, t, parts);
    }
    get format() {
        if (!this.#bound)
            this.#bound = (x) => this.#text(dateValue(x), false);
        return this.#bound;
    }
    formatToParts(x) {
        return partsOf(this.#text(dateValue(x), true), kDateTypes);
    }
    formatRange(a, b) {
        if (a === undefined || b === undefined)
            throw new TypeError('startDate or endDate is undefined');
        const x = this.format(a), y = this.format(b);
        return x === y ? x : `${x} \u2013 ${y}`;
    }
    formatRangeToParts(a, b) {
        const x = this.formatToParts(a).map((p) => ({ ...p, source: 'startRange' }));
        const y = this.formatToParts(b).map((p) => ({ ...p, source: 'endRange' }));
        return [...x, { type: 'literal', value: ' \u2013 ', source: 'shared' }, ...y];
    }
    resolvedOptions() {
        const r = this.#r;
        const out = { locale: r.locale, calendar: r.calendar, numberingSystem: r.numberingSystem, timeZone: r.timeZone };
        const f = fieldsOfPattern(r.pattern);
        if (f.hourCycle) {
            out.hourCycle = f.hourCycle;
            out.hour12 = f.hourCycle === 'h11' || f.hourCycle === 'h12';
        }
        if (r.styles.dateStyle || r.styles.timeStyle) {
            if (r.styles.dateStyle)
                out.dateStyle = r.styles.dateStyle;
            if (r.styles.timeStyle)
                out.timeStyle = r.styles.timeStyle;
            return out;
        }
        for (const k of ['weekday', 'era', 'year', 'month', 'day', 'dayPeriod', 'hour', 'minute', 'second',
            'fractionalSecondDigits', 'timeZoneName'])
            if (f[k] !== undefined)
                out[k] = f[k];
        return out;
    }
    static supportedLocalesOf(locales) {
        return supportedLocalesOf(locales);
    }
}

class Collator {
    #r;
    #bound;
    constructor(locales, options) {
        options = toOptions(options);
        const usage = getOption(options, 'usage', ['sort', 'search'], 'sort');
        const numericOpt = options.numeric === undefined ? undefined : String(!!options.numeric);
        const caseFirstOpt = getOption(options, 'caseFirst', ['upper', 'lower', 'false'], undefined);
        const loc = resolveLocale(locales, ['co', 'kn', 'kf'], { kn: numericOpt, kf: caseFirstOpt });
        const r = { locale: loc.locale, usage };
        r.base = loc.base;
        r.sensitivity = getOption(options, 'sensitivity', ['base', 'accent', 'case', 'variant'], 'variant');
        r.ignorePunctuation = getOption(options, 'ignorePunctuation', 'boolean', loc.base.startsWith('th'));
        r.collation = 'default';
        r.numeric = loc.values.kn === 'true' || loc.values.kn === '';
        r.caseFirst = loc.values.kf || 'false';
        this.#r = r;
    }
    get compare() {
        if (!this.#bound) {
            const r = this.#r;
            this.#bound = (a, b) => N.collatorCompare(r.base, r.usage, r.sensitivity, r.ignorePunctuation, r.numeric,
                                                      r.caseFirst, String(a), String(b));
        }
        return this.#bound;
    }
    resolvedOptions() {
        const r = this.#r;
        return { locale: r.locale, usage: r.usage, sensitivity: r.sensitivity, ignorePunctuation: r.ignorePunctuation,
            collation: r.collation, numeric: r.numeric, caseFirst: r.caseFirst };
    }
    static supportedLocalesOf(locales) {
        return supportedLocalesOf(locales);
    }
}

class PluralRules {
    #r;
    constructor(locales, options) {
        if (new.target === undefined)
            throw new TypeError("Constructor Intl.PluralRules requires 'new'");
        options = toOptions(options);
        const loc = resolveLocale(locales, [], {});
        const type = getOption(options, 'type', ['cardinal', 'ordinal'], 'cardinal');
        const nf = new NumberFormat(loc.base, {
            minimumIntegerDigits: options.minimumIntegerDigits, minimumFractionDigits: options.minimumFractionDigits,
            maximumFractionDigits: options.maximumFractionDigits, minimumSignificantDigits: options.minimumSignificantDigits,
            maximumSignificantDigits: options.maximumSignificantDigits, useGrouping: false,
        }).resolvedOptions();
        const r = { locale: loc.locale, base: loc.base, type, nf };
        r.skeleton = numberSkeleton({ ...nf, style: 'decimal', notation: 'standard',
            roundingType: nf.minimumSignificantDigits !== undefined ? 'significantDigits' : 'fractionDigits' });
        this.#r = r;
    }
    select(n) {
        const r = this.#r;
        return N.pluralSelect(r.base, r.type, r.skeleton, Number(n));
    }
    selectRange(a, b) {
        return this.select(b);
    }
    resolvedOptions() {
        const r = this.#r;
        const out = { locale: r.locale, type: r.type };
        for (const k of ['minimumIntegerDigits', 'minimumFractionDigits', 'maximumFractionDigits',
            'minimumSignificantDigits', 'maximumSignificantDigits'])
            if (r.nf[k] !== undefined)
                out[k] = r.nf[k];
        const order = ['zero', 'one', 'two', 'few', 'many', 'other'];
        out.pluralCategories = N.pluralCategories(r.base, r.type).sort((a, b) => order.indexOf(a) - order.indexOf(b));
        out.roundingIncrement = 1;
        out.roundingMode = 'halfExpand';
        out.roundingPriority = 'auto';
        out.trailingZeroDisplay = 'auto';
        return out;
    }
    static supportedLocalesOf(locales) {
        return supportedLocalesOf(locales);
    }
}

const kRelativeUnits = ['second', 'minute', 'hour', 'day', 'week', 'month', 'quarter', 'year'];

class RelativeTimeFormat {
    #r;
    constructor(locales, options) {
        if (new.target === undefined)
            throw new TypeError("Constructor Intl.RelativeTimeFormat requires 'new'");
        options = toOptions(options);
        const loc = resolveLocale(locales, ['nu'], { nu: options.numberingSystem === undefined ? undefined
            : String(options.numberingSystem) });
        const r = { locale: loc.locale, icu: icuTag(loc.base, { nu: loc.values.nu }) };
        r.style = getOption(options, 'style', ['long', 'short', 'narrow'], 'long');
        r.numeric = getOption(options, 'numeric', ['always', 'auto'], 'always');
        r.numberingSystem = N.numberingSystem(r.icu);
        this.#r = r;
    }
    format(value, unit) {
        const r = this.#r;
        const u = String(unit);
        if (!kRelativeUnits.includes(u.replace(/s$/, '')))
            throw new RangeError(`Invalid unit argument for format() '${u}'`);
        return N.relativeTime(r.icu, r.style, r.numeric, Number(value), u);
    }
    formatToParts(value, unit) {
        const text = this.format(value, unit);
        const v = Math.abs(Number(value));
        const number = N.numberFormat(this.#r.icu, 'rounding-mode-half-up', v, true);
        const at = text.indexOf(number[0]);
        if (at < 0)
            return [{ type: 'literal', value: text }];
        const u = String(unit).replace(/s$/, '');
        const parts = [];
        if (at > 0)
            parts.push({ type: 'literal', value: text.slice(0, at) });
        for (const p of partsOf(number, kNumberFields))
            parts.push({ ...p, unit: u });
        if (at + number[0].length < text.length)
            parts.push({ type: 'literal', value: text.slice(at + number[0].length) });
        return parts;
    }
    resolvedOptions() {
        const r = this.#r;
        return { locale: r.locale, style: r.style, numeric: r.numeric, numberingSystem: r.numberingSystem };
    }
    static supportedLocalesOf(locales) {
        return supportedLocalesOf(locales);
    }
}

class ListFormat {
    #r;
    constructor(locales, options) {
        if (new.target === undefined)
            throw new TypeError("Constructor Intl.ListFormat requires 'new'");
        options = toOptions(options);
        const loc = resolveLocale(locales, [], {});
        this.#r = {
            locale: loc.locale, base: loc.base,
            type: getOption(options, 'type', ['conjunction', 'disjunction', 'unit'], 'conjunction'),
            style: getOption(options, 'style', ['long', 'short', 'narrow'], 'long'),
        };
    }
    #items(list) {
        if (list === undefined)
            return [];
        const items = [];
        for (const x of list) {
            if (typeof x !== 'string')
                throw new TypeError('Iterable yielded ' + String(x) + ' which is not a string');
            items.push(x);
        }
        return items;
    }
    format(list) {
        const r = this.#r;
        return N.listFormat(r.base, r.type, r.style, this.#items(list));
    }
    formatToParts(list) {
        const items = this.#items(list);
        const text = this.format(items);
        const parts = [];
        let at = 0;
        for (const item of items) {
            const i = text.indexOf(item, at);
            if (i < 0)
                break;
            if (i > at)
                parts.push({ type: 'literal', value: text.slice(at, i) });
            parts.push({ type: 'element', value: item });
            at = i + item.length;
        }
        if (at < text.length)
            parts.push({ type: 'literal', value: text.slice(at) });
        return parts;
    }
    resolvedOptions() {
        const r = this.#r;
        return { locale: r.locale, type: r.type, style: r.style };
    }
    static supportedLocalesOf(locales) {
        return supportedLocalesOf(locales);
    }
}

class DisplayNames {
    #r;
    constructor(locales, options) {
        if (new.target === undefined)
            throw new TypeError("Constructor Intl.DisplayNames requires 'new'");
        if (options === undefined)
            throw new TypeError('Required option "type" is missing');
        options = toOptions(options);
        const loc = resolveLocale(locales, [], {});
        const style = getOption(options, 'style', ['narrow', 'short', 'long'], 'long');
        const type = getOption(options, 'type', ['language', 'region', 'script', 'currency', 'calendar',
            'dateTimeField'], undefined);
        if (type === undefined)
            throw new TypeError('Required option "type" is missing');
        const fallback = getOption(options, 'fallback', ['code', 'none'], 'code');
        const languageDisplay = getOption(options, 'languageDisplay', ['dialect', 'standard'], 'dialect');
        this.#r = { locale: loc.locale, base: loc.base, style, type, fallback, languageDisplay };
    }
    of(code) {
        const r = this.#r;
        code = String(code);
        let key = code;
        if (r.type === 'region') {
            if (!/^([a-z]{2}|\d{3})$/i.test(code))
                throw new RangeError(`invalid_argument`);
            key = code.toUpperCase();
        } else if (r.type === 'script') {
            if (!/^[a-z]{4}$/i.test(code))
                throw new RangeError(`invalid_argument`);
            key = code[0].toUpperCase() + code.slice(1).toLowerCase();
        } else if (r.type === 'currency') {
            if (!/^[a-z]{3}$/i.test(code))
                throw new RangeError(`invalid_argument`);
            key = code.toUpperCase();
        } else if (r.type === 'language') {
            key = canonicalTag(code);
        }
        const name = r.type === 'calendar' || r.type === 'dateTimeField' ? undefined
            : N.displayName(r.base, r.type, key, r.style, r.languageDisplay === 'dialect');
        if (name !== undefined && name !== key)
            return name;
        return r.fallback === 'code' ? key : undefined;
    }
    resolvedOptions() {
        const r = this.#r;
        const out = { locale: r.locale, style: r.style, type: r.type, fallback: r.fallback };
        if (r.type === 'language')
            out.languageDisplay = r.languageDisplay;
        return out;
    }
    static supportedLocalesOf(locales) {
        return supportedLocalesOf(locales);
    }
}

class Segmenter {
    #r;
    constructor(locales, options) {
        if (new.target === undefined)
            throw new TypeError("Constructor Intl.Segmenter requires 'new'");
        options = toOptions(options);
        const loc = resolveLocale(locales, [], {});
        this.#r = { locale: loc.locale, base: loc.base,
            granularity: getOption(options, 'granularity', ['grapheme', 'word', 'sentence'], 'grapheme') };
    }
    segment(input) {
        const r = this.#r;
        const text = String(input);
        const marks = N.segment(r.base, r.granularity, text);
        const list = [];
        let start = 0;
        for (let i = 0; i < marks.length; i += 2) {
            const s = { segment: text.slice(start, marks[i]), index: start, input: text };
            if (r.granularity === 'word')
                s.isWordLike = marks[i + 1];
            list.push(s);
            start = marks[i];
        }
        const segments = {
            containing(index) {
                const n = index === undefined ? 0 : Math.trunc(Number(index)) || 0;
                if (n < 0 || n >= text.length)
                    return undefined;
                return list.find((s) => n >= s.index && n < s.index + s.segment.length);
            },
            [Symbol.iterator]() {
                return list[Symbol.iterator]();
            },
        };
        return segments;
    }
    resolvedOptions() {
        return { locale: this.#r.locale, granularity: this.#r.granularity };
    }
    static supportedLocalesOf(locales) {
        return supportedLocalesOf(locales);
    }
}

class Locale {
    #tag;
    constructor(tag, options) {
        if (new.target === undefined)
            throw new TypeError("Constructor Intl.Locale requires 'new'");
        if (typeof tag !== 'string' && !isObject(tag))
            throw new TypeError('First argument to Intl.Locale constructor can\'t be empty or missing');
        let t = canonicalTag(tag instanceof Locale ? tag.toString() : String(tag));
        options = toOptions(options);
        const base = withoutExtensions(t);
        const ext = unicodeExtensions(t);
        let [language, ...rest] = base.split('-');
        let script, region;
        const variants = [];
        for (const p of rest) {
            if (/^[a-z]{4}$/i.test(p) && !script && !region && !variants.length)
                script = p;
            else if (/^([a-z]{2}|\d{3})$/i.test(p) && !region && !variants.length)
                region = p;
            else
                variants.push(p);
        }
        if (options.language !== undefined)
            language = String(options.language);
        if (options.script !== undefined)
            script = String(options.script);
        if (options.region !== undefined)
            region = String(options.region);
        const keys = { calendar: 'ca', collation: 'co', hourCycle: 'hc', caseFirst: 'kf', numeric: 'kn',
            numberingSystem: 'nu' };
        for (const [name, key] of Object.entries(keys)) {
            if (options[name] === undefined)
                continue;
            ext[key] = name === 'numeric' ? String(!!options[name]) : String(options[name]);
        }
        let out = [language, script, region, ...variants].filter(Boolean).join('-');
        const extKeys = Object.keys(ext).sort();
        if (extKeys.length)
            out += '-u' + extKeys.map((k) => (ext[k] === 'true' || ext[k] === '' ? `-${k}` : `-${k}-${ext[k]}`)).join('');
        this.#tag = canonicalTag(out);
    }
    #part(i) {
        const base = withoutExtensions(this.#tag).split('-');
        if (i === 0)
            return base[0];
        for (const p of base.slice(1)) {
            if (i === 1 && /^[a-z]{4}$/i.test(p))
                return p;
            if (i === 2 && /^([a-z]{2}|\d{3})$/i.test(p))
                return p;
        }
        return undefined;
    }
    #ext(key) {
        const v = unicodeExtensions(this.#tag)[key];
        return v === 'true' && key !== 'kn' ? '' : v;
    }
    toString() {
        return this.#tag;
    }
    toJSON() {
        return this.#tag;
    }
    get baseName() {
        return withoutExtensions(this.#tag).replace(/-x-.*$/, '');
    }
    get language() {
        return this.#part(0);
    }
    get script() {
        return this.#part(1);
    }
    get region() {
        return this.#part(2);
    }
    get calendar() {
        return this.#ext('ca');
    }
    get collation() {
        return this.#ext('co');
    }
    get hourCycle() {
        return this.#ext('hc');
    }
    get caseFirst() {
        return this.#ext('kf');
    }
    get numeric() {
        const v = unicodeExtensions(this.#tag).kn;
        return v === 'true' || v === '';
    }
    get numberingSystem() {
        return this.#ext('nu');
    }
    maximize() {
        return new Locale(N.localeTag(this.#tag, 'maximize'));
    }
    minimize() {
        return new Locale(N.localeTag(this.#tag, 'minimize'));
    }
}

const kUnitValues = kUnits.filter((u) => u !== 'percent' || true);

const Intl = {
    getCanonicalLocales(locales) {
        return canonicalizeLocaleList(locales);
    },
    supportedValuesOf(key) {
        key = String(key);
        let values;
        if (key === 'unit')
            values = kUnitValues.slice();
        else if (['calendar', 'collation', 'currency', 'numberingSystem', 'timeZone'].includes(key))
            values = N.supportedValues(key);
        else
            throw new RangeError(`Invalid key : ${key}`);
        if (key === 'calendar')
            values = values.map((c) => (c === 'gregorian' ? 'gregory' : c === 'ethiopic-amete-alem' ? 'ethioaa' : c));
        if (key === 'collation')
            values = values.filter((c) => c !== 'standard' && c !== 'search');
        return [...new Set(values)].sort();
    },
    Collator, DateTimeFormat, DisplayNames, ListFormat, Locale, NumberFormat, PluralRules, RelativeTimeFormat, Segmenter,
};
Object.defineProperty(Intl, Symbol.toStringTag, { value: 'Intl', configurable: true });
for (const k of Object.keys(Intl))
    Object.defineProperty(Intl, k, { enumerable: false });
define(G, 'Intl', Intl);

// The locale methods of the language's classes, through Intl.
const cachedFormats = new Map();
function cachedFormat(C, locales, options, required, defaults) {
    if (options !== undefined || (locales !== undefined && typeof locales !== 'string'))
        return new C(locales, options, required, defaults);
    const key = `${C.name}\u0001${locales}\u0001${required}\u0001${defaults}`;
    let f = cachedFormats.get(key);
    if (!f) {
        if (cachedFormats.size > 32)
            cachedFormats.clear();
        f = new C(locales, options, required, defaults);
        cachedFormats.set(key, f);
    }
    return f;
}

define(Number.prototype, 'toLocaleString', function toLocaleString(locales, options) {
    const x = Number.prototype.valueOf.call(this);
    return cachedFormat(NumberFormat, locales, options).format(x);
});
define(BigInt.prototype, 'toLocaleString', function toLocaleString(locales, options) {
    const x = BigInt.prototype.valueOf.call(this);
    return cachedFormat(NumberFormat, locales, options).format(x);
});
function dateMethod(name, required, defaults) {
    define(Date.prototype, name, {
        [name](locales, options) {
            const t = Date.prototype.getTime.call(this);
            if (isNaN(t))
                return 'Invalid Date';
            return cachedFormat(DateTimeFormat, locales, options, required, defaults).format(t);
        },
    }[name]);
}
dateMethod('toLocaleString', 'any', 'all');
dateMethod('toLocaleDateString', 'date', 'date');
dateMethod('toLocaleTimeString', 'time', 'time');
define(String.prototype, 'localeCompare', function localeCompare(that, locales, options) {
    if (this === undefined || this === null)
        throw new TypeError('String.prototype.localeCompare called on null or undefined');
    return cachedFormat(Collator, locales, options).compare(String(this), String(that));
});
function caseLocale(locales) {
    const list = canonicalizeLocaleList(locales);
    return list.length ? list[0] : defaultLocale();
}
define(String.prototype, 'toLocaleUpperCase', function toLocaleUpperCase(locales) {
    if (this === undefined || this === null)
        throw new TypeError('String.prototype.toLocaleUpperCase called on null or undefined');
    return N.caseMap(caseLocale(locales), true, String(this));
});
define(String.prototype, 'toLocaleLowerCase', function toLocaleLowerCase(locales) {
    if (this === undefined || this === null)
        throw new TypeError('String.prototype.toLocaleLowerCase called on null or undefined');
    return N.caseMap(caseLocale(locales), false, String(this));
});

// ---- Blob, File, FormData ----

const encoder = new TextEncoder();
const utf8 = new TextDecoder();

function concatBytes(list) {
    let n = 0;
    for (const b of list)
        n += b.length;
    const out = new Uint8Array(n);
    let at = 0;
    for (const b of list) {
        out.set(b, at);
        at += b.length;
    }
    return out;
}

const blobBytes = new WeakMap();

function bytesOfPart(part, endings) {
    if (part instanceof Blob)
        return blobBytes.get(part);
    if (part instanceof ArrayBuffer)
        return new Uint8Array(part.slice(0));
    if (ArrayBuffer.isView(part))
        return new Uint8Array(part.buffer.slice(part.byteOffset, part.byteOffset + part.byteLength));
    let s = String(part);
    if (endings === 'native')
        s = s.replace(/\r\n|\r/g, '\n');
    return encoder.encode(s);
}

function blobType(type) {
    const t = type === undefined ? '' : String(type);
    return /[^\x20-\x7e]/.test(t) ? '' : t.toLowerCase();
}

class Blob {
    #type;
    constructor(parts = undefined, options = undefined) {
        const list = [];
        if (parts !== undefined) {
            if (!isObject(parts) || typeof parts[Symbol.iterator] !== 'function')
                throw new TypeError("Failed to construct 'Blob': The provided value cannot be converted to a sequence.");
            const endings = options && options.endings === 'native' ? 'native' : 'transparent';
            for (const p of parts)
                list.push(bytesOfPart(p, endings));
        }
        blobBytes.set(this, concatBytes(list));
        this.#type = blobType(options ? options.type : undefined);
    }
    get size() {
        return blobBytes.get(this).length;
    }
    get type() {
        return this.#type;
    }
    slice(start = 0, end = undefined, type = undefined) {
        const bytes = blobBytes.get(this);
        const n = bytes.length;
        const clamp = (v) => {
            v = Math.trunc(Number(v)) || 0;
            return v < 0 ? Math.max(n + v, 0) : Math.min(v, n);
        };
        const a = clamp(start), b = end === undefined ? n : clamp(end);
        const out = new Blob([], { type });
        blobBytes.set(out, bytes.slice(a, Math.max(a, b)));
        return out;
    }
    arrayBuffer() {
        return Promise.resolve(blobBytes.get(this).slice().buffer);
    }
    bytes() {
        return Promise.resolve(blobBytes.get(this).slice());
    }
    text() {
        return Promise.resolve(utf8.decode(blobBytes.get(this)));
    }
    get [Symbol.toStringTag]() {
        return 'Blob';
    }
}

class File extends Blob {
    #name;
    #lastModified;
    constructor(parts, name, options = undefined) {
        if (arguments.length < 2)
            throw new TypeError("Failed to construct 'File': 2 arguments required.");
        super(parts, options);
        this.#name = String(name);
        this.#lastModified = options && options.lastModified !== undefined ? Math.trunc(Number(options.lastModified))
            : Date.now();
    }
    get name() {
        return this.#name;
    }
    get lastModified() {
        return this.#lastModified;
    }
    get webkitRelativePath() {
        return '';
    }
    get [Symbol.toStringTag]() {
        return 'File';
    }
}

function formValue(value, filename) {
    if (value instanceof Blob) {
        if (value instanceof File && filename === undefined)
            return value;
        return new File([value], filename === undefined ? (value instanceof File ? value.name : 'blob') : String(filename),
                        { type: value.type });
    }
    return String(value);
}

class FormData {
    #list = [];
    constructor(form = undefined) {
        if (form !== undefined)
            throw new TypeError("Failed to construct 'FormData': forms are not supported.");
    }
    append(name, value, filename = undefined) {
        this.#list.push([String(name), formValue(value, filename)]);
    }
    set(name, value, filename = undefined) {
        name = String(name);
        const v = formValue(value, filename);
        const i = this.#list.findIndex((e) => e[0] === name);
        if (i < 0) {
            this.#list.push([name, v]);
            return;
        }
        this.#list[i] = [name, v];
        this.#list = this.#list.filter((e, k) => k <= i || e[0] !== name);
    }
    get(name) {
        const e = this.#list.find((x) => x[0] === String(name));
        return e ? e[1] : null;
    }
    getAll(name) {
        return this.#list.filter((x) => x[0] === String(name)).map((x) => x[1]);
    }
    has(name) {
        return this.#list.some((x) => x[0] === String(name));
    }
    delete(name) {
        this.#list = this.#list.filter((x) => x[0] !== String(name));
    }
    forEach(callback, thisArg = undefined) {
        for (const [k, v] of this.#list)
            callback.call(thisArg, v, k, this);
    }
    *entries() {
        for (const e of this.#list)
            yield [e[0], e[1]];
    }
    *keys() {
        for (const e of this.#list)
            yield e[0];
    }
    *values() {
        for (const e of this.#list)
            yield e[1];
    }
    [Symbol.iterator]() {
        return this.entries();
    }
    get [Symbol.toStringTag]() {
        return 'FormData';
    }
}

define(G, 'Blob', Blob);
define(G, 'File', File);
define(G, 'FormData', FormData);

// ---- AbortController and AbortSignal ----

class AbortSignal {
    #aborted = false;
    #reason = undefined;
    #listeners = [];
    #onabort = null;
    constructor(key) {
        if (key !== signalKey)
            throw new TypeError('Illegal constructor');
    }
    get aborted() {
        return this.#aborted;
    }
    get reason() {
        return this.#reason;
    }
    get onabort() {
        return this.#onabort;
    }
    set onabort(fn) {
        this.#onabort = typeof fn === 'function' ? fn : null;
    }
    throwIfAborted() {
        if (this.#aborted)
            throw this.#reason;
    }
    addEventListener(type, fn, options = undefined) {
        if (typeof fn !== 'function' && !(isObject(fn) && typeof fn.handleEvent === 'function'))
            return;
        if (!this.#listeners.some((l) => l.type === String(type) && l.fn === fn))
            this.#listeners.push({ type: String(type), fn, once: !!(isObject(options) && options.once) });
    }
    removeEventListener(type, fn) {
        this.#listeners = this.#listeners.filter((l) => !(l.type === String(type) && l.fn === fn));
    }
    dispatchEvent(event) {
        const type = event.type;
        const call = (fn) => {
            try {
                if (typeof fn === 'function')
                    fn.call(this, event);
                else
                    fn.handleEvent(event);
            } catch (e) {
                G.setTimeout(() => {
                    throw e;
                }, 0);
            }
        };
        if (type === 'abort' && this.#onabort)
            call(this.#onabort);
        for (const l of this.#listeners.slice()) {
            if (l.type !== type || !this.#listeners.includes(l))
                continue;
            if (l.once)
                this.removeEventListener(l.type, l.fn);
            call(l.fn);
        }
        return true;
    }
    static abort(reason = undefined) {
        const s = new AbortSignal(signalKey);
        signalAbort(s, reason);
        return s;
    }
    static timeout(ms) {
        const s = new AbortSignal(signalKey);
        G.setTimeout(() => signalAbort(s, domError('signal timed out', 'TimeoutError')), Math.max(0, Number(ms) || 0));
        return s;
    }
    static any(signals) {
        const s = new AbortSignal(signalKey);
        for (const x of signals) {
            if (x.aborted) {
                signalAbort(s, x.reason);
                return s;
            }
        }
        for (const x of signals)
            x.addEventListener('abort', () => signalAbort(s, x.reason));
        return s;
    }
    get [Symbol.toStringTag]() {
        return 'AbortSignal';
    }
    #abort(reason) {
        if (this.#aborted)
            return false;
        this.#aborted = true;
        this.#reason = reason === undefined ? domError('signal is aborted without reason', 'AbortError') : reason;
        return true;
    }
    static _abort(s, reason) {
        return s.#abort(reason);
    }
}
const signalKey = {};
const rawAbort = AbortSignal._abort;
delete AbortSignal._abort;
function newSignal() {
    return new AbortSignal(signalKey);
}
function signalAbort(s, reason) {
    if (rawAbort(s, reason)) {
        const e = typeof G.Event === 'function' ? new G.Event('abort') : { type: 'abort' };
        s.dispatchEvent(e);
    }
}

class AbortController {
    #signal = newSignal();
    get signal() {
        return this.#signal;
    }
    abort(reason = undefined) {
        signalAbort(this.#signal, reason);
    }
}

define(G, 'AbortSignal', AbortSignal);
define(G, 'AbortController', AbortController);

// ---- Headers, Request, Response, fetch ----

const kToken = /^[!#$%&'*+\-.^_`|~0-9A-Za-z]+$/;

function headerValue(v) {
    v = String(v).replace(/^[\t\n\r ]+|[\t\n\r ]+$/g, '');
    if (/[\0\r\n]/.test(v))
        throw new TypeError(`Failed to execute on 'Headers': Invalid value`);
    return v;
}

class Headers {
    #list = [];
    #immutable = false;
    constructor(init = undefined) {
        if (init === undefined || init === null) {
            if (init === null)
                throw new TypeError("Failed to construct 'Headers': The provided value is not of type 'HeadersInit'.");
            return;
        }
        if (init instanceof Headers) {
            for (const [k, v] of init.#list)
                this.#list.push([k, v]);
        } else if (isObject(init) && typeof init[Symbol.iterator] === 'function') {
            for (const pair of init) {
                const p = Array.from(pair);
                if (p.length !== 2)
                    throw new TypeError("Failed to construct 'Headers': Invalid value");
                this.append(p[0], p[1]);
            }
        } else if (isObject(init)) {
            for (const k of Object.keys(init))
                this.append(k, init[k]);
        } else {
            throw new TypeError("Failed to construct 'Headers': The provided value is not of type 'HeadersInit'.");
        }
    }
    #name(n) {
        n = String(n);
        if (!kToken.test(n))
            throw new TypeError(`Failed to execute on 'Headers': Invalid name`);
        return n.toLowerCase();
    }
    #check() {
        if (this.#immutable)
            throw new TypeError("Failed to execute on 'Headers': Headers are immutable");
    }
    append(name, value) {
        this.#check();
        this.#list.push([this.#name(name), headerValue(value)]);
    }
    set(name, value) {
        this.#check();
        const n = this.#name(name), v = headerValue(value);
        const i = this.#list.findIndex((e) => e[0] === n);
        if (i < 0)
            this.#list.push([n, v]);
        else
            this.#list = this.#list.filter((e, k) => k === i || e[0] !== n).map((e) => (e[0] === n ? [n, v] : e));
    }
    delete(name) {
        this.#check();
        const n = this.#name(name);
        this.#list = this.#list.filter((e) => e[0] !== n);
    }
    get(name) {
        const n = this.#name(name);
        const values = this.#list.filter((e) => e[0] === n).map((e) => e[1]);
        return values.length ? values.join(', ') : null;
    }
    getSetCookie() {
        return this.#list.filter((e) => e[0] === 'set-cookie').map((e) => e[1]);
    }
    has(name) {
        const n = this.#name(name);
        return this.#list.some((e) => e[0] === n);
    }
    #sorted() {
        const names = [...new Set(this.#list.map((e) => e[0]))].sort();
        const out = [];
        for (const n of names) {
            if (n === 'set-cookie')
                for (const v of this.getSetCookie())
                    out.push([n, v]);
            else
                out.push([n, this.get(n)]);
        }
        return out;
    }
    forEach(callback, thisArg = undefined) {
        for (const [k, v] of this.#sorted())
            callback.call(thisArg, v, k, this);
    }
    *entries() {
        yield* this.#sorted();
    }
    *keys() {
        for (const e of this.#sorted())
            yield e[0];
    }
    *values() {
        for (const e of this.#sorted())
            yield e[1];
    }
    [Symbol.iterator]() {
        return this.entries();
    }
    get [Symbol.toStringTag]() {
        return 'Headers';
    }
    static _freeze(h) {
        h.#immutable = true;
        return h;
    }
}
const freezeHeaders = Headers._freeze;
delete Headers._freeze;

// A body: its bytes and the type it implies.
function extractBody(body) {
    if (body === undefined || body === null)
        return { bytes: null, type: null };
    if (body instanceof Blob)
        return { bytes: blobBytes.get(body), type: body.type || null };
    if (body instanceof ArrayBuffer || ArrayBuffer.isView(body))
        return { bytes: bytesOfPart(body), type: null };
    if (body instanceof FormData) {
        const boundary = '----twformdata' + Array.from(new Uint8Array(N.randomBytes(12)), (b) => b.toString(16)).join('');
        const parts = [];
        const esc = (s) => s.replace(/\n/g, '%0A').replace(/\r/g, '%0D').replace(/"/g, '%22');
        for (const [name, value] of body) {
            let head = `--${boundary}\r\nContent-Disposition: form-data; name="${esc(name)}"`;
            if (value instanceof File) {
                head += `; filename="${esc(value.name)}"\r\nContent-Type: ${value.type || 'application/octet-stream'}`;
                parts.push(encoder.encode(head + '\r\n\r\n'), blobBytes.get(value), encoder.encode('\r\n'));
            } else {
                parts.push(encoder.encode(`${head}\r\n\r\n${value.replace(/\r(?!\n)|(?<!\r)\n/g, '\r\n')}\r\n`));
            }
        }
        parts.push(encoder.encode(`--${boundary}--\r\n`));
        return { bytes: concatBytes(parts), type: `multipart/form-data; boundary=${boundary}` };
    }
    if (typeof G.URLSearchParams === 'function' && body instanceof G.URLSearchParams)
        return { bytes: encoder.encode(String(body)), type: 'application/x-www-form-urlencoded;charset=UTF-8' };
    return { bytes: encoder.encode(String(body)), type: 'text/plain;charset=UTF-8' };
}

const bodyState = new WeakMap();

function consume(self, what) {
    const state = bodyState.get(self);
    if (!state)
        return Promise.reject(new TypeError('Illegal invocation'));
    if (state.used)
        return Promise.reject(new TypeError(`Failed to execute '${what}' on '${self[Symbol.toStringTag]}': body stream ` +
                                            'already read'));
    state.used = true;
    return Promise.resolve(state.bytes || new Uint8Array(0));
}

function mimeOf(self) {
    const t = self.headers.get('content-type');
    return t === null ? '' : t;
}

class Body {
    get body() {
        return null;
    }
    get bodyUsed() {
        const s = bodyState.get(this);
        return !!(s && s.used);
    }
    arrayBuffer() {
        return consume(this, 'arrayBuffer').then((b) => b.slice().buffer);
    }
    bytes() {
        return consume(this, 'bytes').then((b) => b.slice());
    }
    blob() {
        return consume(this, 'blob').then((b) => {
            const out = new Blob([], { type: mimeOf(this) });
            blobBytes.set(out, b.slice());
            return out;
        });
    }
    text() {
        return consume(this, 'text').then((b) => utf8.decode(b));
    }
    json() {
        return consume(this, 'json').then((b) => JSON.parse(utf8.decode(b)));
    }
    formData() {
        return consume(this, 'formData').then((b) => {
            const type = mimeOf(this);
            if (!/^application\/x-www-form-urlencoded/i.test(type))
                throw new TypeError('Failed to fetch');
            const fd = new FormData();
            const text = utf8.decode(b);
            for (const pair of text.split('&')) {
                if (!pair)
                    continue;
                const i = pair.indexOf('=');
                const dec = (s) => decodeURIComponent(s.replace(/\+/g, ' '));
                fd.append(dec(i < 0 ? pair : pair.slice(0, i)), i < 0 ? '' : dec(pair.slice(i + 1)));
            }
            return fd;
        });
    }
}

function pageUrl() {
    try {
        return G.location ? String(G.location.href) : '';
    } catch (e) {
        return '';
    }
}

function absoluteUrl(url) {
    if (typeof G.URL === 'function') {
        try {
            return new G.URL(url, pageUrl()).href;
        } catch (e) {
            throw new TypeError(`Failed to construct 'Request': Invalid URL '${url}'`);
        }
    }
    return url;
}

const kMethods = ['DELETE', 'GET', 'HEAD', 'OPTIONS', 'POST', 'PUT'];

class Request extends Body {
    #r;
    constructor(input, init = undefined) {
        super();
        init = init === undefined || init === null ? {} : init;
        let r;
        if (input instanceof Request) {
            const o = input.#r;
            r = { url: o.url, method: o.method, headers: new Headers(o.headers), signal: o.signal, mode: o.mode,
                credentials: o.credentials, cache: o.cache, redirect: o.redirect, referrer: o.referrer,
                integrity: o.integrity, keepalive: o.keepalive };
            const s = bodyState.get(input);
            if (s && s.used && init.body === undefined)
                throw new TypeError("Failed to construct 'Request': Cannot construct a Request with a Request object " +
                                    'that has already been used.');
            bodyState.set(this, { bytes: s ? s.bytes : null, used: false });
        } else {
            r = { url: absoluteUrl(String(input)), method: 'GET', headers: new Headers(), signal: null, mode: 'cors',
                credentials: 'same-origin', cache: 'default', redirect: 'follow', referrer: 'about:client',
                integrity: '', keepalive: false };
            bodyState.set(this, { bytes: null, used: false });
        }
        if (init.method !== undefined) {
            const m = String(init.method);
            if (!kToken.test(m))
                throw new TypeError(`Failed to construct 'Request': '${m}' is not a valid HTTP method.`);
            if (['CONNECT', 'TRACE', 'TRACK'].includes(m.toUpperCase()))
                throw new TypeError(`Failed to construct 'Request': '${m}' HTTP method is unsupported.`);
            r.method = kMethods.includes(m.toUpperCase()) ? m.toUpperCase() : m;
        }
        if (init.headers !== undefined)
            r.headers = new Headers(init.headers);
        for (const k of ['mode', 'credentials', 'cache', 'redirect', 'referrer', 'integrity'])
            if (init[k] !== undefined)
                r[k] = String(init[k]);
        if (init.keepalive !== undefined)
            r.keepalive = !!init.keepalive;
        if (init.signal !== undefined)
            r.signal = init.signal;
        if (init.body !== undefined && init.body !== null) {
            if (r.method === 'GET' || r.method === 'HEAD')
                throw new TypeError("Failed to construct 'Request': Request with GET/HEAD method cannot have body.");
            const b = extractBody(init.body);
            bodyState.set(this, { bytes: b.bytes, used: false });
            if (b.type && !r.headers.has('content-type'))
                r.headers.append('content-type', b.type);
        }
        const own = new AbortController();
        if (r.signal) {
            if (r.signal.aborted)
                own.abort(r.signal.reason);
            else
                r.signal.addEventListener('abort', () => own.abort(r.signal.reason));
        }
        r.ownSignal = own.signal;
        this.#r = r;
    }
    get url() {
        return this.#r.url;
    }
    get method() {
        return this.#r.method;
    }
    get headers() {
        return this.#r.headers;
    }
    get signal() {
        return this.#r.ownSignal;
    }
    get mode() {
        return this.#r.mode;
    }
    get credentials() {
        return this.#r.credentials;
    }
    get cache() {
        return this.#r.cache;
    }
    get redirect() {
        return this.#r.redirect;
    }
    get referrer() {
        return this.#r.referrer;
    }
    get integrity() {
        return this.#r.integrity;
    }
    get keepalive() {
        return this.#r.keepalive;
    }
    get destination() {
        return '';
    }
    clone() {
        if (this.bodyUsed)
            throw new TypeError("Failed to execute 'clone' on 'Request': Request body is already used");
        return new Request(this);
    }
    get [Symbol.toStringTag]() {
        return 'Request';
    }
}

class Response extends Body {
    #r;
    constructor(body = null, init = undefined) {
        super();
        init = init === undefined || init === null ? {} : init;
        const status = init.status === undefined ? 200 : Number(init.status);
        if (!(status >= 200 && status <= 599) || Math.trunc(status) !== status)
            throw new RangeError(`Failed to construct 'Response': The status provided (${init.status}) is outside the ` +
                                 'range [200, 599].');
        const statusText = init.statusText === undefined ? '' : String(init.statusText);
        const headers = new Headers(init.headers);
        const b = extractBody(body);
        if (b.bytes && [101, 204, 205, 304].includes(status))
            throw new TypeError("Failed to construct 'Response': Response with null body status cannot have body");
        if (b.type && !headers.has('content-type'))
            headers.append('content-type', b.type);
        bodyState.set(this, { bytes: b.bytes, used: false });
        this.#r = { status, statusText, headers, type: 'default', url: '', redirected: false };
    }
    static _make(fields, bytes) {
        const res = new Response(null);
        Object.assign(res.#r, fields);
        bodyState.set(res, { bytes, used: false });
        return res;
    }
    get status() {
        return this.#r.status;
    }
    get ok() {
        return this.#r.status >= 200 && this.#r.status <= 299;
    }
    get statusText() {
        return this.#r.statusText;
    }
    get headers() {
        return this.#r.headers;
    }
    get type() {
        return this.#r.type;
    }
    get url() {
        return this.#r.url;
    }
    get redirected() {
        return this.#r.redirected;
    }
    clone() {
        if (this.bodyUsed)
            throw new TypeError("Failed to execute 'clone' on 'Response': Response body is already used");
        const s = bodyState.get(this);
        return makeResponse({ ...this.#r, headers: new Headers(this.#r.headers) }, s.bytes);
    }
    static error() {
        return makeResponse({ status: 0, statusText: '', type: 'error', headers: freezeHeaders(new Headers()) }, null);
    }
    static redirect(url, status = 302) {
        if (![301, 302, 303, 307, 308].includes(status))
            throw new RangeError("Failed to execute 'redirect' on 'Response': Invalid status code");
        return makeResponse({ status, statusText: '', headers: freezeHeaders(new Headers({ location: absoluteUrl(String(url)) })) },
                            null);
    }
    static json(data, init = undefined) {
        const text = JSON.stringify(data);
        if (text === undefined)
            throw new TypeError("Failed to execute 'json' on 'Response': The data is not JSON serializable");
        const headers = new Headers(init && init.headers);
        if (!headers.has('content-type'))
            headers.set('content-type', 'application/json');
        return new Response(text, { ...(init || {}), headers });
    }
    get [Symbol.toStringTag]() {
        return 'Response';
    }
}
const makeResponse = Response._make;
delete Response._make;

function parseHeaders(text) {
    const h = new Headers();
    for (const line of String(text || '').split(/\r?\n/)) {
        const i = line.indexOf(':');
        if (i <= 0)
            continue;
        try {
            h.append(line.slice(0, i).trim(), line.slice(i + 1).trim());
        } catch (e) {
            // a line that is no header is left out
        }
    }
    return h;
}

// A data: URL as a response (the standard's data: URL processor).
function fetchData(url) {
    const body = url.slice(5).replace(/#.*$/, '');
    const comma = body.indexOf(',');
    if (comma < 0)
        throw new TypeError('Failed to fetch');
    let type = body.slice(0, comma).replace(/^[\t\n\f\r ]+|[\t\n\f\r ]+$/g, '');
    let data = body.slice(comma + 1);
    let bytes;
    const pct = (s) => {
        const out = [];
        const raw = encoder.encode(s);
        for (let i = 0; i < raw.length; ++i) {
            if (raw[i] === 0x25 && i + 2 < raw.length && /^[0-9a-fA-F]{2}$/.test(String.fromCharCode(raw[i + 1], raw[i + 2]))) {
                out.push(parseInt(String.fromCharCode(raw[i + 1], raw[i + 2]), 16));
                i += 2;
            } else {
                out.push(raw[i]);
            }
        }
        return new Uint8Array(out);
    };
    bytes = pct(data);
    if (/;[\t\n\f\r ]*base64$/i.test(type)) {
        type = type.replace(/;[\t\n\f\r ]*base64$/i, '');
        let b64 = '';
        for (const b of bytes)
            b64 += String.fromCharCode(b);
        let bin;
        try {
            bin = G.atob(b64.replace(/[\t\n\f\r ]/g, ''));
        } catch (e) {
            throw new TypeError('Failed to fetch');
        }
        bytes = new Uint8Array(bin.length);
        for (let i = 0; i < bin.length; ++i)
            bytes[i] = bin.charCodeAt(i);
    }
    if (type.startsWith(';'))
        type = 'text/plain' + type;
    if (!type || !/^[^\/;]+\/[^\/;]+/.test(type))
        type = 'text/plain;charset=US-ASCII';
    return makeResponse({ status: 200, statusText: 'OK', type: 'basic', url,
        headers: freezeHeaders(new Headers({ 'content-type': type })) }, bytes);
}

function fetch(input, init = undefined) {
    return new Promise((resolve, reject) => {
        const request = new Request(input, init);
        const signal = request.signal;
        if (signal.aborted) {
            reject(signal.reason);
            return;
        }
        const url = request.url;
        if (/^data:/i.test(url)) {
            try {
                resolve(fetchData(url));
            } catch (e) {
                reject(e);
            }
            return;
        }
        if (/^file:/i.test(url)) {
            // A page loaded from a file reads the files it may (its folder, the bundle, the writable folder).
            let settled = false;
            const onAbort = () => {
                if (!settled) {
                    settled = true;
                    reject(signal.reason);
                }
            };
            const taken = typeof pageFile === 'function' && pageFile(url, (buffer) => {
                signal.removeEventListener('abort', onAbort);
                if (settled)
                    return;
                settled = true;
                resolve(makeResponse({ status: 200, statusText: 'OK', type: 'basic', url,
                    headers: freezeHeaders(new Headers()) }, new Uint8Array(buffer)));
            }, () => {
                signal.removeEventListener('abort', onAbort);
                if (!settled) {
                    settled = true;
                    reject(new TypeError('Failed to fetch'));
                }
            });
            if (!taken)
                reject(new TypeError('Failed to fetch'));
            else
                signal.addEventListener('abort', onAbort);
            return;
        }
        if (/^blob:/i.test(url) || /^about:/i.test(url)) {
            reject(new TypeError('Failed to fetch'));
            return;
        }
        const state = bodyState.get(request);
        const bytes = state ? state.bytes : null;
        if (state)
            state.used = bytes !== null;
        const xhr = new G.XMLHttpRequest();
        let done = false;
        const fail = (e) => {
            if (!done) {
                done = true;
                reject(e);
            }
        };
        try {
            xhr.open(request.method, url, true);
            xhr.responseType = 'arraybuffer';
            for (const [k, v] of request.headers)
                xhr.setRequestHeader(k, v);
        } catch (e) {
            fail(new TypeError('Failed to fetch'));
            return;
        }
        const onAbort = () => {
            fail(signal.reason);
            xhr.abort();
        };
        signal.addEventListener('abort', onAbort);
        xhr.onload = () => {
            signal.removeEventListener('abort', onAbort);
            if (done)
                return;
            if (xhr.status === 0) {
                fail(new TypeError('Failed to fetch'));
                return;
            }
            done = true;
            const body = xhr.response;
            const finalUrl = xhr.responseURL || url;
            resolve(makeResponse({ status: xhr.status, statusText: xhr.statusText,
                headers: freezeHeaders(parseHeaders(xhr.getAllResponseHeaders())), type: 'basic', url: finalUrl,
                redirected: !!xhr.responseURL && xhr.responseURL !== url }, body ? new Uint8Array(body) : new Uint8Array(0)));
        };
        xhr.onerror = () => {
            signal.removeEventListener('abort', onAbort);
            fail(new TypeError('Failed to fetch'));
        };
        xhr.ontimeout = xhr.onerror;
        xhr.onabort = () => fail(signal.aborted ? signal.reason : domError('The user aborted a request.', 'AbortError'));
        try {
            xhr.send(bytes && request.method !== 'GET' && request.method !== 'HEAD' ? bytes : undefined);
        } catch (e) {
            fail(new TypeError('Failed to fetch'));
        }
    });
}

define(G, 'Headers', Headers);
define(G, 'Request', Request);
define(G, 'Response', Response);
define(G, 'fetch', fetch);

export {};
