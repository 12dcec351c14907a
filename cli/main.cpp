// shrinkle-crunch: the crunch engine for scripts and build pipelines.

#include "CommandLine.h"
#include "Options.h"
#include "Reporter.h"

#include "app/SettingsStore.h"
#include "app/Version.h"
#include "crunch/CrunchHeader.h"
#include "pageloop/FileCrunch.h"
#include "platform/Clock.h"
#include "platform/FileError.h"
#include "platform/InputFile.h"
#include "platform/SystemCalls.h"
#include "platform/WorkingFileRegistry.h"
#include "site/JsonReport.h"
#include "site/SitePlan.h"
#include "site/SiteRun.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <langinfo.h>
#include <limits>
#include <locale.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using shrinkle::cli::CommandLine;
using shrinkle::cli::Reporter;

constexpr const char* programName = "shrinkle-crunch";

// Printed before the text of both -h and --help.
constexpr const char* synopsis = "Usage: shrinkle-crunch [OPTION]... [INPUT [OUTPUT]]\n"
                                 "  or:  shrinkle-crunch [OPTION]... -t DIR INPUT...\n"
                                 "  or:  shrinkle-crunch [OPTION]... -i INPUT...\n";

/// -h: what to type, on one screen.
std::string shortUsage() {
    return "Make HTML pages smaller; with no INPUT and OUTPUT, standard input to output.\n"
           "\n" +
           shrinkle::cli::shortUsageOptions() +
           "Example: shrinkle-crunch --precompress=gzip,br -t dist site\n";
}

/// --help: everything.
std::string usage() {
    return "Make HTML pages smaller without changing what a browser builds from them.\n"
           "\n"
           "The first form crunches INPUT into OUTPUT (standard output when only INPUT is\n"
           "given), or with neither, standard input (not a terminal) to standard output.\n"
           "Either may be - for standard input or output; /dev/stdin, /dev/stdout,\n"
           "/dev/stderr, /dev/fd/N and /proc/self/fd/N are read or written through that\n"
           "open descriptor in the same way. OUTPUT is replaced only once the whole\n"
           "crunched file is on the disk: it is always either the old file or the whole new\n"
           "one, and a failed or interrupted crunch leaves nothing behind.\n"
           "\n"
           "With -t or -i, many pages are crunched in one run on every processor. An INPUT\n"
           "folder is walked and its pages are the files whose names match the page\n"
           "patterns. With -t the other files (style sheets, images, fonts, scripts) are\n"
           "copied into DIR as they are, keeping their modes, so that DIR is a whole site;\n"
           "an INPUT file is a page when its name matches, else it is copied. With\n"
           "--pages-only, or with -i, the other files are neither read nor written and an\n"
           "INPUT file is always a page. Hidden files and folders (.htaccess, .well-known)\n"
           "are taken like any other, but version-control folders (.git, .hg, .svn, .bzr)\n"
           "are left out at any depth, and so is what --exclude matches; an INPUT named\n"
           "is always taken. A symbolic link to a folder is never followed, and with -t the\n"
           "walk never enters DIR. With -t an INPUT that is neither a regular file nor a\n"
           "folder (a named pipe, a device) is refused; a pipe, socket or device met in a\n"
           "folder is skipped and named. A link to a page is read through with -t (one that\n"
           "leads nowhere is a failure) and skipped inside folders with -i (an INPUT link\n"
           "is followed: the page it points to is crunched and the link stays). A page\n"
           "named twice is crunched once; two sources for one target (the index.html of\n"
           "two folders given as INPUTs) fail the run before anything is written, naming\n"
           "both. With -t every file written gets its source's modification time and a\n"
           "record of what made it (an extended attribute, user.shrinkle.crunch), and a\n"
           "re-run leaves a file up to date as it is: one whose source has the size and\n"
           "time recorded, made by this version with the same options and comment, and\n"
           "whose own size and time are still those written. A source modified in the\n"
           "last two seconds is always written again; so is every file where the file\n"
           "system keeps no extended attributes. Pages are made durable in batches: each\n"
           "is always its old or its new self, even after a crash. Folders are opened one\n"
           "at a time without following a link, so a folder swapped for a link during the\n"
           "run is a failure of its pages and nothing outside is touched. The working\n"
           "files a killed run left (.crunchfile.PID-N, unlocked, this user's) are removed\n"
           "from the folders the run writes to, never in a dry run.\n"
           "Interrupted (SIGINT, SIGTERM, SIGHUP, SIGQUIT), the run ends at once, even\n"
           "while a disk sync is under way, removing its working files; every page is its\n"
           "old or its new self.\n"
           "\n"
           "Modes (--mode=MODE, default small):\n"
           "  small   all that safe does, and also: every whitespace run in text becomes one\n"
           "          space, or one line break when it holds one and the page's style sheets\n"
           "          are not known; whitespace no box shows goes where they say so (style\n"
           "          elements and the sheets linked from below the page's folder are read\n"
           "          first; inside elements they may make show whitespace it stays as it\n"
           "          is); attribute values lose their quotes where the value allows; end\n"
           "          tags the HTML standard lets a page leave out go where what follows\n"
           "          closes the element the same way, and so do the start tags of html,\n"
           "          head, body and colgroup without attributes where the parser supplies\n"
           "          them;\n"
           "          a void element's \" />\" becomes \">\";\n"
           "          comments go, conditional ones too (but <!--! ...> and <!--# ...>);\n"
           "          &gt; &quot; &#39; in text and &amp; before what starts no reference\n"
           "          become their one character; CSS (style elements, style attributes\n"
           "          and, with -t, .css files) loses comments, whitespace no token needs\n"
           "          and a block's last \";\"; JSON in scripts loses its whitespace;\n"
           "          scripts (with -t, .js and .mjs files too) lose comments and whitespace\n"
           "          no token needs; a doctype becomes a shorter one of the same rendering\n"
           "          mode.\n"
           "          Same elements, attributes, text, rules and data.\n"
           "  safe    in text and inside tags, a run of spaces, tabs and line breaks that\n"
           "          holds a line break becomes one space, and a tab in any other run\n"
           "          becomes a space. The contents of script, style, pre, textarea, xmp,\n"
           "          listing, plaintext, title, iframe, noembed, noframes and noscript,\n"
           "          quoted attribute values, comments, doctypes, CDATA sections and server\n"
           "          code (<% to %>, <? to ?>) pass unchanged.\n"
           "  exact   the window's byte rule, which knows nothing of HTML: every tab becomes\n"
           "          a space and every line break goes (one right after another leaves a\n"
           "          space), inside <pre>, <textarea> and scripts too, so a script with //\n"
           "          comments stops working.\n"
           "\n"
           "No comment is written unless --comment or --comment-file gives one, and the\n"
           "window's settings are not read unless --window-settings asks for them.\n"
           "\n"
           "The comment goes after a UTF-8 byte-order mark; a page that starts with a UTF-16\n"
           "mark gets none, and a line on standard error names it (that is no failure); in\n"
           "the small and safe modes it passes unchanged, as they read HTML's 8-bit text\n"
           "only.\n"
           "\n" +
           shrinkle::cli::helpOptions() +
           "\n"
           "Exit status: 0 when everything was written, 1 when something failed (each\n"
           "failure is printed on standard error with the file it is about and the reason,\n"
           "for example \"shrinkle-crunch: docs/a.html: No such file or directory\"; with -t\n"
           "or -i the other pages are still done; a run of -t or -i that finds no page, and\n"
           "names no file to copy, says so and writes nothing), 2 for bad usage, before\n"
           "anything is written.\n"
           "\n"
           "--window-settings reads $XDG_CONFIG_HOME/Shrinkle/Shrinkle.conf (~/.config when\n"
           "XDG_CONFIG_HOME is unset). A file there that cannot be used (a folder, one over\n"
           "1 MiB, one without the window's keys under [UserSettings]) and a state in it\n"
           "that is not 0, 1 or 2 are named on standard error with what is used instead;\n"
           "that is no failure. The window's comment goes on top as it was typed.\n"
           "\n"
           "Examples:\n"
           "  shrinkle-crunch index.html index.min.html\n"
           "  shrinkle-crunch index.html > index.min.html\n"
           "  shrinkle-crunch - - < page.html > page.min.html\n"
           "  shrinkle-crunch -t site.min site      # site/a/b.html -> site.min/a/b.html\n"
           "  shrinkle-crunch -i site               # every page of site, in place\n"
           "  shrinkle-crunch --safe -i site        # whitespace only\n"
           "  shrinkle-crunch --window-settings a.html b.html   # as the window would\n"
           "  shrinkle-crunch --precompress=gzip,br -t dist site   # and .gz, .br copies\n";
}

// Exit statuses: 1 when some file failed; 2 for bad usage, always returned before anything is
// written.
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

/// The rules of the small mode that SHRINKLE_SMALL_OFF names (comma-separated), left out to measure
/// what each is worth; nothing when it names one that is not.
std::optional<std::uint16_t> smallRulesOff(std::string_view names) {
    // Names, as SHRINKLE_SMALL_OFF spells them, paired with their rule bits.
    static constexpr std::pair<std::string_view, shrinkle::crunch::SmallRule> rules[] = {
        {"quotes", shrinkle::crunch::SmallQuotes},
        {"end-tags", shrinkle::crunch::SmallEndTags},
        {"line-breaks", shrinkle::crunch::SmallLineBreaks},
        {"css", shrinkle::crunch::SmallCss},
        {"json", shrinkle::crunch::SmallJson},
        {"boxes", shrinkle::crunch::SmallBoxes},
        {"start-tags", shrinkle::crunch::SmallStartTags},
        {"js", shrinkle::crunch::SmallJs},
        {"doctype", shrinkle::crunch::SmallDoctype},
    };
    std::uint16_t off = 0;
    // "quotes,css" gives SmallQuotes | SmallCss. A trailing comma ends the loop cleanly. An empty
    // name, as in ",css" or "a,,b", matches no entry and fails. An empty variable turns nothing
    // off.
    while (!names.empty()) {
        const std::size_t comma = names.find(',');
        const std::string_view name = names.substr(0, comma);
        const auto* rule =
            std::find_if(std::begin(rules), std::end(rules), [&](const auto& r) { return r.first == name; });
        if (rule == std::end(rules))
            return std::nullopt;
        off |= rule->second;
        // At the last name `comma` is npos, so the view empties and the loop ends.
        names = comma == std::string_view::npos ? std::string_view() : names.substr(comma + 1);
    }
    return off;
}

int badUsage(const std::string& problem) {
    // Prints the problem and a pointer to --help, and returns 2 for main to exit with.
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", programName, problem.c_str(),
                 programName);
    return exitUsage;
}

/// Writes the help or the version; a write that fails (a full disk, a closed pipe) is a failure.
int show(const std::string& text, Reporter& reporter) {
    // The flush makes a write error in the buffer show up here, not silently at exit.
    if (std::fputs(text.c_str(), stdout) == EOF || std::fflush(stdout) != 0) {
        reporter.failErrno("standard output", errno);
        return exitFailure;
    }
    return 0;
}

/// What messages call a file given as `path`: standard input and output by that name.
/// Which of standard input, output and error were closed when the program started.
std::array<bool, 3> closedAtStart{};

/// Opens /dev/null in the place of each standard descriptor that is closed, so that no file the
/// program opens takes that number: a message for a closed standard error would go into it.
void fillClosedStandardDescriptors() {
    // F_GETFD fails with EBADF only when the descriptor is closed. Any other result leaves it as
    // it is.
    for (int fd = 0; fd < 3; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // Recorded so that endpoint() can mark a name such as - or /dev/stdout as meaning a
        // descriptor that was closed at start.
        closedAtStart[fd] = true;
        // The lowest free number is this one, as those below it are open by now.
        if (const int held = ::open("/dev/null", O_RDWR); held >= 0 && held != fd)
            ::close(held);
    }
}

shrinkle::pageloop::Endpoint endpoint(const std::string& path, bool output) {
    // -1 for an ordinary path, so `closed` is false for one.
    const int descriptor = shrinkle::cli::descriptorName(path, output);
    const bool closed = descriptor >= 0 && descriptor < 3 && closedAtStart[descriptor];
    // "-" gets a readable name for messages. Any other path keeps its own name, /dev/stdout
    // included.
    if (path == "-")
        return {output ? "standard output" : "standard input", descriptor, closed};
    return {path, descriptor, closed};
}

// The device and inode numbers together identify one file, whatever names or descriptors lead to
// it.
bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

/// The comment file's bytes. Refuses (bad usage) a comment file that is the open file INPUT
/// reads through `inputDescriptor`, so that neither takes the other's bytes.
std::optional<std::string> readCommentFile(const std::string& path, int inputDescriptor, Reporter& reporter,
                                           int& status) {
    using shrinkle::platform::InputFile;
    const shrinkle::pageloop::Endpoint file = endpoint(path, false);
    struct stat comment {};
    struct stat input {};
    // A descriptor name is examined through the descriptor itself, since the path may not lead to
    // the open file.
    const bool found =
        file.descriptor >= 0 ? ::fstat(file.descriptor, &comment) == 0 : ::stat(path.c_str(), &comment) == 0;
    // Example: `--comment-file=page.html - < page.html` makes both the comment and INPUT the same
    // inode, so the command is refused. Reading it twice would take the page's bytes from the
    // reader of the other.
    if (found && inputDescriptor >= 0 && ::fstat(inputDescriptor, &input) == 0 && sameFile(comment, input)) {
        status = badUsage("the comment file " + file.name + " is the file INPUT reads from standard input");
        return std::nullopt;
    }
    // Set before the read, so that when the attempt fails and `text` stays empty, the caller
    // returns 1.
    status = exitFailure;
    std::optional<std::string> text;
    reporter.attempt(file.name, [&] {
        if (file.descriptor >= 0)
            shrinkle::pageloop::requireOpen(file);
        InputFile in =
            file.descriptor >= 0 ? InputFile::borrow(file.descriptor, file.name) : InputFile::open(path);
        // No cap of its own: the comment is whatever the user points at, as long as memory holds it.
        text = in.readAll(std::numeric_limits<std::size_t>::max());
        // Closed here, inside the attempt, so that an error while closing is reported against the
        // comment file too.
        in.close();
    });
    return text;
}

bool isFolder(const shrinkle::pageloop::Endpoint& file) {
    struct stat st {};
    // A descriptor name never counts as a folder, even when the descriptor is one.
    return file.descriptor < 0 && ::stat(file.name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool namesAFile(const shrinkle::site::Plan& plan) {
    // True when at least one entry of the plan was named on the command line, not found by walking
    // a folder.
    for (std::size_t page = 0; page < plan.size(); ++page)
        if (plan.namedAsInput(page))
            return true;
    return false;
}

/// Whether the user's locale (LC_ALL, LC_CTYPE, LANG) writes UTF-8; the program's own stays "C".
bool utf8Locale() {
    // The empty locale name takes the user's settings from the environment without calling
    // setlocale, so the program's own formatting stays in "C".
    const locale_t user = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (user == static_cast<locale_t>(nullptr))
        return false;
    // Any codeset other than exactly "UTF-8", including a locale that cannot be built, gives false
    // and so ASCII totals.
    const bool utf8 = std::string_view(::nl_langinfo_l(CODESET, user)) == "UTF-8";
    ::freelocale(user);
    return utf8;
}

} // namespace

int main(int argc, char** argv) {
    // Runs first, before anything opens a file, so no file can land on 0, 1 or 2.
    fillClosedStandardDescriptors();
    const shrinkle::cli::ParseResult parsed = shrinkle::cli::parseCommandLine(argc, argv);
    if (!parsed.commandLine)
        return badUsage(parsed.usageError);
    const CommandLine& line = *parsed.commandLine;
    Reporter reporter(programName);
    // -h and --help are answered before any other check, so they work even with standard input on
    // a terminal.
    if (line.form == CommandLine::Form::Usage)
        return show(std::string(synopsis) + shortUsage(), reporter);
    if (line.form == CommandLine::Form::Help)
        return show(std::string(synopsis) + usage(), reporter);
    // Waiting for a page typed on a terminal is never what a command with no operands meant.
    if (line.filter && ::isatty(STDIN_FILENO))
        return badUsage(
            "expected INPUT and OUTPUT (standard input is a terminal), or -t DIR or -i with the INPUTs");
    if (line.form == CommandLine::Form::Version)
        return show(shrinkle::app::plainTitle() + "\n", reporter);
    // Single-file form: exactly INPUT and OUTPUT, with the filter form's "- -" included.
    const bool single = line.form == CommandLine::Form::SingleFile;

    // Without --window-settings, both conversions are on and there is no comment. With it, the
    // window's remembered options and comment fill in what the options leave open; they are read
    // only then, and nothing here writes them back.
    using shrinkle::app::SettingsStore;
    shrinkle::app::Settings defaults;
    // Starts from the defaults of Settings with their comment emptied. Unless the store is loaded
    // below, the page gets no comment unless one is given.
    defaults.comment.clear();
    // Skipped when every value the store could supply is already set on the command line.
    if (line.needsSettings()) {
        const std::string store = SettingsStore::userStorePath();
        std::vector<SettingsStore::Problem> problems;
        // A false result from attempt ends the run with status 1, before any page is crunched.
        if (!reporter.attempt(store, [&] { defaults = SettingsStore(store).load(problems); }))
            return exitFailure;
        // The window passes over what it cannot use in silence. Here the user asked for the saved
        // settings by name, so each line says what could not be used and what stands in for it;
        // the pages are still crunched, so it is no failure.
        using Part = SettingsStore::Problem::Part;
        const bool optionsOpen = !line.keepTabs || !line.keepLineBreaks;
        const bool commentOpen = !line.comment && !line.commentFile;
        // Names only what is still taken from the store. With --comment given, it is "options
        // are"; with both keep options given, "comment is"; otherwise both.
        const std::string instead = std::string("the window's default ") +
                                    (!commentOpen  ? "options are"
                                     : optionsOpen ? "options and comment are"
                                                   : "comment is") +
                                    " used";
        for (const SettingsStore::Problem& problem : problems) {
            if ((problem.part == Part::LineBreakOption && line.keepLineBreaks) ||
                (problem.part == Part::TabOption && line.keepTabs))
                continue; // an option overrides it
            const std::string used =
                problem.part == Part::File ? instead : std::to_string(problem.used) + " is used";
            reporter.note(store, problem.reason + ": " + used);
        }
    }
    shrinkle::pageloop::PageRecipe recipe;
    // A conversion is on only when no keep option turned it off and the stored state counts as on.
    recipe.options.tabsToSpaces = !line.keepTabs && shrinkle::app::isOn(defaults.tabOption);
    recipe.options.removeLineBreaks = !line.keepLineBreaks && shrinkle::app::isOn(defaults.lineBreakOption);
    // An explicit --mode wins. Otherwise exact with --window-settings and small without.
    recipe.options.mode = line.filterMode();
    recipe.options.keepComments = line.keepComments;
    // An environment variable, not an option, that turns small-mode rules off one by one. A name
    // it does not know is bad usage (status 2).
    if (const char* off = std::getenv("SHRINKLE_SMALL_OFF")) {
        const std::optional<std::uint16_t> rules = smallRulesOff(off);
        if (!rules)
            return badUsage(
                std::string("SHRINKLE_SMALL_OFF=") + off +
                " names a rule the small mode does not have (quotes, end-tags, line-breaks, css, json, "
                "boxes, start-tags, js, doctype)");
        recipe.options.smallRulesOff = *rules;
    }
    // --comment, which is empty for --no-comment, overrides the window's comment. A comment file,
    // read below, overrides both.
    std::string comment = line.comment.value_or(defaults.comment);
    if (line.commentFile) {
        int status = 0;
        // Only single-file INPUT can share a descriptor with the comment file. In the other forms
        // no check is made.
        const int inputDescriptor = single ? shrinkle::cli::descriptorName(line.operands[0], false) : -1;
        auto text = readCommentFile(*line.commentFile, inputDescriptor, reporter, status);
        if (!text)
            return status;
        // A comment file that holds a string a page comment cannot hold is bad usage, and nothing
        // is written.
        if (const std::string problem = shrinkle::cli::commentProblem(*text); !problem.empty())
            return badUsage("the comment in " +
                            shrinkle::pageloop::visible(endpoint(*line.commentFile, false).name) + " " +
                            problem);
        comment = std::move(*text);
    }
    // The header is built once and put on every page of the run.
    recipe.header = shrinkle::crunch::crunchHeader(comment);

    if (single) {
        const shrinkle::pageloop::Endpoint input = endpoint(line.operands[0], false);
        const shrinkle::pageloop::Endpoint output = endpoint(line.operands[1], true);
        // A folder where one file goes means one of the other forms of the command: say which.
        if (isFolder(input)) {
            reporter.fail(input.name, "is a folder; crunch its pages with -t DIR or -i");
            return exitFailure;
        }
        if (isFolder(output)) {
            reporter.fail(output.name, "is a folder; crunch pages into it with -t " + output.name);
            return exitFailure;
        }
        // Set just before the only write, so that an interrupt removes the working file of OUTPUT.
        shrinkle::platform::workingFiles::removeOnInterrupt();
        const bool written = shrinkle::pageloop::crunchFile(input, output, recipe, reporter);
        return written ? 0 : exitFailure;
    }

    shrinkle::site::SiteRequest request;
    request.inPlace = line.form == CommandLine::Form::InPlace;
    request.targetDirectory = line.targetDirectory;
    request.inputs = line.operands;
    request.patterns = line.includes;
    request.excludes = line.excludes;
    // Files that are not pages are copied only by -t without --pages-only; -i never touches them.
    request.copyOthers = line.form == CommandLine::Form::Target && !line.pagesOnly;
    request.parents = line.parents;
    request.rewriteAll = line.rewriteAll;
    request.deleteUnprovided = line.deleteUnprovided;
    if (line.precompress)
        request.precompress = *line.precompress;
    // -j 0 or absent means one job per processor.
    request.jobs = line.jobs > 0 ? line.jobs : shrinkle::platform::processorCount();
    const bool onTerminal = ::isatty(STDERR_FILENO);
    // A live line only on a terminal. Totals off a terminal only with -v, and never in a dry run,
    // whose listing goes to standard output.
    request.showProgress = !line.quiet && onTerminal;
    request.showTotals = !line.quiet && (onTerminal || line.verbose) && !line.dryRun;
    request.dryRun = line.dryRun;
    // Arrows and minus signs fall back to ASCII when the user's locale is not UTF-8. This only
    // matters when totals are shown.
    reporter.setAsciiTotals(request.showTotals && !utf8Locale());
    request.encodingNotes = line.dryRun || line.verbose;
    // A report through a descriptor is no file of the walk's.
    if (line.report && shrinkle::cli::descriptorName(*line.report, true) < 0)
        request.report = *line.report;
    const double started = shrinkle::platform::monotonicSeconds();
    // Turned on before the plan is made, so the report also holds failures from planning and
    // walking.
    if (line.report)
        reporter.keepFailures();
    // A failure of the run as a whole (no memory for the plan, no descriptor left) is told about
    // the folder being written: DIR, or the first INPUT.
    const std::string& whole = request.inPlace ? request.inputs.front() : request.targetDirectory;
    std::string usageError;
    shrinkle::site::Plan plan;
    std::optional<shrinkle::site::RunRecord> record;
    reporter.attempt(whole, [&] {
        plan = shrinkle::site::planSite(request, reporter);
        usageError = plan.usageError;
        // A usage error found by the plan ends the run here. It is reported with status 2 after
        // the attempt, and nothing is written.
        if (!usageError.empty())
            return;
        // Every entry of the plan is a copy, so no page was found. Failures that were already
        // printed explain that themselves, so no extra line is added.
        if (plan.size() == plan.copies() && !namesAFile(plan)) {
            // A typo in a pattern or an empty folder: saying nothing would look like success. A
            // file named to be copied is a deliberate copy.
            if (reporter.failures() == 0)
                reporter.failRun(shrinkle::site::noPageReason(request));
            return;
        }
        if (line.report)
            record.emplace(plan.size(), !request.precompress.empty());
        // The record is passed only when a report was asked for; otherwise it is null.
        shrinkle::site::runSite(plan, recipe, request, reporter, record ? &*record : nullptr);
    });
    if (!usageError.empty())
        return badUsage(usageError);
    // Any failure, even one reported through a note-free path such as planning, gives status 1.
    const int status = reporter.failures() > 0 ? exitFailure : 0;
    if (!line.report)
        return status;
    // Only now, with every file done: a report is never of half a run. Interrupted while it is
    // written, the report's working file goes.
    shrinkle::platform::workingFiles::removeOnInterrupt();
    // The time covers planning, the run and everything up to the report itself.
    const shrinkle::site::ReportSummary summary{request.inPlace, request.dryRun,
                                                shrinkle::platform::monotonicSeconds() - started, status};
    if (!record)
        record.emplace(0, false); // the run came to no file: the report gives its failures
    const bool written = shrinkle::site::writeReport(endpoint(*line.report, true), plan, *record,
                                                     reporter.keptFailures(), summary, reporter);
    // A report that cannot be written turns even a clean run into status 1. The pages already
    // written stay where they are.
    return written ? status : exitFailure;
}
