// The names that the script's usual start-up chain asks secure_getenv for:
// each is one that libraries ignore in a set-ID program. Every one must be
// neutralised by a rule, removed by the C library's own set-ID start, or kept
// below with the reason why. A library that starts to gate a new variable
// shows up here by name.
#include "dorvane.h"
#include "harness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Removed from the environment by the C library when the launcher starts
// set-group-ID, before the launcher runs.
const std::set<std::string> removed_by_the_c_library{
    "GCONV_PATH", "GETCONF_DIR", "HOSTALIASES", "LOCALDOMAIN", "LOCPATH",  "MALLOC_TRACE", "NIS_PATH",
    "NLSPATH",    "RESOLV_HOST_CONF", "RES_OPTIONS", "TMPDIR",  "TZDIR",
};

// Kept on purpose: the proxy settings of OpenSSL's HTTP client give no code,
// trust or file, and Python's urllib reads them ungated anyway.
const std::set<std::string> kept{"HTTP_PROXY", "HTTPS_PROXY", "NO_PROXY", "http_proxy", "https_proxy", "no_proxy"};

bool neutralised(const std::string &name)
{
    const std::string entry = name + "=";
    for (const rule &row : rules) {
        if (starts_with(entry.c_str(), row.pattern)) {
            return true;
        }
    }
    return false;
}

TEST(census, every_name_gated_in_the_start_up_chain_is_handled)
{
    for (const char *program : {"/usr/bin/python3", "/bin/sh", "/bin/bash", "/usr/bin/perl"}) {
        if (access(program, X_OK) != 0) {
            GTEST_SKIP() << "needs " << program;
        }
    }
    const std::string dir = make_temp_dir("dorvane-census", geteuid());
    const std::string log = dir + "/names";
    const std::vector<std::string> env{"LD_PRELOAD=" RECORDER_PATH, "DORVANE_CENSUS=" + log, "PATH=/usr/bin:/bin",
                                       "HOME=" + dir, "LANG=C.UTF-8", "TZ=Europe/Paris"};
    const std::vector<std::vector<std::string>> chain{
        {"/usr/bin/python3", "-I", "-c",
         "import ssl, hashlib, sqlite3, locale, gettext, time\n"
         "ssl.create_default_context()\n"
         "hashlib.sha256(b'').hexdigest()\n"
         "sqlite3.connect(':memory:').execute('select 1')\n"
         "locale.setlocale(locale.LC_ALL, '')\n"
         "gettext.gettext('x')\n"
         "time.tzset(); time.localtime()\n"},
        {"/bin/sh", "-c", "true"},
        {"/bin/bash", "-c", "true"},
        {"/usr/bin/perl", "-e", "1"},
    };
    for (const std::vector<std::string> &argv : chain) {
        const run_result r = run({.program = argv[0], .argv = argv, .env = env});
        EXPECT_TRUE(r.exited_with(0)) << argv[0] << ": " << r.err;
    }
    std::set<std::string> names;
    std::istringstream recorded(read_file(log));
    for (std::string name; std::getline(recorded, name);) {
        names.insert(name);
    }
    std::filesystem::remove_all(dir);
    EXPECT_FALSE(names.empty()) << "nothing was recorded, so the census shows nothing";
    for (const std::string &name : names) {
        EXPECT_TRUE(neutralised(name) || removed_by_the_c_library.count(name) != 0 || kept.count(name) != 0)
            << name << " is gated by a library in the start-up chain, and the launcher neither neutralises it, "
                       "nor leaves it to the C library, nor keeps it for a reason";
    }
}

// Kept on purpose, beside HOME and POSIXLY_CORRECT: systemd takes the user's
// name and shell from USER and SHELL before the user database, and its
// session directory from XDG_RUNTIME_DIR, only outside set-ID programs;
// every other program reads them ungated, a script may rely on them, and the
// directory's default is the caller's own (/run/user/UID).
// xkbcommon's keyboard defaults begin with the rename mark, so no row can
// hold them; they choose a keyboard layout for a graphical program.
const std::set<std::string> kept_anywhere{"HOME",          "POSIXLY_CORRECT",     "USER",
                                          "SHELL",         "XDG_RUNTIME_DIR",     "XKB_DEFAULT_MODEL",
                                          "XKB_DEFAULT_OPTIONS", "XKB_DEFAULT_VARIANT", "XKB_DEFAULT_LAYOUT",
                                          "XKB_DEFAULT_RULES"};

// The names that any installed program or library passes to secure_getenv,
// read from its machine code: modules that load only where the administrator
// configures them (name services, authentication) are never in a trace.
// Registered only where the build asks for it (DORVANE_SYSTEM_CENSUS): it
// checks the machine, not what is built.
#ifdef GATED_NAMES_PATH
TEST(census, every_name_gated_anywhere_on_the_system_is_handled)
{
    const run_result r = run({.program = "/usr/bin/python3", .argv = {"python3", "-I", GATED_NAMES_PATH},
                              .env = {"PATH=/usr/bin:/bin"}});
    if (r.exited_with(77)) {
        GTEST_SKIP() << r.out;
    }
    ASSERT_TRUE(r.exited_with(0)) << r.err;
    std::istringstream lines(r.out);
    size_t names = 0;
    for (std::string name, file; lines >> name >> file;) {
        if (name == "?") {
            lines >> name; // the count of calls whose name is not a constant
            continue;
        }
        ++names;
        EXPECT_TRUE(neutralised(name) || removed_by_the_c_library.count(name) != 0 || kept.count(name) != 0 ||
                    kept_anywhere.count(name) != 0)
            << name << " is gated by " << file << ", and the launcher neither neutralises it, nor leaves it to the "
            << "C library, nor keeps it for a reason";
    }
    EXPECT_NE(names, 0U) << "no name was found, so the search shows nothing";
}
#endif

} // namespace
