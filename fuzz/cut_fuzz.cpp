// Any cut of any byte string, with frames and --bisect: each output is exactly what the options'
// definitions say, read as a file and as live input.
#include "cut_properties.h"
#include "properties.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    return fuzz_verdict(check_cut(data, size));
}
