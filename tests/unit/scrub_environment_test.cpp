/*
 * Checks scrub_environment against a private environment, in builds that rename and replace
 * entries and in builds that keep only an allow-list. Tables written out here are turned into one
 * case per entry; each case installs its entry, runs the function and compares what environ then
 * holds. The tests after them compare pointers, order and repeated names, and a putenv defined
 * here stands in front of the C library's to make adding a fixed entry fail. The fixture puts back
 * the process's own environ after each test, and DORVANE_ALLOW_LIST chooses which of the
 * build-specific tests are compiled.
 */
#include "dorvane.h"
#include "environment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

// putenv fails for this one entry while it is set; every other call goes to
// the C library's.
namespace {
// Matched by address and not by text, so it has to be set to the very pointer that
// scrub_environment passes to putenv. It is global to the program, so a test that sets it must
// reset it.
const char *failing_entry = nullptr;
}

// A definition in the program takes precedence over the one in the shared C library, so calls from
// the linked launcher code arrive here.
extern "C" int putenv(char *entry) noexcept
{
    if (entry == failing_entry) {
        // Fails the way the C library does when memory runs out: errno set, a nonzero result and
        // the environment unchanged.
        errno = ENOMEM;
        return -1;
    }
    using putenv_function = int (*)(char *);
    // RTLD_NEXT looks for the next definition after this one. Calling putenv by name would come
    // straight back here without end. The static variable keeps the address, so the lookup is done
    // once.
    static const auto next = reinterpret_cast<putenv_function>(dlsym(RTLD_NEXT, "putenv"));
    return next(entry);
}

namespace {

// A copy for comparing by content; where the identity of the entry matters, the tests use
// path_entry.bytes.
const std::string path = path_entry.bytes;

// The entries as the walk leaves them, then the fixed entries (environment.h).
std::vector<std::string> then_fixed(std::vector<std::string> entries)
{
    return then_added(std::move(entries), {std::begin(fixed_entry_texts), std::end(fixed_entry_texts)});
}

// Runs scrub_environment over a private environment.
class scrub : public testing::Test {
protected:
    // The slots number one more than this, which leaves room for the null pointer that ends a full
    // array.
    static constexpr size_t capacity = 64;
    std::array<char *, capacity + 1> slots{};
    // Remembers each heap copy for freeing. The slots are no substitute, since a removed or
    // replaced entry can no longer be found there.
    std::vector<char *> given;
    char **saved = nullptr;

    void SetUp() override { saved = environ; }

    void TearDown() override
    {
        // Frees the array that putenv made, and makes the C library forget it.
        clearenv();
        // Comes after clearenv because that call empties whatever environ names at the time, which
        // must be the test's array and not the real one.
        environ = saved;
        // Freed when environ leads elsewhere again, so nothing can read a released string through
        // it.
        for (char *entry : given) {
            std::free(entry);
        }
    }

    // Puts heap copies in the slots, because renaming writes an entry's first byte. It rewrites
    // just the slots it needs and leaves later ones alone, so a test that installs twice relies on
    // those being null already, as they are when both lists have the same length.
    void install(const std::vector<std::string> &entries)
    {
        ASSERT_LE(entries.size(), capacity);
        for (size_t i = 0; i < entries.size(); ++i) {
            given.push_back(strdup(entries[i].c_str()));
            slots[i] = given.back();
        }
        environ = slots.data();
    }

    // Copies the texts, so the result outlives later changes to the environment. A null environ
    // reads as an empty one.
    static std::vector<std::string> current()
    {
        std::vector<std::string> v;
        for (char **e = environ; e != nullptr && *e != nullptr; ++e) {
            v.emplace_back(*e);
        }
        return v;
    }
};

// Holds strings of its own and not pointers, because most cases are put together at run time from
// the tables below.
struct entry_case {
    std::string name;
    std::string given;
    std::string expected;
};

// Without this, GoogleTest would describe a failing parameter in its own way instead of by the
// row's name.
void PrintTo(const entry_case &c, std::ostream *os)
{
    *os << c.name;
}

// Joins the fixture with the parameter, so each row gets a fresh private environment.
class one_entry : public scrub, public testing::WithParamInterface<entry_case> {};

// What a launcher built with the allow-list keeps of the entries below, and
// with the names this suite's allow-list launcher adds (DISPLAY): every
// other entry is removed.
const std::set<std::string> kept_by_the_allow_list{
    "HOME=/home/u", "HOME=PYTHONLD_", "TERM=xterm-256color", "LANGUAGE=fr:en", "LANGUAGE=", "LANG=fr_FR.UTF-8",
    "LC_ALL=C.UTF-8", "LC_TIME=de_DE@euro", "TZ=Europe/Paris", "TZ=:Europe/Paris", "TZ=/usr/share/zoneinfo/Europe/Paris",
    "TZ=:/usr/share/zoneinfo/UTC", "TZ=/etc/localtime", "TZ=:/etc/localtime", "TZ=EST5EDT", "TZ=", "TZ=..",
    "DISPLAY=:0", "USER=u", "LOGNAME=u", "TZ=/usr/share/zoneinfo", "TZ=::/tmp/zone",
};

// The same rows serve both kinds of build. TERM=xterm-256color is expected unchanged in either;
// LD_X becomes XD_X in one build and disappears in the other.
TEST_P(one_entry, is_treated_by_its_leading_bytes)
{
    const entry_case &c = GetParam();
    install({c.given});
    ASSERT_TRUE(scrub_environment());
    std::vector<std::string> expected;
    // The column of expected texts describes the renaming build. An allow-list build never
    // renames, so there the entry is expected exactly as given if the set above holds it, and not
    // at all otherwise.
    if (!keeps_only_named) {
        expected.push_back(c.expected);
    } else if (kept_by_the_allow_list.count(c.given) != 0) {
        expected.push_back(c.given);
    }
    // An entry that was removed leaves just the fixed entries, so they are checked in every case.
    EXPECT_EQ(current(), then_fixed(expected));
}

// Cases whose result is spelled out by hand, chosen around the edges of a rule: the bare name, the
// empty value, a longer name and a missing equals sign. TZ=/srv/zone=1 has a second equals sign,
// and its value must be judged from the first one on. The lists of directories show both a value
// that passes as given and one that is replaced as a whole.
const std::vector<entry_case> named_cases{
    {"ld_preload", "LD_PRELOAD=/tmp/x.so", "XD_PRELOAD=/tmp/x.so"},
    {"ld_library_path", "LD_LIBRARY_PATH=/tmp", "XD_LIBRARY_PATH=/tmp"},
    {"ld_bare_prefix", "LD_=1", "XD_=1"},
    {"ld_without_equals", "LD_X", "XD_X"},
    {"ld_without_underscore", "LD=1", "LD=1"},
    {"ld_lower_case", "ld_library_path=/tmp", "ld_library_path=/tmp"},
    {"ld_shorter_than_pattern", "LD", "LD"},
    {"rld", "_RLD_ROOT=/x", "XRLD_ROOT=/x"},
    {"rld_bare", "_RLD", "XRLD"},
    {"python_path", "PYTHONPATH=/tmp", "XYTHONPATH=/tmp"},
    {"python_bare_name", "PYTHON", "XYTHON"},
    {"python_no_user_site_from_user", "PYTHONNOUSERSITE=", "XYTHONNOUSERSITE="},
    {"python_shorter", "PYTHO", "PYTHO"},
    {"python_in_value", "HOME=PYTHONLD_", "HOME=PYTHONLD_"},
    {"ifs", "IFS=:", "IFS= \t\n"},
    {"ifs_empty_value", "IFS=", "IFS= \t\n"},
    {"ifs_without_equals", "IFS", "IFS"},
    {"ifs_longer_name", "IFSX=1", "IFSX=1"},
    {"cdpath", "CDPATH=.:..", "XDPATH=.:.."},
    {"cdpath_empty", "CDPATH=", "XDPATH="},
    {"env", "ENV=.shrc", "XNV=.shrc"},
    {"env_empty", "ENV=", "XNV="},
    {"env_longer_name", "ENVIRONMENT=x", "ENVIRONMENT=x"},
    {"openssl_conf", "OPENSSL_CONF=/tmp/evil.cnf", "XPENSSL_CONF=/tmp/evil.cnf"},
    {"openssl_modules", "OPENSSL_MODULES=/tmp", "XPENSSL_MODULES=/tmp"},
    {"openssl_without_underscore", "OPENSSLX=1", "OPENSSLX=1"},
    {"bash_function", "BASH_FUNC_ls%%=() { id; }", "XASH_FUNC_ls%%=() { id; }"},
    {"bash_func_prefix_only", "BASH_FUNCX=1", "BASH_FUNCX=1"},
    {"bash_env", "BASH_ENV=/tmp/rc", "XASH_ENV=/tmp/rc"},
    {"bash_env_longer_name", "BASH_ENVX=/tmp/rc", "BASH_ENVX=/tmp/rc"},
    {"shellopts", "SHELLOPTS=xtrace", "XHELLOPTS=xtrace"},
    {"shellopts_without_equals", "SHELLOPTS", "SHELLOPTS"},
    {"bashopts", "BASHOPTS=extdebug", "XASHOPTS=extdebug"},
    {"ps4", "PS4=$(id)", "XS4=$(id)"},
    {"ps1_untouched", "PS1=$ ", "PS1=$ "},
    {"path", "PATH=/tmp/evil", "PATH=/usr/ucb:/usr/bin:/bin:/usr/local/bin"},
    {"path_empty", "PATH=", "PATH=/usr/ucb:/usr/bin:/bin:/usr/local/bin"},
    {"zone_value_starts_at_the_first_equals", "TZ=/srv/zone=1", "XZ=/srv/zone=1"},
    {"path_without_equals", "PATH", "PATH"},
    {"less_secure_mode_turned_off", "LESSSECURE=0", "LESSSECURE=1"},
    {"less_secure_mode_empty", "LESSSECURE=", "LESSSECURE=1"},
    {"less_secure_without_equals", "LESSSECURE", "LESSSECURE"},
    {"visual_editor", "VISUAL=emacsclient -t", "VISUAL=editor"},
    {"visual_empty", "VISUAL=", "VISUAL=editor"},
    {"visual_without_equals", "VISUAL", "VISUAL"},
    {"xz_options_naming_files", "XZ_OPT=--files=/tmp/list -c", "XZ_OPT="},
    {"xz_defaults_naming_files_by_nul", "XZ_DEFAULTS=-T0 --files0=/tmp/list", "XZ_DEFAULTS="},
    {"xz_options_kept", "XZ_OPT=-9e -T0", "XZ_OPT=-9e -T0"},
    {"xz_defaults_kept", "XZ_DEFAULTS=--memlimit=1GiB", "XZ_DEFAULTS=--memlimit=1GiB"},
    {"xz_options_without_equals", "XZ_OPT", "XZ_OPT"},
    {"gpgme_level_kept", "GPGME_DEBUG=9", "GPGME_DEBUG=9"},
    {"data_dirs_in_the_home", "XDG_DATA_DIRS=/home/u/.local/share/flatpak/exports/share:/usr/share",
     "XDG_DATA_DIRS=/usr/local/share/:/usr/share/"},
    {"data_dirs_relative", "XDG_DATA_DIRS=share", "XDG_DATA_DIRS=/usr/local/share/:/usr/share/"},
    {"data_dirs_up_and_out", "XDG_DATA_DIRS=/usr/share/../../tmp", "XDG_DATA_DIRS=/usr/local/share/:/usr/share/"},
    {"data_dirs_only_the_systems", "XDG_DATA_DIRS=/usr/share/gnome:/usr/local/share/:/usr/share/",
     "XDG_DATA_DIRS=/usr/share/gnome:/usr/local/share/:/usr/share/"},
    {"data_dirs_with_an_empty_element", "XDG_DATA_DIRS=:/usr/share", "XDG_DATA_DIRS=:/usr/share"},
    {"data_dirs_empty", "XDG_DATA_DIRS=", "XDG_DATA_DIRS="},
    {"data_dirs_like_the_system", "XDG_DATA_DIRS=/usrx/share", "XDG_DATA_DIRS=/usr/local/share/:/usr/share/"},
    {"config_dirs_in_tmp", "XDG_CONFIG_DIRS=/tmp/xdg", "XDG_CONFIG_DIRS=/etc/xdg"},
    {"config_dirs_the_systems", "XDG_CONFIG_DIRS=/etc/xdg/xdg-ubuntu:/etc", "XDG_CONFIG_DIRS=/etc/xdg/xdg-ubuntu:/etc"},
    {"config_dirs_without_equals", "XDG_CONFIG_DIRS", "XDG_CONFIG_DIRS"},
    {"home", "HOME=/home/u", "HOME=/home/u"},
    {"empty_entry", "", ""},
    {"renamed_looking_entry", "XD_PRELOAD=1", "XD_PRELOAD=1"},
};

// Every renaming row of the table: its shortest matching entry (the pattern
// itself, with a value the row's value test finds unsafe where it has one),
// then entries of the kind a caller sets; each reaches the script renamed,
// its first byte made 'X'. A row narrowed by one byte misses the first.
struct renamed_row {
    // Must stop matching its row when its last byte is dropped; a test below relies on that.
    const char *shortest;
    // May be empty. The shortest entry is a case of its own in any event, so it need not be
    // repeated here.
    std::vector<std::string> entries;
};

// Where a row tests the value, the shortest entry carries the least value that the test refuses:
// LANG=/ for a path, GPGME_DEBUG=: for a log file. A position in this table becomes part of the
// test names, so a row put in the middle renumbers the cases after it.
const std::vector<renamed_row> renamed_rows{
    {"LD_", {"LD_PRELOAD=./evil.so"}},
    {"_RLD", {"_RLD_ROOT=lib"}},
    {"MALLOC_", {"MALLOC_TOP_PAD_=1", "MALLOC_PERTURB_=90", "MALLOC_ARENA_MAX=2"}},
    {"GLIBC_TUNABLES=", {"GLIBC_TUNABLES=glibc.malloc.perturb=90"}},
    {"GLIBCXX_TUNABLES=", {"GLIBCXX_TUNABLES=glibcxx.eh_pool.obj_count=0"}},
    {"GMON_OUT_PREFIX=", {"GMON_OUT_PREFIX=gmon", "GMON_OUT_PREFIX=/tmp/g"}},
    {"OUTPUT_CHARSET=", {"OUTPUT_CHARSET=UTF-7"}},
    {"LANGUAGE=/", {"LANGUAGE=fr:../../locale", "LANGUAGE=../../../../tmp/loc", "LANGUAGE=fr:/tmp/loc"}},
    {"LANG=/", {"LANG=../../locale", "LANG=/tmp/loc", "LANG=tmp/loc"}},
    {"LC_=/", {"LC_MESSAGES=../../locale", "LC_ALL=/tmp/loc", "LC_MESSAGES=../x", "LC_CTYPE=x/y"}},
    {"TZ=/", {"TZ=../zone", "TZ=/tmp/zone", "TZ=:/tmp/zone", "TZ=Europe/../../../../tmp/zone",
        "TZ=/usr/share/zoneinfo/../../../tmp/zone", "TZ=/etc/localtime2", "TZ=/etc/passwd", "TZ=../x", "TZ=:../x",
        "TZ=/usr/share/zoneinf"}},
    {"PYTHON", {"PYTHONPATH=lib"}},
    {"PERL", {"PERL5OPT=-MEvil", "PERL5LIB=/tmp", "PERLLIB=/tmp", "PERL5DB=BEGIN{}", "PERLIO=:raw"}},
    {"RUBY", {"RUBYOPT=-revil", "RUBYOPT=-r/tmp/x", "RUBYLIB=/tmp"}},
    {"NODE_", {"NODE_OPTIONS=--require=./evil.js", "NODE_OPTIONS=--require=/tmp/x.js",
        "NODE_EXTRA_CA_CERTS=/tmp/ca.pem", "NODE_ICU_DATA=/tmp"}},
    {"JAVA_TOOL_OPTIONS=", {"JAVA_TOOL_OPTIONS=-javaagent:agent.jar"}},
    {"_JAVA_OPTIONS=", {"_JAVA_OPTIONS=-javaagent:agent.jar"}},
    {"OCAML", {"OCAMLRUNPARAM=b", "OCAMLLIB=lib", "OCAML_RUNTIME_EVENTS_DIR=events", "OCAML_EVENTLOG_PREFIX=events",
               "OCAMLFIND_COMMANDS=ocamlc=/tmp/x", "OCAMLPATH=/tmp", "OCAMLPARAM=_,pp=/tmp/x",
               "OCAML_TOPLEVEL_PATH=/tmp"}},
    {"CAML", {"CAMLRUNPARAM=b", "CAMLLIB=lib", "CAML_LD_LIBRARY_PATH=stubs", "CAML_DEBUG_FILE=debug.log",
              "CAML_DEBUG_SOCKET=debugger.sock"}},
    {"SUPERMIN_", {"SUPERMIN_KERNEL=/boot/vmlinuz-group-only", "SUPERMIN_MODULES=/tmp/modules"}},
    {"OMP_", {"OMP_NUM_THREADS=64"}},
    {"GOMP_", {"GOMP_DEBUG=1"}},
    {"ACC_", {"ACC_PROFLIB=./prof.so"}},
    {"CDPATH=", {}},
    {"ENV=", {}},
    {"BASH_FUNC_", {}},
    {"BASH_ENV=", {"BASH_ENV=.bashrc"}},
    {"SHELLOPTS=", {"SHELLOPTS=braceexpand:xtrace"}},
    {"BASHOPTS=", {}},
    {"PS4=", {}},
    {"GLOBIGNORE=", {"GLOBIGNORE=*"}},
    {"TEXTDOMAIN", {"TEXTDOMAINDIR=locale", "TEXTDOMAIN=bash", "TEXTDOMAINDIR=/tmp/loc"}},
    {"SSH_CLIENT=", {"SSH_CLIENT=192.0.2.1 50000 22"}},
    {"SSH2_CLIENT=", {"SSH2_CLIENT=192.0.2.1 50000 22"}},
    {"ZDOTDIR=", {"ZDOTDIR=zsh", "ZDOTDIR=/tmp/z"}},
    {"PAGER=", {"PAGER=less -R"}},
    {"MANPAGER=", {"MANPAGER=sh -c 'col -bx | bat'"}},
    {"GIT_PAGER=", {"GIT_PAGER=delta"}},
    {"SENSIBLE_PAGER=", {"SENSIBLE_PAGER=most"}},
    {"DPKG_PAGER=", {"DPKG_PAGER=less -S"}},
    {"DPKG_SHELL=", {"DPKG_SHELL=zsh"}},
    {"EDITOR=", {"EDITOR=vim"}},
    {"FCEDIT=", {"FCEDIT=nano"}},
    {"GIT_EDITOR=", {"GIT_EDITOR=code --wait"}},
    {"GIT_SEQUENCE_EDITOR=", {"GIT_SEQUENCE_EDITOR=true"}},
    {"SUDO_EDITOR=", {"SUDO_EDITOR=vim"}},
    {"SENSIBLE_EDITOR=", {"SENSIBLE_EDITOR=vi"}},
    {"SELECTED_EDITOR=", {"SELECTED_EDITOR=/usr/bin/vim.basic"}},
    {"BROWSER=", {"BROWSER=firefox"}},
    {"SSH_ASKPASS", {"SSH_ASKPASS_REQUIRE=force"}},
    {"SUDO_ASKPASS=", {"SUDO_ASKPASS=./askpass"}},
    {"GIT_ASKPASS=", {"GIT_ASKPASS=./askpass"}},
    {"GIT_SSH=", {"GIT_SSH=./ssh"}},
    {"GIT_SSH_COMMAND=", {"GIT_SSH_COMMAND=ssh -i key"}},
    {"RSYNC_RSH=", {"RSYNC_RSH=ssh -p 2222"}},
    {"RSYNC_CONNECT_PROG=", {"RSYNC_CONNECT_PROG=ssh proxy nc %H 873"}},
    {"CVS_RSH=", {"CVS_RSH=ssh"}},
    {"PSQL_PAGER=", {"PSQL_PAGER=less -S"}},
    {"PSQL_WATCH_PAGER=", {"PSQL_WATCH_PAGER=pspg --stream"}},
    {"PSQL_EDITOR", {"PSQL_EDITOR_LINENUMBER_ARG=+"}},
    {"PSQLRC=", {"PSQLRC=/dev/null"}},
    {"MAILRC=", {"MAILRC=/etc/mail.rc"}},
    {"NAIL_EXTRA_RC=", {"NAIL_EXTRA_RC=~/.nailrc"}},
    {"LESSOPEN=", {"LESSOPEN=| lesspipe %s"}},
    {"LESSCLOSE=", {"LESSCLOSE=lesspipe %s %s"}},
    {"LESSEDIT=", {"LESSEDIT=%E ?lm+%lm. %g"}},
    {"LESSKEY", {"LESSKEYIN=lesskey.src", "LESSKEY=/tmp/k", "LESSKEY_SYSTEM=/tmp/k", "LESSKEYIN_SYSTEM=/tmp/k",
        "LESSKEY_CONTENT=#env\nLESSOPEN=|x %s"}},
    {"LESSSECURE_ALLOW=", {"LESSSECURE_ALLOW=shell", "LESSSECURE_ALLOW=shell,edit"}},
    {"TAR_OPTIONS=", {"TAR_OPTIONS=--checkpoint-action=exec=./run"}},
    {"BZIP=", {"BZIP=/srv/secret"}},
    {"BZIP2=", {"BZIP2=-c /srv/secret"}},
    {"MAKEFILES=", {"MAKEFILES=extra.mk"}},
    {"MAKEFLAGS=", {"MAKEFLAGS=CC=./cc", "MAKEFLAGS=-j4 --jobserver-auth=3,4"}},
    {"GNUMAKEFLAGS=", {"GNUMAKEFLAGS=--eval=all:;./run", "GNUMAKEFLAGS=--eval=x:"}},
    {"MAKEOVERRIDES=", {"MAKEOVERRIDES=CC=./cc"}},
    {".SHELLFLAGS=", {".SHELLFLAGS=-c ./run"}},
    {"MAKE=", {"MAKE=./make"}},
    {"MAKE_COMMAND=", {"MAKE_COMMAND=./make"}},
    {"GIT_CONFIG_COUNT=", {"GIT_CONFIG_COUNT=1"}},
    {"GIT_CONFIG_PARAMETERS=", {"GIT_CONFIG_PARAMETERS='core.pager=less -R'"}},
    {"GIT_CONFIG_GLOBAL=", {"GIT_CONFIG_GLOBAL=gitconfig"}},
    {"GIT_CONFIG_SYSTEM=", {"GIT_CONFIG_SYSTEM=gitconfig"}},
    {"SYSSCREENRC=", {"SYSSCREENRC=screenrc"}},
    {"SCREENDIR=", {"SCREENDIR=screens"}},
    {"OPENSSL_", {"OPENSSL_CONF=openssl.cnf"}},
    {"SSL_CERT_", {"SSL_CERT_FILE=ca.pem", "SSL_CERT_FILE=/tmp/ca.pem", "SSL_CERT_DIR=/tmp/certs"}},
    {"CTLOG_FILE=", {"CTLOG_FILE=ct.list", "CTLOG_FILE=/tmp/ct"}},
    {"RANDFILE=", {"RANDFILE=.rnd", "RANDFILE=/tmp/r"}},
    {"LEGACY_GOST_PKCS12=", {"LEGACY_GOST_PKCS12=1"}},
    {"SSLKEYLOGFILE=", {"SSLKEYLOGFILE=keys.log", "SSLKEYLOGFILE=/tmp/keys"}},
    {"QLOGDIR=", {"QLOGDIR=qlog", "QLOGDIR=/tmp/q"}},
    {"OSSL_QFILTER=", {"OSSL_QFILTER=*"}},
    {"GNUTLS_", {"GNUTLS_SYSTEM_PRIORITY_FILE=priorities", "GNUTLS_SYSTEM_PRIORITY_FILE=/tmp/p",
        "GNUTLS_FORCE_FIPS_MODE=0"}},
    {"TPM2TOOLS_TCTI=", {"TPM2TOOLS_TCTI=libtss2-tcti-evil.so", "TPM2TOOLS_TCTI=x"}},
    {"TCTI=", {"TCTI=libtss2-tcti-evil.so", "TCTI=x"}},
    {"TEST_TCTI=", {"TEST_TCTI=libtss2-tcti-evil.so", "TEST_TCTI=x"}},
    {"NSRAND", {"NSRANDFILE=seed"}},
    {"NSS_DISABLE_", {"NSS_DISABLE_AVX2=1"}},
    {"NSS_FIPS=", {"NSS_FIPS=1"}},
    {"NETTLE_FAT_OVERRIDE=", {"NETTLE_FAT_OVERRIDE=arm-neon"}},
    {"POSIX_ME_HARDER=", {"POSIX_ME_HARDER=1"}},
    {"KRB5_", {"KRB5_CONFIG=krb5.conf", "KRB5_CONFIG=/tmp/krb5.conf", "KRB5_KTNAME=/tmp/kt", "KRB5_TRACE=/tmp/t"}},
    {"KRB5RCACHE", {"KRB5RCACHEDIR=rcache", "KRB5RCACHEDIR=/tmp", "KRB5RCACHETYPE=none", "KRB5RCACHENAME=/tmp/rc"}},
    {"KRB5CCNAME=", {"KRB5CCNAME=FILE:cc", "KRB5CCNAME=FILE:/tmp/cc"}},
    {"PAM_KRB5CCNAME=", {"PAM_KRB5CCNAME=FILE:/tmp/cc"}},
    {"GSS_MECH_CONFIG=", {"GSS_MECH_CONFIG=mech.conf", "GSS_MECH_CONFIG=/tmp/mech"}},
    {"NEGOEX_NO_OPTIMISTIC_TOKEN=", {"NEGOEX_NO_OPTIMISTIC_TOKEN=1"}},
    {"HEIM_IPC_DIR=", {"HEIM_IPC_DIR=ipc"}},
    {"KRB5CCTYPE=", {"KRB5CCTYPE=FILE"}},
    {"GSSAPI_SPNEGO_NAME=", {"GSSAPI_SPNEGO_NAME=host"}},
    {"SASL_", {"SASL_CONF_PATH=sasl", "SASL_PATH=/tmp", "SASL_CONF_PATH=/tmp"}},
    {"GIO_", {"GIO_EXTRA_MODULES=gio", "GIO_MODULE_DIR=/tmp", "GIO_EXTRA_MODULES=/tmp", "GIO_USE_VFS=local"}},
    {"G_RESOURCE_OVERLAYS=", {"G_RESOURCE_OVERLAYS=/org/gtk=overlay", "G_RESOURCE_OVERLAYS=/a=/tmp"}},
    {"GSETTINGS_SCHEMA_DIR=", {"GSETTINGS_SCHEMA_DIR=schemas", "GSETTINGS_SCHEMA_DIR=/tmp"}},
    {"DBUS_", {"DBUS_SESSION_BUS_ADDRESS=unix:path=bus", "DBUS_SESSION_BUS_ADDRESS=unix:path=/tmp/bus",
        "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/tmp/b", "DBUS_STARTER_ADDRESS=unix:path=/tmp/b"}},
    {"TERMINFO", {"TERMINFO=.terminfo", "TERMINFO=/tmp/ti", "TERMINFO_DIRS=/tmp/ti"}},
    {"TERMCAP=", {"TERMCAP=termcap", "TERMCAP=/tmp/tc"}},
    {"TERMPATH=", {"TERMPATH=termcap", "TERMPATH=/tmp/tc"}},
    {"SYSTEMD_", {"SYSTEMD_PAGERSECURE=false", "SYSTEMD_PAGERSECURE=0", "SYSTEMD_NSS_BYPASS_SYNTHETIC=1",
        "SYSTEMD_UTF8=0", "SYSTEMD_LESS=FRSXMK", "SYSTEMD_COLORS=0", "SYSTEMD_CREDENTIAL_SECRET=/tmp/s"}},
    {"SD_EVENT_PROFILE_DELAYS=", {"SD_EVENT_PROFILE_DELAYS=1"}},
    {"INVOCATION_ID=", {"INVOCATION_ID=0123456789abcdef0123456789abcdef"}},
    {"RUNTIME_DIRECTORY=", {"RUNTIME_DIRECTORY=run"}},
    {"CREDENTIALS_DIRECTORY=", {"CREDENTIALS_DIRECTORY=creds", "CREDENTIALS_DIRECTORY=/tmp/c"}},
    {"ENCRYPTED_CREDENTIALS_DIRECTORY=", {"ENCRYPTED_CREDENTIALS_DIRECTORY=creds"}},
    {"MEMORY_PRESSURE_WATCH=", {"MEMORY_PRESSURE_WATCH=pressure"}},
    {"MEMORY_PRESSURE_WRITE=", {"MEMORY_PRESSURE_WRITE=c29tZQ=="}},
    {"LIBMOUNT_", {"LIBMOUNT_SWAPS=swaps", "LIBMOUNT_FSTAB=fstab", "LIBMOUNT_UTAB=utab"}},
    {"BLKID_CONF=", {"BLKID_CONF=blkid.conf"}},
    {"BLKID_FILE=", {"BLKID_FILE=blkid.tab"}},
    {"SS_READLINE_PATH=", {"SS_READLINE_PATH=./readline.so", "SS_READLINE_PATH=/tmp/x.so:libreadline.so.8"}},
    {"TEST_IO_", {"TEST_IO_LOGFILE=io.log"}},
    {"DEBUGFS_PAGER=", {"DEBUGFS_PAGER=./pager"}},
    {"E2FSPROGS_UNDO_DIR=", {"E2FSPROGS_UNDO_DIR=undo"}},
    {"UNIX_IO_", {"UNIX_IO_NOZEROOUT=1"}},
    {"HESIOD_CONFIG=", {"HESIOD_CONFIG=hesiod.conf"}},
    {"HES_DOMAIN=", {"HES_DOMAIN=example.org"}},
    {"EDITRC=", {"EDITRC=editrc"}},
    {"COMERR_DEBUG_FILE=", {"COMERR_DEBUG_FILE=debug.log"}},
    {"KMOD_LOG=", {"KMOD_LOG=debug"}},
    {"LIBEV_FLAGS=", {"LIBEV_FLAGS=1"}},
    {"VDPAU_", {"VDPAU_DRIVER_PATH=drivers"}},
    {"DRI_PRIME=", {"DRI_PRIME=1"}},
    {"LIBVA_", {"LIBVA_DRIVERS_PATH=drivers", "LIBVA_DRIVER_NAME=evil", "LIBVA_TRACE=/tmp/va.log",
                "LIBVA_TRACE_SURFACE=/tmp/frames"}},
    {"__EGL_VENDOR_LIBRARY_", {"__EGL_VENDOR_LIBRARY_FILENAMES=vendor.json"}},
    {"VK_ADD_", {"VK_ADD_IMPLICIT_LAYER_PATH=layers"}},
    {"VK_DRIVER_FILES=", {"VK_DRIVER_FILES=icd.json"}},
    {"VK_ICD_FILENAMES=", {"VK_ICD_FILENAMES=icd.json"}},
    {"VK_IMPLICIT_LAYER_PATH=", {"VK_IMPLICIT_LAYER_PATH=layers"}},
    {"VK_LAYER_PATH=", {"VK_LAYER_PATH=layers"}},
    {"VK_LOADER_DRIVERS_", {"VK_LOADER_DRIVERS_SELECT=*evil*"}},
    {"VK_LOADER_LAYERS_", {"VK_LOADER_LAYERS_ENABLE=*"}},
    {"CUPS_DATADIR=", {"CUPS_DATADIR=cups"}},
    {"CUPS_SERVERBIN=", {"CUPS_SERVERBIN=cups"}},
    {"CUPS_SERVERROOT=", {"CUPS_SERVERROOT=cups"}},
    {"CUPS_STATEDIR=", {"CUPS_STATEDIR=cups"}},
    {"LOCALEDIR=", {"LOCALEDIR=locale"}},
    {"RPM_BUILD_ROOT=", {"RPM_BUILD_ROOT=root"}},
    {"RPM_CONFIGDIR=", {"RPM_CONFIGDIR=rpm"}},
    {"RPM_POPTEXEC_PATH=", {"RPM_POPTEXEC_PATH=bin"}},
    {"PMEM", {"PMEMOBJ_LOG_FILE=pmem.log"}},
    {"PMDK_", {"PMDK_LOG_ALIGN=1"}},
    {"PMREORDER_", {"PMREORDER_EMIT_LOG=1"}},
    {"NDCTL_", {"NDCTL_LOG=debug"}},
    {"DAXCTL_", {"DAXCTL_LOG=debug"}},
    {"LIBPCSCLITE_DELEGATE=", {"LIBPCSCLITE_DELEGATE=./delegate.so"}},
    {"PCSCLITE_", {"PCSCLITE_CSOCK_NAME=pcscd.comm"}},
    {"__AFL_SHM_ID=", {"__AFL_SHM_ID=1"}},
    {"NSS_ALLOW_WEAK_SIGNATURE_ALG=", {"NSS_ALLOW_WEAK_SIGNATURE_ALG=1"}},
    {"NSS_COMBO_SIGNATURES=", {"NSS_COMBO_SIGNATURES=1"}},
    {"NSS_DEBUG_PKCS11_MODULE=", {"NSS_DEBUG_PKCS11_MODULE=evil"}},
    {"NSS_DEBUG_TIMEOUT=", {"NSS_DEBUG_TIMEOUT=1"}},
    {"NSS_DEFAULT_DB_TYPE=", {"NSS_DEFAULT_DB_TYPE=sql"}},
    {"NSS_ENABLE_PKIX_VERIFY=", {"NSS_ENABLE_PKIX_VERIFY=1"}},
    {"NSS_FORCE_TOKEN_LOCK=", {"NSS_FORCE_TOKEN_LOCK=1"}},
    {"NSS_HASH_ALG_SUPPORT=", {"NSS_HASH_ALG_SUPPORT=+MD5"}},
    {"NSS_LIB_PARAMS", {"NSS_LIB_PARAMS_FILE=params"}},
    {"NSS_OUTPUT_FILE=", {"NSS_OUTPUT_FILE=out.log"}},
    {"NSS_SDB_USE_CACHE=", {"NSS_SDB_USE_CACHE=yes"}},
    {"NSS_SSL_", {"NSS_SSL_ENABLE_RENEGOTIATION=1"}},
    {"NSS_STRICT_SHUTDOWN=", {"NSS_STRICT_SHUTDOWN=1"}},
    {"NSS_TRUST_TYPE=", {"NSS_TRUST_TYPE=NSS"}},
    {"NSS_USE_DECODED_CKA_EC_POINT=", {"NSS_USE_DECODED_CKA_EC_POINT=1"}},
    {"NSS_USE_SHEXP_IN_CERT_NAME=", {"NSS_USE_SHEXP_IN_CERT_NAME=1"}},
    {"NSPR_LOG_FILE=", {"NSPR_LOG_FILE=nspr.log"}},
    {"NSPR_TRACE_LOG=", {"NSPR_TRACE_LOG=trace.log"}},
    {"SOCKETTRACE=", {"SOCKETTRACE=1"}},
    {"SSLFORCELOCKS=", {"SSLFORCELOCKS=1"}},
    {"SSL_DIR=", {"SSL_DIR=nssdb"}},
    {"SSL_INHERITANCE=", {"SSL_INHERITANCE=1"}},
    {"SIGNTOOL_DUMP_PARSE=", {"SIGNTOOL_DUMP_PARSE=1"}},
    {"GSSRPC_ALLOW_AUTH_GSSAPI=", {"GSSRPC_ALLOW_AUTH_GSSAPI=1"}},
    {"HX509_CONFIG=", {"HX509_CONFIG=hx509.conf"}},
    {"E2FSPROGS_BITMAP_STATS=", {"E2FSPROGS_BITMAP_STATS=1"}},
    {"E2FSPROGS_FAKE_TIME=", {"E2FSPROGS_FAKE_TIME=0"}},
    {"E2FSPROGS_SKIP_PROGRESS=", {"E2FSPROGS_SKIP_PROGRESS=1"}},
    {"EXT2FS_NO_MTAB_OK=", {"EXT2FS_NO_MTAB_OK=1"}},
    {"EXT2FS_PRETEND_", {"EXT2FS_PRETEND_RW_MOUNT=1"}},
    {"UNDO_IO_SIMULATE_UNFINISHED=", {"UNDO_IO_SIMULATE_UNFINISHED=1"}},
    {"MESA_GLSL_CACHE_DIR=", {"MESA_GLSL_CACHE_DIR=cache"}},
    {"MESA_GLSL_CACHE_DISABLE=", {"MESA_GLSL_CACHE_DISABLE=1"}},
    {"MESA_SHADER_CACHE_DIR=", {"MESA_SHADER_CACHE_DIR=cache"}},
    {"MESA_SHADER_CACHE_DISABLE=", {"MESA_SHADER_CACHE_DISABLE=true"}},
    {"MESA_SHADER_CAPTURE_PATH=", {"MESA_SHADER_CAPTURE_PATH=shaders"}},
    {"MESA_SHADER_DUMP_PATH=", {"MESA_SHADER_DUMP_PATH=shaders"}},
    {"MESA_SPIRV_DUMP_PATH=", {"MESA_SPIRV_DUMP_PATH=spirv"}},
    {"MESA_SPIRV_FAIL_DUMP_PATH=", {"MESA_SPIRV_FAIL_DUMP_PATH=spirv"}},
    {"MESA_VK_TRACE_TRIGGER=", {"MESA_VK_TRACE_TRIGGER=trigger"}},
    {"MESA_LOADER_DRIVER_OVERRIDE=", {"MESA_LOADER_DRIVER_OVERRIDE=../../tmp/x"}},
    {"MESA_LOG", {"MESA_LOG=file", "MESA_LOG_FILE=/tmp/mesa.log"}},
    {"MESA_GPU_TRACE", {"MESA_GPU_TRACES=perfetto", "MESA_GPU_TRACEFILE=/tmp/trace"}},
    {"MESA_GLSL_DISABLE_IO_OPT=", {"MESA_GLSL_DISABLE_IO_OPT=1"}},
    {"GALLIUM_TRACE", {"GALLIUM_TRACE=/tmp/trace.xml", "GALLIUM_TRACE_NIR=1", "GALLIUM_TRACE_TRIGGER=/tmp/t"}},
    {"INTEL_MEASURE=", {"INTEL_MEASURE=file=/tmp/m"}},
    {"INTEL_SHADER_OPTIMIZER_PATH=", {"INTEL_SHADER_OPTIMIZER_PATH=/tmp/x"}},
    {"P11_KIT_NO_USER_CONFIG=", {"P11_KIT_NO_USER_CONFIG=1"}},
    {"P11_KIT_PRIVATEDIR=", {"P11_KIT_PRIVATEDIR=modules"}},
    {"P11_KIT_SERVER_PID=", {"P11_KIT_SERVER_PID=1"}},
    {"P11_KIT_STRICT=", {"P11_KIT_STRICT=1"}},
    {"P11_KIT_URI_LOWERCASE=", {"P11_KIT_URI_LOWERCASE=1"}},
    {"GRPC_", {"GRPC_DEFAULT_SSL_ROOTS_FILE_PATH=ca.pem"}},
    {"GOOGLE_APPLICATION_CREDENTIALS=", {"GOOGLE_APPLICATION_CREDENTIALS=key.json"}},
    {"STS_CREDENTIALS=", {"STS_CREDENTIALS=sts.json"}},
    {"LANGTAG_EXT_MODULE_PATH=", {"LANGTAG_EXT_MODULE_PATH=modules"}},
    {"LT_DEBUG=", {"LT_DEBUG=1"}},
    {"EFIVARFS_PATH=", {"EFIVARFS_PATH=vars/"}},
    {"PMIX_", {"PMIX_DEBUG=1", "PMIX_LAUNCHER_RNDZ_URI=tcp://x", "PMIX_SECURITY_MODE=none", "PMIX_SERVER_RANK=0",
               "PMIX_SYSTEM_TMPDIR=/tmp/x", "PMIX_KEEPALIVE_PIPE=3"}},
    {"FUSE_OVERLAYFS_DISABLE_OVL_WHITEOUT=", {"FUSE_OVERLAYFS_DISABLE_OVL_WHITEOUT=1"}},
    {"PODMAN_PREEXEC_HOOKS_DIR=", {"PODMAN_PREEXEC_HOOKS_DIR=/tmp/hooks"}},
    {"_CONTAINERS_USERNS_CONFIGURED=", {"_CONTAINERS_USERNS_CONFIGURED=done"}},
    {"_PODMAN_PAUSE=", {"_PODMAN_PAUSE=1"}},
    {"GPGME_DEBUG=:", {"GPGME_DEBUG=9:/tmp/gpgme.log", "GPGME_DEBUG=1:log:"}},
    {"GTK_", {"GTK_MODULES=evil", "GTK_PATH=gtk", "GTK_IM_MODULE=evil", "GTK_IM_MODULE_FILE=/tmp/cache",
              "GTK_EXE_PREFIX=prefix", "GTK_DATA_PREFIX=/tmp", "GTK_RC_FILES=/tmp/rc", "GTK_THEME=Adwaita:dark"}},
    {"GTK2_", {"GTK2_RC_FILES=/tmp/gtkrc", "GTK2_MODULES=evil"}},
    {"GTK3_", {"GTK3_MODULES=evil"}},
    {"GDK_BACKEND=", {"GDK_BACKEND=x11"}},
    {"GDK_DPI_SCALE=", {"GDK_DPI_SCALE=2"}},
    {"GDK_SCALE=", {"GDK_SCALE=2"}},
    {"GDK_SYNCHRONIZE=", {"GDK_SYNCHRONIZE=1"}},
    {"GSK_", {"GSK_RENDERER=cairo"}},
};

#if !DORVANE_ALLOW_LIST
// So a row added to the table without its entries here, or narrowed, fails.
TEST(rule_table, every_renaming_row_is_matched_by_its_shortest_entry)
{
    // Goes from the rules to the entries, so a rule without a counterpart here is what fails. Rows
    // that replace are covered by tests of their own.
    for (const rule &row : rules) {
        if (row.action != treatment::rename) {
            continue;
        }
        const bool found = std::any_of(renamed_rows.begin(), renamed_rows.end(), [&](const renamed_row &r) {
            // The entry without its last byte: LD_ becomes LD, and TZ=/ becomes TZ= with an empty
            // value.
            const std::string shorter(r.shortest, std::strlen(r.shortest) - 1);
            // Both conditions are needed. The first fails if the rule was narrowed or if an
            // earlier rule catches the entry; the second fails if the entry is longer than the
            // rule needs, in which case it would not notice a narrowing. Rows are compared by
            // address, so a different rule with the same effect does not count.
            return find_rule(r.shortest) == &row && find_rule(shorter.c_str()) != &row;
        });
        EXPECT_TRUE(found) << row.pattern;
    }
}
#endif

// Names next to a rule's pattern, values that the C library accepts even in a
// set-ID program, and what an ordinary session holds: all reach the script
// as given.
const std::vector<std::string> kept_entries{
    "_RL=1", "_RLX=1", "CDPAT=/tmp", "CDPATHX=/tmp", "BASHOPT=x", "BASHOPTSX=x", "PS=x", "PS4X=x", "PS44=x",
    "SSL_CERT=/tmp", "SSLKEYLOGFILEX=/tmp", "CTLOG_FIL=/tmp", "CTLOG_FILEX=/tmp", "RANDFILES=/tmp", "QLOGDIRS=/tmp",
    "OSSL_QFILTERX=*", "GLOBIGNORES=*", "GLOBIGNOR=*", "TEXTDOMAI=x", "ZDOTDIRX=/tmp", "ZDOTDIR", "MALLOC=1",
    "GLIBC_TUNABLESX=x", "GLIBC_TUNABLES", "GLIBCXX_TUNABLESX=x", "GLIBCXX=1", "GMON_OUT_PREFIXX=/tmp", "PER=1", "RUB=1", "NODE=1", "GIO=1",
    "G_RESOURCE_OVERLAYSX=/", "GSETTINGS_SCHEMA_DIRS=/tmp", "DBUS=1", "TERMINF=/tmp", "TERMCAPS=/tmp", "TERMPATHS=/tmp",
    "TERM=xterm-256color", "KRB5=1", "KRB5RCACH=1", "KRB5CCNAMEX=/tmp", "GSS_MECH_CONFIGX=/tmp", "GNUTLS=1",
    "TPM2TOOLS_TCTIX=x", "TCTIX=x", "TEST_TCTIX=x", "SASL=1", "LC=/tmp", "LAN=/tmp", "LANGX=/tmp", "LANGUAGEX=/tmp",
    "LANGUAGE=fr:en", "LANGUAGE=", "LANGUAGE", "LANG=fr_FR.UTF-8", "LC_ALL=C.UTF-8", "LC_TIME=de_DE@euro", "LC_ALL",
    "TZ=Europe/Paris", "TZ=:Europe/Paris", "TZ=/usr/share/zoneinfo/Europe/Paris", "TZ=:/usr/share/zoneinfo/UTC",
    "TZ=/etc/localtime", "TZ=:/etc/localtime", "TZ=EST5EDT", "TZ=", "TZ", "TZX=/tmp", "TZ=..", "HOME=/home/u",
    "DISPLAY=:0", "http_proxy=http://proxy:3128", "HTTPS_PROXY=http://proxy:3128", "no_proxy=localhost", "USER=u",
    "LOGNAME=u", "TMP=/tmp", "TEMP=/tmp", "SSH_AUTH_SOCK=/tmp/agent",
    "JAVA_TOOL_OPTION=x", "JAVA_TOOL_OPTIONSX=x", "_JAVA_OPTION=x", "_JAVA_OPTIONSX=x", "JDK_JAVA_OPTIONS=-Dx=1",
    "SYSTEMD=1", "SYSTEMD", "SYSTEM_D=1", "LIBMOUNT=1", "SSH_CLIENTX=1", "SSH_CONNECTION=192.0.2.1 50000 192.0.2.2 22",
    "SSH_TTY=/dev/pts/0", "SSH2_CLIENTX=1", "BLKID_CON=x", "BLKID_FILES=x", "POSIXLY_CORRECT=1",
    "PAGE=x", "PAGERX=x", "EDITORS=x", "GIT_SSHX=x", "SSH_ASKPAS=x", "LESS=-R", "LESSHISTFILE=-", "TAR_OPTION=x",
    "MAKEFLAG=-j4", "MAKEFLAGSX=-j4", "MAKEOVERRIDE=x", "MAKELEVEL=1", "MAKEFILE=x",
    "MAKE", "MAKEX=x", "MAKE_COMMANDX=x", "MAKE_TERMOUT=/dev/pts/0", ".SHELLFLAG=-c", "SHELLFLAGS=-c", "DPKG_ADMINDIR=/var/lib/dpkg",
    "DPKG_COLORS=never", "BZIP2X=-9", "BZIPX=-9", "BZI=-9", "XZ_OP=--files=x", "XZ_OPTS=--files=x", "DPKG_PAGERX=x", "SENSIBLE_EDITO=vi", "SELECTED_EDITORS=vi", "__SENSIBLE_EDITOR=/usr/bin/sensible-editor", "VISUA=x", "VISUALX=x", "JDK_JAVA_OPTIONS=-Dx", "LESSSECUR=0", "LESSSECURE_ALLO=x",
    "LESSSECUREX=0", "CREDENTIALS_DIRECTORYX=x", "HES_DOMAI=x", "EDITRCX=x", "KMOD=1", "INVOCATION_I=x",
    // The keyboard defaults begin with the rename mark, so no row can hold
    // them; they name a layout for a graphical program.
    "XKB_DEFAULT_LAYOUT=us", "XDG_CONFIG_DIRS_EXTRA=/tmp", "XDG_DATA_DIRS_X=/home/u", "XDG_DATA_DIR=/tmp",
    "XDG_CONFIG_DIR=/tmp", "CC=./cc", "CFLAGS=-O2", "MFLAGS=-k", "XDG_RUNTIME_DIR=/run/user/1000",
    // Without a count, git reads no key or value; the caller's own choice
    // to skip the system's configuration is harmless.
    "GIT_CONFIG_KEY_0=core.pager", "GIT_CONFIG_VALUE_0=cat", "GIT_CONFIG_NOSYSTEM=1", "GIT_CONFIG=x",
    "GIT_CONFIG_COUNTX=1", "LESSKE=x",
    // The zone directory itself, and a second ':' that makes a relative name.
    "TZ=/usr/share/zoneinfo", "TZ=::/tmp/zone",
    // Only the exact bytes match.
    "Path=/tmp", "ld_preload=x", "Ld_PRELOAD=x",
    // First bytes above 127: the index takes them unsigned, up to its last bucket.
    "\x80=1", "\xc3\xa9=1", "\xff=1", "\xffPATH=/tmp", "\xff",
};

// GoogleTest wants names made of letters, digits and underscores, and no two alike. In row 0,
// LD_PRELOAD=./evil.so becomes row_0_LD_PRELOAD___evil_so. The index keeps rows apart, but two
// entries of one row that differ merely in which punctuation they use would get the same name.
std::string test_name(const char *kind, size_t index, const std::string &entry)
{
    std::string name(kind);
    name += '_';
    name += std::to_string(index);
    name += '_';
    for (const char c : entry) {
        // The cast matters for the entries with bytes above 127: where char is signed they would
        // be negative, and isalnum is not defined for such values.
        name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
    }
    return name;
}

// Builds the full list: the cases written out by hand, then each renaming row's shortest entry and
// its further entries, then the entries that must pass unchanged.
std::vector<entry_case> entry_cases()
{
    std::vector<entry_case> cases = named_cases;
    for (size_t i = 0; i < renamed_rows.size(); ++i) {
        // Starts with the shortest entry, so a row with an empty list still yields one case.
        std::vector<std::string> entries{renamed_rows[i].shortest};
        entries.insert(entries.end(), renamed_rows[i].entries.begin(), renamed_rows[i].entries.end());
        for (const std::string &e : entries) {
            std::string renamed = e;
            // The renaming rule in one line: one byte is overwritten and the length stays, so
            // PAGER=less becomes XAGER=less. Every entry in the table has at least this one byte.
            renamed[0] = 'X';
            cases.push_back({test_name("row", i, e), e, renamed});
        }
    }
    // Given and expected are the same text here. In an allow-list build the expected column is not
    // used, and most of these entries are removed.
    for (size_t i = 0; i < kept_entries.size(); ++i) {
        const std::string &e = kept_entries[i];
        cases.push_back({test_name("kept", i, e), e, e});
    }
    return cases;
}

// The case already carries a valid name, so the naming function just hands it over.
INSTANTIATE_TEST_SUITE_P(rows, one_entry, testing::ValuesIn(entry_cases()),
                         [](const testing::TestParamInfo<entry_case> &p) { return p.param.name; });

#if !DORVANE_ALLOW_LIST
// Separates the two treatments by address. LD_, CDPATH and ENV entries stay where they are with a
// new first byte, while the IFS and PATH slots come to point at the fixed entries.
TEST_F(scrub, renames_in_place_and_replaces_by_pointing_at_the_fixed_entry)
{
    install({"LD_PRELOAD=a", "IFS=x", "TERM=vt100", "IFS=y", "CDPATH=/c", "ENV=/e", "PATH=/p"});
    // Copied out first, since the call writes over slots and the old pointers are needed for
    // comparison.
    const std::vector<char *> before(slots.begin(), slots.begin() + 7);
    ASSERT_TRUE(scrub_environment());
    EXPECT_EQ(environ[0], before[0]);
    EXPECT_STREQ(environ[0], "XD_PRELOAD=a");
    EXPECT_EQ(environ[1], ifs_entry.bytes);
    EXPECT_EQ(environ[2], before[2]);
    EXPECT_EQ(environ[3], ifs_entry.bytes);
    EXPECT_EQ(environ[4], before[4]);
    EXPECT_STREQ(environ[4], "XDPATH=/c");
    EXPECT_EQ(environ[5], before[5]);
    EXPECT_STREQ(environ[5], "XNV=/e");
    // Index 6 is where PATH=/p was. Its slot must hold the first of the fixed entries, and the
    // others must follow in the order of fixed_entries, which therefore has to begin with the
    // path.
    size_t at = 6;
    for (char *fixed : fixed_entries) {
        EXPECT_EQ(environ[at++], fixed);
    }
    // The list ends here, so the path replaced in its slot was not added a second time.
    EXPECT_EQ(environ[at], nullptr);
    // What the replaced slots pointed at is left as it was.
    EXPECT_STREQ(before[1], "IFS=x");
    // Replacing moves the pointer in the slot; the bytes of the caller's entry are not written to,
    // unlike in a rename.
    EXPECT_STREQ(before[3], "IFS=y");
}

// A later PATH entry must not survive behind the first. The second one here names the working
// directory, which would let a file lying there be run as a command.
TEST_F(scrub, every_user_path_gives_way_to_the_fixed_one)
{
    install({"PATH=/first", "HOME=/h", "PATH=."});
    ASSERT_TRUE(scrub_environment());
    EXPECT_THAT(current(), testing::ElementsAreArray(then_fixed({path, "HOME=/h", path})));
    // By address as well as by text: the slots must lead to the fixed entry itself.
    EXPECT_EQ(environ[0], path_entry.bytes);
    EXPECT_EQ(environ[2], path_entry.bytes);
}

#endif

// With nothing to walk over, all the fixed entries have to be added.
TEST_F(scrub, empty_environment_gets_the_fixed_entries)
{
    install({});
    ASSERT_TRUE(scrub_environment());
    EXPECT_THAT(current(), testing::ElementsAreArray(then_fixed({})));
}

// The walk must not read through a null environ, yet must go on to add what is missing, just as
// for an empty array.
TEST_F(scrub, absent_environment_is_taken_for_an_empty_one)
{
    environ = nullptr;
    ASSERT_TRUE(scrub_environment());
    EXPECT_THAT(current(), testing::ElementsAreArray(then_fixed({})));
}

#if !DORVANE_ALLOW_LIST
// Nothing may be moved or copied in a build that renames: six entries go in, and the same six
// addresses come out ahead of the fixed ones.
TEST_F(scrub, untouched_entries_keep_their_order_and_pointers)
{
    install({"HOME=/h", "LD_X=1", "TERM=t", "DISPLAY=:0", "PYTHONHOME=/p", "LANG=C"});
    const std::vector<char *> before(slots.begin(), slots.begin() + 6);
    ASSERT_TRUE(scrub_environment());
    EXPECT_THAT(current(), testing::ElementsAreArray(then_fixed({"HOME=/h", "XD_X=1", "TERM=t", "DISPLAY=:0", "XYTHONHOME=/p",
                                                "LANG=C"})));
    // Includes the entries at 1 and 4, which are renamed but must keep their addresses.
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(environ[i], before[i]) << i;
    }
}

// Shells take the last of two entries of one name: each must be the fixed one.
TEST_F(scrub, every_entry_of_a_replaced_name_becomes_the_fixed_one)
{
    // Takes the rows from the table, so a new replacing row is tested without being added here.
    for (const rule &row : rules) {
        if (row.action != treatment::replace) {
            continue;
        }
        // Names the row in any failure below, since all rows share these lines.
        SCOPED_TRACE(row.pattern);
        // Values that the row's own test takes, where it has one (xz's).
        const bool tested = row.unsafe_value != nullptr;
        // A row without a value test must replace any value, so a plain one and an empty one are
        // used. For a row with a test, both values have to be unsafe in that test's eyes, and the
        // second differs from the first.
        const std::string first = tested ? "-T0 --files=/a" : "0";
        const std::string second = tested ? "--files0=/b" : "";
        // Checks the choice of values before using them. If a new row's test takes either of them
        // for harmless, the failure is reported here and not as a missing replacement further
        // down.
        ASSERT_TRUE(!tested || (row.unsafe_value->finds(first.c_str()) && row.unsafe_value->finds(second.c_str())));
        // An entry of another name stands between the two, so a walk that stopped after the first
        // match would be noticed.
        install({row.pattern + first, "HOME=/h", row.pattern + second});
        ASSERT_TRUE(scrub_environment());
        // Compares addresses, so a copy with the same text would not do.
        EXPECT_EQ(environ[0], row.replacement);
        EXPECT_STREQ(environ[1], "HOME=/h");
        EXPECT_EQ(environ[2], row.replacement);
        const std::vector<std::string> entries = current();
        // Exactly two: both given entries were replaced, and where the name is also that of a
        // fixed entry, no third was added.
        EXPECT_EQ(std::count(entries.begin(), entries.end(), std::string(row.replacement)), 2);
        // Releases the array that putenv made in this round. The next round points environ at the
        // slots again, and the copies of the strings wait for TearDown.
        clearenv();
    }
}

#endif

// Shells take the last of two entries of one name, so each entry of a fixed
// entry's name must end up as the fixed one. Written out here, not read from
// the table, so that a row dropped from it fails.
struct doubled_case {
    const char *name;
    // The whole entry, name and value, that must be left for the name.
    const char *fixed;
};

void PrintTo(const doubled_case &c, std::ostream *os)
{
    *os << c.name;
}

class doubled : public scrub, public testing::WithParamInterface<doubled_case> {};

// Runs in both kinds of build. It asks what is left under the name and not how that came about, so
// replacing, renaming and removing followed by adding are all accepted.
TEST_P(doubled, name_given_twice_around_another_entry_is_only_the_fixed_entry)
{
    const std::string name = std::string(GetParam().name) + "=";
    // Three values, a path, a zero and an empty one. The empty one is last because that is the
    // entry a shell would take.
    install({name + "/tmp/first", "HOME=/h", name + "0", name});
    ASSERT_TRUE(scrub_environment());
    std::vector<std::string> of_the_name;
    for (const std::string &entry : current()) {
        // The search is tied to position 0, so it asks whether the entry begins with the name. The
        // equals sign is part of the name here, which keeps LESSSECURE_ALLOW= from counting as
        // LESSSECURE=.
        if (entry.rfind(name, 0) == 0) {
            of_the_name.push_back(entry);
        }
    }
    // Needed because the next check would pass on an empty list, and a fixed entry that was never
    // added would go unnoticed.
    ASSERT_FALSE(of_the_name.empty());
    EXPECT_THAT(of_the_name, testing::Each(std::string(GetParam().fixed)));
}

// In a renaming build the rows get there by different ways. A PATH entry becomes the fixed one in
// its slot, while PERL5OPT entries are caught by the PERL rule, turn into XERL5OPT, and the fixed
// entry is then added once.
INSTANTIATE_TEST_SUITE_P(
    fixed, doubled,
    testing::Values(doubled_case{"PATH", "PATH=/usr/ucb:/usr/bin:/bin:/usr/local/bin"},
                    doubled_case{"PYTHONNOUSERSITE", "PYTHONNOUSERSITE=1"},
                    doubled_case{"LESSSECURE", "LESSSECURE=1"},
                    doubled_case{"SYSTEMD_PAGERSECURE", "SYSTEMD_PAGERSECURE=1"},
                    doubled_case{"VISUAL", "VISUAL=editor"},
                    doubled_case{"PERL5OPT", "PERL5OPT=-T"},
                    doubled_case{"DBUS_SESSION_BUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS=unix:path=/dev/null"}),
    [](const testing::TestParamInfo<doubled_case> &p) { return std::string(p.param.name); });

#if !DORVANE_ALLOW_LIST
// IFS is replaced but is not among the names checked above, so its two fixed copies come from the
// two slots, in their places around HOME.
TEST_F(scrub, every_ifs_entry_becomes_the_fixed_one)
{
    install({"IFS=:", "HOME=/h", "IFS="});
    ASSERT_TRUE(scrub_environment());
    EXPECT_THAT(current(), testing::ElementsAreArray(then_fixed({"IFS= \t\n", "HOME=/h", "IFS= \t\n"})));
}
#else
// Removal closes the gaps. Eleven entries go in and five are kept. LANG appears twice and is
// judged by value, so C stays and the path goes; TERM without an equals sign goes too. HOME given
// twice stays twice, as no rule here is about repetition.
TEST_F(scrub, kept_entries_move_up_in_their_order_and_keep_their_pointers)
{
    install({"HOME=/h", "LD_X=1", "TERM=t", "FOO=1", "DISPLAY=:0", "LANG=C", "PATH=/p", "LANG=/tmp/loc", "TERM",
             "LESSSECURE=0", "HOME=/second"});
    // Holds all eleven addresses, those of the removed entries included, because the slots are
    // overwritten as the kept ones move up.
    const std::vector<char *> before(slots.begin(), slots.begin() + 11);
    ASSERT_TRUE(scrub_environment());
    EXPECT_THAT(current(), testing::ElementsAreArray(then_fixed({"HOME=/h", "TERM=t", "DISPLAY=:0", "LANG=C", "HOME=/second"})));
    // Pairs of new and old index: LD_X at 1 is removed, so TERM moves from 2 to 1; FOO at 3 is
    // removed as well, so DISPLAY moves from 4 to 2; the second HOME comes from 10 and ends at 4.
    for (const auto &[at, from] : {std::pair{0, 0}, {1, 2}, {2, 4}, {3, 5}, {4, 10}}) {
        EXPECT_EQ(environ[at], before[static_cast<size_t>(from)]) << at;
    }
    // What the removed slots pointed at is left as it was.
    EXPECT_STREQ(before[1], "LD_X=1");
}
#endif

// The parameter is the pointer from fixed_entries and not its text, since the putenv above
// recognises the entry by address.
class fixed_entry_not_added : public scrub, public testing::WithParamInterface<char *> {
protected:
    void TearDown() override
    {
        // Reset here and not in the test body, so that it happens even when the test stops early;
        // left set, it would make later tests fail.
        failing_entry = nullptr;
        // Overriding hides the fixture's own TearDown, so it must be called by hand to restore
        // environ and free the strings.
        scrub::TearDown();
    }
};

// Each fixed entry takes its turn as the one that fails, so the result of every single addition
// has to be checked, not just that of the last.
TEST_P(fixed_entry_not_added, is_reported)
{
    // HOME is not the name of a fixed entry, so none is in place beforehand and each one has to go
    // through putenv.
    install({"HOME=/h"});
    failing_entry = GetParam();
    // Adding the other entries does not make up for the one that failed: the caller must be told,
    // so that it does not start the script without it.
    EXPECT_FALSE(scrub_environment());
}

INSTANTIATE_TEST_SUITE_P(each, fixed_entry_not_added, testing::ValuesIn(fixed_entries),
                         [](const testing::TestParamInfo<char *> &p) {
                             // The name ends before the equals sign, which every fixed entry must
                             // therefore contain; the value could hold characters that a test name
                             // may not.
                             std::string name(p.param, std::strchr(p.param, '='));
                             // Lowers the letters and leaves underscores as they are, so PERL5OPT
                             // gives a case called perl5opt.
                             std::transform(name.begin(), name.end(), name.begin(), ::tolower);
                             return name;
                         });

} // namespace
