#include <gtest/gtest.h>

#include <array>

#include "record/random_source.h"

TEST(RandomSource, SeededWithOneDrawsTheKnownSequence) {
  seed_random_source(1);
  std::array<int, 5> draws{};
  for (int& draw : draws) draw = draw_random();
  EXPECT_EQ(draws, (std::array<int, 5>{41, 18467, 6334, 26500, 19169}));
}
