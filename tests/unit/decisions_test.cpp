/*
 * Tests the launcher's decisions one by one, mostly as tables of cases that share one test body.
 * Functions that end the process, or that need a lasting seccomp filter, run in the child process
 * of a death test, so the test program itself is not affected. Other tests hold the rules table
 * and the fixed entries against the manual pages and the security model, read from paths that
 * macros supply, so code and documents have to change together.
 */
#include "dorvane.h"
#include "seccomp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace {

// One file status and the verdict it must get. The field user is the user on whose behalf the
// script is judged, owner the one the file belongs to.
struct owner_case {
    const char *name;
    uid_t owner;
    mode_t mode;
    uid_t user;
    verdict expected;
};

void PrintTo(const owner_case &c, std::ostream *os)
{
    *os << c.name;
}

class judge : public testing::TestWithParam<owner_case> {};

// Every field of the status except owner and mode stays zero, so the verdict has to follow from
// those two and the user alone.
TEST_P(judge, script_status)
{
    const owner_case &c = GetParam();
    struct stat status {};
    status.st_uid = c.owner;
    status.st_mode = c.mode;
    EXPECT_EQ(judge_script(status, c.user), c.expected);
}

// The write bits for group and others decide: 0775 has 0020 and 0757 has 0002, so both are
// refused, while 07755 has neither and passes despite its set-ID and sticky bits. An owner other
// than root or the user is refused even when the user is root, and is reported before the write
// bits. The directory row shows that the file type is not judged here.
INSTANTIATE_TEST_SUITE_P(
    cases, judge,
    testing::Values(owner_case{"root_755", 0, S_IFREG | 0755, 1000, verdict::acceptable},
                    owner_case{"effective_user_700", 1000, S_IFREG | 0700, 1000, verdict::acceptable},
                    owner_case{"owner_may_write_set_id_bits_kept", 0, S_IFREG | 06755, 1000, verdict::acceptable},
                    owner_case{"sticky_and_set_id_bits_without_write_bits", 0, S_IFREG | 07755, 1000, verdict::acceptable},
                    owner_case{"other_user", 1001, S_IFREG | 0755, 1000, verdict::wrong_owner},
                    owner_case{"user_1_is_not_root", 1, S_IFREG | 0755, 1000, verdict::wrong_owner},
                    owner_case{"other_user_as_root", 1000, S_IFREG | 0755, 0, verdict::wrong_owner},
                    owner_case{"group_writable", 0, S_IFREG | 0775, 1000, verdict::writable},
                    owner_case{"others_writable", 0, S_IFREG | 0757, 1000, verdict::writable},
                    owner_case{"only_write_bits", 0, S_IFREG | 0022, 1000, verdict::writable},
                    owner_case{"wrong_owner_comes_first", 1001, S_IFREG | 0777, 1000, verdict::wrong_owner},
                    owner_case{"directory_passes_status", 0, S_IFDIR | 0755, 1000, verdict::acceptable}),
    [](const testing::TestParamInfo<owner_case> &p) { return std::string(p.param.name); });

struct dash_case {
    const char *name;
    const char *given;
    const char *expected;
};

void PrintTo(const dash_case &c, std::ostream *os)
{
    *os << c.name;
}

class strip : public testing::TestWithParam<dash_case> {};

// The expected distance is the difference in length: for -dor-vane-, 10 bytes less 9 moves the
// start by 1, and for two dashes alone it moves by 2, onto the terminating null.
TEST_P(strip, program_name)
{
    // A local copy, because strip_dashes takes writable characters and its result points into this
    // buffer.
    std::string given = GetParam().given;
    char *const start = given.data();
    char *const stripped = strip_dashes(start);
    EXPECT_STREQ(stripped, GetParam().expected);
    // Moves the start only: the bytes themselves stay where they were.
    EXPECT_EQ(stripped, start + (given.size() - std::string(GetParam().expected).size()));
}

INSTANTIATE_TEST_SUITE_P(cases, strip,
                         testing::Values(dash_case{"plain", "dorvane", "dorvane"},
                                         dash_case{"login_dash", "-dorvane", "dorvane"},
                                         dash_case{"many_dashes", "---dorvane", "dorvane"},
                                         dash_case{"inner_dashes_stay", "-dor-vane-", "dor-vane-"},
                                         dash_case{"only_dashes", "--", ""},
                                         dash_case{"empty", "", ""},
                                         dash_case{"path", "-/usr/bin/dorvane", "/usr/bin/dorvane"}),
                         [](const testing::TestParamInfo<dash_case> &p) { return std::string(p.param.name); });

// Compares pointers, so argument 0 itself must come back and not a copy of it.
TEST(program_name, is_argument_zero_when_there_is_one)
{
    char name[] = "dorvane";
    char *argv[] = {name, nullptr};
    EXPECT_EQ(program_name(1, argv), name);
}

// A process can be started with no arguments at all, and then slot 0 holds the terminating null
// pointer.
TEST(program_name, is_absent_for_an_empty_vector)
{
    char *argv[] = {nullptr};
    EXPECT_EQ(program_name(0, argv), nullptr);
}

TEST(program_name_death, empty_vector_is_refused_without_reading_it)
{
    // A vector that holds nothing, not even the terminating slot: any read
    // through argument 0 would be caught by the sanitizers.
    char **argv = nullptr;
    // The matcher takes the whole of what the child writes to standard error, so any extra output,
    // such as a sanitizer report, also fails the test.
    EXPECT_EXIT(require_program_name(0, argv), testing::ExitedWithCode(1), testing::StrEq("dorvane: no program name\n"));
}

// Provokes the failure with a filter that refuses setregid, then checks that take_group prints the
// error and returns, so that the child reaches its own exit with 0.
TEST(take_group_death, failure_is_reported_and_passed_over)
{
    if (!seccomp_supported()) {
        GTEST_SKIP() << "no seccomp filter for this processor in the tests";
    }
    // The filter cannot be taken off again, so it is installed inside the statement, which runs in
    // the child.
    EXPECT_EXIT(
        {
            if (!block_setregid()) {
                // Differs from the expected 0, so a filter that could not be installed is not
                // mistaken for a passing test.
                std::exit(2);
            }
            take_group(getegid());
            std::exit(0);
        },
        testing::ExitedWithCode(0), testing::StrEq("setregid: Operation not permitted\n"));
}

// A replacement has to begin with its row's pattern; otherwise the variable would vanish and the
// script would get a different one in its place.
TEST(rules, each_replacement_is_the_variable_it_replaces)
{
    for (const rule &r : rules) {
        if (r.action == treatment::replace) {
            EXPECT_TRUE(starts_with(r.replacement, r.pattern)) << r.pattern;
            // A second walk leaves it as it is: its own row, or none where
            // the row's value test refuses it.
            const rule *again = find_rule(r.replacement);
            // The address is compared, so another row that catches the replacement fails the test.
            // Finding no row is accepted just for a row with a value test, since the fixed value
            // may be one which that test lets through.
            EXPECT_TRUE(again == &r || (again == nullptr && r.unsafe_value != nullptr)) << r.pattern;
        }
    }
}

// Each value test, on what it must find unsafe and what it must leave: an
// unsafe part anywhere in the value, not only first.
struct value_case {
    const char *name;
    // A pointer to the function under test, so that one test body serves all the value tests.
    bool (*test)(const char *value);
    const char *value;
    bool unsafe;
};

void PrintTo(const value_case &c, std::ostream *os)
{
    *os << c.name;
}

class value_test : public testing::TestWithParam<value_case> {};

// The value is printed on failure, because the row's name alone does not show which bytes were
// judged.
TEST_P(value_test, finds_an_unsafe_value)
{
    EXPECT_EQ(GetParam().test(GetParam().value), GetParam().unsafe) << GetParam().value;
}

// A short name that keeps the rows below readable.
constexpr auto directories = names_a_directory_outside_the_system;

// The directory rows aim at checks that look at the beginning only: /usr/share/../../tmp starts
// well but leads to /tmp, and /etcx merely shares its first bytes with /etc. Two dots inside a
// name, as in a..b, are no step upwards, and empty elements pass. The zone rows do the same for a
// path that climbs out of the zone directory.
INSTANTIATE_TEST_SUITE_P(
    cases, value_test,
    testing::Values(value_case{"directories_the_systems", directories, "/usr/local/share/:/usr/share/", false},
                    value_case{"directories_bare_usr_then_empty", directories, "/usr:", false},
                    value_case{"directories_bare_etc", directories, "/etc", false},
                    value_case{"directories_dots_inside_a_name", directories, "/usr/share/a..b", false},
                    value_case{"directories_empty", directories, "", false},
                    value_case{"directories_only_separators", directories, "::", false},
                    value_case{"directories_home_second", directories, "/usr/share:/home/u/layers", true},
                    value_case{"directories_tmp_last_of_three", directories, "/usr/share:/etc/xdg:/tmp", true},
                    value_case{"directories_trailing_up", directories, "/usr/share:/usr/..", true},
                    value_case{"directories_up_and_out", directories, "/usr/share/../../tmp", true},
                    value_case{"directories_look_alike_etc", directories, "/etcx", true},
                    value_case{"directories_look_alike_usr_second", directories, "/etc/xdg:/usrx/share", true},
                    value_case{"directories_relative_second", directories, "/usr/share:share", true},
                    value_case{"directories_root", directories, "/", true},
                    value_case{"xz_files", names_files_for_xz, "-9 --files=/tmp/list", true},
                    value_case{"xz_files_by_nul", names_files_for_xz, "--files0", true},
                    value_case{"xz_threads", names_files_for_xz, "-T0 -9e", false},
                    value_case{"gpgme_log_file", names_a_log_file, "9:/tmp/gpgme.log", true},
                    value_case{"gpgme_log_file_in_the_working_directory", names_a_log_file, "1:log", true},
                    value_case{"gpgme_level_alone", names_a_log_file, "9", false},
                    value_case{"zone_by_name", zone_is_outside_its_directory, "Europe/Paris", false},
                    value_case{"zone_in_its_directory", zone_is_outside_its_directory, ":/usr/share/zoneinfo/UTC", false},
                    value_case{"zone_local", zone_is_outside_its_directory, "/etc/localtime", false},
                    value_case{"zone_elsewhere", zone_is_outside_its_directory, "/tmp/zone", true},
                    value_case{"zone_climbing_out", zone_is_outside_its_directory, "/usr/share/zoneinfo/../../../tmp/z", true},
                    value_case{"zone_climbing_by_name", zone_is_outside_its_directory, "../../tmp/z", true},
                    value_case{"locale_by_name", locale_names_a_path, "fr_FR.UTF-8", false},
                    value_case{"locale_path_second", locale_names_a_path, "fr:../../tmp", true}),
    [](const testing::TestParamInfo<value_case> &p) { return std::string(p.param.name); });

// The manual as a reader sees its words: roff's escapes for a dash, for
// fonts and for a word that begins with a dot or may not be hyphenated taken
// out, split at blanks, quotes and commas.
std::set<std::string> words_of_the_manual(const char *path, std::string &text)
{
    // A file that cannot be opened yields an empty text and so an empty set of words, which the
    // caller has to check for. The text parameter receives the page with the escapes taken out but
    // its line breaks kept.
    std::ifstream in(path);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    for (const auto &[escape, plain] : {std::pair<std::string, std::string>{"\\&", ""},
                                        {"\\%", ""},
                                        {"\\-", "-"},
                                        {"\\fB", ""},
                                        {"\\fI", ""},
                                        {"\\fR", ""}}) {
        // The search goes on from the place of the replacement. It ends because no replacement
        // contains its own escape.
        for (size_t at = text.find(escape); at != std::string::npos; at = text.find(escape, at)) {
            text.replace(at, escape.size(), plain);
        }
    }
    std::set<std::string> words;
    std::string word;
    // The blank added at the end flushes the last word, which would otherwise be lost in a page
    // without a final line break.
    for (const char c : text + " ") {
        if (c == ' ' || c == '\n' || c == '\t' || c == '"' || c == ',') {
            if (!word.empty()) {
                words.insert(word);
            }
            word.clear();
        } else {
            word += c;
        }
    }
    return words;
}

// A row added to the table alone, or a fixed entry, fails until the manual
// names it.
TEST(manual, names_every_row_of_the_table_and_every_fixed_entry)
{
    std::string text;
    const std::set<std::string> words = words_of_the_manual(ENVIRONMENT_MANUAL_PATH, text);
    // Stops here, because with no words at all every row below would be reported as missing.
    ASSERT_FALSE(words.empty()) << "cannot read " << ENVIRONMENT_MANUAL_PATH;
    for (const rule &row : rules) {
        // A replacing row may be named by its pattern or by its whole fixed entry; a row with
        // another action has to be named by its pattern, exactly as the table spells it.
        const bool named = words.count(row.pattern) != 0 ||
                           (row.action == treatment::replace && words.count(row.replacement) != 0);
        EXPECT_TRUE(named) << row.pattern << " is a row of the table that the manual does not name";
    }
    // The whole entry with its value must stand in the manual as one word, so a changed value
    // fails as well as a changed name.
    for (const char *entry : fixed_entries) {
        EXPECT_EQ(words.count(entry), 1U) << entry << " is a fixed entry that the manual does not name";
    }
    // The refusal names the fixed entries in their order, in the launcher
    // and in the manual.
    std::string names;
    for (size_t i = 0; i < std::size(fixed_entries); ++i) {
        // Joins the names as a sentence does: of three, the second gets a comma before it and the
        // third gets the word and, as in A, B and C.
        names += i == 0 ? "" : i + 1 == std::size(fixed_entries) ? " and " : ", ";
        // Takes the bytes before the equals sign, so each fixed entry must contain one.
        names += std::string(fixed_entries[i], std::strchr(fixed_entries[i], '='));
    }
    const std::string refusal = "could not add " + names + " to the environment";
    // Compared as the unexpanded format, with its %s still in place.
    EXPECT_EQ(fixed_entries_refusal.bytes, "%s: " + refusal + "\n");
    std::string launchers;
    words_of_the_manual(MANUAL_PATH, launchers);
    // The escapes are gone but the line breaks are not, so the manual's source must hold the
    // refusal on a single line for this search to find it.
    EXPECT_NE(launchers.find(refusal), std::string::npos) << "the manual does not give the refusal: " << refusal;
    // The security model quotes it too.
    for (const char *page : {SECURITY_MODEL_PATH}) {
        // Read as it stands, without taking out roff escapes.
        std::ifstream in(page);
        // The extra parentheses around the first iterator keep this from being parsed as the
        // declaration of a function.
        const std::string quoted((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(quoted.find(refusal), std::string::npos) << page << " does not give the refusal: " << refusal;
    }
}

} // namespace

namespace {

// The limit a process might start with, and the one core_limit must make of it, each as soft value
// then hard value.
struct core_case {
    const char *name;
    rlimit given;
    rlimit expected;
};

void PrintTo(const core_case &c, std::ostream *os)
{
    *os << c.name;
}

class core : public testing::TestWithParam<core_case> {};

// Both values are checked: a hard limit left higher would let the process raise its soft limit
// again.
TEST_P(core, limit_allows_no_core_file_and_cannot_be_raised)
{
    const core_case &c = GetParam();
    const rlimit limit = core_limit(c.given);
    EXPECT_EQ(limit.rlim_cur, c.expected.rlim_cur);
    EXPECT_EQ(limit.rlim_max, c.expected.rlim_max);
}

// Whatever the start, both values become 1, even where the soft limit was 0 and has to go up. The
// exception is a hard limit of 0: an unprivileged process cannot raise it, so 0 and 0 must stay.
INSTANTIATE_TEST_SUITE_P(cases, core,
                         testing::Values(core_case{"unlimited", {RLIM_INFINITY, RLIM_INFINITY}, {1, 1}},
                                         core_case{"soft_zero_hard_unlimited", {0, RLIM_INFINITY}, {1, 1}},
                                         core_case{"large", {1UL << 30, 1UL << 31}, {1, 1}},
                                         core_case{"already_one", {1, 1}, {1, 1}},
                                         core_case{"hard_one_soft_zero", {0, 1}, {1, 1}},
                                         core_case{"hard_zero_cannot_be_raised", {0, 0}, {0, 0}}),
                         [](const testing::TestParamInfo<core_case> &p) { return std::string(p.param.name); });

} // namespace
