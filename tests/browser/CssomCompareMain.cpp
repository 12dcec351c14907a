// Reads style sheets in headless Chromium before and after the CSS minifier and says for each
// whether the browser builds the same rules from both: the cssText of every rule of the sheet
// (a rule's cssText holds its nested rules and declarations, as the browser serializes them).
//
//   cssom_compare --chromium PATH [--naive] [--random N] SHEET...
//
// Each sheet is put in a <style> element of a blank page, as it is and as minifyCss(Sheet) makes
// it (with --naive: with all whitespace outside strings left out, which must be caught). Prints one
// line a sheet, "same" or the first rule that differs, then the totals and the sheets that differ.
// With --random, N sheets of plausible rules are made up besides, with whitespace and comments at
// random between their tokens (SHRINKLE_TEST_SEED repeats a run). Exits 0 when every sheet is the
// same, 1 when one is not, 2 on an error.

#include "DevToolsPipe.h"

#include "crunch/CssMinify.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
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

// Random sheets of plausible rules, with whitespace and comments between their tokens at random.
// In the templates "`" is a gap that may be empty and "^" one that holds whitespace.
const char* const compounds[] = {"a",
                                 "div",
                                 ".b",
                                 "#c",
                                 "a.b",
                                 "*",
                                 "a:hover",
                                 "a::before",
                                 "[x]",
                                 "[`x`=`\"y\"`]",
                                 ":is(`a`,`.b`)",
                                 ":not(`.x`)",
                                 "li:nth-child(`2n`+`1`)",
                                 "[`x`~=`y`]",
                                 "[`x`|=`\"y\"`^i`]",
                                 ":where(`a`>`b`)",
                                 "li:nth-child(`-n+3`^of^.x`)",
                                 ".a\\:b",
                                 "#\\31 23",
                                 ".\\{x",
                                 "a:has(`>`img`)",
                                 "*|a",
                                 "\xc3\xa9t\xc3\xa9"};
const char* const combinators[] = {"^", "`>`", "`+`", "`~`"};
const char* const declarations[] = {"color`:`red",
                                    "color`:`#fff",
                                    "color`:`rgb(`1`,`2`,`3`)",
                                    "color`:`var(`--x`,`red`)",
                                    "margin`:`1px^2px",
                                    "margin`:`-1px",
                                    "margin`:`0^auto",
                                    "width`:`calc(`100%^-^2px`)",
                                    "width`:`calc(`1px^+^2px`)`!important",
                                    "font-family`:`a`,`\"b c\"",
                                    "font`:`12px/1.5^serif",
                                    "content`:`\"x\"^attr(`y`)",
                                    "transform`:`translate(`1px`,`2px`)^rotate(`3deg`)",
                                    "grid-area`:`1`/`2",
                                    "background`:`url(x.png)^no-repeat",
                                    "background`:`url(\"y.png\"`)",
                                    "--v`:`^a^b^",
                                    "--w`:`{`a`:`b`}",
                                    "color`:`red`!important",
                                    "margin`:`1px`!`important",
                                    "opacity`:`.5",
                                    "margin`:`+.5px^-.5em^1e1px^0",
                                    "color`:`#ABCDEF`!IMPORTANT",
                                    "content`:`\"a;b{c}\"",
                                    "content`:`\"\\\"\"",
                                    "font-family`:`a\\ b",
                                    "--x`:`/*! k */^1px^",
                                    "--y`:`;",
                                    "--z`:`[`a`,`b`]",
                                    "width`:`min(`1px`,`2px`)",
                                    "color`:`rgb(`1^2^3^/^50%`)",
                                    "inset`:`0^auto",
                                    "*zoom`:`1",
                                    "color`:`red\\9",
                                    "transition`:`color^1s^ease-in`,`opacity^2s",
                                    "grid-template-areas`:`\"a b\"^\"c d\""};
const char* const optionalGaps[] = {"", "", "", " ", "\n  ", "/* c */", " /**/ ", "/*! k */"};
const char* const requiredGaps[] = {" ", "  ", "\n", " /* c */ ", "\t"};

template <std::size_t N> const char* pick(std::mt19937_64& random, const char* const (&table)[N]) {
    return table[std::uniform_int_distribution<std::size_t>(0, N - 1)(random)];
}

int below(std::mt19937_64& random, int n) {
    return std::uniform_int_distribution<int>(0, n - 1)(random);
}

std::string selectorList(std::mt19937_64& random, bool nested) {
    std::string out;
    for (int n = below(random, 2); n >= 0; --n) {
        out += nested && below(random, 2) ? "&" : pick(random, compounds);
        for (int k = below(random, 3); k > 0; --k)
            out += std::string(pick(random, combinators)) + pick(random, compounds);
        if (n > 0)
            out += "`,`";
    }
    return out;
}

std::string block(std::mt19937_64& random, int depth) {
    std::string out = "`{`";
    for (int n = below(random, 4); n >= 0; --n) {
        out += pick(random, declarations);
        if (n > 0 || below(random, 2))
            out += "`;`";
    }
    if (depth < 2 && below(random, 3) == 0) {
        out += '`';
        out += selectorList(random, true);
        out += block(random, depth + 1);
    }
    return out + "`}`";
}

std::string rules(std::mt19937_64& random, int depth) {
    std::string out;
    for (int n = below(random, 3); n >= 0; --n) {
        switch (depth < 2 ? below(random, 13) : 0) {
        case 8:
            out += "@scope^(`.a`)^to^(`.b`)`{`" + rules(random, depth + 1) + "`}`";
            break;
        case 9:
            out += "@page^:first`{`margin`:`1in`;`@top-left`{`content`:`\"x\"`}`}`";
            break;
        case 10:
            out += "@property^--p`{`syntax`:`'*'`;`inherits`:`false`;`initial-value`:`a^`,`^b`}`";
            break;
        case 11:
            out += "@unknown^x`(`y`)`{`a`:`b`}`@import^url(x.css)^screen`;`";
            break;
        case 1:
            out += "@media^screen^and^(`min-width`:`10px`)`{`" + rules(random, depth + 1) + "`}`";
            break;
        case 2:
            out += "@media^(`foo(`a`,`b`)`)`{`" + rules(random, depth + 1) + "`}`";
            break;
        case 3:
            out += "@supports^(`display`:`grid`)^and^(`not^(`display`:`inline`)`)`{`" +
                   rules(random, depth + 1) + "`}`";
            break;
        case 4:
            out += "@layer^a`,`b`;`@layer^a`{`" + rules(random, depth + 1) + "`}`";
            break;
        case 5:
            out += "@keyframes^k`{`from" + block(random, 2) + "50%`,`to" + block(random, 2) + "`}`";
            break;
        case 6:
            out += "@font-face`{`font-family`:`x`;`src`:`url(a.woff)^format(`\"woff\"`)`}`";
            break;
        case 7:
            out += "@container^(`min-width`:`1px`)`{`" + rules(random, depth + 1) + "`}`";
            break;
        default:
            out += selectorList(random, false) + block(random, depth);
        }
        out += "`";
    }
    return out;
}

std::string randomSheet(std::mt19937_64& random) {
    std::string out;
    for (const char c : "`" + rules(random, 0)) {
        if (c == '`')
            out += pick(random, optionalGaps);
        else if (c == '^')
            out += pick(random, requiredGaps);
        else
            out += c;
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
    int randomSheets = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--chromium" && i + 1 < argc)
            chromium = argv[++i];
        else if (arg == "--naive")
            useNaive = true;
        else if (arg == "--random" && i + 1 < argc)
            randomSheets = std::atoi(argv[++i]);
        else
            sheets.push_back(arg);
    }
    if (chromium.empty() || (sheets.empty() && randomSheets <= 0)) {
        std::cerr << "usage: cssom_compare --chromium PATH [--naive] [--random N] SHEET...\n";
        return 2;
    }
    // The sheets' names and text: the files, then the random ones.
    std::vector<std::pair<std::string, std::string>> texts;
    for (const std::string& path : sheets) {
        std::ifstream file(path, std::ios::binary);
        if (!file)
            return std::cerr << path << ": cannot read\n", 2;
        texts.emplace_back(path, std::string((std::istreambuf_iterator<char>(file)), {}));
    }
    if (randomSheets > 0) {
        // A fresh seed each run unless SHRINKLE_TEST_SEED repeats one from a failure report.
        const char* seedText = std::getenv("SHRINKLE_TEST_SEED");
        std::random_device entropy;
        const std::uint64_t seed =
            seedText ? std::strtoull(seedText, nullptr, 10) : (std::uint64_t{entropy()} << 32) | entropy();
        std::cout << "random sheets from SHRINKLE_TEST_SEED=" << seed << std::endl;
        std::mt19937_64 random(seed);
        for (int n = 1; n <= randomSheets; ++n)
            texts.emplace_back("random sheet " + std::to_string(n), randomSheet(random));
    }

    char profile[] = "/tmp/shrinkle-cssom.XXXXXX";
    if (!mkdtemp(profile))
        return std::perror("mkdtemp"), 2;
    int status = 0;
    bool keepProfile = false;
    try {
        DevToolsPipe browser(chromium, profile, std::string(profile) + "/chromium.log");
        const QString session = browser.openBlankPage();
        browser.call("Runtime.enable", {}, session);

        std::uintmax_t bytesBefore = 0, bytesAfter = 0;
        int same = 0, changed = 0;
        std::vector<std::string> differing;
        for (const auto& [path, css] : texts) {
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
                if (path.starts_with("random sheet"))
                    std::cout << "  the sheet: " << css << "\n  made: " << small << std::endl;
            }
        }
        std::cout << texts.size() << " sheets, " << same << " the same, " << changed << " made smaller; "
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
    if (!keepProfile)
        removeProfile(profile, "cssom_compare");
    return status;
}
