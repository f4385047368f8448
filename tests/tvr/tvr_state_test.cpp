#include <gtest/gtest.h>
#include "tvr/tvr.h"
TEST(Tvr, Builds) { SUCCEED(); }
