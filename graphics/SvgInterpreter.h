// SVG documents drawn in one pass, as the XML reader reports their elements, without a
// document tree: the subset "svg", "g", "rect", "circle", "ellipse", "line", "polyline",
// "polygon", "path", "text", "linearGradient", "radialGradient", "stop" and "range". Other
// elements are skipped by themselves, but what they hold is still drawn (so gradients and
// shapes inside "defs" count).
//
// CSvgXmlHandler is the content handler a document is read with: at the first "svg"
// element it makes a CSvgInterpreter, which takes the reader's events until that element
// ends. Each "svg" element maps its rectangle (and its viewBox, each axis on its own) onto
// the pixels; "g" and "text" push graphics states; an opacity below 1 draws the element
// into a layer that is composited when it ends. A layer is made when something is first
// drawn into it and covers what the element draws (grown as it draws more; text takes the
// whole picture), cut to the picture's clip. Icons and pictures are made by
// CreateBitmapFromSvg.
//
// Failures end the document: 10 for what is malformed (bad lengths, lists, transforms,
// path data, a viewBox that is not four numbers, negative sizes and radii, "stop" outside a
// gradient, a bitmap of more than 16384 pixels a side or 2^26 pixels in all), 1 for an end of "g" or "text" with no state to pop, 12 for text under a
// transform without an inverse, 2 for opacity layers that would take more than the layer
// budget at once (128 MiB unless the handler is given another), 17 for a dashed stroke
// that asks for more dashes than one stroke may make. The reader reports a 10 as
// an XML error code with the line and column.
//
// Threads: a handler is used by one thread at a time, like the drawing resources it uses.
#pragma once

#include "base/SaxHandler.h"
#include "base/XmlReader.h"
#include "geometry/Transform.h"
#include "graphics/Bitmap.h"
#include "graphics/DrawingResources.h"
#include "graphics/SvgGraphicsState.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Galdrimon
{

class CGraphicsContext;
class MInputStream;

class CSvgInterpreter : public Sax::TDefaultHandler
{
public:
    // Opens the viewport of the "svg" element whose attributes are given and makes the
    // interpreter the reader's content handler. Without a context it makes a bitmap context
    // of the document's pixel size, which it owns.
    CSvgInterpreter(std::shared_ptr<CDrawingResources> engine, Sax::CXmlReader* reader,
                    const Sax::MAttributes& attributes, int32_t width, int32_t height, const TTransform* transform,
                    CGraphicsContext* context, size_t layerBudget = KSvgLayerBudget);
    // Gives the reader back to the previous handler, releases the viewports innermost first,
    // then an owned context.
    ~CSvgInterpreter() override;
    CSvgInterpreter(const CSvgInterpreter&) = delete;
    CSvgInterpreter& operator=(const CSvgInterpreter&) = delete;

    void Characters(const TText& text) override;
    void EndElement(const TText& uri, const TText& localName, const TText& qualifiedName) override;
    void StartElement(const TText& uri, const TText& localName, const TText& qualifiedName,
                      const Sax::MAttributes& attributes) override;

    // Opens a viewport for an "svg" element. width and height are the requested pixel size
    // (below 1: not given); transform turns and scales the picture about the centre of its
    // pixels.
    void StartSvg(const Sax::MAttributes& attributes, int32_t width, int32_t height, const TTransform* transform);

    bool OwnsContext() const { return m_ownedContext != nullptr; }
    // The bitmap of an owned context, taken out of it; null otherwise.
    std::unique_ptr<CBitmap> TakeBitmap();

private:
    void DrawShape(const TText& name, const Sax::MAttributes& attributes);
    void PopState();

    std::shared_ptr<CDrawingResources> m_engine;
    Sax::CXmlReader* m_reader;
    Sax::MContentHandler* m_previousHandler = nullptr;
    CGraphicsContext* m_context;
    std::unique_ptr<CGraphicsContext> m_ownedContext;
    // Declared before the viewports, whose states give back what they took on release.
    TSvgBudget m_budget;
    std::vector<std::unique_ptr<TSvgViewport>> m_viewports;
};

class CSvgXmlHandler : public Sax::TDefaultHandler
{
public:
    // width and height: the requested size in pixels; a value below 1 is not given (the
    // other is then derived from the document's proportions).
    CSvgXmlHandler(std::shared_ptr<CDrawingResources> engine, int32_t width, int32_t height);
    ~CSvgXmlHandler() override;

    void StartElement(const TText& uri, const TText& localName, const TText& qualifiedName,
                      const Sax::MAttributes& attributes) override;

    /*
    Draws the document in the stream into a new bitmap: null when the document fails or
    holds no "svg" element. transform, when given, turns and scales the picture about the
    centre of its pixels. errorLocation, when given, receives where the reader stopped (-1
    in all three fields after success).
    */
    std::unique_ptr<CBitmap> CreateBitmap(MInputStream& stream, const TTransform* transform,
                                          TXmlErrorLocation* errorLocation);
    // Draws the document into the caller's context; returns 0 or the code that stopped the
    // parse. What was drawn before a failure stays.
    int32_t DrawSvg(MInputStream& stream, const TTransform* transform, CGraphicsContext& context);
    // The bytes that the opacity layers of one document may take at once; a document that
    // needs more ends with 2.
    void SetLayerBudget(size_t bytes) { m_layerBudget = bytes; }

private:
    int32_t Parse(MInputStream& stream, TXmlErrorLocation* errorLocation);

    std::shared_ptr<CDrawingResources> m_engine;
    std::unique_ptr<Sax::CXmlReader> m_reader;
    std::unique_ptr<CSvgInterpreter> m_interpreter;
    int32_t m_width;
    int32_t m_height;
    const TTransform* m_transform = nullptr;
    CGraphicsContext* m_targetContext = nullptr;
    size_t m_layerBudget = KSvgLayerBudget;
};

// The same as handler.CreateBitmap.
std::unique_ptr<CBitmap> CreateBitmapFromSvg(CSvgXmlHandler& handler, MInputStream& stream,
                                             const TTransform* transform, TXmlErrorLocation* errorLocation);

} // namespace Galdrimon
