// CTIFFDataBase: the map database that a TIFF or GeoTIFF file becomes. The image is cut into
// blocks of at most 1024 x 1024 pixels, each kept as a CImageArrayMapObject of its own:
// colour (and grey) images become 8-bit palette images, each block with its own palette
// appended to the compiler's palette list; single-channel 16-bit integer and 32-bit float
// images become 16-bit heights (0 meaning missing) on the layer "terrain-height-metres".
//
// Coordinate system: the GeoKey ProjectedCSTypeGeoKey (3072) when present and not 0, else
// GeographicTypeGeoKey (2048), as an EPSG code; else the .prj file beside the image; else
// the compiler's EPSG code for images (with a warning). Georeferencing: the model
// transformation, or the pixel scale with the first tiepoint, else a world file (.wld, .tfw,
// .tifw and their capitals). The file is opened through libgeotiff, which registers the
// GeoTIFF tags with libtiff, and its keys are read with libgeotiff's key reader.
//
// Only one block is decoded at a time, and the row reader keeps one strip or one row of
// tiles decoded. libtiff's RGBA strip and tile readers deliver their rows bottom-up; the
// row reader counts rows from the end of what they filled. A read that fails ends the
// import of the file with a warning of code 9, keeping the blocks made before it.
#pragma once

#include "geometry/Transform.h"
#include "import/ImageDataBase.h"

#include <memory>
#include <string>
#include <vector>

namespace Galdrimon
{

class CTIFFBlockReader;

// The TIFF facts the importer works from.
struct TTIFFFacts
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bitsPerSample = 1;
    uint16_t samplesPerPixel = 1;
    uint16_t sampleFormat = 1;
    bool tiled = false;
    uint32_t tileWidth = 0;
    uint32_t tileLength = 0;
    uint32_t rowsPerStrip = 0;

    // One sample a pixel, 16-bit integers (sample format 1 or 2) or 32-bit floats (3).
    bool IsHeightData() const
    {
        return samplesPerPixel == 1 && ((bitsPerSample == 16 && (sampleFormat == 1 || sampleFormat == 2)) ||
                                        (bitsPerSample == 32 && sampleFormat == 3));
    }
};

// The 16-bit height of a sample: an integer sample as unsigned 16 bits becomes 0 (missing)
// for 0x8000 and 1 for 0, else stays; a float is rounded half away from zero, then 32767
// from 32768 up, 0 below -32767 and for NaN, 1 for 0.
int16_t TIFFIntegerHeight(uint16_t sample);
int16_t TIFFFloatHeight(float sample);

// World parameters (A, D, B, E, C, F) from the GeoTIFF model tags: the positions of the
// pixel points (0.5, 0.5), (1.5, 0.5) and (0.5, 1.5). scale: ModelPixelScale values,
// tiepoints: ModelTiepoint values (six a point), matrix: ModelTransformation (16 values by
// rows). False when the tags give nothing (several tiepoints without a scale, or neither a
// matrix nor a scale with a tiepoint).
bool TIFFWorldParameters(const std::vector<double>& scale, const std::vector<double>& tiepoints,
                         const std::vector<double>& matrix, double values[6]);

class CTIFFDataBase : public CImageObjectDataBase
{
public:
    // Reads the file (see the file comment). An unopenable file, fewer than 8 bits a sample
    // and georeferencing failures end the program through error-level log lines.
    CTIFFDataBase(const std::string& fileName, const TImageImportSettings& settings);
    ~CTIFFDataBase() override;

    const TTIFFFacts& Facts() const { return m_facts; }

private:
    // Reads one block into an object; 0, or the code that ends the import of the file.
    uint32_t AddBlock(CTIFFBlockReader& reader, int32_t x0, int32_t y0, int32_t x1, int32_t y1);

    std::string m_fileName;
    TImageImportSettings m_settings;
    std::string m_mapText;
    std::string m_imageParameters;
    std::unique_ptr<CProjection> m_imageProjection;
    TTransform m_transform;
    TRect m_requested;
    std::unique_ptr<COnCurveMapObject> m_clipPath;
    TTIFFFacts m_facts;
    // The open file (a libtiff handle), closed on every way out of the constructor too.
    struct TTIFFCloser
    {
        void operator()(void* tiff) const;
    };
    std::unique_ptr<void, TTIFFCloser> m_tiff;
};

// CTIFFContext is the image context: it hands out the blocks that meet the query rectangle.
using CTIFFContext = CImageContext;

// Databases are made only by CreateTIFFDataBase: opening a stream throws 7.
class CTIFFAccessor : public CImageFileAccessor
{
public:
    using CImageFileAccessor::CImageFileAccessor;
    std::unique_ptr<CTIFFDataBase> CreateTIFFDataBase(const std::string& fileName, const MString& layer,
                                                      const std::string& projParameters,
                                                      const CProjection* mapProjection, const TRect& requestedExtent,
                                                      uint32_t epsgCode);
};

} // namespace Galdrimon
