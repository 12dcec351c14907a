#pragma once

#include <string>
#include <vector>

struct option;

namespace shrinkle::cli {

/// What getopt_long returns for the options without a letter; those with one return it.
enum LongOnly {
    KeepTabs = 256,
    KeepLineBreaks,
    Comment,
    CommentFile,
    NoComment,
    Safe,
    Exact,
    ModeOption,
    WindowSettings,
    KeepComments,
    Include,
    Exclude,
    Help,
    Version,
    PagesOnly,
    Parents,
    RewriteAll,
    Delete,
    Report,
    Precompress,
};

/// One option of the command line, as getopt reads it and as -h and --help show it; the bash
/// completion reads the options back from --help.
struct OptionRow {
    const char* name;  ///< the long name, or null for a letter alone (-h)
    char letter;       ///< the short name, or 0
    int code;          ///< what getopt_long returns for it
    const char* value; ///< the name of its value (DIR, N, TEXT), or null when it takes none
    /// -h: the text of its line; null puts it on the line of the option before it.
    const char* brief;
    /// --help: its text, lines separated by \n; null puts it on the line of the option before it.
    const char* help;
};

/// Every option, in the order -h and --help show them.
const std::vector<OptionRow>& optionRows();

/// getopt_long's table and its string of letters (":t:ij:..."), made from optionRows().
const std::vector<option>& getoptLongOptions();
const std::string& getoptLetters();

/// The option lines of -h and of --help.
std::string shortUsageOptions();
std::string helpOptions();

} // namespace shrinkle::cli
