// URL and URLSearchParams, on the engine's web address parser (the native function the window lends for this
// script only).
const native = globalThis.__twUrlNative;
delete globalThis.__twUrlNative;

// Indexes of the parts the native parser answers.
const HREF = 0, ORIGIN = 1, PROTOCOL = 2, USERNAME = 3, PASSWORD = 4, HOST = 5, HOSTNAME = 6, PORT = 7, PATHNAME = 8,
      SEARCH = 9, HASH = 10, QUERY = 11;

// A USVString: lone surrogates become U+FFFD.
function usv(value) {
    const s = String(value);
    return typeof s.toWellFormed === 'function' ? s.toWellFormed()
                                                : s.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, '\uFFFD');
}

function parseForm(text) {
    const flat = native(2, text);
    const list = [];
    for (let i = 0; i < flat.length; i += 2)
        list.push([flat[i], flat[i + 1]]);
    return list;
}

function serializeForm(list) {
    const flat = [];
    for (const [name, value] of list)
        flat.push(name, value);
    return native(3, flat);
}

let attachParams;
let setParamsList;
let setUrlQuery;

function brand(object, has, name) {
    if (!has(object))
        throw new TypeError("Illegal invocation: not a " + name);
}

class URLSearchParams {
    #list = [];
    #url = null;

    constructor(init = '') {
        if (init !== null && (typeof init === 'object' || typeof init === 'function')) {
            if (typeof init[Symbol.iterator] === 'function') {
                for (const pair of init) {
                    if (pair === null || (typeof pair !== 'object' && typeof pair !== 'function') ||
                        typeof pair[Symbol.iterator] !== 'function')
                        throw new TypeError("Failed to construct 'URLSearchParams': a pair is not a sequence");
                    const items = Array.from(pair);
                    if (items.length !== 2)
                        throw new TypeError("Failed to construct 'URLSearchParams': a pair has not two items");
                    this.#list.push([usv(items[0]), usv(items[1])]);
                }
            } else {
                for (const key of Reflect.ownKeys(init)) {
                    const desc = Reflect.getOwnPropertyDescriptor(init, key);
                    if (desc === undefined || !desc.enumerable)
                        continue;
                    if (typeof key === 'symbol')
                        throw new TypeError("Failed to construct 'URLSearchParams': a key is a symbol");
                    const name = usv(key);
                    const value = usv(init[key]);
                    const at = this.#list.findIndex((p) => p[0] === name);
                    if (at >= 0)
                        this.#list[at][1] = value;
                    else
                        this.#list.push([name, value]);
                }
            }
        } else {
            let text = usv(init);
            if (text.startsWith('?'))
                text = text.slice(1);
            this.#list = parseForm(text);
        }
    }

    static {
        attachParams = (params, url) => {
            params.#url = url;
        };
        setParamsList = (params, query) => {
            params.#list = parseForm(query);
        };
    }

    static #has(o) {
        return o !== null && typeof o === 'object' && #list in o;
    }

    #update() {
        if (this.#url)
            setUrlQuery(this.#url, serializeForm(this.#list));
    }

    get size() {
        brand(this, URLSearchParams.#has, 'URLSearchParams');
        return this.#list.length;
    }

    append(name, value) {
        brand(this, URLSearchParams.#has, 'URLSearchParams');
        if (arguments.length < 2)
            throw new TypeError("Failed to execute 'append' on 'URLSearchParams': 2 arguments required");
        this.#list.push([usv(name), usv(value)]);
        this.#update();
    }

    delete(name, value = undefined) {
        brand(this, URLSearchParams.#has, 'URLSearchParams');
        if (arguments.length < 1)
            throw new TypeError("Failed to execute 'delete' on 'URLSearchParams': 1 argument required");
        const n = usv(name);
        const v = value === undefined ? undefined : usv(value);
        this.#list = this.#list.filter((p) => !(p[0] === n && (v === undefined || p[1] === v)));
        this.#update();
    }

    get(name) {
        brand(this, URLSearchParams.#has, 'URLSearchParams');
        if (arguments.length < 1)
            throw new TypeError("Failed to execute 'get' on 'URLSearchParams': 1 argument required");
        const n = usv(name);
        const pair = this.#list.find((p) => p[0] === n);
        return pair ? pair[1] : null;
    }

    getAll(name) {
        brand(this, URLSearchParams.#has, 'URLSearchParams');
        if (arguments.length < 1)
            throw new TypeError("Failed to execute 'getAll' on 'URLSearchParams': 1 argument required");
        const n = usv(name);
        return this.#list.filter((p) => p[0] === n).map((p) => p[1]);
    }

    has(name, value = undefined) {
        brand(this, URLSearchParams.#has, 'URLSearchParams');
        if (arguments.length < 1)
            throw new TypeError("Failed to execute 'has' on 'URLSearchParams': 1 argument required");
        const n = usv(name);
        const v = value === undefined ? undefined : usv(value);
        return this.#list.some((p) => p[0] === n && (v === undefined || p[1] === v));
    }

    set(name, value) {
        brand(this, URLSearchParams.#has, 'URLSearchParams');
        if (arguments.length < 2)
            throw new TypeError("Failed to execute 'set' on 'URLSearchParams': 2 arguments required");
        const n = usv(name);
        const v = usv(value);
        const at = this.#list.findIndex((p) => p[0] === n);
        if (at < 0) {
            this.#list.push([n, v]);
        } else {
            this.#list[at][1] = v;
            this.#list = this.#list.filter((p, i) => i <= at || p[0] !== n);
        }
        this.#update();
    }

    sort() {
        brand(this, URLSearchParams.#has, 'URLSearchParams');
        // Stable, by code units of the names.
        const indexed = this.#list.map((p, i) => [p, i]);
        indexed.sort((a, b) => (a[0][0] < b[0][0] ? -1 : a[0][0] > b[0][0] ? 1 : a[1] - b[1]));
        this.#list = indexed.map((e) => e[0]);
        this.#update();
    }

    forEach(callback, thisArg = undefined) {
        brand(this, URLSearchParams.#has, 'URLSearchParams');
        if (typeof callback !== 'function')
            throw new TypeError("Failed to execute 'forEach' on 'URLSearchParams': the callback is not a function");
        for (let i = 0; i < this.#list.length; ++i)
            callback.call(thisArg, this.#list[i][1], this.#list[i][0], this);
    }

    *#iterate(kind) {
        for (let i = 0; i < this.#list.length; ++i) {
            const [name, value] = this.#list[i];
            yield kind === 0 ? name : kind === 1 ? value : [name, value];
        }
    }

    keys() {
        brand(this, URLSearchParams.#has, 'URLSearchParams');
        return this.#iterate(0);
    }

    values() {
        brand(this, URLSearchParams.#has, 'URLSearchParams');
        return this.#iterate(1);
    }

    entries() {
        brand(this, URLSearchParams.#has, 'URLSearchParams');
        return this.#iterate(2);
    }

    [Symbol.iterator]() {
        return this.entries();
    }

    toString() {
        brand(this, URLSearchParams.#has, 'URLSearchParams');
        return serializeForm(this.#list);
    }

    get [Symbol.toStringTag]() {
        return 'URLSearchParams';
    }
}

class URL {
    #parts;
    #params;

    constructor(url, base = undefined) {
        if (arguments.length < 1)
            throw new TypeError("Failed to construct 'URL': 1 argument required");
        const parts = native(0, usv(url), base === undefined ? undefined : usv(base));
        if (parts === null)
            throw new TypeError("Failed to construct 'URL': Invalid URL");
        this.#parts = parts;
        // The query as it is: a leading "?" of it is a name's.
        this.#params = new URLSearchParams();
        setParamsList(this.#params, parts[QUERY]);
        attachParams(this.#params, this);
    }

    static {
        setUrlQuery = (url, query) => {
            url.#parts = native(1, url.#parts[HREF], 'query', query);
        };
    }

    static #has(o) {
        return o !== null && typeof o === 'object' && #parts in o;
    }

    static canParse(url, base = undefined) {
        if (arguments.length < 1)
            throw new TypeError("Failed to execute 'canParse' on 'URL': 1 argument required");
        return native(0, usv(url), base === undefined ? undefined : usv(base)) !== null;
    }

    static parse(url, base = undefined) {
        if (arguments.length < 1)
            throw new TypeError("Failed to execute 'parse' on 'URL': 1 argument required");
        return URL.canParse(url, base) ? new URL(url, base) : null;
    }

    #get(index) {
        brand(this, URL.#has, 'URL');
        return this.#parts[index];
    }

    #set(part, value) {
        brand(this, URL.#has, 'URL');
        this.#parts = native(1, this.#parts[HREF], part, usv(value));
        if (part === 'search')
            setParamsList(this.#params, this.#parts[QUERY]);
    }

    get href() {
        return this.#get(HREF);
    }
    set href(value) {
        brand(this, URL.#has, 'URL');
        const parts = native(0, usv(value), undefined);
        if (parts === null)
            throw new TypeError("Failed to set 'href' on 'URL': Invalid URL");
        this.#parts = parts;
        setParamsList(this.#params, parts[QUERY]);
    }
    get origin() {
        return this.#get(ORIGIN);
    }
    get protocol() {
        return this.#get(PROTOCOL);
    }
    set protocol(value) {
        this.#set('protocol', value);
    }
    get username() {
        return this.#get(USERNAME);
    }
    set username(value) {
        this.#set('username', value);
    }
    get password() {
        return this.#get(PASSWORD);
    }
    set password(value) {
        this.#set('password', value);
    }
    get host() {
        return this.#get(HOST);
    }
    set host(value) {
        this.#set('host', value);
    }
    get hostname() {
        return this.#get(HOSTNAME);
    }
    set hostname(value) {
        this.#set('hostname', value);
    }
    get port() {
        return this.#get(PORT);
    }
    set port(value) {
        this.#set('port', value);
    }
    get pathname() {
        return this.#get(PATHNAME);
    }
    set pathname(value) {
        this.#set('pathname', value);
    }
    get search() {
        return this.#get(SEARCH);
    }
    set search(value) {
        this.#set('search', value);
    }
    get searchParams() {
        brand(this, URL.#has, 'URL');
        return this.#params;
    }
    get hash() {
        return this.#get(HASH);
    }
    set hash(value) {
        this.#set('hash', value);
    }
    toString() {
        return this.#get(HREF);
    }
    toJSON() {
        return this.#get(HREF);
    }
    get [Symbol.toStringTag]() {
        return 'URL';
    }
}

for (const C of [URL, URLSearchParams])
    Object.defineProperty(globalThis, C.name, {value: C, writable: true, configurable: true, enumerable: false});

// The address members of <a> and <area>: the href attribute parsed against the page's address on each read; a
// setter changes that address and writes it back to the attribute. Without an href, or with one that does not
// parse, the parts read "" (protocol ":") and the setters do nothing.
function pageBase() {
    try {
        const href = String(globalThis.location.href);
        return href ? href : undefined;
    } catch (e) {
        return undefined;
    }
}

function linkParts(element) {
    const href = element.getAttribute('href');
    return href === null ? null : native(0, usv(href), pageBase());
}

function linkMembers(proto) {
    const define = (name, get, set) =>
        Object.defineProperty(proto, name, { get, set, configurable: true, enumerable: true });
    define('href', function () {
        const href = this.getAttribute('href');
        if (href === null)
            return '';
        const parts = native(0, usv(href), pageBase());
        return parts === null ? href : parts[HREF];
    }, function (value) {
        this.setAttribute('href', String(value));
    });
    define('origin', function () {
        const parts = linkParts(this);
        return parts === null ? '' : parts[ORIGIN];
    });
    const parts = [['protocol', PROTOCOL], ['username', USERNAME], ['password', PASSWORD], ['host', HOST],
        ['hostname', HOSTNAME], ['port', PORT], ['pathname', PATHNAME], ['search', SEARCH], ['hash', HASH]];
    for (const [name, index] of parts)
        define(name, function () {
            const p = linkParts(this);
            return p === null ? (name === 'protocol' ? ':' : '') : p[index];
        }, function (value) {
            const p = linkParts(this);
            if (p === null)
                return;
            this.setAttribute('href', native(1, p[HREF], name, usv(value))[HREF]);
        });
    Object.defineProperty(proto, 'toString', { value: function toString() {
        return this.href;
    }, writable: true, configurable: true, enumerable: true });
}

for (const name of ['HTMLAnchorElement', 'HTMLAreaElement'])
    if (typeof globalThis[name] === 'function')
        linkMembers(globalThis[name].prototype);

export {};
