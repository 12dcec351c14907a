/*
 * Holds every command-line option in one ordered table and builds three things from it on first
 * use: getopt_long's option array, its string of letters, and the option lines of -h and --help.
 * Each accessor keeps its result in a function-local static that is built once, and both getopt
 * tables read optionRows(), so their entries follow the table's order. optionLines walks the rows
 * in the same order and folds each row whose text for the chosen listing is null into the line of
 * the row before it. So the order of the rows also decides how the help groups its options.
 */
#include "Options.h"

#include <getopt.h>

namespace shrinkle::cli {

const std::vector<OptionRow>& optionRows() {
    // Order matters here: a null brief or help joins a row to the line above it. So --exact joins
    // --safe's line in both listings, and --help and --version join -h in the short usage only.
    // Rows with a letter use that letter as their code. Long-only rows use LongOnly values, which
    // start at 256, beyond any char, so they never clash with a letter getopt_long returns.
    static const std::vector<OptionRow> rows = {
        {"mode", 0, ModeOption, "MODE", "small (the default), safe or exact",
         "small (the default), safe or exact"},
        {"safe", 0, Safe, nullptr, "short for --mode=safe and --mode=exact",
         "short for --mode=safe and --mode=exact"},
        {"exact", 0, Exact, nullptr, nullptr, nullptr},
        {"window-settings", 0, WindowSettings, nullptr, "crunch as the window would, with its settings",
         "crunch as the Shrinkle window would: its saved\n"
         "options and comment, mode exact; the options\n"
         "below and --mode override them, and they are\n"
         "never written back"},
        {"keep-comments", 0, KeepComments, nullptr, "small mode: keep every comment",
         "small mode: keep every comment (templates that\n"
         "bind to comments need them)"},
        {"keep-tabs", 0, KeepTabs, nullptr, "safe and exact: leave tabs, line breaks",
         "safe and exact modes: leave tabs as they are"},
        {"keep-line-breaks", 0, KeepLineBreaks, nullptr, nullptr,
         "safe and exact modes: leave line breaks\n"
         "(CR and LF)"},
        {"comment", 0, Comment, "TEXT", "the comment on top",
         "put TEXT on top, as <!-- TEXT -->\n"
         "and an empty line; TEXT that holds -->, --!>\n"
         "(either would end the comment early) or <!--\n"
         "is refused"},
        {"comment-file", 0, CommentFile, "FILE", nullptr,
         "take the comment from FILE, byte for byte (refused\n"
         "as TEXT is)"},
        {"no-comment", 0, NoComment, nullptr, nullptr, "write no comment (also over --window-settings)"},
        {"target-directory", 't', 't', "DIR", "crunch each INPUT into DIR (other files copied)",
         "crunch each INPUT into DIR: a file to DIR/its\n"
         "name, the pages below a folder to DIR/their path\n"
         "below it; folders are made as needed; the other\n"
         "files of a folder, and an INPUT file that is not\n"
         "a page, are copied as they are"},
        {"pages-only", 0, PagesOnly, nullptr, "with -t: copy no other file; keep INPUT's path",
         "with -t: crunch the pages and copy nothing else"},
        {"parents", 0, Parents, nullptr, nullptr,
         "with -t: keep the folders each INPUT is named\n"
         "with below DIR, as cp --parents does\n"
         "(public/a/index.html to DIR/public/a/index.html;\n"
         "a leading / goes, an INPUT with .. is refused)"},
        {"rewrite-all", 0, RewriteAll, nullptr, "with -t: write all; delete what no INPUT gives",
         "with -t: write every file, even one up to date"},
        {"delete", 0, Delete, nullptr, nullptr,
         "with -t: once the pages are in place, remove\n"
         "from DIR each file, link and folder that no\n"
         "INPUT provides, never following a link; keep\n"
         "version-control folders, what --exclude\n"
         "matches, and with --pages-only every file that\n"
         "is not a page; after a failure delete nothing;\n"
         "an INPUT inside DIR is refused; with -n, list\n"
         "each as \"deleting PATH\""},
        {"in-place", 'i', 'i', nullptr, "crunch each page onto itself", "crunch each page onto itself"},
        {"include", 0, Include, "GLOB", "a page pattern (default: *.htm *.html *.shtml ...)",
         "a page pattern, matched against file names (not\n"
         "paths: no slash) with letter case ignored;\n"
         "repeat for more\n"
         "(default: *.htm *.html *.shtml *.shtm *.asp)"},
        {"exclude", 0, Exclude, "GLOB", "leave out the paths and names that match",
         "with -t or -i: leave out each file and folder\n"
         "(not entered) whose path below its INPUT folder\n"
         "or whose name matches; * and ? stop at a slash,\n"
         "letter case counts, a leading / matches the path\n"
         "only, a trailing / folders only; repeat for more"},
        {"jobs", 'j', 'j', "N", "crunch N pages at a time, from 1 to 256",
         "crunch N pages at a time, from 1 to 256\n"
         "(default: one per processor)"},
        {"quiet", 'q', 'q', nullptr, "no progress and totals line; totals off a tty",
         "no progress line and no totals line (on a\n"
         "terminal, a run of -t or -i longer than half a\n"
         "second keeps a progress line, and every run\n"
         "ends with a totals line: \"5,000 pages,\n"
         "161.2 MB \u2192 148.0 MB (\u22128.2%), 0.3 s\")"},
        {"verbose", 'v', 'v', nullptr, nullptr,
         "the totals line also when standard error is not a\n"
         "terminal, and a note on each page that declares\n"
         "no encoding (no byte-order mark, no charset in\n"
         "its first 1,024 bytes) and holds non-ASCII\n"
         "bytes: a browser guesses its encoding from a\n"
         "sample that the crunch changes"},
        {"dry-run", 'n', 'n', nullptr, "list each page and its target; write nothing",
         "with -t or -i: make every check the run would\n"
         "make and report the same failures and exit\n"
         "status; list each file the run would write\n"
         "(not one up to date) and its target, one\n"
         "\"SOURCE -> TARGET\" a line on\n"
         "standard output, with \" (copied)\" after a file\n"
         "that is copied (a newline or other control\n"
         "character in a name is shown as \\n, \\xHH and so\n"
         "on, as in messages); name the pages -v names;\n"
         "write and remove nothing"},
        {"report", 0, Report, "FILE", "with -t or -i, a JSON report of the run in FILE",
         "with -t or -i: once the run is done, write a JSON\n"
         "report of it to FILE, also of a dry run (- for\n"
         "standard output, not with -n): each file with\n"
         "its source and target, their sizes and\n"
         "\"crunched\", \"copied\" or \"failed\" with its\n"
         "message; the failures of no one file; the\n"
         "totals and the exit status. A byte of a name\n"
         "that is no part of UTF-8 is written as \\udcXX,\n"
         "as Python's surrogateescape reads it. FILE is\n"
         "replaced whole and never taken as a page or\n"
         "copied; a file of the run whose target is FILE\n"
         "fails. A report that cannot be written fails\n"
         "the run (status 1); the pages written stay"},
        {"precompress", 0, Precompress, "LIST", "with -t or -i: NAME.gz .br .zst too (gzip,br,zstd)",
         "with -t or -i: beside each page and text file\n"
         "(css js mjs json map svg xml txt md ico wasm\n"
         "and the like) write NAME.gz, NAME.br, NAME.zst,\n"
         "which web servers send as they are (nginx\n"
         "gzip_static and brotli_static, Caddy\n"
         "precompressed); LIST: gzip, br and zstd,\n"
         "comma-separated, each with a level if wanted\n"
         "(br:9; default gzip:12, br:11, zstd:19); a copy\n"
         "is kept only when it saves a tenth of the file\n"
         "and 512 bytes, with the file's time and mode; a\n"
         "file written anew gets new copies, and a copy\n"
         "no longer asked for or worth it is removed; with\n"
         "-n, list each as \"SOURCE -> TARGET.gz (gzip, if\n"
         "smaller)\""},
        {nullptr, 'h', 'h', nullptr, "this usage, the whole help, the version",
         "show a short usage and exit"},
        {"help", 0, Help, nullptr, nullptr, "show this help and exit"},
        {"version", 0, Version, nullptr, nullptr, "show the program's name and version and exit"},
    };
    return rows;
}

const std::vector<option>& getoptLongOptions() {
    // Built once by an immediately called lambda. The flag pointer is null, so getopt_long returns
    // each row's code rather than storing it.
    static const std::vector<option> table = [] {
        std::vector<option> options;
        // A row with no long name, such as -h, is a letter alone; it is left out here and appears
        // only in getoptLetters().
        for (const OptionRow& row : optionRows())
            if (row.name)
                options.push_back({row.name, row.value ? required_argument : no_argument, nullptr, row.code});
        // getopt_long stops at the entry whose name is null, so this terminator must come after
        // every row.
        options.push_back({nullptr, 0, nullptr, 0});
        return options;
    }();
    return table;
}

const std::string& getoptLetters() {
    // Traced over the rows with letters, in table order: t takes DIR, i takes nothing, j takes N,
    // then q, v, n and h. That gives ":t:ij:qvnh".
    static const std::string letters = [] {
        std::string text = ":"; // a missing value is told apart from an unknown option
        for (const OptionRow& row : optionRows())
            if (row.letter) {
                // A letter followed by ':' tells getopt that the option takes a value, as -t DIR
                // and -j N do.
                text += row.letter;
                if (row.value)
                    text += ':';
            }
        return text;
    }();
    return letters;
}

namespace {

/// The descriptions start in this column; names that reach it are followed by three spaces.
constexpr std::size_t descriptionColumn = 30;
// A group's names of up to 28 characters are padded out to column 30, which always leaves at least
// two spaces. Example: "  -t, --target-directory=DIR" is 28 characters, so it gets two spaces.
// Anything longer gets the three spaces of descriptionColumn's rule instead.
constexpr std::size_t namesEnd = 28;
/// Where the lines after a description's first start.
const std::string continuation(32, ' ');

/// The lines of the options, each group of options on one line: the letters first, then the long
/// names with their values, then `text` of the group's first option. `textOf` picks -h's or --help's
/// text; a null one joins the option to the group before it.
template <class TextOf> std::string optionLines(TextOf textOf) {
    std::string out;
    const auto& rows = optionRows();
    // Each pass covers one group of rows, from `first` up to but not including `end`, and emits
    // exactly one line for it.
    for (std::size_t first = 0; first < rows.size();) {
        std::size_t end = first + 1;
        // The group takes in the rows that follow whose text is null. Example in -h: --delete's
        // brief is null, so it joins --rewrite-all. The line reads "--rewrite-all, --delete" with
        // the brief "write all; delete what no INPUT gives".
        while (end < rows.size() && !textOf(rows[end]))
            ++end;
        // Letters and long names are collected apart, so every letter of a group comes before its
        // long names, whatever the order of the rows.
        std::string letters;
        std::string names;
        for (std::size_t k = first; k < end; ++k) {
            if (rows[k].letter)
                letters += std::string(letters.empty() ? "" : ", ") + '-' + rows[k].letter;
            if (rows[k].name) {
                names += std::string(names.empty() ? "" : ", ") + "--" + rows[k].name;
                if (rows[k].value)
                    names += std::string("=") + rows[k].value;
            }
        }
        // Without a letter, six spaces stand in for "  -x, ", so long names line up under those
        // that follow a letter.
        std::string line =
            letters.empty() ? "      " + names : "  " + letters + (names.empty() ? "" : ", " + names);
        line += line.size() <= namesEnd ? std::string(descriptionColumn - line.size(), ' ') : "   ";
        // A string built from a null pointer is undefined, so row 0 must have text in both
        // listings. Every later group starts at a row where the scan above stopped because that
        // row's text was not null.
        for (const char c : std::string(textOf(rows[first]))) {
            line += c;
            // After each line break of a multi-line help text, 32 spaces indent the next line to
            // its place under the description.
            if (c == '\n')
                line += continuation;
        }
        out += line + '\n';
        first = end;
    }
    return out;
}

} // namespace

// -h: each option with its one-line brief.
std::string shortUsageOptions() {
    return optionLines([](const OptionRow& row) { return row.brief; });
}

// --help: each option with its full help text, which may span several lines.
std::string helpOptions() {
    return optionLines([](const OptionRow& row) { return row.help; });
}

} // namespace shrinkle::cli
