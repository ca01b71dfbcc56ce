// A job's launcher, built under a name of its own, says that name where
// argument 0 is missing.
#include "dorvane.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

TEST(job_launcher_death, names_itself_where_argument_0_is_missing)
{
    char **argv = nullptr;
    EXPECT_EXIT(require_program_name(0, argv), testing::ExitedWithCode(1), testing::StrEq("renew: no program name\n"));
}

} // namespace
