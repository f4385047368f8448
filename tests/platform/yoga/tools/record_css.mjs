// Records CSS layouts of small trees from headless Chromium, with the layout kit's defaults spelled out in the
// page style, and prints them as a C++ table (see ../README.md). Not part of the build.
//   node record_css.mjs css_cases.json > ../CssLayouts.inc
import fs from 'fs';
import os from 'os';
import path from 'path';
import {execFileSync} from 'child_process';

const cases = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const px = v => (typeof v === 'number' ? v + 'px' : v);
const kebab = k => k.replace(/[A-Z]/g, m => '-' + m.toLowerCase());

// A node's style as CSS; a root given a height takes it less its margins, as the kit does.
function html(spec, isRoot, c) {
  const s = Object.assign({}, spec.s || {});
  if (isRoot && c.ah != null && s.height === undefined && s.maxHeight === undefined)
    s.height = c.ah - (s.marginTop ?? 0) - (s.marginBottom ?? 0);
  let css = '';
  for (const [k, v] of Object.entries(s)) {
    const unitless = k === 'flexGrow' || k === 'flexShrink' || k === 'aspectRatio';
    css += `${kebab(k.startsWith('border') ? k + 'Width' : k)}:${unitless ? v : px(v)};`;
  }
  let inner = '';
  // A measured leaf of fixed size: its content is one box of that size.
  if (spec.m) inner = `<div style="width:${spec.m[0]}px;height:${spec.m[1]}px;flex-shrink:0"></div>`;
  for (const ch of spec.c || []) inner += html(ch, false, c);
  return `<div class="n" style="${css}">${inner}</div>`;
}

// The same tree as the test reads it: one line per node, "depth key value ...".
function lines(spec, depth, out) {
  let l = `${depth}`;
  for (const [k, v] of Object.entries(spec.s || {})) l += ` ${k} ${v}`;
  if (spec.m) l += ` m ${spec.m[0]} ${spec.m[1]}`;
  out.push(l);
  for (const ch of spec.c || []) lines(ch, depth + 1, out);
  return out;
}

let body = '';
for (const c of cases) {
  const wrap = c.aw != null ? `width:${c.aw}px` : 'display:inline-block';
  body += `<div class="case" style="${wrap}">${html(c.root, true, c)}</div>\n`;
}
const page = `<!doctype html><html><head><style>
body{margin:0} .case{position:relative;margin-bottom:50px}
.n{box-sizing:border-box;display:flex;flex-direction:column;flex-shrink:0;position:relative;align-content:flex-start;
min-width:0;min-height:0;border:0 solid}
</style></head><body>${body}<pre id="out"></pre><script>
const lines = [];
for (const c of document.querySelectorAll('.case')) {
  const out = [];
  const walk = (el, parent) => {
    const r = el.getBoundingClientRect(), p = parent.getBoundingClientRect();
    out.push(r.left - p.left, r.top - p.top, r.width, r.height);
    for (const ch of el.children) if (ch.classList.contains('n')) walk(ch, el);
  };
  walk(c.firstElementChild, c);
  lines.push(out.map(v => +v.toFixed(3)).join(' '));
}
document.getElementById('out').textContent = lines.join('\\n');
</script></body></html>`;

// A temporary profile folder, deleted afterwards.
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'css-record-'));
try {
  const file = path.join(dir, 'page.html');
  fs.writeFileSync(file, page);
  const dom = execFileSync('chromium', ['--headless', '--no-sandbox', '--disable-gpu', `--user-data-dir=${path.join(dir, 'profile')}`,
    '--dump-dom', 'file://' + file], {encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'], maxBuffer: 1 << 26});
  const results = dom.match(/<pre id="out">([\s\S]*?)<\/pre>/)[1].split('\n');
  const q = v => (v == null ? 'NAN' : String(v));
  console.log('// CSS layouts recorded from headless Chromium by tools/record_css.mjs (left top width height per node).');
  console.log('static const CssCase kCssCases[] = {');
  cases.forEach((c, i) => {
    console.log(`    {"${c.name}", ${q(c.aw)}, ${q(c.ah)},`);
    console.log(`     "${lines(c.root, 0, []).join('\\n')}",`);
    console.log(`     "${results[i]}"},`);
  });
  console.log('};');
} finally {
  fs.rmSync(dir, {recursive: true, force: true});
}
