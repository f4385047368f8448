#!/usr/bin/env python3
"""Seeded generator of random, well-formed pages for the page fuzzer.

The same seed gives the same page. The vocabulary comes from the engine's own documents: the properties and
values of docs/css.md, the DOM members of docs/scripting.md, and the elements the engine makes. A page holds a
sheet of random rules (selectors, pseudo-elements, keyframes, media queries, transitions), a tree of elements with
random attributes and inline styles, and a script of random DOM changes, layout reads, listeners that edit the tree
while their event runs, timers, frame callbacks, mutation observers and canvas calls; input events to replay go in
a separate events file. Each rule, element and statement is one line, so that a page can be cut down line by line.

Usage: pagegen.py SEED [OUT.html [OUT.events]]   (without OUT, the page goes to standard output)
"""

import os
import random
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

# The elements the engine makes (the rest are plain boxes) and a few plain ones pages use.
ELEMENTS = ["div", "img", "text", "br", "a", "video", "audio", "input", "textarea", "canvas", "tovslot", "lottie",
            "span", "p", "button", "label", "ul", "li", "h1", "pre", "section"]
VOID = {"img", "br", "input"}
# Members a page must not reach: they leave the page, block the view or talk to the host.
DENY = {"location", "reload", "assign", "replace", "close", "open", "navigate", "go", "back", "forward", "alert",
        "confirm", "prompt", "sendMessageToWindow", "postMessage", "history", "print", "stop", "debugger", "exit",
        "write", "writeln", "importScripts", "eval", "Function", "fetch", "XMLHttpRequest", "WebSocket", "require",
        "setInterval", "requestIdleCallback", "localStorage", "sessionStorage", "external", "console"}
ODD_NUMBERS = ["0", "-0", "1", "-1", "0.5", "1e308", "-1e308", "1e-30", "NaN", "Infinity", "-Infinity", "2147483647",
               "-2147483648", "4294967296", "65535", "1e7", "3.5", "-7", "100", "33554432"]
UNITS = ["px", "%", "em", "rem", "ex", "in", "cm", "mm", "pt", "pc", "vw", "vh", "vmin", "vmax", ""]
ODD_VALUES = ["inherit", "initial", "unset", "auto", "none", "0", "-1px", "1e308px", "NaN", "-2147483648px",
              "2147483647vh", "4294967296pt", "calc(100% - 10px)", "var(--x)", "var(--x, 3px)", "min(1px, 2em)",
              "max(10%, 4px)", "clamp(1px, 50%, 1e9px)", "env(safe-area-inset-top)", "1e-30em", "red", "url()",
              "url(missing.png)", "10000000px", "contain", "\"x\"", "'a' 'b'", "#12345", "rgb(1, 2)"]
EVENTS = ["click", "mousedown", "mouseup", "mousemove", "mouseover", "mouseout", "wheel", "keydown", "keyup",
          "input", "change", "focus", "blur", "touchstart", "touchmove", "touchend", "scroll", "load", "error",
          "transitionend", "animationend", "dragstart", "drag", "dragend", "custom"]
TEXTS = ["", "a", "hello world", "  spaced  ", "\u00e9\u4e2d\U0001F600", "<b>not markup</b>", "x" * 200, "0", "\\n"]
CLASSES = ["a", "b", "c", "k", "anim", "open", "s", "hot"]
ATTRS = ["title", "data-k", "data-on", "hidden", "tabindex", "dir", "lang", "name", "value", "href", "src", "alt",
         "width", "height", "placeholder", "maxlength", "type", "checked", "disabled", "autoplay", "loop", "muted",
         "for", "role"]
ATTR_VALUES = ["", "x", "v", "1", "-1", "0", "yes", "missing.png", "missing.html#y", "#y", "2147483647", "1e308",
               "text", "checkbox", "password", "number", "range", "true", "false", "data:,", "about:blank"]
PSEUDO_CLASSES = [":hover", ":active", ":focus", ":first-child", ":last-child", ":not(.a)", ":is(.a, .b)",
                  ":where(div)", ":nth-child(2n+1)", ":root", ":empty", ":checked", ":disabled"]


def _backticked(text):
    return re.findall(r"`([^`]+)`", text)


def load_css_vocabulary():
    """The properties of docs/css.md's property tables, each with the values its row names."""
    path = os.path.join(ROOT, "docs", "css.md")
    props = {}
    in_props = False
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("## "):
                in_props = line.strip() == "## Properties"
            if not in_props or not line.startswith("| `"):
                continue
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if len(cells) < 2:
                continue
            names = _backticked(cells[0])
            values = [v for v in _backticked(cells[1]) if len(v) < 40]
            for name in names:
                if not re.match(r"^-?[a-z][a-z-]*\*?$", name):
                    continue
                if name.endswith("-*"):
                    base = name[:-2]
                    for side in ("top", "right", "bottom", "left"):
                        props[base + "-" + side] = values
                    props[base] = values
                elif "*" not in name:
                    props[name] = values
    return props


def load_dom_vocabulary():
    """The members of docs/scripting.md: {class: [(name, kind, [parameter names])]}."""
    path = os.path.join(ROOT, "docs", "scripting.md")
    classes = {}
    current = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = re.match(r"^### `([A-Za-z0-9_.]+)`", line)
            if m:
                current = m.group(1)
                classes.setdefault(current, [])
                continue
            if line.startswith("## "):
                current = None
            if not current or not line.startswith("| `"):
                continue
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if len(cells) < 2:
                continue
            kind = cells[1]
            for member in _backticked(cells[0]):
                mm = re.match(r"^([A-Za-z_][A-Za-z0-9_]*)(\((.*)\))?$", member)
                if not mm or mm.group(1) in DENY:
                    continue
                params = [p.strip().lstrip(".") for p in (mm.group(3) or "").split(",") if p.strip()]
                classes[current].append((mm.group(1), "method" if mm.group(2) is not None else kind, params))
    return classes


# Which expression reaches an object of each documented class.
TARGETS = {
    "EventTarget": "E()", "H5Element": "E()", "H5ElementTag": "E()", "H5ElementDiv": "E()", "H5Document": "document",
    "window": "window", "H5TokenList": "E().classList", "style": "E().style", "H5ElementCanvas": "T('canvas')",
    "RenderingContext": "X()", "H5ElementInput": "T('input')", "H5ElementTextArea": "T('textarea')",
    "H5ElementImage": "T('img')", "H5ElementVideo": "T('video')", "H5ElementAudio": "T('audio')",
    "H5ElementText": "N()", "H5ElementTextField": "T('text')", "H5ElementLottie": "T('lottie')",
    "H5ElementSlot": "T('tovslot')", "NodeList": "E().childNodes", "DomRect": "E().getBoundingClientRect()",
    "CSSStyleDeclaration": "getComputedStyle(E())", "H5ElementAnchor": "T('a')",
}


class Gen:
    def __init__(self, seed):
        self.r = random.Random(seed)
        self.css = load_css_vocabulary()
        self.dom = load_dom_vocabulary()
        self.props = sorted(self.css)

    def pick(self, seq):
        return self.r.choice(seq)

    def chance(self, p):
        return self.r.random() < p

    # ---- values ----

    def number(self):
        if self.chance(0.3):
            return self.pick(ODD_NUMBERS)
        return str(self.r.choice([self.r.randint(-20, 400), round(self.r.uniform(-5, 5), 2)]))

    def length(self):
        if self.chance(0.25):
            return self.pick(ODD_VALUES)
        n = self.number()
        if n in ("NaN", "Infinity", "-Infinity"):
            return n
        return n + self.pick(UNITS)

    def colour(self):
        return self.pick(["red", "blue", "#0f0", "#12345678", "rgba(0,0,0,0.5)", "transparent", "currentColor",
                          "hsl(120, 50%, 50%)", "RED", "rgb(300, -1, 2)"])

    def css_value(self, prop):
        known = self.css.get(prop) or []
        roll = self.r.random()
        if known and roll < 0.35:
            return self.pick(known)
        if roll < 0.5:
            return self.pick(ODD_VALUES)
        if "color" in prop:
            return self.colour()
        if prop.startswith("border") and not prop.endswith("radius"):
            return " ".join([self.length(), self.pick(["solid", "dashed", "dotted", "double", "none", "hidden"]),
                             self.colour()])
        if prop in ("transition", "animation"):
            return self.pick(["all 0.2s", "width 1s ease-in 0.1s", "spin 0.5s infinite", "spin 1e308s",
                              "x -1s steps(3)", "opacity 0s"])
        if prop.startswith("transform"):
            return self.pick(["rotate(45deg)", "scale(1e308)", "translate(50%, -1e9px)", "matrix(1,0,0,1,0,0)",
                              "skew(90deg)", "scale(0)", "rotate(NaNdeg)"])
        if prop in ("background-image", "background", "border-image"):
            return self.pick(["url(missing.png)", "url()", "none", "red", "contain",
                              "linear-gradient(red, blue)", "url(data:,)"])
        if prop in ("content",):
            return self.pick(["'b'", "\"x\"", "attr(title)", "none", "counter(a)"])
        return " ".join(self.length() for _ in range(self.r.randint(1, 2)))

    def declarations(self, count):
        return "; ".join("%s: %s" % (p, self.css_value(p))
                         for p in (self.pick(self.props) for _ in range(count)))

    def text(self):
        return self.pick(TEXTS)

    def js_string(self, s):
        return "'" + s.replace("\\", "\\\\").replace("'", "\\'").replace("\n", "\\n") + "'"

    # ---- sheet ----

    def compound(self):
        parts = [self.pick(["", "div", "span", "p", "img", "canvas", "text", "input", "*", "body", "label", "a"])]
        for _ in range(self.r.randint(0, 2)):
            parts.append(self.pick(["." + self.pick(CLASSES), "#i%d" % self.r.randint(0, 6),
                                    "[%s]" % self.pick(ATTRS), "[data-k=v]", self.pick(PSEUDO_CLASSES)]))
        s = "".join(parts)
        return s or "*"

    def selector(self):
        s = self.compound()
        for _ in range(self.r.randint(0, 2)):
            s += self.pick([" ", " > ", " + ", " ~ "]) + self.compound()
        if self.chance(0.2):
            s += self.pick(["::before", "::after"])
        return s

    def rule(self):
        roll = self.r.random()
        if roll < 0.08:
            return "@keyframes %s { from { %s } 50%% { %s } to { %s } }" % (
                self.pick(["spin", "x", "fade"]), self.declarations(1), self.declarations(1), self.declarations(1))
        if roll < 0.14:
            return "@media (%s: %s) { %s { %s } }" % (self.pick(["min-width", "max-width", "orientation"]),
                                                       self.pick(["100px", "1e308px", "landscape", "0"]),
                                                       self.selector(), self.declarations(2))
        decl = self.declarations(self.r.randint(1, 4))
        if "::" in self.selector() or self.chance(0.15):
            decl = "content: %s; %s" % (self.pick(["'b'", "\"\"", "'x y'"]), decl)
        if self.chance(0.15):
            decl += "; transition: %s" % self.pick(["all 0.1s", "width 0.2s", "color 1s"])
        return "%s { %s }" % (self.selector(), decl)

    # ---- tree ----

    def attributes(self, tag, index):
        out = []
        if self.chance(0.6):
            out.append('id="i%d"' % index)
        if self.chance(0.5):
            out.append('class="%s"' % " ".join(self.r.sample(CLASSES, self.r.randint(1, 3))))
        if self.chance(0.6):
            out.append('style="%s"' % self.declarations(self.r.randint(1, 5)).replace('"', "'"))
        for _ in range(self.r.randint(0, 2)):
            out.append('%s="%s"' % (self.pick(ATTRS), self.pick(ATTR_VALUES)))
        if tag in ("img", "video", "audio", "lottie") and self.chance(0.7):
            out.append('src="%s"' % self.pick(["missing.png", "x.png", "data:,", "missing.json", "a.mp4"]))
        if tag == "canvas" and self.chance(0.5):
            out.append('width="%s" height="%s"' % (self.number(), self.number()))
        if tag == "a" and self.chance(0.5):
            out.append('href="%s"' % self.pick(["#y", "missing.html#y", "#"]))
        return (" " + " ".join(out)) if out else ""

    def element(self, depth, counter):
        tag = self.pick(ELEMENTS)
        counter[0] += 1
        attrs = self.attributes(tag, counter[0])
        if tag in VOID:
            return "<%s%s>" % (tag, attrs)
        inner = ""
        if depth < 3 and tag not in ("textarea", "video", "audio", "canvas", "lottie", "p", "li", "h1", "a", "button"):
            kids = [self.element(depth + 1, counter) for _ in range(self.r.randint(0, 3))]
            if self.chance(0.5):
                kids.append(self.pick(["x", "text", "a b", "&amp;", "\u00e9"]))
            inner = "".join(kids)
        elif tag == "textarea":
            inner = "abc"
        return "<%s%s>%s</%s>" % (tag, attrs, inner, tag)

    # ---- script ----

    def arg(self, name):
        n = name.lower()
        if n in ("node", "child", "nodes", "reference", "other", "newchild", "oldchild", "target"):
            return self.pick(["E()", "N()", "document.createElement(%s)" % self.js_string(self.pick(ELEMENTS)),
                              "null"])
        if n == "image":
            return self.pick(["T('img')", "T('video')", "T('canvas')", "E()"])
        if "selector" in n:
            return self.js_string(self.pick([self.selector(), "div", "*", ".a", "::after", "[", "a b > c"]))
        if n in ("tag", "tagname"):
            return self.js_string(self.pick(ELEMENTS))
        if n in ("name", "old", "new", "token"):
            return self.js_string(self.pick(CLASSES + ATTRS + ["style", "class", "id"]))
        if n in ("value",):
            return self.pick([self.js_string(self.pick(ATTR_VALUES)), self.js_string(self.css_value("width")),
                              self.number()])
        if n in ("text", "data", "html", "markup"):
            return self.js_string(self.pick(TEXTS + ["<b>x</b><i></i>", "<img src=\"missing.png\"><span></span>"]))
        if n in ("type",):
            return self.js_string(self.pick(["2d", "webgl", "click", "custom", "Event"] + EVENTS))
        if n in ("options",):
            return "{childList: true, attributes: true, subtree: %s}" % self.pick(["true", "false"])
        if n in ("callback", "listener", "handler", "fn", "func"):
            return "function () { %s }" % self.statement(depth=1)
        if n in ("deep", "force", "anticlockwise", "capture"):
            return self.pick(["true", "false", "undefined"])
        if n in ("segments",):
            return self.pick(["[]", "[1, 2]", "[1e308]", "[-1]", "[0, 0]", "[5, NaN]"])
        if n in ("ns",):
            return self.js_string("http://www.w3.org/1999/xhtml")
        if n in ("rule",):
            return self.js_string(self.pick(["evenodd", "nonzero"]))
        return self.number()

    def member_statement(self):
        cls = self.pick([c for c in self.dom if c in TARGETS and self.dom[c]])
        name, kind, params = self.pick(self.dom[cls])
        target = TARGETS[cls]
        if kind == "method":
            args = ", ".join(self.arg(p) for p in params if p)
            return "%s.%s(%s);" % (target, name, args)
        if "read only" in kind or self.chance(0.4):
            return "void %s.%s;" % (target, name)
        return "%s.%s = %s;" % (target, name, self.property_value(name))

    def property_value(self, name):
        n = name.lower()
        if n.startswith("on"):
            return "function () { %s }" % self.statement(depth=1)
        if n in ("innerhtml", "outerhtml"):
            return self.js_string(self.pick(["<b>x</b><i></i>", "<img src=\"missing.png\"><span></span>", "",
                                             "<div class=\"a\"><p>t</p></div>"]))
        if n in ("classname",):
            return self.js_string(" ".join(self.r.sample(CLASSES, 2)))
        if n in ("style", "csstext"):
            return self.js_string(self.declarations(2))
        if n in ("textcontent", "innertext", "data", "nodevalue", "title", "value"):
            return self.js_string(self.text())
        if n in ("fillstyle", "strokestyle"):
            return self.js_string(self.colour())
        return self.pick([self.number(), self.js_string(self.length()), "null", "undefined"])

    def statement(self, depth=0):
        roll = self.r.random()
        if roll < 0.25:
            return self.member_statement()
        if roll < 0.33:
            prop = self.pick(self.props)
            camel = re.sub(r"-([a-z])", lambda m: m.group(1).upper(), prop)
            if self.chance(0.5):
                return "E().style.%s = %s;" % (camel, self.js_string(self.css_value(prop)))
            return "E().style.setProperty(%s, %s);" % (self.js_string(prop), self.js_string(self.css_value(prop)))
        if roll < 0.40:
            return "E().classList.%s(%s);" % (self.pick(["add", "remove", "toggle"]), self.js_string(self.pick(CLASSES)))
        if roll < 0.45:
            return "E().setAttribute(%s, %s);" % (self.js_string(self.pick(ATTRS + ["class", "id"])),
                                                  self.js_string(self.pick(ATTR_VALUES)))
        if roll < 0.48:
            return "E().dataset.k = %s;" % self.js_string(self.pick(["v", "w", ""]))
        if roll < 0.53:
            return "E().appendChild(document.createElement(%s));" % self.js_string(self.pick(ELEMENTS))
        if roll < 0.57:
            return "var r = E(); if (r.parentNode && r !== document.body) r.parentNode.removeChild(r);"
        if roll < 0.60:
            return "E().innerHTML = %s;" % self.property_value("innerhtml")
        if roll < 0.65:
            return "void E().getBoundingClientRect().width; void E().offsetWidth;"
        if depth > 0:
            return "E().className = %s;" % self.property_value("className")
        if roll < 0.70:
            return "E().addEventListener(%s, function (ev) { %s %s });" % (
                self.js_string(self.pick(EVENTS)), self.statement(1), self.statement(1))
        if roll < 0.74:
            return "setTimeout(function () { %s }, %s);" % (self.statement(1), self.pick(["0", "1", "16", "50"]))
        if roll < 0.78:
            return "(function f(n) { %s if (n > 0) requestAnimationFrame(function () { f(n - 1); }); })(%d);" % (
                self.statement(1), self.r.randint(1, 30))
        if roll < 0.81:
            # Observers that change what they observe feed each other (as in browsers, without end): each call
            # counts against one budget of the page.
            return ("new MutationObserver(function (rs) { if ((window.__mo = (window.__mo || 0) + 1) < 40) { %s } })"
                    ".observe(%s, %s);" % (self.statement(1), self.pick(["document.body", "E()"]),
                                            self.arg("options")))
        if roll < 0.87:
            ops = ["fillRect", "strokeRect", "clearRect", "arc", "lineTo", "moveTo", "rect", "scale", "rotate",
                   "translate", "setLineDash", "fill", "stroke", "clip", "save", "restore", "fillText"]
            op = self.pick(ops)
            if op == "setLineDash":
                a = self.arg("segments")
            elif op == "fillText":
                a = "%s, %s, %s" % (self.js_string(self.text()), self.number(), self.number())
            else:
                a = ", ".join(self.number() for _ in range(self.r.randint(0, 6)))
            return "X().%s(%s);" % (op, a)
        if roll < 0.90:
            return "var m = document.createElement(%s); m.src = 'a.mp4'; E().appendChild(m); m.remove();" % (
                self.js_string(self.pick(["video", "audio", "img", "lottie"])))
        if roll < 0.94:
            return "E().dispatchEvent(new Event(%s, {bubbles: true}));" % self.js_string(self.pick(EVENTS))
        if roll < 0.97:
            return "E().click();"
        return "E().focus();"

    # ---- page ----

    def page(self):
        rules = [self.rule() for _ in range(self.r.randint(0, 12))]
        counter = [0]
        body = [self.element(0, counter) for _ in range(self.r.randint(1, 6))]
        statements = [self.statement() for _ in range(self.r.randint(15, 60))]
        lines = ["<html>", "<head>", "<style>"]
        lines += rules
        lines += ["</style>", "</head>", '<body style="margin:0">']
        lines += body
        lines += ["<script>",
                  "function E() { var a = document.querySelectorAll('*'); var b = [];"
                  " for (var i = 0; i < a.length; i++) if (a[i].tagName !== 'html' && a[i].tagName !== 'head'"
                  " && a[i].tagName !== 'script' && a[i].tagName !== 'style') b.push(a[i]);"
                  " return b.length ? b[(Math.random() * b.length) | 0] : document.body; }",
                  "function T(t) { var a = document.getElementsByTagName(t);"
                  " if (a.length) return a[(Math.random() * a.length) | 0];"
                  " var e = document.createElement(t); document.body.appendChild(e); return e; }",
                  "function N() { var e = E(); return e.firstChild || e; }",
                  "function X() { return T('canvas').getContext('2d'); }",
                  "function run(f) { try { f(); } catch (e) {} }"]
        lines += ["run(function () { %s });" % s for s in statements]
        lines += ["</script>", "</body>", "</html>"]
        # Math.random is seeded by the page itself, so that a page runs the same way each time.
        seeded = ("var __s = %d; Math.random = function () { __s = (__s * 1103515245 + 12345) %% 2147483648;"
                  " return __s / 2147483648; };" % self.r.randint(1, 2 ** 30))
        lines.insert(lines.index("<script>") + 1, seeded)
        return "\n".join(lines) + "\n"

    def events(self):
        out = []
        t = 0.0
        for _ in range(self.r.randint(0, 12)):
            t += self.pick([0.0, 0.016, 0.033, 0.05])
            x, y = self.r.randint(0, 320), self.r.randint(0, 240)
            kind = self.r.random()
            if kind < 0.3:
                out.append("%.3f click %d %d" % (t, x, y))
            elif kind < 0.45:
                out.append("%.3f down %d %d" % (t, x, y))
                out.append("%.3f move %d %d" % (t + 0.01, self.r.randint(0, 320), self.r.randint(0, 240)))
                out.append("%.3f up %d %d" % (t + 0.02, x, y))
            elif kind < 0.6:
                out.append("%.3f wheel %d %d %d" % (t, x, y, self.pick([-120, 120, -100000, 3])))
            elif kind < 0.75:
                out.append("%.3f key %s" % (t, self.pick(["a", "Enter", "Tab", "Backspace", "Left", "Space"])))
            elif kind < 0.9:
                out.append("%.3f touch 1 start %d %d" % (t, x, y))
                out.append("%.3f touch 1 end %d %d" % (t + 0.02, x, y))
            else:
                out.append("%.3f text %s" % (t, self.pick(["abc", "\"a b\"", "1e308"])))
        return "\n".join(out) + "\n"


def generate(seed):
    """The page and the events file of the seed."""
    g = Gen(seed)
    return g.page(), g.events()


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    page, events = generate(int(argv[1]))
    if len(argv) < 3:
        sys.stdout.write(page)
        return 0
    with open(argv[2], "w", encoding="utf-8") as f:
        f.write(page)
    if len(argv) > 3:
        with open(argv[3], "w", encoding="utf-8") as f:
            f.write(events)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
