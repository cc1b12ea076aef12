// TStyleSheetData: one style sheet as the map holds it - its XML text and the file it was
// read from.
#pragma once

#include <string>

namespace Galdrimon
{

class TStyleSheetData
{
public:
    // An empty sheet: no text, no file (the map's initial entry).
    TStyleSheetData() = default;
    // Reads the whole file. Throws 15 for a null or empty name, 65 (style sheet not found)
    // when the file cannot be opened, 1 for an empty file and 9 (i/o error) when it cannot
    // be read whole.
    explicit TStyleSheetData(const char* fileName);
    explicit TStyleSheetData(const std::string& fileName) : TStyleSheetData(fileName.c_str()) {}
    // A sheet from text (normally UTF-8); the file name stays empty. Throws 15 for a null
    // text or a length of 0.
    static TStyleSheetData FromText(const char* text, size_t length);
    static TStyleSheetData FromText(const std::string& text) { return FromText(text.data(), text.size()); }

    // Reads the text again from the file, as the constructor does; throws 7 when the sheet
    // has no file name. On failure the text is unchanged.
    void Reload();

    const std::string& Text() const { return m_text; }
    const std::string& FileName() const { return m_fileName; }

    bool operator==(const TStyleSheetData&) const = default;

private:
    std::string m_text;
    std::string m_fileName;
};

} // namespace Galdrimon
