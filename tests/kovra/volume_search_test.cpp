// The volume model and the refining grid search: ranges after each pass, the number of passes,
// and the answers where a pass ends in an unusual place.
#include "kovra/volume_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using runtime::Extended;
using runtime::RoundToDouble;

struct Pass {
  double lo, hi;
  bool converged;
};

// Makes the shape as the program does (d is half of D) and runs passes until one converges.
std::vector<Pass> Search(double slant, double diameter, double& answer) {
  const kovra::Shape shape{slant, RoundToDouble(static_cast<Extended>(diameter) / 2)};
  double lo = shape.d;
  double hi = RoundToDouble(static_cast<Extended>(shape.L) + shape.d);
  std::vector<Pass> passes;
  kovra::Samples samples;
  for (bool done = false; !done && passes.size() < 50;) {
    done = kovra::RefinePass(shape, lo, hi, samples);
    passes.push_back({lo, hi, done});
  }
  answer = kovra::Volume(shape, lo);
  return passes;
}

// Sample i's position in a pass that starts at lo with the given step.
double At(int i, double step, double lo) {
  return RoundToDouble(static_cast<Extended>(i) * step + lo);
}

TEST(RefinePass, NarrowsToTwoStepsAroundTheHighestSample) {
  double answer = 0;
  const auto passes = Search(10, 5, answer);
  ASSERT_EQ(passes.size(), 3u);
  // Pass 1 runs from 2.5 with step 0.01 and falls first at sample 751.
  EXPECT_EQ(passes[0].lo, At(749, 0.01, 2.5));
  EXPECT_EQ(passes[0].hi, At(751, 0.01, 2.5));
  EXPECT_FALSE(passes[0].converged);
  EXPECT_TRUE(passes[2].converged);
  // 9.99999972 and 909.11109647597436, to the last bit.
  EXPECT_EQ(passes[2].lo, 0x1.3fffff69ad17dp+3) << std::hexfloat << passes[2].lo;
  EXPECT_EQ(answer, 0x1.c68e3868c9816p+9) << std::hexfloat << answer;
}

TEST(RefinePass, AFallFromTheFirstSampleKeepsLoAndMovesHiOneStep) {
  double answer = 0;
  const auto passes = Search(2, -2, answer);
  ASSERT_EQ(passes.size(), 5u);
  double step = RoundToDouble((static_cast<Extended>(1) - -1) / 1000);
  EXPECT_EQ(passes[0].hi, At(1, step, -1));
  for (const Pass& pass : passes) EXPECT_EQ(pass.lo, -1.0);
  EXPECT_EQ(answer, kovra::Volume({2, -1}, -1));
  EXPECT_EQ(answer, 0x1.921fb54442d18p+2) << std::hexfloat << answer;  // 2 pi
}

TEST(RefinePass, EqualSamplesConvergeAtOnce) {
  double answer = 1;
  const auto passes = Search(0, 7, answer);
  ASSERT_EQ(passes.size(), 1u);
  EXPECT_EQ(passes[0].lo, 3.5);
  EXPECT_EQ(answer, 0.0);
  EXPECT_FALSE(std::signbit(answer));
}

TEST(RefinePass, ConvergesAtTheFirstSampleWhenTheVolumeBarelyRises) {
  double answer = 0;
  const auto passes = Search(0.0005, 2, answer);
  ASSERT_EQ(passes.size(), 1u);
  EXPECT_EQ(passes[0].lo, 1.0);
  EXPECT_EQ(answer, 0x1.9bc65b68b71c3p-10) << std::hexfloat << answer;  // pi L d^2
}

TEST(RefinePass, TakesTheDifferenceOfNeighboursInExtended) {
  // The first two samples differ by a little more than Tolerance; rounded to a double instead, the
  // difference would fall to the double just below Tolerance and end the pass at sample 1.
  const kovra::Shape shape{0x1.42ae69b6d9a41p-7, 0x1.0e376dba7f9e2p-44};
  double lo = shape.d;
  double hi = RoundToDouble(static_cast<Extended>(shape.L) + shape.d);
  kovra::Samples samples;
  EXPECT_TRUE(kovra::RefinePass(shape, lo, hi, samples));
  EXPECT_EQ(samples[0], 0x1.1a5ce2df5074cp-93);
  EXPECT_EQ(samples[1], 0x1.19799812dea12p-40);
  EXPECT_EQ(lo, 0x1.074ed53d2cba3p-7) << std::hexfloat << lo;  // converged at sample 817
}

TEST(Height, IsZeroPastTheFlatEndOfTheRange) {
  // With L = 8015 and d = 0.5 the first pass runs from 0.5 to 8015.5 with the step 8015 / 1000
  // rounded up to 0x1.007ae147ae148p+3, so its last sample lies at the double just above 8015.5,
  // where L^2 - (a - d)^2 is negative.
  constexpr kovra::Shape Shape{8015, 0.5};
  constexpr double Last = 0x1.f4f8000000001p+12;
  EXPECT_EQ(kovra::Height(Shape, Last), 0.0);
  EXPECT_FALSE(std::signbit(kovra::Height(Shape, Last)));
  EXPECT_EQ(kovra::Volume(Shape, Last), 0.0);
  EXPECT_EQ(kovra::Height(Shape, 8015.5), 0.0);
  EXPECT_EQ(kovra::Height(Shape, 0.5), 8015.0);
  // The pass itself puts its last sample there and gives it the flat end's volume.
  double lo = 0.5, hi = 8015.5;
  kovra::Samples samples;
  kovra::RefinePass(Shape, lo, hi, samples);
  EXPECT_EQ(samples[kovra::Subdivisions], 0.0);
  EXPECT_FALSE(std::signbit(samples[kovra::Subdivisions]));
}

TEST(Volume, GroupsTheTermsAsPiOverThreeTimesHeightTimesTheSum) {
  // Values of full significands, for which every other grouping of (pi/3 * h) * ((a^2 + d^2) +
  // d*a), and a height kept in extended instead of rounded to double, give another last bit.
  constexpr kovra::Shape FullSignificands{16.5, 0x1.2147ae147ae15p+0};
  constexpr double A = 0x1.f0346dc5d6389p+0;
  EXPECT_EQ(kovra::Height(FullSignificands, A), 0x1.07aedb595ff16p+4)
      << std::hexfloat << kovra::Height(FullSignificands, A);
  EXPECT_EQ(kovra::Volume(FullSignificands, A), 0x1.f2b34e3665474p+6)
      << std::hexfloat << kovra::Volume(FullSignificands, A);
  // a = 4 with L = 5, d = 1: height 4, a^2 + d^2 + d*a = 21, the double nearest to 28 pi.
  constexpr kovra::Shape Whole{5, 1};
  EXPECT_EQ(kovra::Height(Whole, 4), 4.0);
  EXPECT_EQ(kovra::Volume(Whole, 4), 0x1.5fdbbe9bba775p+6)
      << std::hexfloat << kovra::Volume(Whole, 4);
}

}  // namespace
