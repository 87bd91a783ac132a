#pragma once
// The squared-distance loop of the grid searches, on plain floats so that it can be built for wider vector units
// than the rest of the library and chosen when the library loads; not installed.
#include <cstddef>
#include <cstdint>

namespace tarNel::detail {

// out[i] = dx * dx + dy * dy + dz * dz for the candidate (xs[i], ys[i], zs[i]), with d = point - candidate, summed
// left to right in single precision and never fused, so that every unit gives the same bits as FLANN's sum.
void squaredDistances(const float *point, const float *xs, const float *ys, const float *zs, std::size_t n,
                      float *out);

// Writes (bits of sqr[i]) << 32 | position[i] to keys for each i with sqr[i] <= limit, in order, and returns how many;
// keys holds room for n. Squared distances are never negative, so the keys order by distance, then position.
std::size_t collectWithin(const float *sqr, const int *position, std::size_t n, float limit, std::uint64_t *keys);

// The k smallest of n distinct keys made by collectWithin, smallest first, into nearest[0 .. min(k, n) - 1], without
// sorting the others: each key's rank is counted against all others from its squared distance (equal distances
// ranked by position). sqr[i] is the distance of keys[i]. Meant for a few dozen keys; the work grows with n * n.
void rankNearest(const float *sqr, const std::uint64_t *keys, std::size_t n, std::size_t k, std::uint64_t *nearest);

// Which loops squaredDistances, collectWithin and rankNearest run on this processor: "avx" or "generic". The
// environment variable DORASEL_VECTOR_UNIT=generic, read once when the library loads, forces the plain loops.
const char *squaredDistancesUnit();

} // namespace tarNel::detail
