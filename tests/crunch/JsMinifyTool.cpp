// Test-only: the JavaScript minifier over files, for the parser comparison (js_parse_test.js).
//
//   shrinkle_js_minify [--kind=classic|module|handler] FILE
//       writes FILE made small to standard output.
//   shrinkle_js_minify --into DIR
//       reads lines "KIND<TAB>PATH" from standard input; writes the n-th (from 0) made small to
//       DIR/n.js and says on standard output "n<TAB>WHY", WHY one of changed, same, html-comment,
//       unsure, unreadable, or not-idempotent where minifying the output once more changes it.

#include "crunch/JsMinify.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

using namespace shrinkle::crunch;

namespace {

// Maps the three kind names used by --kind= and by the batch lines; any other text, including an
// empty name before the tab, gives nullopt, which main turns into the usage message and batch into
// a failed line.
std::optional<JsKind> kindNamed(std::string_view name) {
    if (name == "classic")
        return JsKind::Classic;
    if (name == "module")
        return JsKind::Module;
    if (name == "handler")
        return JsKind::Handler;
    return std::nullopt;
}

// Binary mode keeps every byte, so line endings such as \r\n reach the minifier unchanged; nullopt
// only when the stream fails to open.
std::optional<std::string> readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(file), {});
}

std::string minified(const std::string& in, JsKind kind, JsWhole& whole) {
    // The buffer has as many bytes as the input and is then cut down to the count minifyJs
    // returns, so the string holds exactly what was written.
    std::string out(in.size(), '\0');
    out.resize(minifyJs(in.data(), in.size(), out.data(), kind, whole));
    return out;
}

// Idempotence is checked first, so a file whose output changes on a second pass reports
// not-idempotent even when whole names html-comment, unsure or unreadable.
const char* verdict(const std::string& in, const std::string& out, JsWhole whole, JsKind kind) {
    JsWhole again;
    if (minified(out, kind, again) != out)
        return "not-idempotent";
    switch (whole) {
    case JsWhole::HtmlComment:
        return "html-comment";
    case JsWhole::Unsure:
        return "unsure";
    case JsWhole::Unreadable:
        return "unreadable";
    case JsWhole::No:
        break;
    }
    // Only with JsWhole::No does the byte comparison of input and output decide between same and
    // changed.
    return out == in ? "same" : "changed";
}

int batch(const std::string& into) {
    std::string line;
    for (std::size_t n = 0; std::getline(std::cin, line); ++n) {
        const std::size_t tab = line.find('\t');
        // With no tab, substr(0, npos) takes the whole line as the kind, and the file read below
        // is skipped, so the line fails either way.
        const std::optional<JsKind> kind = kindNamed(std::string_view(line).substr(0, tab));
        const std::optional<std::string> in =
            tab == std::string::npos ? std::nullopt : readFile(line.substr(tab + 1));
        // The first bad line ends the batch with status 1, after the earlier lines have already
        // been written and reported.
        if (!kind || !in) {
            std::cerr << "cannot read line " << n << ": " << line << '\n';
            return 1;
        }
        JsWhole whole;
        const std::string out = minified(*in, *kind, whole);
        std::ofstream(into + "/" + std::to_string(n) + ".js", std::ios::binary) << out;
        std::cout << n << '\t' << verdict(*in, out, whole, *kind) << '\n';
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string_view usage =
        "usage: shrinkle_js_minify [--kind=classic|module|handler] FILE | --into DIR\n";
    if (argc == 3 && std::string_view(argv[1]) == "--into")
        return batch(argv[2]);
    JsKind kind = JsKind::Classic;
    int arg = 1;
    // "--kind=" is 7 characters long, so substr(7) leaves only the kind name.
    if (argc == 3 && std::string_view(argv[1]).starts_with("--kind=")) {
        const std::optional<JsKind> named = kindNamed(std::string_view(argv[1]).substr(7));
        if (!named) {
            std::cerr << usage;
            return 2;
        }
        kind = *named;
        ++arg;
    }
    // Exactly one file name must follow: argc 2 gives arg 1, which equals argc - 1; argc 3 with
    // --kind gives arg 2, which equals 2; argc 3 without --kind gives arg 1, which is not 2, so
    // the usage message is printed.
    if (arg != argc - 1) {
        std::cerr << usage;
        return 2;
    }
    const std::optional<std::string> in = readFile(argv[arg]);
    if (!in) {
        std::cerr << "cannot read " << argv[arg] << '\n';
        return 1;
    }
    JsWhole whole;
    // Single-file mode prints only the minified bytes; the whole verdict is ignored.
    std::cout << minified(*in, kind, whole);
    return 0;
}
