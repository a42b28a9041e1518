// Fitness with and without sharing.
#include <gtest/gtest.h>

#include "test_support.h"

namespace allelon {
namespace {

using testing::SimHarness;

struct SharingFixture : SimHarness {
  SharingFixture(int pop, int len, const char* sigma, Coding coding = Coding::Binary) {
    panel.sharing = true;
    panel.edit[13] = sigma;
    panel.coding = coding;
    panel.edit[1] = "x";  // f = x, so fitness = x / m
    Prepare(pop, len);
  }
  float Fit(int i, float x) {
    sim.store.XValue[i] = x;
    sim.ComputeFitness(i);
    return sim.store.Fitness[i];
  }
};

TEST(SharingTest, IdenticalRowsShareTheirNiche) {
  SharingFixture f(30, 8, "5");
  for (int i = 0; i < 30; ++i) f.SetRow(i, "10110010");
  EXPECT_EQ(f.Fit(7, 12.0f), static_cast<float>(12.0L / 30));
}

TEST(SharingTest, FourBitsAwayCountsFiveDoNot) {
  SharingFixture f(3, 8, "5");
  f.SetRow(0, "00000000");
  f.SetRow(1, "11110000");  // 4 away
  f.SetRow(2, "11111000");  // 5 away
  EXPECT_EQ(f.Fit(0, 6.0f), 3.0f);  // m = 2
}

TEST(SharingTest, RadiusOneCountsTwiceTheEqualRows) {
  SharingFixture f(4, 4, "1");
  f.SetRow(0, "0000");
  f.SetRow(1, "1111");
  f.SetRow(2, "1111");
  f.SetRow(3, "1111");
  EXPECT_EQ(f.Fit(0, 12.0f), 6.0f);  // f / 2
  EXPECT_EQ(f.Fit(1, 12.0f), 2.0f);  // f / 6
}

TEST(SharingTest, RadiusZeroOrNegativeGivesZero) {
  for (const char* sigma : {"0", "-1"}) {
    SharingFixture f(3, 4, sigma);
    EXPECT_EQ(f.Fit(0, 12.0f), 0.0f) << sigma;
  }
}

TEST(SharingTest, RealCodingTruncatesTheGeneDifference) {
  SharingFixture f(2, 4, "5", Coding::Real);
  f.sim.store.RealGene[0] = 12.0f;
  f.sim.store.RealGene[1] = 16.9f;
  EXPECT_EQ(f.Fit(0, 10.0f), 5.0f);  // |trunc(-4.9)| = 4 < 5: neighbours
  f.sim.store.RealGene[1] = 17.0f;
  EXPECT_EQ(f.Fit(0, 10.0f), 10.0f);  // distance 5: alone
}

TEST(SharingTest, GrayComparesStoredBitsAndNegativeValuesKeepTheirSign) {
  SharingFixture f(3, 8, "2", Coding::Gray);
  f.SetRow(0, "00000000");
  f.SetRow(1, "10000000");  // first bit only: distance 1, though x is far
  f.SetRow(2, "00000001");
  EXPECT_EQ(f.Fit(0, -9.0f), -3.0f);
}

TEST(SharingTest, LoadedDigitsCountByTheirDifference) {
  SharingFixture f(2, 4, "3");
  f.SetRow(0, "0000");
  f.SetRow(1, "0200");  // |0 - 2| = 2 < 3
  EXPECT_EQ(f.Fit(0, 8.0f), 4.0f);
  f.SetRow(1, "0300");  // 3: not within
  EXPECT_EQ(f.Fit(0, 8.0f), 8.0f);
}

TEST(FitnessTest, WithoutSharingFitnessIsF) {
  SimHarness h;
  h.sim.Draw();
  for (int i = 0; i < 30; ++i) EXPECT_EQ(h.sim.store.Fitness[i], h.sim.store.FValue[i]);
}

}  // namespace
}  // namespace allelon
