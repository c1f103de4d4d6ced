// The volume of a truncated cone and the refining grid search for its largest value.
//
// The cone has slant length L, a given base of radius d and a free base of radius a:
//     height = sqrt(L^2 - (a - d)^2),   volume = pi/3 * height * (a^2 + d^2 + d*a).
// Every operation is carried in extended precision and rounded to double only where a value is
// stored, passed to Height or Volume, or returned from them; the written digits and the sample that
// ends the search depend on exactly these roundings.
#pragma once

#include "kovra/extended_constants.h"

namespace kovra {

constexpr int Subdivisions = 1000;

// The cone the search is for, as the program stores it: doubles, d already halved from the
// diameter D that kovra.in gives.
struct Shape {
  double L;  // the slant length
  double d;  // the radius of the given base
};

// The volumes one pass samples, at lo + i * step for i = 0 to Subdivisions: the search's work
// area, held by whoever runs the passes.
using Samples = double[Subdivisions + 1];

double Height(Shape shape, double a);
double Volume(Shape shape, double a);

// Samples Volume at Subdivisions + 1 radii from lo towards hi and narrows [lo, hi] around the first
// place where the samples stop rising (and every later fall after a rise), leaving the volumes in
// samples. True when two neighbouring samples differ by no more than Tolerance: lo then holds the
// first of the two.
bool RefinePass(Shape shape, double& lo, double& hi, Samples& samples);

}  // namespace kovra
