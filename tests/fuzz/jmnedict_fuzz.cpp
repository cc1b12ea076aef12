// fuzz-library: import
// Feeds arbitrary bytes to the JMnedict dictionary parser. Every outcome must be a
// dictionary or a reported failure: no crash, no hang, no unbounded memory.
#include "import/JapanesePlaceNames.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace Galdrimon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<char> bytes(data, data + size);
    TJapanesePlaceNames names;
    ParseJapanesePlaceNameDictionary(bytes, "fuzz.xml", names);
    return 0;
}
