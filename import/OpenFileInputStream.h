// OpenFileInputStream: how the file importers open a source file for reading.
#pragma once

#include "base/FileInputStream.h"

#include <memory>
#include <string>

namespace Galdrimon
{

// A new file stream over the named file (UTF-8) with 32 cached blocks of 64 KiB. Throws the
// stream's codes (6 for a missing file).
std::unique_ptr<CFileInputStream> OpenFileInputStream(const std::string& fileName);

} // namespace Galdrimon
