/*
 * Cuts a file name's extension off and appends another, in place or on a copy.
 */
#include "compiler/FileExtension.h"

namespace Galdrimon
{

void ReplaceFileExtension(MString& path, const char* extension)
{
    std::u16string_view text = path.View();
    size_t nameStart = text.find_last_of(u"/:\\");
    nameStart = nameStart == std::u16string_view::npos ? 0 : nameStart + 1;
    size_t dot = text.find_last_of(u'.');
    // A dot before nameStart belongs to a folder, and one at nameStart begins a hidden name.
    if (dot != std::u16string_view::npos && dot > nameStart)
        path.SetLength(dot);
    path.AppendUtf8(extension ? extension : "");
}

void ReplaceFileExtensionCopy(MString& target, const MString& source, const char* extension)
{
    // Clearing first means target and source must be different strings.
    target.Clear();
    target.Append(source);
    ReplaceFileExtension(target, extension);
}

} // namespace Galdrimon
