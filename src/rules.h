#ifndef DORVANE_RULES_H
#define DORVANE_RULES_H

// The environment's rules: which entries the launcher renames, which it
// replaces, and the entries it adds.

// The texts of the entries that the launcher puts in the environment.
inline constexpr char ifs_text[] = "IFS= \t\n";
inline constexpr char path_text[] = "PATH=/usr/ucb:/usr/bin:/bin:/usr/local/bin";
// Python turns this on by itself while the real and effective groups differ;
// once they are made equal the script would otherwise load ~/.local code.
inline constexpr char no_user_site_text[] = "PYTHONNOUSERSITE=1";
// less runs what the caller types at it (!, |, v) and its input filters
// through a shell, which at a set-ID start would drop the group; its secure
// mode turns those off, and key files with them.
inline constexpr char less_secure_text[] = "LESSSECURE=1";
// systemd's tools turn the pager's secure mode off when the caller owns the
// login session they run in, as every ssh or console login does; told
// plainly, they keep less in it and run no other pager.
inline constexpr char systemd_pager_secure_text[] = "SYSTEMD_PAGERSECURE=1";
// sensible-editor, which crontab -e and apt start, runs VISUAL first; without
// it the editor sources the caller's ~/.selected_editor, which a set-ID
// start's shell would have run without the group. It goes on to that file
// still where editor fails to start, which the caller can bring about.
inline constexpr char visual_text[] = "VISUAL=editor";
// Perl turns its taint checks on by itself while the real and effective ids
// differ: a Perl program then refuses what the environment gives it in a
// command or a file it writes, and Debian's psql (a Perl wrapper) stops
// before it reads the caller's ~/.psqlrc.
inline constexpr char perl_taint_text[] = "PERL5OPT=-T";
// libdbus and GLib take the session bus from the environment, and without
// one start a bus of their own through dbus-launch where DISPLAY is set, only
// outside a set-ID program: one started with the group would run the
// caller's services with it, for any program the caller connects. Given a
// bus that cannot be reached, neither starts one, and neither connects to the
// caller's, as at a set-ID start.
inline constexpr char session_bus_text[] = "DBUS_SESSION_BUS_ADDRESS=unix:path=/dev/null";
// What xz's option strings become where they name files.
inline constexpr char xz_defaults_text[] = "XZ_DEFAULTS=";
inline constexpr char xz_opt_text[] = "XZ_OPT=";
// What the desktop's search paths become where they name other directories
// than the system's: their defaults, which is all that the Vulkan loader
// searches for its layers at a set-ID start.
inline constexpr char xdg_config_dirs_text[] = "XDG_CONFIG_DIRS=/etc/xdg";
inline constexpr char xdg_data_dirs_text[] = "XDG_DATA_DIRS=/usr/local/share/:/usr/share/";

// Added after the walk, in this order; putenv leaves one in place where the
// walk has put it.
inline constexpr const char *fixed_entry_texts[] = {
    path_text, no_user_site_text, less_secure_text, systemd_pager_secure_text, visual_text, perl_taint_text,
    session_bus_text};

template <unsigned size> struct text {
    char bytes[size];
};

template <unsigned size> consteval text<size> writable(const char (&original)[size])
{
    text<size> copy{};
    const char *from = original;
    for (char &byte : copy.bytes) {
        byte = *from++;
    }
    return copy;
}

// putenv and environ want char *: the environment points at these copies,
// not at the constants, and they must stay writable and alive until exec.
inline constinit auto ifs_entry = writable(ifs_text);
inline constinit auto path_entry = writable(path_text);
inline constinit auto no_user_site_entry = writable(no_user_site_text);
inline constinit auto less_secure_entry = writable(less_secure_text);
inline constinit auto systemd_pager_secure_entry = writable(systemd_pager_secure_text);
inline constinit auto visual_entry = writable(visual_text);
inline constinit auto perl_taint_entry = writable(perl_taint_text);
inline constinit auto session_bus_entry = writable(session_bus_text);
inline constinit auto xz_defaults_entry = writable(xz_defaults_text);
inline constinit auto xz_opt_entry = writable(xz_opt_text);
inline constinit auto xdg_config_dirs_entry = writable(xdg_config_dirs_text);
inline constinit auto xdg_data_dirs_entry = writable(xdg_data_dirs_text);
inline char *const fixed_entries[] = {
    path_entry.bytes,   no_user_site_entry.bytes, less_secure_entry.bytes, systemd_pager_secure_entry.bytes,
    visual_entry.bytes, perl_taint_entry.bytes,   session_bus_entry.bytes};
static_assert((sizeof fixed_entries / sizeof fixed_entries[0]) ==
              (sizeof fixed_entry_texts / sizeof fixed_entry_texts[0]));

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

// gpgme's debug setting names, after a colon, the file it appends its log
// to; without one the log goes to the standard error.
constexpr bool names_a_log_file(const char *value)
{
    return contains(value, ":");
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

// The manual's words below mark a name as *bold* and a file as _italic_, at
// a word's start. They stay out of the launcher: only the program that
// writes the manual page asks for them.
#ifdef DORVANE_MANUAL_WORDS
#define DORVANE_WORDS(...) __VA_ARGS__
#else
#define DORVANE_WORDS(...)
#endif

// A test of the values that make an entry unsafe, and what the manual says
// of them: which values, what they would do, and a value that is kept.
struct value_test {
    bool (*finds)(const char *value) = nullptr;
    const char *unsafe = nullptr;
    const char *effect = nullptr;
    const char *kept = nullptr;
};

inline constexpr value_test locale_path{locale_names_a_path, DORVANE_WORDS(
    "a locale name that holds a slash",
    "the message catalogs, or the locale, would be read from the caller's files",
    "LANGUAGE=fr:en")};
inline constexpr value_test zone_path{zone_is_outside_its_directory, DORVANE_WORDS(
    "a zone file outside _/usr/share/zoneinfo_, other than _/etc/localtime_, or one reached through *../*, after an "
    "optional leading colon",
    "any file the group may read would be parsed as a zone file",
    "TZ=Europe/Paris")};
inline constexpr value_test xz_file_list{names_files_for_xz, DORVANE_WORDS(
    "holding *--files*, as in *--files=* or *--files0=*",
    "xz would read, compress and remove the files that the caller lists in place of its input, and tar runs it "
    "through a shell",
    "XZ_OPT=-T0")};
inline constexpr value_test outside_directory{names_a_directory_outside_the_system, DORVANE_WORDS(
    "naming a directory outside _/usr_ and _/etc_, a relative one, or one reached through *..*",
    "the Vulkan loader would load into every Vulkan program the layers that the caller's directories list",
    "XDG_DATA_DIRS=/usr/share/gnome:/usr/share/")};

inline constexpr value_test gpgme_log_file{names_a_log_file, DORVANE_WORDS(
    "holding a colon, after which gpgme names its log file",
    "gpgme would append its debug log, which at its higher levels holds the data it signs, encrypts and decrypts, "
    "to a file of the caller's naming, with the group",
    "GPGME_DEBUG=9")};

// A family of rows: the component whose variables they are, and what of it
// the caller would steer, as the manual's list of renamed variables says.
struct rule_group {
    const char *manual = nullptr;
};

struct rule {
    const char *pattern = nullptr;
    const rule_group *group = nullptr;
    treatment action = treatment::rename;
    char *replacement = nullptr;
    // When set, the row applies only to entries whose value it finds unsafe.
    const value_test *unsafe_value = nullptr;
};

inline constexpr char rename_mark = 'X';

// What the C library, the kernel and the interpreters ignore in a set-ID
// program, and would obey in the script once its groups are made equal.
inline constexpr rule_group linker{DORVANE_WORDS("the run-time linker: libraries loaded into the script")};
inline constexpr rule_group c_libraries{DORVANE_WORDS(
    "the C and C++ libraries: allocator settings and tunables (heap layout and fill bytes), the profiling output's "
    "file name, the character set of the message catalogs")};
inline constexpr rule_group python{DORVANE_WORDS(
    "the Python interpreter: code, paths and options; *PYTHONNOUSERSITE=1* is then added (below)")};
inline constexpr rule_group interpreters{DORVANE_WORDS(
    "Perl, Ruby, Node.js: modules, options and preloaded code; *PERL5OPT=-T* is then added (below)")};
inline constexpr rule_group jvm{DORVANE_WORDS(
    "the JVM: options, agents among them, for every Java program the script runs")};
inline constexpr rule_group ocaml{DORVANE_WORDS(
    "OCaml: what every OCaml program reads, which a set-ID start ignores (the run time's parameters, library "
    "directories, stub libraries, event files and debugger's socket, the fuzzer's shared memory, the compilers' "
    "options, findlib's commands, configuration, search path and install directories, supermin's kernel and modules)")};
inline constexpr rule_group openmp{DORVANE_WORDS(
    "GCC's OpenMP and OpenACC run time: its settings, debug output and OpenACC's profiling library")};
// The shells, and what they read at start-up.
inline constexpr rule_group shells{DORVANE_WORDS(
    "the shells' search path for *cd* and the start-up file of an interactive *sh*; renamed rather than given a "
    "value, since any value steers a shell: *CDPATH=.* makes *cd* print the directory, and *ENV=:* names a file in "
    "the working directory")};
inline constexpr rule_group bash{DORVANE_WORDS(
    "bash: exported functions, start-up file, options, trace prompt, globbing")};
inline constexpr rule_group bash_catalogs{DORVANE_WORDS(
    "bash's message catalogs (*TEXTDOMAIN*, *TEXTDOMAINDIR*): format strings of the caller's choosing")};
inline constexpr rule_group bash_under_sshd{DORVANE_WORDS(
    "bash: either makes a non-interactive *bash* source _~/.bashrc_, as under sshd, which bash does not do in a "
    "set-ID program")};
inline constexpr rule_group zsh{DORVANE_WORDS("zsh: the directory of its start-up files")};
// Commands that programs run for the caller, and the options, files and
// configuration that carry them: a set-ID start's shell would have dropped
// the group before running them.
inline constexpr rule_group commands{DORVANE_WORDS(
    "commands that programs run for the caller: pagers, editors, browsers, password prompts, remote shells. Programs "
    "run them through a shell, which in a set-ID program would drop the group before running them; the programs fall "
    "back to their own defaults. sensible-editor evaluates *SENSIBLE_EDITOR* and *SELECTED_EDITOR* as shell code "
    "once *VISUAL*'s editor has failed to start")};
inline constexpr rule_group psql{DORVANE_WORDS(
    "psql: its pagers, its editor and the editor's line-number option, which goes into the editor's command line, "
    "and its start-up file, whose *\\!* commands it runs")};
inline constexpr rule_group s_nail{DORVANE_WORDS(
    "s-nail: its start-up files, whose commands (its mail transfer agent among them) it takes; it drops a set-ID "
    "group itself before it reads them")};
inline constexpr rule_group less{DORVANE_WORDS(
    "less: its input filters, the editor it runs, its key files, whose environment section can set the filter, and "
    "what would turn its secure mode (below) partly off")};
inline constexpr rule_group compressors{DORVANE_WORDS(
    "tar's options, and the compressors' option strings, which the compressor that tar runs through a shell reads: "
    "bzip2 takes the names of files to compress from *BZIP* and *BZIP2*")};
inline constexpr rule_group make{DORVANE_WORDS(
    "make: makefiles and options, whose variables override a makefile's own and whose *--eval* adds rules, the "
    "overrides that Debian 13's make takes for its built-in rules, and what would take over every recipe of any "
    "makefile and every recursive make. *MAKEFLAGS* also carries make's job server to a make that the script runs, "
    "which then runs its jobs one at a time")};
inline constexpr rule_group git{DORVANE_WORDS(
    "git's configuration from the environment, which names commands: its pager, editor, hooks' helpers, remote "
    "helpers")};
inline constexpr rule_group screen{DORVANE_WORDS(
    "screen: its system start-up file, whose commands it runs, and its socket directory")};
// What the libraries that administrators' machines carry ignore in a set-ID
// program.
inline constexpr rule_group openssl{DORVANE_WORDS(
    "OpenSSL: configuration, provider and engine modules, the trusted certificate authorities, the "
    "certificate-transparency log list, the seed file, the key derivation it uses for GOST keys in PKCS#12 files")};
inline constexpr rule_group tls_secrets{DORVANE_WORDS(
    "OpenSSL and GnuTLS: files written where the caller says, with the TLS secrets")};
inline constexpr rule_group gnutls{DORVANE_WORDS("GnuTLS: its priority file and modes, the TPM transport library")};
inline constexpr rule_group nss{DORVANE_WORDS(
    "NSS and NSPR: freebl's seed file, processor features and FIPS mode, the databases, modules and library "
    "parameters, the trust and signature policy, TLS's protocol switches, the debug, log and trace files, "
    "signtool's dump")};
inline constexpr rule_group gpgme{DORVANE_WORDS("GPGME: the file it writes its debug log to")};
inline constexpr rule_group nettle_and_popt{DORVANE_WORDS(
    "nettle's choice of processor-specific code, popt's option order")};
inline constexpr rule_group kerberos{DORVANE_WORDS(
    "Kerberos and GSS-API: configuration, keytabs, trace and replay-cache files, the ticket cache, mechanism modules "
    "and their options; the default ticket cache, named by the user ID, stays the caller's")};
inline constexpr rule_group heimdal{DORVANE_WORDS(
    "Samba's Kerberos: its IPC directory, the ticket cache's type, the SPNEGO name, hx509's configuration")};
inline constexpr rule_group sasl{DORVANE_WORDS("Cyrus SASL: plug-in and configuration paths")};
inline constexpr rule_group glib{DORVANE_WORDS(
    "GLib and D-Bus: modules, resources and schemas read from the caller's files, the caller's bus; "
    "*DBUS_SESSION_BUS_ADDRESS=unix:path=/dev/null* is then added (below)")};
inline constexpr rule_group gtk{DORVANE_WORDS(
    "GTK 2, 3 and 4, which refuse to start in a set-ID program, so that nothing of it is read there: all of its own "
    "settings, the modules it loads among them, its input method's, GTK 2's resource files, which load theme "
    "engines, and the directories it searches for them")};
inline constexpr rule_group ncurses{DORVANE_WORDS("ncurses: terminal descriptions parsed from the caller's files")};
inline constexpr rule_group systemd{DORVANE_WORDS(
    "systemd's own: its tools' pager and editor, its user and group lookups, credentials, devices and the files it "
    "would read in place of the system's; *SYSTEMD_PAGERSECURE=1* is then added (below)")};
inline constexpr rule_group systemd_services{DORVANE_WORDS(
    "what libsystemd reads for a service: its credentials, directories, and the file it watches and writes for "
    "memory pressure")};
inline constexpr rule_group util_linux{DORVANE_WORDS(
    "util-linux's libmount and libblkid: the mount tables read, such as *LIBMOUNT_FSTAB*, the block-device "
    "configuration and cache files, the debug output")};
inline constexpr rule_group libss{DORVANE_WORDS(
    "libss, the command line of debugfs, kadmin and ktutil: the readline library it loads")};
inline constexpr rule_group e2fsprogs{DORVANE_WORDS(
    "e2fsprogs: its I/O managers' log file and options, debugfs's pager, the directory of the undo files that "
    "debugfs writes, and libext2fs's switches: a clock of the caller's, mount states it pretends, statistics, "
    "progress, a simulated failure")};
inline constexpr rule_group configured_modules{DORVANE_WORDS(
    "modules that load only where the administrator configures them: the Hesiod name service's configuration and "
    "domain (user and group lookups), libedit's start-up file, com_err's and kmod's debug output")};
inline constexpr rule_group libev{DORVANE_WORDS("libev's choice of backend")};
inline constexpr rule_group graphics{DORVANE_WORDS(
    "the graphics and video stack (VDPAU, VA-API, EGL's vendor libraries, the Vulkan loader, Mesa): the drivers and "
    "layers it loads, their trace files and the frames they dump, Mesa's shader caches and the shaders it dumps, "
    "Mesa's driver override, log file, GPU and Gallium traces and Intel's measurements")};
inline constexpr rule_group cups{DORVANE_WORDS(
    "CUPS's library: its configuration, programs, data, state and message catalogs")};
inline constexpr rule_group rpm{DORVANE_WORDS(
    "rpm: its configuration and macros, which run commands, popt's program path, the build root")};
inline constexpr rule_group persistent_memory{DORVANE_WORDS("persistent memory (PMDK, ndctl): options and log files")};
inline constexpr rule_group smart_cards{DORVANE_WORDS(
    "smart cards (pcsc-lite): the library it hands over to, its socket, debug output")};
inline constexpr rule_group p11_kit{DORVANE_WORDS(
    "p11-kit: its private directory, its server, its strictness, and whether it reads the user's configuration")};
inline constexpr rule_group grpc{DORVANE_WORDS(
    "gRPC: its settings, the trusted certificate authorities and the credential files it reads")};
inline constexpr rule_group langtag{DORVANE_WORDS("liblangtag: its extension modules, its debug output")};
inline constexpr rule_group efivar{DORVANE_WORDS("libefivar: the directory it reads the firmware's variables from")};
inline constexpr rule_group pmix{DORVANE_WORDS(
    "PMIx, Open MPI's run time: its debug output, its server and launcher, its security mode, its temporary "
    "directories, its name and rank in a job")};
inline constexpr rule_group fuse_overlayfs{DORVANE_WORDS("fuse-overlayfs: how it writes whiteouts")};
inline constexpr rule_group podman{DORVANE_WORDS(
    "podman: the directory of programs it runs before it starts, and the marks of its own re-execution")};

inline constexpr rule rules[] = {
    {"LD_", &linker},
    {"_RLD", &linker},
    {"MALLOC_", &c_libraries},
    {"GLIBC_TUNABLES=", &c_libraries},
    {"GLIBCXX_TUNABLES=", &c_libraries},
    {"GMON_OUT_PREFIX=", &c_libraries},
    {"OUTPUT_CHARSET=", &c_libraries},
    {"LANGUAGE=", &c_libraries, treatment::rename, nullptr, &locale_path},
    {"LANG=", &c_libraries, treatment::rename, nullptr, &locale_path},
    {"LC_", &c_libraries, treatment::rename, nullptr, &locale_path},
    {"TZ=", &c_libraries, treatment::rename, nullptr, &zone_path},
    {"PYTHON", &python},
    {"PERL", &interpreters},
    {"RUBY", &interpreters},
    {"NODE_", &interpreters},
    {"JAVA_TOOL_OPTIONS=", &jvm},
    {"_JAVA_OPTIONS=", &jvm},
    // OCaml's Sys.getenv asks secure_getenv: every name an OCaml program
    // reads is ignored at a set-ID start.
    {"OCAML", &ocaml},
    {"CAML", &ocaml},
    {"SUPERMIN_", &ocaml},
    {"__AFL_SHM_ID=", &ocaml},
    {"OMP_", &openmp},
    {"GOMP_", &openmp},
    {"ACC_", &openmp},
    {"IFS=", &shells, treatment::replace, ifs_entry.bytes},
    // The walk points every user PATH at the fixed one; putenv then adds it
    // when there was none.
    {"PATH=", &shells, treatment::replace, path_entry.bytes},
    {"CDPATH=", &shells},
    {"ENV=", &shells},
    {"BASH_FUNC_", &bash},
    {"BASH_ENV=", &bash},
    {"SHELLOPTS=", &bash},
    {"BASHOPTS=", &bash},
    {"PS4=", &bash},
    {"GLOBIGNORE=", &bash},
    {"TEXTDOMAIN", &bash_catalogs},
    {"SSH_CLIENT=", &bash_under_sshd},
    {"SSH2_CLIENT=", &bash_under_sshd},
    {"ZDOTDIR=", &zsh},
    {"PAGER=", &commands},
    {"MANPAGER=", &commands},
    {"GIT_PAGER=", &commands},
    {"SENSIBLE_PAGER=", &commands},
    // dpkg runs its pager through sh -c even as a plain path.
    {"DPKG_PAGER=", &commands},
    {"DPKG_SHELL=", &commands},
    {"EDITOR=", &commands},
    {"VISUAL=", &commands, treatment::replace, visual_entry.bytes},
    {"FCEDIT=", &commands},
    {"GIT_EDITOR=", &commands},
    {"GIT_SEQUENCE_EDITOR=", &commands},
    {"SUDO_EDITOR=", &commands},
    // Debian 12's sensible-editor evaluates the second, Debian 13's both.
    {"SENSIBLE_EDITOR=", &commands},
    {"SELECTED_EDITOR=", &commands},
    {"BROWSER=", &commands},
    {"SSH_ASKPASS", &commands},
    {"SUDO_ASKPASS=", &commands},
    {"GIT_ASKPASS=", &commands},
    {"GIT_SSH=", &commands},
    {"GIT_SSH_COMMAND=", &commands},
    {"RSYNC_RSH=", &commands},
    {"RSYNC_CONNECT_PROG=", &commands},
    {"CVS_RSH=", &commands},
    {"PSQL_PAGER=", &psql},
    {"PSQL_WATCH_PAGER=", &psql},
    {"PSQL_EDITOR", &psql},
    {"PSQLRC=", &psql},
    {"MAILRC=", &s_nail},
    {"NAIL_EXTRA_RC=", &s_nail},
    {"LESSOPEN=", &less},
    {"LESSCLOSE=", &less},
    {"LESSEDIT=", &less},
    {"LESSKEY", &less},
    {"LESSSECURE=", &less, treatment::replace, less_secure_entry.bytes},
    {"LESSSECURE_ALLOW=", &less},
    {"TAR_OPTIONS=", &compressors},
    {"BZIP=", &compressors},
    {"BZIP2=", &compressors},
    // xz's names begin with the rename mark and cannot be renamed.
    {"XZ_DEFAULTS=", &compressors, treatment::replace, xz_defaults_entry.bytes, &xz_file_list},
    {"XZ_OPT=", &compressors, treatment::replace, xz_opt_entry.bytes, &xz_file_list},
    {"MAKEFILES=", &make},
    {"MAKEFLAGS=", &make},
    {"GNUMAKEFLAGS=", &make},
    {"MAKEOVERRIDES=", &make},
    {".SHELLFLAGS=", &make},
    {"MAKE=", &make},
    {"MAKE_COMMAND=", &make},
    {"GIT_CONFIG_COUNT=", &git},
    {"GIT_CONFIG_PARAMETERS=", &git},
    {"GIT_CONFIG_GLOBAL=", &git},
    {"GIT_CONFIG_SYSTEM=", &git},
    {"SYSSCREENRC=", &screen},
    {"SCREENDIR=", &screen},
    {"OPENSSL_", &openssl},
    {"SSL_CERT_", &openssl},
    {"CTLOG_FILE=", &openssl},
    {"RANDFILE=", &openssl},
    {"LEGACY_GOST_PKCS12=", &openssl},
    {"SSLKEYLOGFILE=", &tls_secrets},
    {"QLOGDIR=", &tls_secrets},
    {"OSSL_QFILTER=", &tls_secrets},
    {"GNUTLS_", &gnutls},
    {"TPM2TOOLS_TCTI=", &gnutls},
    {"TCTI=", &gnutls},
    {"TEST_TCTI=", &gnutls},
    {"NSRAND", &nss},
    {"NSS_DISABLE_", &nss},
    {"NSS_FIPS=", &nss},
    {"NSS_ALLOW_WEAK_SIGNATURE_ALG=", &nss},
    {"NSS_COMBO_SIGNATURES=", &nss},
    {"NSS_DEBUG_PKCS11_MODULE=", &nss},
    {"NSS_DEBUG_TIMEOUT=", &nss},
    {"NSS_DEFAULT_DB_TYPE=", &nss},
    {"NSS_ENABLE_PKIX_VERIFY=", &nss},
    {"NSS_FORCE_TOKEN_LOCK=", &nss},
    {"NSS_HASH_ALG_SUPPORT=", &nss},
    {"NSS_LIB_PARAMS", &nss},
    {"NSS_OUTPUT_FILE=", &nss},
    {"NSS_SDB_USE_CACHE=", &nss},
    {"NSS_SSL_", &nss},
    {"NSS_STRICT_SHUTDOWN=", &nss},
    {"NSS_TRUST_TYPE=", &nss},
    {"NSS_USE_DECODED_CKA_EC_POINT=", &nss},
    {"NSS_USE_SHEXP_IN_CERT_NAME=", &nss},
    {"NSPR_LOG_FILE=", &nss},
    {"NSPR_TRACE_LOG=", &nss},
    {"SOCKETTRACE=", &nss},
    {"SSLFORCELOCKS=", &nss},
    {"SSL_DIR=", &nss},
    {"SSL_INHERITANCE=", &nss},
    {"SIGNTOOL_DUMP_PARSE=", &nss},
    {"GPGME_DEBUG=", &gpgme, treatment::rename, nullptr, &gpgme_log_file},
    {"NETTLE_FAT_OVERRIDE=", &nettle_and_popt},
    {"POSIX_ME_HARDER=", &nettle_and_popt},
    {"KRB5_", &kerberos},
    {"KRB5RCACHE", &kerberos},
    {"KRB5CCNAME=", &kerberos},
    {"PAM_KRB5CCNAME=", &kerberos},
    {"GSS_MECH_CONFIG=", &kerberos},
    {"GSSRPC_ALLOW_AUTH_GSSAPI=", &kerberos},
    {"NEGOEX_NO_OPTIMISTIC_TOKEN=", &kerberos},
    {"HEIM_IPC_DIR=", &heimdal},
    {"KRB5CCTYPE=", &heimdal},
    {"GSSAPI_SPNEGO_NAME=", &heimdal},
    {"HX509_CONFIG=", &heimdal},
    {"SASL_", &sasl},
    {"GIO_", &glib},
    {"G_RESOURCE_OVERLAYS=", &glib},
    {"GSETTINGS_SCHEMA_DIR=", &glib},
    {"DBUS_", &glib},
    {"GTK_", &gtk},
    {"GTK2_", &gtk},
    {"GTK3_", &gtk},
    {"GDK_BACKEND=", &gtk},
    {"GDK_DPI_SCALE=", &gtk},
    {"GDK_SCALE=", &gtk},
    {"GDK_SYNCHRONIZE=", &gtk},
    {"GSK_", &gtk},
    {"TERMINFO", &ncurses},
    {"TERMCAP=", &ncurses},
    {"TERMPATH=", &ncurses},
    {"SYSTEMD_", &systemd},
    {"SD_EVENT_PROFILE_DELAYS=", &systemd_services},
    {"INVOCATION_ID=", &systemd_services},
    {"RUNTIME_DIRECTORY=", &systemd_services},
    {"CREDENTIALS_DIRECTORY=", &systemd_services},
    {"ENCRYPTED_CREDENTIALS_DIRECTORY=", &systemd_services},
    {"MEMORY_PRESSURE_WATCH=", &systemd_services},
    {"MEMORY_PRESSURE_WRITE=", &systemd_services},
    {"LIBMOUNT_", &util_linux},
    {"BLKID_CONF=", &util_linux},
    {"BLKID_FILE=", &util_linux},
    {"SS_READLINE_PATH=", &libss},
    {"TEST_IO_", &e2fsprogs},
    {"DEBUGFS_PAGER=", &e2fsprogs},
    {"E2FSPROGS_UNDO_DIR=", &e2fsprogs},
    {"UNIX_IO_", &e2fsprogs},
    {"E2FSPROGS_BITMAP_STATS=", &e2fsprogs},
    {"E2FSPROGS_FAKE_TIME=", &e2fsprogs},
    {"E2FSPROGS_SKIP_PROGRESS=", &e2fsprogs},
    {"EXT2FS_NO_MTAB_OK=", &e2fsprogs},
    {"EXT2FS_PRETEND_", &e2fsprogs},
    {"UNDO_IO_SIMULATE_UNFINISHED=", &e2fsprogs},
    {"HESIOD_CONFIG=", &configured_modules},
    {"HES_DOMAIN=", &configured_modules},
    {"EDITRC=", &configured_modules},
    {"COMERR_DEBUG_FILE=", &configured_modules},
    {"KMOD_LOG=", &configured_modules},
    {"LIBEV_FLAGS=", &libev},
    {"VDPAU_", &graphics},
    {"DRI_PRIME=", &graphics},
    {"LIBVA_", &graphics},
    {"__EGL_VENDOR_LIBRARY_", &graphics},
    {"VK_ADD_", &graphics},
    {"VK_DRIVER_FILES=", &graphics},
    {"VK_ICD_FILENAMES=", &graphics},
    {"VK_IMPLICIT_LAYER_PATH=", &graphics},
    {"VK_LAYER_PATH=", &graphics},
    {"VK_LOADER_DRIVERS_", &graphics},
    {"VK_LOADER_LAYERS_", &graphics},
    {"MESA_GLSL_CACHE_DIR=", &graphics},
    {"MESA_GLSL_CACHE_DISABLE=", &graphics},
    {"MESA_SHADER_CACHE_DIR=", &graphics},
    {"MESA_SHADER_CACHE_DISABLE=", &graphics},
    {"MESA_SHADER_CAPTURE_PATH=", &graphics},
    {"MESA_SHADER_DUMP_PATH=", &graphics},
    {"MESA_SPIRV_DUMP_PATH=", &graphics},
    {"MESA_SPIRV_FAIL_DUMP_PATH=", &graphics},
    {"MESA_VK_TRACE_TRIGGER=", &graphics},
    {"MESA_LOADER_DRIVER_OVERRIDE=", &graphics},
    {"MESA_LOG", &graphics},
    {"MESA_GPU_TRACE", &graphics},
    {"MESA_GLSL_DISABLE_IO_OPT=", &graphics},
    {"GALLIUM_TRACE", &graphics},
    {"INTEL_MEASURE=", &graphics},
    {"INTEL_SHADER_OPTIMIZER_PATH=", &graphics},
    // Where the Vulkan loader also looks for layers; the names begin with the
    // rename mark.
    {"XDG_CONFIG_DIRS=", &graphics, treatment::replace, xdg_config_dirs_entry.bytes, &outside_directory},
    {"XDG_DATA_DIRS=", &graphics, treatment::replace, xdg_data_dirs_entry.bytes, &outside_directory},
    {"CUPS_DATADIR=", &cups},
    {"CUPS_SERVERBIN=", &cups},
    {"CUPS_SERVERROOT=", &cups},
    {"CUPS_STATEDIR=", &cups},
    {"LOCALEDIR=", &cups},
    {"RPM_BUILD_ROOT=", &rpm},
    {"RPM_CONFIGDIR=", &rpm},
    {"RPM_POPTEXEC_PATH=", &rpm},
    {"PMEM", &persistent_memory},
    {"PMDK_", &persistent_memory},
    {"PMREORDER_", &persistent_memory},
    {"NDCTL_", &persistent_memory},
    {"DAXCTL_", &persistent_memory},
    {"LIBPCSCLITE_DELEGATE=", &smart_cards},
    {"PCSCLITE_", &smart_cards},
    {"P11_KIT_NO_USER_CONFIG=", &p11_kit},
    {"P11_KIT_PRIVATEDIR=", &p11_kit},
    {"P11_KIT_SERVER_PID=", &p11_kit},
    {"P11_KIT_STRICT=", &p11_kit},
    {"P11_KIT_URI_LOWERCASE=", &p11_kit},
    {"GRPC_", &grpc},
    {"GOOGLE_APPLICATION_CREDENTIALS=", &grpc},
    {"STS_CREDENTIALS=", &grpc},
    {"LANGTAG_EXT_MODULE_PATH=", &langtag},
    {"LT_DEBUG=", &langtag},
    {"EFIVARFS_PATH=", &efivar},
    {"PMIX_", &pmix},
    {"FUSE_OVERLAYFS_DISABLE_OVL_WHITEOUT=", &fuse_overlayfs},
    {"PODMAN_PREEXEC_HOOKS_DIR=", &podman},
    {"_CONTAINERS_USERNS_CONFIGURED=", &podman},
    {"_PODMAN_PAUSE=", &podman},
};

constexpr bool overlap(const char *one, const char *other)
{
    return starts_with(one, other) || starts_with(other, one);
}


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
using row_number = unsigned short;
static_assert(rule_count <= static_cast<row_number>(-1), "row counts must fit the index");

// The rows by the first byte of their pattern, so that an entry is compared
// only with the rows that can match it: those of byte b run from
// order[first[b]] up to order[first[b + 1]]. No two patterns overlap, so
// their order within one byte does not matter.
struct rule_index {
    const rule *order[rule_count];
    row_number first[byte_values + 1];
};

constexpr rule_index index_rules()
{
    rule_index index{};
    const rule **order = index.order;
    row_number *first = index.first;
    for (unsigned byte = 0; byte < byte_values; ++byte, ++first) {
        *first = static_cast<row_number>(order - index.order);
        for (const rule &row : rules) {
            if (static_cast<unsigned char>(row.pattern[0]) == byte) {
                *order++ = &row;
            }
        }
    }
    *first = static_cast<row_number>(order - index.order);
    return index;
}

inline constexpr rule_index rules_by_first_byte = index_rules();

// No entry can then match two rows, and a renamed entry matches none: a row
// that begins with the rename mark replaces, and no renaming row begins like
// it past the first byte. Rows that overlap begin alike, so each row is
// compared only with those of its first byte: the compilers bound the steps
// of a constant evaluation, and the whole table squared would pass them.
constexpr bool rules_are_sound()
{
    for (const rule &row : rules) {
        if (row.pattern[0] == '\0' || (row.pattern[0] == rename_mark && row.action != treatment::replace)) {
            return false;
        }
        const row_number *bounds = rules_by_first_byte.first + static_cast<unsigned char>(row.pattern[0]);
        const rule *const *end = rules_by_first_byte.order + bounds[1];
        for (const rule *const *other = rules_by_first_byte.order + bounds[0]; other != end; ++other) {
            if (*other != &row && starts_with((*other)->pattern, row.pattern)) {
                return false;
            }
        }
        if (row.pattern[0] != rename_mark) {
            continue;
        }
        for (const rule &other : rules) {
            if (other.action == treatment::rename && overlap(row.pattern + 1, other.pattern + 1)) {
                return false;
            }
        }
    }
    return true;
}
static_assert(rules_are_sound());

constexpr const rule *find_rule(const char *entry)
{
    const row_number *bounds = rules_by_first_byte.first + static_cast<unsigned char>(*entry);
    const rule *const *end = rules_by_first_byte.order + bounds[1];
    for (const rule *const *candidate = rules_by_first_byte.order + bounds[0]; candidate != end; ++candidate) {
        const rule &row = **candidate;
        if (starts_with(entry, row.pattern)) {
            if (row.unsafe_value == nullptr) {
                return &row;
            }
            const char *value = value_of(entry);
            return value != nullptr && row.unsafe_value->finds(value) ? &row : nullptr;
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
    // When set, an entry whose value it finds unsafe is removed all the same:
    // the rule's own value test.
    const value_test *unsafe_value = nullptr;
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
    {"LANG=", &locale_path},
    {"LANGUAGE=", &locale_path},
    {"LC_", &locale_path},
    {"TZ=", &zone_path},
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
            if (name.unsafe_value == nullptr) {
                return true;
            }
            const char *value = value_of(entry);
            return value != nullptr && !name.unsafe_value->finds(value);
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
