// Writing a drawn bitmap as a PNG file for the draw and tile subcommands.
#pragma once

#include <string>
#include <vector>

namespace Galdrimon
{
class CBitmap;
}

namespace Galdrimon::Program
{

// Writes the bitmap as PNG to the file, beside it first and renamed over it when whole, so
// that a failed or interrupted run keeps the file that was there; "-" is standard output.
// Throws CCommandError with the code of the failure and the file's name.
void WritePngFile(const CBitmap& bitmap, const std::string& fileName);

// Throws CCommandError with code 15 when the output file is one of the files the command
// reads (its maps or its style sheet), which the picture would replace.
void CheckOutputReplacesNoInput(const std::string& fileName, const std::vector<std::string>& inputs);

} // namespace Galdrimon::Program
