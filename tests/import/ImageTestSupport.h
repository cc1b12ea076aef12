// Helpers of the image importer tests: a scratch folder, text files, PNG images written from
// a grid of palette indices, the log of a piece of work, and the Web Mercator map projection.
#pragma once

#include "TemporaryFolder.h"

#include "base/OutputStream.h"
#include "base/Result.h"
#include "geometry/Projection.h"
#include "graphics/Bitmap.h"
#include "graphics/Palette.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Galdrimon::ImageTest
{

// One degree in map units (2^-21 degree).
constexpr int32_t KDegree = 1 << 21;

// The Web Mercator projection of a map of degree shift 5.
inline const CProjection& Mercator()
{
    static const CProjection projection(TCoordPrecision{5, 0}, CString(KDefaultWebMercatorParameters));
    return projection;
}

// A new folder in the temporary folder of the test process, which goes when the process ends.
inline std::string MakeFolder()
{
    static const Galdrimon::Test::CTemporaryFolder root("image-import");
    std::string pattern = root / "XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

inline void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// A colour PNG of the rows given as strings of colour letters ('r', 'g', 'b', 'w'; anything
// else transparent); rows from the top.
inline void WriteColourPng(const std::string& path, const std::vector<std::string>& rows)
{
    const int32_t width = int32_t(rows.front().size()), height = int32_t(rows.size());
    CBitmap bitmap(KBitmapTypeColor32Bit, width, height);
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++)
        {
            uint8_t* p = bitmap.Row(y) + x * 4;
            const char c = rows[size_t(y)][size_t(x)];
            const bool opaque = c == 'r' || c == 'g' || c == 'b' || c == 'w';
            p[0] = opaque ? 255 : 0;
            p[1] = c == 'b' || c == 'w' ? 255 : 0;
            p[2] = c == 'g' || c == 'w' ? 255 : 0;
            p[3] = c == 'r' || c == 'w' ? 255 : 0;
        }
    CFileOutputStream stream(path);
    TResult result;
    bitmap.WritePng(result, stream, false);
    stream.Close();
    if (result.Code() != 0)
        throw std::runtime_error("PNG not written");
}

// Runs the work with standard error captured and returns what was written there.
inline std::string LogOf(const std::function<void()>& work)
{
    testing::internal::CaptureStderr();
    try
    {
        work();
    }
    catch (...)
    {
        testing::internal::GetCapturedStderr();
        throw;
    }
    return testing::internal::GetCapturedStderr();
}

} // namespace Galdrimon::ImageTest
