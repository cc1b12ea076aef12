// Small OpenStreetMap PBF files made in memory for the tests of the PBF reader and the seeds
// of its fuzz target, written with protozero: a header block and one data block of dense
// nodes, ways and relations, with hooks to break the file's structure on purpose (a wrong
// blob type, an oversized size field, a blob that does not decompress, raw deltas).
#pragma once

#include <protozero/pbf_writer.hpp>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Galdrimon::Test
{

using TPbfTags = std::vector<std::pair<std::string, std::string>>;

// Identifiers and coordinates here are absolute; PbfDataBlock turns them into differences. The
// block states no granularity or offset, so the format's default unit of 100 nanodegrees applies:
// a longitude of -0.1278 degrees is given as -1278000.
struct TPbfNode
{
    int64_t id;
    // Degrees times 10^7.
    int64_t lon;
    int64_t lat;
    TPbfTags tags;
};

struct TPbfWay
{
    int64_t id;
    // Absolute node identifiers in path order. They are written without being checked against the
    // nodes of the same block, so a way may refer to a node that is not there.
    std::vector<int64_t> refs;
    TPbfTags tags;
};

struct TPbfMember
{
    // 0 node, 1 way, 2 relation.
    int type;
    int64_t ref;
    std::string role;
};

struct TPbfRelation
{
    int64_t id;
    std::vector<TPbfMember> members;
    TPbfTags tags;
};

struct TPbfData
{
    // Written to the header block as they stand, so a test can name a feature here that a reader
    // does not know.
    std::vector<std::string> requiredFeatures{"OsmSchema-V0.6", "DenseNodes"};
    std::vector<TPbfNode> nodes;
    std::vector<TPbfWay> ways;
    std::vector<TPbfRelation> relations;
    // The data block zlib-compressed (else raw).
    bool compress = true;
    // When not empty, the dense nodes' identifiers are written as these deltas, as they are.
    std::vector<int64_t> rawIdDeltas;
    // The data block's blob type, and a raw size to declare instead of the true one (0: true).
    std::string dataType = "OSMData";
    // Counts only when compress is true, since a raw blob carries no size field; 0 itself
    // therefore cannot be declared.
    int32_t declaredRawSize = 0;
};

namespace PbfDetail
{

// A blob (type, payload) with its header: 4-byte big-endian header length, BlobHeader, Blob.
inline std::string Blob(const std::string& type, const std::string& payload, bool compress, int32_t declaredRawSize)
{
    std::string blob;
    {
        protozero::pbf_writer writer(blob);
        if (compress)
        {
            // compressBound gives the worst-case size for the buffer; compress2 then sets size to
            // the bytes really used, and the resize below cuts off the unused tail, which would
            // otherwise be stored as part of the compressed data.
            uLongf size = compressBound(uLong(payload.size()));
            std::string packed(size, '\0');
            compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(payload.data()),
                      uLong(payload.size()), Z_DEFAULT_COMPRESSION);
            packed.resize(size);
            // The size before compression, which a reader uses to size its output buffer. Only
            // this number changes with declaredRawSize; the compressed bytes stay the same.
            writer.add_int32(2, declaredRawSize ? declaredRawSize : int32_t(payload.size()));
            writer.add_bytes(3, packed);
        }
        else
            writer.add_bytes(1, payload);
    }
    std::string header;
    {
        protozero::pbf_writer writer(header);
        writer.add_string(1, type);
        // The size of the whole serialised Blob message, its field tags and size field included,
        // not of the payload alone. It tells a reader where the next blob header starts.
        writer.add_int32(3, int32_t(blob.size()));
    }
    std::string out;
    // Counts the BlobHeader only. For type "OSMData" and a 300-byte blob the header takes 9 bytes
    // for the type and 3 for the size, so the prefix is 0, 0, 0, 12.
    const uint32_t n = uint32_t(header.size());
    out.push_back(char(n >> 24));
    out.push_back(char(n >> 16));
    out.push_back(char(n >> 8));
    out.push_back(char(n));
    return out + header + blob;
}

// The string table of one data block: tags and roles are stored as indexes into it, and equal
// strings share one entry.
struct TStrings
{
    // Index 0 is taken by the empty string from the start, because a 0 among the dense nodes' tags
    // ends a node. An empty key or value would get that same index, so node tags need non-empty
    // texts.
    std::vector<std::string> list{""};
    uint32_t Id(const std::string& s)
    {
        for (size_t i = 0; i < list.size(); i++)
            if (list[i] == s)
                return uint32_t(i);
        list.push_back(s);
        return uint32_t(list.size() - 1);
    }
};

} // namespace PbfDetail

// The header blob is always raw and of type "OSMHeader"; the settings that break a blob reach only
// the data block.
inline std::string PbfHeaderBlob(const std::vector<std::string>& requiredFeatures)
{
    std::string header;
    {
        protozero::pbf_writer writer(header);
        for (const std::string& feature : requiredFeatures)
            writer.add_string(4, feature);
        writer.add_string(16, "galdrimon-test");
    }
    return PbfDetail::Blob("OSMHeader", header, false, 0);
}

// Builds the block from the inside out: the nodes, ways and relations are serialised first,
// filling the string table as they go, and only then is the table written. Each inner writer has
// its own scope, so its message is complete before the outer one copies it.
inline std::string PbfDataBlock(const TPbfData& data)
{
    PbfDetail::TStrings strings;
    std::string group;
    {
        protozero::pbf_writer groupWriter(group);
        if (!data.nodes.empty())
        {
            std::string dense;
            {
                protozero::pbf_writer denseWriter(dense);
                std::vector<int64_t> ids, lats, lons;
                std::vector<int32_t> keysVals;
                int64_t id = 0, lat = 0, lon = 0;
                for (size_t i = 0; i < data.nodes.size(); i++)
                {
                    const TPbfNode& node = data.nodes[i];
                    // Identifiers 5, 8, 6 become 5, 3, -2. When rawIdDeltas is used it needs at
                    // least one entry per node, as it is indexed by node; the coordinates keep
                    // their true differences.
                    ids.push_back(data.rawIdDeltas.empty() ? node.id - id : data.rawIdDeltas[i]);
                    lats.push_back(node.lat - lat);
                    lons.push_back(node.lon - lon);
                    id = node.id;
                    lat = node.lat;
                    lon = node.lon;
                    for (const auto& [k, v] : node.tags)
                    {
                        keysVals.push_back(int32_t(strings.Id(k)));
                        keysVals.push_back(int32_t(strings.Id(v)));
                    }
                    // Written for untagged nodes too, to keep the tags in step with the nodes: a
                    // first node with one tag followed by a node without tags gives 1, 2, 0, 0.
                    keysVals.push_back(0);
                }
                denseWriter.add_packed_sint64(1, ids.begin(), ids.end());
                denseWriter.add_packed_sint64(8, lats.begin(), lats.end());
                denseWriter.add_packed_sint64(9, lons.begin(), lons.end());
                denseWriter.add_packed_int32(10, keysVals.begin(), keysVals.end());
            }
            groupWriter.add_message(2, dense);
        }
        for (const TPbfWay& way : data.ways)
        {
            std::string message;
            {
                protozero::pbf_writer writer(message);
                writer.add_int64(1, way.id);
                std::vector<uint32_t> keys, vals;
                for (const auto& [k, v] : way.tags)
                {
                    // Keys and values go into two parallel lists, matched by position, unlike the
                    // alternating single list of the dense nodes.
                    keys.push_back(strings.Id(k));
                    vals.push_back(strings.Id(v));
                }
                writer.add_packed_uint32(2, keys.begin(), keys.end());
                writer.add_packed_uint32(3, vals.begin(), vals.end());
                std::vector<int64_t> refs;
                int64_t previous = 0;
                for (int64_t ref : way.refs)
                {
                    // The differences start again from 0 for each way. A closed way 10, 11, 10 is
                    // written as 10, 1, -1, which is why the field uses the signed zigzag
                    // encoding.
                    refs.push_back(ref - previous);
                    previous = ref;
                }
                writer.add_packed_sint64(8, refs.begin(), refs.end());
            }
            groupWriter.add_message(3, message);
        }
        for (const TPbfRelation& relation : data.relations)
        {
            std::string message;
            {
                protozero::pbf_writer writer(message);
                writer.add_int64(1, relation.id);
                std::vector<uint32_t> keys, vals;
                for (const auto& [k, v] : relation.tags)
                {
                    keys.push_back(strings.Id(k));
                    vals.push_back(strings.Id(v));
                }
                writer.add_packed_uint32(2, keys.begin(), keys.end());
                writer.add_packed_uint32(3, vals.begin(), vals.end());
                std::vector<int32_t> roles;
                std::vector<int64_t> ids;
                std::vector<int32_t> types;
                int64_t previous = 0;
                for (const TPbfMember& member : relation.members)
                {
                    // Roles, identifiers and types are three parallel lists, so each member adds
                    // one entry to each. A member without a role gets index 0.
                    roles.push_back(int32_t(strings.Id(member.role)));
                    // The difference is taken from the previous member whatever its type, so
                    // nodes, ways and relations share one running value.
                    ids.push_back(member.ref - previous);
                    previous = member.ref;
                    types.push_back(member.type);
                }
                writer.add_packed_int32(8, roles.begin(), roles.end());
                writer.add_packed_sint64(9, ids.begin(), ids.end());
                writer.add_packed_int32(10, types.begin(), types.end());
            }
            groupWriter.add_message(4, message);
        }
    }
    std::string block;
    {
        protozero::pbf_writer writer(block);
        std::string table;
        {
            protozero::pbf_writer tableWriter(table);
            for (const std::string& s : strings.list)
                tableWriter.add_bytes(1, s);
        }
        // The table can be serialised only after the last call of Id, yet it goes before the group
        // as field 1, hence the separate buffers.
        writer.add_message(1, table);
        writer.add_message(2, group);
    }
    return PbfDetail::Blob(data.dataType, block, data.compress, data.declaredRawSize);
}

// The whole file: the header blob, then the data blob.
inline std::string PbfFile(const TPbfData& data)
{
    return PbfHeaderBlob(data.requiredFeatures) + PbfDataBlock(data);
}

} // namespace Galdrimon::Test
