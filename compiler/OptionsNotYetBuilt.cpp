/*
 * Walks a constant table over one set of compile parameters, changing them in place. Each entry
 * pairs a test for a setting with the change that takes it back and the text to log. Code that
 * reads these settings has to run after the walk to see the changed values.
 */
#include "compiler/OptionsNotYetBuilt.h"

#include "base/Logger.h"
#include "compiler/CompileParameters.h"

namespace Galdrimon
{

namespace
{

using P = TCompileParameters;

// Each test matches its setting's own off value: a tileListZoom of 0 counts as in use, so that
// entry resets it to -1, while split resets to 0. The lambdas capture nothing, which lets them
// convert to plain function pointers.
constexpr TOptionNotYetBuilt KOptions[] = {
    {"split", [](const P& p) { return p.split > 0; }, [](P& p) { p.split = 0; },
     "the 'split' option has no effect in this build of Skelbor yet: long lines are not split"},
    {"tilelist", [](const P& p) { return p.tileListZoom >= 0; }, [](P& p) { p.tileListZoom = -1; },
     "the 'tilelist' option has no effect in this build of Skelbor yet: no tile list is written"},
    {"graticule", [](const P& p) { return !p.graticuleIntervals.empty(); }, [](P& p) { p.graticuleIntervals.clear(); },
     "the 'graticule' option has no effect in this build of Skelbor yet: no graticule layer is made"},
    {"grid", [](const P& p) { return !p.gridIntervals.empty(); }, [](P& p) { p.gridIntervals.clear(); },
     "the 'grid' option has no effect in this build of Skelbor yet: no grid layer is made"},
    {"urbanareas", [](const P& p) { return p.urbanAreas; }, [](P& p) { p.urbanAreas = false; },
     "the 'urbanareas' option has no effect in this build of Skelbor yet: no urban areas are made"},
    // Automatic is also the default: a run that only takes the default is not warned, but its
    // report makes no claim about the driving side either.
    {"drivingside", [](const P& p) { return p.drivingSide == P::KDrivingSideAuto; },
     [](P& p) { p.drivingSideKnown = false; },
     "the driving side cannot be found by country in this build of Skelbor yet ('drivingside=auto'): the map "
     "leaves it unknown; give 'drivingside=left' or 'drivingside=right' to set it",
     [](const P& p) { return p.drivingSideAutoAsked; }},
};

} // namespace

std::span<const TOptionNotYetBuilt> OptionsNotYetBuilt()
{
    // The span stays valid for the whole run, since the table has static storage.
    return KOptions;
}

void SetAsideOptionsNotYetBuilt(TCompileParameters& parameters)
{
    for (const TOptionNotYetBuilt& option : KOptions)
        if (option.inUse(parameters))
        {
            // The text goes in as an argument, so a percent sign in it would print as it stands.
            if (!option.named || option.named(parameters))
                Logger.Warning("%s", option.warning);
            // Runs even when no warning was logged: a driving side left at automatic still has
            // drivingSideKnown cleared.
            option.setAside(parameters);
        }
}

} // namespace Galdrimon
