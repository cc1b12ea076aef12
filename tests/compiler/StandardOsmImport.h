// An OpenStreetMap file imported with the built-in rules, as a run imports it, together with
// the string table and arena its objects live in. Members are destroyed database first.
#pragma once

#include "base/MemoryArena.h"
#include "base/Result.h"
#include "import/OsmDataBase.h"
#include "import/StandardImportRules.h"
#include "mapdata/StringTable.h"

#include <memory>
#include <string>

namespace Galdrimon
{

struct TStandardOsmImport
{
    // Throws the code of the built-in rules when they cannot be loaded.
    explicit TStandardOsmImport(const std::string& path)
    {
        TResult result;
        ImportRules::LoadStandardImportRules(rules, result, 7, 1);
        if (result)
            throw result;
        database = CreateOsmDataBase(path, *rules->FindRulesForFile(CString(path.c_str())), false, arena, strings, false);
        database->SetMultiplePasses(true);
    }

    std::unique_ptr<ImportRules::CRuleSet> rules;
    CStringTable strings;
    CMemoryArena arena;
    std::unique_ptr<COsmDataBase> database;
};

} // namespace Galdrimon
