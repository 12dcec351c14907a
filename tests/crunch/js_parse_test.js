// The JavaScript minifier against a parser nobody here wrote: acorn (Debian: node-acorn) reads each
// script before and after, and must give the same syntax tree, positions aside (the literals' raw
// text included). A script acorn refuses must be left as it is, or be refused after too. Each output
// must also be no longer, made small again unchanged, and hold no more "<!--", "-->", "<script" or
// "</script" than its input.
//
// The scripts: every case of test262-parser-tests (pass, pass-explicit, fail, early; the pass scripts
// once more as event-handler bodies), which bash scripts/setup.sh test fetches; the .js files of the
// Debian documentation packages the set-up installs, and their pages' inline scripts and event-handler
// attributes.
//
//   node js_parse_test.js SHRINKLE_JS_MINIFY
// Prints, per set, how many scripts were changed, left the same, and copied whole by reason, and the
// bytes saved; exits 1 at the first set with a failure, listing them.
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');
const acorn = require('acorn');

const tool = process.argv[2];
const cases = path.join(process.env.SHRINKLE_JS_CASES ||
    path.join(os.homedir(), '.cache/shrinkle/test262-parser-tests-0.0.5'), 'package');
const docFolders = ['/usr/share/doc/python-cffi-doc/html', '/usr/share/doc/python-attr-doc/html',
    '/usr/share/gtk-doc/html/atk', '/usr/share/gtk-doc/html/libtasn1', '/usr/share/doc/libpam-doc/html',
    '/usr/share/doc/libyajl-doc/html', '/usr/share/doc/libxkbcommon-doc/html'];

function die(message) {
    console.error(`FAILED: ${message}`);
    process.exit(1);
}

if (!fs.existsSync(path.join(cases, 'pass')))
    die(`no cases in ${cases} (bash scripts/setup.sh test fetches test262-parser-tests)`);
for (const folder of docFolders)
    if (!fs.existsSync(folder))
        die(`${folder} is missing (bash scripts/setup.sh test installs it)`);

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'shrinkle-js-'));
process.on('exit', () => fs.rmSync(work, { recursive: true, force: true }));

/// Every file below a folder whose name passes `wanted`, links followed, each real file once.
function filesBelow(folder, wanted, seen = new Set(), found = []) {
    for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
        const full = path.join(folder, entry.name);
        let real;
        try {
            real = fs.realpathSync(full);
        } catch {
            continue; // a dangling link
        }
        const stat = fs.statSync(real);
        if (stat.isDirectory())
            filesBelow(full, wanted, seen, found);
        else if (wanted(entry.name) && !seen.has(real)) {
            seen.add(real);
            found.push(real);
        }
    }
    return found;
}

// The sets: [name, [{kind, file}], the share of them that must be changed]. Where the minifier
// changes too few, the comparison would prove little.
const sets = [];
for (const folder of ['pass', 'pass-explicit', 'fail', 'early']) {
    const names = fs.readdirSync(path.join(cases, folder)).filter(name => name.endsWith('.js')).sort();
    sets.push([`test262 ${folder}`, names.map(name => ({
        kind: name.endsWith('.module.js') ? 'module' : 'classic', file: path.join(cases, folder, name),
    })), folder.startsWith('pass') ? 0.5 : 0]);
    if (folder === 'pass')
        sets.push(['test262 pass scripts as handlers', names.filter(name => !name.endsWith('.module.js'))
            .map(name => ({ kind: 'handler', file: path.join(cases, folder, name) })), 0.5]);
}
const seen = new Set();
const docScripts = docFolders.flatMap(folder => filesBelow(folder, name => name.endsWith('.js'), seen));
sets.push(['documentation .js files', docScripts.map(file => ({ kind: 'classic', file })), 0.5]);

// Inline scripts and event-handler attributes of the documentation's pages, each written to a file.
const scriptTypes = new Set(['', 'text/javascript', 'application/javascript', 'module']);
const inline = [], handlers = [];
const pages = docFolders.flatMap(folder => filesBelow(folder, name => /\.x?html?$/.test(name), seen));
const entities = { quot: '"', amp: '&', lt: '<', gt: '>', apos: "'", '#39': "'" };
for (const page of pages) {
    const html = fs.readFileSync(page, 'utf8');
    for (const [, attributes, body] of html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script\s*>/gi)) {
        const type = (/\btype\s*=\s*["']?([^"'\s>]*)/i.exec(attributes) || [, ''])[1].toLowerCase();
        if (!scriptTypes.has(type) || /\bsrc\s*=/i.test(attributes) && !body.trim())
            continue;
        const file = path.join(work, `inline-${inline.length}.js`);
        fs.writeFileSync(file, body);
        inline.push({ kind: type === 'module' ? 'module' : 'classic', file });
    }
    for (const [, , value] of html.matchAll(/\son[a-z]+\s*=\s*(["'])([\s\S]*?)\1/gi)) {
        const file = path.join(work, `handler-${handlers.length}.js`);
        fs.writeFileSync(file, value.replace(/&(quot|amp|lt|gt|apos|#39);/g, (_, name) => entities[name]));
        handlers.push({ kind: 'handler', file });
    }
}
sets.push(['documentation inline scripts', inline, 0.5], ['documentation event-handler attributes', handlers, 0]);

function tree(text, kind) {
    try {
        const ast = acorn.parse(text, {
            ecmaVersion: 'latest', sourceType: kind === 'module' ? 'module' : 'script', allowHashBang: true,
            allowReturnOutsideFunction: kind === 'handler',
        });
        return JSON.stringify(ast, (key, value) => ['start', 'end', 'loc', 'range'].includes(key) ? undefined
            : typeof value === 'bigint' ? `${value}n` : value);
    } catch (error) {
        if (error instanceof SyntaxError)
            return null;
        throw error;
    }
}

function count(text, mark) {
    return text.toLowerCase().split(mark).length - 1;
}

let failed = false;
for (const [name, scripts, share] of sets) {
    if (scripts.length === 0)
        die(`no scripts in the set ${name}`);
    const into = fs.mkdtempSync(path.join(work, 'out-'));
    const verdicts = execFileSync(tool, ['--into', into], {
        input: scripts.map(s => `${s.kind}\t${s.file}\n`).join(''), maxBuffer: 64 << 20, encoding: 'utf8',
    }).trim().split('\n').map(line => line.split('\t')[1]);
    if (verdicts.length !== scripts.length)
        die(`${tool} answered ${verdicts.length} of ${scripts.length} scripts of ${name}`);
    const tally = {}, faults = [];
    let bytesIn = 0, bytesOut = 0, refused = 0;
    scripts.forEach(({ kind, file }, n) => {
        const input = fs.readFileSync(file), output = fs.readFileSync(path.join(into, `${n}.js`));
        const verdict = verdicts[n];
        tally[verdict] = (tally[verdict] || 0) + 1;
        bytesIn += input.length;
        bytesOut += output.length;
        const fault = message => faults.push(`${file} (${kind}): ${message}`);
        if (verdict === 'not-idempotent')
            fault('made small twice, it changes again');
        if (output.length > input.length)
            fault(`longer: ${input.length} -> ${output.length} bytes`);
        const before = input.toString('utf8'), after = output.toString('utf8');
        for (const mark of ['<!--', '-->', '<script', '</script'])
            if (count(after, mark) > count(before, mark))
                fault(`the output holds a new ${mark}`);
        if (input.equals(output))
            return;
        const original = tree(before, kind);
        if (original === null) {
            refused++;
            if (tree(after, kind) !== null)
                fault('acorn refuses the script but reads the output');
        } else if (tree(after, kind) !== original) {
            fault('acorn reads a different tree in the output');
        }
    });
    if ((tally.changed || 0) < share * scripts.length)
        faults.push(`only ${tally.changed || 0} of ${scripts.length} changed, fewer than ${100 * share}%`);
    const kinds = Object.entries(tally).map(([verdict, n]) => `${verdict} ${n}`).join(', ');
    console.log(`${name}: ${scripts.length} scripts (${kinds}); ${bytesIn} -> ${bytesOut} bytes ` +
        `(${(100 * (bytesIn - bytesOut) / bytesIn).toFixed(2)}% saved)` +
        (refused ? `; ${refused} changed that acorn refuses, still refused after` : ''));
    if (faults.length) {
        failed = true;
        console.log(`  FAILED, ${faults.length}:\n  ` + faults.slice(0, 30).join('\n  '));
    }
}
process.exit(failed ? 1 : 0);
