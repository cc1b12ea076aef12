/*
 * Builds an engine from a list of font sources and file-cache numbers and keeps those inputs
 * beside it, so that the same build can be run again. Both public font loaders wrap their argument
 * in a font source and pass it to one private step, which loads first and records second. The free
 * functions turn a throwing constructor into a result code and a null pointer.
 */
#include "framework/FrameworkEngine.h"

#include "framework/BuiltInFont.h"

#include "graphics/FreeTypeTypeface.h"
#include "mapdata/SqliteAccessor.h"
#include "mapdata/Type1MapDataBase.h"

namespace Galdrimon
{

CFrameworkEngine::CFrameworkEngine(const std::vector<TFontSource>& fontSources, int32_t fileBufferSize,
                                   int32_t fileBufferCount, int32_t mapCacheSize) :
    m_engine(CEngine::CreateShared()),
    m_fileBufferSize(fileBufferSize),
    m_fileBufferCount(fileBufferCount),
    m_mapCacheSize(mapCacheSize)
{
    m_engine->AddTypefaceAccessor(std::make_unique<CFreeTypeAccessor>());
    for (const TFontSource& source : fontSources)
        Load(source);
    // Without font sources the built-in face is loaded from the library's own data, not
    // copied; it is recorded as the engine's font source like any other.
    const std::span<const uint8_t> builtIn = BuiltInFontData();
    if (fontSources.empty() && !builtIn.empty())
        LoadFont(builtIn.data(), builtIn.size(), false);

    // The cache limits are set while the accessor is still held here: the move gives it to the
    // engine and leaves compiled empty.
    auto compiled = std::make_unique<CType1MapDataAccessor>();
    compiled->SetCacheLimits(fileBufferSize, fileBufferCount);
    m_engine->AddMapDataAccessor(std::move(compiled));
    m_engine->AddMapDataAccessor(std::make_unique<CSqliteAccessor>());
}

std::unique_ptr<CFrameworkEngine> CFrameworkEngine::Clone(TResult& code) const
{
    // The list already holds the built-in face if the constructor loaded it, so the new engine
    // gets it as an ordinary source and does not add it a second time.
    return CreateFrameworkEngine(code, m_fontSources, m_fileBufferSize, m_fileBufferCount, m_mapCacheSize);
}

void CFrameworkEngine::Load(const TFontSource& source)
{
    m_engine->LoadFont(source);
    m_fontSources.push_back(source);
}

void CFrameworkEngine::LoadFont(const MString& fileName)
{
    Load(TFontSource(fileName));
}

void CFrameworkEngine::LoadFont(const void* data, uint64_t length, bool copyData)
{
    Load(TFontSource(data, length, copyData));
}

void CFrameworkEngine::LoadConfigFile(const MString& fileName)
{
    m_configFileName = fileName;
    m_engine->LoadConfigFile(fileName);
}

std::unique_ptr<CFrameworkEngine> CreateFrameworkEngine(TResult& code, const std::vector<TFontSource>& fontSources,
                                                        int32_t fileBufferSize, int32_t fileBufferCount,
                                                        int32_t mapCacheSize)
{
    std::unique_ptr<CFrameworkEngine> engine;
    code = CatchResult([&] {
        engine = std::make_unique<CFrameworkEngine>(fontSources, fileBufferSize, fileBufferCount, mapCacheSize);
    });
    if (code)
        engine.reset();
    return engine;
}

std::unique_ptr<CFrameworkEngine> CreateFrameworkEngineForFont(TResult& code, const MString& fontFileName,
                                                               int32_t fileBufferSize, int32_t fileBufferCount,
                                                               int32_t mapCacheSize)
{
    std::vector<TFontSource> sources;
    // A source with an empty name would make the list non-empty and so keep the constructor from
    // loading the built-in face.
    if (fontFileName.Length() > 0)
        sources.emplace_back(fontFileName);
    return CreateFrameworkEngine(code, sources, fileBufferSize, fileBufferCount, mapCacheSize);
}

} // namespace Galdrimon
