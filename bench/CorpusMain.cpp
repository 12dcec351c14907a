// shrinkle_corpus SIZE [SEED]: writes SIZE bytes of generated HTML to standard output.

#include "HtmlCorpus.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "Usage: shrinkle_corpus SIZE [SEED] > FILE\n");
        return 2;
    }
    std::size_t remaining = std::strtoull(argv[1], nullptr, 10);
    shrinkle::bench::HtmlCorpus corpus(argc == 3 ? std::strtoull(argv[2], nullptr, 10) : 1);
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
