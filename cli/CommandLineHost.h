#pragma once

#include "crunch/CrunchHost.h"

#include <string>

namespace shrinkle::cli {

/// Runs a crunch job without a window: captions and events go nowhere, and the error box becomes
/// the remembered message that main() prints.
class CommandLineHost : public crunch::CrunchHost {
public:
    struct Request {
        std::string inputPath;  ///< "-" for standard input
        std::string outputPath; ///< "-" for standard output
        std::string comment;
        crunch::FilterOptions options;
    };

    explicit CommandLineHost(Request request) : request_(std::move(request)) {}

    std::string inputPath() override { return request_.inputPath; }
    std::string outputPath() override { return request_.outputPath; }
    std::string headerComment() override { return request_.comment; }
    crunch::FilterOptions filterOptions() override { return request_.options; }
    void showStatus(const std::string&) override {}
    void showPlainTitle() override {}
    void setCaption(const std::string&) override {}
    void setBusy(bool) override {}
    void processPendingEvents() override {}
    void showCriticalError(const std::string& message, const std::string& title) override;
    int inputDescriptor() override { return request_.inputPath == "-" ? 0 : -1; }
    int outputDescriptor() override { return request_.outputPath == "-" ? 1 : -1; }

    const std::string& errorMessage() const { return error_; }

private:
    Request request_;
    std::string error_;
};

} // namespace shrinkle::cli
