// What graphics contexts borrow for one drawing call: the anti-aliased rasteriser with its
// 64 KB cell pool and the stroke envelope into which solid strokes are built before they
// are filled. The engine of the drawing code owns one and lends it, shared, to every
// context it makes; a context keeps the engine alive through it.
//
// The engine also makes itself known here as the typeface source of its contexts, so that
// what draws text into a context (text boxes) can make fonts of the context's engine.
//
// Threads: the rasteriser and the envelope are scratch space shared by every context of one
// engine, so at most one of those contexts may draw at a time. Nothing here takes a lock.
#pragma once

#include "geometry/FastPath.h"
#include "graphics/Rasterizer.h"

#include <cstdint>
#include <memory>

namespace Galdrimon
{

class MTypefaceSource;

class CDrawingResources
{
public:
    // The pool handed to the rasteriser: 4096 cell records or 8192 grid entries.
    static constexpr int32_t KPoolBytes = 65536;

    CDrawingResources() { m_rasterizer.Init(m_pool.get(), KPoolBytes); }
    CDrawingResources(const CDrawingResources&) = delete;
    CDrawingResources& operator=(const CDrawingResources&) = delete;

    // A stand-alone set for contexts made without an engine (tests, tools).
    static std::shared_ptr<CDrawingResources> CreateShared() { return std::make_shared<CDrawingResources>(); }

    TRasterizer& Rasterizer() { return m_rasterizer; }
    // The envelope's contents are meaningful only until the next stroke.
    CEnvelope& StrokeEnvelope() { return m_envelope; }

    // The typeface source of the engine that owns these resources, or null (stand-alone).
    MTypefaceSource* TypefaceSource() const { return m_typefaceSource; }
    void SetTypefaceSource(MTypefaceSource* source) { m_typefaceSource = source; }
    // The typeface source of shared resources as a reference sharing their ownership (which
    // keeps the engine alive); none for stand-alone resources.
    static std::shared_ptr<MTypefaceSource> TypefaceSource(const std::shared_ptr<CDrawingResources>& resources)
    {
        if (!resources || !resources->m_typefaceSource)
            return nullptr;
        return std::shared_ptr<MTypefaceSource>(resources, resources->m_typefaceSource);
    }

private:
    // 64-bit words so that the cell records are aligned.
    std::unique_ptr<uint64_t[]> m_pool{new uint64_t[KPoolBytes / 8]()};
    TRasterizer m_rasterizer;
    CEnvelope m_envelope;
    MTypefaceSource* m_typefaceSource = nullptr;
};

} // namespace Galdrimon
