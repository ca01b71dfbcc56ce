// The built launcher, run as a separate process with exact argument vectors
// and environments, against a probe or a small script at its script path.
#include "harness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

const std::string advice = "The script should be owned by root,\nand shouldn't be writeable by anyone.\n";

std::string wrong_owner(const std::string &name)
{
    return name + ": " + script + " has the wrong owner\n" + advice;
}

std::string writable(const std::string &name)
{
    return name + ": " + script + " is writable by group or others\n" + advice;
}

std::string exec_failed(const std::string &name)
{
    return name + ": could not execute the script\n";
}

class launcher : public testing::Test {
protected:
    std::string reachable; // a copy of the launcher that another user can run
    std::string scratch;   // a directory of the test's own, removed after it

    void SetUp() override { prepare_script_dir(); }
    void TearDown() override
    {
        remove_installation(reachable);
        if (!scratch.empty()) {
            std::filesystem::remove_all(scratch);
        }
        chmod(script_dir().c_str(), 0755);
        remove_script_dir();
    }

    // Runs o as the test user, through a copy of the launcher that the user
    // can reach: the build tree may sit in a private home.
    run_options as_other_user(run_options o)
    {
        std::string why;
        if (reachable.empty()) {
            reachable = install_launcher(std::nullopt, why);
        }
        EXPECT_FALSE(reachable.empty()) << why;
        o.program = reachable;
        o.uid = test_user;
        o.gid = test_user_group;
        return o;
    }

    static probe_report started(const run_result &r)
    {
        EXPECT_TRUE(r.exited_with(0)) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, "");
        const std::optional<probe_report> report = parse_report(r.report);
        EXPECT_TRUE(report.has_value()) << "the probe did not report";
        return report.value_or(probe_report{});
    }

    static void refused(const run_result &r, const std::string &err)
    {
        EXPECT_TRUE(r.exited_with(1)) << "status " << r.status;
        EXPECT_EQ(r.err, err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.report, "") << "the script ran";
    }
};

TEST_F(launcher, hands_the_script_its_arguments_and_a_scrubbed_environment)
{
    copy_to_script(PROBE_PATH, 0755);
    const std::vector<std::string> args{"dorvane", "-v", "--", "", "two words", "line\nbreak", "\xff\xfe", "-"};
    const run_result r = run({.argv = args,
                              .env = {"HOME=/home/u", "NOEQUALS", "LD_LIBRARY_PATH=/nonexistent", "IFS=:", "TERM=xterm",
                                      "PATH=/tmp/evil", "PYTHONPATH=/tmp", "CDPATH=/tmp", "ENV=/tmp/rc", "=odd",
                                      "IFS", "OPENSSL_CONF=/tmp/c", "LANG=C.UTF-8"}});
    const probe_report p = started(r);
    EXPECT_EQ(p.argv, args);
    EXPECT_THAT(p.env, ElementsAreArray(then_added({"HOME=/home/u", "NOEQUALS", "XD_LIBRARY_PATH=/nonexistent", "IFS= \t\n", "TERM=xterm", fixed_path,
                                   "XYTHONPATH=/tmp", "XDPATH=/tmp", "XNV=/tmp/rc", "=odd", "IFS", "XPENSSL_CONF=/tmp/c",
                                   "LANG=C.UTF-8"})));
    EXPECT_EQ(p.uids, id_triple(getuid(), geteuid(), geteuid()));
}

// Built with the allow-list, the launcher gives the script only the names it
// keeps and the fixed entries, and is otherwise the same launch.
TEST_F(launcher, allow_list_build_keeps_only_what_it_names)
{
    copy_to_script(PROBE_PATH, 0755);
    const std::vector<std::string> args{"-dorvane", "-v", "", "two words"};
    const run_result r = run({.program = ALLOW_LIST_LAUNCHER_PATH,
                              .argv = args,
                              .env = {"HOME=/home/u", "NOEQUALS", "LD_LIBRARY_PATH=/nonexistent", "IFS=:", "TERM=xterm",
                                      "PATH=/tmp/evil", "PYTHONPATH=/tmp", "=odd", "TERM", "LANG=C.UTF-8",
                                      "LC_ALL=../x", "TZ=/tmp/zone", "TZ=Europe/Paris", "DISPLAY=:0", "EDITOR=vi",
                                      "LESSSECURE=0", "USER=u", "LOGNAME=u", "COLUMNS=80", "LINES=24", "SHELL=/bin/sh"},
                              .umask = 022});
    const probe_report p = started(r);
    EXPECT_THAT(p.argv, ElementsAre("dorvane", "-v", "", "two words"));
    EXPECT_THAT(p.env, ElementsAreArray(then_added({"HOME=/home/u", "TERM=xterm", "LANG=C.UTF-8", "TZ=Europe/Paris", "DISPLAY=:0",
                                   "USER=u", "LOGNAME=u", "COLUMNS=80", "LINES=24"})));
    EXPECT_EQ(p.umask, std::to_string(077));
    // The refusals are the rule build's, word for word.
    copy_to_script(PROBE_PATH, 0775);
    refused(run({.program = ALLOW_LIST_LAUNCHER_PATH, .argv = {"-dorvane"}, .env = {"LD_X=x"}}),
            std::string("-dorvane: ") + TEST_SCRIPT_PATH + " is writable by group or others\n"
            "The script should be owned by root,\nand shouldn't be writeable by anyone.\n");
}

// The shells a script starts see neither the caller's CDPATH and ENV nor a
// value of the launcher's: with CDPATH=. cd prints the directory it found,
// and ENV=: names a file in the working directory.
TEST_F(launcher, shells_the_script_starts_take_no_cd_path_or_start_up_file)
{
    write_script("#!/bin/sh\n"
                 "printf '[%s]\\n' \"$(cd sub && pwd)\"\n"
                 "sh -i -c true 2>/dev/null\n",
                 0755);
    scratch = make_temp_dir("dorvane-shell", getuid());
    const std::string &dir = scratch;
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
    for (const char *start_up_file : {":", "rc"}) {
        write_file(dir + "/" + start_up_file, "echo sourced\n", 0644);
    }
    const std::vector<std::vector<std::string>> cases{
        {},
        {"CDPATH=", "ENV="},
        {"CDPATH=.", "ENV=:"},
        {"CDPATH=/tmp:.", "ENV=rc"},
    };
    for (const std::vector<std::string> &env : cases) {
        const run_result r = run({.env = env, .cwd = dir});
        EXPECT_TRUE(r.exited_with(0)) << r.err;
        EXPECT_EQ(r.out, "[" + dir + "/sub]\n") << testing::PrintToString(env);
    }
}

TEST_F(launcher, empty_environment_reaches_the_script_as_the_fixed_entries)
{
    copy_to_script(PROBE_PATH, 0755);
    EXPECT_THAT(started(run({})).env, ElementsAreArray(then_added({})));
}

TEST_F(launcher, every_user_path_is_replaced)
{
    copy_to_script(PROBE_PATH, 0755);
    const run_result r = run({.env = {"PATH=/a", "X=1", "PATH=/b"}});
    EXPECT_THAT(started(r).env, ElementsAreArray(then_added({fixed_path, "X=1", fixed_path})));
}

TEST_F(launcher, script_starts_with_mask_077_whatever_the_callers)
{
    copy_to_script(PROBE_PATH, 0755);
    for (const mode_t mask : {0000U, 0022U, 0777U, 0070U}) {
        EXPECT_EQ(started(run({.umask = mask})).umask, std::to_string(077)) << "caller's mask " << mask;
    }
}

TEST_F(launcher, leading_dashes_leave_argument_zero)
{
    copy_to_script(PROBE_PATH, 0755);
    const std::vector<std::pair<std::string, std::string>> cases{
        {"-dorvane", "dorvane"}, {"---dorvane", "dorvane"}, {"--", ""},       {"-a-b-", "a-b-"},
        {"dorvane", "dorvane"},  {"", ""},                  {"-/bin/x", "/bin/x"}};
    for (const auto &[given, expected] : cases) {
        const probe_report p = started(run({.argv = {given, "-rest"}}));
        EXPECT_THAT(p.argv, ElementsAre(expected, "-rest")) << "invoked as '" << given << "'";
    }
}

TEST_F(launcher, empty_argument_vector_gets_the_kernels_empty_name)
{
    copy_to_script(PROBE_PATH, 0755);
    EXPECT_THAT(started(run({.argv_null = true})).argv, ElementsAre(""));
}

TEST_F(launcher, symbolic_link_is_judged_and_run_by_its_target)
{
    const std::string target = script_dir() + "/target";
    copy_file(PROBE_PATH, target, 0755);
    ASSERT_EQ(symlink("target", script.c_str()), 0);
    EXPECT_THAT(started(run({.argv = {"dorvane", "x"}})).argv, ElementsAre("dorvane", "x"));
    ASSERT_EQ(chmod(target.c_str(), 0757), 0);
    refused(run({}), writable("dorvane"));
    unlink(target.c_str());
}

TEST_F(launcher, shell_script_runs_through_its_interpreter_line_and_keeps_its_status)
{
    write_script("#!/bin/sh\nprintf '%s|' \"$0\" \"$@\"\nexit 42\n", 0755);
    const run_result r = run({.argv = {"dorvane", "a", "-b", ""}});
    EXPECT_TRUE(r.exited_with(42)) << r.status;
    EXPECT_EQ(r.out, script + "|a|-b||");
    EXPECT_EQ(r.err, "");
}

TEST_F(launcher, failed_group_change_is_reported_and_passed_over)
{
    if (!seccomp_supported()) {
        GTEST_SKIP() << "no seccomp filter for this processor in the test harness";
    }
    copy_to_script(PROBE_PATH, 0755);
    const run_result r = run({.argv = {"dorvane", "a"}, .block_setregid = true});
    EXPECT_TRUE(r.exited_with(0));
    EXPECT_EQ(r.err, "setregid: Operation not permitted\n");
    const std::optional<probe_report> p = parse_report(r.report);
    ASSERT_TRUE(p.has_value());
    EXPECT_THAT(p->argv, ElementsAre("dorvane", "a"));
}

TEST_F(launcher, script_owned_by_the_effective_user_is_accepted)
{
    copy_to_script(PROBE_PATH, 0755);
    if (!is_root()) {
        // The script is ours, and we are not root.
        EXPECT_EQ(started(run({})).uids, id_triple(getuid(), geteuid(), geteuid()));
        return;
    }
    if (const std::string why = other_user_obstacle(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    chown_script(test_user);
    const probe_report p = started(run(as_other_user({})));
    EXPECT_EQ(p.uids, id_triple(test_user, test_user, test_user));
}

// A 32-bit stat cannot hold such a time, and would fail with EOVERFLOW.
TEST_F(launcher, script_dated_after_2038_starts)
{
    copy_to_script(PROBE_PATH, 0755);
    const timespec in_2040{2'208'988'800, 0};
    const std::array<timespec, 2> times{in_2040, in_2040};
    ASSERT_EQ(utimensat(AT_FDCWD, script.c_str(), times.data(), 0), 0);
    EXPECT_THAT(started(run({.argv = {"dorvane", "x"}})).argv, ElementsAre("dorvane", "x"));
}

TEST_F(launcher, owner_test_takes_the_effective_user_not_the_real_one)
{
    if (const std::string why = other_user_obstacle(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    copy_to_script(PROBE_PATH, 0755);
    run_options o = as_other_user({});
    o.euid = other_user;
    chown_script(other_user);
    EXPECT_EQ(started(run(o)).uids, id_triple(test_user, other_user, other_user));
    chown_script(test_user);
    refused(run(o), wrong_owner("dorvane"));
}

struct refusal_case {
    const char *name;
    std::function<void()> setup;
    std::string argv0;
    std::function<std::string(const std::string &)> expected;
    bool needs_root = false;
    bool as_other_user = false; // run as an unprivileged user when root
};

void PrintTo(const refusal_case &c, std::ostream *os)
{
    *os << c.name;
}

std::string stat_error(const char *text)
{
    return std::string("stat: ") + text + "\n";
}

const std::vector<refusal_case> refusals{
    {"missing_script", [] {}, "dorvane", [](auto &) { return stat_error("No such file or directory"); }},
    {"dangling_link", [] { symlink("nowhere", script.c_str()); }, "dorvane",
     [](auto &) { return stat_error("No such file or directory"); }},
    {"link_loop", [] { symlink("script", script.c_str()); }, "dorvane",
     [](auto &) { return stat_error("Too many levels of symbolic links"); }},
    {"unsearchable_directory",
     [] {
         copy_to_script(PROBE_PATH, 0755);
         chmod(script_dir().c_str(), 0);
     },
     "dorvane", [](auto &) { return stat_error("Permission denied"); }, false, true},
    {"group_writable", [] { copy_to_script(PROBE_PATH, 0775); }, "dorvane", writable},
    {"others_writable", [] { copy_to_script(PROBE_PATH, 0757); }, "dorvane", writable},
    {"writable_name_keeps_its_dashes", [] { copy_to_script(PROBE_PATH, 0777); }, "--dorvane", writable},
    {"writable_link_target",
     [] {
         copy_file(PROBE_PATH, script_dir() + "/target", 0777);
         symlink("target", script.c_str());
     },
     "dorvane", writable},
    {"wrong_owner",
     [] {
         copy_to_script(PROBE_PATH, 0755);
         chown_script(other_user);
     },
     "dorvane", wrong_owner, true},
    {"wrong_owner_and_writable_reports_the_owner",
     [] {
         copy_to_script(PROBE_PATH, 0777);
         chown_script(other_user);
     },
     "dorvane", wrong_owner, true},
    {"wrong_owner_name_keeps_its_dashes",
     [] {
         copy_to_script(PROBE_PATH, 0755);
         chown_script(other_user);
     },
     "-dorvane", wrong_owner, true},
    {"wrong_owner_of_link_target",
     [] {
         const std::string target = script_dir() + "/target";
         copy_file(PROBE_PATH, target, 0755);
         lchown(target.c_str(), other_user, static_cast<gid_t>(-1));
         symlink("target", script.c_str());
     },
     "dorvane", wrong_owner, true},
};

class refusal : public launcher, public testing::WithParamInterface<refusal_case> {};

TEST_P(refusal, writes_its_lines_and_exits_1_before_any_change)
{
    const refusal_case &c = GetParam();
    if (c.needs_root && !is_root()) {
        GTEST_SKIP() << "needs root, to give the script another owner";
    }
    if (const std::string why = other_user_obstacle(); c.as_other_user && is_root() && !why.empty()) {
        GTEST_SKIP() << why;
    }
    c.setup();
    run_options o{.argv = {c.argv0, "arg"}, .env = {"LD_LIBRARY_PATH=/nonexistent", "PATH=/p"}};
    if (c.as_other_user && is_root()) {
        o = as_other_user(o);
    }
    if (seccomp_supported()) {
        // A group change attempted before the refusal would add its line.
        o.block_setregid = true;
    }
    refused(run(o), c.expected(c.argv0));
#ifndef DORVANE_SANITIZED
    if (seccomp_supported()) {
        // The script is judged before the steps that change the process, so
        // their failures must not show.
        o.block_limits = true;
        o.block_signals = true;
        refused(run(o), c.expected(c.argv0));
    }
#endif
    unlink((script_dir() + "/target").c_str());
}

INSTANTIATE_TEST_SUITE_P(cases, refusal, testing::ValuesIn(refusals),
                         [](const testing::TestParamInfo<refusal_case> &p) { return std::string(p.param.name); });

struct exec_case {
    const char *name;
    std::function<void()> setup;
    std::string argv0;
    std::string shown;
};

void PrintTo(const exec_case &c, std::ostream *os)
{
    *os << c.name;
}

const std::vector<exec_case> exec_failures{
    {"no_interpreter_line", [] { write_script("echo hello\n", 0755); }, "dorvane", "dorvane"},
    {"missing_interpreter", [] { write_script("#!/nonexistent/python3\nprint(1)\n", 0755); }, "dorvane", "dorvane"},
    {"dos_line_end_after_the_interpreter", [] { write_script("#!/bin/sh\r\nexit 0\r\n", 0755); }, "dorvane", "dorvane"},
    {"not_executable", [] { copy_to_script(PROBE_PATH, 0644); }, "dorvane", "dorvane"},
    {"directory", [] { mkdir(script.c_str(), 0755); }, "dorvane", "dorvane"},
    {"message_shows_the_stripped_name", [] { write_script("", 0755); }, "--dorvane", "dorvane"},
    {"name_of_dashes_only_leaves_a_bare_colon", [] { write_script("", 0755); }, "--", ""},
};

class exec_failure : public launcher, public testing::WithParamInterface<exec_case> {};

TEST_P(exec_failure, writes_one_line_without_system_text_and_exits_1)
{
    const exec_case &c = GetParam();
    c.setup();
    refused(run({.argv = {c.argv0}}), exec_failed(c.shown));
}

INSTANTIATE_TEST_SUITE_P(cases, exec_failure, testing::ValuesIn(exec_failures),
                         [](const testing::TestParamInfo<exec_case> &p) { return std::string(p.param.name); });

// After an option, the carriage return of a DOS line end reaches Python,
// which stops: the manual's table names its message.
TEST_F(launcher, dos_line_end_after_an_option_stops_python_not_the_launcher)
{
    if (access("/usr/bin/python3", X_OK) != 0) {
        GTEST_SKIP() << "needs /usr/bin/python3";
    }
    write_script("#!/usr/bin/python3 -I\r\nprint(1)\r\n", 0755);
    const run_result r = run({});
    EXPECT_TRUE(r.exited_with(2)) << "status " << r.status;
    EXPECT_EQ(r.err.rfind("Unknown option: -\r\n", 0), 0U) << r.err;
    EXPECT_EQ(r.out, "");
}

// The fixed entries make the script's environment larger than the one the
// launcher was started with; at the kernel's limit only the script's exec
// fails.
TEST_F(launcher, environment_that_outgrows_the_limit_is_an_exec_failure)
{
    copy_to_script(PROBE_PATH, 0755);
    const std::string link = script_dir() + "/l";
    ASSERT_EQ(symlink(LAUNCHER_PATH, link.c_str()), 0);
    constexpr rlim_t stack = 512UL * 1024;
    const auto attempt = [&](size_t size) {
        return run({.program = link, .env = {"FILL=" + std::string(size, 'x')}, .limits = {{RLIMIT_STACK, {stack, stack}}}});
    };
    const auto launcher_started = [](const run_result &r) { return r.err.rfind("harness: execve", 0) != 0; };
    size_t low = 0;
    size_t high = 256 * 1024;
    ASSERT_TRUE(launcher_started(attempt(low)));
    ASSERT_FALSE(launcher_started(attempt(high)));
    while (high - low > 1) {
        const size_t middle = (low + high) / 2;
        (launcher_started(attempt(middle)) ? low : high) = middle;
    }
    refused(attempt(low), exec_failed("dorvane"));
    unlink(link.c_str());
}

} // namespace

namespace {

TEST_F(launcher, ordinary_session_reaches_the_script_as_given)
{
    copy_to_script(PROBE_PATH, 0755);
    const std::vector<std::string> session{
        "HOME=/home/u",    "TERM=xterm-256color", "TZ=Europe/Paris",  "LANGUAGE=fr:en",
        "LC_ALL=C.UTF-8",  "LANG=fr_FR.UTF-8",    "USER=u",           "http_proxy=http://proxy:3128",
        "TZ=:/etc/localtime", "DISPLAY=:0", "CAF\xc3\x89=1"};
    EXPECT_EQ(started(run({.env = session})).env, then_added(session));
}

// The runs can be given no hard limit above the one this process may reach.
TEST_F(launcher, script_gets_a_core_limit_it_cannot_raise)
{
    copy_to_script(PROBE_PATH, 0755);
    const rlim_t hard = raise_core_limit();
    EXPECT_EQ(started(run({.limits = {{RLIMIT_CORE, {0, 0}}}})).core, "0 0") << "a hard limit of 0 is kept";
    if (hard == 0) {
        GTEST_SKIP() << "the hard core limit here is 0 and this process cannot raise it (sudo sets 0 for its "
                        "command), so only its being kept is shown, not the limit of 1";
    }
    struct limit_case {
        const char *name;
        rlimit given;
    };
    const std::vector<limit_case> cases{
        {"as high as it goes", {hard, hard}},
        {"soft 0, hard as high as it goes", {0, hard}},
    };
    for (const limit_case &c : cases) {
        EXPECT_EQ(started(run({.limits = {{RLIMIT_CORE, c.given}}})).core, "1 1") << c.name;
    }
}

TEST_F(launcher, ignored_child_signal_is_restored_and_the_rest_kept)
{
    copy_to_script(PROBE_PATH, 0755);
    const probe_report p = started(run({.ignored_signals = {SIGHUP, SIGCHLD, SIGPIPE}, .blocked_signals = {SIGINT, SIGCHLD}}));
    EXPECT_EQ(p.ignored, std::to_string(SIGHUP) + "," + std::to_string(SIGPIPE));
    EXPECT_EQ(p.blocked, std::to_string(SIGINT) + "," + std::to_string(SIGCHLD));
}

// Neither call fails in practice; a seccomp filter makes them. Both refusals
// come before the group change. Not under the sanitizers, whose run-time
// libraries need these calls to start.
#ifndef DORVANE_SANITIZED
TEST_F(launcher, core_limit_or_child_signal_that_cannot_be_set_stops_the_launch)
{
    if (!seccomp_supported()) {
        GTEST_SKIP() << "no seccomp filter for this processor in the test harness";
    }
    copy_to_script(PROBE_PATH, 0755);
    refused(run({.block_setregid = true, .block_limits = true}), "getrlimit: Operation not permitted\n");
    refused(run({.block_setregid = true, .block_limit_setting = true}), "setrlimit: Operation not permitted\n");
    refused(run({.block_setregid = true, .block_signals = true}), "signal: Operation not permitted\n");
    // The limit comes first: when both steps would fail, only its refusal shows.
    refused(run({.block_setregid = true, .block_limits = true, .block_signals = true}),
            "getrlimit: Operation not permitted\n");
    refused(run({.block_setregid = true, .block_limit_setting = true, .block_signals = true}),
            "setrlimit: Operation not permitted\n");
}
#endif

// With no PATH to take the fixed entry's place, putenv must grow the
// environment; a data limit below the size of the pointer array stops it.
// Not under the sanitizers, whose run-time libraries do not load under a
// small data limit.
#ifndef DORVANE_SANITIZED
TEST_F(launcher, fixed_entries_that_cannot_be_added_stop_the_launch)
{
    copy_to_script(PROBE_PATH, 0755);
    constexpr size_t entries = 200'000;
    constexpr rlim_t data = entries * sizeof(char *) / 2;
    const std::vector<std::string> empties(entries);
    run_options o{.argv = {"-dorvane"}, .env = empties, .limits = {{RLIMIT_DATA, {data, data}}}};
    // This one refusal comes after the group change, which the filter shows.
    if (seccomp_supported()) {
        o.block_setregid = true;
    }
    const std::string group_change = seccomp_supported() ? "setregid: Operation not permitted\n" : "";
    refused(run(o), group_change + "-dorvane: could not add PATH, PYTHONNOUSERSITE, LESSSECURE, SYSTEMD_PAGERSECURE, "
                                   "VISUAL, PERL5OPT and DBUS_SESSION_BUS_ADDRESS to the environment\n");
    // The same environment with room to grow starts the script.
    o.limits.clear();
    o.block_setregid = false;
    EXPECT_EQ(started(run(o)).env.size(), entries + added_entries.size()) << "the empty entries and the added ones";
}
#endif

} // namespace
