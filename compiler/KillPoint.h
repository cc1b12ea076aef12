// Points at which tests kill the program, to check what a run killed there leaves behind.
//
// With the environment variable GALDRIMON_KILL_AT set to "<point>" or "<point>#<n>", the
// process sends itself SIGKILL (no clean-up of any kind, as a power cut or the out-of-memory
// killer would end it), or the signal numbered by GALDRIMON_KILL_SIGNAL, the n-th time (the
// first without "#<n>") it passes KillPoint with that point's name. Without the variable,
// KillPoint does nothing.
//
// The points: "tile map written" (a tile map of tiled route data, before its route data),
// "tile route data written" (one pass of one tile's route data), "tile route section
// appended", "side file written" (the side file of a stand-alone route table), "set recorded"
// (a set of files about to be put in place, CommitTogether) and "set file replaced" (one file
// of it put in place).
#pragma once

namespace Galdrimon
{

// A named point of the program; see above. Any thread.
void KillPoint(const char* point) noexcept;

} // namespace Galdrimon
