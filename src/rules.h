#ifndef DORVANE_RULES_H
#define DORVANE_RULES_H

// The environment's rules: which entries the launcher renames, which it
// replaces, and the entries it adds.
// putenv and environ want char *: these are the strings the environment
// points at, not copies, so they must stay writable and alive until exec.
inline char ifs_entry[] = "IFS= \t\n";
inline char path_entry[] = "PATH=/usr/ucb:/usr/bin:/bin:/usr/local/bin";
// Python turns this on by itself while the real and effective groups differ;
// once they are made equal the script would otherwise load ~/.local code.
inline char no_user_site_entry[] = "PYTHONNOUSERSITE=1";
// less runs what the caller types at it (!, |, v) and its input filters
// through a shell, which at a set-ID start would drop the group; its secure
// mode turns those off, and key files with them.
inline char less_secure_entry[] = "LESSSECURE=1";
// systemd's tools turn the pager's secure mode off when the caller owns the
// login session they run in, as every ssh or console login does; told
// plainly, they keep less in it and run no other pager.
inline char systemd_pager_secure_entry[] = "SYSTEMD_PAGERSECURE=1";
// sensible-editor, which crontab -e and apt start, runs VISUAL first; without
// it the editor sources the caller's ~/.selected_editor, which a set-ID
// start's shell would have run without the group. It goes on to that file
// still where editor fails to start, which the caller can bring about.
inline char visual_entry[] = "VISUAL=editor";
// Perl turns its taint checks on by itself while the real and effective ids
// differ: a Perl program then refuses what the environment gives it in a
// command or a file it writes, and Debian's psql (a Perl wrapper) stops
// before it reads the caller's ~/.psqlrc.
inline char perl_taint_entry[] = "PERL5OPT=-T";
// What xz's option strings become where they name files.
inline char xz_defaults_entry[] = "XZ_DEFAULTS=";
inline char xz_opt_entry[] = "XZ_OPT=";
// What the desktop's search paths become where they name other directories
// than the system's: their defaults, which is all that the Vulkan loader
// searches for its layers at a set-ID start.
inline char xdg_config_dirs_entry[] = "XDG_CONFIG_DIRS=/etc/xdg";
inline char xdg_data_dirs_entry[] = "XDG_DATA_DIRS=/usr/local/share/:/usr/share/";
// Added after the walk, in this order; putenv leaves one in place where the
// walk has put it.
inline char *const fixed_entries[] = {path_entry, no_user_site_entry, less_secure_entry, systemd_pager_secure_entry,
                                      visual_entry, perl_taint_entry};

enum class treatment : unsigned char { rename, replace };

// Stops at the first differing byte, so nothing past the entry's NUL is read.
constexpr bool starts_with(const char *entry, const char *pattern)
{
    for (; *pattern != '\0'; ++entry, ++pattern) {
        if (*entry != *pattern) {
            return false;
        }
    }
    return true;
}

constexpr bool contains(const char *text, const char *part)
{
    for (; *text != '\0'; ++text) {
        if (starts_with(text, part)) {
            return true;
        }
    }
    return false;
}

constexpr bool equals(const char *one, const char *other)
{
    return starts_with(one, other) && starts_with(other, one);
}

// Whether text, up to the end byte or its NUL, is exactly word.
constexpr bool equals_up_to(const char *text, const char *word, char end)
{
    for (; *word != '\0'; ++text, ++word) {
        if (*text != *word) {
            return false;
        }
    }
    return *text == end || *text == '\0';
}

// The C library's own tests for a set-ID program, applied to the value.
// A locale name with a slash is not used, neither as a locale nor in the
// message catalogs' search.
constexpr bool locale_names_a_path(const char *value)
{
    return contains(value, "/");
}

inline constexpr char zone_directory[] = "/usr/share/zoneinfo";
inline constexpr char local_zone_file[] = "/etc/localtime";

// A zone file outside the zone directory, or one reached through "../".
constexpr bool zone_is_outside_its_directory(const char *value)
{
    if (*value == ':') {
        ++value;
    }
    const bool outside = *value == '/' && !equals(value, local_zone_file) && !starts_with(value, zone_directory);
    return outside || contains(value, "../");
}

// xz's options that name files to read, compress and remove in place of
// its standard input: tar runs its compressor through a shell.
constexpr bool names_files_for_xz(const char *value)
{
    return contains(value, "--files");
}

// A search path of which some directory is not the system's: one outside
// /usr and /etc, relative, or reached through "..". An empty value, or an
// empty element, means the default.
constexpr bool names_a_directory_outside_the_system(const char *value)
{
    for (const char *element = value;; ++element) {
        const bool systems = starts_with(element, "/usr/") || starts_with(element, "/etc/") ||
                             equals_up_to(element, "/usr", ':') || equals_up_to(element, "/etc", ':');
        if (*element != ':' && *element != '\0' && !systems) {
            return true;
        }
        for (; *element != ':' && *element != '\0'; ++element) {
            if (starts_with(element, "/..")) {
                return true;
            }
        }
        if (*element == '\0') {
            return false;
        }
    }
}

struct rule {
    const char *pattern = nullptr;
    treatment action = treatment::rename;
    char *replacement = nullptr;
    // When set, the row applies only to entries whose value it accepts.
    bool (*value_test)(const char *value) = nullptr;
};

inline constexpr char rename_mark = 'X';

inline constexpr rule rules[] = {
    {"LD_", treatment::rename},
    {"_RLD", treatment::rename},
    {"PYTHON", treatment::rename},
    {"IFS=", treatment::replace, ifs_entry},
    // Renamed, not given a value: "CDPATH=." makes cd print the directory,
    // so $(cd dir && pwd) gives it twice, and "ENV=:" names a file ":" in
    // the working directory that an interactive sh would source.
    {"CDPATH=", treatment::rename},
    {"ENV=", treatment::rename},
    // What the libraries ignore in a set-ID program, and would obey in the
    // script once its groups are made equal.
    // OpenSSL, and GnuTLS for the key log
    {"OPENSSL_", treatment::rename},
    {"SSL_CERT_", treatment::rename},
    {"CTLOG_FILE=", treatment::rename},
    {"RANDFILE=", treatment::rename},
    {"SSLKEYLOGFILE=", treatment::rename},
    {"QLOGDIR=", treatment::rename},
    {"OSSL_QFILTER=", treatment::rename},
    {"LEGACY_GOST_PKCS12=", treatment::rename},
    // bash, zsh
    {"BASH_FUNC_", treatment::rename},
    {"BASH_ENV=", treatment::rename},
    {"SHELLOPTS=", treatment::rename},
    {"BASHOPTS=", treatment::rename},
    {"PS4=", treatment::rename},
    {"GLOBIGNORE=", treatment::rename},
    {"TEXTDOMAIN", treatment::rename},
    {"ZDOTDIR=", treatment::rename},
    // bash sources ~/.bashrc when these say it runs under sshd, but not in
    // a set-ID program
    {"SSH_CLIENT=", treatment::rename},
    {"SSH2_CLIENT=", treatment::rename},
    // the C and C++ libraries: allocator, profiler, locale names, zone files
    {"MALLOC_", treatment::rename},
    {"GLIBC_TUNABLES=", treatment::rename},
    {"GLIBCXX_TUNABLES=", treatment::rename},
    {"GMON_OUT_PREFIX=", treatment::rename},
    {"LANGUAGE=", treatment::rename, nullptr, locale_names_a_path},
    {"LANG=", treatment::rename, nullptr, locale_names_a_path},
    {"LC_", treatment::rename, nullptr, locale_names_a_path},
    {"TZ=", treatment::rename, nullptr, zone_is_outside_its_directory},
    // interpreters the script may start
    {"PERL", treatment::rename},
    {"RUBY", treatment::rename},
    {"NODE_", treatment::rename},
    // GLib, D-Bus
    {"GIO_", treatment::rename},
    {"G_RESOURCE_OVERLAYS=", treatment::rename},
    {"GSETTINGS_SCHEMA_DIR=", treatment::rename},
    {"DBUS_", treatment::rename},
    // ncurses
    {"TERMINFO", treatment::rename},
    {"TERMCAP=", treatment::rename},
    {"TERMPATH=", treatment::rename},
    // Kerberos, GSS-API
    {"KRB5_", treatment::rename},
    {"KRB5RCACHE", treatment::rename},
    {"KRB5CCNAME=", treatment::rename},
    {"GSS_MECH_CONFIG=", treatment::rename},
    {"NEGOEX_NO_OPTIMISTIC_TOKEN=", treatment::rename},
    // the JVM, util-linux's libmount and libblkid, nettle, popt
    {"JAVA_TOOL_OPTIONS=", treatment::rename},
    {"_JAVA_OPTIONS=", treatment::rename},
    {"LIBMOUNT_", treatment::rename},
    {"BLKID_CONF=", treatment::rename},
    {"BLKID_FILE=", treatment::rename},
    {"NETTLE_FAT_OVERRIDE=", treatment::rename},
    {"POSIX_ME_HARDER=", treatment::rename},
    // systemd's own (its pager, editor, user and device lookups, credentials,
    // files it reads in place of the system's), and what its library reads
    // for a service
    {"SYSTEMD_", treatment::rename},
    {"SD_EVENT_PROFILE_DELAYS=", treatment::rename},
    {"CREDENTIALS_DIRECTORY=", treatment::rename},
    {"ENCRYPTED_CREDENTIALS_DIRECTORY=", treatment::rename},
    {"INVOCATION_ID=", treatment::rename},
    {"RUNTIME_DIRECTORY=", treatment::rename},
    {"MEMORY_PRESSURE_WATCH=", treatment::rename},
    {"MEMORY_PRESSURE_WRITE=", treatment::rename},
    // modules that load only where the administrator configures them: the
    // Hesiod name service, OpenMP's profiler, libedit, com_err, kmod
    {"HESIOD_CONFIG=", treatment::rename},
    {"HES_DOMAIN=", treatment::rename},
    {"EDITRC=", treatment::rename},
    {"COMERR_DEBUG_FILE=", treatment::rename},
    {"KMOD_LOG=", treatment::rename},
    // Commands that programs run for the caller: pagers, editors, browsers,
    // password prompts, remote shells, input filters, and the options and
    // makefiles that carry them. A set-ID start's shell would have dropped
    // the group before running them.
    {"PAGER=", treatment::rename},
    {"MANPAGER=", treatment::rename},
    {"GIT_PAGER=", treatment::rename},
    {"EDITOR=", treatment::rename},
    {"VISUAL=", treatment::replace, visual_entry},
    {"FCEDIT=", treatment::rename},
    {"GIT_EDITOR=", treatment::rename},
    {"GIT_SEQUENCE_EDITOR=", treatment::rename},
    {"SUDO_EDITOR=", treatment::rename},
    {"LESSEDIT=", treatment::rename},
    {"BROWSER=", treatment::rename},
    {"SSH_ASKPASS", treatment::rename},
    {"SUDO_ASKPASS=", treatment::rename},
    {"GIT_ASKPASS=", treatment::rename},
    {"GIT_SSH=", treatment::rename},
    {"GIT_SSH_COMMAND=", treatment::rename},
    {"RSYNC_RSH=", treatment::rename},
    {"RSYNC_CONNECT_PROG=", treatment::rename},
    {"CVS_RSH=", treatment::rename},
    {"SENSIBLE_PAGER=", treatment::rename},
    // what sensible-editor evaluates as shell code once VISUAL's editor has
    // failed to start: Debian 12's reads the second, Debian 13's both
    {"SENSIBLE_EDITOR=", treatment::rename},
    {"SELECTED_EDITOR=", treatment::rename},
    // psql's pagers, editor (and the editor's line-number option, which goes
    // into its command line) and start-up file, whose \! commands it runs
    {"PSQL_PAGER=", treatment::rename},
    {"PSQL_WATCH_PAGER=", treatment::rename},
    {"PSQL_EDITOR", treatment::rename},
    {"PSQLRC=", treatment::rename},
    // s-nail's start-up files, whose commands (its mail transfer agent among
    // them) it takes; it drops a set-ID group itself before it reads them
    {"MAILRC=", treatment::rename},
    {"NAIL_EXTRA_RC=", treatment::rename},
    {"DPKG_PAGER=", treatment::rename},
    {"DPKG_SHELL=", treatment::rename},
    {"LESSOPEN=", treatment::rename},
    {"LESSCLOSE=", treatment::rename},
    // less's key files, whose environment section can set its input filter;
    // its secure mode, and what would let the caller turn it off
    {"LESSKEY", treatment::rename},
    {"LESSSECURE=", treatment::replace, less_secure_entry},
    {"LESSSECURE_ALLOW=", treatment::rename},
    {"TAR_OPTIONS=", treatment::rename},
    // the compressors' option strings, which the compressor that tar runs
    // through a shell reads: bzip2 takes file names from them; xz's begin
    // with the rename mark and cannot be renamed, so a value that names
    // files becomes empty
    {"BZIP=", treatment::rename},
    {"BZIP2=", treatment::rename},
    {"XZ_DEFAULTS=", treatment::replace, xz_defaults_entry, names_files_for_xz},
    {"XZ_OPT=", treatment::replace, xz_opt_entry, names_files_for_xz},
    // make's options, whose variables override a makefile's own and whose
    // --eval adds rules, and the overrides that Debian 13's make takes from
    // the environment for its built-in rules
    {"MAKEFILES=", treatment::rename},
    {"MAKEFLAGS=", treatment::rename},
    {"GNUMAKEFLAGS=", treatment::rename},
    {"MAKEOVERRIDES=", treatment::rename},
    // and what takes over every recipe of any makefile, or every recursive
    // make
    {".SHELLFLAGS=", treatment::rename},
    {"MAKE=", treatment::rename},
    {"MAKE_COMMAND=", treatment::rename},
    // git's configuration from the environment, which names such commands
    // (its pager, editor, hooks' helpers, remote helpers)
    {"GIT_CONFIG_COUNT=", treatment::rename},
    {"GIT_CONFIG_PARAMETERS=", treatment::rename},
    {"GIT_CONFIG_GLOBAL=", treatment::rename},
    {"GIT_CONFIG_SYSTEM=", treatment::rename},
    // GnuTLS and its TPM transports, Cyrus SASL
    {"GNUTLS_", treatment::rename},
    {"TPM2TOOLS_TCTI=", treatment::rename},
    {"TCTI=", treatment::rename},
    {"TEST_TCTI=", treatment::rename},
    {"SASL_", treatment::rename},
    // Found in Debian's archive: what the libraries that administrators'
    // machines carry ignore in a set-ID program.
    // the graphics and video stack: the drivers and layers it loads
    {"VDPAU_", treatment::rename},
    {"DRI_PRIME=", treatment::rename},
    {"LIBVA_DRIVER", treatment::rename},
    {"__EGL_VENDOR_LIBRARY_", treatment::rename},
    {"VK_ADD_", treatment::rename},
    {"VK_DRIVER_FILES=", treatment::rename},
    {"VK_ICD_FILENAMES=", treatment::rename},
    {"VK_IMPLICIT_LAYER_PATH=", treatment::rename},
    {"VK_LAYER_PATH=", treatment::rename},
    {"VK_LOADER_DRIVERS_", treatment::rename},
    {"VK_LOADER_LAYERS_", treatment::rename},
    // where the Vulkan loader also looks for layers; the names begin with the
    // rename mark, so a value that names a directory other than the
    // system's becomes the default
    {"XDG_CONFIG_DIRS=", treatment::replace, xdg_config_dirs_entry, names_a_directory_outside_the_system},
    {"XDG_DATA_DIRS=", treatment::replace, xdg_data_dirs_entry, names_a_directory_outside_the_system},
    // CUPS's library: its configuration, programs, data and message catalogs
    {"CUPS_DATADIR=", treatment::rename},
    {"CUPS_SERVERBIN=", treatment::rename},
    {"CUPS_SERVERROOT=", treatment::rename},
    {"CUPS_STATEDIR=", treatment::rename},
    {"LOCALEDIR=", treatment::rename},
    // rpm: its configuration and macros, popt's program path, the build root
    {"RPM_BUILD_ROOT=", treatment::rename},
    {"RPM_CONFIGDIR=", treatment::rename},
    {"RPM_POPTEXEC_PATH=", treatment::rename},
    // Samba's Kerberos: its IPC directory, ticket cache type, SPNEGO name
    {"HEIM_IPC_DIR=", treatment::rename},
    {"KRB5CCTYPE=", treatment::rename},
    {"GSSAPI_SPNEGO_NAME=", treatment::rename},
    // the C library's message catalogs: the character set they are shown in
    {"OUTPUT_CHARSET=", treatment::rename},
    // GCC's OpenMP and OpenACC run time (OpenACC's profiling library among
    // them), and its debug output
    {"OMP_", treatment::rename},
    {"GOMP_", treatment::rename},
    {"ACC_", treatment::rename},
    // persistent memory (PMDK, ndctl): options and log files
    {"PMEM", treatment::rename},
    {"PMDK_", treatment::rename},
    {"PMREORDER_", treatment::rename},
    {"NDCTL_", treatment::rename},
    {"DAXCTL_", treatment::rename},
    // NSS's freebl: its seed file, processor features, FIPS mode
    {"NSRAND", treatment::rename},
    {"NSS_DISABLE_", treatment::rename},
    {"NSS_FIPS=", treatment::rename},
    // smart cards (pcsc-lite): the library it hands over to, its socket
    {"LIBPCSCLITE_DELEGATE=", treatment::rename},
    {"PCSCLITE_", treatment::rename},
    // OCaml's run time: its parameters and the event files it writes
    {"OCAMLRUNPARAM=", treatment::rename},
    {"CAMLRUNPARAM=", treatment::rename},
    {"OCAML_RUNTIME_EVENTS_", treatment::rename},
    // e2fsprogs' I/O managers: a log file, options
    {"TEST_IO_", treatment::rename},
    {"UNIX_IO_", treatment::rename},
    // libev's backends; screen's system start-up file, whose commands it
    // runs, and its socket directory
    {"LIBEV_FLAGS=", treatment::rename},
    {"SYSSCREENRC=", treatment::rename},
    {"SCREENDIR=", treatment::rename},
    // The walk points every user PATH at the fixed one; putenv then adds it
    // when there was none.
    {"PATH=", treatment::replace, path_entry},
};

constexpr bool overlap(const char *one, const char *other)
{
    return starts_with(one, other) || starts_with(other, one);
}

// No entry can then match two rows, and a renamed entry matches none: a row
// that begins with the rename mark replaces, and no renaming row begins like
// it past the first byte.
constexpr bool rules_are_sound()
{
    for (const rule &row : rules) {
        if (row.pattern[0] == '\0') {
            return false;
        }
        for (const rule &other : rules) {
            if (&row != &other && starts_with(other.pattern, row.pattern)) {
                return false;
            }
            const bool renamed_entries_could_match =
                other.action == treatment::rename && overlap(row.pattern + 1, other.pattern + 1);
            if (row.pattern[0] == rename_mark && (row.action != treatment::replace || renamed_entries_could_match)) {
                return false;
            }
        }
    }
    return true;
}
static_assert(rules_are_sound());

// What follows the first '='; an entry without one has no value.
constexpr const char *value_of(const char *entry)
{
    for (; *entry != '\0'; ++entry) {
        if (*entry == '=') {
            return entry + 1;
        }
    }
    return nullptr;
}

inline constexpr unsigned rule_count = sizeof rules / sizeof rules[0];
inline constexpr unsigned byte_values = 256;
static_assert(rule_count < byte_values, "row counts must fit the index");

// The rows by the first byte of their pattern, so that an entry is compared
// only with the rows that can match it: those of byte b run from
// order[first[b]] up to order[first[b + 1]]. No two patterns overlap, so
// their order within one byte does not matter.
struct rule_index {
    const rule *order[rule_count];
    unsigned char first[byte_values + 1];
};

constexpr rule_index index_rules()
{
    rule_index index{};
    const rule **order = index.order;
    unsigned char *first = index.first;
    for (unsigned byte = 0; byte < byte_values; ++byte, ++first) {
        *first = static_cast<unsigned char>(order - index.order);
        for (const rule &row : rules) {
            if (static_cast<unsigned char>(row.pattern[0]) == byte) {
                *order++ = &row;
            }
        }
    }
    *first = static_cast<unsigned char>(order - index.order);
    return index;
}

inline constexpr rule_index rules_by_first_byte = index_rules();

constexpr const rule *find_rule(const char *entry)
{
    const unsigned char *bounds = rules_by_first_byte.first + static_cast<unsigned char>(*entry);
    const rule *const *end = rules_by_first_byte.order + bounds[1];
    for (const rule *const *candidate = rules_by_first_byte.order + bounds[0]; candidate != end; ++candidate) {
        const rule &row = **candidate;
        if (starts_with(entry, row.pattern)) {
            if (row.value_test == nullptr) {
                return &row;
            }
            const char *value = value_of(entry);
            return value != nullptr && row.value_test(value) ? &row : nullptr;
        }
    }
    return nullptr;
}

// Built to keep only what it names (DORVANE_ENVIRONMENT=allow-list), the
// launcher removes every other entry instead of following the rows above.
#ifndef DORVANE_ALLOW_LIST
#define DORVANE_ALLOW_LIST 0
#endif
// The names a job keeps beside the list's, each as "NAME=", with a comma
// after each.
#ifndef DORVANE_KEEP
#define DORVANE_KEEP
#endif
inline constexpr bool keeps_only_named = DORVANE_ALLOW_LIST != 0;

struct kept_name {
    const char *pattern = nullptr;
    // When set, an entry whose value it accepts is removed all the same: the
    // rule's own value test.
    bool (*value_test)(const char *value) = nullptr;
};

// What a script needs to know who called it and how to talk to their
// terminal.
inline constexpr kept_name kept_names[] = {
    {"HOME="},
    {"USER="},
    {"LOGNAME="},
    {"TERM="},
    {"COLUMNS="},
    {"LINES="},
    {"LANG=", locale_names_a_path},
    {"LANGUAGE=", locale_names_a_path},
    {"LC_", locale_names_a_path},
    {"TZ=", zone_is_outside_its_directory},
};
inline constexpr const char *extra_kept_names[] = {DORVANE_KEEP nullptr};

// A name that the rows rename or replace cannot be kept.
constexpr bool extra_names_are_not_ruled()
{
    for (const char *const *name = extra_kept_names; *name != nullptr; ++name) {
        for (const rule &row : rules) {
            if (overlap(*name, row.pattern)) {
                return false;
            }
        }
    }
    return true;
}
static_assert(extra_names_are_not_ruled(), "DORVANE_KEEP names a variable that the rule renames or replaces");

constexpr bool is_kept(const char *entry)
{
    for (const kept_name &name : kept_names) {
        if (starts_with(entry, name.pattern)) {
            if (name.value_test == nullptr) {
                return true;
            }
            const char *value = value_of(entry);
            return value != nullptr && !name.value_test(value);
        }
    }
    for (const char *const *name = extra_kept_names; *name != nullptr; ++name) {
        if (starts_with(entry, *name)) {
            return true;
        }
    }
    return false;
}

#endif
