// Parses the same declaration lists with css-tree and prints MB/s (best of the rounds).
const fs = require('fs');
const csstree = require('css-tree');

function bench(file, rounds) {
    const lines = fs.readFileSync(file, 'utf8').split('\n').filter((l) => l.length);
    const bytes = lines.reduce((n, l) => n + Buffer.byteLength(l), 0);
    let best = Infinity;
    for (let r = 0; r < rounds; r++) {
        const t0 = process.hrtime.bigint();
        for (const l of lines) csstree.parse(l, { context: 'declarationList', parseValue: true });
        const dt = Number(process.hrtime.bigint() - t0) / 1e9;
        best = Math.min(best, dt);
    }
    return { bytes, best };
}

for (const [name, file] of [['sheet declarations', process.argv[2]], ['10,000 inline styles', process.argv[3]]]) {
    const { bytes, best } = bench(file, 10);
    console.log(`css-tree  ${name.padEnd(22)} ${(bytes / 1e6).toFixed(3)} MB  ${(bytes / 1e6 / best).toFixed(1)} MB/s`);
}

if (process.argv[4]) {
    const text = fs.readFileSync(process.argv[4], 'utf8');
    const bytes = Buffer.byteLength(text);
    const rules = (text.match(/}/g) || []).length;
    let best = Infinity;
    for (let r = 0; r < 10; r++) {
        const t0 = process.hrtime.bigint();
        csstree.parse(text, { parseValue: true });
        best = Math.min(best, Number(process.hrtime.bigint() - t0) / 1e9);
    }
    console.log(`css-tree  ${'style sheet'.padEnd(22)} ${(bytes / 1e6).toFixed(3)} MB  ${(bytes / 1e6 / best).toFixed(1)} MB/s  ${(rules / best).toFixed(0)} rules/s`);
}
