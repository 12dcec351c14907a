// Reads style sheets in headless Chromium before and after the CSS minifier and says for each
// whether the browser builds the same rules from both: the cssText of every rule of the sheet
// (a rule's cssText holds its nested rules and declarations, as the browser serializes them).
//
//   cssom_compare --chromium PATH [--naive] SHEET...
//
// Each sheet is put in a <style> element of a blank page, as it is and as minifyCss(Sheet) makes
// it (with --naive: with all whitespace outside strings left out, which must be caught). Prints one
// line a sheet, "same" or the first rule that differs, then the totals and the sheets that differ.
// Exits 0 when every sheet is the same, 1 when one is not, 2 on an error.

#include "DevToolsPipe.h"

#include "crunch/CssMinify.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The sheet's rules as the browser serializes them; the style element goes again after.
const char* const readRules = R"js((css => {
    const style = document.createElement('style');
    style.textContent = css;
    document.head.appendChild(style);
    const rules = Array.from(style.sheet.cssRules, r => r.cssText);
    style.remove();
    return JSON.stringify(rules);
}))js";

QStringList rulesOf(DevToolsPipe& browser, const QString& session, const std::string& css) {
    // The sheet goes into the expression as a JSON string; bytes that are not UTF-8 become U+FFFD
    // alike before and after (the minifier copies such a sheet whole).
    const QByteArray literal = QJsonDocument(QJsonArray{QString::fromUtf8(css.data(), qsizetype(css.size()))})
                                   .toJson(QJsonDocument::Compact);
    const QString expression = QString(readRules) + "(" + QString::fromUtf8(literal) + "[0])";
    const QJsonObject answer =
        browser.call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}}, session);
    if (answer.contains("exceptionDetails"))
        throw std::runtime_error("the page's script failed: " +
                                 QJsonDocument(answer["exceptionDetails"].toObject()).toJson().toStdString());
    QStringList rules;
    for (const QJsonValue& rule :
         QJsonDocument::fromJson(answer["result"].toObject()["value"].toString().toUtf8()).array())
        rules << rule.toString();
    return rules;
}

/// Every whitespace byte outside strings left out: a minifier that knows no better, which the
/// comparison must catch ("a :hover" is not "a:hover", "a b" not "ab").
std::string naive(const std::string& css) {
    std::string out;
    char quote = 0;
    for (std::size_t i = 0; i < css.size(); ++i) {
        const char c = css[i];
        if (quote) {
            out += c;
            if (c == '\\' && i + 1 < css.size())
                out += css[++i];
            else if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
            out += c;
        } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f') {
            out += c;
        }
    }
    return out;
}

std::string minified(const std::string& css) {
    std::string out(css.size(), '\0');
    out.resize(
        shrinkle::crunch::minifyCss(css.data(), css.size(), out.data(), shrinkle::crunch::CssKind::Sheet));
    return out;
}

QString firstDifference(const QStringList& before, const QStringList& after) {
    for (qsizetype i = 0; i < std::max(before.size(), after.size()); ++i) {
        const QString b = before.value(i, "(nothing)"), a = after.value(i, "(nothing)");
        if (b != a)
            return QString("rule %1: %2 became %3").arg(i + 1).arg(b.left(300), a.left(300));
    }
    return {};
}

} // namespace

int main(int argc, char** argv) {
    std::string chromium;
    std::vector<std::string> sheets;
    bool useNaive = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--chromium" && i + 1 < argc)
            chromium = argv[++i];
        else if (arg == "--naive")
            useNaive = true;
        else
            sheets.push_back(arg);
    }
    if (chromium.empty() || sheets.empty()) {
        std::cerr << "usage: cssom_compare --chromium PATH [--naive] SHEET...\n";
        return 2;
    }

    char profile[] = "/tmp/shrinkle-cssom.XXXXXX";
    if (!mkdtemp(profile))
        return std::perror("mkdtemp"), 2;
    int status = 0;
    bool keepProfile = false;
    try {
        DevToolsPipe browser(chromium, profile, std::string(profile) + "/chromium.log");
        const QString target =
            browser.call("Target.createTarget", {{"url", "about:blank"}})["targetId"].toString();
        const QString session =
            browser.call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}})["sessionId"]
                .toString();
        browser.call("Runtime.enable", {}, session);

        std::uintmax_t bytesBefore = 0, bytesAfter = 0;
        int same = 0, changed = 0;
        std::vector<std::string> differing;
        for (const std::string& path : sheets) {
            std::ifstream file(path, std::ios::binary);
            if (!file)
                throw std::runtime_error(path + ": cannot read");
            const std::string css((std::istreambuf_iterator<char>(file)), {});
            const std::string small = useNaive ? naive(css) : minified(css);
            bytesBefore += css.size();
            bytesAfter += small.size();
            changed += small != css;
            const QString difference =
                firstDifference(rulesOf(browser, session, css), rulesOf(browser, session, small));
            if (difference.isEmpty()) {
                ++same;
                std::cout << path << ": same (" << css.size() << " -> " << small.size() << " bytes)"
                          << std::endl;
            } else {
                differing.push_back(path);
                std::cout << path << ": " << difference.toStdString() << std::endl;
            }
        }
        std::cout << sheets.size() << " sheets, " << same << " the same, " << changed << " made smaller; "
                  << bytesBefore << " bytes became " << bytesAfter << '\n';
        if (!differing.empty()) {
            std::cout << "FAILED: the browser reads these sheets differently after the minifier:\n";
            for (const std::string& path : differing)
                std::cout << "  " << path << '\n';
            status = 1;
        }
    } catch (const std::exception& error) {
        std::cerr << "cssom_compare: " << error.what() << " (the browser's log: " << profile
                  << "/chromium.log)\n";
        status = 2;
        keepProfile = true;
    }
    if (!keepProfile) {
        std::error_code error;
        for (int tries = 0;
             tries < 50 && std::filesystem::remove_all(profile, error) == static_cast<std::uintmax_t>(-1);
             ++tries)
            usleep(100000);
    }
    return status;
}
