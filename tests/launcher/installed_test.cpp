// A copy of the launcher installed set-group-ID to a test group, run by an
// unprivileged user: what that user can and cannot make it do.
#include "installed.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;

const std::string both_groups = id_triple(test_launcher_group, test_launcher_group, test_launcher_group);

TEST_F(installed, script_runs_with_the_launchers_group_as_real_and_effective_group)
{
    copy_to_script(PROBE_PATH, 0755);
    const run_result r = run(as_user({.argv = {"dorvane", "-x"}, .env = {"HOME=/h"}}));
    EXPECT_TRUE(r.exited_with(0));
    EXPECT_EQ(r.err, "");
    const std::optional<probe_report> p = parse_report(r.report);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->gids, both_groups);
    EXPECT_EQ(p->uids, id_triple(test_user, test_user, test_user));
    // Real and effective ids are equal, so the script's start is not a
    // privileged one: hence the rules for what the caller may pass on.
    EXPECT_EQ(p->secure, "0");
    EXPECT_THAT(p->argv, ElementsAre("dorvane", "-x"));
    EXPECT_THAT(p->env, ElementsAreArray(then_added({"HOME=/h"})));
}

TEST_F(installed, refusals_come_before_any_group_change)
{
    if (!seccomp_supported()) {
        GTEST_SKIP() << "no seccomp filter for this processor in the test harness";
    }
    const std::string advice = "The script should be owned by root,\nand shouldn't be writeable by anyone.\n";
    struct refusal {
        const char *name;
        mode_t mode; // 0: no script at all
        uid_t owner;
        std::string err;
    };
    const std::vector<refusal> refusals{
        {"missing", 0, 0, "stat: No such file or directory\n"},
        {"writable", 0775, 0, "dorvane: " + script + " is writable by group or others\n" + advice},
        {"wrong owner", 0755, other_user, "dorvane: " + script + " has the wrong owner\n" + advice},
    };
    for (const refusal &c : refusals) {
        remove_script();
        if (c.mode != 0) {
            copy_to_script(PROBE_PATH, c.mode);
            chown_script(c.owner);
        }
        const run_result r = run(as_user({.block_setregid = true}));
        EXPECT_TRUE(r.exited_with(1)) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
    }
}

TEST_F(installed, failed_group_change_is_reported_and_the_script_still_runs)
{
    if (!seccomp_supported()) {
        GTEST_SKIP() << "no seccomp filter for this processor in the test harness";
    }
    copy_to_script(PROBE_PATH, 0755);
    const run_result r = run(as_user({.block_setregid = true}));
    EXPECT_TRUE(r.exited_with(0));
    EXPECT_EQ(r.err, "setregid: Operation not permitted\n");
    const std::optional<probe_report> p = parse_report(r.report);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->gids, id_triple(test_user_group, test_launcher_group, test_launcher_group));
    // With the groups still apart, the kernel marks the script's start as
    // privileged itself.
    EXPECT_EQ(p->secure, "1");
}

TEST_F(installed, c_library_drops_its_own_unsafe_variables_first)
{
    copy_to_script(PROBE_PATH, 0755);
    const run_result r = run(as_user(
        {.env = {"GCONV_PATH=/tmp/g", "HOME=/h", "LOCPATH=/tmp/l", "LD_LIBRARY_PATH=/tmp", "NLSPATH=/tmp/n",
                 "LD_BIND_NOW=1", "TMPDIR=/tmp/t", "GLIBC_TUNABLES=glibc.malloc.check=3", "LD_PRELOAD=/tmp/x.so"}}));
    EXPECT_TRUE(r.exited_with(0)) << r.err;
    EXPECT_EQ(r.err, "");
    const std::optional<probe_report> p = parse_report(r.report);
    ASSERT_TRUE(p.has_value());
    if (c_library_version() < std::make_pair(2, 39)) {
        // Tunables it keeps in place, emptied of those not safe for such a
        // start, for children that are not set-ID; the script is such a
        // child, but privileged, so the launcher renames them.
        EXPECT_THAT(p->env, ElementsAreArray(then_added({"HOME=/h", "XD_BIND_NOW=1", "XLIBC_TUNABLES="})));
    } else {
        // From 2.39 it removes the tunables, LD_BIND_NOW and the allocator's
        // settings too.
        EXPECT_THAT(p->env, ElementsAreArray(then_added({"HOME=/h"})));
    }
}

TEST_F(installed, closed_standard_descriptors_are_open_when_the_script_starts)
{
    copy_to_script(PROBE_PATH, 0755);
    const run_result r = run(as_user({.close_standard_fds = true}));
    EXPECT_TRUE(r.exited_with(0));
    const std::optional<probe_report> p = parse_report(r.report);
    ASSERT_TRUE(p.has_value());
    EXPECT_THAT(p->fds, ElementsAre("/dev/full w", "/dev/null r", "/dev/null r"));
    // So a file the script opens cannot be taken for its standard output.
    EXPECT_EQ(p->opened, "4");

    remove_script();
    EXPECT_TRUE(run(as_user({.close_standard_fds = true})).exited_with(1));
}

// A core file of the script holds what the script read with the group's
// rights, and belongs to the user.
TEST_F(installed, script_killed_by_a_signal_leaves_no_core_file)
{
    const std::string pattern = read_file("/proc/sys/kernel/core_pattern");
    if (pattern.empty() || pattern[0] == '|') {
        GTEST_SKIP() << "core_pattern is a pipe to a handler here (" << pattern
                     << "), and the tests do not change it: the launcher's limit of 1 is the kernel's mark for no core "
                        "to a handler";
    }
    if (pattern[0] == '/') {
        GTEST_SKIP() << "core_pattern names a directory of its own here (" << pattern << "), not the working directory";
    }
    if (const rlim_t hard = raise_core_limit(); hard != RLIM_INFINITY) {
        GTEST_SKIP() << "the hard core limit here is " << hard
                     << " and this process cannot raise it (sudo sets 0 for its command), so a plain start leaves no "
                        "core file to compare with";
    }
    scratch = make_temp_dir("dorvane-core", test_user);
    const std::string &dir = scratch;
    const std::string secret = dir + "/secret";
    write_file(secret, "dorvane-group-only-data\n", 0640);
    ASSERT_EQ(chown(secret.c_str(), 0, test_launcher_group), 0);
    const std::string work = dir + "/work";
    const auto empty_working_directory = [&] {
        std::filesystem::remove_all(work);
        return mkdir(work.c_str(), 0755) == 0 && chown(work.c_str(), test_user, test_user_group) == 0;
    };
    ASSERT_TRUE(empty_working_directory());
    write_script("#!/usr/bin/python3\n"
                 "import os\n"
                 "data = open(os.environ['SECRET']).read() * 1000\n"
                 "os.abort()\n",
                 0755);
    const auto cores = [&] {
        std::vector<std::string> found;
        for (const auto &entry : std::filesystem::directory_iterator(work)) {
            found.push_back(read_file(entry.path()));
        }
        return found;
    };
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    const std::vector<std::string> env{"SECRET=" + secret};

    run({.program = script,
         .argv = {script},
         .env = env,
         .uid = test_user,
         .gid = test_launcher_group,
         .limits = {{RLIMIT_CORE, unlimited}},
         .cwd = work});
    const std::vector<std::string> direct = cores();
    ASSERT_EQ(direct.size(), 1U) << "no core file for a plain start here, so this test shows nothing";
    ASSERT_THAT(direct[0], HasSubstr("dorvane-group-only-data"));
    ASSERT_TRUE(empty_working_directory());

    const run_result r = run(as_user({.env = env, .limits = {{RLIMIT_CORE, unlimited}}, .cwd = work}));
    EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == SIGABRT) << r.status << r.err;
    EXPECT_FALSE(WCOREDUMP(r.status));
    EXPECT_THAT(cores(), testing::IsEmpty());
}

} // namespace
