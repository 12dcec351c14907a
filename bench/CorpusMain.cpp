// shrinkle_corpus SIZE [SEED]: writes SIZE bytes of generated HTML to standard output.
// shrinkle_corpus --site DIR PAGES [SEED]: writes a site of PAGES pages of 5 to 60 KB, in nested
// folders, below DIR.

#include "HtmlCorpus.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

int writeStream(std::size_t remaining, std::uint64_t seed) {
    shrinkle::bench::HtmlCorpus corpus(seed);
    // Page by page, so that gigabytes need no more memory than a few pages.
    std::string buffer;
    while (remaining > 0) {
        buffer.clear();
        while (buffer.size() < (1 << 20))
            corpus.appendPage(buffer);
        const std::size_t n = buffer.size() < remaining ? buffer.size() : remaining;
        if (std::fwrite(buffer.data(), 1, n, stdout) != n) {
            std::perror("shrinkle_corpus");
            return 1;
        }
        remaining -= n;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

/// Pages spread over folders two and three levels deep, as a hand-made site might be, with sizes
/// spread evenly from 5 to 60 KB.
int writeSite(const std::filesystem::path& root, std::size_t pages, std::uint64_t seed) {
    shrinkle::bench::HtmlCorpus corpus(seed);
    std::uint64_t random = seed * 0x9E3779B97F4A7C15ull + 1;
    std::string page;
    for (std::size_t i = 0; i < pages; ++i) {
        random = random * 6364136223846793005ull + 1442695040888963407ull;
        const std::size_t size = 5000 + (random >> 33) % 55001;
        std::filesystem::path folder =
            root / ("section" + std::to_string(i % 7)) / ("part" + std::to_string(i / 7 % 11));
        if (i % 3 == 0)
            folder /= "topic" + std::to_string(i / 77 % 5);
        std::filesystem::create_directories(folder);
        page.clear();
        while (page.size() < size)
            corpus.appendPage(page);
        page.resize(size);
        // A page cut inside its script or style sheet would not parse: it ends before that element.
        for (const std::string element : {"script>", "style>"}) {
            const auto opened = page.rfind("<" + element);
            const auto closed = page.rfind("</" + element);
            if (opened != std::string::npos && (closed == std::string::npos || closed < opened))
                page.resize(opened);
        }
        std::ofstream out(folder / ("page" + std::to_string(i) + ".html"), std::ios::binary);
        out.write(page.data(), static_cast<std::streamsize>(page.size()));
        if (!out.flush()) {
            std::fprintf(stderr, "shrinkle_corpus: cannot write below %s\n", root.c_str());
            return 1;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && argc <= 5 && std::strcmp(argv[1], "--site") == 0)
        return writeSite(argv[2], std::strtoull(argv[3], nullptr, 10),
                         argc == 5 ? std::strtoull(argv[4], nullptr, 10) : 1);
    if (argc < 2 || argc > 3 || argv[1][0] == '-') {
        std::fprintf(stderr, "Usage: shrinkle_corpus SIZE [SEED] > FILE\n"
                             "       shrinkle_corpus --site DIR PAGES [SEED]\n");
        return 2;
    }
    return writeStream(std::strtoull(argv[1], nullptr, 10),
                       argc == 3 ? std::strtoull(argv[2], nullptr, 10) : 1);
}
