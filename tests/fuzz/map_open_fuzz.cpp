// fuzz-library: mapdata
// Opens arbitrary bytes as a compiled map file and walks every object tree, reading the
// fixed part of each record; a bad file must end in a thrown code, never a crash or hang.
#include "base/MemoryStream.h"
#include "base/Result.h"
#include "mapdata/Type1MapDataBase.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace Galdrimon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try
    {
        TMemoryInputStream stream(data, int64_t(size));
        CType1MapDataBase database(stream, 6);
        const TType1MapStructure& map = database.Structure();
        TType1Reader* reader = &database.Reader();
        for (const TType1Layer& layer : map.layers)
            for (const TLayerTreeEntry& entry : layer.trees)
            {
                if (entry.treePosition == 0 || entry.treeSize == 0)
                    continue;
                std::vector<TType1TreeNode> pending;
                TType1TreeNode root;
                root.rectangle = map.TreeRootRectangle(entry);
                root.position = entry.treePosition;
                pending.push_back(root);
                // Children lie after their parents, so the walk ends; the budget keeps a
                // wide corrupt tree quick.
                for (int budget = 0; !pending.empty() && budget < 10000; budget++)
                {
                    const TType1TreeNode node = pending.back();
                    pending.pop_back();
                    const uint32_t count = ReadType1TreeNode(*reader, entry.sectionStart, node, map.SplitsByShape(), pending);
                    for (uint32_t i = 0; i < count && i < 10000; i++)
                    {
                        const TType1RecordHeader record = ReadType1RecordHeader(*reader);
                        reader->Seek(record.position + record.length);
                    }
                }
            }
    }
    catch (const TResult&)
    {
    }
    return 0;
}
