// Renders pages in headless Chromium, runs a command that changes them (the cruncher), renders them
// again, and says for each page whether what the browser shows or builds changed.
//
//   browser_compare --chromium PATH --pages LIST [--keep DIR] [--no-scripts] [--small-scripts K]...
//                   -- COMMAND... [-- COMMAND...]
//
// LIST has one page a line: a name, a TAB and the page's path. Each page is loaded twice before and
// once after each command, and a second time after where that differs; pixels that differ between
// two loads of the same page (an animation, a caret, a clock) are left out. Besides the pixels, the
// tree the page has once its scripts ran is compared: elements and attributes (a style attribute's
// declarations as the browser read them), the exact text of
// script and textarea, a style element's rules as the browser read them (its text where it holds no
// style sheet), the text as rendered (innerText, which follows the style sheet's
// white-space rules) and the uncaught exceptions. Each further command makes the pages anew from
// their originals (another mode, say) and is compared with the same shots of before.
// Prints one line a page and command, "K NAME: same" or what changed after the K-th command, and
// exits 0 when every page is the same, 1 when one is not, 2 on an error. With --keep, the shots of a
// changed page are saved there, the changed pixels marked in red. With --no-scripts the pages run no
// scripts of their own, as in a browser where they are off: such a browser reads a noscript's
// content as markup and shows it (the tree is still read: DevTools evaluates its own code). With
// --small-scripts K, the K-th command makes scripts small: each script's text is compared made small,
// as that command makes it (a script parser shows elsewhere that this keeps what it means; here the
// page's scripts run, and what they build and throw is compared).

#include "DevToolsPipe.h"
#include "crunch/JsMinify.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int viewportWidth = 1024;
// A tall window: most pages whole, a long page's top 2400 pixels; a taller shot costs more.
constexpr int viewportHeight = 2400;

// Waits until web fonts are in and two frames are drawn, so that the shot is of the settled page.
const char* const settle = "document.fonts.ready.then(() => new Promise(done =>"
                           " requestAnimationFrame(() => requestAnimationFrame(done))))";
// A page whose scripts are off gets no animation frames: the fonts alone, and the shot draws a frame.
const char* const settleWithoutScripts = "document.fonts.ready.then(() => true)";

// The tree after scripts ran, one line a node; comments are left out (a mode may remove them).
const char* const fingerprint = R"js((() => {
    const lines = [];
    const exact = new Set(['script', 'style', 'textarea']);
    const walk = (node, depth) => {
        for (const child of node.childNodes) {
            if (child.nodeType !== Node.ELEMENT_NODE)
                continue;
            const name = child.localName;
            // A style attribute as the browser read it: its declarations, however written.
            const value = a => a.name === 'style' && child.style ? child.style.cssText : a.value;
            const attributes = Array.from(child.attributes, a => ' ' + a.name + '=' + JSON.stringify(value(a)));
            lines.push(' '.repeat(depth) + '<' + name + attributes.join('') + '>');
            if (name === 'style' && child.sheet)
                lines.push(' '.repeat(depth + 1) + JSON.stringify(Array.from(child.sheet.cssRules, r => r.cssText)));
            else if (exact.has(name))
                lines.push(' '.repeat(depth + 1) + JSON.stringify(child.textContent));
            else
                walk(child, depth + 1);
        }
    };
    walk(document, 0);
    lines.push('title: ' + JSON.stringify(document.title));
    lines.push('text: ' + JSON.stringify(document.body ? document.body.innerText : ''));
    return lines.join('\n');
})())js";

struct Shot {
    QByteArray png;
    QStringList tree;
    bool showsText = false;
};

struct Page {
    QString name;
    QString path;
    std::vector<Shot> before, after;
};

Shot shoot(DevToolsPipe& browser, const QString& session, const QString& path, bool noScripts) {
    browser.take("Page.loadEventFired", session);
    browser.take("Runtime.exceptionThrown", session);
    const QJsonObject navigated =
        browser.call("Page.navigate", {{"url", QUrl::fromLocalFile(path).toString()}}, session);
    if (navigated.contains("errorText"))
        throw std::runtime_error(path.toStdString() + ": " + navigated["errorText"].toString().toStdString());
    browser.waitFor("Page.loadEventFired", session);
    browser.call("Runtime.evaluate",
                 {{"expression", noScripts ? settleWithoutScripts : settle}, {"awaitPromise", true}},
                 session);

    Shot shot;
    const QJsonObject tree =
        browser.call("Runtime.evaluate", {{"expression", fingerprint}, {"returnByValue", true}}, session);
    shot.tree = tree["result"].toObject()["value"].toString().split('\n');
    for (const QJsonObject& event : browser.take("Runtime.exceptionThrown", session)) {
        // The message only: the line and column move when whitespace before the script changes.
        const QJsonObject details = event["params"].toObject()["exceptionDetails"].toObject();
        const QString description = details["exception"].toObject()["description"].toString();
        shot.tree << "exception: " + (description.isEmpty() ? details["text"].toString()
                                                            : description.section('\n', 0, 0));
    }
    shot.showsText = browser
                         .call("Runtime.evaluate",
                               {{"expression", "!!document.body && document.body.innerText.trim() !== ''"},
                                {"returnByValue", true}},
                               session)["result"]
                         .toObject()["value"]
                         .toBool();

    // The page's own height, up to the window's: a short page costs a short shot.
    const QJsonObject size = browser.call("Page.getLayoutMetrics", {}, session)["cssContentSize"].toObject();
    const int height = std::clamp(int(std::ceil(size["height"].toDouble())), 1, viewportHeight);
    const QJsonObject clip{{"x", 0}, {"y", 0}, {"width", viewportWidth}, {"height", height}, {"scale", 1}};
    const QJsonObject picture = browser.call(
        "Page.captureScreenshot", {{"format", "png"}, {"optimizeForSpeed", true}, {"clip", clip}}, session);
    shot.png = QByteArray::fromBase64(picture["data"].toString().toLatin1());
    return shot;
}

QImage image(const Shot& shot) {
    QImage decoded;
    if (!decoded.loadFromData(shot.png, "PNG"))
        throw std::runtime_error("the browser's screenshot is not a PNG");
    return decoded.convertToFormat(QImage::Format_RGB32);
}

bool blank(const QImage& picture) {
    const QRgb first = picture.pixel(0, 0);
    for (int y = 0; y < picture.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            if (line[x] != first)
                return false;
    }
    return true;
}

/// Pixels that differ between before and after, leaving out those that differ between two loads of either.
std::optional<QString> pixelDifference(const Page& page, const QString& keep, std::size_t step) {
    const QImage b1 = image(page.before[0]), b2 = image(page.before[1]);
    const QImage a1 = image(page.after[0]), a2 = image(page.after.back());
    if (b1.size() != b2.size() || a1.size() != a2.size())
        return std::nullopt; // the page's own size changes from load to load: only its tree is compared
    if (b1.size() != a1.size())
        return QString("the page's size %1x%2 became %3x%4")
            .arg(b1.width())
            .arg(b1.height())
            .arg(a1.width())
            .arg(a1.height());
    QImage marked = a1;
    long changed = 0, unstable = 0;
    int firstX = -1, firstY = -1;
    for (int y = 0; y < b1.height(); ++y) {
        const auto *p = reinterpret_cast<const QRgb*>(b1.constScanLine(y)),
                   *q = reinterpret_cast<const QRgb*>(b2.constScanLine(y)),
                   *r = reinterpret_cast<const QRgb*>(a1.constScanLine(y)),
                   *s = reinterpret_cast<const QRgb*>(a2.constScanLine(y));
        for (int x = 0; x < b1.width(); ++x) {
            if (p[x] != q[x] || r[x] != s[x]) {
                ++unstable;
            } else if (p[x] != r[x]) {
                if (changed++ == 0)
                    firstX = x, firstY = y;
                marked.setPixel(x, y, qRgb(255, 0, 0));
            }
        }
    }
    if (changed == 0)
        return std::nullopt;
    if (!keep.isEmpty()) {
        const QString stem =
            keep + "/" + QString(page.name).replace('/', '-') + ".after-" + QString::number(step);
        b1.save(stem + ".before.png");
        marked.save(stem + ".marked.png");
    }
    return QString("%1 pixels differ, the first at (%2, %3); %4 pixels left out as unstable")
        .arg(changed)
        .arg(firstX)
        .arg(firstY)
        .arg(unstable);
}

/// The tree with each script's text made small where its element's type says JavaScript, as the
/// small mode makes it.
QStringList withScriptsMadeSmall(QStringList tree) {
    using shrinkle::crunch::JsKind;
    static const QRegularExpression type(R"re( type=("(?:[^"\\]|\\.)*"))re");
    for (qsizetype i = 0; i + 1 < tree.size(); ++i) {
        const QString line = tree[i].trimmed();
        if (!line.startsWith("<script") || line.contains(" language="))
            continue;
        const QRegularExpressionMatch match = type.match(line);
        const QString typeValue =
            match.hasMatch() ? QJsonDocument::fromJson(("[" + match.captured(1) + "]").toUtf8()).array()[0].toString()
                             : QString();
        const std::string lowered = typeValue.toLower().toStdString();
        const std::optional<JsKind> kind = shrinkle::crunch::scriptKindOfType(lowered);
        const QByteArray text =
            QJsonDocument::fromJson(("[" + tree[i + 1].trimmed() + "]").toUtf8()).array()[0].toString().toUtf8();
        if (!kind)
            continue;
        QByteArray small(text.size(), '\0');
        small.resize(static_cast<qsizetype>(shrinkle::crunch::minifyJsAnyEncoding(
            text.data(), static_cast<std::size_t>(text.size()), small.data(), *kind)));
        tree[i + 1] = "made small: " + QString::fromUtf8(small);
    }
    return tree;
}

std::optional<QString> treeDifference(const Page& page, bool smallScripts) {
    if (page.before[0].tree != page.before[1].tree || page.after[0].tree != page.after.back().tree)
        return std::nullopt; // scripts build a different tree on each load: only pixels are compared
    const QStringList b = smallScripts ? withScriptsMadeSmall(page.before[0].tree) : page.before[0].tree;
    const QStringList a = smallScripts ? withScriptsMadeSmall(page.after[0].tree) : page.after[0].tree;
    for (qsizetype i = 0; i < std::max(b.size(), a.size()); ++i) {
        const QString x = b.value(i, "(nothing)"), y = a.value(i, "(nothing)");
        if (x != y)
            return QString("line %1: %2 became %3").arg(i + 1).arg(x.left(200), y.left(200));
    }
    return std::nullopt;
}

QString judge(const Page& page, const QString& keep, std::size_t step, bool smallScripts) {
    if (page.before[0].showsText && blank(image(page.before[0])))
        return "blank: the page has text, the shot shows none";
    if (const auto pixels = pixelDifference(page, keep, step))
        return "pixels: " + *pixels;
    if (const auto tree = treeDifference(page, smallScripts))
        return "tree: " + *tree;
    return "same";
}

int runCommand(std::vector<std::string> command) {
    std::vector<char*> argv;
    for (auto& a : command)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return 127;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

int usage() {
    std::cerr
        << "usage: browser_compare --chromium PATH --pages LIST [--keep DIR] [--no-scripts] [--small-scripts K]... "
           "-- COMMAND... [-- COMMAND...]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string chromium, list;
    QString keep;
    bool noScripts = false;
    std::vector<std::size_t> smallScriptSteps;
    std::vector<std::vector<std::string>> commands;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            for (++i; i < argc; ++i) {
                if (commands.empty() || std::string_view(argv[i]) == "--")
                    commands.emplace_back();
                if (std::string_view(argv[i]) != "--")
                    commands.back().push_back(argv[i]);
            }
            break;
        }
        if (arg == "--no-scripts") {
            noScripts = true;
            continue;
        }
        if (i + 1 >= argc)
            return usage();
        if (arg == "--chromium")
            chromium = argv[++i];
        else if (arg == "--small-scripts")
            smallScriptSteps.push_back(std::strtoul(argv[++i], nullptr, 10));
        else if (arg == "--pages")
            list = argv[++i];
        else if (arg == "--keep")
            keep = QString::fromLocal8Bit(argv[++i]);
        else
            return usage();
    }
    if (chromium.empty() || list.empty() || commands.empty() ||
        std::ranges::any_of(commands, [](const auto& command) { return command.empty(); }))
        return usage();

    std::vector<Page> pages;
    QFile file(QString::fromStdString(list));
    if (!file.open(QIODevice::ReadOnly))
        return std::cerr << list << ": cannot read\n", 2;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const qsizetype tab = line.indexOf('\t');
        if (tab > 0)
            pages.push_back(
                {QString::fromUtf8(line.left(tab)), QString::fromLocal8Bit(line.mid(tab + 1)), {}, {}});
    }
    if (pages.empty())
        return std::cerr << list << ": no pages\n", 2;

    char profile[] = "/tmp/shrinkle-browser.XXXXXX";
    if (!mkdtemp(profile))
        return std::perror("mkdtemp"), 2;
    int status = 0;
    bool keepProfile = false;
    try {
        DevToolsPipe browser(chromium, profile, std::string(profile) + "/chromium.log");
        const QString session = browser.openBlankPage();
        for (const char* domain : {"Page.enable", "Runtime.enable", "Network.enable"})
            browser.call(domain, {}, session);
        // A page read again after the command must come from its file, not from the cache.
        browser.call("Network.setCacheDisabled", {{"cacheDisabled", true}}, session);
        browser.call("Emulation.setDeviceMetricsOverride",
                     {{"width", viewportWidth},
                      {"height", viewportHeight},
                      {"deviceScaleFactor", 1},
                      {"mobile", false}},
                     session);
        if (noScripts)
            browser.call("Emulation.setScriptExecutionDisabled", {{"value", true}}, session);

        for (Page& page : pages)
            for (int k = 0; k < 2; ++k)
                page.before.push_back(shoot(browser, session, page.path, noScripts));
        for (std::size_t step = 1; step <= commands.size(); ++step) {
            const auto& command = commands[step - 1];
            if (const int exit = runCommand(command); exit != 0)
                throw std::runtime_error(command[0] + " exited with " + std::to_string(exit));
            for (Page& page : pages)
                page.after = {shoot(browser, session, page.path, noScripts)};
            for (Page& page : pages) {
                const bool smallScripts = std::ranges::find(smallScriptSteps, step) != smallScriptSteps.end();
                QString verdict = judge(page, {}, step, smallScripts);
                // A second load after is needed only to tell a change from a page that varies by itself.
                if (verdict != "same") {
                    page.after.push_back(shoot(browser, session, page.path, noScripts));
                    verdict = judge(page, keep, step, smallScripts);
                }
                status = std::max(status, verdict == "same" ? 0 : 1);
                std::cout << step << ' ' << page.name.toStdString() << ": " << verdict.toStdString()
                          << std::endl;
            }
        }
    } catch (const std::exception& error) {
        std::cerr << "browser_compare: " << error.what() << " (the browser's log: " << profile
                  << "/chromium.log)\n";
        status = 2;
        keepProfile = true;
    }
    if (!keepProfile)
        removeProfile(profile, "browser_compare");
    return status;
}
