#pragma once

#include <optional>
#include <string>
#include <vector>

namespace shrinkle::cli {

/// What the arguments ask for, checked for every mix that cannot work; nothing on disk is looked at.
struct CommandLine {
    enum class Mode {
        Help,
        Version,
        SingleFile, ///< INPUT OUTPUT
        Target,     ///< -t DIR INPUT...
        InPlace,    ///< -i INPUT...
    };
    Mode mode = Mode::SingleFile;

    /// How much of a page may change: small (the default), safe (whitespace only) or exact (the
    /// window's byte rule).
    enum class Crunch { Small, Safe, Exact };
    std::optional<Crunch> crunch; ///< --mode, --safe or --exact
    bool windowSettings = false;  ///< crunch as the window would: its saved options and comment
    bool keepComments = false;

    bool keepTabs = false;
    bool keepLineBreaks = false;
    std::optional<std::string> comment; ///< --comment TEXT, or the empty text for --no-comment
    std::optional<std::string> commentFile;
    bool quiet = false;
    std::string targetDirectory;
    std::vector<std::string> includes; ///< page patterns; empty means the default ones
    int jobs = 0;                      ///< 0: one per processor this process may run on

    /// INPUT and OUTPUT in single-file mode, the INPUTs in the others.
    std::vector<std::string> operands;

    /// The mode given; without one, exact with the window's settings and small otherwise.
    Crunch crunchMode() const { return crunch.value_or(windowSettings ? Crunch::Exact : Crunch::Small); }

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

/// Parses argv with getopt_long (so --comment=TEXT, -jN and options after operands all work).
/// "-" is an operand. May reorder argv, as getopt_long does.
ParseResult parseCommandLine(int argc, char** argv);

/// Whether `path` names an open descriptor of this process by its special name: - (standard input
/// or output, as `output` says), /dev/stdin, /dev/stdout, /dev/stderr, /dev/fd/N or
/// /proc/self/fd/N. Returns the descriptor's number, or -1 for an ordinary path.
int descriptorName(const std::string& path, bool output);

} // namespace shrinkle::cli
