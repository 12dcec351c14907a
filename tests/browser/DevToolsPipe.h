#pragma once

#include <QJsonObject>
#include <QString>

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

/// Headless Chromium driven over its DevTools pipe (--remote-debugging-pipe: commands on descriptor 3,
/// answers and events on 4, each message JSON ended by a NUL). One browser renders every page, so a
/// page costs a load, not a browser start (several CPU seconds here).
class DevToolsPipe {
public:
    /// Starts the browser with a fresh profile and home in `profile` (never the user's), its own
    /// output to `log`. Throws std::runtime_error when it cannot start.
    DevToolsPipe(const std::string& chromium, const std::string& profile, const std::string& log);
    ~DevToolsPipe();
    DevToolsPipe(const DevToolsPipe&) = delete;
    DevToolsPipe& operator=(const DevToolsPipe&) = delete;

    /// Sends a command (to a page's session when `session` is not empty) and returns its result;
    /// throws std::runtime_error on an error answer, a closed pipe or no answer within the timeout.
    QJsonObject call(const QString& method, const QJsonObject& params = {}, const QString& session = {});
    /// Opens a blank page and attaches to it; returns the session to call it in.
    QString openBlankPage();

    /// Waits for an event of the page's session; the events the pages care about are kept until
    /// taken (a load, an uncaught exception), the rest are dropped.
    QJsonObject waitFor(const QString& method, const QString& session);

    /// Takes the kept events of one kind for a session, oldest first.
    std::vector<QJsonObject> take(const QString& method, const QString& session);

private:
    QJsonObject readMessage();

    pid_t pid_ = -1;
    int toBrowser_ = -1;
    int fromBrowser_ = -1;
    int nextId_ = 1;
    std::string buffer_;
    std::vector<QJsonObject> events_;
    std::chrono::seconds timeout_{60};
};

/// Removes the browser's temporary profile folder once it has ended; says on standard error, as
/// `program`, when it cannot.
void removeProfile(const char* profile, const char* program);
