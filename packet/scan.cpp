#include "packet/engine.h"

#include <bit>
#include <cstring>
#include <functional>
#include <numeric>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define SCAN_WITH_SSE2 1
#include <emmintrin.h>
#else
#define SCAN_WITH_SSE2 0
#endif
// AVX2 is compiled in on x86 with GCC or clang, beside the build's own target, and taken where the
// processor has it.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define SCAN_WITH_AVX2 1
#include <immintrin.h>
#else
#define SCAN_WITH_AVX2 0
#endif

// Sixteen words a group: one test tells whether any of them is a tag.
static constexpr std::size_t GROUP = 16;

#if SCAN_WITH_SSE2 || SCAN_WITH_AVX2
// The tags of a group, given as the bits of `mask` (bit j: word i + j), written at `out`; returns
// the place after them.
static std::uint32_t *put_tags(std::uint32_t *out, std::size_t i, unsigned mask)
{
    for (; mask != 0; mask &= mask - 1)
        *out++ = static_cast<std::uint32_t>(i + static_cast<unsigned>(std::countr_zero(mask)));
    return out;
}
#endif

// Words one at a time, from i to n: the part that is not a whole group. An event's prompt is 1
// where the word shifted right by 30 is exactly 1, which a tag's (2 or 3) never is.
static std::uint32_t *scan_rest(const PacketWord *w, std::size_t i, std::size_t n, std::uint32_t *out,
                                std::uint32_t *prompts)
{
    for (; i < n; ++i) {
        *prompts += (w[i] >> PKT_PROMPT_SHIFT) == 1u ? 1u : 0u;
        if ((w[i] & PKT_TAG_BIT) != 0)
            *out++ = static_cast<std::uint32_t>(i);
    }
    return out;
}

// Without vector instructions: two words at a time in a 64-bit integer, whose two bit 31s tell
// whether a tag is among them.
static std::size_t scan_plain(const PacketWord *w, std::size_t from, std::size_t n, std::uint32_t *tags,
                              std::uint64_t *prompt1)
{
    constexpr std::uint64_t tag_bits = (std::uint64_t{PKT_TAG_BIT} << 32) | PKT_TAG_BIT;
    std::uint32_t *out = tags;
    std::uint32_t prompts = 0;
    std::size_t i = from;
    for (; i + GROUP <= n; i += GROUP) {
        std::uint64_t pairs[GROUP / 2];
        std::memcpy(pairs, w + i, sizeof pairs);
        const std::uint64_t any = std::accumulate(pairs, pairs + GROUP / 2, std::uint64_t{0}, std::bit_or<>());
        if ((any & tag_bits) != 0) {
            out = scan_rest(w, i, i + GROUP, out, &prompts);
            continue;
        }
        for (std::size_t j = 0; j < GROUP; ++j)
            prompts += w[i + j] >> PKT_PROMPT_SHIFT;  // events alone: the shift is the prompt
    }
    out = scan_rest(w, i, n, out, &prompts);
    if (prompt1 != nullptr)
        *prompt1 += prompts;
    return static_cast<std::size_t>(out - tags);
}

#if SCAN_WITH_SSE2
// Groups of four vectors of four words; a vector's sign bits are its tags. In a group of events
// alone each word shifted right by 30 is its prompt; where a tag is among them, the prompts are
// the lanes where that shift gives exactly 1.
static std::size_t scan_sse2(const PacketWord *w, std::size_t from, std::size_t n, std::uint32_t *tags,
                             std::uint64_t *prompt1)
{
    const __m128i one = _mm_set1_epi32(1);
    __m128i counts = _mm_setzero_si128();
    std::uint32_t *out = tags;
    std::size_t i = from;
    for (; i + GROUP <= n; i += GROUP) {
        __m128i v[4];
        for (unsigned q = 0; q < 4; ++q)
            v[q] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(w + i + std::size_t{4} * q));
        const __m128i any = _mm_or_si128(_mm_or_si128(v[0], v[1]), _mm_or_si128(v[2], v[3]));
        if (_mm_movemask_ps(_mm_castsi128_ps(any)) == 0) {
            const __m128i ab =
                _mm_add_epi32(_mm_srli_epi32(v[0], PKT_PROMPT_SHIFT), _mm_srli_epi32(v[1], PKT_PROMPT_SHIFT));
            const __m128i cd =
                _mm_add_epi32(_mm_srli_epi32(v[2], PKT_PROMPT_SHIFT), _mm_srli_epi32(v[3], PKT_PROMPT_SHIFT));
            counts = _mm_add_epi32(counts, _mm_add_epi32(ab, cd));
            continue;
        }
        unsigned mask = 0;
        for (unsigned q = 0; q < 4; ++q) {
            mask |= static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(v[q]))) << (4 * q);
            counts = _mm_sub_epi32(counts, _mm_cmpeq_epi32(_mm_srli_epi32(v[q], PKT_PROMPT_SHIFT), one));
        }
        out = put_tags(out, i, mask);
    }
    std::uint32_t lanes[4];
    _mm_storeu_si128(reinterpret_cast<__m128i *>(lanes), counts);
    std::uint32_t prompts = lanes[0] + lanes[1] + lanes[2] + lanes[3];
    out = scan_rest(w, i, n, out, &prompts);
    if (prompt1 != nullptr)
        *prompt1 += prompts;
    return static_cast<std::size_t>(out - tags);
}
#endif

#if SCAN_WITH_AVX2
// The same in two vectors of eight words.
__attribute__((target("avx2"))) static std::size_t scan_avx2(const PacketWord *w, std::size_t from, std::size_t n,
                                                             std::uint32_t *tags, std::uint64_t *prompt1)
{
    const __m256i one = _mm256_set1_epi32(1);
    __m256i counts = _mm256_setzero_si256();
    std::uint32_t *out = tags;
    std::size_t i = from;
    for (; i + GROUP <= n; i += GROUP) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w + i + 8));
        if (_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_or_si256(a, b))) == 0) {
            counts = _mm256_add_epi32(counts, _mm256_add_epi32(_mm256_srli_epi32(a, PKT_PROMPT_SHIFT),
                                                               _mm256_srli_epi32(b, PKT_PROMPT_SHIFT)));
            continue;
        }
        const unsigned mask = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(a))) |
                              (static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(b))) << 8);
        counts = _mm256_sub_epi32(counts, _mm256_cmpeq_epi32(_mm256_srli_epi32(a, PKT_PROMPT_SHIFT), one));
        counts = _mm256_sub_epi32(counts, _mm256_cmpeq_epi32(_mm256_srli_epi32(b, PKT_PROMPT_SHIFT), one));
        out = put_tags(out, i, mask);
    }
    std::uint32_t lanes[8];
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(lanes), counts);
    std::uint32_t prompts = 0;
    for (const std::uint32_t lane : lanes)
        prompts += lane;
    out = scan_rest(w, i, n, out, &prompts);
    if (prompt1 != nullptr)
        *prompt1 += prompts;
    return static_cast<std::size_t>(out - tags);
}

static bool has_avx2()
{
    __builtin_cpu_init();
    return static_cast<bool>(__builtin_cpu_supports("avx2"));
}

static const bool avx2 = has_avx2();
#endif

bool pkt_scan_kernel_available(PktScanKernel kernel)
{
    switch (kernel) {
    case PKT_SCAN_PLAIN:
        return true;
    case PKT_SCAN_SSE2:
        return SCAN_WITH_SSE2 != 0;
    case PKT_SCAN_AVX2:
#if SCAN_WITH_AVX2
        return avx2;
#else
        return false;
#endif
    }
    return false;
}

std::size_t pkt_scan_tags_using(PktScanKernel kernel, const PacketWord *words, std::size_t from, std::size_t n,
                                std::uint32_t *tags, std::uint64_t *prompt1)
{
    switch (kernel) {
#if SCAN_WITH_AVX2
    case PKT_SCAN_AVX2:
        return scan_avx2(words, from, n, tags, prompt1);
#endif
#if SCAN_WITH_SSE2
    case PKT_SCAN_SSE2:
        return scan_sse2(words, from, n, tags, prompt1);
#endif
    default:
        return scan_plain(words, from, n, tags, prompt1);
    }
}

// Chosen once, as the program starts: at namespace scope, so that no guard of the C++ runtime is
// needed (and the programs load none).
static const PktScanKernel fastest = pkt_scan_kernel_available(PKT_SCAN_AVX2)   ? PKT_SCAN_AVX2
                                     : pkt_scan_kernel_available(PKT_SCAN_SSE2) ? PKT_SCAN_SSE2
                                                                                : PKT_SCAN_PLAIN;

std::size_t pkt_scan_tags(const PacketWord *words, std::size_t from, std::size_t n, std::uint32_t *tags,
                          std::uint64_t *prompt1)
{
    return pkt_scan_tags_using(fastest, words, from, n, tags, prompt1);
}
