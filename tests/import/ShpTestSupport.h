// Shapefile sets built in memory for the reader tests: records of any shape type, the index
// that goes with them (optionally with gaps between records), a .dbf and a WGS84 .prj.
#pragma once

#include "ImportTestSupport.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace Galdrimon::ImportRules::Test
{

using TXY = std::pair<double, double>;

struct TShpBuilder
{
    struct TRecord
    {
        int32_t number;
        std::vector<uint8_t> content;
    };

    int32_t shapeType = 3;
    double box[4] = {0, 0, 1, 1};
    std::vector<TRecord> records;
    // Bytes of padding put before each record after the first.
    size_t padding = 0;
    int32_t fileCode = 9994;
    int32_t version = 1000;

    static void Little32(std::vector<uint8_t>& b, int32_t v)
    {
        for (int i = 0; i < 4; i++)
            b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    }
    static void Big32(std::vector<uint8_t>& b, int32_t v)
    {
        for (int i = 3; i >= 0; i--)
            b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    }
    static void Double(std::vector<uint8_t>& b, double v)
    {
        uint8_t bytes[8];
        std::memcpy(bytes, &v, 8);
        b.insert(b.end(), bytes, bytes + 8);
    }
    static void Box(std::vector<uint8_t>& b, const std::vector<std::vector<TXY>>& parts)
    {
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        for (const auto& part : parts)
            for (auto [x, y] : part)
            {
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
        Double(b, x0), Double(b, y0), Double(b, x1), Double(b, y1);
    }

    // Content of a point record (with M and Z values when the type has them).
    static std::vector<uint8_t> Point(int32_t type, TXY p, double z = 0, double m = 0)
    {
        std::vector<uint8_t> b;
        Little32(b, type);
        Double(b, p.first), Double(b, p.second);
        if (type == 11)
            Double(b, z);
        if (type == 11 || type == 21)
            Double(b, m);
        return b;
    }

    // Content of a line or polygon record; starts, when given, replace the part indices;
    // m and z values are written for the M and Z types.
    static std::vector<uint8_t> Parts(int32_t type, const std::vector<std::vector<TXY>>& parts,
                                      const std::vector<double>& m = {}, const std::vector<double>& z = {},
                                      std::vector<int32_t> starts = {}, int32_t pointCount = -1)
    {
        std::vector<uint8_t> b;
        Little32(b, type);
        Box(b, parts);
        int32_t n = 0;
        std::vector<int32_t> computed;
        for (const auto& part : parts)
        {
            computed.push_back(n);
            n += int32_t(part.size());
        }
        if (starts.empty())
            starts = computed;
        Little32(b, int32_t(starts.size()));
        Little32(b, pointCount >= 0 ? pointCount : n);
        for (int32_t s : starts)
            Little32(b, s);
        for (const auto& part : parts)
            for (auto [x, y] : part)
                Double(b, x), Double(b, y);
        if (!z.empty())
        {
            Double(b, 0), Double(b, 0);
            for (double v : z)
                Double(b, v);
        }
        if (!m.empty())
        {
            Double(b, 0), Double(b, 0);
            for (double v : m)
                Double(b, v);
        }
        return b;
    }

    void Add(std::vector<uint8_t> content) { records.push_back({int32_t(records.size() + 1), std::move(content)}); }

    // The .shp and the .shx.
    std::pair<std::vector<uint8_t>, std::vector<uint8_t>> Bytes() const
    {
        auto header = [&](size_t length) {
            std::vector<uint8_t> b;
            Big32(b, fileCode);
            for (int i = 0; i < 5; i++)
                Big32(b, 0);
            Big32(b, int32_t(length / 2));
            Little32(b, version);
            Little32(b, shapeType);
            for (double v : box)
                Double(b, v);
            for (int i = 0; i < 4; i++)
                Double(b, 0);
            return b;
        };
        std::vector<uint8_t> body, index;
        for (size_t i = 0; i < records.size(); i++)
        {
            if (i > 0)
                body.insert(body.end(), padding, 0);
            Big32(index, int32_t((100 + body.size()) / 2));
            Big32(index, int32_t(records[i].content.size() / 2));
            Big32(body, records[i].number);
            Big32(body, int32_t(records[i].content.size() / 2));
            body.insert(body.end(), records[i].content.begin(), records[i].content.end());
        }
        std::vector<uint8_t> shp = header(100 + body.size());
        shp.insert(shp.end(), body.begin(), body.end());
        std::vector<uint8_t> shx = header(100 + index.size());
        shx.insert(shx.end(), index.begin(), index.end());
        return {shp, shx};
    }
};

inline const char* KWgs84Prj = "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,"
                               "298.257223563]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]";

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// Writes a set named `name` (without extension) into the test's directory and returns the
// .shp path. The .dbf has one field "NAME" with the names given (one row per record when
// empty).
inline std::string WriteShpSet(const TShpBuilder& shp, const std::string& name, bool withShx = true,
                               bool withDbf = true, bool withPrj = true, std::vector<std::string> names = {})
{
    const std::string base = (TestDirectory() / name).string();
    auto [main, index] = shp.Bytes();
    WriteBytes(base + ".shp", main);
    if (withShx)
        WriteBytes(base + ".shx", index);
    if (withDbf)
    {
        TDbfBuilder dbf;
        dbf.fields = {{"NAME", 20}};
        if (names.empty())
            names.resize(shp.records.size(), "x");
        for (const std::string& n : names)
            dbf.records.push_back({n});
        WriteBytes(base + ".dbf", dbf.Bytes());
    }
    if (withPrj)
        WriteBytes(base + ".prj", std::vector<uint8_t>(KWgs84Prj, KWgs84Prj + std::strlen(KWgs84Prj)));
    return base + ".shp";
}

} // namespace Galdrimon::ImportRules::Test
