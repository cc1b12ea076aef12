// A map database for the builder's tests: objects held per layer in memory, handed out as
// copies, and every query's rectangle recorded.
#pragma once

#include "mapdata/ContourMapObject.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/MapDataContext.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Galdrimon
{

class TBuilderTestDataBase : public CMapDataBase
{
public:
    // A new object of the layer (created on first use) with the given points.
    COnCurveMapObject& Add(const char* layer, int32_t type, std::vector<TPoint> points, const char* label = "")
    {
        if (LayerIndex(CString(layer)) < 0)
            AddLayer(CString(layer));
        auto object = NewOnCurveMapObject(MakeLayerName(layer), type, nullptr, m_objects.size() + 1, 0);
        if (!points.empty())
        {
            COnCurveContour& contour = object->AppendContour();
            contour.SetClosed(type == KMapObjectPolygon);
            contour.Points() = std::move(points);
        }
        object->SetLabel(CString(label));
        COnCurveMapObject& added = *object;
        m_objects[layer].push_back(std::move(object));
        return added;
    }

    // Adds an object made elsewhere (such as an array) to the layer.
    void AddObject(const char* layer, std::unique_ptr<CMapObject> object)
    {
        if (LayerIndex(CString(layer)) < 0)
            AddLayer(CString(layer));
        m_objects[layer].push_back(std::move(object));
    }

    std::unique_ptr<CMapDataContext> NewContext() override { return std::make_unique<TContext>(*this); }
    std::vector<std::unique_ptr<CMapObject>>* LayerObjects(int32_t layerIndex) override
    {
        if (layerIndex < 0 || size_t(layerIndex) >= LayerCount())
            return nullptr;
        return &m_objects[LayerName(size_t(layerIndex))->ToUtf8()];
    }
    void SetMultiplePasses(bool multiplePasses) override { m_multiplePasses = multiplePasses; }
    bool MultiplePasses() override { return m_multiplePasses; }

    // The rectangles of the queries, in order.
    std::vector<TRect> queries;

private:
    class TContext : public CMapDataContext
    {
    public:
        explicit TContext(TBuilderTestDataBase& dataBase) : m_dataBase(dataBase) {}
        bool StartQuery() override
        {
            m_dataBase.queries.push_back(Query().clipRegion.Rect());
            auto found = m_dataBase.m_objects.find(Query().layer->ToUtf8());
            m_list = found == m_dataBase.m_objects.end() ? nullptr : &found->second;
            return m_list != nullptr;
        }
        std::unique_ptr<CMapObject> NextObject() override
        {
            // Like a database that searches by rectangle: only objects meeting the query.
            while (m_list && m_next < m_list->size())
            {
                const CMapObject& object = *(*m_list)[m_next++];
                TRect bounds = object.Bounds();
                const TRect& rect = Query().clipRegion.Rect();
                if (!object.IsEmpty() && (bounds.maxX < rect.minX || bounds.minX > rect.maxX ||
                                          bounds.maxY < rect.minY || bounds.minY > rect.maxY))
                    continue;
                TResult result;
                return object.Copy(result);
            }
            return nullptr;
        }

    private:
        TBuilderTestDataBase& m_dataBase;
        const std::vector<std::unique_ptr<CMapObject>>* m_list = nullptr;
        size_t m_next = 0;
    };

    std::map<std::string, std::vector<std::unique_ptr<CMapObject>>> m_objects;
    bool m_multiplePasses = false;
};

} // namespace Galdrimon
