// shrinkle-crunch: the crunch engine for scripts and build pipelines.

#include "CommandLineHost.h"

#include "app/SettingsStore.h"
#include "app/Version.h"
#include "crunch/CrunchFilter.h"
#include "crunch/CrunchJob.h"
#include "crunch/ErrorMessages.h"
#include "platform/FileError.h"
#include "platform/InputFile.h"
#include "platform/WorkingFileRegistry.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using shrinkle::cli::CommandLineHost;

constexpr const char* usage =
    "Usage: shrinkle-crunch [OPTION]... INPUT OUTPUT\n"
    "Crunch an HTML (or any) file: tabs become spaces, line breaks are removed, and a\n"
    "comment goes on top, as <!-- comment --> followed by an empty line.\n"
    "INPUT or OUTPUT may be - for standard input or output. OUTPUT is replaced only once\n"
    "the whole crunched file is ready: it is always either the old file or the whole new\n"
    "one, and a failed or interrupted crunch leaves nothing behind.\n"
    "\n"
    "A line break right after another one leaves one space; a single line break leaves\n"
    "none. Shrinkle knows nothing of HTML: line breaks inside <pre>, <textarea> and scripts\n"
    "are removed too, so a script with // comments stops working; --safe avoids that.\n"
    "\n"
    "Without options, the settings saved by the Shrinkle window program are used (both\n"
    "conversions on and the stock comment on a first run); options override them, and\n"
    "they are never written back.\n"
    "\n"
    "  --keep-tabs           leave tabs as they are\n"
    "  --keep-line-breaks    leave line breaks (CR and LF) as they are\n"
    "  --comment TEXT        put TEXT in the comment on top\n"
    "  --comment-file FILE   take the comment from FILE, byte for byte\n"
    "  --no-comment          write no comment\n"
    "  --safe                change only whitespace that cannot change what a browser\n"
    "                        shows or runs: in text and inside tags, a run of spaces,\n"
    "                        tabs and line breaks that holds a line break becomes one\n"
    "                        space, and a tab in any other run becomes a space. The\n"
    "                        contents of script, style, pre, textarea, xmp, listing,\n"
    "                        plaintext, title, iframe, noembed, noframes and noscript,\n"
    "                        quoted attribute values, comments, doctypes, CDATA\n"
    "                        sections and processing instructions pass unchanged.\n"
    "  --help                show this help and exit\n"
    "  --version             show the program's name and version and exit\n"
    "\n"
    "Exit status: 0 when OUTPUT was written, 1 when the crunch failed (the reason is\n"
    "printed on standard error, for example \"shrinkle-crunch: File not found\"), 2 for\n"
    "bad usage.\n"
    "\n"
    "Settings: $XDG_CONFIG_HOME/Shrinkle/Shrinkle.conf (~/.config when XDG_CONFIG_HOME is unset).\n"
    "\n"
    "Examples:\n"
    "  shrinkle-crunch index.html index.min.html\n"
    "  shrinkle-crunch --no-comment --keep-tabs - - < page.html > page.min.html\n"
    "  shrinkle-crunch --safe index.html index.min.html\n"
    "  find site -name '*.html' -exec shrinkle-crunch {} {} \\;\n";

constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

int badUsage(const std::string& problem) {
    std::fprintf(stderr, "shrinkle-crunch: %s\n%s", problem.c_str(), usage);
    return exitUsage;
}

int failure(const std::string& message) {
    std::fprintf(stderr, "shrinkle-crunch: %s\n", message.c_str());
    return exitFailure;
}

/// Reads a whole file (or standard input for "-") as the comment.
std::string readCommentFile(const std::string& path) {
    using shrinkle::platform::InputFile;
    InputFile file = path == "-" ? InputFile::borrow(0) : InputFile::open(path);
    std::string text;
    char buffer[65536];
    while (const std::size_t n = file.read(buffer, sizeof buffer))
        text.append(buffer, n);
    file.close();
    return text;
}

} // namespace

int main(int argc, char** argv) {
    bool keepTabs = false;
    bool keepLineBreaks = false;
    bool safe = false;
    std::optional<std::string> comment;
    std::optional<std::string> commentFile;
    int commentChoices = 0;
    std::vector<std::string> operands;
    bool optionsEnded = false;

    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (optionsEnded || arg == "-" || !arg.starts_with("-")) {
            operands.emplace_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help") {
            std::fputs(usage, stdout);
            return 0;
        } else if (arg == "--version") {
            std::printf("%s\n", shrinkle::app::plainTitle().c_str());
            return 0;
        } else if (arg == "--keep-tabs") {
            keepTabs = true;
        } else if (arg == "--keep-line-breaks") {
            keepLineBreaks = true;
        } else if (arg == "--safe") {
            safe = true;
        } else if (arg == "--no-comment") {
            comment = std::string();
            ++commentChoices;
        } else if (arg == "--comment" || arg == "--comment-file") {
            if (i + 1 >= argc)
                return badUsage(std::string(arg) + " needs a value");
            (arg == "--comment" ? comment : commentFile) = argv[++i];
            ++commentChoices;
        } else {
            return badUsage("unknown option " + std::string(arg));
        }
    }
    if (commentChoices > 1)
        return badUsage("--comment, --comment-file and --no-comment exclude each other");
    if (operands.size() != 2)
        return badUsage("expected INPUT and OUTPUT");
    if (operands[0] == "-" && commentFile == "-")
        return badUsage("standard input cannot be both the input and the comment file");

    // The window's remembered options and comment are the defaults; flags override them, and
    // nothing here writes them back.
    using shrinkle::app::SettingsStore;
    const shrinkle::app::Settings defaults = SettingsStore(SettingsStore::userStorePath()).load();
    CommandLineHost::Request request;
    request.options.tabsToSpaces = !keepTabs && shrinkle::app::isOn(defaults.tabOption);
    request.options.removeLineBreaks = !keepLineBreaks && shrinkle::app::isOn(defaults.lineBreakOption);
    request.options.safe = safe;
    try {
        request.comment = commentFile ? readCommentFile(*commentFile) : comment.value_or(defaults.comment);
    } catch (const shrinkle::platform::FileError& error) {
        return failure(shrinkle::crunch::errorMessage(error.number()));
    }
    request.inputPath = operands[0];
    request.outputPath = operands[1];

    shrinkle::platform::workingFiles::removeOnInterrupt();
    CommandLineHost host(std::move(request));
    if (!shrinkle::crunch::CrunchJob(host).run())
        return failure(host.errorMessage());
    return 0;
}
