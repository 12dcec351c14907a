/*
 * Builds a deterministic stream of made-up HTML pages from a single splitmix64 state, random_,
 * which every below and word call advances by one step. appendPage writes the head with an inline
 * style sheet, a body of top-level elements and a closing script; element picks each element's
 * kind and recurses for containers, with paragraph and line doing the text and the indentation.
 * generate repeats appendPage until the text is long enough, then cuts it to size. Because all
 * choices come from that one sequence, adding, dropping or reordering any draw shifts every byte
 * after it for every seed.
 */
#include "HtmlCorpus.h"

#include <iterator>

namespace shrinkle::bench {

namespace {

constexpr const char* words[] = {
    "the",     "shop",     "opening", "hours",    "are",      "from",    "nine",     "to",      "five",
    "on",      "weekdays", "and",     "until",    "noon",     "on",      "saturday", "our",     "team",
    "will",    "gladly",   "answer",  "every",    "question", "about",   "delivery", "returns", "and",
    "prices",  "please",   "call",    "or",       "write",    "we",      "ship",     "within",  "two",
    "working", "days",     "free",    "of",       "charge",   "for",     "orders",   "above",   "fifty",
    "euros",   "news",     "archive", "contact",  "imprint",  "privacy", "gallery",  "summer",  "winter",
    "offer",   "garden",   "kitchen", "bicycle",  "repair",   "service", "with",     "a",       "smile",
    "since",   "1998",     "family",  "business", "in",       "the",     "heart",    "of",      "town",
};
constexpr const char* blockTags[] = {"div", "section", "article", "aside", "nav", "header", "footer", "main"};
constexpr const char* classes[] = {"row",     "col-md-6", "card",   "card-body", "nav-item",       "content",
                                   "wrapper", "sidebar",  "teaser", "clearfix",  "btn btn-primary"};

} // namespace

// random_ is the only state a corpus has, so each call here consumes one step of the sequence that
// every later choice depends on.
std::uint64_t HtmlCorpus::next() {
    // splitmix64: fast, and the same sequence everywhere.
    std::uint64_t z = (random_ += 0x9e3779b97f4a7c15);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    return z ^ (z >> 31);
}

const char* HtmlCorpus::word() {
    // Each entry is equally likely, and "the", "and", "on" and "of" each appear twice in the
    // table, so they come up twice as often as the other words.
    return words[below(std::size(words))];
}

// depth is the number of leading tabs, so depth 2 gives two tabs before the text; every line ends
// in CR LF.
void HtmlCorpus::line(std::string& out, int depth, const std::string& text) {
    out.append(static_cast<std::size_t>(depth), '\t');
    out += text;
    out += "\r\n";
}

void HtmlCorpus::paragraph(std::string& out, int depth) {
    line(out, depth, "<p>");
    // Wrapped at about 90 columns, as editors leave prose.
    const std::size_t count = 8 + below(90);
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (!text.empty())
            text += ' ';
        // One word in 12 becomes a link; only when that draw fails is a second draw taken, which
        // makes 1 in 20 of the rest bold.
        if (below(12) == 0)
            text += std::string("<a href=\"/") + word() + ".html\">" + word() + "</a>";
        else if (below(20) == 0)
            text += std::string("<strong>") + word() + "</strong>";
        else
            text += word();
        // The line is written only once it has passed 90 characters, so each written line holds
        // more than 90 characters except the last, and the word that crossed the limit stays on
        // it.
        if (text.size() > 90) {
            line(out, depth + 1, text);
            text.clear();
        }
    }
    if (!text.empty())
        line(out, depth + 1, text);
    line(out, depth, "</p>");
}

void HtmlCorpus::element(std::string& out, int depth) {
    // below(10) makes kinds 0 to 2 a paragraph (3 in 10), 3 a list, 4 a table, 5 an image, 6
    // preformatted text or a comment, and 7 to 9 a nested container. Beyond depth 7 only
    // paragraphs are made, which ends the recursion: from depth 1 containers nest down to depth 7,
    // and their children at depth 8 are paragraphs.
    const std::size_t kind = depth > 7 ? 0 : below(10);
    if (kind <= 2) {
        paragraph(out, depth);
    } else if (kind == 3) {
        line(out, depth, "<ul class=\"" + std::string(classes[below(std::size(classes))]) + "\">");
        // A list holds 1 to 8 items, each a link to a two-word path.
        for (std::size_t i = 1 + below(8); i > 0; --i)
            line(out, depth + 1,
                 std::string("<li><a href=\"/") + word() + "/" + word() + ".html\">" + word() + " " + word() +
                     "</a></li>");
        line(out, depth, "</ul>");
    } else if (kind == 4) {
        line(out, depth, "<table class=\"prices\">");
        // A table holds 1 to 5 rows of exactly three cells.
        for (std::size_t row = 1 + below(5); row > 0; --row) {
            line(out, depth + 1, "<tr>");
            for (int cell = 0; cell < 3; ++cell)
                line(out, depth + 2, std::string("<td>") + word() + "</td>");
            line(out, depth + 1, "</tr>");
        }
        line(out, depth, "</table>");
    } else if (kind == 5) {
        // The file number runs from 0 to 999; width and height are the same on every image.
        line(out, depth,
             std::string("<img src=\"/images/") + word() + "-" + std::to_string(below(1000)) +
                 ".jpg\" alt=\"" + word() + " " + word() + "\" width=\"320\" height=\"240\">");
    } else if (kind == 6 && below(3) == 0) {
        // Preformatted text, as documentation pages show code and settings.
        out += "<pre><code>";
        // The block opens with no indent or line break, so its first line follows "<code>"
        // directly, and each of its 1 to 8 lines gets 0 to 2 tabs of its own, whatever the
        // element's depth.
        for (std::size_t i = 1 + below(8); i > 0; --i)
            line(out, static_cast<int>(below(3)),
                 std::string(word()) + "\t= " + std::to_string(below(1000)) + ";");
        out += "</code></pre>\r\n";
    } else if (kind == 6) {
        line(out, depth, std::string("<!-- ") + word() + " " + word() + " -->");
    } else {
        // A container holds 1 to 5 child elements one level deeper, and its id is a word followed
        // by a number from 0 to 99.
        const char* tag = blockTags[below(std::size(blockTags))];
        line(out, depth,
             std::string("<") + tag + " class=\"" + classes[below(std::size(classes))] + "\" id=\"" + word() +
                 std::to_string(below(100)) + "\">");
        for (std::size_t i = 1 + below(5); i > 0; --i)
            element(out, depth + 1);
        line(out, depth, std::string("</") + tag + ">");
        // One container in three is followed by a blank line.
        if (below(3) == 0)
            out += "\r\n";
    }
}

void HtmlCorpus::appendPage(std::string& out) {
    out += "<!DOCTYPE html>\r\n<html lang=\"en\">\r\n";
    line(out, 0, "<head>");
    line(out, 1, "<meta charset=\"utf-8\">");
    line(out, 1, std::string("<title>") + word() + " " + word() + " - " + word() + "</title>");
    line(out, 1, "<link rel=\"stylesheet\" href=\"/css/site.css\">");
    line(out, 1, "<style>");
    // Between 2 and 11 rules, each with a margin of 0 to 19 pixels.
    for (std::size_t i = 2 + below(10); i > 0; --i) {
        line(out, 2, std::string(".") + word() + "-" + std::to_string(below(100)) + " {");
        line(out, 3, "margin: " + std::to_string(below(20)) + "px auto;");
        // 100000 plus 0 to 799999 always has six decimal digits, so the value after "#" is six
        // characters long.
        line(out, 3, "color: #" + std::to_string(100000 + below(800000)) + ";");
        line(out, 2, "}");
    }
    line(out, 1, "</style>");
    line(out, 0, "</head>");
    out += "\r\n";
    line(out, 0, "<body>");
    // The body holds 4 to 33 top-level elements, each followed by a blank line.
    for (std::size_t i = 4 + below(30); i > 0; --i) {
        element(out, 1);
        out += "\r\n";
    }
    // The script is the same on every page and takes no random draws.
    line(out, 1, "<script>");
    line(out, 2, "// show or hide a section");
    line(out, 2, "function toggle(id) {");
    line(out, 3, "var e = document.getElementById(id);");
    line(out, 3, "e.style.display = e.style.display === 'none' ? 'block' : 'none';");
    line(out, 2, "}");
    line(out, 1, "</script>");
    line(out, 0, "</body>");
    line(out, 0, "</html>");
}

std::string HtmlCorpus::generate(std::size_t size, std::uint64_t seed) {
    HtmlCorpus corpus(seed);
    std::string text;
    // A mebibyte of room beyond size is reserved for the page that runs past size, before resize
    // cuts it back.
    text.reserve(size + (1 << 20));
    while (text.size() < size)
        corpus.appendPage(text);
    // Cuts the last page wherever size falls, even inside a tag or a CR LF pair.
    text.resize(size);
    return text;
}

} // namespace shrinkle::bench
