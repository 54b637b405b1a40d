// Decodes the word given in hexadecimal and prints its kind: the format's header, and the engine's
// for the kind's name.
#include <cstdio>
#include <cstdlib>

#include <packet/engine.h>
#include <packet/packet.h>

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    const auto word = static_cast<PacketWord>(std::strtoul(argv[1], nullptr, 16));
    const PacketFields f = pkt_decode(word);
    std::printf("%s %d\n", pkt_kind_name(f.kind), static_cast<int>(f.hbp_se));
    return 0;
}
