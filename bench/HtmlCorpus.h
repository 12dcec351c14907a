#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace shrinkle::bench {

/// A deterministic stream of made-up web pages shaped like hand-written HTML: nested elements
/// indented with tabs, CR LF line ends, blank lines between sections, wrapped paragraphs, some
/// preformatted text, a style sheet and a script. The same seed gives the same bytes on every machine.
class HtmlCorpus {
public:
    explicit HtmlCorpus(std::uint64_t seed = 1) : random_(seed) {}

    /// Appends one whole page to `out`.
    void appendPage(std::string& out);

    /// The first `size` bytes of the stream; the last page is cut off.
    static std::string generate(std::size_t size, std::uint64_t seed = 1);

private:
    std::uint64_t next();
    std::size_t below(std::size_t bound) { return static_cast<std::size_t>(next() % bound); }
    const char* word();
    void line(std::string& out, int depth, const std::string& text);
    void paragraph(std::string& out, int depth);
    void element(std::string& out, int depth);

    std::uint64_t random_;
};

} // namespace shrinkle::bench
