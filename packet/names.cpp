/*
 * Maps packet kinds to and from their printed names: one table indexed by PacketKind serves both
 * directions, and a search by name accepts a kind's full or short name.
 */
#include <cstring>

#include "packet/engine.h"

// Each kind by the name a listing prints and by its short name, in PacketKind's order.
static const struct {
    const char *name, *short_name;
} kind_names[] = {
    {"EVENT", "event"},
    {"TAG32_ElapsedTime", "time"},
    {"TAG32_HorizBedPos", "position"},
    {"TAG32_LostEventTally", "tally"},
    {"TAG32_Other", "other"},
};

static bool is(const char *known, const char *name, std::size_t len)
{
    // Checking the length first rejects a mere prefix of a known name, and lets `name` be a slice
    // without a terminating null.
    return std::strlen(known) == len && std::strncmp(known, name, len) == 0;
}

bool pkt_kind_named(const char *name, std::size_t len, PacketKind *kind)
{
    for (int k = EVENT; k <= TAG32_Other; ++k) {
        if (is(kind_names[k].name, name, len) || is(kind_names[k].short_name, name, len)) {
            *kind = static_cast<PacketKind>(k);
            return true;
        }
    }
    return false;
}

const char *pkt_kind_name(PacketKind kind)
{
    return kind_names[kind].name;
}
