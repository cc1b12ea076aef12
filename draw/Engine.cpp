#include "draw/Engine.h"

namespace Galdrimon
{

CEngine::CEngine() = default;

CEngine::~CEngine() = default;

std::shared_ptr<CEngine> CEngine::CreateShared()
{
    return std::make_shared<CEngine>();
}

std::shared_ptr<CDrawingResources> CEngine::DrawingResources(const std::shared_ptr<CEngine>& engine)
{
    // Aliasing: the reference points at the resources and owns the engine.
    return std::shared_ptr<CDrawingResources>(engine, &engine->m_drawing);
}

} // namespace Galdrimon
