/*
 * Encodes a bitmap as PNG to a file or to standard output, and compares an output path with the
 * files a command reads. Both functions report failure only by throwing. The write does not repeat
 * the comparison, so a caller that wants its inputs kept must run the check first.
 */
#include "galdrimon/PngOutput.h"

#include "base/MemoryStream.h"
#include "base/ReplacingFileWriter.h"
#include "galdrimon/CommandLine.h"
#include "galdrimon/StandardOutput.h"
#include "graphics/Bitmap.h"
#include "platform/FileReplacement.h"
#include "platform/FileSystem.h"

namespace Galdrimon::Program
{

void CheckOutputReplacesNoInput(const std::string& fileName, const std::vector<std::string>& inputs)
{
    for (const std::string& input : inputs)
        if (Platform::IsSameFile(fileName, input))
            ThrowBadArgument("the output file '" + fileName + "' is the input '" + input + "'");
}

void WritePngFile(const CBitmap& bitmap, const std::string& fileName)
{
    if (fileName == "-")
    {
        // The picture is encoded whole in memory first, so an encoding failure throws before any
        // byte reaches standard output.
        CMemoryOutputStream png;
        TResult written;
        bitmap.WritePng(written, png, false);
        ThrowIfFailed(written, "cannot make the PNG picture");
        WriteStandardOutput(std::string(png.Data().begin(), png.Data().end()));
        return;
    }
    // An interrupt or termination removes the temporary file before the process ends.
    Platform::RemoveTemporaryFilesOnSignals();
    // WritePng reports through its TResult argument, so the lambda throws a failure to leave
    // WriteFileReplacing; CatchResult turns it back into a code, to which the file name is added
    // below.
    const uint32_t code = CatchResult([&] {
        WriteFileReplacing(CString(fileName), [&](MOutputStream& stream) {
            TResult written;
            bitmap.WritePng(written, stream, false);
            if (written)
                throw written;
        });
    });
    ThrowIfFailed(code, "cannot write '" + fileName + "'");
}

} // namespace Galdrimon::Program
