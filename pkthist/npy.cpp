/*
 * Builds the NumPy version 1.0 header of an array in a small stack buffer and then at `out`. The
 * dict text is formatted first, because its length decides the rest. The total is then rounded up
 * to a multiple of 64. Magic, version, the little-endian length, the dict, the space padding and a
 * final newline follow in that order.
 */
#include "pkthist/npy.h"

#include <cstdio>
#include <cstring>

std::size_t npy_header(char *out, NpyType type, std::int64_t rows, std::int64_t columns)
{
    static const char *const descr[] = {"<u4", "<u8", "<i4", "<i8"};
    char dict[160];
    const int len =
        rows > 0 ? std::snprintf(dict, sizeof dict, "{'descr': '%s', 'fortran_order': False, 'shape': (%lld, %lld), }",
                                 descr[type], static_cast<long long>(rows), static_cast<long long>(columns))
                 : std::snprintf(dict, sizeof dict, "{'descr': '%s', 'fortran_order': False, 'shape': (%lld,), }",
                                 descr[type], static_cast<long long>(columns));
    // Magic (6 bytes), version (2), the header's length (2), the dict, spaces, and a newline.
    const std::size_t total = (10 + static_cast<std::size_t>(len) + 1 + 63) / 64 * 64;
    // The stored length excludes the 10-byte prefix. For example, a 70-byte dict gives (10 + 70 +
    // 1 + 63) / 64 * 64 = 128 bytes in all, so header_len is 118.
    const std::size_t header_len = total - 10;
    static const char magic_and_version[8] = {'\x93', 'N', 'U', 'M', 'P', 'Y', 1, 0};
    std::memcpy(out, magic_and_version, sizeof magic_and_version);
    out[8] = static_cast<char>(header_len & 0xFF);
    out[9] = static_cast<char>(header_len >> 8);
    std::memcpy(out + 10, dict, static_cast<std::size_t>(len));
    // The spaces run from the dict's end up to, but not over, the newline at total - 1.
    std::memset(out + 10 + len, ' ', total - 11 - static_cast<std::size_t>(len));
    out[total - 1] = '\n';
    return total;
}
