// fuzz-library: mapdata
// Feeds arbitrary text to both condition compilers (expressions and the short test syntax
// of style sheets) and runs every test that compiles on a few objects. Syntax errors must
// come out as result code 10; nothing may crash, and an equality or set test must agree
// with its own attribute bound.
#include "mapdata/ContourMapObject.h"
#include "mapdata/MapAttributeTest.h"

#include <cstdint>
#include <cstdlib>

using namespace Galdrimon;

namespace
{

void Run(const CMapAttributeTest& test)
{
    static const uint32_t KAttributes[] = {0, 1, 5, 0x12260000, 0x7FFFFFFF, 0x80000002, 0xFFFFFFFF};
    for (uint32_t attribute : KAttributes)
    {
        auto object = NewOnCurveMapObject(MakeLayerName("road/minor"), int32_t(attribute % 4), nullptr, 3);
        object->SetIntegerAttribute(attribute);
        object->SetStringAttributes(CString(u"Main\0ref=A1\0width=5", 19));
        bool matches = false;
        const uint32_t code = CatchResult([&] { matches = test.Matches(*object); });
        // Only running a general expression can fail (division by zero, a malformed
        // program), and only with a result code.
        if (code && test.Kind() != CMapAttributeTest::KExpression)
            std::abort();
        const bool exactBound =
            test.Kind() == CMapAttributeTest::KMaskedEquality || test.Kind() == CMapAttributeTest::KSet;
        if (matches && exactBound && !test.MayMatchAttribute(attribute))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const CString text(reinterpret_cast<const char*>(data), size);
    for (bool style : {false, true})
    {
        CMapAttributeTest test;
        const uint32_t code = CatchResult([&] { style ? test.SetFromStyle(text) : test.SetCondition(text); });
        if (code == 0)
            Run(test);
        else if (code != KErrorCorrupt)
            std::abort();
    }
    return 0;
}
