#pragma once

#include "crunch/CrunchHost.h"

#include <cstddef>

namespace shrinkle::crunch {

/// One crunch: reads the input, writes the comment header and the filtered bytes to a working file
/// beside the output, reports progress and the crunch time as captions, and puts the working file
/// in the output's place. A failure ends the job with one error box and the plain title; the
/// output is then untouched and no working file is left.
class CrunchJob {
public:
    /// Size of the read and write buffers.
    static constexpr std::size_t blockSize = 1 << 20;

    explicit CrunchJob(CrunchHost& host) : host_(host) {}

    /// Runs the job to its end; true when the output was written.
    bool run();

private:
    void crunch();
    CrunchHost& host_;
};

} // namespace shrinkle::crunch
