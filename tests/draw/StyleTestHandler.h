// A style-sheet handler for tests: it records what the parse reports and lets a test build
// the style by code when the document starts.
#pragma once

#include "draw/Map.h"

#include <functional>
#include <string>
#include <vector>

namespace Galdrimon::Test
{

struct TStyleSheetRecord
{
    // Each sheet's character data and attribute values, as UTF-8, in document order.
    std::vector<std::string> texts;
    size_t handlersMade = 0;
    std::vector<bool> validation;
};

class TRecordingStyleHandler : public Sax::TDefaultHandler
{
public:
    TRecordingStyleHandler(const TStyleSheetHandlerContext& context, TStyleSheetRecord& record,
                           const std::function<void(const TStyleSheetHandlerContext&)>& build) :
        m_context(context), m_record(record), m_build(build)
    {
    }
    void StartDocument() override
    {
        if (m_build)
            m_build(m_context);
    }
    void StartElement(const TText&, const TText&, const TText&, const Sax::MAttributes& attributes) override
    {
        for (int i = 0; i < attributes.Count(); i++)
            m_record.texts.push_back(attributes.Value(i).ToUtf8());
    }
    void Characters(const TText& text) override { m_record.texts.push_back(text.ToUtf8()); }

private:
    const TStyleSheetHandlerContext& m_context;
    TStyleSheetRecord& m_record;
    std::function<void(const TStyleSheetHandlerContext&)> m_build;
};

// Installs the recording handler on a map; build (may be empty) fills each sheet's style.
inline void InstallRecordingHandler(CMap& map, TStyleSheetRecord& record,
                                    std::function<void(const TStyleSheetHandlerContext&)> build = nullptr)
{
    map.SetStyleSheetHandlerFactory([&record, build](const TStyleSheetHandlerContext& context) {
        record.handlersMade++;
        record.validation.push_back(context.validation);
        return std::make_unique<TRecordingStyleHandler>(context, record, build);
    });
}

} // namespace Galdrimon::Test
