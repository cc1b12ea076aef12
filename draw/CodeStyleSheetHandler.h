// Styles made by code: a style-sheet handler factory whose handler leaves the XML of each
// sheet alone and calls a function that fills the style being compiled. Tests, benchmarks
// and applications without style-sheet files use it with a minimal sheet such as
// "<GaldrimonStyleSheet/>"; the function runs once for each sheet of every compilation
// (the validation compile included), when the sheet's document starts.
#pragma once

#include "draw/Map.h"

#include <functional>
#include <memory>

namespace Galdrimon
{

using TCodeStyleBuilder = std::function<void(const TStyleSheetHandlerContext& context)>;

class TCodeStyleSheetHandler : public Sax::TDefaultHandler
{
public:
    TCodeStyleSheetHandler(const TStyleSheetHandlerContext& context, TCodeStyleBuilder build) :
        m_context(context), m_build(std::move(build))
    {
    }
    void StartDocument() override
    {
        if (m_build)
            m_build(m_context);
    }

private:
    const TStyleSheetHandlerContext& m_context;
    TCodeStyleBuilder m_build;
};

inline TStyleSheetHandlerFactory CodeStyleSheetHandlerFactory(TCodeStyleBuilder build)
{
    return [build = std::move(build)](const TStyleSheetHandlerContext& context) {
        return std::make_unique<TCodeStyleSheetHandler>(context, build);
    };
}

} // namespace Galdrimon
