// Options that the command line accepts but whose work is not part of this build of Skelbor
// yet. A run that uses one is told so by a warning, and the setting is put back to its
// default, so that the parameter report states only what the run does. When an option's
// work is built, its entry leaves the table.
#pragma once

#include <span>

namespace Galdrimon
{

struct TCompileParameters;

struct TOptionNotYetBuilt
{
    // The option as the command line names it.
    const char* option;
    // Whether the parameters ask for the option's work.
    bool (*inUse)(const TCompileParameters& parameters);
    // Puts the setting back to what the run does without it.
    void (*setAside)(TCompileParameters& parameters);
    // The warning a run that uses the option logs.
    const char* warning;
};

// The table, in the order in which the options are checked.
std::span<const TOptionNotYetBuilt> OptionsNotYetBuilt();

// For each option of the table in turn that the parameters use: logs its warning (at
// warning level; the run goes on) and sets it aside.
void SetAsideOptionsNotYetBuilt(TCompileParameters& parameters);

} // namespace Galdrimon
