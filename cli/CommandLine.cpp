/*
 * Turns the program's arguments into a CommandLine, or into a reason for rejecting them.
 * parseCommandLine reads the options with getopt_long, rejecting bad values and repeats as each
 * one comes, then checks the combinations and picks the form: usage, help or version return at
 * once; without -t or -i it is one INPUT and one OUTPUT, standard streams by default; otherwise
 * the operands are files or folders to crunch. Unknown or misspelt options get their message from
 * spelled, slips, unknownLongOption and flagWithCode. descriptorName tells which paths name an
 * open descriptor, and commentProblem checks the text of --comment.
 */
#include "CommandLine.h"

#include "Options.h"

#include <algorithm>
#include <charconv>
#include <getopt.h>
#include <string_view>
#include <vector>

namespace shrinkle::cli {

using crunch::FilterMode;

namespace {

// A failed parse is an empty CommandLine with a reason.
ParseResult bad(std::string reason) {
    return {std::nullopt, std::move(reason)};
}

/// The option as the user wrote it (`arg`, the argument it came in), for a message about it.
std::string spelled(int code, std::string_view arg) {
    // A long option is named up to its '=', so "--jobs=x" gives "--jobs".
    if (arg.starts_with("--"))
        return std::string(arg.substr(0, arg.find('=')));
    // Codes from 1 to just below KeepTabs are taken as letters and spelled as a short option, such
    // as "-j".
    if (code > 0 && code < KeepTabs)
        return {'-', static_cast<char>(code)};
    return std::string(arg);
}

/// The edit distance of `a` and `b` in insertions, deletions, changes and swaps of neighbours: one
/// slip of the fingers is 1.
std::size_t slips(std::string_view a, std::string_view b) {
    // d[i][j] is the distance between the first i characters of a and the first j characters of b;
    // the first row and column count deletions or insertions alone.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
            // A swap of two neighbours counts as one slip, so slips("rpeort", "report") is 1
            // rather than 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

/// Why the long option `word` (--name or --name=value) is unknown, with what was most likely meant:
/// the options it begins (getopt_long takes a prefix of one option only), or the nearest one within
/// a couple of slips.
std::string unknownLongOption(std::string_view word) {
    // The name lies between "--" and any '=': "--rep=x" gives "rep". With no '=', find returns
    // npos and substr keeps the rest.
    const std::string_view name = word.substr(2, word.find('=') - 2);
    std::string begun;
    for (const option* o = getoptLongOptions().data(); o->name; ++o)
        if (std::string_view(o->name).starts_with(name))
            begun += (begun.empty() ? "" : ", ") + std::string("--") + o->name;
    // An option beginning with the name only ends up here when the prefix fits more than one
    // option, so all of them are listed. An empty name, as in "--=x", would list every option and
    // is left to the spelling check.
    if (!name.empty() && !begun.empty())
        return "option --" + std::string(name) + " is ambiguous: " + begun;
    const option* nearest = nullptr;
    // The allowed distance is half the name's length, at most 2: a two-letter name allows one
    // slip, a one-letter name none.
    std::size_t best = std::min<std::size_t>(2, name.size() / 2);
    // Only a strictly closer option replaces the one found, so a tie keeps the earlier option in
    // the table.
    for (const option* o = getoptLongOptions().data(); o->name; ++o)
        if (const std::size_t d = slips(name, o->name); d <= best && (!nearest || d < best))
            nearest = o, best = d;
    std::string reason = "unknown option --" + std::string(name);
    if (nearest)
        reason += ": did you mean --" + std::string(nearest->name) + "?";
    return reason;
}

/// The long option that takes no value and returns `code`, or null.
const option* flagWithCode(int code) {
    // Only options that take no value are looked at, because only they can be wrongly given one.
    for (const option* o = getoptLongOptions().data(); o->name; ++o)
        if (o->val == code && o->has_arg == no_argument)
            return o;
    return nullptr;
}

std::optional<int> wholeNumber(std::string_view text) {
    int value = 0;
    // The whole text must be a number that fits an int: "4x", "" and "+4" are rejected, while "-3"
    // passes and is left to the caller's range check.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<FilterMode> modeNamed(std::string_view name) {
    if (name == "small")
        return FilterMode::Small;
    if (name == "safe")
        return FilterMode::Safe;
    if (name == "exact")
        return FilterMode::Exact;
    return std::nullopt;
}

std::optional<int> parseNumberAfter(std::string_view text, std::string_view prefix) {
    // Nothing after the prefix, or a sign '+', is no number; a negative one is rejected by
    // descriptorName.
    if (!text.starts_with(prefix) || text.size() == prefix.size() || text[prefix.size()] == '+')
        return std::nullopt;
    return wholeNumber(text.substr(prefix.size()));
}

} // namespace

int descriptorName(const std::string& path, bool output) {
    // "-" is standard output when the path is an output and standard input otherwise.
    if (path == "-")
        return output ? 1 : 0;
    if (path == "/dev/stdin")
        return 0;
    if (path == "/dev/stdout")
        return 1;
    if (path == "/dev/stderr")
        return 2;
    // "/dev/fd/3" or "/proc/self/fd/3" gives 3; any other path gives -1.
    for (std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"})
        if (const auto fd = parseNumberAfter(path, prefix); fd && *fd >= 0)
            return *fd;
    return -1;
}

std::string commentProblem(std::string_view text) {
    // Of the HTML standard's rules on a comment's text, only those on what it holds apply here: the
    // header puts a space before and after it, so text that starts with ">" or "->", or ends with
    // "<!-", is safe.
    struct Rule {
        std::string_view held;
        std::string_view why;
    };
    static constexpr Rule rules[] = {
        {"-->", "which would end the comment early"},
        {"--!>", "which would end the comment early"},
        {"<!--", "which no comment may hold"},
    };
    // The earliest sequence in the text is reported: in "a --> b <!--" that is "-->" at 2, not
    // "<!--" at 8.
    const Rule* first = nullptr;
    std::size_t firstAt = std::string_view::npos;
    for (const Rule& rule : rules)
        if (const std::size_t at = text.find(rule.held); at < firstAt)
            first = &rule, firstAt = at;
    // No sequence found means no problem, shown by an empty string.
    if (!first)
        return {};
    return "holds '" + std::string(first->held) + "', " + std::string(first->why);
}

ParseResult parseCommandLine(int argc, char** argv) {
    CommandLine line;
    int commentChoices = 0;
    bool inPlace = false;
    bool jobsGiven = false;

    optind = 0; // a fresh scan, also when called again (tests)
    opterr = 0; // the messages are ours
    for (;;) {
        const int code =
            getopt_long(argc, argv, getoptLetters().c_str(), getoptLongOptions().data(), nullptr);
        if (code == -1)
            break;
        switch (code) {
        case KeepTabs:
            line.keepTabs = true;
            break;
        case KeepLineBreaks:
            line.keepLineBreaks = true;
            break;
        case Safe:
        case Exact:
        case ModeOption: {
            // --safe and --exact are the same as --mode with a name, so --safe --mode=safe passes,
            // while --safe --exact is rejected below.
            const std::optional<FilterMode> mode = code == Safe    ? FilterMode::Safe
                                                   : code == Exact ? FilterMode::Exact
                                                                   : modeNamed(optarg);
            if (!mode)
                return bad("--mode takes small, safe or exact, not '" + std::string(optarg) + "'");
            if (line.mode && line.mode != mode)
                return bad("--mode, --safe and --exact name different modes");
            line.mode = mode;
            break;
        }
        case WindowSettings:
            line.windowSettings = true;
            break;
        case KeepComments:
            line.keepComments = true;
            break;
        case Comment:
            line.comment = optarg;
            // Each occurrence counts, so --comment given twice is rejected after the loop as well
            // as a mix of two options.
            ++commentChoices;
            break;
        case CommentFile:
            line.commentFile = optarg;
            ++commentChoices;
            break;
        case NoComment:
            // An empty comment asks for none, which stays distinct from no choice at all, where
            // comment stays empty.
            line.comment = std::string();
            ++commentChoices;
            break;
        case 't':
            // A second -t is rejected, whatever folder it names.
            if (!line.targetDirectory.empty())
                return bad("-t (--target-directory) is given twice");
            if (*optarg == '\0')
                return bad("-t (--target-directory) needs a folder name");
            line.targetDirectory = optarg;
            break;
        case 'i':
            inPlace = true;
            break;
        case Include:
            if (*optarg == '\0')
                return bad("--include needs a pattern");
            // Patterns match file names; one with a slash would match nothing and crunch nothing.
            if (std::string_view(optarg).find('/') != std::string_view::npos)
                return bad("--include matches file names, not paths: '" + std::string(optarg) +
                           "' has a slash");
            line.includes.emplace_back(optarg);
            break;
        case Exclude:
            // An empty pattern matches nothing; given by mistake, it would hide a typo.
            if (*optarg == '\0')
                return bad("--exclude needs a pattern");
            line.excludes.emplace_back(optarg);
            break;
        case 'j': {
            const auto jobs = wholeNumber(optarg);
            // The number must be a whole number from 1 to maxJobs, so 0, negative values and text
            // are all turned down.
            if (!jobs || *jobs < 1 || *jobs > maxJobs)
                return bad("-j (--jobs) takes a number from 1 to " + std::to_string(maxJobs) + ", not '" +
                           optarg + "'");
            line.jobs = *jobs;
            jobsGiven = true;
            break;
        }
        case 'q':
            line.quiet = true;
            break;
        case 'h':
            // Usage, help and version return at once, so later arguments and the combination
            // checks are skipped.
            line.form = CommandLine::Form::Usage;
            return {line, {}};
        case 'n':
            line.dryRun = true;
            break;
        case 'v':
            line.verbose = true;
            break;
        case PagesOnly:
            line.pagesOnly = true;
            break;
        case Parents:
            line.parents = true;
            break;
        case RewriteAll:
            line.rewriteAll = true;
            break;
        case Delete:
            line.deleteUnprovided = true;
            break;
        case Report:
            // A second --report is rejected rather than overriding the first.
            if (line.report)
                return bad("--report is given twice");
            if (*optarg == '\0')
                return bad("--report needs a file name (- for standard output)");
            line.report = optarg;
            break;
        case Precompress:
            if (line.precompress)
                return bad("--precompress is given twice");
            // emplace gives the parser a fresh value to fill, and the value being set is what
            // turns away a second --precompress.
            if (std::string problem = site::parsePrecompress(optarg, line.precompress.emplace());
                !problem.empty())
                return bad(std::move(problem));
            break;
        case Help:
            line.form = CommandLine::Form::Help;
            return {line, {}};
        case Version:
            line.form = CommandLine::Form::Version;
            return {line, {}};
        case ':':
            // The option is the argument before optind, spelled as the user wrote it, with "needs
            // a value".
            return bad(spelled(optopt, argv[optind - 1]) + " needs a value");
        default:
            // An optopt of 0 marks a long option getopt_long could not place, which gets the
            // ambiguity or spelling message.
            if (optopt == 0)
                return bad(unknownLongOption(argv[optind - 1]));
            // A known option that takes no value was given one (--dry-run=x); only the long form
            // can be. Named in full, as a prefix (--dry=x) finds it too.
            if (const option* flag = flagWithCode(optopt);
                flag && std::string_view(argv[optind - 1]).starts_with("--"))
                return bad("--" + std::string(flag->name) + " takes no value");
            return bad("unknown option " + spelled(optopt, argv[optind - 1]));
        }
    }
    // Whatever getopt_long leaves from optind on is an operand.
    for (int i = optind; i < argc; ++i)
        line.operands.emplace_back(argv[i]);

    // Counted over the whole line: --comment a --comment b gives 2 and is rejected.
    if (commentChoices > 1)
        return bad("--comment, --comment-file and --no-comment exclude each other");
    // Without --comment the empty string is checked, which holds no sequence, so only given text
    // can fail here; a comment file's content is not checked here.
    if (const std::string problem = commentProblem(line.comment.value_or("")); !problem.empty())
        return bad("--comment " + problem);
    // The small mode makes every whitespace run one space; there is nothing for these to keep.
    if (line.filterMode() == FilterMode::Small && (line.keepTabs || line.keepLineBreaks))
        return bad(std::string(line.keepTabs ? "--keep-tabs" : "--keep-line-breaks") +
                   " applies to --safe and --exact, not to the small mode");
    // The option combinations are checked in a fixed order, and only the first one that fails is
    // reported.
    if (inPlace && !line.targetDirectory.empty())
        return bad("-i (--in-place) and -t (--target-directory) exclude each other");
    if (line.quiet && line.verbose)
        return bad("-q (--quiet) and -v (--verbose) exclude each other");
    if (line.pagesOnly && line.targetDirectory.empty())
        return bad("--pages-only needs -t (-i touches pages only)");
    if (line.parents && line.targetDirectory.empty())
        return bad("--parents needs -t (-i writes each page where it is)");
    if (line.rewriteAll && line.targetDirectory.empty())
        return bad("--rewrite-all needs -t (-i rewrites every page)");
    if (line.deleteUnprovided && line.targetDirectory.empty())
        return bad("--delete needs -t");

    // Without -t or -i there is one INPUT and one OUTPUT. Options that act only on a set of files
    // are refused first, and among those, -j is named before --exclude or --include.
    if (!inPlace && line.targetDirectory.empty()) {
        if (!line.includes.empty() || !line.excludes.empty() || jobsGiven)
            return bad(std::string(jobsGiven               ? "-j (--jobs)"
                                   : line.includes.empty() ? "--exclude"
                                                           : "--include") +
                       " needs -t or -i");
        if (line.dryRun || line.verbose || line.report || line.precompress)
            return bad(std::string(line.dryRun    ? "-n (--dry-run)"
                                   : line.verbose ? "-v (--verbose)"
                                   : line.report  ? "--report"
                                                  : "--precompress") +
                       " needs -t or -i");
        // No operands means a filter from standard input to standard output.
        if (line.operands.empty()) {
            line.filter = true;
            line.operands = {"-", "-"};
        }
        // One INPUT goes to standard output, as gzip -c and minify write it.
        if (line.operands.size() == 1)
            line.operands.push_back("-");
        // With the defaults added, "shrinkle in.html" becomes in.html and "-"; three or more
        // operands are refused.
        if (line.operands.size() != 2)
            return bad("expected INPUT and OUTPUT, or -t DIR or -i with the INPUTs");
        // --comment-file=- with no operands is refused too, as the filter's INPUT is then standard
        // input.
        if (line.commentFile && descriptorName(*line.commentFile, false) == 0 &&
            descriptorName(line.operands[0], false) == 0)
            return bad("standard input cannot be both INPUT and the comment file");
        line.form = CommandLine::Form::SingleFile;
        return {line, {}};
    }

    // The form is set before the last checks, but a rejected line returns no CommandLine, so that
    // order has no effect.
    line.form = inPlace ? CommandLine::Form::InPlace : CommandLine::Form::Target;
    if (line.operands.empty())
        return bad("no INPUT given");
    // The dry run lists its files on standard output, which the report would be mixed with.
    if (line.dryRun && line.report && descriptorName(*line.report, true) == 1)
        return bad("--report=" + *line.report + " and -n (--dry-run) would both write to standard output");
    // Every INPUT that names a standard stream or a descriptor is refused, "-" and "/dev/fd/5"
    // included.
    for (const std::string& operand : line.operands)
        if (descriptorName(operand, false) >= 0)
            return bad("'" + operand + "' cannot be an INPUT with -t or -i; name the files or folders");
    return {line, {}};
}

} // namespace shrinkle::cli
