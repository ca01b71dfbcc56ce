/*
 * Checks scrub_environment by pointing environ at an array of heap copies, calling the function
 * and reading environ back. The fixture keeps the process's real environ aside during each test
 * and puts it back afterwards. A table of single entries compares texts, while the tests after it
 * also compare pointers, which tells an entry changed in place from one replaced by a fixed entry.
 * The expected lists end with the fixed entries: no_user_site_entry last, and path_entry before it
 * unless an entry starting with PATH= was given and already became it.
 */
#include "dorvane.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Held as std::string so that comparisons with it go by content; the tests that care about
// identity compare with path_entry itself.
const std::string path = path_entry;
const std::string no_user_site = no_user_site_entry;

// Runs scrub_environment over a private environment.
class scrub : public testing::Test {
protected:
    // The array below has one slot more than this, so a null pointer still ends it when all 64 are
    // in use.
    static constexpr size_t capacity = 64;
    std::array<char *, capacity + 1> slots{};
    // Owns the heap copies. They cannot be freed through the slots, because the function under
    // test may have pointed those at fixed entries, which are not from the heap.
    std::vector<char *> given;
    char **saved = nullptr;

    void SetUp() override { saved = environ; }

    void TearDown() override
    {
        // Frees the array that putenv made, and makes the C library forget it.
        clearenv();
        // Has to come after clearenv, which acts on the current environ and sets it to null:
        // restored earlier, the real environment would be the one dropped.
        environ = saved;
        // The strings go last, when environ no longer leads to them.
        for (char *entry : given) {
            std::free(entry);
        }
    }

    // Copies each entry to the heap, since a rename writes into the entry's own bytes. Slots past
    // the last entry are still null from their initialiser, which ends the array.
    void install(const std::vector<std::string> &entries)
    {
        ASSERT_LE(entries.size(), capacity);
        for (size_t i = 0; i < entries.size(); ++i) {
            given.push_back(strdup(entries[i].c_str()));
            slots[i] = given.back();
        }
        environ = slots.data();
    }

    // Returns copies of the texts in order, and an empty list both for a null environ and for one
    // whose first slot is null.
    static std::vector<std::string> current()
    {
        std::vector<std::string> v;
        for (char **e = environ; e != nullptr && *e != nullptr; ++e) {
            v.emplace_back(*e);
        }
        return v;
    }
};

struct entry_case {
    const char *name;
    const char *given;
    const char *expected; // nullptr: the entry is gone
};

// Lets GoogleTest print the row's name when a case fails.
void PrintTo(const entry_case &c, std::ostream *os)
{
    *os << c.name;
}

class one_entry : public scrub, public testing::WithParamInterface<entry_case> {};

// Installs one entry alone, so the result is its treated form followed by what the function adds:
// LD_X gives XD_X, then path, then no_user_site.
TEST_P(one_entry, is_treated_by_its_leading_bytes)
{
    const entry_case &c = GetParam();
    install({c.given});
    scrub_environment();
    std::vector<std::string> expected;
    if (c.expected != nullptr) {
        expected.emplace_back(c.expected);
    }
    // A given PATH= entry already became the fixed one, so no second is expected. PATH without an
    // equals sign stays as it is, and there the fixed entry is added.
    if (c.expected != path) {
        expected.push_back(path);
    }
    expected.push_back(no_user_site);
    EXPECT_EQ(current(), expected);
}

// Matches stand beside near misses: LD_=1 is renamed but LD=1 is not, ENV= is replaced but
// ENVIRONMENT= is not. HOME=PYTHONLD_ shows that a pattern inside the value does not count.
INSTANTIATE_TEST_SUITE_P(
    rows, one_entry,
    testing::Values(
        entry_case{"ld_preload", "LD_PRELOAD=/tmp/x.so", "XD_PRELOAD=/tmp/x.so"},
        entry_case{"ld_library_path", "LD_LIBRARY_PATH=/tmp", "XD_LIBRARY_PATH=/tmp"},
        entry_case{"ld_bare_prefix", "LD_=1", "XD_=1"},
        entry_case{"ld_without_equals", "LD_X", "XD_X"},
        entry_case{"ld_without_underscore", "LD=1", "LD=1"},
        entry_case{"ld_lower_case", "ld_library_path=/tmp", "ld_library_path=/tmp"},
        entry_case{"ld_shorter_than_pattern", "LD", "LD"},
        entry_case{"rld", "_RLD_ROOT=/x", "XRLD_ROOT=/x"},
        entry_case{"rld_bare", "_RLD", "XRLD"},
        entry_case{"python_path", "PYTHONPATH=/tmp", "XYTHONPATH=/tmp"},
        entry_case{"python_bare_name", "PYTHON", "XYTHON"},
        entry_case{"python_no_user_site_from_user", "PYTHONNOUSERSITE=", "XYTHONNOUSERSITE="},
        entry_case{"python_shorter", "PYTHO", "PYTHO"},
        entry_case{"python_in_value", "HOME=PYTHONLD_", "HOME=PYTHONLD_"},
        entry_case{"ifs", "IFS=:", "IFS= \t\n"},
        entry_case{"ifs_empty_value", "IFS=", "IFS= \t\n"},
        entry_case{"ifs_without_equals", "IFS", "IFS"},
        entry_case{"ifs_longer_name", "IFSX=1", "IFSX=1"},
        entry_case{"cdpath", "CDPATH=/tmp", "CDPATH=."},
        entry_case{"cdpath_empty", "CDPATH=", "CDPATH=."},
        entry_case{"env", "ENV=/tmp/rc", "ENV=:"},
        entry_case{"env_longer_name", "ENVIRONMENT=x", "ENVIRONMENT=x"},
        entry_case{"openssl_conf", "OPENSSL_CONF=/tmp/evil.cnf", "XPENSSL_CONF=/tmp/evil.cnf"},
        entry_case{"openssl_modules", "OPENSSL_MODULES=/tmp", "XPENSSL_MODULES=/tmp"},
        entry_case{"openssl_without_underscore", "OPENSSLX=1", "OPENSSLX=1"},
        entry_case{"bash_function", "BASH_FUNC_ls%%=() { id; }", "XASH_FUNC_ls%%=() { id; }"},
        entry_case{"bash_func_prefix_only", "BASH_FUNCX=1", "BASH_FUNCX=1"},
        entry_case{"bash_env", "BASH_ENV=/tmp/rc", "XASH_ENV=/tmp/rc"},
        entry_case{"bash_env_longer_name", "BASH_ENVX=/tmp/rc", "BASH_ENVX=/tmp/rc"},
        entry_case{"shellopts", "SHELLOPTS=xtrace", "XHELLOPTS=xtrace"},
        entry_case{"shellopts_without_equals", "SHELLOPTS", "SHELLOPTS"},
        entry_case{"bashopts", "BASHOPTS=extdebug", "XASHOPTS=extdebug"},
        entry_case{"ps4", "PS4=$(id)", "XS4=$(id)"},
        entry_case{"ps1_untouched", "PS1=$ ", "PS1=$ "},
        entry_case{"path", "PATH=/tmp/evil", "PATH=/usr/ucb:/usr/bin:/bin:/usr/local/bin"},
        entry_case{"path_without_equals", "PATH", "PATH"},
        entry_case{"home", "HOME=/home/u", "HOME=/home/u"},
        entry_case{"empty_entry", "", ""},
        entry_case{"renamed_looking_entry", "XD_PRELOAD=1", "XD_PRELOAD=1"}),
    [](const testing::TestParamInfo<entry_case> &p) { return std::string(p.param.name); });

// Comparing pointers shows how each change was made: the renamed entry keeps its address, while a
// replaced slot holds the address of the fixed entry.
TEST_F(scrub, renames_in_place_and_replaces_by_pointing_at_the_fixed_entry)
{
    install({"LD_PRELOAD=a", "IFS=x", "TERM=vt100", "IFS=y", "CDPATH=/c", "ENV=/e", "PATH=/p"});
    // Taken before the call, because the call overwrites slots.
    const std::vector<char *> before(slots.begin(), slots.begin() + 7);
    scrub_environment();
    EXPECT_EQ(environ[0], before[0]);
    EXPECT_STREQ(environ[0], "XD_PRELOAD=a");
    EXPECT_EQ(environ[1], ifs_entry);
    EXPECT_EQ(environ[2], before[2]);
    EXPECT_EQ(environ[3], ifs_entry);
    EXPECT_EQ(environ[4], cdpath_entry);
    EXPECT_EQ(environ[5], env_entry);
    EXPECT_EQ(environ[6], path_entry);
    // Seven entries were given and PATH was among them, so just this one is added, at index 7, and
    // the null pointer follows.
    EXPECT_EQ(environ[7], no_user_site_entry);
    EXPECT_EQ(environ[8], nullptr);
    // What the replaced slots pointed at is left as it was.
    EXPECT_STREQ(before[1], "IFS=x");
    EXPECT_STREQ(before[3], "IFS=y");
}

// Both PATH entries must change, since programs differ in which of two entries of one name they
// use.
TEST_F(scrub, every_user_path_gives_way_to_the_fixed_one)
{
    install({"PATH=/first", "HOME=/h", "PATH=/second"});
    scrub_environment();
    EXPECT_THAT(current(), testing::ElementsAre(path, "HOME=/h", path, no_user_site));
    EXPECT_EQ(environ[0], path_entry);
    EXPECT_EQ(environ[2], path_entry);
}

TEST_F(scrub, empty_environment_gets_path_and_no_user_site)
{
    install({});
    scrub_environment();
    EXPECT_THAT(current(), testing::ElementsAre(path, no_user_site));
}

// A null environ, as clearenv leaves it, must not be read through, and the fixed entries must
// still be added.
TEST_F(scrub, absent_environment_is_taken_for_an_empty_one)
{
    environ = nullptr;
    scrub_environment();
    EXPECT_THAT(current(), testing::ElementsAre(path, no_user_site));
}

TEST_F(scrub, untouched_entries_keep_their_order_and_pointers)
{
    install({"HOME=/h", "LD_X=1", "TERM=t", "DISPLAY=:0", "PYTHONHOME=/p", "LANG=C"});
    const std::vector<char *> before(slots.begin(), slots.begin() + 6);
    scrub_environment();
    EXPECT_THAT(current(), testing::ElementsAre("HOME=/h", "XD_X=1", "TERM=t", "DISPLAY=:0", "XYTHONHOME=/p",
                                                "LANG=C", path, no_user_site));
    // The renamed entries at 1 and 4 are compared too: their bytes change but not their addresses.
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(environ[i], before[i]) << i;
    }
}

} // namespace
