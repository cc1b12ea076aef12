/*
 * Keeps the import-rule sets of a run in the order they were added and answers lookups from the
 * newest back. The standard set is appended first, and each rules file that loads without error
 * adds one more. Reading a rules file also passes the inputs it names to the list's sink, each
 * with its rules already chosen, so the sets have to live as long as those inputs are used.
 */
#include "compiler/RuleSetList.h"

#include "base/FileInputStream.h"
#include "base/Logger.h"
#include "base/Result.h"
#include "import/ImportRulesXml.h"
#include "import/OsmDataBase.h"
#include "import/StandardImportRules.h"
#include "platform/FileSystem.h"

namespace Galdrimon
{

ImportRules::CRuleArrayForFile* CRuleSetList::FindRulesForFile(const MString& name) const
{
    for (auto set = m_ruleSets.rbegin(); set != m_ruleSets.rend(); ++set)
    {
        if (ImportRules::CRuleArrayForFile* rules = (*set)->FindRulesForFile(name))
            return rules;
    }
    // Compressed XML and PBF carry the same data as ".osm" files and take their rules.
    const TOsmInputKind kind = OsmInputKindOf(name);
    if (kind == TOsmInputKind::None || kind == TOsmInputKind::Xml)
        return nullptr;
    // "x.osm.gz" and "x.osm.bz2" become "x.osm"; "x.osm.pbf" becomes "x.osm", "-.pbf" "-.osm".
    const std::u16string_view text = name.View();
    // ".gz" takes three characters off; the other kinds that get here lose four, so "x.osm.pbf" (9
    // characters) keeps its first 5.
    const size_t suffix = kind == TOsmInputKind::XmlGzip ? 3 : 4;
    CString osmName(TText(text.data(), text.size() - suffix));
    if (OsmInputKindOf(osmName) != TOsmInputKind::Xml)
        osmName.AppendUtf8(".osm");
    // This second pass starts only after every set has refused the full name. A rule for the
    // compressed name in an old set therefore wins over an ".osm" rule in a newer one.
    for (auto set = m_ruleSets.rbegin(); set != m_ruleSets.rend(); ++set)
        if (ImportRules::CRuleArrayForFile* rules = (*set)->FindRulesForFile(osmName))
            return rules;
    return nullptr;
}

bool CRuleSetList::WriteStandardRules(std::FILE* out) const
{
    // The flush brings out write errors that buffering would otherwise hide until later.
    if (m_ruleSets.empty())
        return std::fputc('\n', out) != EOF && std::fflush(out) == 0;
    return ImportRules::WriteImportRulesText(*m_ruleSets.front(), out);
}

std::unique_ptr<CRuleSetList> CreateStandardOsmRuleSet(TRulesFileInputSink addInput, int majorVersion,
                                                       int minorVersion)
{
    auto list = std::make_unique<CRuleSetList>(std::move(addInput));
    std::unique_ptr<ImportRules::CRuleSet> set;
    TResult result;
    ImportRules::LoadStandardImportRules(set, result, majorVersion, minorVersion);
    if (result)
    {
        std::string message = "could not create the standard OSM rule set: " + ErrorText(result);
        Logger.Error(result, message.c_str());
    }
    // This has to be the first set appended: WriteStandardRules takes the front of the list as the
    // standard one.
    list->Append(std::move(set));
    return list;
}

void ReadImportRulesFile(CRuleSetList& list, const std::string& name, const TRect& extent, bool ignoreMissing)
{
    // A file that may be missing, and most often is, is looked for first: opening it would
    // throw, and the first exception thrown in a process costs a search of the program's
    // unwinding tables.
    Platform::TFileKind kind = Platform::TFileKind::Other;
    std::string error;
    // If the query itself fails, the file is opened all the same and the open decides the outcome.
    if (ignoreMissing && Platform::QueryFileKind(name, kind, error) && kind == Platform::TFileKind::Missing)
        return;
    auto set = std::make_unique<ImportRules::CRuleSet>();
    uint32_t code = 0;
    std::unique_ptr<CSimpleFileInputStream> stream = CSimpleFileInputStream::New(code, name, 65536);
    if (code == 0)
    {
        TResult result;
        ImportRules::LoadImportRules(result, *set, *stream);
        code = result.Code();
    }

    if (code == 0)
    {
        // Moving the pointer does not move the set, so this reference stays valid once the list
        // owns it.
        ImportRules::CRuleSet& added = *set;
        // Appended before the loop, so that the lookups below also search this set, and search it
        // first.
        list.Append(std::move(set));

        size_t directoryEnd = name.find_last_of("/:\\");
        // The separator is kept: "maps/a.skelbor" gives "maps/", and a bare "a.skelbor" gives an
        // empty directory.
        std::string directory = directoryEnd == std::string::npos ? std::string() : name.substr(0, directoryEnd + 1);
        for (const auto& fileRule : added.fileRules)
        {
            TRulesFileInput input;
            input.name.SetUtf8(directory);
            input.name.Append(fileRule->fileName);
            input.extent = extent;
            input.codePage = fileRule->codePage;
            // The lookup takes the name as the command wrote it, without the directory put in
            // front.
            input.rules = fileRule->rules.empty() ? list.FindRulesForFile(fileRule->fileName) : fileRule.get();
            list.AddInput(std::move(input));
        }
    }
    stream.reset();
    set.reset();

    bool xmlError = code >= KErrorXmlBase && code <= KErrorXmlLast;
    if (xmlError || (code != 0 && !ignoreMissing))
    {
        std::string message = "cannot read import rules file '" + name + "': " + ErrorText(code);
        Logger.Error(TResult(code), message.c_str());
    }
}

} // namespace Galdrimon
