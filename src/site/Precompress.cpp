/*
 * Maps each Encoding to its option name, copy suffix and level range through one table indexed by
 * the enum's value, and parses the --precompress list against that table. It also decides from a
 * name's last extension whether a file is worth compressing. Compressor compresses bytes with
 * libdeflate, Brotli or Zstandard. It builds its library state on the first compress call, keeps
 * it for later calls, and reuses one output buffer, so each returned view lasts only until the
 * next call on the same Compressor.
 */
#include "site/Precompress.h"

#include <brotli/encode.h>
#include <libdeflate.h>
#include <zstd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <new>

namespace shrinkle::site {

namespace {

// lowest and highest bound an accepted level, both inclusive; standard is the level used when an
// item has no ":level".
struct EncodingInfo {
    std::string_view name;
    std::string_view suffix;
    int lowest;
    int highest;
    int standard;
};

// The order must match the Encoding enumerators (Gzip 0, Brotli 1, Zstd 2), because info() indexes
// by the enum's value and parsePrecompress derives the enum from a row's position.
constexpr EncodingInfo encodings[encodingCount] = {
    {"gzip", ".gz", 1, 12, 12},
    {"br", ".br", 0, BROTLI_MAX_QUALITY, BROTLI_MAX_QUALITY},
    {"zstd", ".zst", 1, 22, 19},
};

const EncodingInfo& info(Encoding encoding) {
    return encodings[static_cast<std::size_t>(encoding)];
}

// Sizes are compared first, so "HTML" equals "html" but "htm" never does; the cast to unsigned
// char keeps std::tolower defined for bytes above 0x7f.
bool equalFolded(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

std::string_view encodingName(Encoding encoding) {
    return info(encoding).name;
}

std::string_view encodingSuffix(Encoding encoding) {
    return info(encoding).suffix;
}

std::string parsePrecompress(std::string_view text, std::vector<Precompression>& list) {
    // Emptied first; after an error the list holds only the items accepted before the bad one.
    list.clear();
    if (text.empty())
        return "--precompress needs a list of gzip, br and zstd";
    // The loop runs while start <= size, so a trailing or doubled comma yields an empty item: for
    // "gzip," the second item is "" and fails as an unknown encoding.
    for (std::size_t start = 0; start <= text.size();) {
        // A missing comma (npos) is clamped to the end, so the last item runs to the end of the
        // text.
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string_view item = text.substr(start, comma - start);
        start = comma + 1;
        const std::size_t colon = item.find(':');
        const std::string_view name = item.substr(0, colon);
        const EncodingInfo* found = nullptr;
        for (const EncodingInfo& candidate : encodings)
            if (candidate.name == name)
                found = &candidate;
        if (!found)
            return "--precompress: unknown encoding '" + std::string(name) + "' (gzip, br or zstd)";
        // The pointer difference is the row's index, which equals the enum's value.
        const auto encoding = static_cast<Encoding>(found - encodings);
        int level = found->standard;
        if (colon != std::string_view::npos) {
            const std::string_view digits = item.substr(colon + 1);
            const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), level);
            // from_chars takes a leading '-' but no '+' or space: "br:-1" parses and then fails
            // the range, "br:9x" fails the end check, "gzip:" fails as empty.
            if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
                level < found->lowest || level > found->highest)
                return "--precompress: the level of " + std::string(found->name) + " is from " +
                       std::to_string(found->lowest) + " to " + std::to_string(found->highest) + ", not '" +
                       std::string(digits) + "'";
        }
        for (const Precompression& earlier : list)
            if (earlier.encoding == encoding)
                return "--precompress: " + std::string(found->name) + " is named twice";
        list.push_back({encoding, level});
    }
    return {};
}

// A dot at position 0 is no type, so ".html" alone has none; "a.tar.HTML" has type "HTML",
// matching "html"; "name." has the empty type.
bool hasType(std::string_view name, std::string_view type) {
    const std::size_t dot = name.rfind('.');
    return dot != std::string_view::npos && dot != 0 && equalFolded(name.substr(dot + 1), type);
}

bool compressibleName(std::string_view name) {
    static constexpr std::string_view types[] = {
        "html",        "htm", "xhtml", "css", "js",  "mjs", "json", "map", "svg", "xml", "txt", "md",
        "webmanifest", "ico", "wasm",  "csv", "tsv", "rss", "atom", "ics", "vtt", "ttf", "otf", "eot"};
    return std::any_of(std::begin(types), std::end(types),
                       [&](std::string_view t) { return hasType(name, t); });
}

// A libdeflate compressor is fixed to one level when allocated, so its level is kept beside it;
// the zstd context takes the level on each call. Brotli is one-shot and keeps nothing.
struct Compressor::Libraries {
    libdeflate_compressor* deflate = nullptr;
    int deflateLevel = 0;
    ZSTD_CCtx* zstd = nullptr;

    ~Libraries() {
        if (deflate)
            libdeflate_free_compressor(deflate);
        ZSTD_freeCCtx(zstd);
    }
};

// Defaulted here because unique_ptr must see the complete Libraries to destroy it.
Compressor::Compressor() = default;

Compressor::~Compressor() = default;

std::string_view Compressor::compress(const Precompression& how, const char* data, std::size_t size) {
    // Made at the first file, not with the worker: a worker that never compresses needs none, and
    // one that cannot have them fails a file, not the run.
    if (!libraries_)
        libraries_ = std::make_unique<Libraries>();
    Libraries& lib = *libraries_;
    std::size_t made = 0;
    switch (how.encoding) {
    case Encoding::Gzip:
        // A new gzip level frees and reallocates the compressor; the same level reuses its tables.
        if (!lib.deflate || lib.deflateLevel != how.level) {
            if (lib.deflate)
                libdeflate_free_compressor(lib.deflate);
            lib.deflate = libdeflate_alloc_compressor(how.level);
            lib.deflateLevel = how.level;
            // deflate stays null after a failed allocation, so the next call tries again.
            if (!lib.deflate)
                throw std::bad_alloc();
        }
        out_.resize(libdeflate_gzip_compress_bound(lib.deflate, size));
        made = libdeflate_gzip_compress(lib.deflate, data, size, out_.data(), out_.size());
        break;
    case Encoding::Brotli: {
        // The smallest window that holds the file, as the brotli tool chooses it: the same bytes, and
        // at quality 11 a quarter less time than the largest window, whose tables are made for each file.
        int window = BROTLI_MIN_WINDOW_BITS;
        // For 5000 bytes: 1024-16=1008, 2032 and 4080 are too small, 8176 holds it, so window is
        // 13; inputs too large for any smaller window use the maximum, 24.
        while (window < BROTLI_MAX_WINDOW_BITS && (std::size_t{1} << window) - 16 < size)
            ++window;
        made = BrotliEncoderMaxCompressedSize(size);
        // BrotliEncoderMaxCompressedSize returns 0 when it has no bound, and size+1024 is then
        // used instead.
        out_.resize(made > 0 ? made : size + 1024);
        // made goes in as the buffer's capacity and comes back as the bytes written.
        made = out_.size();
        if (!BrotliEncoderCompress(how.level, window, BROTLI_MODE_GENERIC, size,
                                   reinterpret_cast<const std::uint8_t*>(data), &made,
                                   reinterpret_cast<std::uint8_t*>(out_.data())))
            throw std::bad_alloc();
        break;
    }
    case Encoding::Zstd:
        if (!lib.zstd && !(lib.zstd = ZSTD_createCCtx()))
            throw std::bad_alloc();
        out_.resize(ZSTD_compressBound(size));
        made = ZSTD_compressCCtx(lib.zstd, out_.data(), out_.size(), data, size, how.level);
        // Zstandard reports errors as special size_t values, which only ZSTD_isError tells apart
        // from sizes.
        if (ZSTD_isError(made))
            throw std::bad_alloc();
        break;
    }
    // The bound is always enough: a result of 0 (libdeflate) is a failure to allocate.
    if (made == 0)
        throw std::bad_alloc();
    // The view points into out_: the next compress call, or destroying the Compressor, invalidates
    // it.
    return std::string_view(out_.data(), made);
}

} // namespace shrinkle::site
