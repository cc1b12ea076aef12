// CImageDataBase: the map database that a PNG image with a world file becomes. The image is
// brought to 8-bit palette indices (its palette appended to the compiler's palette list),
// georeferenced by its world file (.wld, .pgw, .pngw, .WLD, .PGW, .PNGW, the first that
// opens) and by the coordinate system of its .prj file (else the compiler's EPSG code for
// images), cut to the requested extent, and kept as one CImageArrayMapObject in 2^-21
// degree on the layer given for the input (else "image"). The compiler later reprojects it
// into map units through its pixel projection.
//
// Georeferencing failures (no world file, a short one, an unknown EPSG code, no map
// projection, a projection that cannot be made) end the program through error-level log
// lines; a missing .prj file only warns. An image that cannot be brought to 8 bits a pixel
// warns, naming the file, and gives a database without a layer.
#pragma once

#include "mapdata/MapDataAccessor.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/MapDataContext.h"
#include "mapdata/MapObject.h"

#include <memory>
#include <string>
#include <vector>

namespace Galdrimon
{

class CPalette;
class CProjection;

// The settings an image importer takes from the compiler.
struct TImageImportSettings
{
    // The layer name given for the input; empty for the importer's own.
    CString layer;
    // The compiler's PROJ parameter text (the "+" arguments); may be empty.
    std::string projParameters;
    // The compiler's map projection (degree shift 5); may be null when projParameters is not
    // empty.
    const CProjection* mapProjection = nullptr;
    // The requested extent in 2^-21 degree; empty or unbounded for none.
    TRect requestedExtent;
    // The EPSG code used when the image has no usable coordinate system of its own.
    uint32_t epsgCode = 3857;
    // The compiler's palette list, which image palettes are appended to.
    std::vector<std::shared_ptr<CPalette>>* palettes = nullptr;
};

// A database of image objects made at construction and handed out by CImageContext.
class CImageObjectDataBase : public CMapDataBase
{
public:
    std::unique_ptr<CMapDataContext> NewContext() override;
    void SetMultiplePasses(bool keep) override { m_keepObjects = keep; }
    bool MultiplePasses() override { return m_keepObjects; }

    const std::vector<std::unique_ptr<CMapObject>>& Objects() const { return m_objects; }

protected:
    friend class CImageContext;
    std::vector<std::unique_ptr<CMapObject>> m_objects;
    bool m_keepObjects = false;
};

class CImageDataBase : public CImageObjectDataBase
{
public:
    // Reads and georeferences the image (see the file comment). Throws the stream's codes and
    // the image decoder's (11 for data that is no image).
    CImageDataBase(const std::string& fileName, const TImageImportSettings& settings);
};

// Hands out the stored objects whose contours meet the query rectangle, each once (or
// copies when the database keeps its objects). Throws 7 for a query with attribute tests.
class CImageContext : public CMapDataContext
{
public:
    explicit CImageContext(CImageObjectDataBase& database) : m_database(&database), m_copy(database.MultiplePasses()) {}
    bool StartQuery() override;
    std::unique_ptr<CMapObject> NextObject() override;

private:
    CImageObjectDataBase* m_database;
    TRect m_rect;
    size_t m_next = 0;
    bool m_active = false;
    bool m_copy;
};

// The accessor of an image importer: its databases are made from a file name and the
// compiler's settings, so opening a stream throws 7.
class CImageFileAccessor : public CMapDataAccessor
{
public:
    explicit CImageFileAccessor(std::vector<std::shared_ptr<CPalette>>& palettes) : m_palettes(&palettes) {}
    std::unique_ptr<CMapDataBase> Open(CFileInputStream& stream) override;

protected:
    // The settings of an import, image palettes appended to the accessor's palette list.
    TImageImportSettings Settings(const MString& layer, const std::string& projParameters,
                                  const CProjection* mapProjection, const TRect& requestedExtent,
                                  uint32_t epsgCode) const;

private:
    std::vector<std::shared_ptr<CPalette>>* m_palettes;
};

// Databases are made only by CreateImageDataBase.
class CImageAccessor : public CImageFileAccessor
{
public:
    using CImageFileAccessor::CImageFileAccessor;
    std::unique_ptr<CImageDataBase> CreateImageDataBase(const std::string& fileName, const MString& layer,
                                                        const std::string& projParameters,
                                                        const CProjection* mapProjection, const TRect& requestedExtent,
                                                        uint32_t epsgCode);
};

// Appends a bitmap's palette to the list and returns its index; -1 without a palette.
int32_t AddImagePalette(std::vector<std::shared_ptr<CPalette>>* palettes, const std::shared_ptr<CPalette>& palette);

} // namespace Galdrimon
