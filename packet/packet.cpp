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

std::size_t pkt_get_many(std::FILE *stream, PacketWord *words, std::size_t max, unsigned *tail)
{
    auto *bytes = reinterpret_cast<unsigned char *>(words);
    const std::size_t got = std::fread(bytes, 1, max * PKT_BYTES, stream);
    const std::size_t n = got / PKT_BYTES;
    if (tail != nullptr)
        *tail = static_cast<unsigned>(got % PKT_BYTES);
    // The bytes are already the words on a little-endian host (the compiler folds this test away);
    // elsewhere each word is assembled in place.
    const PacketWord one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    if (first != 1) {
        for (std::size_t i = 0; i < n; ++i)
            words[i] = pkt_detail::le32(bytes + i * PKT_BYTES);
    }
    return n;
}
