#include "compiler/RuleSetList.h"

#include "base/FileInputStream.h"
#include "base/Logger.h"
#include "compiler/CompileParameters.h"
#include "compiler/FileArguments.h"
#include "import/ImportRulesXml.h"
#include "import/StandardImportRules.h"

#include <string>

namespace Galdrimon
{

ImportRules::CRuleArrayForFile* CRuleSetList::FindRulesForFile(const MString& fileName) const
{
    for (auto it = m_ruleSets.rbegin(); it != m_ruleSets.rend(); ++it)
        if (ImportRules::CRuleArrayForFile* rules = (*it)->FindRulesForFile(fileName))
            return rules;
    return nullptr;
}

std::unique_ptr<CRuleSetList> CreateStandardOsmRuleSet(TCompileParameters& parameters, uint16_t majorVersion,
                                                       uint16_t minorVersion)
{
    auto list = std::make_unique<CRuleSetList>(parameters);
    std::unique_ptr<ImportRules::CRuleSet> set;
    TResult result;
    ImportRules::LoadStandardImportRules(set, result, majorVersion, minorVersion);
    uint32_t code = result.Code();
    if (code == 0 && !set)
        code = KErrorGeneral;
    if (code != 0)
    {
        std::string message = "could not create the standard OSM rule set: " + ErrorText(code);
        Logger.Error(code, message.c_str());
    }
    list->Append(std::move(set));
    return list;
}

void ReadImportRulesFile(CRuleSetList& list, const MString& fileName, const TRect& extent, bool ignoreMissing)
{
    std::string name = fileName.ToUtf8();
    auto set = std::make_unique<ImportRules::CRuleSet>();
    uint32_t code = 0;
    {
        std::unique_ptr<CSimpleFileInputStream> stream = CSimpleFileInputStream::New(code, name, 65536);
        if (code == 0)
        {
            TResult result;
            ImportRules::LoadImportRules(result, *set, *stream);
            code = result.Code();
        }
    }

    if (code == 0)
    {
        const ImportRules::CRuleSet& added = *set;
        list.Append(std::move(set));
        TText fileNamePart = FileNamePart(fileName);
        CString directory(fileName.Text(), fileName.Length() - fileNamePart.Length());
        TCompileParameters& owner = list.Owner();
        for (const std::unique_ptr<ImportRules::CFileRule>& rule : added.fileRules)
        {
            TInputFileSpec& input = owner.inputs.emplace_back();
            input.name = directory;
            input.name.Append(rule->fileName);
            input.extent = extent;
            input.codePage = rule->codePage;
            input.rules = !rule->rules.empty() ? rule.get() : list.FindRulesForFile(rule->fileName);
        }
        return;
    }

    bool xmlError = code >= KErrorXmlBase && code <= KErrorXmlLast;
    if (xmlError || !ignoreMissing)
    {
        std::string message = "cannot read import rules file '" + name + "': " + ErrorText(code);
        Logger.Error(code, message.c_str());
    }
}

} // namespace Galdrimon
