#include "pointcloud/DistanceKernel.h"

// Nothing here may include Eigen or PCL: their types would be built for the wider unit and no longer match the rest
// of the library. Only the loops marked with a target attribute are built for it, never the whole file.
#include <cstdlib>
#include <cstring>

#include <immintrin.h>

namespace tarNel::detail {

namespace {

void generic(const float *point, const float *xs, const float *ys, const float *zs, std::size_t n, float *out) {
    const float px = point[0], py = point[1], pz = point[2];
    for (std::size_t i = 0; i < n; ++i) {
        const float dx = px - xs[i], dy = py - ys[i], dz = pz - zs[i];
        out[i] = dx * dx + dy * dy + dz * dz;
    }
}

std::uint64_t keyOf(float sqr, int position) {
    std::uint32_t bits;
    std::memcpy(&bits, &sqr, sizeof bits);
    return (static_cast<std::uint64_t>(bits) << 32) | static_cast<std::uint32_t>(position);
}

std::size_t genericCollect(const float *sqr, const int *position, std::size_t n, float limit, std::uint64_t *keys) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Written always, kept only when within: no branch to mispredict.
        keys[count] = keyOf(sqr[i], position[i]);
        count += sqr[i] <= limit ? 1 : 0;
    }
    return count;
}

void genericRank(const float *, const std::uint64_t *keys, std::size_t n, std::size_t k, std::uint64_t *nearest) {
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t rank = 0;
        for (std::size_t j = 0; j < n; ++j) rank += keys[j] < keys[i] ? 1 : 0;
        if (rank < k) nearest[rank] = keys[i];
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx"))) void avx(const float *point, const float *xs, const float *ys, const float *zs,
                                        std::size_t n, float *out) {
    const __m256 px = _mm256_set1_ps(point[0]), py = _mm256_set1_ps(point[1]), pz = _mm256_set1_ps(point[2]);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 dx = _mm256_sub_ps(px, _mm256_loadu_ps(xs + i));
        const __m256 dy = _mm256_sub_ps(py, _mm256_loadu_ps(ys + i));
        const __m256 dz = _mm256_sub_ps(pz, _mm256_loadu_ps(zs + i));
        const __m256 sum = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_mul_ps(dy, dy)),
                                         _mm256_mul_ps(dz, dz));
        _mm256_storeu_ps(out + i, sum);
    }
    generic(point, xs + i, ys + i, zs + i, n - i, out + i);
}

__attribute__((target("avx"))) std::size_t avxCollect(const float *sqr, const int *position, std::size_t n,
                                                      float limit, std::uint64_t *keys) {
    const __m256 bound = _mm256_set1_ps(limit);
    std::size_t count = 0, i = 0;
    for (; i + 8 <= n; i += 8) {
        unsigned mask = static_cast<unsigned>(
            _mm256_movemask_ps(_mm256_cmp_ps(_mm256_loadu_ps(sqr + i), bound, _CMP_LE_OQ)));
        while (mask != 0) {
            const unsigned j = static_cast<unsigned>(__builtin_ctz(mask));
            keys[count++] = keyOf(sqr[i + j], position[i + j]);
            mask &= mask - 1;
        }
    }
    return count + genericCollect(sqr + i, position + i, n - i, limit, keys + count);
}

// Each key's rank is the count of distances below its own, eight at a time, plus the equal ones at lower positions.
// Equal distances other than the key's own are rare; only then are the keys themselves compared. A key is dropped
// as soon as k distances below its own are seen.
__attribute__((target("avx,popcnt"))) void avxRank(const float *sqr, const std::uint64_t *keys, std::size_t n,
                                                   std::size_t k, std::uint64_t *nearest) {
    const std::size_t whole = n & ~std::size_t{7};
    for (std::size_t i = 0; i < n; ++i) {
        const __m256 mine = _mm256_set1_ps(sqr[i]);
        unsigned below = 0, equal = 0;
        std::size_t j = 0;
        for (; j < whole; j += 8) {
            const __m256 theirs = _mm256_loadu_ps(sqr + j);
            below += static_cast<unsigned>(
                __builtin_popcount(_mm256_movemask_ps(_mm256_cmp_ps(theirs, mine, _CMP_LT_OQ))));
            equal += static_cast<unsigned>(
                __builtin_popcount(_mm256_movemask_ps(_mm256_cmp_ps(theirs, mine, _CMP_EQ_OQ))));
            if (below >= k) break; // not among the k nearest, whatever the rest holds
        }
        if (below >= k) continue;
        for (; j < n; ++j) {
            below += sqr[j] < sqr[i] ? 1u : 0u;
            equal += sqr[j] == sqr[i] ? 1u : 0u;
        }
        std::size_t rank = below;
        if (equal > 1)
            for (std::size_t t = 0; t < n; ++t) rank += sqr[t] == sqr[i] && keys[t] < keys[i] ? 1 : 0;
        if (rank < k) nearest[rank] = keys[i];
    }
}
#endif

using Kernel = void (*)(const float *, const float *, const float *, const float *, std::size_t, float *);
using Collect = std::size_t (*)(const float *, const int *, std::size_t, float, std::uint64_t *);
using Rank = void (*)(const float *, const std::uint64_t *, std::size_t, std::size_t, std::uint64_t *);

struct Chosen {
    Kernel kernel = generic;
    Collect collect = genericCollect;
    Rank rank = genericRank;
    const char *unit = "generic";
    Chosen() {
        // The plain loops on demand, so that a machine with wider units can check what older processors run.
        const char *forced = std::getenv("DORASEL_VECTOR_UNIT");
        if (forced && std::strcmp(forced, "generic") == 0) return;
#if defined(__x86_64__) && defined(__GNUC__)
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx") && __builtin_cpu_supports("popcnt")) {
            kernel = avx;
            collect = avxCollect;
            rank = avxRank;
            unit = "avx";
        }
#endif
    }
};

const Chosen &chosen() {
    static const Chosen c;
    return c;
}

} // namespace

void squaredDistances(const float *point, const float *xs, const float *ys, const float *zs, std::size_t n,
                      float *out) {
    chosen().kernel(point, xs, ys, zs, n, out);
}

std::size_t collectWithin(const float *sqr, const int *position, std::size_t n, float limit, std::uint64_t *keys) {
    return chosen().collect(sqr, position, n, limit, keys);
}

void rankNearest(const float *sqr, const std::uint64_t *keys, std::size_t n, std::size_t k, std::uint64_t *nearest) {
    chosen().rank(sqr, keys, n, k, nearest);
}

const char *squaredDistancesUnit() {
    return chosen().unit;
}

} // namespace tarNel::detail
