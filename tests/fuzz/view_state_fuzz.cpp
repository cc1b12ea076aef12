// fuzz-library: framework
// Reads hostile text as a view state and as perspective settings. A failure must be 10 and
// leave the record as it was; a success must write a text that reads back to the same text.
#include "framework/ViewState.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace Galdrimon;

namespace
{

// The record starts marked by a value no reader gives it by default, so that a failure
// that changes it shows.
template <class T> void Check(T record, const std::string& text)
{
    const std::string before = record.ToXml();
    const uint32_t code = record.ReadFromXml(text.c_str()).Code();
    if (code != 0 && code != KErrorCorrupt && code != KErrorNoMemory)
        std::abort();
    if (code)
    {
        if (record.ToXml() != before)
            std::abort();
        return;
    }
    const std::string written = record.ToXml();
    T again;
    if (again.ReadFromXml(written.c_str()).Code() || again.ToXml() != written)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The readers take zero-terminated text: an embedded zero ends it.
    const std::string text(reinterpret_cast<const char*>(data), size);
    TViewState state;
    state.perspectiveParam.heightInMeters = 1;
    Check(state, text);
    TPerspectiveParam param;
    param.heightInMeters = 1;
    Check(param, text);
    return 0;
}
