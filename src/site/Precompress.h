#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace shrinkle::site {

/// The encodings a web server sends a file in as it is, from a copy beside it (nginx's gzip_static
/// and brotli_static, Caddy's precompressed): NAME.gz, NAME.br, NAME.zst.
enum class Encoding : std::uint8_t { Gzip, Brotli, Zstd };
inline constexpr std::size_t encodingCount = 3;

/// One encoding asked for, at its level.
struct Precompression {
    Encoding encoding;
    int level;
};

/// The name in --precompress ("gzip", "br", "zstd") and the suffix of a copy (".gz", ".br", ".zst").
std::string_view encodingName(Encoding encoding);
std::string_view encodingSuffix(Encoding encoding);

/// Parses "gzip,br:9,zstd" into `list` (in the order given, each once); the default levels are the
/// smallest output each library makes at a pace a site can wait for: gzip 12 (libdeflate's
/// highest), br 11, zstd 19. Returns the reason it is bad, or "" when it is good.
std::string parsePrecompress(std::string_view text, std::vector<Precompression>& list);

/// Whether a file of this name is text a browser fetches (a page is always one): html htm xhtml
/// css js mjs json map svg xml txt md webmanifest ico wasm, and the other text types a site serves
/// (csv tsv rss atom ics vtt ttf otf eot), letter case ignored.
bool compressibleName(std::string_view name);
/// Whether the name's type, what follows its last dot (not a first one), is `type`, letter case ignored.
bool hasType(std::string_view name, std::string_view type);

/// Whether a copy of `compressed` bytes is worth keeping beside a file of `size` bytes: it saves at
/// least a tenth of the file and at least 512 bytes. A smaller saving still costs the server a second
/// file to look up and the disk a block, and a response under one TCP segment is sent as fast
/// either way.
inline constexpr long long leastSaving = 512;
constexpr bool worthKeeping(long long size, long long compressed) {
    return size - compressed >= leastSaving && (size - compressed) * 10 >= size;
}

/// One worker's compressors, kept from file to file so that their tables are made once.
class Compressor {
public:
    Compressor();
    ~Compressor();
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    /// `size` bytes at `data` in `how`'s encoding and level; the result stays until the next call.
    /// Throws std::bad_alloc when memory runs out.
    std::string_view compress(const Precompression& how, const char* data, std::size_t size);

private:
    struct Libraries;
    std::unique_ptr<Libraries> libraries_;
    std::string out_;
};

} // namespace shrinkle::site
