// The names that libraries and programs ignore in a set-ID program: those the
// script's usual start-up chain asks secure_getenv for, those that Debian's
// archive gates (tests/data/gated_names.tsv), and, when asked, those that this
// machine's programs gate. Every one must be neutralised by a rule, removed
// by the C library's own set-ID start, or kept below with the reason why. A
// library that starts to gate a new variable shows up here by name.
#include "dorvane.h"
#include "harness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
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

// Kept on purpose, each with the reason: what a set-ID start would keep from
// them is nothing the caller could use, or what a script relies on.
struct kept_names {
    const char *reason;
    std::vector<std::string> names;
};
const kept_names kept[] = {
    {"read by every program, and what a script relies on: systemd alone takes the user's name and shell from "
     "USER and SHELL before the user database, and its session directory from XDG_RUNTIME_DIR, only outside "
     "set-ID programs; the directory's default is the caller's own (/run/user/UID); libdbus and GLib take the "
     "session bus there only without an address, and the launcher adds one",
     {"HOME", "POSIXLY_CORRECT", "USER", "SHELL", "XDG_RUNTIME_DIR"}},
    {"the proxy settings of OpenSSL's HTTP client give no code, trust or file, and Python's urllib reads them "
     "at both starts",
     {"HTTP_PROXY", "HTTPS_PROXY", "NO_PROXY", "http_proxy", "https_proxy", "no_proxy"}},
    {"the keyboard descriptions, compose tables and their cache of xkbcommon and the X library, read by a "
     "graphical program on a display the caller gives: key maps, no code or trust; the names begin with the "
     "rename mark, and no value gives back a set-ID start's, where the libraries fall back to the caller's "
     "HOME (which stays) or to the system's files",
     {"XKB_DEFAULT_MODEL", "XKB_DEFAULT_OPTIONS", "XKB_DEFAULT_VARIANT", "XKB_DEFAULT_LAYOUT",
      "XKB_DEFAULT_RULES", "XKB_CONFIG_ROOT", "XKB_CONFIG_EXTRA_PATH", "XKB_LOG_LEVEL", "XKB_LOG_VERBOSITY",
      "XLOCALEDIR", "XCOMPOSEFILE", "XCOMPOSECACHE"}},
    {"the caller's own directories, whose default the gated readers (the Vulkan loader, p11-kit, rpm, "
     "xkbcommon, systemd) take from HOME, which stays; every other program reads them at both starts. The "
     "security model lists what these readers take from the home",
     {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}},
    {"pam_systemd's description of the login session it registers, which logind takes from root alone: a "
     "program that the script runs as the caller registers none; every other program reads them for the "
     "session the caller is in; the names begin with the rename mark",
     {"XDG_SEAT", "XDG_SESSION_CLASS", "XDG_SESSION_DESKTOP", "XDG_SESSION_INCOMPLETE", "XDG_SESSION_TYPE",
      "XDG_VTNR"}},
    {"what every program reads and scripts rely on, and that gives no code, file or trust: the terminal, the "
     "display (libdbus and GLib would start a session bus for it only without an address, and the launcher adds "
     "one), the terminal of gpg's passphrase prompt (rpm's signing library ignores it in a set-ID program, "
     "gpg does not), the user's name (at and procmail take it from the password file where the ids differ), a "
     "build's timestamp (rpm and systemd-sysusers ignore it in a set-ID program, compilers and dpkg do not)",
     {"TERM", "DISPLAY", "GPG_TTY", "LOGNAME", "SOURCE_DATE_EPOCH"}},
    {"the caller's own cloud credentials and region, which gRPC takes only outside set-ID programs and uses to "
     "sign its own requests for a token: they give the caller nothing of the group's, and the AWS tools and "
     "libraries read them at both starts",
     {"AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY", "AWS_SESSION_TOKEN", "AWS_REGION", "AWS_DEFAULT_REGION"}},
    {"directories for temporary files that systemd and Samba's Kerberos ignore in a set-ID program, and "
     "Python's tempfile, among others, reads at both starts; the security model lists them",
     {"TEMP", "TMP"}},
    {"read by tcsh, screen, bash, rsync and Open MPI after they ask for their group ids, for their own use; "
     "colours, an editor's name, a group's name, key bindings, screen's session and messages, bash's POSIX "
     "mode, rsync's switch that turns its daemon's commands off, a time-out: no code, file or trust",
     {"CLICOLOR_FORCE", "EMACS", "GROUP", "LSCOLORS", "LS_COLORS", "NOREBIND", "STY", "NETHACKOPTIONS",
      "POSIX_PEDANTIC", "RSYNC_NO_XFER_EXEC", "MPIEXEC_TIMEOUT"}},
};

bool is_kept(const std::string &name)
{
    return std::any_of(std::begin(kept), std::end(kept), [&](const kept_names &k) {
        return std::find(k.names.begin(), k.names.end(), name) != k.names.end();
    });
}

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

bool handled(const std::string &name)
{
    return neutralised(name) || removed_by_the_c_library.count(name) != 0 || is_kept(name);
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
        EXPECT_TRUE(handled(name))
            << name << " is gated by a library in the start-up chain, and the launcher neither neutralises it, "
                       "nor leaves it to the C library, nor keeps it for a reason";
    }
}

// The names that the packages administrators' machines carry gate, read
// from Debian's archive by scripts/archive-census.
TEST(census, every_name_gated_in_the_archive_is_handled)
{
    std::istringstream rows(read_file(ARCHIVE_CENSUS_PATH));
    std::set<std::string> releases;
    for (std::string line; std::getline(rows, line);) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) {
            fields.push_back(field);
        }
        ASSERT_EQ(fields.size(), 6U) << "not a row of release, package, version, file, gate and name: " << line;
        const std::string &release = fields[0], &package = fields[1], &file = fields[3], &gate = fields[4],
                          &name = fields[5];
        releases.insert(release);
        if (gate != "unread") {
            EXPECT_TRUE(handled(name)) << name << " is gated (" << gate << ") by " << file << " of " << package
                                       << " in " << release << ", and the launcher neither neutralises it, nor "
                                       << "leaves it to the C library, nor keeps it for a reason";
        }
    }
    EXPECT_EQ(releases, (std::set<std::string>{"bookworm", "trixie"})) << "the census lacks a release";
}

// The names that any program or library installed here gates, read from its
// machine code: scripts/run census, for a machine that carries more than the
// archive's census read. Registered only where the build asks for it
// (DORVANE_SYSTEM_CENSUS): it checks the machine, not what is built.
#ifdef GATED_NAMES_PATH
TEST(census, every_name_gated_on_this_machine_is_handled)
{
    // scripts/run census runs the search itself, so that its progress shows,
    // and gives its output here.
    std::string found;
    if (const char *names = std::getenv("DORVANE_CENSUS_NAMES"); names != nullptr) {
        found = read_file(names);
    } else {
        const run_result r = run({.program = "/usr/bin/python3", .argv = {"python3", "-I", GATED_NAMES_PATH},
                                  .env = {"PATH=/usr/bin:/bin"}});
        if (r.exited_with(77)) {
            GTEST_SKIP() << r.out;
        }
        ASSERT_TRUE(r.exited_with(0)) << r.err;
        found = r.out;
    }
    std::istringstream lines(found);
    size_t names = 0;
    for (std::string gate, name, file, package; lines >> gate >> name >> file >> package;) {
        if (gate == "unread") {
            continue;
        }
        ++names;
        const std::string from = package == "-" ? std::string(", a file no package owns,") : " of " + package;
        EXPECT_TRUE(handled(name)) << name << " is gated (" << gate << ") by " << file << from
                                   << ", and reaches the script unchanged: rename it with a row of src/rules.h, "
                                   << "or keep it with the reason in tests/launcher/census_test.cpp";
    }
    EXPECT_NE(names, 0U) << "no name was found, so the search shows nothing";
}
#endif

} // namespace
