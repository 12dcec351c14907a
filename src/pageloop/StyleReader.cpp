#include "pageloop/StyleReader.h"

#include "platform/FileError.h"

#include <algorithm>
#include <new>

namespace shrinkle::pageloop {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/// `name` percent-decoded into `out`; false when a '%' starts no escape, or the name decodes to a
/// slash or a NUL, which no file name holds.
bool decodeName(std::string_view name, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c == '%') {
            const int high = i + 2 < name.size() ? hexValue(name[i + 1]) : -1;
            const int low = high >= 0 ? hexValue(name[i + 2]) : -1;
            if (low < 0)
                return false;
            c = static_cast<char>(high * 16 + low);
            i += 2;
        }
        if (c == '/' || c == '\0')
            return false;
        out += c;
    }
    return true;
}

bool endsWithCss(std::string_view path) {
    if (path.size() < 4)
        return false;
    const std::string_view end = path.substr(path.size() - 4);
    return end[0] == '.' && (end[1] | 0x20) == 'c' && (end[2] | 0x20) == 's' && (end[3] | 0x20) == 's';
}

/// Reads a sheet whole into `sheet`; on any failure it stays unknown.
void readSheet(platform::InputFile& file, SheetCache::Sheet& sheet) noexcept {
    try {
        const std::string text = file.readAll(StyleReader::sheetLimit);
        std::string_view css = text;
        // A sheet in UTF-16 would be read as bytes; a UTF-8 mark is no part of the first selector.
        if (css.starts_with("\xFF\xFE") || css.starts_with("\xFE\xFF"))
            return;
        if (css.starts_with("\xEF\xBB\xBF"))
            css.remove_prefix(3);
        sheet.facts.addSheet(css, sheet.imports);
        sheet.known = true;
    } catch (const platform::FileError&) {
        sheet = {};
    } catch (const std::bad_alloc&) {
        sheet = {};
    }
}

} // namespace

std::optional<std::string> sheetPath(std::string_view address, std::string_view base, bool rootRelative) {
    const auto outer = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!address.empty() && outer(address.front()))
        address.remove_prefix(1);
    while (!address.empty() && outer(address.back()))
        address.remove_suffix(1);
    std::string url;
    url.reserve(address.size());
    for (const char c : address) {
        if (c == '\t' || c == '\n' || c == '\r')
            continue;
        if (c == '?' || c == '#')
            break;
        url += c == '\\' ? '/' : c;
    }
    // Empty: the page itself; "//": another host; a colon before any slash: a scheme.
    if (url.empty() || url.starts_with("//") || url.find(':') < url.find('/'))
        return std::nullopt;
    std::string path;
    std::string_view rest = url;
    if (rest.front() == '/') {
        if (!rootRelative)
            return std::nullopt;
        rest.remove_prefix(1);
    } else {
        path = base;
    }
    std::string name;
    for (;;) {
        const std::size_t slash = rest.find('/');
        const bool last = slash == std::string_view::npos;
        if (!decodeName(rest.substr(0, slash), name))
            return std::nullopt;
        // A folder (an empty last name, "." or ".." last) is no sheet; "a//b" names nothing certain.
        if (name.empty() || (last && (name == "." || name == "..")))
            return std::nullopt;
        if (name == "..") {
            if (path.empty())
                return std::nullopt; // above the root
            path.pop_back();
            path.resize(path.find_last_of('/') + 1); // npos + 1 is 0: the root
        } else if (name != ".") {
            path += name;
            if (!last)
                path += '/';
        }
        if (last)
            break;
        rest.remove_prefix(slash + 1);
    }
    if (!endsWithCss(path))
        return std::nullopt;
    return path;
}

const crunch::StyleFacts* StyleReader::read(platform::InputFile& page, const StyleRoot& root,
                                            std::span<char> block) {
    if (page.regularFileSize() < 0 || page.regularFileSize() > pageLimit || root.folder < 0 || block.empty())
        return nullptr;
    // Where memory runs short the page is still crunched, as if it had no sheets to read.
    try {
        return readStyle(page, root, block);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

const crunch::StyleFacts* StyleReader::readStyle(platform::InputFile& page, const StyleRoot& root,
                                                 std::span<char> block) {
    const long long size = page.regularFileSize();
    facts_ = crunch::StyleFacts();
    crunch::PageStyleScan scan(facts_);
    try {
        // As far as the pump reads: the size the page had when it was opened.
        for (long long at = 0; at < size;) {
            const auto want = static_cast<std::size_t>(
                std::min<long long>(static_cast<long long>(block.size()), size - at));
            const std::size_t n = page.readAt(at, block.data(), want);
            if (n == 0)
                break;
            scan.feed(block.data(), n);
            at += static_cast<long long>(n);
        }
    } catch (const platform::FileError&) {
        return nullptr; // the pump's own read tells what failed
    }
    scan.finish();
    if (scan.unknown() || (scan.baseSeen() && !scan.links().empty()))
        return nullptr;
    reached_.clear();
    for (const std::string& link : scan.links())
        if (!addSheet(root, root.pageFolder, link, 0))
            return nullptr;
    return &facts_;
}

bool StyleReader::addSheet(const StyleRoot& root, std::string_view base, std::string_view address,
                           int depth) {
    if (depth > importDepth)
        return false;
    std::optional<std::string> path = sheetPath(address, base, root.rootRelative);
    if (!path)
        return false;
    // Reached before on this page: its facts are in already, and a cycle of imports ends here as a
    // browser ends it.
    if (std::find(reached_.begin(), reached_.end(), *path) != reached_.end())
        return true;
    reached_.push_back(*path);
    const SheetCache::Sheet* sheet = nullptr;
    try {
        platform::InputFile file = platform::InputFile::openRegularBeneath(root.folder, *path, *path);
        if (file.regularFileSize() > static_cast<long long>(sheetLimit))
            return false;
        sheet = &sheets_.get(file.status().st_dev, file.status().st_ino,
                             [&file](SheetCache::Sheet& read) { readSheet(file, read); });
    } catch (const platform::FileError&) {
        return false;
    }
    if (!sheet->known)
        return false;
    facts_.add(sheet->facts);
    // An import is resolved against its own sheet's address.
    const std::string folder = path->substr(0, path->find_last_of('/') + 1);
    for (const std::string& import : sheet->imports)
        if (!addSheet(root, folder, import, depth + 1))
            return false;
    return true;
}

} // namespace shrinkle::pageloop
