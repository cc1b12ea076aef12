// CEngine: the long-lived object behind every map view, graphics context and font of a
// process. It is shared by reference counting between its users.
//
// So far it owns the drawing resources that graphics contexts borrow for one drawing call
// (the rasteriser with its 64 KB pool and the stroke envelope); fonts, map-data accessors
// and the other shared services join it here.
//
// Threads: the engine takes no locks; all drawing through one engine must happen on one
// thread at a time.
#pragma once

#include "graphics/DrawingResources.h"

#include <memory>

namespace Galdrimon
{

class CEngine
{
public:
    CEngine();
    ~CEngine();
    CEngine(const CEngine&) = delete;
    CEngine& operator=(const CEngine&) = delete;

    // A new engine, shared.
    static std::shared_ptr<CEngine> CreateShared();

    // The engine's drawing resources as a shared reference that keeps the engine alive:
    // what graphics contexts are made with.
    static std::shared_ptr<CDrawingResources> DrawingResources(const std::shared_ptr<CEngine>& engine);
    CDrawingResources& Drawing() { return m_drawing; }

private:
    CDrawingResources m_drawing;
};

} // namespace Galdrimon
