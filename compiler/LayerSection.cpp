/*
 * Writes the layers of a map into two sections of the output file, each a directory followed by
 * object trees. Tree positions are unknown when a directory is written, so zeros go in first and
 * are patched just before the tree they point to is written. WriterLayers supplies the layer list
 * for both writers, and its root pointers refer to trees the layer builder holds, so the builder
 * must outlive the list. Object records are prepared before a tree is written and released
 * afterwards. Stream errors stop the loops early and surface as one exception at the end of a
 * writer.
 */
#include "compiler/LayerSection.h"

#include "base/Logger.h"
#include "base/Result.h"
#include "base/StringMatch.h"
#include "compiler/LayerBuilder.h"
#include "compiler/LayerTreeWriter.h"
#include "compiler/OutputFile.h"
#include "mapdata/Type1MapFormat.h"

#include <string>
#include <string_view>

namespace Galdrimon
{

namespace
{

// Overwrites a reserved position field, then seeks back to where writing had stopped, so the
// caller carries on as if nothing had moved.
void PatchPosition(COutputFile& file, int64_t slot, uint64_t value)
{
    const int64_t p = file.Position();
    file.Seek(slot);
    file.WritePosition(value);
    file.Seek(p);
}

bool ExcludedFromLowResolution(const std::string& name)
{
    // Must come first: this name also ends in "/minor" and would be caught by the suffix test
    // below.
    if (name == "boundary/minor")
        return false;
    if (name.compare(0, 6, "minor-") == 0)
        return true;
    if (name.size() >= 6 && name.compare(name.size() - 6, 6, "/minor") == 0)
        return true;
    return name == "path" || name == "building" || name == "terrain-height-metres";
}

} // namespace

void WriteLayerSection(COutputFile& file, std::vector<TWriterLayer>& layers, MLayerObjectRecords& records)
{
    const int64_t sectionStart = file.Position();
    file.WriteUint16(uint32_t(layers.size()));
    for (TWriterLayer& layer : layers)
    {
        file.WriteString(layer.name);
        // Until the tree is written, the root's file position holds the absolute offset of this
        // layer's directory slot; the loop below reads it back to know where to patch.
        layer.root->SetFilePosition(uint64_t(file.Position()));
        file.WritePosition(0);
        file.WriteUint8(1);
        file.WriteUint8(0); // the index name, empty
        file.WriteUint8(KLayerIndexKind);
        file.WriteUint32(0);
    }
    std::vector<const CLayerTreeNode*> roots;
    for (const TWriterLayer& layer : layers)
        roots.push_back(layer.root);
    const bool prepared = !file.Failed() && records.PrepareSection(roots, file, true);
    // The layers up to this one are prepared together with an earlier one (PrepareLayers).
    size_t groupEnd = 0;
    for (size_t j = 0; j < layers.size(); j++)
    {
        TWriterLayer& layer = layers[j];
        if (file.Failed())
            break;
        const int64_t p = file.Position();
        PatchPosition(file, int64_t(layer.root->FilePosition()), uint64_t(p - sectionStart));
        int64_t count = 0;
        // Without whole-section preparation, layers are prepared in groups where possible. If
        // PrepareLayers returns 3 at j = 2, groupEnd becomes 5 and layers 2 to 4 share that
        // preparation; if it returns 0, the layer is prepared alone.
        if (!prepared && j >= groupEnd)
            if (const size_t together = records.PrepareLayers(roots, j, file); together > 0)
                groupEnd = j + together;
        const bool inGroup = j < groupEnd;
        records.StartIndexedLayer(j);
        if (!prepared && !inGroup)
            records.PrepareTree(*layer.root, file);
        WriteLayerTree(file, *layer.root, sectionStart, count, records);
        records.FinishIndexedLayer();
        // A group's records are released only after its last layer, since the earlier ones still
        // share them; a layer prepared alone is released at once.
        if (!prepared && (!inGroup || j + 1 == groupEnd))
            records.ReleaseTree();
        if (file.Failed())
            break;
        Logger.Info("layer '%s' has %d object%s in %lld bytes, ending at %lld", layer.name.ToUtf8().c_str(), int(count),
                    count == 1 ? "" : "s", (long long)(file.Position() - p), (long long)file.Position());
    }
    if (prepared)
        records.ReleaseTree();
    if (file.Failed())
        throw TResult(KErrorIo);
}

std::vector<TWriterLayer> WriterLayers(CLayerBuilder& builder)
{
    std::vector<TWriterLayer> layers;
    for (const auto& layer : builder.Layers())
    {
        TWriterLayer w;
        w.name = *layer->Name();
        w.root = &layer->Root();
        const TLayerCounts& counts = layer->Counts();
        // In the order of TLayerCounts: point, line, polygon, array.
        static constexpr uint32_t KFlags[4] = {KLayerHasPoints, KLayerHasLines, KLayerHasPolygons, KLayerHasArrays};
        for (size_t i = 0; i < 4; i++)
            if (counts[i] > 0)
                w.typeFlags |= KFlags[i];
        w.resolution = layer->CurrentResolution();
        layers.push_back(std::move(w));
    }
    return layers;
}

bool LowResolutionEligible(const TWriterLayer& layer, int32_t r)
{
    if ((layer.typeFlags & KLayerHasPoints) || layer.typeFlags == 0)
        return false;
    if (ExcludedFromLowResolution(layer.name.ToUtf8()))
        return false;
    // A layer already simplified to 20 metres is left out at r = 10 but written at r = 20.
    return layer.resolution <= r;
}

void WriteLowResolutionSection(COutputFile& file, std::vector<TWriterLayer>& layers,
                               MLayerObjectRecords& records, const std::vector<int32_t>& resolutions,
                               const std::function<void(int32_t r)>& generalise)
{
    if (resolutions.empty())
        return;
    if (resolutions.size() > 255)
        throw TResult(KErrorInvalidArgument);
    const int64_t sectionStart = file.Position();
    for (const TWriterLayer& layer : layers)
    {
        file.WriteUint32(uint32_t(layer.resolution));
        file.WriteUint32(layer.typeFlags);
    }
    file.WriteUint8(uint32_t(resolutions.size()));
    const int64_t table = file.Position();
    for (int32_t r : resolutions)
    {
        file.WriteUint32(uint32_t(r));
        for (size_t j = 0; j < layers.size(); j++)
        {
            // These zeros remain for a layer that is not eligible at this resolution, which is how
            // the table marks it as absent.
            file.WriteUint32(0);
            file.WritePosition(0);
        }
    }

    // The size of one layer's table entry: flags plus position. It must agree with the placeholder
    // loop above, because the patch offset is computed from it.
    const int64_t entry = 4 + int64_t(file.PositionWidth() == 4 ? 4 : 5);
    // With 4-byte positions and 3 layers, an entry is 8 bytes and a row 28, including the leading
    // resolution. The entry for i = 1, j = 2 is then at table + 4 + 28 + 16 = table + 48.
    const int64_t row = int64_t(layers.size()) * entry + 4;
    for (size_t i = 0; i < resolutions.size() && !file.Failed(); i++)
    {
        const int32_t r = resolutions[i];
        // Has to run before eligibility is tested, as it updates the flags and resolutions the
        // test reads.
        if (generalise)
            generalise(r);
        // The trees of this resolution's layers, prepared together where the records can be.
        std::vector<const CLayerTreeNode*> roots;
        for (const TWriterLayer& layer : layers)
            if (LowResolutionEligible(layer, r))
                roots.push_back(layer.root);
        const bool prepared = !roots.empty() && records.PrepareSection(roots, file, false);
        for (size_t j = 0; j < layers.size(); j++)
        {
            TWriterLayer& layer = layers[j];
            if (!LowResolutionEligible(layer, r))
                continue;
            const int64_t p = file.Position();
            file.Seek(table + 4 + int64_t(i) * row + int64_t(j) * entry);
            file.WriteUint32(layer.typeFlags);
            file.WritePosition(uint64_t(p - sectionStart));
            file.Seek(p);
            int64_t count = 0;
            if (!prepared)
                records.PrepareTree(*layer.root, file);
            WriteLayerTree(file, *layer.root, sectionStart, count, records);
            if (!prepared)
                records.ReleaseTree();
            // Leaves only the inner loop, so a shared preparation is still released below; the
            // outer loop's condition then ends the work.
            if (file.Failed())
                break;
            Logger.Info("low-res layer (res=%d) '%s' has %d object%s in %lld bytes, ending at %lld", r,
                        layer.name.ToUtf8().c_str(), int(count), count == 1 ? "" : "s",
                        (long long)(file.Position() - p), (long long)file.Position());
        }
        if (prepared)
            records.ReleaseTree();
    }
    if (file.Failed())
        throw TResult(KErrorIo);
}

// Scans the comma-separated tokens once, with value as the number of the current group and current
// as the result if nothing matches. For "10,building,path,5", "building" gives 10 and an unlisted
// layer gives 5; for "10,building" an unlisted layer gives 1, because the unmatched pattern resets
// current but not value.
int32_t LayerResolution(const MString& text, const MString& layerName)
{
    const std::string utf8 = text.ToUtf8();
    int32_t current = 1;
    int32_t value = 1;
    size_t start = 0;
    while (start <= utf8.size())
    {
        size_t end = utf8.find(',', start);
        if (end == std::string::npos)
            end = utf8.size();
        const std::string_view token(utf8.data() + start, end - start);
        size_t i = 0;
        bool negative = false;
        if (i < token.size() && (token[i] == '-' || token[i] == '+'))
            negative = token[i++] == '-';
        int64_t n = 0;
        size_t digits = 0;
        // Accumulation stops once n passes 4096, so it never exceeds 40969 however long the number
        // is. Digits are still consumed, and the clamp below brings the result to 4096.
        for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; i++, digits++)
            if (n <= 4096)
                n = n * 10 + (token[i] - '0');
        // One leading digit makes the token a number and whatever follows the digits is ignored; a
        // token without any is treated as a layer pattern.
        if (digits > 0)
        {
            if (negative)
                n = -n;
            value = current = n < 1 ? 1 : n > 4096 ? 4096 : int32_t(n);
        }
        else if (LayerNameMatch(layerName, CString(std::string(token))))
            return value;
        else
            current = 1;
        start = end + 1;
    }
    return current;
}

} // namespace Galdrimon
