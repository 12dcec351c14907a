// Minifies every .html file below IN into OUT (the same paths) with one of the npm minifiers that
// bench/compare sets beside shrinkle-crunch, loaded from NODE_MODULES (a folder outside the repo).
//   node bench/peer-minify.js NODE_MODULES TOOL IN OUT
// A page the tool fails on is written unchanged and counted; the count goes to standard output.
'use strict';
const fs = require('fs');
const path = require('path');

const [modules, tool, input, output] = process.argv.slice(2);
const load = (name) => require(path.join(modules, name));

// html-minifier-terser with the four options its users turn on most; the others with their defaults.
const minifiers = {
    'html-minifier-terser': () => {
        const { minify } = load('html-minifier-terser');
        const options = { collapseWhitespace: true, removeComments: true, removeRedundantAttributes: true,
                          useShortDoctype: true };
        return async (bytes) => Buffer.from(await minify(bytes.toString('utf8'), options), 'utf8');
    },
    '@swc/html': () => {
        const { minify } = load('@swc/html');
        return async (bytes) => Buffer.from((await minify(bytes, {})).code, 'utf8');
    },
    'minify-html': () => {
        const { minify } = load('@minify-html/node');
        return async (bytes) => minify(bytes, {});
    },
};

const walk = (folder) => fs.readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(folder, entry.name);
    return entry.isDirectory() ? walk(full) : entry.name.endsWith('.html') ? [full] : [];
});

(async () => {
    const run = minifiers[tool]();
    let failed = 0;
    for (const file of walk(input)) {
        const target = path.join(output, path.relative(input, file));
        const bytes = fs.readFileSync(file);
        let result = bytes;
        try {
            result = await run(bytes);
        } catch {
            failed += 1;
        }
        fs.mkdirSync(path.dirname(target), { recursive: true });
        fs.writeFileSync(target, result);
    }
    console.log(failed);
})();
