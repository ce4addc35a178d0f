#include <gtest/gtest.h>
#include "script/vm.h"

TEST(Smoke, RegisterFileStartsZero)
{
    EXPECT_EQ(RegisterFile[10], 0);
}
