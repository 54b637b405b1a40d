#include "packet/packet.h"

#include <cstdio>
#include <cstring>

bool pkt_put(std::FILE *stream, PacketWord w)
{
    // Byte by byte, by shifts, so the file is the same on a host of either byte order.
    const unsigned char bytes[PKT_BYTES] = {
        static_cast<unsigned char>(w),
        static_cast<unsigned char>(w >> 8),
        static_cast<unsigned char>(w >> 16),
        static_cast<unsigned char>(w >> 24),
    };
    return std::fwrite(bytes, 1, sizeof bytes, stream) == sizeof bytes;
}

// Whether the host stores a word least significant byte first, as the file does.
static bool host_is_little_endian()
{
    const PacketWord one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

bool pkt_put_many(std::FILE *stream, const PacketWord *words, std::size_t n)
{
    // On a little-endian host the words are already the file's bytes (the compiler folds the test
    // away); elsewhere they are turned around a block at a time.
    if (host_is_little_endian())
        return std::fwrite(words, PKT_BYTES, n, stream) == n;
    unsigned char bytes[4096] = {};
    constexpr std::size_t per_block = sizeof bytes / PKT_BYTES;
    for (std::size_t done = 0; done < n;) {
        const std::size_t k = n - done < per_block ? n - done : per_block;
        for (std::size_t i = 0; i < k; ++i) {
            const PacketWord w = words[done + i];
            for (unsigned b = 0; b < PKT_BYTES; ++b)
                bytes[i * PKT_BYTES + b] = static_cast<unsigned char>(w >> (8 * b));
        }
        if (std::fwrite(bytes, PKT_BYTES, k, stream) != k)
            return false;
        done += k;
    }
    return true;
}

std::size_t pkt_get_many(std::FILE *stream, PacketWord *words, std::size_t max, unsigned *tail)
{
    auto *bytes = reinterpret_cast<unsigned char *>(words);
    const std::size_t got = std::fread(bytes, 1, max * PKT_BYTES, stream);
    const std::size_t n = got / PKT_BYTES;
    if (tail != nullptr)
        *tail = static_cast<unsigned>(got % PKT_BYTES);
    // The bytes are already the words on a little-endian host (the compiler folds this test away);
    // elsewhere each word is assembled in place.
    if (!host_is_little_endian()) {
        for (std::size_t i = 0; i < n; ++i)
            words[i] = pkt_detail::le32(bytes + i * PKT_BYTES);
    }
    return n;
}
