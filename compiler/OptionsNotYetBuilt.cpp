#include "compiler/OptionsNotYetBuilt.h"

#include "base/Logger.h"
#include "compiler/CompileParameters.h"

namespace Galdrimon
{

namespace
{

using P = TCompileParameters;

constexpr TOptionNotYetBuilt KOptions[] = {
    {"setaddresslayers", [](const P& p) { return !p.addressLayers.IsEmpty(); }, [](P& p) { p.addressLayers = CString(); },
     "the 'setaddresslayers' option has no effect in this build of Skelbor yet: no address data is added from "
     "postcodes"},
};

} // namespace

std::span<const TOptionNotYetBuilt> OptionsNotYetBuilt()
{
    return KOptions;
}

void SetAsideOptionsNotYetBuilt(TCompileParameters& parameters)
{
    for (const TOptionNotYetBuilt& option : KOptions)
        if (option.inUse(parameters))
        {
            Logger.Warning("%s", option.warning);
            option.setAside(parameters);
        }
}

} // namespace Galdrimon
