#!/usr/bin/env python3
"""Checks the folders of src/core/html and src/core/script against their order.

A file may include headers of its own folder and of the folders below it, never of a folder above it.
The exceptions are the calls back up that the engine already makes (a source file that reaches the window,
the document or an element kind from below); they are listed in KNOWN_UPWARD and the list may only shrink:
a new upward include fails, and so does an entry that no longer matches an include. Headers have no
exceptions. A folder missing from LAYERS and a source file loose in src/core/html or src/core/script fail too.

The folders that are libraries of their own (html/parse, html/css) are also checked at link level: --link
fails when an archive needs a symbol that only a library outside its own and the listed ones defines.

usage: check-layers.py [ROOT]        check ROOT (default: the repository holding this script)
       check-layers.py --self-test   check that an upward include in a scratch tree is caught
       check-layers.py --link LIB.a --below A.a ... --others X.a ...
                                     check that LIB.a needs nothing of the --others archives beyond what it and
                                     the --below archives define
"""
import os
import re
import subprocess
import sys
import tempfile

# Lowest first. Folders of one row are peers: neither may include the other.
LAYERS = [
    ["script/runtime"],  # the script context, values, objects, class machinery, source maps
    ["html/parse"],  # the HTML text parser (also built into the page compiler)
    ["html/css"],  # CSS values, declarations and their parsing, with no document
    ["html/flow"],  # normal flow without a document: inline formatting contexts, line breaking, margin rules
    ["html/style"],  # selectors, sheets, media queries, computed style, layout bridge, transforms, images
    ["html/animation"],  # keyframes, clips, transitions, the style controller
    ["html/events"],  # event targets and events
    ["script/page"],  # a page's script state: modules, uncaught errors, backtraces
    ["html/dom"],  # the document, the element base, tree editing, scrolling, text nodes
    ["html/window"],  # the window, its loading, timers, input, container, location and storage
    ["html/media"],  # the image and Lottie elements
    ["html/elements"],  # the other element kinds and the element factory
    ["script/classes"],  # the script classes of pages and their registration list
]

# Source files that include a header of a higher folder: calls back up that exist today (two-way calls
# inside one library). Remove an entry when its include goes; never add one.
KNOWN_UPWARD = {
    ("html/dom/H5Document.cpp", "html/window/H5Window.h"),
    ("html/dom/H5DocumentCreate.cpp", "html/window/H5Window.h"),
    ("html/dom/H5DocumentCreate.cpp", "html/elements/H5ElementScript.h"),
    ("html/dom/H5DocumentFactory.cpp", "html/elements/H5ElementFactory.h"),
    ("html/dom/H5DocumentFactory.cpp", "html/window/H5Window.h"),
    ("html/dom/H5DocumentFrame.cpp", "html/window/H5Window.h"),
    ("html/dom/H5DocumentInput.cpp", "html/window/H5Window.h"),
    ("html/dom/H5DocumentResources.cpp", "html/elements/H5ElementScript.h"),
    ("html/dom/H5DocumentResources.cpp", "html/window/H5Window.h"),
    ("html/dom/H5ElementTag.cpp", "html/window/H5Window.h"),
    ("html/dom/H5ElementTagInput.cpp", "html/window/H5Window.h"),
    ("html/dom/H5ElementTagPaint.cpp", "html/window/H5Window.h"),
    ("html/dom/H5ElementTagPaint.cpp", "html/window/H5WindowParts.h"),
    ("html/dom/H5ElementTagProperties.cpp", "html/window/H5Window.h"),
    ("html/dom/H5ElementTagCascade.cpp", "html/elements/H5ElementBeforeAfter.h"),
    ("html/dom/H5ElementText.cpp", "html/window/H5Window.h"),
    ("html/dom/H5Scroll.cpp", "html/window/H5Window.h"),
    ("html/events/ElementEvent.cpp", "html/dom/H5Element.h"),
    ("html/events/ElementEvent.cpp", "html/window/H5Window.h"),
    ("html/events/ElementEvent.cpp", "html/window/H5WindowProxy.h"),
    ("html/events/ElementEvent.cpp", "script/page/ScriptError.h"),
    ("html/style/H5CSSStyles.cpp", "html/dom/H5ElementTag.h"),
    ("html/style/H5CssLayout.cpp", "html/dom/H5Element.h"),
    ("html/style/H5CssTransform.cpp", "html/dom/H5Element.h"),
    ("html/style/H5CssTransform.cpp", "html/dom/H5Document.h"),
    ("html/style/H5MediaQuery.cpp", "html/dom/H5Document.h"),
    ("html/style/H5StyleSheet.cpp", "html/dom/H5Document.h"),
    ("html/style/ImageHandler.cpp", "html/window/H5Window.h"),
    ("html/style/ImageHandler.cpp", "html/window/H5WindowParts.h"),
    ("html/style/PropertyParser.cpp", "html/dom/H5Document.h"),
    ("html/style/PropertyParser.cpp", "html/dom/H5ElementTag.h"),
    ("script/page/ScriptBacktrace.cpp", "html/window/H5Window.h"),
    ("script/page/ScriptError.cpp", "html/window/H5Window.h"),
    ("script/page/ScriptModule.cpp", "html/window/H5Window.h"),
}

SOURCE_EXT = (".h", ".cpp", ".c", ".inc")
# Folders that hold no C++ (the built-in module sources).
NOT_CODE = {"script/builtin"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"core/(html|script)/([^"]+)"')


def check(root, layers=LAYERS, known=KNOWN_UPWARD):
    rank = {folder: i for i, row in enumerate(layers) for folder in row}
    errors = []
    matched = set()
    for top in ("html", "script"):
        base = os.path.join(root, "src", "core", top)
        for name in sorted(os.listdir(base)):
            path = os.path.join(base, name)
            if os.path.isfile(path):
                if name.endswith(SOURCE_EXT):
                    errors.append(f"src/core/{top}/{name}: loose source; it belongs in one of the folders")
                continue
            folder = f"{top}/{name}"
            if folder in NOT_CODE:
                continue
            if folder not in rank:
                errors.append(f"src/core/{folder}: folder missing from LAYERS in scripts/check-layers.py")
                continue
            for dirpath, _, files in os.walk(path):
                for f in sorted(files):
                    if not f.endswith(SOURCE_EXT):
                        continue
                    rel = os.path.relpath(os.path.join(dirpath, f), os.path.join(root, "src", "core"))
                    with open(os.path.join(dirpath, f), encoding="utf-8", errors="replace") as src:
                        for lineno, line in enumerate(src, 1):
                            m = INCLUDE.match(line)
                            if not m:
                                continue
                            header = f"{m.group(1)}/{m.group(2)}"
                            parts = m.group(2).split("/")
                            target = f"{m.group(1)}/{parts[0]}"
                            where = f"src/core/{rel}:{lineno}"
                            if len(parts) < 2 or target not in rank:
                                errors.append(f"{where}: {header} is not in a folder of LAYERS")
                            elif rank[target] > rank[folder] or (
                                rank[target] == rank[folder] and target != folder
                            ):
                                if (rel, header) in known and not f.endswith(".h"):
                                    matched.add((rel, header))
                                else:
                                    errors.append(f"{where}: {folder} includes {header} of {target}, "
                                                  "which is not below it")
    for rel, header in sorted(set(known) - matched):
        errors.append(f"KNOWN_UPWARD lists {rel} -> {header}, which no longer includes it: remove the entry")
    return errors


# nm's letters for a symbol an object defines outright (a weak or common definition is an inline copy).
STRONG = set("TDBRGSi")


def symbols(archive):
    """The global symbols an archive defines outright, and those its objects use without defining."""
    out = subprocess.run(["nm", "-P", "-g", archive], capture_output=True, text=True, check=True).stdout
    defined, undefined = set(), set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) < 2 or line.endswith(":"):
            continue
        name, kind = parts[0], parts[1]
        if kind == "U":
            undefined.add(name)
        elif kind in STRONG:
            defined.add(name)
    return defined, undefined


def check_link(lib, below, others):
    own, needed = symbols(lib)
    for a in below:
        own |= symbols(a)[0]
    owner = {}
    for a in others:
        for name in symbols(a)[0]:
            owner.setdefault(name, a)
    wrong = sorted((owner[s], s) for s in needed - own if s in owner)
    if not wrong:
        return []
    names = subprocess.run(["c++filt"], input="\n".join(s for _, s in wrong), capture_output=True, text=True)
    shown = names.stdout.splitlines() if names.returncode == 0 else [s for _, s in wrong]
    return [f"{os.path.basename(lib)} uses {name} of {os.path.basename(a)}, which is not below it"
            for (a, _), name in zip(wrong, shown)]


def self_test():
    layers = [["script/runtime"], ["html/low"], ["html/high", "html/peer"]]
    cases = [
        # (files, expected number of errors)
        ({"html/low/A.h": "", "html/high/B.cpp": '#include "core/html/low/A.h"\n'}, 0),
        ({"html/low/A.cpp": '#include "core/html/high/B.h"\n', "html/high/B.h": ""}, 1),
        ({"html/high/A.cpp": '#include "core/html/peer/B.h"\n', "html/peer/B.h": ""}, 1),
        ({"html/low/A.h": '#include "core/script/runtime/R.h"\n', "script/runtime/R.h": ""}, 0),
        ({"html/Loose.cpp": ""}, 1),
        ({"html/unlisted/A.h": ""}, 1),
        ({"html/low/A.cpp": '#include "core/html/Old.h"\n'}, 1),
    ]
    failures = 0
    for files, expected in cases:
        with tempfile.TemporaryDirectory() as tmp:
            for d in ("html", "script"):
                os.makedirs(os.path.join(tmp, "src", "core", d))
            for rel, text in files.items():
                p = os.path.join(tmp, "src", "core", rel)
                os.makedirs(os.path.dirname(p), exist_ok=True)
                with open(p, "w") as out:
                    out.write(text)
            got = check(tmp, layers, set())
            if len(got) != expected:
                failures += 1
                print(f"self-test: {sorted(files)} gave {len(got)} errors, expected {expected}: {got}")
    # A listed exception passes; the same include in a header does not.
    with tempfile.TemporaryDirectory() as tmp:
        for rel in ("html/low/A.cpp", "html/low/A.h", "html/high/B.h"):
            p = os.path.join(tmp, "src", "core", rel)
            os.makedirs(os.path.dirname(p), exist_ok=True)
            with open(p, "w") as out:
                out.write('#include "core/html/high/B.h"\n' if "low" in rel else "")
        os.makedirs(os.path.join(tmp, "src", "core", "script"))
        known = {("html/low/A.cpp", "html/high/B.h"), ("html/low/A.h", "html/high/B.h")}
        got = check(tmp, layers, known)
        if len(got) != 2:  # the header's include, and its entry that matched nothing
            failures += 1
            print(f"self-test: listed exceptions gave {got}")
    print(f"{len(cases) + 1 - failures} passed, {failures} failed")
    return 1 if failures else 0


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--self-test":
        return self_test()
    if len(sys.argv) > 1 and sys.argv[1] == "--link":
        args = sys.argv[2:]
        lib = args[0]
        below = args[args.index("--below") + 1 : args.index("--others")]
        others = [a for a in args[args.index("--others") + 1 :] if a != lib and a not in below]
        errors = check_link(lib, below, others)
        for e in errors:
            print(e)
        if errors:
            print(f"{len(errors)} call(s) up from {os.path.basename(lib)}")
            return 1
        print(f"{os.path.basename(lib)}: every symbol it needs is its own or below it")
        return 0
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    errors = check(root)
    for e in errors:
        print(e)
    if errors:
        print(f"{len(errors)} layer error(s); the order is in scripts/check-layers.py and the folders' READMEs")
        return 1
    print("folders of src/core/html and src/core/script: every include goes down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
