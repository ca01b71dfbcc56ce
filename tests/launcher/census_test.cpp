// The names that the script's usual start-up chain asks secure_getenv for,
// recorded as it runs: each must be settled as the census settles what it
// reads in machine code (the launcher's rule, the C library's own removal, a
// kept name's reason that covers the package), and the census judges them.
#include "harness.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

TEST(census, every_name_gated_in_the_start_up_chain_is_settled)
{
    for (const char *program : {"/usr/bin/python3", "/bin/sh", "/bin/bash", "/usr/bin/perl"}) {
        if (access(program, X_OK) != 0) {
            GTEST_SKIP() << "needs " << program;
        }
    }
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
    const std::string dir = make_temp_dir("dorvane-census", geteuid());
    // One finding a name, as the census reads them: the program whose run
    // asked for it, whose package the census asks dpkg for.
    std::string findings;
    std::set<std::string> names;
    for (const std::vector<std::string> &argv : chain) {
        const std::string log = dir + "/names";
        const run_result r = run({.program = argv[0], .argv = argv,
                                  .env = {"LD_PRELOAD=" RECORDER_PATH, "DORVANE_CENSUS=" + log, "PATH=/usr/bin:/bin",
                                          "HOME=" + dir, "LANG=C.UTF-8", "TZ=Europe/Paris"}});
        EXPECT_TRUE(r.exited_with(0)) << argv[0] << ": " << r.err;
        std::istringstream recorded(std::filesystem::exists(log) ? read_file(log) : "");
        for (std::string name; std::getline(recorded, name);) {
            findings += "start_up " + name + " " + argv[0] + "\n";
            names.insert(name);
        }
        std::filesystem::remove(log);
    }
    EXPECT_FALSE(names.empty()) << "nothing was recorded, so the census shows nothing";
    write_file(dir + "/findings", findings, 0600);
    const run_result r = run({.program = CENSUS_PATH, .argv = {CENSUS_PATH, "--found", dir + "/findings"},
                              .env = {"PATH=/usr/bin:/bin"}});
    std::filesystem::remove_all(dir);
    EXPECT_TRUE(r.exited_with(0)) << r.out << r.err;
    EXPECT_EQ(r.out, "") << "(rename each name with a row of src/rules.h, or keep it with its reason in "
                            "census/decisions)";
}

} // namespace
