#pragma once

#include "crunch/CrunchFilter.h"
#include "site/Precompress.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shrinkle::cli {

/// What the arguments ask for, checked for every mix that cannot work; nothing on disk is looked at.
struct CommandLine {
    /// The form of the command.
    enum class Form {
        Usage, ///< -h: the short usage
        Help,  ///< --help: the whole help
        Version,
        SingleFile, ///< INPUT OUTPUT
        Target,     ///< -t DIR INPUT...
        InPlace,    ///< -i INPUT...
    };
    Form form = Form::SingleFile;

    /// How much of a page may change, as --mode, --safe or --exact say: small (the default), safe
    /// (whitespace only) or exact (the window's byte rule).
    std::optional<crunch::FilterMode> mode;
    bool windowSettings = false; ///< crunch as the window would: its saved options and comment
    bool keepComments = false;

    bool keepTabs = false;
    bool keepLineBreaks = false;
    std::optional<std::string> comment; ///< --comment TEXT, or the empty text for --no-comment
    std::optional<std::string> commentFile;
    bool quiet = false;
    std::string targetDirectory;
    std::vector<std::string> includes; ///< page patterns; empty means the default ones
    std::vector<std::string> excludes; ///< --exclude: paths and names the walk leaves out
    int jobs = 0;                      ///< 0: one per processor this process may run on
    bool dryRun = false;               ///< -n: list what a run with -t or -i would write, write nothing
    bool verbose = false;              ///< -v: the totals line also when standard error is not a terminal
    bool pagesOnly = false;            ///< --pages-only: -t crunches pages and copies nothing else
    bool parents = false;              ///< --parents: -t keeps each INPUT's folders below DIR
    bool rewriteAll = false;           ///< --rewrite-all: -t writes targets that are up to date too
    bool deleteUnprovided = false;     ///< --delete: -t removes from DIR what no INPUT provides
    std::optional<std::string> report; ///< --report=FILE: a JSON report of a run of -t or -i
    /// --precompress=LIST: copies in these encodings beside each file -t or -i writes
    std::optional<std::vector<site::Precompression>> precompress;

    /// INPUT and OUTPUT in single-file mode, the INPUTs in the others.
    std::vector<std::string> operands;
    /// No operand at all: a filter from standard input to standard output (operands are - -),
    /// which only makes sense when standard input is not a terminal.
    bool filter = false;

    /// The mode given; without one, exact with the window's settings and small otherwise.
    crunch::FilterMode filterMode() const {
        return mode.value_or(windowSettings ? crunch::FilterMode::Exact : crunch::FilterMode::Small);
    }

    /// True when the window's settings are asked for and the options leave a value to them.
    bool needsSettings() const {
        return windowSettings && (!keepTabs || !keepLineBreaks || (!comment && !commentFile));
    }
};

/// The parse of one command line: the request, or the one-line reason it is bad usage.
struct ParseResult {
    std::optional<CommandLine> commandLine;
    std::string usageError;
};

/// The most jobs -j takes.
constexpr int maxJobs = 256;

/// Parses argv with getopt_long (so --comment=TEXT, -jN and options after operands all work).
/// "-" is an operand. May reorder argv, as getopt_long does.
ParseResult parseCommandLine(int argc, char** argv);

/// What in `text` keeps it from going on top of a page as "<!-- text -->": a string that would end
/// the comment early or that no comment may hold, as "holds '-->', which would end the comment
/// early" (the first one in `text`); empty when nothing does.
std::string commentProblem(std::string_view text);

/// Whether `path` names an open descriptor of this process by its special name: - (standard input
/// or output, as `output` says), /dev/stdin, /dev/stdout, /dev/stderr, /dev/fd/N or
/// /proc/self/fd/N. Returns the descriptor's number, or -1 for an ordinary path.
int descriptorName(const std::string& path, bool output);

} // namespace shrinkle::cli
