// The installed copy of the launcher, set-group-ID to the test group, that the
// tests run as an unprivileged user; skips where it cannot be installed.
#pragma once

#include "harness.h"

#include <gnu/libc-version.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

inline std::pair<int, int> c_library_version()
{
    std::pair<int, int> version{0, 0};
    std::sscanf(gnu_get_libc_version(), "%d.%d", &version.first, &version.second);
    return version;
}

class installed : public testing::Test {
protected:
    std::string launcher;
    std::string scratch; // a directory of the test's own, removed after it

    void SetUp() override
    {
        std::string why;
        launcher = install_launcher(test_launcher_group, why);
        if (launcher.empty()) {
            GTEST_SKIP() << why;
        }
        prepare_script_dir();
    }

    void TearDown() override
    {
        remove_installation(launcher);
        remove_script_dir();
        if (!scratch.empty()) {
            std::filesystem::remove_all(scratch);
        }
    }

    run_options as_user(run_options o) const
    {
        o.program = launcher;
        o.uid = test_user;
        o.gid = test_user_group;
        return o;
    }
};
