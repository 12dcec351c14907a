/*
 * Starts one headless Chromium as a child process and exchanges NUL-ended JSON messages with it
 * over two pipes. call writes a numbered command, then reads messages until the answer with that
 * id arrives. Events read in the meantime are queued in events_ when kept names them, so waitFor
 * and take can still find them later, even a load that finished before anyone waited. readMessage
 * splits buffer_ at each NUL, and bytes of a following message stay there for the next call.
 */
#include "DevToolsPipe.h"

#include <QJsonDocument>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Appends the errno text only when errno is nonzero, so a caller that clears errno first, as
// readMessage does before poll, gets a bare message on a timeout.
std::runtime_error failure(const std::string& what) {
    return std::runtime_error(what + (errno ? std::string(": ") + std::strerror(errno) : std::string()));
}

// Only these events are queued; every other event is dropped when read, so waiting for any other
// method never finds one.
bool kept(const QString& method) {
    return method == "Page.loadEventFired" || method == "Runtime.exceptionThrown";
}

} // namespace

DevToolsPipe::DevToolsPipe(const std::string& chromium, const std::string& profile, const std::string& log) {
    int in[2], out[2];
    // Both pipes start close-on-exec, so the browser inherits only the descriptors the file
    // actions below place at 0 to 4.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
        throw failure("pipe");
    // Above the numbers the child is given (0 to 4), so that no dup2 below overwrites another's source.
    for (int* end : {&in[0], &in[1], &out[0], &out[1]}) {
        // F_DUPFD_CLOEXEC takes the lowest free number at or above 10 and keeps close-on-exec on
        // the copy, so the low original can be closed.
        const int moved = fcntl(*end, F_DUPFD_CLOEXEC, 10);
        close(*end);
        *end = moved;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's 0 reads /dev/null, and 1 and 2 both go to the log, which is truncated at each
    // start.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // The browser reads commands from in as its 3 and writes to out as its 4. adddup2 clears
    // close-on-exec on 3 and 4, while the high copies close at exec.
    posix_spawn_file_actions_adddup2(&actions, in[0], 3);
    posix_spawn_file_actions_adddup2(&actions, out[1], 4);

    // Nothing of the user's: profile, home and caches in the fresh folder. No network: every host
    // name resolves to nothing, so a page's remote font or badge fails at once, before and after alike.
    const std::string userData = "--user-data-dir=" + profile + "/profile";
    std::vector<std::string> args = {chromium,
                                     "--headless",
                                     "--no-sandbox",
                                     "--disable-gpu",
                                     "--disable-quic",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--disable-crash-reporter",
                                     "--no-proxy-server",
                                     "--host-resolver-rules=MAP * ~NOTFOUND",
                                     "--hide-scrollbars",
                                     "--remote-debugging-pipe",
                                     userData,
                                     "about:blank"};
    // The three home variables point under profile instead and DISPLAY is dropped; every other
    // variable of this process passes on unchanged.
    std::vector<std::string> env = {"HOME=" + profile, "XDG_CONFIG_HOME=" + profile + "/config",
                                    "XDG_CACHE_HOME=" + profile + "/cache"};
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        if (!entry.starts_with("HOME=") && !entry.starts_with("XDG_CONFIG_HOME=") &&
            !entry.starts_with("XDG_CACHE_HOME=") && !entry.starts_with("DISPLAY="))
            env.emplace_back(entry);
    }
    // These pointers point into args and env, which stay alive until posix_spawn returns; both
    // arrays end in the null that posix_spawn needs.
    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, chromium.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the browser's ends. Once the browser exits, a read on fromBrowser_ then
    // sees end of file instead of waiting on a writer this process still holds.
    close(in[0]);
    close(out[1]);
    toBrowser_ = in[1];
    fromBrowser_ = out[0];
    if (spawned != 0) {
        // posix_spawn returns its error number instead of setting errno, so the number is put
        // there for failure to report.
        errno = spawned;
        pid_ = -1;
        throw failure("cannot start " + chromium);
    }
}

DevToolsPipe::~DevToolsPipe() {
    if (toBrowser_ >= 0)
        close(toBrowser_);
    if (fromBrowser_ >= 0)
        close(fromBrowser_);
    if (pid_ <= 0)
        return;
    // The closed pipe tells the browser to quit; a browser that does not is ended.
    kill(pid_, SIGTERM);
    // Checks up to 50 times, 100 ms apart (about five seconds), and returns as soon as the child
    // has been reaped.
    for (int tries = 0; tries < 50; ++tries) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_)
            return;
        usleep(100000);
    }
    kill(pid_, SIGKILL);
    // The blocking wait after SIGKILL reaps the child, so no zombie remains.
    waitpid(pid_, nullptr, 0);
}

QJsonObject DevToolsPipe::readMessage() {
    // One deadline covers the whole message, however many reads it takes; a message already whole
    // in buffer_ returns without any read.
    const auto deadline = std::chrono::steady_clock::now() + timeout_;
    for (;;) {
        const std::size_t end = buffer_.find('\0');
        if (end != std::string::npos) {
            // Text that is not a JSON object gives an empty object rather than an error. Erasing
            // through the NUL leaves any later message at the front of buffer_.
            const QJsonObject message =
                QJsonDocument::fromJson(QByteArray(buffer_.data(), qsizetype(end))).object();
            buffer_.erase(0, end + 1);
            return message;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd wait{fromBrowser_, POLLIN, 0};
        // Cleared so that a timeout, where poll sets no errno, reports no stale error.
        errno = 0;
        if (left.count() <= 0 || poll(&wait, 1, int(left.count())) == 0)
            throw failure("the browser did not answer within " + std::to_string(timeout_.count()) + " s");
        char chunk[1 << 16];
        // A read may bring several messages or part of one. A return of 0 means the browser closed
        // its end.
        const ssize_t got = read(fromBrowser_, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            throw failure("the browser closed its pipe");
        buffer_.append(chunk, std::size_t(got));
    }
}

QString DevToolsPipe::openBlankPage() {
    const QString target = call("Target.createTarget", {{"url", "about:blank"}})["targetId"].toString();
    // flatten lets the page session's commands and events travel on this same pipe, told apart by
    // sessionId.
    return call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}})["sessionId"].toString();
}

QJsonObject DevToolsPipe::call(const QString& method, const QJsonObject& params, const QString& session) {
    // Ids start at 1 and rise with each call, so every answer can be matched to its command.
    const int id = nextId_++;
    QJsonObject command{{"id", id}, {"method", method}, {"params", params}};
    if (!session.isEmpty())
        command["sessionId"] = session;
    QByteArray bytes = QJsonDocument(command).toJson(QJsonDocument::Compact);
    bytes.append('\0');
    // write may take only part of the bytes; the loop sends the rest and retries after an
    // interrupting signal.
    for (qsizetype sent = 0; sent < bytes.size();) {
        const ssize_t wrote = write(toBrowser_, bytes.data() + sent, std::size_t(bytes.size() - sent));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            throw failure("cannot write to the browser");
        sent += wrote;
    }
    for (;;) {
        const QJsonObject message = readMessage();
        // Only answers carry an id. An answer to another id is skipped; an error answer throws
        // with the method and the error object as JSON.
        if (message.contains("id")) {
            if (message["id"].toInt() != id)
                continue;
            if (message.contains("error"))
                throw std::runtime_error(method.toStdString() + ": " +
                                         QJsonDocument(message["error"].toObject()).toJson().toStdString());
            return message["result"].toObject();
        }
        if (kept(message["method"].toString()))
            events_.push_back(message);
    }
}

QJsonObject DevToolsPipe::waitFor(const QString& method, const QString& session) {
    for (;;) {
        for (auto it = events_.begin(); it != events_.end(); ++it) {
            // Queued events are searched first. sessionId reads as empty when absent, so an empty
            // session matches browser-wide events.
            if ((*it)["method"].toString() == method && (*it)["sessionId"].toString() == session) {
                const QJsonObject event = *it;
                events_.erase(it);
                return event;
            }
        }
        const QJsonObject message = readMessage();
        // Answers read here match no pending call and are dropped.
        if (!message.contains("id") && kept(message["method"].toString()))
            events_.push_back(message);
    }
}

std::vector<QJsonObject> DevToolsPipe::take(const QString& method, const QString& session) {
    std::vector<QJsonObject> taken;
    std::erase_if(events_, [&](const QJsonObject& event) {
        if (event["method"].toString() != method || event["sessionId"].toString() != session)
            return false;
        taken.push_back(event);
        return true;
    });
    return taken;
}

void removeProfile(const char* profile, const char* program) {
    // Chromium's helper processes may still write into the profile for a moment after the browser
    // has ended, and a removal that meets a file appearing fails: try again a while.
    std::error_code error;
    // remove_all returns uintmax_t(-1) on failure, and up to 50 tries are made 100 ms apart. error
    // holds only the last try's result, so a late success clears it.
    for (int tries = 0;
         tries < 50 && std::filesystem::remove_all(profile, error) == static_cast<std::uintmax_t>(-1);
         ++tries)
        usleep(100000);
    if (error)
        std::cerr << program << ": " << profile << " not removed: " << error.message() << '\n';
}
