// The helpers of the built-in scripts, put before each script that uses them when it is compiled (see
// ../CMakeLists.txt): one copy in the source, one per compiled script.
function hide(o, name, value) {
    Object.defineProperty(o, name, { value, writable: true, configurable: true, enumerable: false });
}
function getter(o, name, get, set) {
    Object.defineProperty(o, name, { get, set, configurable: true, enumerable: true });
}
const fail = (name, message) => {
    throw new globalThis.DOMException(message, name);
};
const own = (o, n) => Object.getOwnPropertyDescriptor(o, n);
// The accessor or method a prototype chain gives name, for calling on other receivers.
function found(proto, name) {
    for (let p = proto; p; p = Object.getPrototypeOf(p)) {
        const d = own(p, name);
        if (d)
            return d;
    }
    return undefined;
}
