// JSON.parse and JSON.stringify of the engine's script runtime give what QuickJS as released gives: the results
// below were taken from the unpatched interpreter (values with their types, -0, key order, own "__proto__" keys,
// errors with their messages, reviver and replacer calls with their keys and holders, deep nesting).
#include "ScriptTestUtil.h"

#include <string>

using namespace scripttest;

namespace {

// Describes a value without JSON: numbers as String() writes them (-0 apart), strings with every code unit
// outside printable ASCII escaped, objects by their own names in order and a mark for another prototype.
const char kHelpers[] = R"J(function show(v) {
  if (v === null) return 'null';
  if (v === undefined) return 'undefined';
  if (typeof v === 'number') return Object.is(v, -0) ? '-0' : String(v);
  if (typeof v === 'boolean') return String(v);
  if (typeof v === 'string') return '"' + v.replace(/[^\x20-\x7e]|["\\]/g, function (c) { return '\\u' + c.charCodeAt(0).toString(16).padStart(4, '0'); }) + '"';
  if (Array.isArray(v)) return '[' + v.map(show).join(',') + ']';
  if (typeof v === 'object') {
    var proto = Object.getPrototypeOf(v) === Object.prototype ? '' : '!proto';
    return proto + '{' + Object.getOwnPropertyNames(v).map(function (k) { return show(k) + ':' + show(v[k]); }).join(',') + '}';
  }
  return typeof v;
}
function parse(text, reviver) {
  try { return show(reviver ? JSON.parse(text, reviver) : JSON.parse(text)); } catch (e) { return 'throw ' + e.name + ': ' + e.message; }
}
function str(v, r, s) {
  try { var t = JSON.stringify(v, r, s); return t === undefined ? 'undefined' : show(t); } catch (e) { return 'throw ' + e.name + ': ' + e.message; }
}
)J";

struct Case {
    const char* expression;
    const char* result;
};

void expectCases(const Case* cases, size_t count) {
    Engine e;
    ASSERT_EQ(run(e.ctx, kHelpers), "undefined");
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(cases[i].expression);
        EXPECT_EQ(run(e.ctx, std::string("String(") + cases[i].expression + ")"), cases[i].result);
    }
}

} // namespace

// JSON.parse: numbers short and long, huge and tiny, strings with escapes and raw UTF-8, white space,
// malformed texts and their messages, nesting, revivers.
TEST(Json, ParseGivesQuickJsResults) {
    const Case kCases[] = {
        {R"J(parse('{"b":1,"a":2,"1":3,"0":4,"-1":5,"4294967295":6}'))J",
         R"J({"0":4,"1":3,"b":1,"a":2,"-1":5,"4294967295":6})J"},
        {R"J(parse('{"__proto__":{"x":1},"y":2}'))J",
         R"J({"__proto__":{"x":1},"y":2})J"},
        {R"J(parse('{"__proto__":null}'))J",
         R"J({"__proto__":null})J"},
        {R"J(parse('{"a":1,"b":2,"a":3}'))J",
         R"J({"a":3,"b":2})J"},
        {R"J(parse('[1,-0,0,0.5,-12.25,1e3,1E-7,2.5e+2,123456789012345,1234567890123456,12345678901234567890]'))J",
         R"J([1,-0,0,0.5,-12.25,1000,1e-7,250,123456789012345,1234567890123456,12345678901234567000])J"},
        {R"J(parse('[0.1,0.30000000000000004,1.7976931348623157e308,5e-324,9007199254740993,4.35,0.000001234,-0.0,1.0000000000000002]'))J",
         R"J([0.1,0.30000000000000004,1.7976931348623157e+308,5e-324,9007199254740992,4.35,0.000001234,-0,1.0000000000000002])J"},
        {R"J(parse('[1e400,-1e400,1e-400,123456789012345678901234567890,0.12345678901234567890123]'))J",
         R"J([Infinity,-Infinity,0,1.2345678901234568e+29,0.12345678901234568])J"},
        {R"J(parse('[1' + '0'.repeat(400) + ',0.' + '0'.repeat(400) + '1,' + '9'.repeat(30) + '.5]'))J",
         R"J([Infinity,0,1e+30])J"},
        {R"J(parse('[2147483647,2147483648,-2147483648,-2147483649,4294967296,1.5e1,100000000000000000000000]'))J",
         R"J([2147483647,2147483648,-2147483648,-2147483649,4294967296,15,1e+23])J"},
        {R"J(parse('-01'))J",
         R"J(-1)J"},
        {R"J(parse('01'))J",
         R"J(throw SyntaxError: unexpected token: '0')J"},
        {R"J(parse('1.'))J",
         R"J(1)J"},
        {R"J(parse('1.e5'))J",
         R"J(100000)J"},
        {R"J(parse('.5'))J",
         R"J(throw SyntaxError: unexpected token: '.')J"},
        {R"J(parse('1e'))J",
         R"J(throw SyntaxError: unexpected data at the end)J"},
        {R"J(parse('1e+'))J",
         R"J(throw SyntaxError: unexpected data at the end)J"},
        {R"J(parse('+1'))J",
         R"J(throw SyntaxError: unexpected token: '+')J"},
        {R"J(parse('0x10'))J",
         R"J(throw SyntaxError: unexpected data at the end)J"},
        {R"J(parse('1_0'))J",
         R"J(throw SyntaxError: unexpected data at the end)J"},
        {R"J(parse('10n'))J",
         R"J(throw SyntaxError: unexpected data at the end)J"},
        {R"J(parse('Infinity'))J",
         R"J(throw SyntaxError: unexpected token: 'Infinity')J"},
        {R"J(parse('NaN'))J",
         R"J(throw SyntaxError: unexpected token: 'NaN')J"},
        {R"J(parse('-'))J",
         R"J(throw SyntaxError: unexpected token: '-')J"},
        {R"J(parse('"abc"'))J",
         R"J("abc")J"},
        {R"J(parse('""'))J",
         R"J("")J"},
        {R"J(parse('"\\u00e9\\ud83d\\ude00\\u0000"'))J",
         R"J("\u00e9\ud83d\ude00\u0000")J"},
        {R"J(parse('"\u00e9\u4e2d\ud83d\ude00 mixed"'))J",
         R"J("\u00e9\u4e2d\ud83d\ude00 mixed")J"},
        {R"J(parse('"a\\nb\\t\\"\\\\\\/\\b\\f\\r"'))J",
         R"J("a\u000ab\u0009\u0022\u005c/\u0008\u000c\u000d")J"},
        {R"J(parse('"\\x41"'))J",
         R"J("A")J"},
        {R"J(parse("\"\\'\""))J",
         R"J("'")J"},
        {R"J(parse('"\\a"'))J",
         R"J("a")J"},
        {R"J(parse('"\\1"'))J",
         R"J(throw SyntaxError: malformed escape sequence in string literal)J"},
        {R"J(parse('"a\tb"'))J",
         R"J(throw SyntaxError: invalid character in a JSON string)J"},
        {R"J(parse('"a\nb"'))J",
         R"J(throw SyntaxError: invalid character in a JSON string)J"},
        {R"J(parse('"unterminated'))J",
         R"J(throw SyntaxError: unexpected end of string)J"},
        {R"J(parse('"\\u12"'))J",
         R"J(throw SyntaxError: malformed escape sequence in string literal)J"},
        {R"J(parse('"\\ud800"'))J",
         R"J("\ud800")J"},
        {R"J(parse('"\u007f\u0080\u00ff"'))J",
         R"J("\u007f\u0080\u00ff")J"},
        {R"J(parse(' \t\n\r[1 , 2 ]\n'))J",
         R"J([1,2])J"},
        {R"J(parse('\u00a0[1]'))J",
         R"J(throw SyntaxError: unexpected character)J"},
        {R"J(parse('\v[1]'))J",
         R"J(throw SyntaxError: unexpected token: '')J"},
        {R"J(parse('[1,]'))J",
         R"J(throw SyntaxError: unexpected token: ']')J"},
        {R"J(parse('{"a":1,}'))J",
         R"J(throw SyntaxError: expecting property name)J"},
        {R"J(parse('[1 2]'))J",
         R"J(throw SyntaxError: expecting ']')J"},
        {R"J(parse(''))J",
         R"J(throw SyntaxError: Unexpected end of JSON input)J"},
        {R"J(parse(' '))J",
         R"J(throw SyntaxError: Unexpected end of JSON input)J"},
        {R"J(parse('true false'))J",
         R"J(throw SyntaxError: unexpected data at the end)J"},
        {R"J(parse('[true,false,null]'))J",
         R"J([true,false,null])J"},
        {R"J(parse('nul'))J",
         R"J(throw SyntaxError: unexpected token: 'nul')J"},
        {R"J(parse('tru'))J",
         R"J(throw SyntaxError: unexpected token: 'tru')J"},
        {R"J(parse('{a:1}'))J",
         R"J(throw SyntaxError: expecting property name)J"},
        {R"J(parse("{'a':1}"))J",
         R"J(throw SyntaxError: expecting property name)J"},
        {R"J(parse('[1]//c'))J",
         R"J(throw SyntaxError: unexpected data at the end)J"},
        {R"J(parse('{"a" 1}'))J",
         R"J(throw SyntaxError: expecting ':')J"},
        {R"J(parse('{"a":}'))J",
         R"J(throw SyntaxError: unexpected token: '}')J"},
        {R"J(parse('['))J",
         R"J(throw SyntaxError: Unexpected end of JSON input)J"},
        {R"J(parse('{'))J",
         R"J(throw SyntaxError: expecting property name)J"},
        {R"J(parse('{"a":[{"b":[{"c":{}}]}],"d":[]}'))J",
         R"J({"a":[{"b":[{"c":{}}]}],"d":[]})J"},
        {R"J((function () { var v = JSON.parse('['.repeat(1000) + '1' + ']'.repeat(1000)), d = 0; while (Array.isArray(v)) { v = v[0]; d++; } return d + ':' + v; })())J",
         R"J(1000:1)J"},
        {R"J(parse('['.repeat(200000) + ']'.repeat(200000)).slice(0, 40))J",
         R"J(throw SyntaxError: stack overflow)J"},
        {R"J((function () { var v = JSON.parse('{"a":'.repeat(500) + '1' + '}'.repeat(500)), d = 0; while (typeof v === 'object') { v = v.a; d++; } return d + ':' + v; })())J",
         R"J(500:1)J"},
        {R"J(parse('[1,2,3]', function (k, v) { return typeof v === 'number' ? v * 10 : v; }))J",
         R"J([10,20,30])J"},
        {R"J((function () { var log = []; var r = parse('{"a":[1,2,{"b":3}],"c":"x","d":{"e":null}}', function (k, v) { log.push(typeof k + ':' + k); return v; }); return r + ' ' + log.join(' '); })())J",
         R"J({"a":[1,2,{"b":3}],"c":"x","d":{"e":null}} string:0 string:1 string:b string:2 string:a string:c string:e string:d string:)J"},
        {R"J(parse('{"a":1,"b":2,"c":3}', function (k, v) { return k === 'b' ? undefined : v; }))J",
         R"J({"a":1,"c":3})J"},
        {R"J(parse('{"a":{"b":1}}', function (k, v) { if (k === 'b') this.c = 2; return v; }))J",
         R"J({"a":{"b":1,"c":2}})J"},
        {R"J(parse('[1,[2,3]]', function (k, v) { if (k === '0' && Array.isArray(this)) this[1] = 'gone'; return v; }))J",
         R"J([1,"gone"])J"},
        {R"J(parse('{"a":1}', function (k, v) { if (k === '') throw new RangeError('stop ' + typeof v); return v; }))J",
         R"J(throw RangeError: stop object)J"},
        {R"J(parse('{"__proto__":1,"x":2}', function (k, v) { return v; }))J",
         R"J({"__proto__":1,"x":2})J"},
        {R"J(parse('1', 'not a function'))J",
         R"J(1)J"},
    };
    expectCases(kCases, sizeof kCases / sizeof kCases[0]);
}

// JSON.stringify: numbers, escapes and lone surrogates, key order, toJSON and replacer keys (array
// indices as strings), indents, property lists, boxed values, BigInt and cycles, accessors, proxies.
TEST(Json, StringifyGivesQuickJsResults) {
    const Case kCases[] = {
        {R"J(str([1, -0, 1.5, -2.25, 1e21, 1e-7, 123456789012345680000, NaN, Infinity, -Infinity, 0.1 + 0.2]))J",
         R"J("[1,0,1.5,-2.25,1e+21,1e-7,123456789012345680000,null,null,null,0.30000000000000004]")J"},
        {R"J(str(['a"b\\c\n\r\t\b\f\u0001\u001f/', '\u2028\u2029', '\ud800', '\udc00x', '\ud83d\ude00', '\u00e9\u00ff', '']))J",
         R"J("[\u0022a\u005c\u0022b\u005c\u005cc\u005cn\u005cr\u005ct\u005cb\u005cf\u005cu0001\u005cu001f/\u0022,\u0022\u2028\u2029\u0022,\u0022\u005cud800\u0022,\u0022\u005cudc00x\u0022,\u0022\ud83d\ude00\u0022,\u0022\u00e9\u00ff\u0022,\u0022\u0022]")J"},
        {R"J(str({b: 1, a: 'x', 1: true, 0: null, u: undefined, f: function () {}, s: Symbol('q')}))J",
         R"J("{\u00220\u0022:null,\u00221\u0022:true,\u0022b\u0022:1,\u0022a\u0022:\u0022x\u0022}")J"},
        {R"J(str([undefined, function () {}, Symbol('q')]))J",
         R"J("[null,null,null]")J"},
        {R"J(str([{toJSON: function (k) { return typeof k + ':' + k; }}, {toJSON: function (k) { return typeof k + ':' + k; }}]))J",
         R"J("[\u0022string:0\u0022,\u0022string:1\u0022]")J"},
        {R"J(str({a: {toJSON: function (k) { return typeof k + ':' + k; }}}))J",
         R"J("{\u0022a\u0022:\u0022string:a\u0022}")J"},
        {R"J((function () { var log = []; var r = str([5, [6, 7]], function (k, v) { log.push(typeof k + ':' + k + ':' + (typeof this)); return v; }); return r + ' ' + log.join(' '); })())J",
         R"J("[5,[6,7]]" string::object string:0:object string:1:object string:0:object string:1:object)J"},
        {R"J(str({a: [1, {b: 2}], c: 'd'}, null, 2))J",
         R"J("{\u000a  \u0022a\u0022: [\u000a    1,\u000a    {\u000a      \u0022b\u0022: 2\u000a    }\u000a  ],\u000a  \u0022c\u0022: \u0022d\u0022\u000a}")J"},
        {R"J(str({a: [1, {b: 2}], c: 'd', e: [], f: {}}, null, '--'))J",
         R"J("{\u000a--\u0022a\u0022: [\u000a----1,\u000a----{\u000a------\u0022b\u0022: 2\u000a----}\u000a--],\u000a--\u0022c\u0022: \u0022d\u0022,\u000a--\u0022e\u0022: [],\u000a--\u0022f\u0022: {}\u000a}")J"},
        {R"J(str([1, [2, [3]]], null, 20))J",
         R"J("[\u000a          1,\u000a          [\u000a                    2,\u000a                    [\u000a                              3\u000a                    ]\u000a          ]\u000a]")J"},
        {R"J(str({a: 1, b: 2, c: 3}, ['c', 'a', 'zz']))J",
         R"J("{\u0022c\u0022:3,\u0022a\u0022:1}")J"},
        {R"J(str({a: 1, b: 2, 1: 3}, [1, 'b']))J",
         R"J("{\u00221\u0022:3,\u0022b\u0022:2}")J"},
        {R"J(str([new Number(3), new String('s'), new Boolean(false), Object(1n) === 1 ? 1 : 'bigbox']))J",
         R"J("[3,\u0022s\u0022,false,\u0022bigbox\u0022]")J"},
        {R"J(str(1n))J",
         R"J(throw TypeError: Do not know how to serialize a BigInt)J"},
        {R"J(str({a: 1n}))J",
         R"J(throw TypeError: Do not know how to serialize a BigInt)J"},
        {R"J((function () { var o = {}; o.self = o; return str(o); })())J",
         R"J(throw TypeError: circular reference)J"},
        {R"J((function () { var a = []; a.push(a); return str(a); })())J",
         R"J(throw TypeError: circular reference)J"},
        {R"J(str(new Date(0)))J",
         R"J("\u00221970-01-01T00:00:00.000Z\u0022")J"},
        {R"J(str('plain'))J",
         R"J("\u0022plain\u0022")J"},
        {R"J(str(undefined))J",
         R"J(undefined)J"},
        {R"J(str(null))J",
         R"J("null")J"},
        {R"J(str(2147483647))J",
         R"J("2147483647")J"},
        {R"J(str(-2147483648))J",
         R"J("-2147483648")J"},
        {R"J(str([-0, 0, -1, 2147483648]))J",
         R"J("[0,0,-1,2147483648]")J"},
        {R"J((function () { var a = []; for (var i = 0; i < 12; i++) a.push(i); Object.defineProperty(a, '3', {get: function () { return 'got'; }}); return str(a); })())J",
         R"J("[0,1,2,\u0022got\u0022,4,5,6,7,8,9,10,11]")J"},
        {R"J((function () { var o = {x: 1}; Object.defineProperty(o, 'hidden', {value: 2, enumerable: false}); o[Symbol('s')] = 3; return str(o); })())J",
         R"J("{\u0022x\u0022:1}")J"},
        {R"J((function () { Array.prototype.toJSON = function (k) { return 'arr' + typeof k + k; }; try { return str([[1], [2]]); } finally { delete Array.prototype.toJSON; } })())J",
         R"J("\u0022arrstring\u0022")J"},
        {R"J((function () { Number.prototype.toJSON = function (k) { return 'num' + k; }; try { return str([1, 2]); } finally { delete Number.prototype.toJSON; } })())J",
         R"J("[1,2]")J"},
        {R"J(str({'a"b': 1, '\n': 2, '\u00e9': 3, '\ud800': 4}))J",
         R"J("{\u0022a\u005c\u0022b\u0022:1,\u0022\u005cn\u0022:2,\u0022\u00e9\u0022:3,\u0022\u005cud800\u0022:4}")J"},
        {R"J(str(new Proxy([1, 2], {})))J",
         R"J("[1,2]")J"},
        {R"J(str(new Proxy({a: 1}, {ownKeys: function () { return ['a', 'b']; }, getOwnPropertyDescriptor: function (t, k) { return {value: k, enumerable: true, configurable: true}; }, get: function (t, k) { return 'p' + String(k); }})))J",
         R"J("{\u0022a\u0022:\u0022pa\u0022,\u0022b\u0022:\u0022pb\u0022}")J"},
    };
    expectCases(kCases, sizeof kCases / sizeof kCases[0]);
}
