#include "site/PageWriter.h"

#include "crunch/CssMinify.h"
#include "crunch/JsMinify.h"
#include "platform/FileError.h"
#include "platform/OutputFile.h"
#include "site/SiteReport.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace shrinkle::site {

using platform::InputFile;
using platform::WorkingFile;

void WorkerFiles::removeAllForExit() noexcept {
    mutex_.lock();
    for (const auto& [folder, name] : files_)
        ::unlinkat(folder, name.c_str(), 0);
}

namespace {

/// Files larger than this get no copies: the whole file is held in memory to compress it, and at
/// brotli's pace such a file would hold up the run for minutes.
constexpr long long largestCompressed = 64ll << 20;

/// A style sheet or script larger than this is copied as it is: it is read whole to be made small.
constexpr long long largestSheet = 64ll << 20;

constexpr unsigned bitOf(Encoding encoding) {
    return 1u << static_cast<unsigned>(encoding);
}

} // namespace

std::unordered_set<std::string> suppliedCopies(const Plan& plan) {
    std::unordered_set<std::string> supplied;
    std::string path;
    for (std::size_t page = 0; page < plan.size(); ++page) {
        plan.targetPath(page, path);
        for (std::size_t e = 0; e < encodingCount; ++e)
            if (path.ends_with(encodingSuffix(static_cast<Encoding>(e))))
                supplied.insert(path);
    }
    return supplied;
}

PageWriter::PageWriter(const Plan& plan, const pageloop::PageRecipe& recipe, const SiteRequest& request,
                       mode_t umask, WorkerFiles& files, SiteReport& reporter,
                       const std::unordered_set<std::string>& supplied,
                       const std::unordered_set<std::string>* made, pageloop::SheetCache* sheets)
    : plan_(plan), recipe_(recipe), inPlace_(request.inPlace), encodingNotes_(request.encodingNotes),
      skipUpToDate_(!request.inPlace && !request.rewriteAll), precompress_(request.precompress),
      supplied_(supplied), made_(made), files_(files), reporter_(reporter), umask_(umask),
      pump_(recipe.header), rootRelative_(!request.parents) {
    if (!inPlace_)
        record_.emplace(recipe, precompress_);
    if (crunch::readsStyle(recipe.options)) {
        if (!sheets)
            sheets = (ownSheets_ = std::make_unique<pageloop::SheetCache>()).get();
        style_.emplace(*sheets);
    }
}

int PageWriter::styleRootOf(std::uint32_t page) {
    plan_.sourcePlace(page, stylePlace_);
    if (!styleRoot_ || stylePlace_.base != styleBase_) {
        styleRoot_.reset();
        styleBase_ = stylePlace_.base;
        const int root = ::open(styleBase_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (root < 0)
            return -1;
        styleRoot_.emplace(root);
    }
    return styleRoot_->get();
}

const crunch::StyleFacts* PageWriter::readStyle(std::uint32_t page, InputFile& input) {
    if (!style_)
        return nullptr;
    const int folder = styleRootOf(page);
    if (folder < 0)
        return nullptr;
    pageloop::StyleRoot root{folder, std::move(stylePlace_.folder), rootRelative_};
    if (!root.pageFolder.empty())
        root.pageFolder += '/';
    const crunch::StyleFacts* facts = style_->read(input, root, pump_.idleBlock());
    stylePlace_.folder = std::move(root.pageFolder); // its room, for the next page
    return facts;
}

TargetKind PageWriter::kindOf(std::uint32_t page) const {
    if (!plan_.copied(page))
        return TargetKind::Page;
    if (hasType(targetLeaf_, "css"))
        return TargetKind::Sheet;
    return hasType(targetLeaf_, "js") || hasType(targetLeaf_, "mjs") ? TargetKind::Script : TargetKind::Copy;
}

unsigned PageWriter::findWanted(std::uint32_t page, bool& candidate) {
    candidate = !plan_.copied(page) || compressibleName(targetLeaf_);
    siteOwn_ = 0;
    if (!candidate)
        return 0;
    if (!supplied_.empty()) {
        std::string path;
        plan_.targetPath(page, path);
        for (std::size_t e = 0; e < encodingCount; ++e)
            if (supplied_.contains(path + std::string(encodingSuffix(static_cast<Encoding>(e)))))
                siteOwn_ |= bitOf(static_cast<Encoding>(e));
    }
    unsigned wanted = 0;
    for (const Precompression& how : precompress_)
        wanted |= bitOf(how.encoding);
    return wanted & ~siteOwn_;
}

bool PageWriter::isUpToDate(std::uint32_t page, int folder) {
    // The target first: on a first run there is none, and the source need not be looked at.
    struct stat target {};
    if (!skipUpToDate_ || ::fstatat(folder, targetLeaf_.c_str(), &target, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    // Looked at, not opened: most pages of a re-run are up to date, and an open costs twice a look.
    // A source that cannot be looked at is opened anyway, for the failure to be told as a read's.
    struct stat source {};
    if (plan_.namedAsInput(page)) {
        if (::stat(source_.c_str(), &source) != 0)
            return false;
    } else {
        OpenFolder above;
        try {
            above = sourceFolder(page);
        } catch (const platform::FileError&) {
            return false;
        }
        if (::fstatat(above->get(), place_.leaf.c_str(), &source, 0) != 0)
            return false;
    }
    upToDateBytes_ = {source.st_size, -1};
    bool candidate = false;
    wanted_ = findWanted(page, candidate);
    const TargetKind kind = kindOf(page);
    return S_ISREG(source.st_mode) &&
           record_->holds(folder, targetLeaf_, target, source, kind, wanted_, upToDateBytes_.second,
                          style_ && kind == TargetKind::Page ? styleRootOf(page) : -1);
}

InputFile PageWriter::openSource(std::uint32_t page) {
    // An INPUT named as a file is read by its name, whatever it is.
    if (plan_.namedAsInput(page))
        return InputFile::open(source_);
    // A page the walk found is read only while it is a regular file: one that became a pipe since
    // would wait for a writer for ever. With -t a link to a page is read through, as the walk found
    // it; with -i the walk took none.
    const OpenFolder folder = sourceFolder(page);
    return InputFile::openRegularAt(folder->get(), place_.leaf, !inPlace_, source_);
}

OpenFolder PageWriter::sourceFolder(std::uint32_t page) {
    plan_.sourcePlace(page, place_);
    FolderCursor& cursor = inPlace_ ? targets_ : sources_;
    return platform::aboutFile(source_, [&] { return cursor.open(place_.base, place_.folder); });
}

bool PageWriter::isOtherFile(const InputFile& input, const struct stat& target) {
    struct stat source {};
    if (!inPlace_ && target.st_ino != 0 && ::fstat(input.descriptor(), &source) == 0 &&
        source.st_dev == target.st_dev && source.st_ino == target.st_ino) {
        reporter_.fail(source_, "not written: " + target_ + " is this file itself");
        return false;
    }
    return true;
}

bool PageWriter::check(std::uint32_t page, bool absent) {
    plan_.source(page, source_);
    plan_.target(page, target_);
    bool passed = false;
    upToDate_ = false;
    reporter_.attempt(target_, [&] {
        struct stat old {};
        OpenFolder folder;
        plan_.targetPlace(page, place_);
        targetLeaf_ = place_.leaf;
        bool candidate = false;
        wanted_ = findWanted(page, candidate);
        if (!absent) {
            folder = targets_.open(place_.base, place_.folder);
            old = WorkingFile::check(folder->get(), targetLeaf_);
        }
        if (folder && !inPlace_ && isUpToDate(page, folder->get())) {
            upToDate_ = true;
            return;
        }
        InputFile input = openSource(page);
        passed = isOtherFile(input, old);
        if (passed && !plan_.copied(page)) {
            // What the run would say about the page: its start tells whether the comment can go on
            // top, and with -v the bytes up to where a browser would know the encoding.
            constexpr std::size_t piece = 64 * 1024;
            if (!checked_)
                checked_ = std::make_unique_for_overwrite<char[]>(piece);
            const std::size_t first = pageloop::readPageStart(
                input, checked_.get(), encodingNotes_ ? piece : crunch::CrunchHeader::startSize);
            if (pump_.header().place({checked_.get(), first}).headerLeftOut)
                reporter_.note(source_, pageloop::headerLeftOutNote);
            if (encodingNotes_) {
                crunch::EncodingSniff sniff;
                sniff.feed(checked_.get(), first);
                for (std::size_t n;
                     first > 0 && !sniff.settled() && (n = input.read(checked_.get(), piece)) > 0;)
                    sniff.feed(checked_.get(), n);
                if (sniff.guessed())
                    reporter_.note(source_, pageloop::encodingGuessedNote);
            }
        }
        input.close();
    });
    return passed;
}

std::optional<WrittenPage> PageWriter::write(std::uint32_t page) {
    plan_.source(page, source_);
    plan_.target(page, target_);
    std::optional<WrittenPage> written;
    upToDate_ = false;
    lastStyle_ = nullptr;
    reporter_.attempt(target_, [&] {
        plan_.targetPlace(page, place_);
        targetLeaf_ = place_.leaf;
        OpenFolder folder = targets_.open(place_.base, place_.folder);
        // With -i the target first: it is the INPUT, which may be a pipe that would wait for a
        // writer. With -t the walk took regular files only, and a target up to date needs no working file.
        std::optional<InputFile> early;
        struct stat source {};
        // In a folder this run made there is nothing from an earlier run to look for.
        plan_.targetFolder(page, targetFolder_);
        const bool newFolder = made_ && made_->contains(targetFolder_);
        if (!inPlace_) {
            if (!newFolder && isUpToDate(page, folder->get())) {
                upToDate_ = true;
                return;
            }
            early.emplace(openSource(page));
            source = early->status();
        }
        WorkingFile working =
            WorkingFile::create(folder->get(), targetLeaf_, platform::FinalMode::AtFinish, files_, umask_);
        InputFile input = early ? std::move(*early) : openSource(page);
        if (!isOtherFile(input, working.old()))
            return;
        platform::OutputFile output = platform::OutputFile::borrow(working.fd(), target_);
        long long bytes = 0;
        long long bytesWritten = 0;
        const bool copy = plan_.copied(page);
        crunch::EncodingSniff sniff;
        bool guessed = false;
        const TargetKind kind = copy ? kindOf(page) : TargetKind::Page;
        if ((kind == TargetKind::Sheet ? crunch::sheetsMadeSmall(recipe_.options)
                                       : kind == TargetKind::Script && crunch::scriptsMadeSmall(recipe_.options)) &&
            input.regularFileSize() <= largestSheet) {
            sheet_ = input.readAll(largestSheet);
            small_.resize(sheet_.size());
            // A .js file may be a module: read as a classic script, what the two read apart is
            // copied whole.
            const std::size_t size =
                kind == TargetKind::Sheet
                    ? crunch::minifyCss(sheet_.data(), sheet_.size(), small_.data(), crunch::CssKind::Sheet)
                    : crunch::minifyJsAnyEncoding(sheet_.data(), sheet_.size(), small_.data(),
                                                  hasType(targetLeaf_, "mjs") ? crunch::JsKind::Module
                                                                              : crunch::JsKind::Classic);
            output.write(small_.data(), size);
            bytes = static_cast<long long>(sheet_.size());
            bytesWritten = static_cast<long long>(size);
        } else if (copy) {
            bytes = bytesWritten = copier_.copy(input, output, working.fd(), target_);
        } else {
            crunch::StreamFilter filter(recipe_.options);
            filter.useStyle(lastStyle_ = readStyle(page, input));
            const auto write = [&output, &bytesWritten](const char* data, std::size_t size) {
                output.write(data, size);
                bytesWritten += static_cast<long long>(size);
            };
            bytes = pump_.pump(input, filter, write, encodingNotes_ ? &sniff : nullptr);
            guessed = encodingNotes_ && sniff.guessed();
        }
        input.close();
        working.finish(false);
        // The pump's note is about the last page it pumped, which a copy is not.
        if (!copy && pump_.headerLeftOut())
            reporter_.note(source_, pageloop::headerLeftOutNote);
        if (guessed)
            reporter_.note(source_, pageloop::encodingGuessedNote);
        // A new copy gets its source's permissions (a script stays executable); one that replaces a
        // file keeps that file's owner and mode, as a page does and as cp does.
        const bool fresh = working.old().st_ino == 0;
        if (copy && fresh && (source.st_mode & 0777) != (0666 & ~umask_) &&
            ::fchmod(working.fd(), source.st_mode & 0777) != 0)
            throw platform::FileError(platform::errorNumberForIo(errno), errno, target_);
        bool candidate = false;
        const unsigned wanted = findWanted(page, candidate);
        const int folderFd = folder->get();
        // Handed over only once its copies are made: a copy that fails fails the page, which then
        // stays as it was, with its old copies.
        WrittenPage entry{
            std::move(folder), std::move(working), target_, bytes, bytesWritten, copy, page, {}, {}};
        unsigned kept = 0;
        if (candidate && !(newFolder && wanted == 0)) {
            // The copies get the file's final mode and modification time: with -t the source's,
            // which stamp() gives it below. Without copies to make (only stale ones to find) it is
            // not looked at.
            struct stat made {};
            if (wanted != 0 && ::fstat(entry.working.fd(), &made) != 0)
                throw platform::FileError(platform::errorNumberForIo(errno), errno, target_);
            if (record_)
                made.st_mtim = source.st_mtim;
            kept = makeCopies(folderFd, entry, bytesWritten, wanted, made);
        }
        // A page made from what its style sheets say is up to date only while they are as they were
        // (a lone line break, which names none, never is).
        if (record_)
            record_->stamp(entry.working.fd(), source, bytesWritten, kindOf(page), wanted, kept,
                           lastStyle_ ? UpToDate::sheetsMark(styleRoot_->get(), style_->reached()).value_or("\n")
                                      : std::string());
        written.emplace(std::move(entry));
    });
    return written;
}

unsigned PageWriter::makeCopies(int folder, WrittenPage& written, long long size, unsigned wanted,
                                const struct stat& file) {
    bool read = false;
    unsigned kept = 0;
    for (std::size_t e = 0; e < encodingCount; ++e) {
        const auto encoding = static_cast<Encoding>(e);
        const std::string leaf = targetLeaf_ + std::string(encodingSuffix(encoding));
        const std::string target = written.target + std::string(encodingSuffix(encoding));
        if (siteOwn_ & bitOf(encoding))
            continue;
        struct stat there {};
        const bool exists = ::fstatat(folder, leaf.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;
        // A name too long for a suffix has no copy, and can have none.
        if (!exists && errno == ENAMETOOLONG)
            continue;
        if (!exists && errno != ENOENT)
            throw platform::FileError(platform::errorNumberForIo(errno), errno, target);
        const bool replaceable = exists && S_ISREG(there.st_mode);
        if (!(wanted & bitOf(encoding))) {
            // Not asked for: only a copy an earlier run made goes.
            if (replaceable && CopyRecord::carried(folder, leaf, nullptr))
                written.stale.push_back(leaf);
            continue;
        }
        const Precompression* how = nullptr;
        for (const Precompression& asked : precompress_)
            if (asked.encoding == encoding)
                how = &asked;
        // Whatever stands at a copy's name is replaced or removed: with the encoding asked for, the
        // name is the copy's. Before the page is put in place, so that it never meets a stale one.
        if (replaceable)
            written.stale.push_back(leaf);
        // A file smaller than the least saving cannot save it: it is not compressed at all.
        if (size < leastSaving || size > largestCompressed)
            continue;
        if (!read) {
            readBack_.resize(static_cast<std::size_t>(size));
            for (std::size_t done = 0; done < readBack_.size();) {
                const ssize_t n = ::pread(written.working.fd(), readBack_.data() + done,
                                          readBack_.size() - done, static_cast<off_t>(done));
                if (n <= 0) {
                    const int err = n < 0 ? errno : EIO;
                    if (err == EINTR)
                        continue;
                    throw platform::FileError(platform::errorNumberForIo(err), err, written.target);
                }
                done += static_cast<std::size_t>(n);
            }
            read = true;
        }
        const std::string_view bytes = compressor_.compress(*how, readBack_.data(), readBack_.size());
        if (!worthKeeping(size, static_cast<long long>(bytes.size())))
            continue;
        platform::aboutFile(target, [&] {
            WorkingFile working =
                WorkingFile::create(folder, leaf, platform::FinalMode::AtFinish, files_, umask_);
            platform::OutputFile::borrow(working.fd(), target).write(bytes.data(), bytes.size());
            working.finish(false);
            if (!platform::hasOwnOwner(file) &&
                ::fchown(working.fd(), file.st_uid, file.st_gid) != 0) {
                // Only the superuser may give a file away; then the copy is the user's, as its page is.
            }
            const timespec times[2] = {{0, UTIME_OMIT}, file.st_mtim};
            if (::fchmod(working.fd(), file.st_mode & 07777) != 0 || ::futimens(working.fd(), times) != 0)
                platform::throwForIo(errno);
            CopyRecord::stamp(working.fd(), CopyRecord::of(*how, static_cast<long long>(bytes.size()), file));
            written.compressed.push_back(
                CompressedCopy{std::move(working), target, encoding, static_cast<long long>(bytes.size())});
        });
        kept |= bitOf(encoding);
    }
    return kept;
}

} // namespace shrinkle::site
