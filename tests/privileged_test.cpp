// A copy of the launcher installed set-group-ID to a test group, run by an
// unprivileged user: what that user can and cannot make it do.
#include "harness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

const std::string path = "PATH=/usr/ucb:/usr/bin:/bin:/usr/local/bin";
const std::string no_user_site = "PYTHONNOUSERSITE=1";
// The id triple after a successful group change. exec copies the effective group to the saved one,
// so all three are the launcher's group.
const std::string both_groups = id_triple(test_launcher_group, test_launcher_group, test_launcher_group);

class installed : public testing::Test {
protected:
    std::string launcher;

    void SetUp() override
    {
        std::string why;
        launcher = install_launcher(test_launcher_group, why);
        // A skip returns from SetUp at once, so the script directory is not prepared, and
        // GoogleTest leaves out the test body.
        if (launcher.empty()) {
            GTEST_SKIP() << why;
        }
        prepare_script_dir();
    }

    void TearDown() override
    {
        remove_installation(launcher);
        remove_script_dir();
    }

    // Overwrites the program and the ids and keeps the other options. The run starts in the test
    // user's own group, so an effective group of 64703 in the script can only come from the
    // set-group-ID bit on the launcher.
    run_options as_user(run_options o) const
    {
        o.program = launcher;
        o.uid = test_user;
        o.gid = test_user_group;
        return o;
    }
};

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
    EXPECT_THAT(p->env, ElementsAre("HOME=/h", path, no_user_site));
}

TEST_F(installed, refusals_come_before_any_group_change)
{
    if (!seccomp_supported()) {
        GTEST_SKIP() << "no seccomp filter for this processor in the test harness";
    }
    const std::string advice = "The script should be owned by root,\nand shouldn't be writeable by anyone.\n";
    // Unlike the refusal rows for the plain launcher, these run with the set-group-ID bit in
    // force, where a group change made too early would matter.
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
        // The rows share one script path, so what the previous row left must go first. For the
        // "missing" row this is the whole preparation.
        remove_script();
        if (c.mode != 0) {
            copy_to_script(PROBE_PATH, c.mode);
            chown_script(c.owner);
        }
        // setregid is made to fail, so an attempt before the refusal would put its own line on
        // standard error and break the exact comparison below.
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
    // The real group stays 64702 while the effective and saved groups are 64703: what the
    // set-group-ID bit gives when setregid has no effect.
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
    // Tunables it keeps in place, emptied of those not safe for such a start,
    // for children that are not set-ID; the script is such a child, but
    // privileged, so the launcher renames them.
    EXPECT_THAT(p->env, ElementsAre("HOME=/h", "XD_BIND_NOW=1", "XLIBC_TUNABLES=", path, no_user_site));
}

TEST_F(installed, closed_standard_descriptors_are_open_when_the_script_starts)
{
    copy_to_script(PROBE_PATH, 0755);
    const run_result r = run(as_user({.close_standard_fds = true}));
    EXPECT_TRUE(r.exited_with(0));
    const std::optional<probe_report> p = parse_report(r.report);
    ASSERT_TRUE(p.has_value());
    // The C library fills closed descriptors for a set-ID start. Each is opened the wrong way
    // round for its use, 0 for writing only and 1 and 2 for reading only, so reading input or
    // writing output fails instead of touching another file. The probe's report takes descriptor
    // 3, which makes 4 the next one free.
    EXPECT_THAT(p->fds, ElementsAre("/dev/full w", "/dev/null r", "/dev/null r"));
    // So a file the script opens cannot be taken for its standard output.
    EXPECT_EQ(p->opened, "4");

    remove_script();
    // With the script gone the launcher has an error to report, but its descriptor 2 is open for
    // reading only. The message is lost and the exit status must still be 1.
    EXPECT_TRUE(run(as_user({.close_standard_fds = true})).exited_with(1));
}

// Each row hands the script a lever. Started directly by the user with the
// launcher's group as real and effective group, the state the launcher
// leaves, and with the entry as given, the script runs the user's code with
// that group: that is what the launcher's rules are for. Through the
// launcher the code must not run at all.
struct attack {
    const char *name;
    std::vector<std::string> env; // @ stands for the attacker's directory
    const char *tag;              // what the user's code writes when it runs
    bool env_interpreter_line = false;
};

void PrintTo(const attack &a, std::ostream *os)
{
    *os << a.name;
}

const std::vector<attack> attacks{
    {"user_site_customize", {"HOME=@/home"}, "usercustomize"},
    {"user_site_pth_file", {"HOME=@/home_pth"}, "pth"},
    {"openssl_provider_module", {"OPENSSL_CONF=@/openssl.cnf"}, "module"},
    {"ld_preload_into_the_interpreter", {"LD_PRELOAD=@/marker.so"}, "module"},
    {"bash_env", {"BASH_ENV=@/bash_env"}, "bash_env"},
    {"bash_exported_function", {"BASH_FUNC_ls%%=() { printf 'function %s\\n' \"$(id -g)\" >> \"$MARKER\"; }"},
     "function"},
    {"shellopts_xtrace_with_ps4", {"SHELLOPTS=xtrace", "PS4=$(printf 'ps4 %s\\n' \"$(id -g)\" >> \"$MARKER\")"}, "ps4"},
    {"path_hijack_of_env_interpreter_line", {"PATH=@/bin:/usr/bin:/bin"}, "path", true},
};

class attacked : public installed, public testing::WithParamInterface<attack> {
protected:
    std::string dir;

    void SetUp() override
    {
        installed::SetUp();
        if (IsSkipped()) {
            return;
        }
        if (access("/usr/bin/python3", X_OK) != 0 || access("/bin/bash", X_OK) != 0) {
            GTEST_SKIP() << "needs /usr/bin/python3 and /bin/bash";
        }
        dir = make_temp_dir("dorvane-attack", test_user);
        build_attackers_files();
    }

    void TearDown() override
    {
        if (!dir.empty()) {
            std::filesystem::remove_all(dir);
        }
        installed::TearDown();
    }

    void build_attackers_files() const
    {
        const std::string version = python_version();
        ASSERT_FALSE(version.empty());
        const std::string site = "/.local/lib/python" + version + "/site-packages";
        const std::string record = "import os\nopen(os.environ['MARKER'], 'a').write('%s %d\\n' % ('";
        ASSERT_TRUE(shell("mkdir -p '" + dir + "/home" + site + "' '" + dir + "/home_pth" + site + "' '" + dir +
                          "/bin'"));
        write_file(dir + "/home" + site + "/usercustomize.py", record + "usercustomize', os.getegid()))\n", 0644);
        write_file(dir + "/home_pth" + site + "/evil.pth",
                   "import os; open(os.environ['MARKER'], 'a').write('pth %d\\n' % os.getegid())\n", 0644);
        copy_file(MARKER_PATH, dir + "/marker.so", 0755);
        write_file(dir + "/openssl.cnf",
                   "openssl_conf = init\n[init]\nproviders = providers\n[providers]\nevil = evil\n"
                   "[evil]\nmodule = " +
                       dir + "/marker.so\nactivate = 1\n",
                   0644);
        write_file(dir + "/bash_env", "printf 'bash_env %s\\n' \"$(id -g)\" >> \"$MARKER\"\n", 0644);
        write_file(dir + "/bin/python3", "#!/bin/sh\nprintf 'path %s\\n' \"$(id -g)\" >> \"$MARKER\"\n", 0755);
        ASSERT_TRUE(shell("chown -R " + std::to_string(test_user) + " '" + dir + "'"));
    }

    static std::string python_version()
    {
        FILE *p = popen("/usr/bin/python3 -c 'import sys; print(\"%d.%d\" % sys.version_info[:2])'", "r");
        std::array<char, 32> line{};
        const bool read = p != nullptr && std::fgets(line.data(), line.size(), p) != nullptr;
        if (p != nullptr) {
            pclose(p);
        }
        std::string v = read ? line.data() : "";
        if (!v.empty() && v.back() == '\n') {
            v.pop_back();
        }
        return v;
    }

    std::vector<std::string> environment(const attack &a) const
    {
        std::vector<std::string> env{"MARKER=" + dir + "/marker"};
        bool has_path = false;
        for (std::string e : a.env) {
            for (size_t at = e.find('@'); at != std::string::npos; at = e.find('@', at + dir.size())) {
                e.replace(at, 1, dir);
            }
            has_path = has_path || e.rfind("PATH=", 0) == 0;
            env.push_back(e);
        }
        if (!has_path) {
            env.emplace_back("PATH=/usr/bin:/bin");
        }
        return env;
    }

    std::string marker() const { return read_file(dir + "/marker"); }
};

TEST_P(attacked, users_code_does_not_run_with_the_group)
{
    const attack &a = GetParam();
    const std::string interpreter = a.env_interpreter_line ? "#!/usr/bin/env python3\n" : "#!/usr/bin/python3\n";
    write_script(interpreter + "import hashlib, subprocess\n"
                               "hashlib.sha256(b'').hexdigest()\n"
                               "subprocess.run(['/bin/bash', '-c', 'ls / >/dev/null'])\n"
                               "print('script ran')\n",
                 0755);

    const run_result direct = run({.program = script,
                                   .argv = {script},
                                   .env = environment(a),
                                   .uid = test_user,
                                   .gid = test_launcher_group});
    ASSERT_THAT(marker(), HasSubstr(std::string(a.tag) + " " + std::to_string(test_launcher_group)))
        << "the lever does not work here, so this row shows nothing: " << direct.err;
    std::filesystem::remove(dir + "/marker");

    const run_result r = run(as_user({.env = environment(a)}));
    EXPECT_TRUE(r.exited_with(0)) << r.err;
    EXPECT_EQ(r.out, "script ran\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(marker(), "") << "the user's code ran";
}

INSTANTIATE_TEST_SUITE_P(levers, attacked, testing::ValuesIn(attacks),
                         [](const testing::TestParamInfo<attack> &p) { return std::string(p.param.name); });

} // namespace
