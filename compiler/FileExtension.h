// Replacing the extension of a file name: the text from the last '.' after the last '/',
// ':' or '\', the dot included. A dot that begins the file-name part (".profile") starts
// no extension.
#pragma once

#include "base/String.h"

namespace Galdrimon
{

// Removes the extension of `path`, when it has one, and appends `extension` (UTF-8,
// possibly empty).
void ReplaceFileExtension(MString& path, const char* extension);
// Copies `source` into `target`, then replaces its extension.
void ReplaceFileExtensionCopy(MString& target, const MString& source, const char* extension);

} // namespace Galdrimon
