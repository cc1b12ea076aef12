// MLegendFramework: what a legend needs of the small framework that draws its samples - a
// second map view on the main map's engine and style sheets, over a writable in-memory map
// of its own that receives one temporary object per sample line. The framework of the
// application provides one; CreateMapLegendFramework makes one over a map view.
#pragma once

#include "base/String.h"
#include "geometry/Outline.h"
#include "graphics/BlendStyle.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Galdrimon
{

class CEngine;
class CGraphicsContext;
class CMap;

class MLegendFramework
{
public:
    virtual ~MLegendFramework() = default;
    // A second framework over the same engine and style sheets, with a map of its own.
    virtual std::unique_ptr<MLegendFramework> Clone() const = 0;
    virtual const std::shared_ptr<CEngine>& Engine() const = 0;
    // Dots per inch of its display: 72 divided by the points per pixel.
    virtual double Resolution() const = 0;
    virtual void SetBlendStyleSet(const TBlendStyleSet& set) = 0;
    // Draw option bytes (as CMapDrawParam's options).
    virtual void SetDrawOption(size_t index, uint8_t value) = 0;
    // Removes every object of its writable map.
    virtual void DeleteAllObjects() = 0;
    virtual void Resize(int32_t width, int32_t height) = 0;
    virtual void SetScaleDenominator(double scale) = 0;
    // True when the style draws an object of that kind.
    virtual bool CanDrawSample(int32_t type, const MString& layer, uint32_t integerAttribute,
                               const MString& stringAttributes) = 0;
    // Inserts a sample object whose contours are in display pixels (1/64 pixel is not
    // used: whole pixels, as doubles rounded).
    virtual void InsertSample(int32_t type, const MString& layer, uint32_t integerAttribute,
                              const MString& stringAttributes, const std::vector<TPointFP>& displayPoints,
                              bool closed) = 0;
    // Draws its map into the context.
    virtual void Draw(CGraphicsContext& context) = 0;
    // The ground distance in metres between two display points.
    virtual double Distance(double x1, double y1, double x2, double y2) = 0;
    // The locale whose language turn instructions are worded in; empty for the default.
    virtual std::string Locale() const { return std::string(); }
    // Replaces its style sheet at the index (0 the main sheet; 1 the extra sheet, removed when
    // the text is empty).
    virtual void SetStyleSheet(size_t index, const MString& fileNameOrText) = 0;
};

// A legend framework over a new map view on the main view's engine, style sheets,
// variables, style-sheet handler and points per pixel, with an empty in-memory map of the
// main map's projection. Its locale is what the locale source gives each time it is asked
// (empty without a source), so that it follows the application's locale; clones share the
// source. Throws what making the map view throws.
std::unique_ptr<MLegendFramework> CreateMapLegendFramework(const CMap& main,
                                                           std::function<std::string()> locale = {});

} // namespace Galdrimon
