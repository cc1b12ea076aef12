/*
 * Files each name from the command line by its extension, its file name or the option before it,
 * as an output, an import rules file, a dictionary or an input record. Import rules can name
 * inputs themselves; these come back through a callback held by the rule sets and join the same
 * input list. That callback finds the block through a shared cell holding its current address,
 * which both moves update. Input records hold raw pointers into the rule sets, so they must go
 * before the rule sets do.
 */
#include "compiler/CompileParameters.h"

#include "base/Logger.h"
#include "base/StringMatch.h"
#include "compiler/FileArguments.h"
#include "compiler/RuleSetList.h"
#include "mapdata/StringTable.h"
#include "platform/FileSystem.h"

namespace Galdrimon
{

TCompileParameters::TCompileParameters() : m_self(std::make_shared<TCompileParameters*>(this))
{
    stringTable = std::make_unique<CStringTable>();
    outputs.resize(1);
    routeProfiles.emplace_back(TRouteProfile::KCar);
}

TCompileParameters::TCompileParameters(TCompileParameters&& other) noexcept
    : TCompileSettings(std::move(other)), m_self(std::move(other.m_self))
{
    // Null when the source was itself moved from; otherwise the cell now names this block, and
    // callbacks made earlier follow it.
    if (m_self)
        *m_self = this;
}

TCompileParameters& TCompileParameters::operator=(TCompileParameters&& other) noexcept
{
    // The old records point into the old rule sets, which the base assignment frees.
    inputs.clear();
    TCompileSettings::operator=(std::move(other));
    m_self = std::move(other.m_self);
    if (m_self)
        *m_self = this;
    return *this;
}

TCompileParameters::~TCompileParameters()
{
    // The input records point into the rule sets: drop them first.
    inputs.clear();
}

void TCompileParameters::InstallStandardRuleSet()
{
    // The callback holds the cell, not this: a captured this would dangle once the block is moved.
    std::shared_ptr<TCompileParameters*> self = m_self;
    // The version is read now, so it must be set before this call. The previous list is freed
    // along with its rule arrays.
    ruleSets = CreateStandardOsmRuleSet([self](TRulesFileInput&& input) { (*self)->AddRulesFileInput(std::move(input)); },
                                        majorVersion, minorVersion);
}

void TCompileParameters::AddRulesFileInput(TRulesFileInput&& input)
{
    TInputFileSpec& entry = inputs.emplace_back();
    entry.name = std::move(input.name);
    entry.extent = input.extent;
    entry.codePage = input.codePage;
    entry.rules = input.rules;
}

// Two plain names a.qvf1 and b.qvf1 fill the initial record, then an appended one. The reference
// lasts only until the list grows again.
TOutputFileSpec& TCompileParameters::FirstUnnamedOutput()
{
    for (TOutputFileSpec& output : outputs)
        if (output.name.IsEmpty())
            return output;
    return outputs.emplace_back();
}

// Extents are matched to records independently of names, so an extent may come before its file
// name.
TOutputFileSpec& TCompileParameters::FirstOutputWithoutExtent()
{
    for (TOutputFileSpec& output : outputs)
        if (output.extent.IsEmpty())
            return output;
    return outputs.emplace_back();
}

namespace
{

// The kind of the file a name refers to; ends the program when the query fails for another
// reason than a missing file.
Platform::TFileKind FileKind(const MString& name)
{
    std::string path = name.ToUtf8();
    Platform::TFileKind kind;
    std::string error;
    // A missing file counts as a successful query with kind Missing, which callers must test.
    if (!Platform::QueryFileKind(path, kind, error))
        Logger.Error(KErrorIo, "cannot get the status of '%s': %s", path.c_str(), error.c_str());
    return kind;
}

} // namespace

void TCompileParameters::AddInputFile(const MString& optionName, const MString& name, const TRect& extent,
                                      CRuleSetList& ruleSets, CString& firstInputName, const MString& layer,
                                      int32_t terrainKind)
{
    TText extension = FileExtension(name);
    if (extension == ".skelbor")
    {
        // The read may append inputs through the callback. If these are the run's first, the rules
        // file lends its own name to the default output.
        size_t inputsBefore = inputs.size();
        ReadImportRulesFile(ruleSets, name.ToUtf8(), extent, false);
        readFiles.push_back(name);
        if (inputsBefore == 0 && !inputs.empty() && optionName.IsEmpty() && firstInputName.IsEmpty())
            firstInputName = FileNamePart(name);
        return;
    }

    if (extension == ".qvf1")
    {
        if (!optionName.IsEmpty())
            Logger.Error("input from qvf1 files is not supported");
        TOutputFileSpec& output = FirstUnnamedOutput();
        output.name = name;
        // Without a suffix, an extent given earlier to this record stays.
        if (!extent.IsEmpty())
            output.extent = extent;
        return;
    }

    if (EqualsIgnoringCase(FileNamePart(name), "JMnedict.xml"))
    {
        japanesePlaceNames = LoadJapanesePlaceNameDictionary(name.ToUtf8());
        readFiles.push_back(name);
        locale = "jp";
        transliterate = true;
        return;
    }

    if (optionName == "usgs")
    {
        if (FileKind(name) != Platform::TFileKind::Directory)
            Logger.Error("'%s' is not a directory", name.ToUtf8().c_str());
        TInputFileSpec& input = inputs.emplace_back();
        input.name = name;
        input.extent = extent;
        input.layer = layer;
        input.terrainKind = terrainKind;
        input.inputKind = TInputFileSpec::KUsgsFolder;
        return;
    }

    TInputFileSpec& input = inputs.emplace_back();
    input.name = name;
    input.extent = extent;
    input.layer = layer;
    input.terrainKind = terrainKind;
    // The lookup sees only the rules read so far, so a rules file must precede its inputs.
    input.rules = ruleSets.FindRulesForFile(name);
    if (optionName.IsEmpty() && firstInputName.IsEmpty())
        firstInputName = FileNamePart(name);
    // Names beginning with '-' mean standard input and have no file to query; an empty name is
    // still checked.
    if (name.Length() == 0 || name[0] != u'-')
    {
        const Platform::TFileKind kind = FileKind(name);
        if (kind == Platform::TFileKind::Missing)
            Logger.Error("the input file '%s' does not exist", name.ToUtf8().c_str());
        // Read as a file it would fail only later, as "not found".
        if (kind == Platform::TFileKind::Directory)
            Logger.Error("the input '%s' is a folder; name its files instead (a name ending in '/' walks a folder)",
                         name.ToUtf8().c_str());
    }
}

} // namespace Galdrimon
