// CFrameworkEngine: the engine holder of a framework. It owns the shared engine that every
// map view of the framework draws with and remembers what was loaded into it - the font
// sources in loading order, the last configuration file and the file-cache numbers - so
// that an equal engine can be built for a framework copy on another thread.
#pragma once

#include "base/Result.h"
#include "base/String.h"
#include "draw/Engine.h"
#include "graphics/Typeface.h"

#include <memory>
#include <vector>

namespace Galdrimon
{

class CFrameworkEngine
{
public:
    // A new engine with the FreeType typeface accessor, the fonts of the sources loaded in
    // order, the compiled-map accessor (file cache of fileBufferCount blocks of
    // fileBufferSize bytes; a size below 4 gives 65536, a count of 0 or less 32) and the
    // SQLite accessor. Throws the font loader's codes.
    CFrameworkEngine(const std::vector<TFontSource>& fontSources, int32_t fileBufferSize, int32_t fileBufferCount,
                     int32_t mapCacheSize);
    CFrameworkEngine(const CFrameworkEngine&) = delete;
    CFrameworkEngine& operator=(const CFrameworkEngine&) = delete;

    // A new holder loaded from the same font sources and numbers (not the configuration).
    std::unique_ptr<CFrameworkEngine> Clone(TResult& code) const;

    const std::shared_ptr<CEngine>& Engine() const { return m_engine; }
    const std::vector<TFontSource>& FontSources() const { return m_fontSources; }
    const CString& ConfigFileName() const { return m_configFileName; }
    int32_t FileBufferSize() const { return m_fileBufferSize; }
    int32_t FileBufferCount() const { return m_fileBufferCount; }
    int32_t MapCacheSize() const { return m_mapCacheSize; }

    // Loads the font into the engine, then records its source; a failure (11 no accessor
    // reads it, 64 missing file, ...) is thrown and leaves the list as it was.
    void LoadFont(const MString& fileName);
    // A font in memory; with copyData the bytes are copied into storage the source shares,
    // otherwise the caller's memory must outlive every engine loaded from the source.
    void LoadFont(const void* data, uint64_t length, bool copyData);
    // Records the name, then reads the configuration file into the engine (its codes are
    // thrown; the name stays recorded).
    void LoadConfigFile(const MString& fileName);

private:
    void Load(const TFontSource& source);

    std::shared_ptr<CEngine> m_engine;
    CString m_configFileName;
    std::vector<TFontSource> m_fontSources;
    int32_t m_fileBufferSize = 0;
    int32_t m_fileBufferCount = 0;
    int32_t m_mapCacheSize = 0;
};

// The constructor with its failure as a code (none returned then).
std::unique_ptr<CFrameworkEngine> CreateFrameworkEngine(TResult& code, const std::vector<TFontSource>& fontSources,
                                                        int32_t fileBufferSize, int32_t fileBufferCount,
                                                        int32_t mapCacheSize);
// An engine with the one font file (the built-in face for an empty name).
std::unique_ptr<CFrameworkEngine> CreateFrameworkEngineForFont(TResult& code, const MString& fontFileName,
                                                               int32_t fileBufferSize, int32_t fileBufferCount,
                                                               int32_t mapCacheSize);

} // namespace Galdrimon
