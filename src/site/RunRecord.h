#pragma once

#include "site/Precompress.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace shrinkle::site {

/// What a run did with each file of its plan, for the run's report: one slot a file, by its place in
/// the plan, so that the order is the plan's and the names stay in the plan. A slot is written only by
/// the thread that has the file in hand (the worker, then the committer it hands the file to), so
/// workers record without taking a lock. 24 bytes a file.
class RunRecord {
public:
    /// What became of a file; None for one the run never came to (it found no page).
    enum class Action : std::uint8_t { None, Crunched, Copied, Skipped, Failed };
    struct Outcome {
        long long sourceBytes = -1; ///< -1 when not known
        long long targetBytes = -1; ///< of the file put in place; -1 when not known
        std::uint32_t failure = noFailure;
        Action action = Action::None;
    };
    /// The failure number of a file that has none.
    static constexpr std::uint32_t noFailure = UINT32_MAX;

    /// `compressing`: the run makes pre-compressed copies, whose sizes are kept too (24 bytes a file more).
    RunRecord(std::size_t files, bool compressing)
        : outcomes_(files), compressed_(compressing ? files : 0, noCopies) {}

    /// Sizes of a file's pre-compressed copies by Encoding, -1 for none.
    using CopySizes = std::array<long long, encodingCount>;
    static constexpr CopySizes noCopies = {-1, -1, -1};
    /// The file's copy in `encoding` is `bytes` long (-1: it has none after all).
    void compressed(std::size_t file, Encoding encoding, long long bytes) {
        compressed_[file][static_cast<std::size_t>(encoding)] = bytes;
    }
    /// Its copies' sizes; none for a run that makes no copies.
    const CopySizes& copies(std::size_t file) const {
        return compressed_.empty() ? noCopies : compressed_[file];
    }

    /// The file was written (in a dry run, would be); a size is -1 when not known.
    void done(std::size_t file, bool copy, long long sourceBytes, long long targetBytes) {
        Outcome& outcome = outcomes_[file];
        outcome.action = copy ? Action::Copied : Action::Crunched;
        outcome.sourceBytes = sourceBytes;
        outcome.targetBytes = targetBytes;
    }
    /// The file was left as it is, being up to date.
    void skipped(std::size_t file, long long sourceBytes, long long targetBytes) {
        Outcome& outcome = outcomes_[file];
        outcome.action = Action::Skipped;
        outcome.sourceBytes = sourceBytes;
        outcome.targetBytes = targetBytes;
    }
    /// The file was not written (or not put in place): `failure` is the reporter's number of the
    /// failure that says why (see Reporter::keptFailures), or pageloop::RunReport::noFailure. The size of the
    /// source stays when it was known.
    void failed(std::size_t file, std::size_t failure) {
        Outcome& outcome = outcomes_[file];
        outcome.action = Action::Failed;
        outcome.targetBytes = -1;
        outcome.failure = failure < noFailure ? static_cast<std::uint32_t>(failure) : noFailure;
        if (!compressed_.empty())
            compressed_[file] = noCopies;
    }

    /// What --delete removed from the target folder (or in a dry run would remove), each as named
    /// in messages, a folder with a trailing slash.
    std::vector<std::string> deleted;

    std::size_t size() const { return outcomes_.size(); }
    const Outcome& operator[](std::size_t file) const { return outcomes_[file]; }

private:
    std::vector<Outcome> outcomes_;
    std::vector<CopySizes> compressed_;
};

} // namespace shrinkle::site
