// Any report of any byte string, with frames, intervals, bins and images: everything the page
// shows is what the oracles say.
#include "properties.h"
#include "report_properties.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    return fuzz_verdict(check_report(data, size));
}
