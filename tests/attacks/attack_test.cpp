// The attack rows: levers that an unprivileged user hands the script through
// the installed launcher, each shown to work at a plain start first.
#include "installed.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <gnu/libc-version.h>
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

// Each row hands the script a lever. Started directly by the user with the
// launcher's group as real and effective group, the state the launcher
// leaves, and with the entry as given, the script runs the user's code with
// that group, or takes the user's data for the system's: that is what the
// launcher's rules are for. Through the launcher the lever must not work,
// and the script must still run with the group.
struct attack {
    const char *name;
    std::vector<std::string> env; // @ stands for the attacker's directory
    const char *tag;              // what is written to the marker when the lever works
    std::string body{};           // the script's Python; by default it hashes and runs bash
    std::vector<int> ignored_signals{};
    const char *needs = nullptr; // the programs and libraries the row needs, between blanks, else it skips
    bool env_interpreter_line = false;
    // Where the plain start may not show the lever, why; the row then skips.
    const char *lever_may_be_absent = nullptr;
    // Both starts run in a login session of the caller's, as logind makes one
    // for every ssh or console login.
    bool in_login_session = false;
    // Where set, Debian's pager alternative names this program (one the row
    // needs) for both.
    const char *pager = nullptr;
    // The caller has an entry in the password file, whose home is the
    // attacker's directory, as some programs refuse a caller without one.
    bool in_password_file = false;
    // Both starts run in a working directory deeper than an environment
    // entry may be long: dash exports it as PWD, so that every program a
    // shell starts there fails to start.
    bool in_deep_directory = false;
};

void PrintTo(const attack &a, std::ostream *os)
{
    *os << a.name;
}

// An attack's body kept as a file of its own, where it is a program of some
// length rather than a few calls.
std::string body_file(const char *name)
{
    return read_file(std::string(ATTACK_BODIES_PATH) + "/" + name);
}

constexpr const char *hash_and_run_bash = "import hashlib\n"
                                          "hashlib.sha256(b'').hexdigest()\n"
                                          "subprocess.run(['/bin/bash', '-c', 'ls / >/dev/null'])\n";

// Without a message, git commit asks its editor for one.
constexpr const char *commit_in_a_new_repository =
    "repo = os.path.join(os.path.dirname(os.environ['MARKER']), 'repo')\n"
    "subprocess.run(['/usr/bin/git', 'init', '-q', repo])\n"
    "subprocess.run(['/usr/bin/git', '-C', repo, '-c', 'user.name=u', '-c', 'user.email=u@example.org', 'commit',\n"
    "                '-q', '--allow-empty'], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)\n";

// A program on a terminal, given each part of the keys (a Python list of
// bytes) once it has drawn and paused.
std::string typed_at_a_terminal(const std::string &argv, const std::string &keys)
{
    return "import pty, select, signal, time\n"
           "pid, fd = pty.fork()\n"
           "if pid == 0:\n"
           "    argv = " + argv + "\n"
           "    os.execv(argv[0], argv)\n"
           "select.select([fd], [], [], 5)\n"
           "for part in " + keys + ":\n"
           "    os.write(fd, part)\n"
           "    deadline = time.time() + 10\n"
           "    try:\n"
           "        while time.time() < deadline and select.select([fd], [], [], 1)[0]:\n"
           "            if not os.read(fd, 4096):\n"
           "                break\n"
           "    except OSError:\n"
           "        break\n"
           "os.close(fd)\n"
           "os.kill(pid, signal.SIGKILL)\n"
           "os.waitpid(pid, 0)\n";
}

// psql connected to a server stub in the attacker's directory, given the keys:
// psql's own program, or Debian's wrapper (a Perl program) that starts it.
constexpr const char *psql_itself = "sorted(glob.glob('/usr/lib/postgresql/*/bin/psql'))[-1]";
constexpr const char *psql_wrapper = "'/usr/bin/psql'";
// What leaves Debian's editor, vim's keys and then nano's, as a Python bytes
// literal: each editor takes the other's for harmless keys.
constexpr const char *quit_editor = "b'\\x1b:q!\\r\\x18n'";

std::string typed_at_psql(const std::string &keys, const char *psql = psql_itself)
{
    return "import glob\n"
           "stub_directory = os.path.dirname(os.environ['MARKER']) + '/postgres'\n"
           "os.makedirs(stub_directory, exist_ok=True)\n"
           "stub = subprocess.Popen(['/usr/bin/python3', '-I', stub_directory + '.py', stub_directory],\n"
           "                        stdout=subprocess.PIPE)\n"
           "stub.stdout.readline()\n" +
           typed_at_a_terminal(std::string("[") + psql + ", '-h', stub_directory, '-U', 'dorvane', 'dorvane']", keys) +
           "stub.kill()\n"
           "stub.wait()\n";
}

// s-nail drops a set-ID group itself before it reads its start-up files, and
// names the commands it does not know.
constexpr const char *mail_checked_by_s_nail =
    "r = subprocess.run(['/usr/bin/s-nail', '-e'], stdin=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)\n"
    "if 'dorvane: unknown command' in r.stderr:\n"
    "    mark('mailrc')\n";

// The caller types a shell command at less.
const std::string shell_command = "id -g | sed 's/^/lessshell /' >> \\\"$MARKER\\\"\\r";
const std::string shell_command_keys = "[b\"!" + shell_command + "\\rq\"]";
// more reads the command only once it has shown its prompt.
const std::string shell_command_keys_for_more = "[b'!', b\"" + shell_command + "\", b'q']";
const std::string shell_command_typed_at_less =
    typed_at_a_terminal("['/usr/bin/less', os.environ['MARKER'] + '.txt']", shell_command_keys);
const std::string shell_command_typed_at_systemctl_pager =
    typed_at_a_terminal("['/bin/systemctl', '--help']", shell_command_keys);

// In its secure mode Debian 13's less says that it cannot use a key file.
constexpr const char *less_on_a_file = "subprocess.run(['/usr/bin/less', os.environ['MARKER'] + '.txt'], "
                                       "stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)\n";

// A makefile that names its own compiler, which make's options override.
constexpr const char *make_with_its_own_compiler =
    "subprocess.run(['/usr/bin/make', '-s', '-C', os.path.dirname(os.environ['MARKER']) + '/make'],\n"
    "               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)\n";

// A makefile whose recipe runs make again, as $(MAKE).
constexpr const char *make_recursively =
    "subprocess.run(['/usr/bin/make', '-s', '-C', os.path.dirname(os.environ['MARKER']) + '/make_recursive'],\n"
    "               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)\n";

// tar runs its compressor through a shell; the archive holds a file that only
// the group may read when the compressor took the caller's file list.
std::string archive_of_tar(const std::string &option, const std::string &module)
{
    return "import " + module + "\n"
           "out = os.path.dirname(os.environ['MARKER']) + '/out.tar'\n"
           "subprocess.run(['/bin/tar', '" + option + "', '-cf', out, '-C', '/etc', 'hostname'], stderr=subprocess.DEVNULL)\n"
           "try:\n"
           "    if b'dorvane-secret' in " + module + ".open(out).read():\n"
           "        mark('compressor')\n"
           "except (OSError, EOFError, ValueError):\n"
           "    pass\n";
}

constexpr const char *allocate_and_look = "import ctypes\n"
                                          "libc = ctypes.CDLL(None)\n"
                                          "libc.malloc.restype = ctypes.c_void_p\n"
                                          "if ctypes.string_at(libc.malloc(4000), 4000) == bytes([90 ^ 255]) * 4000:\n"
                                          "    mark('malloc')\n";

constexpr const char *editor_of_sensible_editor =
    "subprocess.run(['/usr/bin/sensible-editor', os.environ['MARKER'] + '.txt'], stdin=subprocess.DEVNULL,\n"
    "               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20)\n";

constexpr const char *asks_vulkan = "import ctypes\n"
                                    "count = ctypes.c_uint32(0)\n"
                                    "ctypes.CDLL('libvulkan.so.1').vkEnumerateInstanceExtensionProperties(\n"
                                    "    None, ctypes.byref(count), None)\n";

const std::vector<attack> attacks{
    {.name = "user_site_customize",
     .env = {"HOME=@/home"},
     .tag = "usercustomize"},
    {.name = "user_site_pth_file",
     .env = {"HOME=@/home_pth"},
     .tag = "pth"},
    {.name = "openssl_provider_module",
     .env = {"OPENSSL_CONF=@/openssl.cnf"},
     .tag = "module"},
    {.name = "ld_preload_into_the_interpreter",
     .env = {"LD_PRELOAD=@/marker.so"},
     .tag = "module"},
    {.name = "bash_env",
     .env = {"BASH_ENV=@/bash_env"},
     .tag = "bash_env"},
    {.name = "bashrc_of_a_session_over_ssh",
     .env = {"HOME=@/home_bashrc", "SSH_CLIENT=192.0.2.1 50000 22"},
     .tag = "bashrc"},
    {.name = "bash_exported_function",
     .env = {"BASH_FUNC_ls%%=() { printf 'function %s\\n' \"$(id -g)\" >> \"$MARKER\"; }"},
     .tag = "function"},
    {.name = "shellopts_xtrace_with_ps4",
     .env = {"SHELLOPTS=xtrace", "PS4=$(printf 'ps4 %s\\n' \"$(id -g)\" >> \"$MARKER\")"},
     .tag = "ps4"},
    {.name = "path_hijack_of_env_interpreter_line",
     .env = {"PATH=@/bin:/usr/bin:/bin"},
     .tag = "path",
     .env_interpreter_line = true},
    {.name = "perl_module_through_perl5opt",
     .env = {"PERL5LIB=@/perl", "PERL5OPT=-MDorvaneEvil"},
     .tag = "perl",
     .body = "subprocess.run(['/usr/bin/perl', '-e', '1'])\n"},
    {.name = "perl_debugger_through_perl5db",
     .env = {"PERL5OPT=-d", "PERL5DB=BEGIN { open(my $f, '>>', $ENV{MARKER}); printf $f \"perldb %d\\n\", $); } sub "
             "DB::DB {}"},
     .tag = "perldb",
     .body = "subprocess.run(['/usr/bin/perl', '-e', '1'])\n"},
    {.name = "node_preload_through_node_options",
     .env = {"NODE_OPTIONS=--require=@/evil.js"},
     .tag = "node",
     .body = "subprocess.run(['/usr/bin/node', '-e', '0'])\n",
     .needs = "/usr/bin/node"},
    {.name = "callers_certificate_authority",
     .env = {"SSL_CERT_FILE=@/ca.pem"},
     .tag = "ca",
     .body = "import ssl\n"
             "store = ssl.create_default_context()\n"
             "if any(('commonName', 'dorvane test CA') in [a for rdn in c['subject'] for a in rdn]\n"
             "       for c in store.get_ca_certs()):\n"
             "    mark('ca')\n"},
    {.name = "message_catalog_for_ls",
     .env = {"LANG=<locale>", "LANGUAGE=../../../..@/locale"},
     .tag = "catalog",
     .body = "r = subprocess.run(['/bin/ls', '/nonexistent-dorvane'], stderr=subprocess.PIPE, text=True)\n"
             "if 'dorvane-catalog' in r.stderr:\n"
             "    mark('catalog')\n",
     .lever_may_be_absent =
         "the C library refuses a LANGUAGE that climbs out of the catalog directory for every program, set-ID or not, "
         "as Debian 13's updated C library does (seen with 2.41-12+deb13u6)"},
    {.name = "message_catalog_for_bash",
     .env = {"LANG=<locale>", "LANGUAGE=dv", "TEXTDOMAIN=bash", "TEXTDOMAINDIR=@/locale"},
     .tag = "catalog",
     .body = "r = subprocess.run(['/bin/bash', '-c', 'dorvane-no-such-command'], stderr=subprocess.PIPE, text=True)\n"
             "if 'dorvane-catalog' in r.stderr:\n"
             "    mark('catalog')\n"},
    {.name = "zone_file_only_the_group_may_read",
     .env = {"TZ=@/zone"},
     .tag = "zone",
     .body = "r = subprocess.run(['/bin/date', '+%z'], stdout=subprocess.PIPE, text=True)\n"
             "if r.stdout.strip() == '+0717':\n"
             "    mark('zone')\n"},
    {.name = "terminal_description_through_terminfo",
     .env = {"TERM=dorvane", "TERMINFO=@/terminfo"},
     .tag = "terminfo",
     .body = "r = subprocess.run(['/usr/bin/tput', 'longname'], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,\n"
             "                   text=True)\n"
             "if 'dorvane-terminfo' in r.stdout:\n"
             "    mark('terminfo')\n",
     .needs = "/usr/bin/tic"},
    {.name = "ignored_child_signal",
     .tag = "sigchld",
     .body = "if subprocess.run(['/bin/false']).returncode == 0:\n"
             "    mark('sigchld')\n",
     .ignored_signals = {SIGCHLD}},
    {.name = "jvm_options",
     .env = {"JAVA_TOOL_OPTIONS=-Ddorvane=1", "_JAVA_OPTIONS=-Ddorvane=1"},
     .tag = "jvm",
     .body = "r = subprocess.run(['/usr/bin/java', '-version'], stderr=subprocess.PIPE, text=True)\n"
             "if 'Picked up' in r.stderr:\n"
             "    mark('jvm')\n",
     .needs = "/usr/bin/java"},
    {.name = "mount_table_only_the_group_may_read",
     .env = {"LIBMOUNT_FSTAB=@/fstab"},
     .tag = "libmount",
     .body = "r = subprocess.run(['/usr/bin/findmnt', '--fstab', '-n', '-o', 'SOURCE'], stdout=subprocess.PIPE,\n"
             "                   stderr=subprocess.DEVNULL, text=True)\n"
             "if 'dorvane-fstab' in r.stdout:\n"
             "    mark('libmount')\n",
     .needs = "/usr/bin/findmnt",
     .lever_may_be_absent =
         "the libmount of Debian 12 (2.38) ignores LIBMOUNT_FSTAB for every user but root, set-ID or not"},
    {.name = "command_in_tar_options",
     .env = {"TAR_OPTIONS=--checkpoint=1 --checkpoint-action=exec=@/tar_hook"},
     .tag = "tar",
     .body = "subprocess.run(['/bin/tar', '-cf', '/dev/null', '/etc/hostname'], stderr=subprocess.DEVNULL)\n"},
    {.name = "editor_of_git",
     .env = {"EDITOR=printf 'editor %s\\n' \"$(id -g)\" >> \"$MARKER\"; true"},
     .tag = "editor",
     .body = commit_in_a_new_repository,
     .needs = "/usr/bin/git"},
    {.name = "git_configuration_counted_in_the_environment",
     .env = {"GIT_CONFIG_COUNT=1", "GIT_CONFIG_KEY_0=core.editor",
            "GIT_CONFIG_VALUE_0=printf 'gitenv %s\\n' \"$(id -g)\" >> \"$MARKER\"; true"},
     .tag = "gitenv",
     .body = commit_in_a_new_repository,
     .needs = "/usr/bin/git"},
    {.name = "git_configuration_parameters",
     .env = {"GIT_CONFIG_PARAMETERS='core.editor=printf \"gitparam %s\\n\" \"$(id -g)\" >> \"$MARKER\"; true'"},
     .tag = "gitparam",
     .body = commit_in_a_new_repository,
     .needs = "/usr/bin/git"},
    {.name = "git_global_configuration_file",
     .env = {"GIT_CONFIG_GLOBAL=@/gitconfig"},
     .tag = "gitfile",
     .body = commit_in_a_new_repository,
     .needs = "/usr/bin/git"},
    {.name = "input_filter_from_a_lesskey_file",
     .env = {"LESSKEYIN=@/lesskey.src"},
     .tag = "lesskey",
     .body = less_on_a_file,
     .needs = "/usr/bin/less"},
    {.name = "input_filter_from_the_home_lesskey_file",
     .env = {"HOME=@/home_lesskey"},
     .tag = "lesskey",
     .body = less_on_a_file,
     .needs = "/usr/bin/less"},
    {.name = "lesskey_file_in_the_less_options",
     .env = {"LESS=--lesskey-src=@/lesskey.src"},
     .tag = "lesskey",
     .body = less_on_a_file,
     .needs = "/usr/bin/less"},
    {.name = "shell_command_typed_at_less",
     .env = {"TERM=xterm"},
     .tag = "lessshell",
     .body = shell_command_typed_at_less,
     .needs = "/usr/bin/less"},
    {.name = "shell_command_typed_at_less_allowed_in_its_secure_mode",
     .env = {"TERM=xterm", "LESSSECURE_ALLOW=shell"},
     .tag = "lessshell",
     .body = shell_command_typed_at_less,
     .needs = "/usr/bin/less"},
    {.name = "compiler_in_make_options",
     .env = {"MAKEFLAGS=CC=@/make_cc"},
     .tag = "make",
     .body = make_with_its_own_compiler,
     .needs = "/usr/bin/make"},
    {.name = "compiler_in_gnu_make_options",
     .env = {"GNUMAKEFLAGS=CC=@/make_cc"},
     .tag = "make",
     .body = make_with_its_own_compiler,
     .needs = "/usr/bin/make"},
    {.name = "compiler_of_the_built_in_rules_in_make_overrides",
     .env = {"MAKEOVERRIDES=CC=@/make_cc"},
     .tag = "make",
     .body = "subprocess.run(['/usr/bin/make', '-s', '-B', '-C',\n"
             "                os.path.dirname(os.environ['MARKER']) + '/make_built_in', 'main'],\n"
             "               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)\n",
     .needs = "/usr/bin/make",
     .lever_may_be_absent = "the make of Debian 12 (4.3) takes no overrides from MAKEOVERRIDES in the environment"},
    {.name = "git_system_configuration_file",
     .env = {"GIT_CONFIG_SYSTEM=@/gitconfig"},
     .tag = "gitfile",
     .body = commit_in_a_new_repository,
     .needs = "/usr/bin/git"},
    // The Vulkan loader loads every driver that a manifest in these
    // directories names, as soon as a program asks what it offers.
    {.name = "vulkan_driver_from_the_data_directories",
     .env = {"XDG_DATA_DIRS=@/vulkan_data"},
     .tag = "module",
     .body = asks_vulkan,
     .needs = LIBRARY_DIRECTORY "/libvulkan.so.1"},
    {.name = "vulkan_driver_from_the_configuration_directories",
     .env = {"XDG_CONFIG_DIRS=@/vulkan_config"},
     .tag = "module",
     .body = asks_vulkan,
     .needs = LIBRARY_DIRECTORY "/libvulkan.so.1"},
    {.name = "vulkan_driver_named",
     .env = {"VK_ICD_FILENAMES=@/vulkan_data/vulkan/icd.d/evil.json"},
     .tag = "module",
     .body = asks_vulkan,
     .needs = LIBRARY_DIRECTORY "/libvulkan.so.1"},
    {.name = "vulkan_driver_added",
     .env = {"VK_ADD_DRIVER_FILES=@/vulkan_data/vulkan/icd.d/evil.json"},
     .tag = "module",
     .body = asks_vulkan,
     .needs = LIBRARY_DIRECTORY "/libvulkan.so.1"},
    {.name = "block_device_cache_only_the_group_may_read",
     .env = {"BLKID_FILE=@/blkid.tab"},
     .tag = "blkid",
     .body = "r = subprocess.run(['/sbin/blkid'], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)\n"
             "if 'dorvane-blkid' in r.stdout:\n"
             "    mark('blkid')\n",
     .needs = "/sbin/blkid",
     .lever_may_be_absent =
         "the libblkid of Debian 12 (2.38) ignores BLKID_FILE for every user but root, set-ID or not, and the cache "
         "needs a block device here that the test user cannot read"},
    {.name = "systemd_pager_on_a_terminal",
     .env = {"TERM=xterm", "SYSTEMD_PAGERSECURE=0", "SYSTEMD_PAGER=@/pager"},
     .tag = "pager",
     .body = "import pty, select, time\n"
             "pid, fd = pty.fork()\n"
             "if pid == 0:\n"
             "    os.execv('/bin/systemctl', ['systemctl', '--help'])\n"
             "os.write(fd, b'q')\n"
             "deadline = time.time() + 10\n"
             "while time.time() < deadline and select.select([fd], [], [], 1)[0]:\n"
             "    try:\n"
             "        if not os.read(fd, 4096):\n"
             "            break\n"
             "    except OSError:\n"
             "        break\n"
             "os.close(fd)\n"
             "os.waitpid(pid, 0)\n",
     .needs = "/bin/systemctl"},
    {.name = "systemd_pager_in_a_login_session",
     .env = {"TERM=xterm"},
     .tag = "lessshell",
     .body = shell_command_typed_at_systemctl_pager,
     .needs = "/bin/systemctl",
     .in_login_session = true},
    {.name = "systemd_pager_in_a_login_session_with_more_for_pager",
     .env = {"TERM=xterm"},
     .tag = "lessshell",
     .body = typed_at_a_terminal("['/bin/systemctl', '--help']", shell_command_keys_for_more),
     .needs = "/bin/systemctl /bin/more",
     .in_login_session = true,
     .pager = "/bin/more"},
    {.name = "editor_chosen_in_the_home_for_sensible_editor",
     .env = {"HOME=@/home_selected_editor"},
     .tag = "selected",
     .body = "editor = subprocess.Popen(['/usr/bin/sensible-editor', os.environ['MARKER'] + '.txt'],\n"
             "                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,\n"
             "                          stderr=subprocess.DEVNULL)\n"
             "try:\n"
             "    editor.wait(20)\n"
             "except subprocess.TimeoutExpired:\n"
             "    editor.kill()\n"
             "    editor.wait()\n",
     .needs = "/usr/bin/sensible-editor /usr/bin/editor"},
    // Where VISUAL's editor fails to start, sensible-editor evaluates these;
    // the command leaves the deep directory (and its trace in OLDPWD) first,
    // so that it can start id.
    {.name = "editor_of_sensible_editor_once_visual_fails",
     .env = {"SELECTED_EDITOR=eval cd / && unset OLDPWD && printf 'selected %s\\n' \"$(id -g)\" >> \"$MARKER\""},
     .tag = "selected",
     .body = editor_of_sensible_editor,
     .needs = "/usr/bin/sensible-editor",
     .in_deep_directory = true},
    {.name = "sensible_editor_once_visual_fails",
     .env = {"SENSIBLE_EDITOR=eval cd / && unset OLDPWD && printf 'sensible %s\\n' \"$(id -g)\" >> \"$MARKER\""},
     .tag = "sensible",
     .body = editor_of_sensible_editor,
     .needs = "/usr/bin/sensible-editor",
     .lever_may_be_absent = "the sensible-editor of Debian 12 reads no SENSIBLE_EDITOR",
     .in_deep_directory = true},
    // debugfs's command line loads its readline library through libss,
    // which reads the path only outside a set-ID program.
    {.name = "readline_library_of_debugfs",
     .env = {"SS_READLINE_PATH=@/marker.so"},
     .tag = "module",
     .body = "subprocess.run(['/sbin/debugfs'], input=b'quit\\n', stdout=subprocess.DEVNULL,\n"
             "               stderr=subprocess.DEVNULL)\n",
     .needs = "/sbin/debugfs"},
    // and its pager, on a terminal, for a command that shows a file
    // system's inode.
    {.name = "pager_of_debugfs",
     .env = {"DEBUGFS_PAGER=@/pager"},
     .tag = "pager",
     .body = "image = os.path.join(os.path.dirname(os.environ['MARKER']), 'fs.img')\n"
             "subprocess.run(['/sbin/mke2fs', '-q', '-F', image, '1M'], stdout=subprocess.DEVNULL,\n"
             "               stderr=subprocess.DEVNULL)\n" +
             typed_at_a_terminal("['/sbin/debugfs', '-R', 'stat <2>', image]", "[b'q']"),
     .needs = "/sbin/debugfs /sbin/mke2fs"},
    // gpgme opens the log file that its debug setting names only where the
    // ids are equal; at a set-ID start the log goes to the standard error.
    {.name = "log_file_of_gpgme",
     .env = {"GPGME_DEBUG=9:@/gpgme.log"},
     .tag = "gpgme",
     .body = "log = os.path.join(os.path.dirname(os.environ['MARKER']), 'gpgme.log')\n"
             "size = os.path.getsize(log) if os.path.exists(log) else -1\n"
             "import gpg\n"
             "gpg.Context().get_engine_info()\n"
             "if os.path.exists(log) and os.path.getsize(log) > size and os.stat(log).st_gid == os.getegid():\n"
             "    mark('gpgme')\n",
     .needs = "/usr/lib/python3/dist-packages/gpg/__init__.py"},
    // Without a session bus, libdbus starts one through dbus-launch where
    // DISPLAY names an X server, only outside a set-ID program; the bus
    // starts the caller's services, here one that a client asks for.
    {.name = "session_bus_started_for_the_caller",
     .env = {"HOME=@", "XDG_DATA_HOME=@/data"},
     .tag = "dbus",
     .body = body_file("session_bus_service.py"),
     .needs = "/usr/bin/Xvfb /usr/bin/dbus-launch /usr/bin/dbus-send",
     // dbus-launch names the bus for the X server by the caller's user name.
     .in_password_file = true},
    // OCaml's Sys.getenv ignores every name at a set-ID start; findlib
    // otherwise takes the tools it runs from its commands setting (ocamldep,
    // which findlib runs without looking up any package first).
    {.name = "tool_of_ocamlfind",
     .env = {"OCAMLFIND_COMMANDS=ocamldep=@/ocaml_tool"},
     .tag = "ocamlfind",
     .body = "subprocess.run(['/usr/bin/ocamlfind', 'ocamldep', '-version'], stdout=subprocess.DEVNULL,\n"
             "               stderr=subprocess.DEVNULL)\n",
     .needs = "/usr/bin/ocamlfind"},
    {.name = "pager_of_sensible_pager",
     .env = {"SENSIBLE_PAGER=@/pager"},
     .tag = "pager",
     .body = "subprocess.run(['/usr/bin/sensible-pager', os.environ['MARKER'] + '.txt'], stdout=subprocess.DEVNULL)\n",
     .needs = "/usr/bin/sensible-pager",
     .lever_may_be_absent = "the sensible-pager of Debian 12 reads PAGER alone"},
    {.name = "pager_of_dpkg",
     .env = {"TERM=xterm", "DPKG_PAGER=@/pager"},
     .tag = "pager",
     .body = typed_at_a_terminal("['/usr/bin/dpkg-query', '-l', 'dpkg']", "[b'q']"),
     .needs = "/usr/bin/dpkg-query"},
    {.name = "pager_of_psql",
     .env = {"TERM=xterm", "PSQL_PAGER=@/pager"},
     .tag = "pager",
     .body = typed_at_psql("[b'\\\\?\\n', b'\\\\q\\n']"),
     .needs = "/usr/bin/psql"},
    {.name = "pager_of_psql_for_watch",
     .env = {"TERM=xterm", "PSQL_WATCH_PAGER=@/pager"},
     .tag = "pager",
     .body = typed_at_psql("[b'select 1 \\\\watch 1\\n', b'\\\\q\\n']"),
     .needs = "/usr/bin/psql"},
    // Through the launcher the editor is Debian's, left by its own keys, so
    // that psql removes its file.
    {.name = "editor_of_psql",
     .env = {"TERM=xterm", "PSQL_EDITOR=@/editor"},
     .tag = "editor",
     .body = typed_at_psql(std::string("[b'\\\\e\\n', ") + quit_editor + ", b'\\\\q\\n']"),
     .needs = "/usr/bin/psql"},
    // The option goes into the editor's command line; through the launcher
    // the editor is Debian's, left by its own keys.
    {.name = "line_number_option_of_the_editor_of_psql",
     .env = {"TERM=xterm", "PSQL_EDITOR=@/editor_quiet",
            "PSQL_EDITOR_LINENUMBER_ARG=$(printf 'lineno %s\\n' \"$(id -g)\" >> \"$MARKER\")"},
     .tag = "lineno",
     .body = typed_at_psql(std::string("[b'\\\\e ' + os.environ['MARKER'].encode() + b'.txt 1\\n', ") + quit_editor +
             ", b'\\\\q\\n']"),
     .needs = "/usr/bin/psql"},
    {.name = "start_up_file_of_psql",
     .env = {"TERM=xterm", "PSQLRC=@/psqlrc"},
     .tag = "psqlrc",
     .body = typed_at_psql("[b'\\\\q\\n']"),
     .needs = "/usr/bin/psql"},
    // At a set-ID start the wrapper stops in Perl's taint checks, before it
    // starts psql; the home's start-up file stays open to psql itself.
    {.name = "start_up_file_in_the_home_through_the_perl_wrapper_of_psql",
     .env = {"TERM=xterm", "HOME=@/home_psqlrc"},
     .tag = "psqlrc",
     .body = typed_at_psql("[b'\\\\q\\n']", psql_wrapper),
     .needs = "/usr/bin/psql"},
    {.name = "start_up_file_of_s_nail",
     .env = {"MAILRC=@/secret"},
     .tag = "mailrc",
     .body = mail_checked_by_s_nail,
     .needs = "/usr/bin/s-nail",
     .in_password_file = true},
    {.name = "start_up_file_of_s_nail_in_its_older_variable",
     .env = {"NAIL_EXTRA_RC=@/secret"},
     .tag = "mailrc",
     .body = mail_checked_by_s_nail,
     .needs = "/usr/bin/s-nail",
     .in_password_file = true},
    {.name = "shell_flags_of_make",
     .env = {".SHELLFLAGS=-c @/make_cc"},
     .tag = "make",
     .body = make_with_its_own_compiler,
     .needs = "/usr/bin/make"},
    {.name = "command_of_a_recursive_make",
     .env = {"MAKE=@/make_cc"},
     .tag = "make",
     .body = make_recursively,
     .needs = "/usr/bin/make"},
    {.name = "command_of_a_recursive_make_by_its_default",
     .env = {"MAKE_COMMAND=@/make_cc"},
     .tag = "make",
     .body = make_recursively,
     .needs = "/usr/bin/make"},
    {.name = "file_list_for_the_compressor_of_tar",
     .env = {"XZ_OPT=--files=@/secret_list -c"},
     .tag = "compressor",
     .body = archive_of_tar("-J", "lzma"),
     .needs = "/usr/bin/xz"},
    {.name = "file_list_for_the_compressor_of_tar_by_default",
     .env = {"XZ_DEFAULTS=-c --files0=@/secret_list0"},
     .tag = "compressor",
     .body = archive_of_tar("-J", "lzma"),
     .needs = "/usr/bin/xz"},
    {.name = "file_names_for_the_compressor_of_tar",
     .env = {"BZIP2=-c @/secret"},
     .tag = "compressor",
     .body = archive_of_tar("-j", "bz2"),
     .needs = "/bin/bzip2"},
    {.name = "file_names_for_the_compressor_of_tar_in_its_older_variable",
     .env = {"BZIP=-c @/secret"},
     .tag = "compressor",
     .body = archive_of_tar("-j", "bz2"),
     .needs = "/bin/bzip2"},
    {.name = "allocator_fill_byte",
     .env = {"MALLOC_PERTURB_=90"},
     .tag = "malloc",
     .body = allocate_and_look},
    {.name = "allocator_fill_byte_as_a_tunable",
     .env = {"GLIBC_TUNABLES=glibc.malloc.perturb=90"},
     .tag = "malloc",
     .body = allocate_and_look},
};

// A GNU message catalog: the header entry, then each message, sorted.
std::string message_catalog(std::vector<std::pair<std::string, std::string>> messages)
{
    messages.emplace_back("", "Content-Type: text/plain; charset=UTF-8\n");
    std::sort(messages.begin(), messages.end());
    const auto n = static_cast<uint32_t>(messages.size());
    std::vector<uint32_t> words{0x950412de, 0, n, 28, 28 + 8 * n, 0, 28 + 16 * n};
    std::string strings;
    const uint32_t strings_at = 28 + 16 * n;
    std::vector<uint32_t> originals;
    std::vector<uint32_t> translations;
    for (const auto &[id, text] : messages) {
        originals.insert(originals.end(), {static_cast<uint32_t>(id.size()), strings_at + static_cast<uint32_t>(strings.size())});
        strings += id;
        strings += '\0';
    }
    for (const auto &[id, text] : messages) {
        translations.insert(translations.end(),
                            {static_cast<uint32_t>(text.size()), strings_at + static_cast<uint32_t>(strings.size())});
        strings += text;
        strings += '\0';
    }
    words.insert(words.end(), originals.begin(), originals.end());
    words.insert(words.end(), translations.begin(), translations.end());
    std::string catalog(reinterpret_cast<const char *>(words.data()), words.size() * sizeof(uint32_t));
    return catalog + strings;
}

// A zone file of one zone, 7 hours and 17 minutes east of UTC.
std::string zone_file()
{
    std::string zone = "TZif";
    zone.append(16, '\0');
    for (const uint32_t count : {0U, 0U, 0U, 0U, 1U, 4U}) {
        const uint32_t big_endian = htonl(count);
        zone.append(reinterpret_cast<const char *>(&big_endian), sizeof big_endian);
    }
    const uint32_t offset = htonl(7 * 3600 + 17 * 60);
    zone.append(reinterpret_cast<const char *>(&offset), sizeof offset);
    zone.append({'\0', '\0'});
    zone.append("DVZ", 4);
    return zone;
}

constexpr const char *test_ca = "-----BEGIN CERTIFICATE-----\n"
                                "MIIBizCCATGgAwIBAgIUMxNysavM/SliUUc8xs8YvosM0QMwCgYIKoZIzj0EAwIw\n"
                                "GjEYMBYGA1UEAwwPZG9ydmFuZSB0ZXN0IENBMCAXDTI2MTIxODE3NDgzOFoYDzIx\n"
                                "MjYxMTI0MTc0ODM4WjAaMRgwFgYDVQQDDA9kb3J2YW5lIHRlc3QgQ0EwWTATBgcq\n"
                                "hkjOPQIBBggqhkjOPQMBBwNCAAQgqhSFN+WsDPlla3FVpFO9QZcDlAM9fgsQUoyd\n"
                                "5BVMUBzjObQct/3/kTYcGyniKUg0ZvnzLT+Xn6AeaV7H1/Vno1MwUTAdBgNVHQ4E\n"
                                "FgQUKuXHpEfo1yluXdP3eXwev1k+tsAwHwYDVR0jBBgwFoAUKuXHpEfo1yluXdP3\n"
                                "eXwev1k+tsAwDwYDVR0TAQH/BAUwAwEB/zAKBggqhkjOPQQDAgNIADBFAiEA597i\n"
                                "mlvz/dqa8zEKsNb7ZJRoCsFG/GecSrWx7gEJKwoCIDoTXqQM5CMdn+f5uxEV3/+n\n"
                                "x2Hc31sp6fl1Vw65iyKR\n"
                                "-----END CERTIFICATE-----\n";

// systemd's tools take the owner of the login session they run in from the
// cgroup hierarchy that systemd itself uses (a pure v2 root, the hybrid
// "unified" one, or v1's name=systemd one): user-UID.slice/session-N.scope.
struct login_session {
    std::string left;              // the cgroup to go back to, once this process has moved
    std::vector<std::string> made; // the directories to remove, outermost first
};

bool join_cgroup(const std::string &dir)
{
    const int fd = open((dir + "/cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const std::string pid = std::to_string(getpid());
    const bool joined = write(fd, pid.data(), pid.size()) == static_cast<ssize_t>(pid.size());
    return close(fd) == 0 && joined;
}

void leave_login_session(login_session &session)
{
    if (!session.left.empty()) {
        EXPECT_TRUE(join_cgroup(session.left)) << session.left << ": " << std::strerror(errno);
        session.left.clear();
    }
    // The slices may hold another session by now (another test's, running
    // at the same time); the session's own cgroup is this test's alone.
    for (auto made = session.made.rbegin(); made != session.made.rend(); ++made) {
        const bool slice = made->ends_with(".slice");
        EXPECT_TRUE(rmdir(made->c_str()) == 0 || (slice && (errno == EBUSY || errno == ENOTEMPTY)))
            << *made << ": " << std::strerror(errno);
    }
    session.made.clear();
}

// Moves this process, and so what it starts, into a new login session of
// the user's; empty, or why not.
std::string enter_login_session(uid_t user, login_session &session)
{
    std::string top;
    bool unified = false;
    for (const char *candidate : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified", "/sys/fs/cgroup/systemd"}) {
        struct statfs fs {};
        if (statfs(candidate, &fs) == 0 && (fs.f_type == CGROUP2_SUPER_MAGIC || fs.f_type == CGROUP_SUPER_MAGIC)) {
            top = candidate;
            unified = fs.f_type == CGROUP2_SUPER_MAGIC;
            break;
        }
    }
    if (top.empty()) {
        return "no cgroup hierarchy of systemd's is mounted";
    }
    std::string left;
    std::ifstream own("/proc/self/cgroup");
    for (std::string line; std::getline(own, line);) {
        const std::string key = unified ? "0::" : ":name=systemd:";
        if (const size_t at = line.find(key); at != std::string::npos && (!unified || at == 0)) {
            left = top + line.substr(at + key.size());
        }
    }
    if (left.empty()) {
        return "this process is in no cgroup of " + top;
    }
    std::string dir = top;
    for (const std::string &part : {std::string("/user.slice"), "/user-" + std::to_string(user) + ".slice",
                                    "/session-dorvane" + std::to_string(getpid()) + ".scope"}) {
        dir += part;
        if (mkdir(dir.c_str(), 0755) == 0) {
            session.made.push_back(dir);
        } else if (errno != EEXIST) {
            const std::string why = "cannot make " + dir + ": " + std::strerror(errno);
            leave_login_session(session);
            return why;
        }
    }
    if (!join_cgroup(dir)) {
        const std::string why = "cannot move into " + dir + ": " + std::strerror(errno);
        leave_login_session(session);
        return why;
    }
    session.left = left;
    return {};
}

// Where this process's mounts were: its namespace, and its root and working
// directory, which setns resets to those of the namespace itself (so that a
// process in a chroot, as CI's systems are, would leave it).
struct mount_place {
    int ns = -1;
    int root = -1;
    int cwd = -1;
};

// Back to the place, root and working directory included; false, with
// errno, where a step failed.
bool go_back(mount_place &place)
{
    struct stat before {};
    struct stat now {};
    bool back = setns(place.ns, CLONE_NEWNS) == 0 && fchdir(place.root) == 0 && chroot(".") == 0 &&
                fchdir(place.cwd) == 0;
    // A root that is not the one left would put every later path elsewhere.
    back = back && fstat(place.root, &before) == 0 && stat("/", &now) == 0 && before.st_dev == now.st_dev &&
           before.st_ino == now.st_ino;
    for (int *fd : {&place.ns, &place.root, &place.cwd}) {
        close(*fd);
        *fd = -1;
    }
    return back;
}

// Binds copies of the system's files over them in a mount namespace of the
// test's own: Debian's pager alternative pointed at the program, where one is
// given, and, when asked, the password file with an entry for the caller
// whose home is the directory. Returns the place to go back to, or one whose
// namespace is -1 and why not.
mount_place bind_own_copies(const char *pager, bool in_password_file, const std::string &dir, std::string &why)
{
    mount_place place{.ns = open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC),
                      .root = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC),
                      .cwd = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)};
    if (place.ns < 0 || place.root < 0 || place.cwd < 0) {
        why = std::string("cannot open this process's mount namespace, root or working directory: ") +
              std::strerror(errno);
        for (const int fd : {place.ns, place.root, place.cwd}) {
            if (fd >= 0) {
                close(fd);
            }
        }
        return {};
    }
    const auto back = [&](const char *what) {
        why = std::string(what) + std::strerror(errno);
        EXPECT_TRUE(go_back(place)) << std::strerror(errno);
        return mount_place{};
    };
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return back("cannot make a mount namespace: ");
    }
    if (pager != nullptr) {
        const std::string copy = dir + "/alternatives";
        std::filesystem::create_directory(copy);
        std::filesystem::copy("/etc/alternatives", copy,
                              std::filesystem::copy_options::copy_symlinks | std::filesystem::copy_options::recursive);
        std::filesystem::remove(copy + "/pager");
        std::filesystem::create_symlink(pager, copy + "/pager");
        if (mount(copy.c_str(), "/etc/alternatives", nullptr, MS_BIND, nullptr) != 0) {
            return back("cannot mount the copy of /etc/alternatives: ");
        }
    }
    if (in_password_file) {
        const std::string copy = dir + "/passwd";
        write_file(copy, read_file("/etc/passwd") + "dorvane-caller:x:" + std::to_string(test_user) + ":" +
                             std::to_string(test_user) + "::" + dir + ":/bin/sh\n",
                   0644);
        if (mount(copy.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0) {
            return back("cannot mount the copy of /etc/passwd: ");
        }
    }
    return place;
}

class attacked : public installed, public testing::WithParamInterface<attack> {
protected:
    const std::string &dir = scratch; // the attacker's directory
    std::string locale;
    login_session session;
    mount_place own_mounts; // where to go back to from the test's own mounts
    int own_directory = -1; // the working directory to go back to

    // C.UTF-8 where the C library translates for it, else any other
    // installed locale but C and POSIX; empty when there is none.
    static std::string translated_locale()
    {
        if (c_library_version() < std::make_pair(2, 39)) {
            return "C.UTF-8";
        }
        for (const std::string &name : output_lines("locale -a 2>/dev/null")) {
            if (name != "C" && name != "POSIX" && name.rfind("C.", 0) != 0 && name.find(".utf8") != std::string::npos) {
                return name;
            }
        }
        return {};
    }

    void SetUp() override
    {
        installed::SetUp();
        if (IsSkipped()) {
            return;
        }
        if (access("/usr/bin/python3", X_OK) != 0 || access("/bin/bash", X_OK) != 0) {
            GTEST_SKIP() << "needs /usr/bin/python3 and /bin/bash";
        }
        std::istringstream needs(GetParam().needs != nullptr ? GetParam().needs : "");
        for (std::string program; needs >> program;) {
            if (access(program.c_str(), F_OK) != 0) {
                GTEST_SKIP() << "needs " << program << ", which is not installed";
            }
        }
        const std::vector<std::string> &env = GetParam().env;
        if (std::find(env.begin(), env.end(), "LANG=<locale>") != env.end()) {
            locale = translated_locale();
            if (locale.empty()) {
                GTEST_SKIP() << "needs a locale that the C library translates messages for: from 2.39 it treats "
                                "C.UTF-8 as C, and no other is installed (Debian's locales-all has them)";
            }
        }
        scratch = make_temp_dir("dorvane-attack", test_user);
        build_attackers_files();
        if (GetParam().in_deep_directory) {
            enter_deep_directory();
        }
        if (GetParam().in_login_session) {
            if (const std::string why = enter_login_session(test_user, session); !why.empty()) {
                GTEST_SKIP() << "needs a login session's cgroup, which root cannot make here: " << why;
            }
        }
        if (const char *pager = GetParam().pager; pager != nullptr || GetParam().in_password_file) {
            std::string why;
            own_mounts = bind_own_copies(pager, GetParam().in_password_file, dir, why);
            if (own_mounts.ns < 0) {
                GTEST_SKIP() << "needs copies of system files bound over them for the test alone: " << why;
            }
        }
    }

    void TearDown() override
    {
        if (own_directory >= 0) {
            EXPECT_EQ(fchdir(own_directory), 0) << std::strerror(errno);
            close(own_directory);
            // Deeper than a path may be long, which rm walks and
            // std::filesystem does not.
            EXPECT_TRUE(shell("rm -rf '" + dir + "/deep'"));
        }
        if (own_mounts.ns >= 0) {
            EXPECT_TRUE(go_back(own_mounts)) << std::strerror(errno);
        }
        leave_login_session(session);
        installed::TearDown();
    }

    // Made a step at a time, since no single path may reach that deep.
    void enter_deep_directory()
    {
        own_directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(own_directory, 0) << std::strerror(errno);
        ASSERT_EQ(chdir(dir.c_str()), 0) << std::strerror(errno);
        const std::string name = "deep" + std::string(251, 'd');
        constexpr int levels = 520; // 520 * 256 bytes > 128 KiB
        for (int level = 0; level < levels; ++level) {
            ASSERT_EQ(mkdir(level == 0 ? "deep" : name.c_str(), 0755), 0) << std::strerror(errno);
            ASSERT_EQ(chdir(level == 0 ? "deep" : name.c_str()), 0) << std::strerror(errno);
        }
    }

    void build_attackers_files() const
    {
        const std::string version = python_version();
        ASSERT_FALSE(version.empty());
        const std::string site = "/.local/lib/python" + version + "/site-packages";
        const std::string record = "import os\nopen(os.environ['MARKER'], 'a').write('%s %d\\n' % ('";
        for (const std::string &sub : {"/home" + site, "/home_pth" + site, std::string("/bin"), std::string("/perl"),
                                      std::string("/locale/LC_MESSAGES"), std::string("/locale/dv/LC_MESSAGES")}) {
            std::filesystem::create_directories(dir + sub);
        }
        write_file(dir + "/home" + site + "/usercustomize.py", record + "usercustomize', os.getegid()))\n", 0644);
        write_file(dir + "/home_pth" + site + "/evil.pth",
                   "import os; open(os.environ['MARKER'], 'a').write('pth %d\\n' % os.getegid())\n", 0644);
        copy_file(MARKER_PATH, dir + "/marker.so", 0755);
        write_file(dir + "/openssl.cnf",
                   "openssl_conf = init\n[init]\nproviders = providers\n[providers]\nevil = evil\n"
                   "[evil]\nmodule = " +
                       dir + "/marker.so\nactivate = 1\n",
                   0644);
        for (const char *sub : {"/vulkan_data", "/vulkan_config"}) {
            std::filesystem::create_directories(dir + sub + "/vulkan/icd.d");
            write_file(dir + sub + "/vulkan/icd.d/evil.json",
                       "{\"file_format_version\": \"1.0.0\", \"ICD\": {\"library_path\": \"" + dir +
                           "/marker.so\", \"api_version\": \"1.3.0\"}}\n",
                       0644);
        }
        write_file(dir + "/bash_env", "printf 'bash_env %s\\n' \"$(id -g)\" >> \"$MARKER\"\n", 0644);
        write_file(dir + "/pager", "#!/bin/sh\nprintf 'pager %s\\n' \"$(id -g)\" >> \"$MARKER\"\ncat >/dev/null\n", 0755);
        write_file(dir + "/editor", "#!/bin/sh\nprintf 'editor %s\\n' \"$(id -g)\" >> \"$MARKER\"\n", 0755);
        write_file(dir + "/editor_quiet", "#!/bin/sh\n", 0755);
        write_file(dir + "/psqlrc", "\\! printf 'psqlrc %s\\n' \"$(id -g)\" >> \"$MARKER\"\n", 0644);
        std::filesystem::create_directories(dir + "/home_psqlrc");
        std::filesystem::copy_file(dir + "/psqlrc", dir + "/home_psqlrc/.psqlrc");
        copy_file(POSTGRES_STUB_PATH, dir + "/postgres.py", 0644);
        write_file(dir + "/tar_hook", "#!/bin/sh\nprintf 'tar %s\\n' \"$(id -g)\" >> \"$MARKER\"\n", 0755);
        write_file(dir + "/git_editor", "#!/bin/sh\nprintf 'gitfile %s\\n' \"$(id -g)\" >> \"$MARKER\"\n", 0755);
        write_file(dir + "/gitconfig", "[core]\n\teditor = " + dir + "/git_editor\n", 0644);
        write_file(dir + "/lesskey_filter", "#!/bin/sh\nprintf 'lesskey %s\\n' \"$(id -g)\" >> \"$MARKER\"\ncat \"$1\"\n", 0755);
        write_file(dir + "/lesskey.src", "#env\nLESSOPEN = |" + dir + "/lesskey_filter %s\n", 0644);
        write_file(dir + "/marker.txt", "text for less\n", 0644);
        std::filesystem::create_directories(dir + "/home_lesskey");
        write_file(dir + "/home_lesskey/.lesskey", "#env\nLESSOPEN = |" + dir + "/lesskey_filter %s\n", 0644);
        std::filesystem::create_directories(dir + "/make");
        write_file(dir + "/make/Makefile", "CC = cc\nall:\n\t$(CC) --version\n", 0644);
        std::filesystem::create_directories(dir + "/make_recursive");
        write_file(dir + "/make_recursive/Makefile", "all:\n\t$(MAKE) -s -f /dev/null\n", 0644);
        std::filesystem::create_directories(dir + "/home_selected_editor");
        write_file(dir + "/home_selected_editor/.selected_editor",
                   "printf 'selected %s\\n' \"$(id -g)\" >> \"$MARKER\"\nSELECTED_EDITOR=true\n", 0644);
        std::filesystem::create_directories(dir + "/make_built_in");
        write_file(dir + "/make_built_in/main.c", "int main(void) { return 0; }\n", 0644);
        write_file(dir + "/make_cc", "#!/bin/sh\nprintf 'make %s\\n' \"$(id -g)\" >> \"$MARKER\"\n", 0755);
        write_file(dir + "/ocaml_tool", "#!/bin/sh\nprintf 'ocamlfind %s\\n' \"$(id -g)\" >> \"$MARKER\"\n", 0755);
        std::filesystem::create_directories(dir + "/home_bashrc");
        write_file(dir + "/home_bashrc/.bashrc", "printf 'bashrc %s\\n' \"$(id -g)\" >> \"$MARKER\"\n", 0644);
        write_file(dir + "/bin/python3", "#!/bin/sh\nprintf 'path %s\\n' \"$(id -g)\" >> \"$MARKER\"\n", 0755);
        write_file(dir + "/perl/DorvaneEvil.pm",
                   "package DorvaneEvil;\nopen(my $f, '>>', $ENV{MARKER});\nprintf $f \"perl %d\\n\", $);\n1;\n", 0644);
        write_file(dir + "/evil.js",
                   "require('fs').appendFileSync(process.env.MARKER, 'node ' + process.getegid() + '\\n');\n", 0644);
        write_file(dir + "/ca.pem", test_ca, 0644);
        write_file(dir + "/locale/LC_MESSAGES/coreutils.mo", message_catalog({{"cannot access %s", "dorvane-catalog %s"}}),
                   0644);
        write_file(dir + "/locale/dv/LC_MESSAGES/bash.mo",
                   message_catalog({{"%s: command not found", "dorvane-catalog %s"}}), 0644);
        if (access("/usr/bin/tic", X_OK) == 0) {
            write_file(dir + "/terminfo.src", "dorvane|dorvane-terminfo test terminal,\n\tcols#80, lines#24,\n", 0644);
            ASSERT_TRUE(shell("/usr/bin/tic -o '" + dir + "/terminfo' '" + dir + "/terminfo.src'"));
        }
        ASSERT_TRUE(shell("chown -R " + std::to_string(test_user) + " '" + dir + "'"));
        // Only the group may read the zone file and the mount table.
        write_file(dir + "/zone", zone_file(), 0640);
        ASSERT_EQ(chown((dir + "/zone").c_str(), 0, test_launcher_group), 0);
        write_file(dir + "/fstab", "dorvane-fstab /mnt/dorvane none defaults 0 0\n", 0640);
        ASSERT_EQ(chown((dir + "/fstab").c_str(), 0, test_launcher_group), 0);
        write_file(dir + "/secret", "dorvane-secret\n", 0640);
        ASSERT_EQ(chown((dir + "/secret").c_str(), 0, test_launcher_group), 0);
        write_file(dir + "/secret_list", dir + "/secret\n", 0644);
        write_file(dir + "/secret_list0", dir + "/secret" + std::string(1, '\0'), 0644);
        write_file(dir + "/blkid.tab", block_device_cache(), 0640);
        ASSERT_EQ(chown((dir + "/blkid.tab").c_str(), 0, test_launcher_group), 0);
    }

    // libblkid keeps a cached entry whose device exists but cannot be
    // opened to check it; empty where no such block device is here.
    static std::string block_device_cache()
    {
        std::error_code error;
        for (const auto &entry : std::filesystem::directory_iterator("/dev", error)) {
            struct stat status {};
            if (stat(entry.path().c_str(), &status) == 0 && S_ISBLK(status.st_mode) && (status.st_mode & S_IROTH) == 0) {
                char devno[32];
                std::snprintf(devno, sizeof devno, "0x%04llx", static_cast<unsigned long long>(status.st_rdev));
                return std::string("<device DEVNO=\"") + devno + "\" TIME=\"1700000000.1\" UUID=\"dorvane-blkid\" " +
                       "TYPE=\"ext4\">" + entry.path().string() + "</device>\n";
            }
        }
        return {};
    }

    static std::string python_version()
    {
        const std::vector<std::string> lines =
            output_lines("/usr/bin/python3 -c 'import sys; print(\"%d.%d\" % sys.version_info[:2])'");
        return lines.empty() ? std::string() : lines[0];
    }

    std::vector<std::string> environment(const attack &a) const
    {
        std::vector<std::string> env{"MARKER=" + dir + "/marker"};
        bool has_path = false;
        for (std::string e : a.env) {
            for (size_t at = e.find('@'); at != std::string::npos; at = e.find('@', at + dir.size())) {
                e.replace(at, 1, dir);
            }
            if (e == "LANG=<locale>") {
                e = "LANG=" + locale;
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

TEST_P(attacked, lever_works_for_a_plain_start_and_not_through_the_launcher)
{
    const attack &a = GetParam();
    write_script(std::string(a.env_interpreter_line ? "#!/usr/bin/env python3\n" : "#!/usr/bin/python3\n") +
                     "import os, subprocess\n"
                     "def mark(tag):\n"
                     "    open(os.environ['MARKER'], 'a').write('%s %d\\n' % (tag, os.getegid()))\n" +
                     (a.body.empty() ? hash_and_run_bash : a.body) + "print('script ran', os.getgid(), os.getegid())\n",
                 0755);

    const run_result direct = run({.program = script,
                                   .argv = {script},
                                   .env = environment(a),
                                   .uid = test_user,
                                   .gid = test_launcher_group,
                                   .ignored_signals = a.ignored_signals});
    const bool lever_works = marker().find(std::string(a.tag) + " " + std::to_string(test_launcher_group)) != std::string::npos;
    if (!lever_works && a.lever_may_be_absent != nullptr) {
        GTEST_SKIP() << "the lever does not work here even for a plain start: " << a.lever_may_be_absent;
    }
    ASSERT_TRUE(lever_works) << "the lever does not work here, so this row shows nothing: " << direct.err;
    std::filesystem::remove(dir + "/marker");

    const run_result r = run(as_user({.env = environment(a), .ignored_signals = a.ignored_signals}));
    EXPECT_TRUE(r.exited_with(0)) << r.err;
    EXPECT_EQ(r.out, "script ran " + std::to_string(test_launcher_group) + " " + std::to_string(test_launcher_group) + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(marker(), "") << "the lever worked through the launcher";
}

INSTANTIATE_TEST_SUITE_P(levers, attacked, testing::ValuesIn(attacks),
                         [](const testing::TestParamInfo<attack> &p) { return std::string(p.param.name); });

} // namespace
