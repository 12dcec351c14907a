// shrinkle-crunch: the crunch engine for scripts and build pipelines.

#include "CommandLine.h"

#include "app/SettingsStore.h"
#include "app/Version.h"
#include "crunch/CrunchHeader.h"
#include "platform/FileError.h"
#include "platform/InputFile.h"
#include "platform/WorkingFileRegistry.h"
#include "site/FileCrunch.h"
#include "site/Reporter.h"
#include "site/SitePlan.h"
#include "site/SiteRun.h"

#include <cerrno>
#include <cstdio>
#include <limits>
#include <new>
#include <optional>
#include <sched.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using shrinkle::cli::CommandLine;
using shrinkle::site::Reporter;

constexpr const char* programName = "shrinkle-crunch";

constexpr const char* usage =
    "Usage: shrinkle-crunch [OPTION]... INPUT OUTPUT\n"
    "  or:  shrinkle-crunch [OPTION]... -t DIR INPUT...\n"
    "  or:  shrinkle-crunch [OPTION]... -i INPUT...\n"
    "Make HTML pages smaller without changing what a browser builds from them.\n"
    "\n"
    "The first form crunches INPUT into OUTPUT. Either may be - for standard input or\n"
    "output; /dev/stdin, /dev/stdout, /dev/stderr, /dev/fd/N and /proc/self/fd/N are\n"
    "read or written through that open descriptor in the same way. OUTPUT is replaced\n"
    "only once the whole crunched file is on the disk: it is always either the old file\n"
    "or the whole new one, and a failed or interrupted crunch leaves nothing behind.\n"
    "\n"
    "With -t or -i, many pages are crunched in one run on every processor. An INPUT\n"
    "file is always a page; an INPUT folder is walked and its pages are the files whose\n"
    "names match the page patterns (other files are neither read nor written). Hidden\n"
    "files and folders (names beginning with a dot) are skipped, a symbolic link to a\n"
    "folder is never followed, and with -t the walk never enters DIR. A link to a page\n"
    "is read through with -t and skipped inside folders with -i (an INPUT link is\n"
    "followed: the page it points to is crunched and the link stays). A page named\n"
    "twice is crunched once. Pages are made durable in batches: each is always its old\n"
    "or its new self, even after a crash.\n"
    "\n"
    "Modes (--mode=MODE, default small):\n"
    "  small   all that safe does, and also: every whitespace run in text becomes one\n"
    "          space; attribute values lose their quotes where the value allows; end\n"
    "          tags the HTML standard lets a page leave out go where what follows\n"
    "          closes the element the same way; a void element's \" />\" becomes \">\";\n"
    "          comments go (but conditional comments, <!--! ...> and <!--# ...>);\n"
    "          &gt; &quot; &#39; in text and &amp; before what starts no reference\n"
    "          become their one character. Same elements, attributes and text.\n"
    "  safe    in text and inside tags, a run of spaces, tabs and line breaks that\n"
    "          holds a line break becomes one space, and a tab in any other run becomes\n"
    "          a space. The contents of script, style, pre, textarea, xmp, listing,\n"
    "          plaintext, title, iframe, noembed, noframes and noscript, quoted\n"
    "          attribute values, comments, doctypes, CDATA sections and processing\n"
    "          instructions pass unchanged.\n"
    "  exact   the window's byte rule, which knows nothing of HTML: every tab becomes a\n"
    "          space and every line break goes (one right after another leaves a\n"
    "          space), inside <pre>, <textarea> and scripts too, so a script with //\n"
    "          comments stops working.\n"
    "\n"
    "No comment is written unless --comment or --comment-file gives one, and the\n"
    "window's settings are not read unless --window-settings asks for them.\n"
    "\n"
    "      --mode=MODE             small (the default), safe or exact\n"
    "      --safe, --exact         short for --mode=safe and --mode=exact\n"
    "      --window-settings       crunch as the Shrinkle window would: its saved options\n"
    "                                and comment, mode exact; the options below and\n"
    "                                --mode override them, and they are never written back\n"
    "      --keep-comments         small mode: keep every comment (templates that bind to\n"
    "                                comments need them)\n"
    "      --keep-tabs             safe and exact modes: leave tabs as they are\n"
    "      --keep-line-breaks      safe and exact modes: leave line breaks (CR and LF)\n"
    "      --comment=TEXT          put TEXT on top, as <!-- TEXT --> and an empty line\n"
    "      --comment-file=FILE     take the comment from FILE, byte for byte\n"
    "      --no-comment            write no comment (also over --window-settings)\n"
    "  -t, --target-directory=DIR  crunch each INPUT into DIR: a file to DIR/its name, the\n"
    "                                pages below a folder to DIR/their path below it;\n"
    "                                folders are made as needed\n"
    "  -i, --in-place              crunch each page onto itself\n"
    "      --include=GLOB          a page pattern, matched against file names (not paths:\n"
    "                                no slash) with letter case ignored; repeat for more\n"
    "                                (default: *.htm *.html *.shtml *.shtm *.asp)\n"
    "  -j, --jobs=N                crunch N pages at a time (default: one per processor)\n"
    "  -q, --quiet                 no progress line (shown with -t or -i when standard\n"
    "                                error is a terminal and the run takes a while)\n"
    "      --help                  show this help and exit\n"
    "      --version               show the program's name and version and exit\n"
    "\n"
    "Exit status: 0 when everything was written, 1 when something failed (each failure\n"
    "is printed on standard error with the file it is about, for example\n"
    "\"shrinkle-crunch: docs/a.html: File not found\"; with -t or -i the other pages are\n"
    "still done), 2 for bad usage, before anything is written.\n"
    "\n"
    "--window-settings reads $XDG_CONFIG_HOME/Shrinkle/Shrinkle.conf (~/.config when\n"
    "XDG_CONFIG_HOME is unset).\n"
    "\n"
    "Examples:\n"
    "  shrinkle-crunch index.html index.min.html\n"
    "  shrinkle-crunch - - < page.html > page.min.html\n"
    "  shrinkle-crunch -t site.min site      # site/a/b.html -> site.min/a/b.html\n"
    "  shrinkle-crunch -i site               # every page of site, in place\n"
    "  shrinkle-crunch --safe -i site        # whitespace only\n"
    "  shrinkle-crunch --window-settings a.html b.html   # as the window would\n";

constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

int badUsage(const std::string& problem) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", programName, problem.c_str(),
                 programName);
    return exitUsage;
}

/// Writes the help or the version; a write that fails (a full disk, a closed pipe) is a failure.
int show(const std::string& text, Reporter& reporter) {
    if (std::fputs(text.c_str(), stdout) == EOF || std::fflush(stdout) != 0) {
        reporter.failNumber("standard output", shrinkle::platform::errorNumberForIo(errno));
        return exitFailure;
    }
    return 0;
}

/// What messages call a file given as `path`: standard input and output by that name.
shrinkle::site::Endpoint endpoint(const std::string& path, bool output) {
    const int descriptor = shrinkle::cli::descriptorName(path, output);
    if (path == "-")
        return {output ? "standard output" : "standard input", descriptor};
    return {path, descriptor};
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

/// The comment file's bytes. Refuses (bad usage) a comment file that is the open file INPUT
/// reads through `inputDescriptor`, so that neither takes the other's bytes.
std::optional<std::string> readCommentFile(const std::string& path, int inputDescriptor, Reporter& reporter,
                                           int& status) {
    using shrinkle::platform::InputFile;
    const shrinkle::site::Endpoint file = endpoint(path, false);
    struct stat comment {};
    struct stat input {};
    const bool found =
        file.descriptor >= 0 ? ::fstat(file.descriptor, &comment) == 0 : ::stat(path.c_str(), &comment) == 0;
    if (found && inputDescriptor >= 0 && ::fstat(inputDescriptor, &input) == 0 && sameFile(comment, input)) {
        status = badUsage("the comment file " + file.name + " is the file INPUT reads from standard input");
        return std::nullopt;
    }
    status = exitFailure;
    try {
        if (file.descriptor >= 0)
            shrinkle::site::requireOpen(file.descriptor);
        InputFile in = file.descriptor >= 0 ? InputFile::borrow(file.descriptor) : InputFile::open(path);
        // No cap of its own: the comment is whatever the user points at, as long as memory holds it.
        std::string text = in.readAll(std::numeric_limits<std::size_t>::max());
        in.close();
        return text;
    } catch (const shrinkle::platform::FileError& error) {
        reporter.failNumber(file.name, error.number());
    } catch (const std::bad_alloc&) {
        reporter.failNumber(file.name, shrinkle::platform::errnum::OutOfMemory);
    }
    return std::nullopt;
}

int processorCount() {
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN));
}

} // namespace

int main(int argc, char** argv) {
    const shrinkle::cli::ParseResult parsed = shrinkle::cli::parseCommandLine(argc, argv);
    if (!parsed.commandLine)
        return badUsage(parsed.usageError);
    const CommandLine& line = *parsed.commandLine;
    Reporter reporter(programName);
    if (line.mode == CommandLine::Mode::Help)
        return show(usage, reporter);
    if (line.mode == CommandLine::Mode::Version)
        return show(shrinkle::app::plainTitle() + "\n", reporter);
    const bool single = line.mode == CommandLine::Mode::SingleFile;

    // Without --window-settings, both conversions are on and there is no comment. With it, the
    // window's remembered options and comment fill in what the options leave open; they are read
    // only then, and nothing here writes them back.
    using shrinkle::app::SettingsStore;
    shrinkle::app::Settings defaults;
    defaults.comment.clear();
    if (line.needsSettings()) {
        const std::string store = SettingsStore::userStorePath();
        try {
            defaults = SettingsStore(store).load();
        } catch (const std::bad_alloc&) {
            reporter.failNumber(store, shrinkle::platform::errnum::OutOfMemory);
            return exitFailure;
        }
    }
    using Crunch = CommandLine::Crunch;
    using shrinkle::crunch::FilterMode;
    shrinkle::site::PageRecipe recipe;
    recipe.options.tabsToSpaces = !line.keepTabs && shrinkle::app::isOn(defaults.tabOption);
    recipe.options.removeLineBreaks = !line.keepLineBreaks && shrinkle::app::isOn(defaults.lineBreakOption);
    const Crunch crunch = line.crunchMode();
    recipe.options.mode = crunch == Crunch::Small  ? FilterMode::Small
                          : crunch == Crunch::Safe ? FilterMode::Safe
                                                   : FilterMode::Exact;
    recipe.options.keepComments = line.keepComments;
    std::string comment = line.comment.value_or(defaults.comment);
    if (line.commentFile) {
        int status = 0;
        const int inputDescriptor = single ? shrinkle::cli::descriptorName(line.operands[0], false) : -1;
        auto text = readCommentFile(*line.commentFile, inputDescriptor, reporter, status);
        if (!text)
            return status;
        comment = std::move(*text);
    }
    recipe.header = shrinkle::crunch::crunchHeader(comment);

    if (single) {
        shrinkle::platform::workingFiles::removeOnInterrupt();
        const bool written = shrinkle::site::crunchFile(endpoint(line.operands[0], false),
                                                        endpoint(line.operands[1], true), recipe, reporter);
        return written ? 0 : exitFailure;
    }

    shrinkle::site::SiteRequest request;
    request.inPlace = line.mode == CommandLine::Mode::InPlace;
    request.targetDirectory = line.targetDirectory;
    request.inputs = line.operands;
    request.patterns = line.includes;
    // A failure of the run as a whole (no memory for the plan, no descriptor left) is told about
    // the folder being written: DIR, or the first INPUT.
    const std::string& whole = request.inPlace ? request.inputs.front() : request.targetDirectory;
    try {
        const shrinkle::site::Plan plan = shrinkle::site::planSite(request, reporter);
        if (!plan.usageError.empty())
            return badUsage(plan.usageError);

        shrinkle::site::RunOptions options;
        options.inPlace = request.inPlace;
        options.targetDirectory = request.targetDirectory;
        options.jobs = line.jobs > 0 ? line.jobs : processorCount();
        options.showProgress = !line.quiet && ::isatty(STDERR_FILENO);
        shrinkle::site::runSite(plan, recipe, options, reporter);
    } catch (const shrinkle::platform::FileError& error) {
        reporter.failNumber(whole, error.number());
    } catch (const std::bad_alloc&) {
        reporter.failNumber(whole, shrinkle::platform::errnum::OutOfMemory);
    }
    return reporter.failures() > 0 ? exitFailure : 0;
}
