#pragma once

#include "crunch/CrunchFilter.h"

#include <string>

namespace shrinkle::window {

/// What a crunch job reads its inputs from and reports to: the main window, the command line, or a
/// test's recorder. The job asks for each input when it reaches the step that needs it.
class CrunchHost {
public:
    virtual ~CrunchHost() = default;

    virtual std::string inputPath() = 0;
    virtual std::string outputPath() = 0;
    virtual std::string headerComment() = 0;
    /// The two options, asked for once the pending events have run, as the crunch starts.
    virtual crunch::FilterOptions filterOptions() = 0;

    /// Caption := the program's name and version, then " -=[ " and `text`:
    /// "Shrinkle v" major.minor.revision " -=[ Opening input filename".
    virtual void showStatus(const std::string& text) = 0;
    /// Caption := the program's name and version alone.
    virtual void showPlainTitle() = 0;
    /// Caption := `caption`, without name or version.
    virtual void setCaption(const std::string& caption) = 0;
    /// Shows or removes the busy (hourglass) pointer.
    virtual void setBusy(bool busy) = 0;
    /// Runs every pending event's handler to completion, then returns.
    virtual void processPendingEvents() = 0;
    /// A modal error box with the critical-stop icon and one OK button; returns when it is closed.
    virtual void showCriticalError(const std::string& message, const std::string& title) = 0;
};

} // namespace shrinkle::window
