#!/usr/bin/env bash
# shrinkle-crunch --report=FILE: the JSON report of a run of -t and -i and of a dry run, read with
# Python's json module and checked against the files on disk and the messages on standard error;
# names that are not UTF-8 or hold controls; a report on standard output; a report that cannot be
# written; the report file among the INPUTs or in DIR; a run killed before its end.
# Usage: report_file_test.sh PATH/TO/shrinkle-crunch
set -u
crunch=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config # never the user's own settings
source "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
cd "$work" || exit 1
command -v python3 >/dev/null || { echo "FAILED: python3 is needed (scripts/setup.sh test installs it)" >&2; exit 1; }

# report.py check REPORT STATUS ERR [BEFORE]: the report REPORT (- for standard input) is strict
# JSON in UTF-8 and agrees with the disk: each crunched or copied file's sizes are those of its
# source (as BEFORE, a snapshot, gives them for -i) and of its target, a copy is its source byte
# for byte, a dry run's targets do not exist; each message is a line of ERR, what the run printed,
# and every line of ERR is in the report; the totals add up and give the exit status STATUS. Prints
# one line a file, "ACTION KIND SOURCE -> TARGET", in the report's order.
# report.py snapshot FOLDER: the size of every file below FOLDER, as JSON, for BEFORE.
# report.py names REPORT FOLDER: the report's sources are exactly the files in FOLDER, byte for byte.
cat >report.py <<'EOF_PYTHON'
import json, os, sys

def load(path):
    raw = sys.stdin.buffer.read() if path == '-' else open(path, 'rb').read()
    def refuse(name):
        raise ValueError('not JSON: ' + name)
    return json.loads(raw.decode('utf-8'), parse_constant=refuse)

def check(report, status, err, before=None):
    r = load(report)
    before = json.load(open(before)) if before else {}
    problems = []
    def expect(holds, what):
        if not holds:
            problems.append(what)
    expect(list(r) == ['report', 'version', 'mode', 'dry_run', 'files', 'deleted', 'failures', 'totals'],
           'top-level keys %s' % list(r))
    expect(r['report'] == 'shrinkle-crunch' and r['version'] == 1, 'report and version')
    dry = r['dry_run']
    expect(dry in (True, False) and r['mode'] in ('target-directory', 'in-place'), 'mode and dry_run')
    printed = [line.decode('utf-8', 'surrogateescape') for line in open(err, 'rb').read().split(b'\n') if line]
    said = {line.removeprefix('shrinkle-crunch: ') for line in printed}
    counts = dict(pages=0, copies=0, failed_pages=0, failed_copies=0, up_to_date=0)
    sums = dict(bytes_in=0, bytes_out=0, copied_bytes=0)
    given = set(r['failures'])
    compressed = {}
    for f in r['files']:
        name = repr(f.get('source'))
        keys = ['source', 'target', 'kind', 'action', 'source_size', 'target_size', 'message']
        expect(list(f) in (keys, keys + ['precompressed']), name + ': keys %s' % list(f))
        for encoding, size in f.get('precompressed', {}).items():
            copy = f['target'] + {'gzip': '.gz', 'br': '.br', 'zstd': '.zst'}[encoding]
            expect(os.stat(copy).st_size == size, name + ': its %s copy is not %s bytes' % (encoding, size))
            each = compressed.setdefault(encoding, dict(files=0, bytes=0, saved=0))
            each['files'] += 1
            each['bytes'] += size
            each['saved'] += f['target_size'] - size
        source, target, page, action = f['source'], f['target'], f['kind'] == 'page', f['action']
        expect(f['kind'] in ('page', 'other'), name + ': kind')
        print(action, f['kind'], repr(source), '->', repr(target))
        if action == 'failed':
            counts['failed_pages' if page else 'failed_copies'] += 1
            expect(f['target_size'] is None, name + ': a failed file has no target size')
            expect(f['message'] in said, name + ': message %r not printed' % f['message'])
            given.add(f['message'])
            continue
        expect(action in ('skipped', 'crunched' if page else 'copied'), name + ': action ' + action)
        expect(f['message'] is None, name + ': a message without a failure')
        skipped = action == 'skipped'
        counts['up_to_date' if skipped else 'pages' if page else 'copies'] += 1
        if dry:
            expect(f['source_size'] is None and f['target_size'] is None, name + ': sizes in a dry run')
            expect(r['mode'] == 'in-place' or not os.path.lexists(target), name + ': a dry run wrote it')
            continue
        source_size = before[source] if source in before else os.stat(source).st_size
        expect(f['source_size'] == source_size, name + ': source_size %s, not %s' % (f['source_size'], source_size))
        expect(f['target_size'] == os.stat(target).st_size, name + ': target_size %s' % f['target_size'])
        if skipped:
            continue
        if page:
            sums['bytes_in'] += f['source_size']
            sums['bytes_out'] += f['target_size']
        else:
            sums['copied_bytes'] += f['target_size']
            # Style sheets and scripts are made small in the small mode; every other copy is the file's bytes.
            expect(target.endswith(('.css', '.js', '.mjs')) or open(source, 'rb').read() == open(target, 'rb').read(),
                   name + ': a copy that differs')
    expect(given == said, 'printed but not in the report: %s' % sorted(said - given))
    t = r['totals']
    expect(list(t) == list(counts) + ['deleted'] + list(sums) + ['precompressed', 'seconds', 'exit_status'],
           'totals keys %s' % list(t))
    expect(t['precompressed'] == compressed, 'totals: precompressed %s, the files say %s' % (t['precompressed'], compressed))
    expect(t['deleted'] == len(r['deleted']), 'totals: deleted %s' % t['deleted'])
    for key, value in counts.items():
        expect(t[key] == value, 'totals: %s %s, the files say %s' % (key, t[key], value))
    for key, value in sums.items():
        expect(t[key] == (None if dry else value), 'totals: %s %s, the files say %s' % (key, t[key], value))
    expect(isinstance(t['seconds'], float) and t['seconds'] >= 0, 'seconds')
    expect(t['exit_status'] == int(status), 'exit_status %s, not %s' % (t['exit_status'], status))
    for problem in problems:
        print('PROBLEM:', problem, file=sys.stderr)
    return 1 if problems else 0

def snapshot(folder):
    json.dump({os.path.join(top, name): os.stat(os.path.join(top, name)).st_size
               for top, _, names in os.walk(folder) for name in names}, sys.stdout)
    return 0

def names(report, folder):
    sources = {os.fsencode(f['source']) for f in load(report)['files']}
    on_disk = {os.path.join(os.fsencode(folder), name) for name in os.listdir(os.fsencode(folder))}
    print('report only:', sorted(sources - on_disk), 'disk only:', sorted(on_disk - sources))
    return 0 if sources == on_disk else 1

sys.exit({'check': check, 'snapshot': snapshot, 'names': names}[sys.argv[1]](*sys.argv[2:]))
EOF_PYTHON
report() { python3 "$work/report.py" "$@"; }

# The site: pages and other files that go through, and a failure of every time it can be found: a
# link that leads nowhere (the walk), a file in DIR where a folder goes (before any page), a folder
# in DIR at a page's name (while writing).
mkdir -p site/a site/b
printf '<p>a  b</p>\n\n' >site/index.html
printf '<!-- x --><p>c</p>\t\t\n' >site/a/page.htm
printf 'body {}' >site/a/style.css
head -c 3000 /dev/urandom >site/a/logo.png
printf '<p>b</p>' >site/b/in-a-bad-folder.html
printf 'b{}' >site/b/style.css
printf '<p>x</p>' >site/blocked.html
ln -s nowhere.html site/dead.html
fresh_dist() { rm -rf dist && mkdir -p dist/blocked.html && : >dist/b; }
mixed_site="copied other 'site/a/logo.png' -> 'dist/a/logo.png'
crunched page 'site/a/page.htm' -> 'dist/a/page.htm'
copied other 'site/a/style.css' -> 'dist/a/style.css'
failed page 'site/b/in-a-bad-folder.html' -> 'dist/b/in-a-bad-folder.html'
failed other 'site/b/style.css' -> 'dist/b/style.css'
failed page 'site/blocked.html' -> 'dist/blocked.html'
failed page 'site/dead.html' -> 'dist/dead.html'
crunched page 'site/index.html' -> 'dist/index.html'"

# The same run three ways: a report in a file, with one worker or two, and on standard output.
for way in "-j 1 --report=out/report.json" "-j 2 --report=out/report.json" "-j 2 --report=-"; do
    fresh_dist
    rm -rf out && mkdir out
    read -ra argv <<<"$way"
    "$crunch" "${argv[@]}" -t dist site >stdout 2>err
    status=$?
    [ -s out/report.json ] && json=out/report.json || json=stdout
    check "$way: the run fails (exit 1)" test "$status" -eq 1
    check "$way: the report agrees with the disk and the messages" report check "$json" "$status" err
    check "$way: every file once, in the walk's order, with what became of it" \
        test "$(report check "$json" "$status" err 2>&1)" = "$mixed_site"
    check "$way: the failures say why" grep -qF '"message": "dist/b: a file, not a folder: nothing is written below it"' "$json"
    check "$way: the pages are written" test -s dist/index.html -a -s dist/a/page.htm
    check "$way: no working file is left" test -z "$(find . -name '.crunchfile.*')"
done
check "--report=-: nothing else on standard output" report check stdout 1 err

# -i: a page's source size is its size before the run, its target size the crunched page's.
cp -r site inplace
rm inplace/dead.html inplace/blocked.html
report snapshot inplace >before.json
"$crunch" -i inplace --report=inplace.json 2>err
status=$?
check "-i: exit 0" test "$status" -eq 0
check "-i: the report agrees with the disk" report check inplace.json "$status" err before.json
check "-i: each page crunched onto itself, nothing copied" test "$(report check inplace.json 0 err before.json)" = \
    "$(printf '%s\n' "crunched page 'inplace/a/page.htm' -> 'inplace/a/page.htm'" \
        "crunched page 'inplace/b/in-a-bad-folder.html' -> 'inplace/b/in-a-bad-folder.html'" \
        "crunched page 'inplace/index.html' -> 'inplace/index.html'")"
check "-i: the report says so" grep -qF '"mode": "in-place", "dry_run": false' inplace.json

# A dry run reports what the run would do: the same files and failures, no sizes, the same exit
# status; the files it would write are those it lists on standard output. It writes nothing but the
# report.
rm -rf dist && : >dist-file
"$crunch" -n -t dist site --report=dry.json >listed 2>err
status=$?
check "-n: exit 1, as the run" test "$status" -eq 1
check "-n: the report agrees with the disk" report check dry.json "$status" err
check "-n: the report says it is a dry run" grep -qF '"dry_run": true' dry.json
check "-n: the files it would write are those listed" test \
    "$(report check dry.json "$status" err | grep -v '^failed' | sed "s/^[a-z]* \([a-z]*\) '\(.*\)' -> '\(.*\)'$/\1 \2 -> \3/; s/^page //; s/^other \(.*\)/\1 (copied)/")" = \
    "$(cat listed)"
check "-n: writes nothing" test ! -e dist
"$crunch" -n -t dist site --report=- >listed 2>err
check "-n --report=-: bad usage (exit 2)" test $? -eq 2
check "-n --report=-: says why" grep -qF 'both write to standard output' err
check "-n --report=-: lists nothing" test ! -s listed

# Names are bytes: the report keeps them all, readable by Python as the file names they are.
mkdir names
for name in 'caf\xe9.html' 'new\nline.html' 'tab\there.html' 'quote".html' 'back\\slash.html' \
    'esc\x1b[31m.html' 'bell\x07.html' '\xc3\xa9t\xc3\xa9.html' '\xed\xa0\x80surrogate.html' \
    'cut\xe2\x82.html' '\xf4\x90\x80\x80beyond.html' 'style\xff.css'; do
    printf '<p>%s</p>' "$name" >"names/$(printf "$name")"
done
ln -s nowhere "names/$(printf 'dead\xe9.html')"
"$crunch" -t names-out names --report=names.json 2>err
status=$?
check "odd names: exit 1 (the dead link)" test "$status" -eq 1
check "odd names: the report agrees with the disk and the messages" report check names.json "$status" err
check "odd names: every name, byte for byte" report names names.json names
check "odd names: valid UTF-8 stays as it is" grep -qF "\"names/$(printf '\xc3\xa9t\xc3\xa9.html')\"" names.json

# A report that cannot be written fails the run, names FILE and leaves the pages written.
# The superuser writes into a read-only folder: that case needs an ordinary user, who needs to read
# the site.
as_user=()
[ "$(id -u)" -eq 0 ] && setpriv --reuid=nobody --regid=nogroup --clear-groups true 2>/dev/null &&
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups) && chmod 755 "$work"
mkdir -p unwritable a-folder
chmod 555 unwritable
while IFS='|' read -r name file reason; do
    [ "$name" = "a read-only folder" ] && [ "$(id -u)" -eq 0 ] && [ ${#as_user[@]} -eq 0 ] &&
        { echo "skipped: $name (no ordinary user)"; continue; }
    [ "$file" = /dev/full ] && [ ! -w /dev/full ] && { echo "skipped: $name (no /dev/full)"; continue; }
    rm -rf bad-out && mkdir bad-out && chmod 777 bad-out
    (exec "${as_user[@]}" "$crunch" -t bad-out/dist site/index.html site/a --report="$file") 2>err
    status=$?
    check "$name: exit 1" test "$status" -eq 1
    check "$name: the failure names FILE" test "$(cat err)" = "shrinkle-crunch: $file: $reason"
    check "$name: the pages are written" test -s bad-out/dist/index.html -a -s bad-out/dist/page.htm
    check "$name: no working file is left" test -z "$(find . -name '.crunchfile.*')"
done <<'EOF_CASES'
a folder that does not exist|missing/report.json|No such file or directory
a read-only folder|unwritable/report.json|Permission denied
a folder where FILE goes|a-folder|Is a directory
a full disk|/dev/full|No space left on device
EOF_CASES
[ "$(id -u)" -eq 0 ] || chmod 755 unwritable

# The report is no file of the run: an earlier report inside an INPUT folder is never crunched or
# copied, an INPUT that names it is bad usage, and with -t a file whose target is FILE fails, so
# that the report takes its place.
mkdir -p own/sub own-i/sub
printf '<p>a</p>' >own/index.html
printf '<p>a</p>' >own-i/index.html
for args in "-i own-i --report=own-i/sub/report.html" "-t own-out own --rewrite-all --report=own/report.json"; do
    read -ra argv <<<"$args"
    file=${argv[-1]#--report=}
    "$crunch" "${argv[@]}" 2>err && cp "$file" first-report
    "$crunch" "${argv[@]}" 2>err
    check "$args, again: exit 0" test $? -eq 0
    check "$args, again: the report agrees with the disk" report check "$file" 0 err
    check "$args, again: the earlier report is no file of the run" \
        test "$(report check "$file" 0 err)" = "$(report check first-report 0 /dev/null 2>/dev/null)"
    check "$args, again: nothing copied from it" test -z "$(find own-out -name 'report*' 2>/dev/null)"
done
"$crunch" -t own-out own own/report.json --report=own/report.json 2>err
check "the report named as an INPUT: bad usage (exit 2)" test $? -eq 2
check "the report named as an INPUT: says why" grep -qF "'own/report.json' is the report file" err
rm -rf dist
for report_file in dist/index.html ./dist/../dist/index.html; do
    "$crunch" -t dist site/index.html site/a --report="$report_file" 2>err
    status=$?
    check "a page's target as FILE ($report_file): exit 1" test "$status" -eq 1
    check "a page's target as FILE ($report_file): that page fails" test "$(cat err)" = \
        "shrinkle-crunch: site/index.html: not written: dist/index.html is the run's report"
    check "a page's target as FILE ($report_file): the report is there, and says so" report check dist/index.html "$status" err
    check "a page's target as FILE ($report_file): the other pages are written" test -s dist/page.htm
done
"$crunch" -t dist site/a --report=dist/report.json 2>err &&
    "$crunch" -t dist site/a --report=dist/index.html 2>err
check "a report in DIR stays through a later run" report check dist/report.json 0 /dev/null

# Killed while its last page is held at a note (a page with a UTF-16 mark under a comment, its
# standard error a full pipe), a run leaves the report it had before, whole, and no working file.
mkdir -p reports
"$crunch" -t killed site/index.html --report=reports/report.json 2>/dev/null
cp reports/report.json old-report.json
utf16_page held.html
full_pipe messages
env --default-signal=TERM "$crunch" -j 1 --comment=K -t killed site/a held.html --report=reports/report.json 2>messages &
job=$!
wait_for "killed: the held page is written to its working file" waits_to_write "$job"
kill -TERM "$job"
wait_for "killed: the run ends" ended "$job"
drain_pipe messages err
wait "$job"
check "killed: ends by SIGTERM" test $? -eq $((128 + $(kill -l TERM)))
check "killed: the earlier report stays as it was" cmp old-report.json reports/report.json
check "killed: no working file is left" test -z "$(find reports killed -name '.crunchfile.*')"
rm reports/report.json
full_pipe messages
env --default-signal=TERM "$crunch" -j 1 --comment=K -t killed site/a held.html --report=reports/report.json 2>messages &
job=$!
wait_for "killed, no report before: the held page is written to its working file" waits_to_write "$job"
kill -TERM "$job"
wait_for "killed, no report before: the run ends" ended "$job"
drain_pipe messages err
wait "$job"
check "killed, no report before: leaves none" test -z "$(ls -A reports)"

finish
