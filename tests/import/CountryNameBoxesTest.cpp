// The country names of Natural Earth in English, Russian, Greek and Arabic, wrapped into
// text boxes 80 px wide in DejaVu Sans 14 px and drawn on one sheet.
#include "base/DataInputStream.h"
#include "base/FileInputStream.h"
#include "base/MemoryStream.h"
#include "base/Result.h"
#include "draw/Engine.h"
#include "graphics/ColorGraphicsContext.h"
#include "graphics/FreeTypeTypeface.h"
#include "graphics/TextBox.h"
#include "import/DbfTable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace Galdrimon
{
namespace
{

// The position in this array is the sheet's column number and the value of TName::field. ReadNames
// loops over exactly four entries and DrawSheet treats column 3 as the right-to-left one, so
// reordering or extending the list means changing both.
const char* const KFields[] = {"NAME_EN", "NAME_RU", "NAME_EL", "NAME_AR"};
constexpr int32_t KWrapWidth = 80;
// A cell is 20 px wider than the wrap width. Text starts 4 px into its cell, so a full 80 px line
// still leaves 16 px before the next column.
constexpr int32_t KCellWidth = 100;

struct TName
{
    int32_t field;
    CString text;
};

// Names come out record by record and, within a record, in KFields order. DrawSheet depends on
// that order to tell where a new row starts. A field with no value in a record adds no entry.
std::vector<TName> ReadNames(const std::string& path)
{
    CSimpleFileInputStream file(path, 65536);
    TDataInputStream stream(file);
    TDbfHeader header;
    ReadDbfHeader(stream, header);
    std::vector<TName> names;
    for (uint64_t i = 0; i < header.recordCount; i++)
    {
        TDbfValueList values;
        bool deleted = false;
        ReadDbfRecord(stream, header, 0, i, values, deleted);
        // Looping over the wanted fields on the outside gives column order 0 to 3 however the file
        // arranges its fields.
        for (int32_t f = 0; f < 4; f++)
            for (const auto& [key, value] : values)
                if (key.ToUtf8() == KFields[f])
                    names.push_back(TName{f, value});
    }
    return names;
}

struct TSheet
{
    std::vector<uint8_t> png;
    int32_t shown = 0;
    int32_t unshowable = 0;
    int32_t wrapped = 0;
};

// Lays out and draws every name; checks each box as it goes.
TSheet DrawSheet(const std::vector<TName>& names)
{
    auto engine = CEngine::CreateShared();
    engine->AddTypefaceAccessor(std::make_unique<CFreeTypeAccessor>());
    engine->LoadFontFile(CString(GALDRIMON_FONT_DEJAVU_SANS));
    TFontSpec fontSpec;
    fontSpec.SetSize(14);
    fontSpec.textColor = TColor(0xFF202020);
    TTextParam param;
    param.align = KTextAlignStandard;
    TBoxStyle style;
    style.width = KWrapWidth;

    // Four columns, one per language; each row as high as its tallest box.
    const int32_t rowsHint = int32_t(names.size()) / 4 + 1;
    // The sheet is sized before any layout, at 72 px per expected row: 708 names give 178 rows and
    // a height of 12816. The test recomputes this size when it checks the PNG.
    C32BitColorBitmapGraphicsContext context(CEngine::DrawingResources(engine), 4 * KCellWidth, rowsHint * 72);
    context.SetColor(TColor(0xFFFFFFFF));
    context.FillRect(context.Bounds());
    context.SetColor(fontSpec.textColor);
    TSheet sheet;
    int32_t rowTop = 0, rowHeight = 0, lastField = -1;
    for (const TName& name : names)
    {
        SCOPED_TRACE(std::string(KFields[name.field]) + " " + name.text.ToUtf8());
        // Column numbers rise within a record, so one that fails to rise, such as 0 after 3,
        // begins the next record's row. Starting lastField at -1 keeps the first name on row 0.
        if (name.field <= lastField)
        {
            rowTop += rowHeight + 4;
            rowHeight = 0;
        }
        lastField = name.field;
        TFont font(engine, fontSpec);
        TTextMetrics metrics;
        // This call gets no graphics context and serves only for its result: nonzero counts the
        // name as unshowable. Its cell stays empty, since lastField has already moved on.
        if (DrawText(font, nullptr, name.text, TPoint(0, 0), TTextParam(), metrics) != 0)
        {
            sheet.unshowable++;
            continue;
        }
        auto box = CreateVerticalTextBox(engine, fontSpec, param, style, name.text, KLineBreakPrevious);
        const auto& vertical = static_cast<const CVerticalTextBox&>(*box);
        bool oneWordTooWide = false;
        for (const auto& line : vertical.Lines())
        {
            if (line->Width() <= KWrapWidth)
                continue;
            // Only a single word may be wider than the wrap width.
            for (const auto& run : line->Runs())
            {
                const CString& text = static_cast<const CPlainTextBox&>(*run).Text();
                EXPECT_EQ(text.ToUtf8().find(' '), std::string::npos) << "line: " << text.ToUtf8();
            }
            oneWordTooWide = true;
        }
        // The box is as wide as an overlong word forces it to be, so its width is checked only
        // when every line fits.
        if (!oneWordTooWide)
        {
            EXPECT_LE(box->Width(), KWrapWidth);
        }
        if (name.field == 3)
            for (const auto& line : vertical.Lines())
            {
                EXPECT_TRUE(line->RightToLeft());
                EXPECT_EQ(line->XOffset(), box->Width() - line->Width());
            }
        sheet.wrapped += box->LineCount() > 1;
        // A box that would cross the bottom edge is left undrawn, yet it still counts as shown and
        // still adds to the row height.
        if (rowTop + box->Height() <= context.Bounds().maxY)
        {
            EXPECT_EQ(box->Draw(context, param, TPoint(name.field * KCellWidth + 4, rowTop + box->Baseline()),
                                TPoint(0, 0), false, nullptr),
                      0);
        }
        rowHeight = std::max(rowHeight, box->Height());
        sheet.shown++;
    }
    CMemoryOutputStream out;
    TResult result(1);
    context.Bitmap()->WritePng(result, out, false);
    EXPECT_EQ(result.Code(), 0u);
    sheet.png = out.Data();
    return sheet;
}

TEST(CountryNameBoxes, EveryNameWrapsAt80PixelsAndTheSheetIsAValidPng)
{
    const std::filesystem::path dbf =
        std::filesystem::path(GALDRIMON_SHARED_DATA) / "shp/natural-earth/ne_110m_admin_0_countries.dbf";
    if (!std::filesystem::exists(dbf))
        GTEST_SKIP() << dbf << " is not there";
    const std::vector<TName> names = ReadNames(dbf.string());
    ASSERT_GT(names.size(), 4 * 150u);

    const TSheet first = DrawSheet(names);
    // Integer arithmetic: with 708 names the limit is 637, so at least 638 must be shown.
    EXPECT_GT(first.shown, int32_t(names.size()) * 9 / 10);
    EXPECT_GT(first.wrapped, 50);
    // DrawSheet builds its own engine and bitmap on each call, so equal bytes mean that layout,
    // drawing and PNG writing are repeatable.
    const TSheet second = DrawSheet(names);
    EXPECT_TRUE(first.png == second.png) << "the sheet differs between runs";

    // Pillow reads it whole and pngcheck finds nothing wrong.
    const std::filesystem::path folder =
        std::filesystem::path(testing::TempDir()) / ("country_name_boxes_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // Deletes the folder when the test body ends, also after failed expectations. The process id
    // in the folder name keeps parallel runs from deleting each other's files.
    struct TRemove
    {
        std::filesystem::path path;
        ~TRemove() { std::filesystem::remove_all(path); }
    } remove{folder};
    const std::filesystem::path png = folder / "sheet.png";
    {
        // The inner scope closes the stream, and so flushes it, before the external programs open
        // the file.
        std::ofstream file(png, std::ios::binary);
        file.write(reinterpret_cast<const char*>(first.png.data()), std::streamsize(first.png.size()));
    }
    const std::string quoted = "'" + png.string() + "'";
    EXPECT_EQ(std::system(("pngcheck -q " + quoted + " > /dev/null").c_str()), 0);
    // 400 is four columns of KCellWidth, and the height repeats the formula in DrawSheet; the two
    // must change together.
    EXPECT_EQ(std::system(("/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); im.load(); "
                           "sys.exit(0 if im.size == (400, " +
                           std::to_string((int32_t(names.size()) / 4 + 1) * 72) + ") else 1)\" " + quoted)
                              .c_str()),
              0);
}

} // namespace
} // namespace Galdrimon
