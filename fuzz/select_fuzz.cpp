// Any selection of any byte string: the run lists or sums up exactly what the options' definitions
// say, read as a file and as live input.
#include "properties.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    return fuzz_verdict(check_selection(data, size));
}
