#include "site/PageWriter.h"

#include "platform/FileError.h"
#include "platform/OutputFile.h"
#include "site/Reporter.h"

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

PageWriter::PageWriter(const Plan& plan, const PageRecipe& recipe, const SiteRequest& request, mode_t umask,
                       WorkerFiles& files, Reporter& reporter)
    : plan_(plan), recipe_(recipe), inPlace_(request.inPlace), encodingNotes_(request.encodingNotes),
      skipUpToDate_(!request.inPlace && !request.rewriteAll), files_(files), reporter_(reporter),
      umask_(umask), pump_(recipe.header) {
    if (!inPlace_)
        record_.emplace(recipe);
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
    return S_ISREG(source.st_mode) &&
           record_->holds(folder, targetLeaf_, target, source, plan_.copied(page), upToDateBytes_.second);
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
        if (!absent) {
            plan_.targetPlace(page, place_);
            targetLeaf_ = place_.leaf;
            folder = targets_.open(place_.base, place_.folder);
            old = WorkingFile::check(folder->get(), targetLeaf_);
        }
        if (folder && !inPlace_ && isUpToDate(page, folder->get())) {
            upToDate_ = true;
            return;
        }
        InputFile input = openSource(page);
        passed = isOtherFile(input, old);
        if (passed && encodingNotes_ && !plan_.copied(page)) {
            constexpr std::size_t piece = 64 * 1024;
            if (!checked_)
                checked_ = std::make_unique_for_overwrite<char[]>(piece);
            crunch::EncodingSniff sniff;
            for (std::size_t n; !sniff.settled() && (n = input.read(checked_.get(), piece)) > 0;)
                sniff.feed(checked_.get(), n);
            if (sniff.guessed())
                reporter_.note(source_, encodingGuessedNote);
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
    reporter_.attempt(target_, [&] {
        plan_.targetPlace(page, place_);
        targetLeaf_ = place_.leaf;
        OpenFolder folder = targets_.open(place_.base, place_.folder);
        // With -i the target first: it is the INPUT, which may be a pipe that would wait for a
        // writer. With -t the walk took regular files only, and a target up to date needs no working file.
        std::optional<InputFile> early;
        struct stat source {};
        if (!inPlace_) {
            if (isUpToDate(page, folder->get())) {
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
        if (copy) {
            bytes = bytesWritten = copier_.copy(input, output, working.fd(), target_);
        } else {
            crunch::StreamFilter filter(recipe_.options);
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
            reporter_.note(source_, headerLeftOutNote);
        if (guessed)
            reporter_.note(source_, encodingGuessedNote);
        // A new copy gets its source's permissions (a script stays executable); one that replaces a
        // file keeps that file's owner and mode, as a page does and as cp does.
        const bool fresh = working.old().st_ino == 0;
        if (copy && fresh && (source.st_mode & 0777) != (0666 & ~umask_) &&
            ::fchmod(working.fd(), source.st_mode & 0777) != 0)
            throw platform::FileError(platform::errorNumberForIo(errno), errno, target_);
        if (record_)
            record_->stamp(working.fd(), source, bytesWritten, copy);
        written.emplace(
            WrittenPage{std::move(folder), std::move(working), target_, bytes, bytesWritten, copy, page});
    });
    return written;
}

} // namespace shrinkle::site
