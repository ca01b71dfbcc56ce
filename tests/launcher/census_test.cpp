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
#include <map>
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

// Kept on purpose, each with the reason, which must hold for every package
// whose programs or libraries gate the name (the census's rows): what a
// set-ID start would keep from them is nothing the caller could use, or what
// a script relies on. A package that starts to gate a kept name fails the
// archive's census until the reason covers it too.
struct kept_names {
    const char *reason;
    std::vector<std::string> names;
    std::vector<std::string> gated_by; // packages, without the t64 of a library's name
};
const kept_names kept[] = {
    {"the caller's home, which the script and what it starts need: at a set-ID start these programs and "
     "libraries take the home from the user database, the caller's own, or read no file there (the C library's "
     "~/.netrc for rexec, libedit's ~/.editrc, GnuTLS's known hosts, Kerberos's and NSS's files, CUPS's, "
     "gRPC's, LXC's, popt's, rpm's, OpenSSL's, systemd's, logrotate's, Samba's, screen's and tcsh's); crun, "
     "dovecot's checkpassword-reply and the X library (its ~/.XCompose) read it beside an ids test of theirs, and "
     "mutt, which refuses a set-ID start, its ~/.muttrc, which the security model names; "
     "the security model lists what the ones measured read there",
     {"HOME"},
     {"crun", "dovecot-core", "libc6", "libc6-x32", "libcups2", "libedit2", "mutt", "libgnutls30", "libgrpc29", "libkrb5-3", "liblxc-common",
      "liblxc1", "libnss3-tools", "libp11-kit0", "libpopt0", "libx11-6", "librpmio9", "librpmio10", "libssl3",
      "libsystemd-shared", "libsystemd0", "libvulkan1", "libxkbcommon0", "libxkbregistry0", "logrotate", "lxc",
      "p11-kit", "p11-kit-modules", "samba-libs", "screen", "systemd", "tcsh"}},
    {"how options and programs are parsed: bash's and gawk's POSIX mode, popt's option order, which every other "
     "GNU program honours at a set-ID start too; no code, file or trust",
     {"POSIXLY_CORRECT"},
     {"bash", "coreutils", "gawk", "libpopt0"}},
    {"the user's name, which systemd, udevadm, Samba and tcsh take from USER only outside set-ID programs and "
     "otherwise from the user database: the caller's own name either way, which no check of theirs trusts; "
     "dovecot's checkpassword-reply, which only dovecot's authentication runs, reads it for its reply, and mutt, "
     "which refuses a set-ID start, for the caller's address",
     {"USER"},
     {"dovecot-core", "libsystemd-shared", "libsystemd0", "mutt", "samba-libs", "systemd", "tcsh", "udev"}},
    {"the shell that a program starts for the caller (keyctl session, screen, tcsh, machinectl shell and "
     "systemd-dissect's, Samba's and p11-kit-server's, which prints shell syntax for it): at a set-ID start "
     "they take /bin/sh or the user database's, which drop the group or are the caller's own; script(1) runs it "
     "at both starts, beside a test of its debug mask, and mutt, which refuses a set-ID start, for its shell "
     "escape; through the "
     "launcher any shell they start keeps the group, /bin/sh too, so renaming it would close nothing: the "
     "security model says so. su, runuser and sudo are set-ID themselves, or run by root alone",
     {"SHELL"},
     {"bsdutils", "keyutils", "libsystemd-shared", "mutt", "p11-kit", "samba-libs", "screen", "sudo",
      "systemd-container", "tcsh", "util-linux"}},
    {"the caller's session directory, whose default, /run/user/UID, is the caller's own too: systemd, its PAM "
     "and NSS modules, LXC and p11-kit take their sockets and files there only outside set-ID programs, and "
     "otherwise from that default; libdbus and GLib take the session bus there only without an address, and "
     "the launcher adds one; podman keeps its rootless state there, and the census reads an ids test beside the "
     "read that the machine code cannot tie to the value (not settled from its source); GTK 4, which refuses a "
     "set-ID start, finds the caller's Wayland display there",
     {"XDG_RUNTIME_DIR"},
     {"liblxc-common", "liblxc1", "libnss-mymachines", "libpam-systemd", "libsystemd-shared", "libsystemd0", "lxc",
      "libgtk-4-1", "libgtk-4-bin", "p11-kit", "podman", "systemd", "udev"}},
    {"the proxy settings of OpenSSL's HTTP client give no code, trust or file, and Python's urllib reads them "
     "at both starts",
     {"HTTP_PROXY", "HTTPS_PROXY", "NO_PROXY", "http_proxy", "https_proxy", "no_proxy"},
     {"libssl3"}},
    {"the keyboard descriptions, compose tables and their cache of xkbcommon and the X library, read by a "
     "graphical program on a display the caller gives: key maps, no code or trust; the names begin with the "
     "rename mark, and no value gives back a set-ID start's, where the libraries fall back to the caller's "
     "HOME (which stays) or to the system's files; XLOCALELIBDIR names where the X library would load locale "
     "modules from, which Debian's build does not load",
     {"XKB_DEFAULT_MODEL", "XKB_DEFAULT_OPTIONS", "XKB_DEFAULT_VARIANT", "XKB_DEFAULT_LAYOUT",
      "XKB_DEFAULT_RULES", "XKB_CONFIG_ROOT", "XKB_CONFIG_EXTRA_PATH", "XKB_LOG_LEVEL", "XKB_LOG_VERBOSITY",
      "XLOCALEDIR", "XLOCALELIBDIR", "XCOMPOSEFILE", "XCOMPOSECACHE"},
     {"libx11-6", "libxkbcommon-x11-0", "libxkbcommon0", "libxkbregistry0"}},
    {"the caller's own directories, whose default the gated readers (the Vulkan loader, p11-kit, rpm, "
     "xkbcommon, systemd, Mesa's shader cache) take from HOME, which stays, or from the user database's home, "
     "the caller's too; every other program reads them at both starts, and mutt, which refuses a set-ID start, "
     "its muttrc there, which the security model names. The security model lists what these readers take from "
     "the home",
     {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"},
     {"libp11-kit0", "librpm10", "libsystemd0", "libvulkan1", "libxatracker2", "libxkbcommon0",
      "libxkbregistry0", "mesa-libgallium", "mesa-vulkan-drivers", "mutt", "p11-kit", "p11-kit-modules"}},
    {"pam_systemd's description of the login session it registers, which logind takes from root alone: a "
     "program that the script runs as the caller registers none; every other program reads them for the "
     "session the caller is in; the names begin with the rename mark",
     {"XDG_SEAT", "XDG_SESSION_CLASS", "XDG_SESSION_DESKTOP", "XDG_SESSION_INCOMPLETE", "XDG_SESSION_TYPE",
      "XDG_VTNR"},
     {"libpam-systemd"}},
    {"what every program reads and scripts rely on, and that gives no code, file or trust: the terminal (screen "
     "and tcsh, and pcsc-lite for its log's colours, ignore it in a set-ID program), the display (tcsh; "
     "libdbus and GLib would start a session bus for it only without an address, and the launcher adds one), "
     "the terminal of gpg's passphrase prompt (rpm's signing library ignores it in a set-ID program, gpg does "
     "not), the user's name (at, procmail, Samba and tcsh take it from the password file where the ids "
     "differ), a build's timestamp (rpm, libext2fs, p11-kit's trust and systemd-sysusers ignore it in a set-ID "
     "program, compilers and dpkg do not); su and runuser, which read the terminal's name after their ids, are "
     "set-user-ID themselves or run by root alone; mutt and GTK, which refuse a set-ID start, read the terminal "
     "and the display to show themselves at all",
     {"TERM", "DISPLAY", "GPG_TTY", "LOGNAME", "SOURCE_DATE_EPOCH"},
     {"at", "libext2fs2", "libpcsclite1", "librpm9", "librpm10", "librpmbuild9", "librpmbuild10", "librpmsign9",
      "librpmsign10", "libgtk-3-0", "libgtk-4-1", "libgtk-4-bin", "libgtk2.0-0", "mutt", "p11-kit", "procmail",
      "samba-libs", "screen", "systemd-standalone-sysusers", "tcsh", "util-linux"}},
    {"the caller's own cloud credentials and region, which gRPC takes only outside set-ID programs and uses to "
     "sign its own requests for a token: they give the caller nothing of the group's, and the AWS tools and "
     "libraries read them at both starts",
     {"AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY", "AWS_SESSION_TOKEN", "AWS_REGION", "AWS_DEFAULT_REGION"},
     {"libgrpc29"}},
    {"directories for temporary files that systemd, Samba's Kerberos and NSS's test servers ignore in a set-ID "
     "program, and Python's tempfile, among others, reads at both starts; apt's and man's libraries read them "
     "beside an ids test of theirs; the security model lists them",
     {"TEMP", "TMP", "TEMPDIR"},
     {"libapt-pkg6.0", "libapt-pkg7.0", "libnss3-tools", "libsystemd0", "man-db", "samba-libs"}},
    {"read by tcsh, screen, bash, rsync and Open MPI after they ask for their group ids, for their own use; "
     "colours, an editor's name, a group's name, key bindings, screen's session and messages, bash's POSIX "
     "mode, rsync's switch that turns its daemon's commands off, a time-out: no code, file or trust",
     {"CLICOLOR_FORCE", "EMACS", "GROUP", "LSCOLORS", "LS_COLORS", "NOREBIND", "STY", "NETHACKOPTIONS",
      "POSIX_PEDANTIC", "RSYNC_NO_XFER_EXEC", "MPIEXEC_TIMEOUT"},
     {"bash", "libopenmpi40", "rsync", "screen", "tcsh"}},
    {"the debug masks and colour switch of util-linux's programs and libraries and of com_err, which they read at "
     "any start: a set-ID start only leaves the memory addresses out of the debug lines, which go to the caller's "
     "standard error at both (com_err's log file, COMERR_DEBUG_FILE, is renamed)",
     {"CFDISK_DEBUG", "COMERR_DEBUG", "FDISK_DEBUG", "LIBBLKID_DEBUG", "LIBFDISK_DEBUG", "LIBSMARTCOLS_DEBUG",
      "LOOPDEV_DEBUG", "LSBLK_DEBUG", "LSCPU_DEBUG", "LSFD_DEBUG", "LSNS_DEBUG", "SCRIPTREPLAY_DEBUG", "SCRIPT_DEBUG",
      "SFDISK_DEBUG", "SU_DEBUG", "TERMINAL_COLORS_DEBUG", "ULFILEEQ_DEBUG", "ULPATH_DEBUG", "ULPROCFS_DEBUG",
      "ULPTY_DEBUG", "ULSYSFS_DEBUG", "WHEREIS_DEBUG", "NO_COLOR"},
     {"bsdextrautils", "bsdutils", "eject", "fdisk", "libblkid1", "libcom-err2", "libfdisk1", "libmount1",
      "libsmartcols1", "login", "mount", "util-linux", "util-linux-extra"}},
    {"gawk's own settings, which it reads at any start (it asks for the ids to fill PROCINFO and to warn when run "
     "set-user-ID root): the source files and extensions it loads, the file it persists memory to, its message "
     "catalogs, its memory debugging; open at a set-ID start as well, so the security model lists them",
     {"AWKPATH", "AWKLIBPATH", "GAWK_LOCALE_DIR", "GAWK_PERSIST_FILE", "TIDYMEM"},
     {"gawk"}},
    {"the checkpassword protocol's reply of dovecot's checkpassword-reply, which only dovecot's checkpassword "
     "authentication runs, and which refuses to run set-ID without ORIG_UID: nothing a script runs",
     {"AUTHORIZED", "EXTRA", "INSECURE_SETUID", "ORIG_UID"},
     {"dovecot-core"}},
    {"systemd's socket activation and service notification: which descriptors a process already holds it takes "
     "as its sockets (only where LISTEN_PID names it), and the socket it reports its state to, sending its ids "
     "along as credentials where they differ (the ids asked for, not tested); no file is opened, and a set-ID "
     "start reads them as well",
     {"LISTEN_FDS", "LISTEN_PID", "LISTEN_FDNAMES", "NOTIFY_SOCKET"},
     {"crun", "libnss-systemd", "libpam-systemd", "libsystemd-shared", "libsystemd0", "podman", "systemd",
      "systemd-standalone-sysusers", "udev"}},
    {"where whereis and man look for manual pages: whereis asks for the ids only for its debug mask, and man "
     "reads it at both starts; the security model lists it",
     {"MANPATH"},
     {"util-linux"}},
    {"read by programs that are set-ID themselves, whose own start is a set-ID one whatever the launcher does: "
     "procmail's mailbox of last resort",
     {"ORGMAIL"},
     {"procmail"}},
    {"read by mutt, which refuses a set-ID start, so that only the launcher lets it read anything: the "
     "terminal's size, the caller's address and mailboxes, and the mailcap files whose entries it runs (those "
     "of MM_NOASK's types without asking). Other programs read MAIL, MAILDIR and MAILCAPS at any start, so the "
     "names stay, and the security model says that they and mutt's mailcap entries stay open",
     {"COLUMNS", "LINES", "EMAIL", "REPLYTO", "MAIL", "MAILDIR", "MAILCAPS", "MM_NOASK"},
     {"mutt"}},
    {"read by GTK, which refuses a set-ID start: the caller's other displays and accessibility bus, which a "
     "graphical program needs to show itself at all and which are the caller's own, the start-up notice's and "
     "activation's tokens, GLib's debug flags, the fallback of GTK's secure memory, and the descriptor of the "
     "caller's profiler, one the caller gave it: no code, file or trust",
     {"AT_SPI_BUS_ADDRESS", "BROADWAY_DISPLAY", "WAYLAND_DISPLAY", "DESKTOP_AUTOSTART_ID", "DESKTOP_STARTUP_ID",
      "XDG_ACTIVATION_TOKEN", "GOBJECT_DEBUG", "SECMEM_FORCE_FALLBACK", "SYSPROF_CONTROL_FD"},
     {"libgtk-3-0", "libgtk-4-1", "libgtk-4-bin"}},
    {"read only by gettext's preloadable_libintl.so, which a process loads only through LD_PRELOAD, which the "
     "launcher renames",
     {"GETTEXT_LOG_UNTRANSLATED"},
     {"gettext"}},
};

// A library's package carries its ABI's mark (t64) on Debian 13 alone.
std::string package_of(const std::string &package)
{
    return package.ends_with("t64") ? package.substr(0, package.size() - 3) : package;
}

// The packages whose files the census finds refusing a set-ID start (a
// test of the effective group against the real one, and an end soon after):
// at one they read nothing, through the launcher everything they read. Each
// is named with what it is: a refusal, and what of it stays open, which the
// security model names too; or the other thing the census took for one.
struct refusal {
    const char *package; // without the t64 of a library's name
    bool refuses;
    const char *verdict;
};
const refusal refusals[] = {
    {"mutt", true, "refuses (\"I don't want to run with privileges!\"); through the launcher it reads the caller's "
             "~/.muttrc and muttrc under XDG_CONFIG_HOME, whose backticks run commands, and the mailcap files of "
             "MAILCAPS, whose entries it runs: open, as the security model says"},
    {"libgtk2.0-0", true, "GTK 2 refuses to start (\"This process is currently running setuid or setgid\"); its own "
                    "settings are renamed; its ~/.gtkrc-2.0, whose engine and module_path lines load code, stays "
                    "open, as the security model says"},
    {"libgtk-3-0", true, "GTK 3 refuses to start; its own settings are renamed"},
    {"libgtk-4-1", true, "GTK 4 refuses to start; its own settings are renamed"},
    {"libgtk-4-bin", true, "a GTK 4 program, which makes GTK's test itself"},
    {"libutempter0", false, "not a refusal: the child of its helper ends where getresgid fails or there is no group to "
                     "drop, before it runs utempter (read in the machine code)"},
    {"man-db", false, "not a refusal: gnulib's idpriv_drop, which aborts where giving up the ids did not take (read in the "
               "machine code)"},
    {"samba-libs", false, "not a refusal: a child Samba forks ends where the group it changed to did not take (read in the "
                   "machine code)"},
};

const refusal *refusal_of(const std::string &package)
{
    const auto *found = std::find_if(std::begin(refusals), std::end(refusals),
                                     [&](const refusal &r) { return r.package == package_of(package); });
    return found == std::end(refusals) ? nullptr : found;
}

// A name read by a file that the census took for a refusing one, and that
// is not: it needs no decision of its own.
bool read_where_nothing_refuses(const std::string &gate, const std::string &package)
{
    const refusal *r = refusal_of(package);
    return gate == "refuses" && r != nullptr && !r->refuses;
}

const kept_names *keeping(const std::string &name)
{
    const auto *found = std::find_if(std::begin(kept), std::end(kept), [&](const kept_names &k) {
        return std::find(k.names.begin(), k.names.end(), name) != k.names.end();
    });
    return found == std::end(kept) ? nullptr : found;
}

bool is_kept(const std::string &name)
{
    return keeping(name) != nullptr;
}

// Whether the reason that keeps the name covers the package that gates it.
bool kept_for(const std::string &name, const std::string &package)
{
    const kept_names *k = keeping(name);
    return k != nullptr &&
           std::find(k->gated_by.begin(), k->gated_by.end(), package_of(package)) != k->gated_by.end();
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
    std::map<const kept_names *, std::set<std::string>> gating;
    std::set<std::string> refusing;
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
        if (gate == "unread") {
            continue;
        }
        if (gate == "refuses" && name == "*") {
            EXPECT_NE(refusal_of(package), nullptr)
                << file << " of " << package << " in " << release << " refuses a set-ID start, by the census's "
                << "reading: name its package among the refusals, with what stays open, or with what it is instead";
            refusing.insert(package_of(package));
            continue;
        }
        if (read_where_nothing_refuses(gate, package)) {
            continue;
        }
        EXPECT_TRUE(handled(name)) << name << " is gated (" << gate << ") by " << file << " of " << package << " in "
                                   << release << ", and the launcher neither neutralises it, nor leaves it to the "
                                   << "C library, nor keeps it for a reason";
        if (is_kept(name) && !neutralised(name)) {
            EXPECT_TRUE(kept_for(name, package))
                << name << " is kept, and is gated (" << gate << ") by " << file << " of " << package << " in "
                << release << " too: say in its reason why it holds there, and name the package with it, or "
                << "rename it";
            gating[keeping(name)].insert(package_of(package));
        }
    }
    EXPECT_EQ(releases, (std::set<std::string>{"bookworm", "trixie"})) << "the census lacks a release";
    for (const refusal &r : refusals) {
        EXPECT_EQ(refusing.count(r.package), 1U) << r.package << " no longer refuses a set-ID start, by the census";
    }
    // A package named with a reason gates one of its names still.
    for (const kept_names &k : kept) {
        for (const std::string &package : k.gated_by) {
            EXPECT_EQ(gating[&k].count(package), 1U)
                << package << " gates none of " << testing::PrintToString(k.names) << " any more";
        }
    }
}

// The names that any program or library installed here gates, read from its
// machine code: scripts/run census, for a machine that carries more than the
// archive's census read. Registered only where the build asks for it
// (DORVANE_SYSTEM_CENSUS): it checks the machine, not what is built.
#ifdef GATED_NAMES_PATH
std::string from_package(const std::string &package)
{
    return package == "-" ? std::string(", a file no package owns,") : " of " + package;
}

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
        if (gate == "refuses" && name == "*") {
            EXPECT_NE(refusal_of(package), nullptr)
                << file << from_package(package) << " refuses a set-ID start, by the census's reading: name its "
                << "package among the refusals in tests/launcher/census_test.cpp, with what stays open, or with "
                << "what it is instead";
            continue;
        }
        if (read_where_nothing_refuses(gate, package)) {
            continue;
        }
        ++names;
        const std::string from = from_package(package);
        EXPECT_TRUE(handled(name)) << name << " is gated (" << gate << ") by " << file << from
                                   << ", and reaches the script unchanged: rename it with a row of src/rules.h, "
                                   << "or keep it with the reason in tests/launcher/census_test.cpp";
        if (is_kept(name) && !neutralised(name)) {
            EXPECT_TRUE(kept_for(name, package))
                << name << " is kept, and is gated (" << gate << ") by " << file << from << " too: say in its "
                << "reason in tests/launcher/census_test.cpp why it holds there, and name the package with it, or "
                << "rename it with a row of src/rules.h";
        }
    }
    EXPECT_NE(names, 0U) << "no name was found, so the search shows nothing";
}
#endif

} // namespace
