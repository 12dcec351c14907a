/*
 * Checks the command-line parser through tables. Each row of accepted gives arguments with the
 * expected form, operands and an optional property of the parsed CommandLine. Each row of refused
 * gives arguments whose one-line usage error must contain a given text. parse builds an argv like
 * main's, so every case goes through parseCommandLine as the program itself would. Further tests
 * check that every flag given a value gets the same exact refusal, which comment texts are refused
 * and for what, that far-off unknown options get no suggestion, and how descriptorName turns paths
 * into descriptor numbers.
 */
#include "CommandLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using shrinkle::cli::CommandLine;
using shrinkle::cli::parseCommandLine;
using Form = CommandLine::Form;
using shrinkle::crunch::FilterMode;

namespace {

shrinkle::cli::ParseResult parse(std::vector<std::string> args) {
    // The parser gets a program name as argv[0], so rows list only the arguments after it; argc
    // counts that name but not the trailing null.
    args.insert(args.begin(), "shrinkle-crunch");
    std::vector<char*> argv;
    // args is this function's own copy, so data() yields the writable char* that argv needs, and
    // the strings live until parseCommandLine returns.
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    return parseCommandLine(static_cast<int>(args.size()), argv.data());
}

// A row whose holds is null is checked on form and operands alone.
struct Accepted {
    const char* name;
    std::vector<std::string> args;
    Form form;
    std::vector<std::string> operands;
    bool (*holds)(const CommandLine&);
};

// Among the rows: a value follows its option even when it looks like an option (--comment
// --keep-tabs), operands may come before options, and -- ends the options. Missing operands become
// '-': with none, the parse reads and writes the standard streams and sets filter; with one,
// output goes to '-' and filter stays off. --help, -h and --version win over the arguments around
// them, even an unknown option.
const Accepted accepted[] = {
    {"single_file",
     {"in.html", "out.html"},
     Form::SingleFile,
     {"in.html", "out.html"},
     [](const CommandLine& c) {
         // These are the defaults with two operands: small mode, no settings needed, no comment,
         // and neither tabs nor comments kept.
         return !c.keepTabs && !c.comment && !c.needsSettings() && c.filterMode() == FilterMode::Small &&
                !c.keepComments;
     }},
    {"dashes_are_operands", {"-", "-"}, Form::SingleFile, {"-", "-"}, nullptr},
    {"comment_with_equals",
     {"--comment=a b", "i", "o"},
     Form::SingleFile,
     {"i", "o"},
     [](const CommandLine& c) { return c.comment == "a b"; }},
    {"comment_as_next_argument",
     {"--comment", "--keep-tabs", "i", "o"},
     Form::SingleFile,
     {"i", "o"},
     [](const CommandLine& c) { return c.comment == "--keep-tabs" && !c.keepTabs; }},
    {"empty_comment_text",
     {"--comment=", "i", "o"},
     Form::SingleFile,
     {"i", "o"},
     [](const CommandLine& c) { return c.comment == ""; }},
    {"no_comment",
     {"--no-comment", "i", "o"},
     Form::SingleFile,
     {"i", "o"},
     [](const CommandLine& c) { return c.comment == ""; }},
    {"options_after_operands",
     {"i", "o", "--keep-tabs", "--keep-line-breaks", "--safe"},
     Form::SingleFile,
     {"i", "o"},
     [](const CommandLine& c) { return c.keepTabs && c.keepLineBreaks; }},
    {"safe_filter",
     {"--safe", "-i", "site"},
     Form::InPlace,
     {"site"},
     [](const CommandLine& c) {
         // --safe chooses the mode only; keeping tabs or line breaks still needs its own option.
         return c.filterMode() == FilterMode::Safe && !c.keepTabs && !c.keepLineBreaks;
     }},
    {"mode_by_name",
     {"--mode=exact", "--keep-tabs", "i", "o"},
     Form::SingleFile,
     {"i", "o"},
     [](const CommandLine& c) { return c.filterMode() == FilterMode::Exact && c.keepTabs; }},
    {"mode_as_next_argument_and_its_short_form_agree",
     {"--mode", "safe", "--safe", "i", "o"},
     Form::SingleFile,
     {"i", "o"},
     [](const CommandLine& c) { return c.filterMode() == FilterMode::Safe; }},
    {"small_by_name",
     {"--mode=small", "i", "o"},
     Form::SingleFile,
     {"i", "o"},
     [](const CommandLine& c) { return c.filterMode() == FilterMode::Small; }},
    {"exact_short_form",
     {"--exact", "i", "o"},
     Form::SingleFile,
     {"i", "o"},
     [](const CommandLine& c) { return c.filterMode() == FilterMode::Exact && !c.needsSettings(); }},
    {"window_settings_crunch_exactly_with_the_settings",
     {"--window-settings", "i", "o"},
     Form::SingleFile,
     {"i", "o"},
     [](const CommandLine& c) { return c.filterMode() == FilterMode::Exact && c.needsSettings(); }},
    {"window_settings_with_another_mode",
     {"--window-settings", "--safe", "--keep-tabs", "i", "o"},
     Form::SingleFile,
     {"i", "o"},
     [](const CommandLine& c) { return c.filterMode() == FilterMode::Safe && c.needsSettings(); }},
    {"keep_comments",
     {"--keep-comments", "-i", "site"},
     Form::InPlace,
     {"site"},
     [](const CommandLine& c) { return c.keepComments && c.filterMode() == FilterMode::Small; }},
    {"double_dash_ends_options",
     {"--", "--keep-tabs", "-i"},
     Form::SingleFile,
     {"--keep-tabs", "-i"},
     [](const CommandLine& c) { return !c.keepTabs; }},
    {"every_value_given_needs_no_settings",
     {"--window-settings", "--keep-tabs", "--keep-line-breaks", "--no-comment", "i", "o"},
     Form::SingleFile,
     {"i", "o"},
     [](const CommandLine& c) { return !c.needsSettings(); }},
    {"comment_file_needs_no_settings_for_the_comment",
     {"--window-settings", "--keep-tabs", "--keep-line-breaks", "--comment-file=c", "i", "o"},
     Form::SingleFile,
     {"i", "o"},
     [](const CommandLine& c) { return !c.needsSettings() && c.commentFile == "c"; }},
    {"target_short",
     {"-t", "out", "a", "b"},
     Form::Target,
     {"a", "b"},
     [](const CommandLine& c) { return c.targetDirectory == "out" && c.jobs == 0; }},
    {"target_attached",
     {"-tout", "a"},
     Form::Target,
     {"a"},
     [](const CommandLine& c) { return c.targetDirectory == "out"; }},
    {"target_long",
     {"--target-directory=out", "a"},
     Form::Target,
     {"a"},
     [](const CommandLine& c) { return c.targetDirectory == "out"; }},
    {"in_place_with_jobs_and_patterns",
     {"-i", "-j3", "--include=*.php", "--include", "*.x", "site"},
     Form::InPlace,
     {"site"},
     [](const CommandLine& c) {
         // Repeated --include values collect in the order given, whether written with = or as the
         // next argument.
         return c.jobs == 3 && c.includes == std::vector<std::string>{"*.php", "*.x"};
     }},
    {"target_with_excludes_repeated",
     {"-t", "out", "--exclude=drafts/", "--exclude", "*.psd", "--exclude=/img/raw", "site"},
     Form::Target,
     {"site"},
     [](const CommandLine& c) {
         // Exclude patterns are kept exactly as written, leading or trailing slash included, and
         // they add nothing to includes.
         return c.excludes == std::vector<std::string>{"drafts/", "*.psd", "/img/raw"} && c.includes.empty();
     }},
    {"in_place_with_exclude_dry_run",
     {"-n", "-i", "--exclude=.well-known", "site"},
     Form::InPlace,
     {"site"},
     [](const CommandLine& c) { return c.dryRun && c.excludes == std::vector<std::string>{".well-known"}; }},
    {"short_options_clustered",
     {"-qij", "2", "site"},
     Form::InPlace,
     {"site"},
     [](const CommandLine& c) { return c.quiet && c.jobs == 2; }},
    {"quiet_in_single_file_mode",
     {"--quiet", "i", "o"},
     Form::SingleFile,
     {"i", "o"},
     [](const CommandLine& c) { return c.quiet; }},
    {"no_operands_filter_standard_input",
     {"--safe", "--keep-tabs"},
     Form::SingleFile,
     {"-", "-"},
     [](const CommandLine& c) { return c.filter && c.keepTabs; }},
    {"one_operand_to_standard_output",
     {"--safe", "in.html"},
     Form::SingleFile,
     {"in.html", "-"},
     [](const CommandLine& c) { return !c.filter; }},
    {"two_operands_are_no_filter",
     {"-", "-"},
     Form::SingleFile,
     {"-", "-"},
     [](const CommandLine& c) { return !c.filter; }},
    {"dry_run_verbose_and_pages_only",
     {"-nv", "--pages-only", "-t", "out", "site"},
     Form::Target,
     {"site"},
     [](const CommandLine& c) { return c.dryRun && c.verbose && c.pagesOnly && !c.quiet; }},
    {"deploy_options",
     {"--parents", "--rewrite-all", "--delete", "-t", "out", "site"},
     Form::Target,
     {"site"},
     [](const CommandLine& c) { return c.parents && c.rewriteAll && c.deleteUnprovided && !c.pagesOnly; }},
    {"long_dry_run_and_verbose_in_place",
     {"--dry-run", "--verbose", "-i", "site"},
     Form::InPlace,
     {"site"},
     [](const CommandLine& c) { return c.dryRun && c.verbose && !c.pagesOnly; }},
    {"report_of_a_target_run",
     {"-t", "out", "site", "--report=out.json"},
     Form::Target,
     {"site"},
     [](const CommandLine& c) { return c.report == "out.json"; }},
    {"report_of_a_dry_run_to_a_file",
     {"-n", "-i", "--report", "-x", "site"},
     Form::InPlace,
     {"site"},
     [](const CommandLine& c) { return c.dryRun && c.report == "-x"; }},
    {"report_on_standard_output",
     {"-i", "site", "--report=-"},
     Form::InPlace,
     {"site"},
     [](const CommandLine& c) { return c.report == "-"; }},
    {"no_report_unless_asked",
     {"-i", "site"},
     Form::InPlace,
     {"site"},
     [](const CommandLine& c) { return !c.report; }},
    {"help_wins_over_what_follows", {"--help", "--bogus"}, Form::Help, {}, nullptr},
    {"short_usage", {"-h", "a"}, Form::Usage, {}, nullptr},
    {"version", {"i", "--version"}, Form::Version, {}, nullptr},
};

// Runs once for each row of accepted.
class AcceptedLine : public testing::TestWithParam<Accepted> {};

TEST_P(AcceptedLine, Parses) {
    const Accepted& c = GetParam();
    const auto result = parse(c.args);
    // ASSERT stops the row at a refusal and prints the usage error the parser gave instead.
    ASSERT_TRUE(result.commandLine) << result.usageError;
    EXPECT_EQ(result.commandLine->form, c.form);
    // Help and Version rows skip the operand check. Usage rows still compare operands, so -h
    // followed by a must keep none.
    if (c.form != Form::Help && c.form != Form::Version) {
        EXPECT_EQ(result.commandLine->operands, c.operands);
    }
    // The row's extra property is tested only when one is given.
    if (c.holds) {
        EXPECT_TRUE(c.holds(*result.commandLine));
    }
}

// Each instance takes the row's name. googletest accepts only letters, digits and underscores in
// these names, hence the underscores in every table.
INSTANTIATE_TEST_SUITE_P(Table, AcceptedLine, testing::ValuesIn(accepted),
                         [](const auto& info) { return std::string(info.param.name); });

struct Refused {
    const char* name;
    std::vector<std::string> args;
    // Only this part of the message is checked, so the wording around it may change freely.
    const char* reason; ///< a part of the one-line message
};

// The reasons cover each kind of refusal. They include unknown options, with a suggestion when one
// letter is extra, missing or swapped, and the candidates of an ambiguous prefix. Others are
// values given to flags or missing, options that need -t or -i, and choices that exclude each
// other. They also include standard input named twice, even through a device name, and levels
// outside each encoding's range: gzip 1 to 12, zstd 1 to 22, br 0 to 11.
const Refused refused[] = {
    {"three_operands", {"a", "b", "c"}, "expected INPUT and OUTPUT"},
    {"unknown_long", {"--bogus=1", "a", "b"}, "unknown option --bogus"},
    {"unknown_short_in_a_cluster", {"a", "-qx", "b"}, "unknown option -x"},
    {"ambiguous_prefix",
     {"--keep", "a", "b"},
     "option --keep is ambiguous: --keep-comments, --keep-tabs, --keep-line-breaks"},
    {"one_letter_too_many", {"--safee", "a", "b"}, "unknown option --safee: did you mean --safe?"},
    {"letters_swapped", {"-i", "--jbos=2", "site"}, "unknown option --jbos: did you mean --jobs?"},
    {"letter_missing_with_value", {"--tagret-directory=out", "a"}, "did you mean --target-directory?"},
    {"value_on_a_short_option_spelled_long", {"--in-place=yes", "site"}, "--in-place takes no value"},
    {"value_missing_long", {"a", "b", "--comment"}, "--comment needs a value"},
    {"value_missing_short", {"-t"}, "-t needs a value"},
    {"value_on_a_flag", {"--keep-tabs=yes", "a", "b"}, "--keep-tabs takes no value"},
    {"value_on_a_prefix_of_a_flag", {"--dry=x", "-i", "site"}, "--dry-run takes no value"},
    {"unknown_mode", {"--mode=tiny", "a", "b"}, "small, safe or exact, not 'tiny'"},
    {"mode_without_value", {"a", "b", "--mode"}, "--mode needs a value"},
    {"two_modes", {"--safe", "--mode=exact", "a", "b"}, "name different modes"},
    {"keep_tabs_in_small_mode", {"--keep-tabs", "a", "b"}, "--keep-tabs applies to --safe and --exact"},
    {"keep_line_breaks_in_small_mode",
     {"--window-settings", "--mode=small", "--keep-line-breaks", "a", "b"},
     "--keep-line-breaks applies to --safe and --exact"},
    {"comment_that_ends_early",
     {"--comment=a-->b", "i", "o"},
     "--comment holds '-->', which would end the comment early"},
    {"comment_holding_a_comment_start", {"-i", "site", "--comment", "<!-- x"}, "--comment holds '<!--'"},
    {"two_comment_choices", {"--comment=a", "--no-comment", "i", "o"}, "exclude each other"},
    {"comment_and_comment_file", {"--comment-file=f", "--comment=a", "i", "o"}, "exclude each other"},
    {"stdin_twice", {"--comment-file", "-", "-", "o"}, "standard input"},
    {"stdin_twice_by_device_name", {"--comment-file", "/dev/stdin", "/dev/fd/0", "o"}, "standard input"},
    {"target_and_in_place", {"-t", "out", "-i", "site"}, "exclude each other"},
    {"target_twice", {"-t", "a", "-t", "b", "site"}, "given twice"},
    {"empty_target", {"--target-directory=", "site"}, "needs a folder"},
    {"target_without_input", {"-t", "out"}, "no INPUT"},
    {"in_place_without_input", {"-i"}, "no INPUT"},
    {"dash_as_site_input", {"-i", "site", "-"}, "'-' cannot be an INPUT"},
    {"descriptor_as_site_input", {"-t", "out", "/dev/stdin"}, "'/dev/stdin' cannot be an INPUT"},
    {"jobs_zero", {"-i", "-j0", "site"}, "from 1 to"},
    {"jobs_not_a_number", {"-i", "--jobs=many", "site"}, "not 'many'"},
    {"jobs_with_trailing_text", {"-i", "-j", "2x", "site"}, "not '2x'"},
    {"jobs_in_single_file_mode", {"-j2", "a", "b"}, "-j (--jobs) needs -t or -i"},
    {"dry_run_in_single_file_mode", {"-n", "a", "b"}, "-n (--dry-run) needs -t or -i"},
    {"verbose_in_single_file_mode", {"--verbose", "a", "b"}, "-v (--verbose) needs -t or -i"},
    {"quiet_and_verbose", {"-qv", "-i", "site"}, "exclude each other"},
    {"pages_only_in_place", {"--pages-only", "-i", "site"}, "--pages-only needs -t"},
    {"parents_in_place", {"--parents", "-i", "site"}, "--parents needs -t"},
    {"rewrite_all_in_single_file_mode", {"--rewrite-all", "a", "b"}, "--rewrite-all needs -t"},
    {"delete_in_place", {"-i", "site", "--delete"}, "--delete needs -t"},
    {"include_in_single_file_mode", {"--include=*.x", "a", "b"}, "--include needs -t or -i"},
    {"empty_include", {"-i", "--include=", "site"}, "needs a pattern"},
    {"include_with_a_folder", {"-t", "out", "--include=docs/*.html", "site"}, "'docs/*.html' has a slash"},
    {"exclude_in_single_file_mode", {"--exclude=*.x", "a", "b"}, "--exclude needs -t or -i"},
    {"empty_exclude", {"-t", "out", "--exclude=", "site"}, "--exclude needs a pattern"},
    {"empty_exclude_separate", {"-i", "--exclude", "", "site"}, "--exclude needs a pattern"},
    {"exclude_without_value", {"-i", "site", "--exclude"}, "--exclude needs a value"},
    {"report_in_single_file_mode", {"--report=r.json", "a", "b"}, "--report needs -t or -i"},
    {"report_of_the_filter", {"--report=r.json"}, "--report needs -t or -i"},
    {"empty_report", {"-i", "site", "--report="}, "--report needs a file name"},
    {"report_twice", {"-i", "site", "--report=a", "--report=b"}, "--report is given twice"},
    {"report_without_value", {"-i", "site", "--report"}, "--report needs a value"},
    {"report_on_the_dry_run_list", {"-n", "-i", "site", "--report=-"}, "both write to standard output"},
    {"report_on_the_dry_run_list_by_device_name",
     {"-n", "-t", "out", "site", "--report=/dev/stdout"},
     "both write to standard output"},
    {"precompress_in_single_file_mode", {"--precompress=gzip", "a", "b"}, "--precompress needs -t or -i"},
    {"precompress_twice",
     {"-i", "site", "--precompress=gzip", "--precompress=br"},
     "--precompress is given twice"},
    {"precompress_empty", {"-i", "site", "--precompress="}, "--precompress needs a list"},
    {"precompress_unknown", {"-i", "site", "--precompress=gzip,xz"}, "unknown encoding 'xz'"},
    {"precompress_empty_item", {"-i", "site", "--precompress=gzip,"}, "unknown encoding ''"},
    {"precompress_named_twice", {"-i", "site", "--precompress=br,gzip,br:5"}, "br is named twice"},
    {"precompress_level_too_high", {"-i", "site", "--precompress=gzip:13"}, "gzip is from 1 to 12, not '13'"},
    {"precompress_level_too_low", {"-i", "site", "--precompress=zstd:0"}, "zstd is from 1 to 22, not '0'"},
    {"precompress_level_not_a_number",
     {"-i", "site", "--precompress=br:max"},
     "br is from 0 to 11, not 'max'"},
    {"precompress_level_with_a_sign", {"-i", "site", "--precompress=br:+5"}, "not '+5'"},
};

// The encodings in the order given, each at its level or the default one.
TEST(Precompress, EncodingsAndLevels) {
    using shrinkle::site::Encoding;
    // zstd and gzip come without a level and get 19 and 12; br:0 keeps its explicit 0, the low end
    // of br's range from 0 to 11.
    const auto result = parse({"-t", "out", "--precompress=zstd,br:0,gzip", "site"});
    ASSERT_TRUE(result.commandLine) << result.usageError;
    // Dereferencing is sound only because the parse above succeeded with --precompress given.
    const auto& list = *result.commandLine->precompress;
    // The list keeps the order of the command line, not any fixed order of encodings.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].encoding, Encoding::Zstd);
    EXPECT_EQ(list[0].level, 19);
    EXPECT_EQ(list[1].encoding, Encoding::Brotli);
    EXPECT_EQ(list[1].level, 0);
    EXPECT_EQ(list[2].encoding, Encoding::Gzip);
    EXPECT_EQ(list[2].level, 12);
    // Without --precompress the value stays unset rather than holding an empty list.
    EXPECT_FALSE(parse({"-t", "out", "site"}).commandLine->precompress);
}

class RefusedLine : public testing::TestWithParam<Refused> {};

TEST_P(RefusedLine, SaysWhyOnOneLine) {
    const Refused& c = GetParam();
    const auto result = parse(c.args);
    // A refused line must yield no CommandLine at all.
    ASSERT_FALSE(result.commandLine);
    // The message must contain the row's reason and no line break, so it fits on one line.
    EXPECT_NE(result.usageError.find(c.reason), std::string::npos) << result.usageError;
    EXPECT_EQ(result.usageError.find('\n'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedLine, testing::ValuesIn(refused),
                         [](const auto& info) { return std::string(info.param.name); });

// Every long option that takes no value says so when given one, empty or not, before or after the rest.
const char* const flags[] = {
    "keep-tabs",     "keep-line-breaks", "no-comment", "safe",        "exact",   "window-settings",
    "keep-comments", "in-place",         "quiet",      "dry-run",     "verbose", "pages-only",
    "help",          "version",          "parents",    "rewrite-all", "delete",
};

class FlagGivenAValue : public testing::TestWithParam<const char*> {};

TEST_P(FlagGivenAValue, SaysItTakesNone) {
    // The table holds bare names; the two dashes are added here.
    const std::string flag = std::string("--") + GetParam();
    // Each flag is tried twice: with =x before the operands under -i, and with an empty value
    // after them under -t.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{flag + "=x", "-i", "site"}, {"-t", "out", "site", flag + "="}}) {
        const auto result = parse(args);
        ASSERT_FALSE(result.commandLine) << flag;
        // Compared exactly: the message is the flag and " takes no value", nothing more.
        EXPECT_EQ(result.usageError, flag + " takes no value");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FlagGivenAValue, testing::ValuesIn(flags), [](const auto& info) {
    // googletest names cannot hold '-', so keep-tabs becomes keep_tabs.
    std::string name = info.param;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

struct CommentText {
    const char* name;
    const char* text;
    // Compared exactly, so each non-empty entry is the whole message commentProblem gives.
    const char* problem; ///< empty when the text can go on top as "<!-- text -->"
};

// The header's spaces make the rules on how a comment's text starts and ends moot; what it holds
// still counts.
const CommentText commentTexts[] = {
    {"plain", "by me, 2024", ""},
    {"empty", "", ""},
    {"starting_with_gt", ">a", ""},
    {"starting_with_dash_gt", "->a", ""},
    {"ending_with_a_dash", "a-", ""},
    {"ending_with_two_dashes", "a--", ""},
    {"ending_with_bang_dash", "a<!-", ""},
    {"double_dash_inside", "a -- b", ""},
    {"bang_after_dashes", "a--!b", ""},
    {"comment_end", "a-->b", "holds '-->', which would end the comment early"},
    {"comment_end_alone", "-->", "holds '-->', which would end the comment early"},
    {"bang_comment_end", "a--!>b", "holds '--!>', which would end the comment early"},
    {"comment_start", "a<!--b", "holds '<!--', which no comment may hold"},
    {"the_first_is_named", "x--!> <!-- -->", "holds '--!>', which would end the comment early"},
    {"start_and_end_overlapping", "<!-->", "holds '<!--', which no comment may hold"},
};

class CommentOnTop : public testing::TestWithParam<CommentText> {};

// When a text holds several forbidden sequences, the one starting first is named. For example,
// '<!-->' holds '<!--' at position 0 before '-->' at 2, and 'x--!> <!-- -->' names '--!>' at 1.
// Dashes or '<!-' at the very start or end are accepted, since the header's spaces set them apart.
TEST_P(CommentOnTop, IsRefusedOnlyForWhatItHolds) {
    EXPECT_EQ(shrinkle::cli::commentProblem(GetParam().text), GetParam().problem);
}

INSTANTIATE_TEST_SUITE_P(Table, CommentOnTop, testing::ValuesIn(commentTexts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UnknownOption, NamesNoOptionWhenNoneIsNear) {
    // None of these words is close to a known option, so no suggestion follows: the message is
    // exactly "unknown option" and the word.
    for (const char* word : {"--bogus", "--x", "--verbose-ish"}) {
        const auto result = parse({word, "a", "b"});
        ASSERT_FALSE(result.commandLine);
        EXPECT_EQ(result.usageError, "unknown option " + std::string(word)) << word;
    }
}

// descriptor is the number that path names, or -1 for an ordinary path; output decides what '-'
// stands for.
struct Named {
    const char* path;
    bool output;
    int descriptor;
};

TEST(DescriptorName, SpecialNamesAndOrdinaryPaths) {
    // '-' is 0 for input and 1 for output, and /dev/stdin, /dev/stdout and /dev/stderr map to 0, 1
    // and 2. /dev/fd/N and /proc/self/fd/N give N. Every other spelling is a plain path: an empty
    // number, trailing letters, a sign, a missing leading slash, an extra trailing slash, or
    // another process's /proc folder.
    const Named table[] = {
        {"-", false, 0},
        {"-", true, 1},
        {"/dev/stdin", false, 0},
        {"/dev/stdout", true, 1},
        {"/dev/stderr", true, 2},
        {"/dev/fd/7", true, 7},
        {"/proc/self/fd/12", false, 12},
        {"/dev/fd/", true, -1},
        {"/dev/fd/1x", true, -1},
        {"/dev/fd/+1", true, -1},
        {"/dev/fd/-1", true, -1},
        {"dev/stdout", true, -1},
        {"/dev/stdout/", true, -1},
        {"page.html", false, -1},
        {"/proc/1/fd/1", true, -1},
    };
    // The path is streamed with a failure, so the failing row is named.
    for (const Named& n : table)
        EXPECT_EQ(shrinkle::cli::descriptorName(n.path, n.output), n.descriptor) << n.path;
}

} // namespace
