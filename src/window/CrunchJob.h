#pragma once

#include "window/CrunchHost.h"

namespace shrinkle::window {

/// One crunch: reads the input, writes the comment header and the filtered bytes to a working file
/// beside the output, reports progress and the crunch time as captions, and puts the working file
/// in the output's place. A failure ends the job with one error box and the plain title; the
/// output is then untouched and no working file is left.
class CrunchJob {
public:
    explicit CrunchJob(CrunchHost& host) : host_(host) {}

    /// Runs the job to its end; true when the output was written.
    bool run();

private:
    void crunchPage();
    CrunchHost& host_;
};

} // namespace shrinkle::window
