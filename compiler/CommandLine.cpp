/*
 * Turns the program's arguments into a filled TCompileParameters. The arguments are taken from
 * left to right in one pass, and each is sorted into a projection parameter, an option or an
 * input. Some options only change the parser's own state, which the inputs after them pick up, so
 * their order matters. What depends on the whole command line waits for the end: widening the
 * extents, naming the output, refusing outputs that would replace a source, and warning of options
 * without effect. Wrong values end the parsing through the logger or a thrown result, so code
 * after a check can rely on the value.
 */
#include "compiler/CommandLine.h"

#include "base/FileInputStream.h"
#include "base/Logger.h"
#include "base/NumberParsing.h"
#include "base/StringMatch.h"
#include "base/Tokenizer.h"
#include "base/Version.h"
#include "compiler/CompileParameters.h"
#include "compiler/FileArguments.h"
#include "compiler/Location.h"
#include "compiler/RuleSetList.h"
#include "compiler/UsageText.h"
#include "geometry/EpsgTable.h"
#include "geometry/Projection.h"
#include "import/OsmDataBase.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>

namespace Galdrimon
{

namespace
{

// Kilometres per degree of latitude (and of longitude on the equator) on the WGS84 equator.
constexpr double KKilometresPerDegree = 111.31949079327357;
// The most low-resolution levels a map file can describe: the level count is stored in a
// byte.
constexpr size_t KMaxLowResolutionLevels = 255;

// The leading decimal integer of a text: an optional '-', then digits; 0 when none.
int32_t LeadingInteger(const MString& text, size_t* consumed = nullptr)
{
    // A result of 0 also stands for a text without digits, so a caller that has to tell the two
    // apart asks for `consumed`.
    return text.ToInt32(10, consumed);
}

// Callers rely on this not returning: they go on to use the value after the check without an else
// branch.
[[noreturn]] void IllegalValue(const std::string& value, const char* option, const char* legal)
{
    Logger.Error("illegal value '%s' for the '%s' command-line option; legal values are %s", value.c_str(), option,
                 legal);
}

// Ends a listing: with status 0 when standard output took it all, else with an error (a full
// disk or a closed pipe would otherwise leave a cut-off listing behind a success).
[[noreturn]] void ExitAfterStandardOutput()
{
    // The flush reports what is still buffered, while ferror also catches a write that failed
    // earlier in the listing; both are needed before reporting success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        Logger.Error(KErrorIo, "cannot write to standard output");
    std::exit(0);
}

// Carries what the arguments seen so far mean for the ones still to come, so one parser serves one
// command line. The parameters and the projection table are held by reference and must outlive it.
class TCommandLineParser
{
public:
    TCommandLineParser(TCompileParameters& parameters, const TProjectionNameTable& projectionTable)
        : m_parameters(parameters), m_projectionTable(projectionTable)
    {
    }

    void Parse(int argc, const char* const* argv);

private:
    void ParseArgument(const char* argument);
    void ParseOption(const CString& name, const CString& value);
    bool YesNo(const CString& value, const char* option);
    void ParseIntervals(const CString& value, bool graticule);
    void ParseLocation(const CString& value);
    void ParseLog(const CString& value);
    void ParseLowResolutionLayers(const CString& value);
    void ParseMasterMap(const CString& value);
    void ParseProject(const CString& value);
    void ParseRoute(const CString& value);
    void ParseRouteProfiles(const CString& value);
    void ParseSun(const CString& value);
    void ParseTileList(const CString& value);
    void ParseVersion(const CString& value);
    void Finish(bool anyArguments);
    void ApplyMargin();
    void CheckOutputsReplaceNoSource() const;
    void WarnOfOptionsWithoutEffect() const;

    TCompileParameters& m_parameters;
    const TProjectionNameTable& m_projectionTable;
    // '-' or '/', whichever starts the first option; 0 until then. Once set it does not change,
    // and an argument starting with the other character is an input.
    char16_t m_optionPrefix = 0;
    // The layer passed along with each input from here on, until another 'layer' option replaces
    // it.
    CString m_layer;
    int32_t m_terrainKind = TCompileParameters::KTerrainShadow;
    // Handed to AddInputArgument with each input. When it is still empty at the end, Finish takes
    // the name of the first input instead.
    CString m_firstInputName;
    // Needed besides projectionParameters, because a projection chosen by name leaves those empty
    // and a later '+' argument could not tell from them that 'project' was used.
    bool m_projectGiven = false;
    // In kilometres, and may be negative. It is applied in Finish, so it counts for extents given
    // before or after it.
    double m_margin = 0;
    // The first argument that names standard input ("-.osm", "-.pbf", "-.skelbor"); empty when none.
    CString m_standardInput;
    // For the warnings of options that would take no effect: whether routeprofile was given,
    // and the number of inputs when terrain and layer were last given (none: SIZE_MAX).
    bool m_routeProfilesGiven = false;
    // SIZE_MAX is a count that no input list reaches, so the comparison with the final number of
    // inputs fails when the option was not given.
    size_t m_inputsAtTerrain = SIZE_MAX;
    size_t m_inputsAtLayer = SIZE_MAX;
};

void TCommandLineParser::Parse(int argc, const char* const* argv)
{
    Logger.Notice("%s built using Galdrimon %s.%s", argc > 0 && argv[0] ? argv[0] : "Skelbor", VersionText(),
                  BuildText());
    Platform::RaiseOpenFileLimit(2048);
    // The rule sets have to be there before the first argument, since inputs look up their rules
    // in them as they are added. A 'v' option installs them anew.
    m_parameters.InstallStandardRuleSet();

    for (int i = 1; i < argc; i++)
        ParseArgument(argv[i]);
    Finish(argc > 1);
}

// Absolute paths begin with '/' here, as options may. No option name holds a '/', so an
// argument with a second '/' before any '=' is a path, never an option.
static bool IsAbsolutePath(const CString& text)
{
    // The first character is skipped because the caller has already found it to be '/'.
    // "/home/a.osm" gives true at its second slash, "/output=x/y" gives false at the '=', and
    // "/help" runs to the end and gives false.
    for (size_t i = 1; i < text.Length(); i++)
    {
        if (text[i] == u'=')
            return false;
        if (text[i] == u'/')
            return true;
    }
    return false;
}

void TCommandLineParser::ParseArgument(const char* argument)
{
    CString text(argument);
    // Each '+' argument is one projection parameter, and they are joined with single spaces in the
    // order given: "+proj=merc" and "+lon_0=10" become "+proj=merc +lon_0=10". They are handled
    // before the option prefix is looked at, so they neither set it nor depend on it.
    if (argument[0] == '+')
    {
        // ParseProject makes the same check the other way round, so the mixture is refused in
        // either order.
        if (m_projectGiven)
            Logger.Error(KErrorInvalidArgument, "the project parameter, and proj4 parameters starting with '+', "
                                                "cannot both be used; choose one or the other");
        if (!m_parameters.projectionParameters.IsEmpty())
            m_parameters.projectionParameters.Append(u' ');
        m_parameters.projectionParameters.Append(text);
        return;
    }

    // From here c is the character that could make this an option. The tests below set it to 0 for
    // arguments that only look like one, which sends them to the input branch at the end. An empty
    // argument has none either.
    char16_t c = text.IsEmpty() ? 0 : text[0];
    // "-.osm" and its like name standard input and must not be taken as options, nor fix '-' as
    // the prefix.
    if (c == u'-' && text.Length() > 1 && text[1] == u'.')
        c = 0;
    if (c == u'/' && IsAbsolutePath(text))
        c = 0;
    // This comes after the two exceptions, so a path such as "/home/a.osm" as the first argument
    // does not make '/' the prefix. After "-clip=yes", an argument like "/grid=5" is an input.
    if (m_optionPrefix == 0 && (c == u'-' || c == u'/'))
        m_optionPrefix = c;

    if (m_optionPrefix != 0 && c == m_optionPrefix)
    {
        CString option(text.Text() + 1, text.Length() - 1);
        // The words that take no value come first, as the test for '=' below would refuse them.
        if (option == "h")
            PrintUsage(true);
        if (option == "help")
            PrintUsage(false);
        if (option == "writerules")
        {
            // Lists the rule sets in place at this moment, so a 'v' option has to come before it
            // to count.
            m_parameters.ruleSets->WriteStandardRules(stdout);
            ExitAfterStandardOutput();
        }
        if (option == "writeprojections")
        {
            WriteProjectionList(m_projectionTable);
            ExitAfterStandardOutput();
        }
        TTextTokenizer tokenizer(option, u"=");
        if (tokenizer.Count() < 2)
            Logger.Error("command-line option '%s' was not followed by '=' and a value", option.ToUtf8().c_str());
        CString name = tokenizer.Next();
        CString value = tokenizer.Next();
        ParseOption(name, value);
        return;
    }

    // The empty name marks a plain argument, which ParseOption treats like 'input'.
    ParseOption(CString(), text);
}

// Takes the two exact words only, in lower case; anything else ends the parsing with a message
// that names `option`.
bool TCommandLineParser::YesNo(const CString& value, const char* option)
{
    if (value == "yes")
        return true;
    if (value != "no")
        IllegalValue(value.ToUtf8(), option, "'yes' and 'no'");
    return false;
}

void TCommandLineParser::ParseOption(const CString& name, const CString& value)
{
    TCompileParameters& p = m_parameters;
    std::string utf8 = value.ToUtf8();

    if (name.IsEmpty() || name == "input" || name == "usgs")
    {
        // Standard input holds one file: a second reader would find it empty, or a rules file
        // read from it would take the data meant for an input.
        if (value.Length() >= 2 && value[0] == u'-' && value[1] == u'.')
        {
            if (!m_standardInput.IsEmpty())
                Logger.Error("standard input can be read only once, but '%s' and '%s' both name it",
                             m_standardInput.ToUtf8().c_str(), utf8.c_str());
            m_standardInput = value;
        }
        AddInputArgument(p, name, value, *p.ruleSets, m_firstInputName, m_layer, m_terrainKind);
    }
    else if (name == "cg")
        p.storeCentres = YesNo(value, "cg");
    else if (name == "clip")
        p.clip = YesNo(value, "clip");
    else if (name == "compress")
    {
        // Only these two flags are touched, because the array interval lives in the same word. A
        // single letter adds its flag and clears nothing: 'compress=no' followed by 'compress=s'
        // leaves just the strings compressed.
        const uint32_t both = TCompileParameters::KCompressArrays | TCompileParameters::KCompressStrings;
        if (value == "yes" || value == "as" || value == "sa")
            p.compression |= both;
        else if (value == "no")
            p.compression &= ~both;
        else if (value == "a")
            p.compression |= TCompileParameters::KCompressArrays;
        else if (value == "s")
            p.compression |= TCompileParameters::KCompressStrings;
        else
            IllegalValue(utf8, "compress", "'yes', 'no', 'a', 's', 'as' and 'sa'");
    }
    else if (name == "copyright")
        p.copyright = value;
    else if (name == "drivingside" || name == "driveonleft")
    {
        // Both option names accept both sets of words, so 'driveonleft=no' and 'drivingside=right'
        // do the same. The name matters only for the wording of the error.
        if (value == "left" || value == "yes")
            p.drivingSide = TCompileParameters::KDrivingSideLeft;
        else if (value == "right" || value == "no")
            p.drivingSide = TCompileParameters::KDrivingSideRight;
        else if (value == "auto")
            p.drivingSide = TCompileParameters::KDrivingSideAuto;
        else if (name == "drivingside")
            IllegalValue(utf8, "drivingside", "'auto, 'left' (or 'yes') and 'right' (or 'no')");
        else
            IllegalValue(utf8, "driveonleft", "'auto, 'yes' (or 'left') and 'no' (or 'right')");
        p.drivingSideKnown = true;
    }
    else if (name == "extent")
        p.FirstOutputWithoutExtent().extent = ParseExtent(value);
    else if (name == "graticule")
        ParseIntervals(value, true);
    else if (name == "grid")
        ParseIntervals(value, false);
    else if (name == "hublabels")
    {
        if (YesNo(value, "hublabels"))
            p.hubLabels = true;
    }
    else if (name == "imageprojection")
    {
        // Negative numbers are refused before the cast, which would turn -1 into the code
        // 4294967295. A text without digits reads as 0 and is left to the table lookup.
        int32_t code = LeadingInteger(value);
        if (code < 0 || !FindEpsgDefinition(uint32_t(code)))
            Logger.Error(KErrorInvalidArgument, "unknown EPSG code %d", code);
        p.imageEpsgCode = uint32_t(code);
    }
    else if (name == "interval")
    {
        // The interval shares `compression` with the flags of the 'compress' option. The old
        // interval is masked out before the new one is put in, and the flags stay, so the two
        // options may come in either order.
        int32_t interval = LeadingInteger(value);
        if (interval < 1 || interval > 65535)
            IllegalValue(utf8, "interval", "1...65535");
        p.compression = (p.compression & ~TCompileParameters::KIntervalMask) | uint32_t(interval);
    }
    else if (name == "largefile")
    {
        // The word 'no' is checked but changes nothing, so it leaves the wide positions that
        // 'world=yes' asks for.
        if (YesNo(value, "largefile"))
            p.positionWidth = 5;
    }
    else if (name == "layer")
    {
        m_layer = value;
        m_inputsAtLayer = p.inputs.size();
    }
    else if (name == "locale")
        p.locale = utf8;
    else if (name == "location")
        ParseLocation(value);
    else if (name == "log")
        ParseLog(value);
    else if (name == "lowres")
    {
        // The number serves only for the range check; what is stored is the text of the value.
        int32_t resolution = LeadingInteger(value);
        if (resolution < 1 || resolution > 4096)
            IllegalValue(utf8, "lowres", "1...4096");
        p.coordinateResolution = value;
    }
    else if (name == "lowreslayers")
        ParseLowResolutionLayers(value);
    else if (name == "margin")
        m_margin = value.ToDouble();
    else if (name == "mastermap")
        ParseMasterMap(value);
    else if (name == "name")
    {
        // Underscores stand for spaces, so a name needs no quoting in a shell: "North_Sea" becomes
        // "North Sea". The replacement works in place because the length does not change.
        p.mapName = value;
        char16_t* units = p.mapName.WritableText();
        std::replace(units, units + p.mapName.Length(), u'_', u' ');
    }
    else if (name == "output")
        p.FirstUnnamedOutput().name = value;
    else if (name == "project")
        ParseProject(value);
    else if (name == "res")
    {
        // Accepts 0, 5 and 6. Unlike most range checks here, a wrong value throws a result code
        // without logging a message first.
        int32_t resolution = LeadingInteger(value);
        if (resolution != 0 && resolution != 5 && resolution != 6)
            throw TResult(KErrorInvalidArgument);
        p.outputResolution = uint32_t(resolution);
    }
    else if (name == "route")
        ParseRoute(value);
    else if (name == "routelayers")
    {
        // Naming route layers asks for a route table by itself, of the A* kind, unless an earlier
        // option has chosen one. A later 'route' option still replaces that choice, 'route=no'
        // included.
        p.routeLayers = value;
        if (p.routeTableKind == TCompileParameters::KRouteNone)
            p.routeTableKind = TCompileParameters::KRouteAStar;
    }
    else if (name == "routeprofile")
    {
        ParseRouteProfiles(value);
        m_routeProfilesGiven = true;
    }
    else if (name == "setaddresslayers")
        p.addressLayers = value;
    else if (name == "split")
    {
        // A value without digits reads as 0 and is refused by the same test as 0 and 1.
        int32_t split = LeadingInteger(value);
        if (split < 2)
            IllegalValue(utf8, "split", "2 upwards");
        p.split = split;
    }
    else if (name == "sun")
        ParseSun(value);
    else if (name == "terrain")
    {
        m_inputsAtTerrain = p.inputs.size();
        if (value == "height")
            m_terrainKind = TCompileParameters::KTerrainHeight;
        else if (value == "height-feet")
            m_terrainKind = TCompileParameters::KTerrainHeightFeet;
        else if (value == "height-metres")
            m_terrainKind = TCompileParameters::KTerrainHeightMetres;
        else if (value == "shadow")
            m_terrainKind = TCompileParameters::KTerrainShadow;
        else if (value == "height-shadow")
            m_terrainKind = TCompileParameters::KTerrainHeightShadow;
        else
            IllegalValue(utf8, "terrain", "'height-feet', 'height-metres', 'shadow', and 'height-shadow'");
    }
    else if (name == "textindex")
    {
        if (value == "yes")
            p.textIndexMode = TCompileParameters::KTextIndexAttributes;
        else if (value == "full")
            p.textIndexMode = TCompileParameters::KTextIndexFull;
        else if (value == "no")
            p.textIndexMode = TCompileParameters::KTextIndexNone;
        else
            IllegalValue(utf8, "textindex", "'yes', 'no' and 'full'");
    }
    else if (name == "tilelist")
        ParseTileList(value);
    else if (name == "transliterate")
    {
        // Any word other than 'yes' and 'no' is a locale and switches transliteration on as well:
        // 'transliterate=ru' sets the locale to "ru". A later 'locale' option changes the locale
        // and leaves transliteration on.
        if (value == "yes")
            p.transliterate = true;
        else if (value == "no")
            p.transliterate = false;
        else
        {
            p.locale = utf8;
            p.transliterate = true;
        }
    }
    else if (name == "urbanareas")
        p.urbanAreas = YesNo(value, "urbanareas");
    else if (name == "v")
        ParseVersion(value);
    else if (name == "world")
    {
        // A world map also gets 5-byte file positions, which Finish refuses together with version
        // 4.
        if (value == "yes")
        {
            p.world = true;
            p.positionWidth = 5;
        }
    }
    else
    {
        Logger.Notice("invalid command line option '%s'", name.ToUtf8().c_str());
        throw TResult(KErrorInvalidArgument);
    }
}

// Reads numbers separated by commas, each with an optional one-letter unit, and stores them in
// degrees for a graticule or in kilometres for a grid. A graticule of "30m,1d" gives 0.5 and 1,
// and a grid of "500m,10" gives 0.5 and 10. The new intervals are added to those of earlier
// options.
void TCommandLineParser::ParseIntervals(const CString& value, bool graticule)
{
    std::string text = value.ToUtf8();
    const char* p = text.c_str();
    const char* end = p + text.size();
    while (p < end)
    {
        const char* after = p;
        double number = ParseDouble(p, size_t(end - p), &after);
        // Without a number here ParseDouble leaves `after` where it was. The loop has to end then,
        // as p would not move on, and the intervals read so far stay.
        if (after == p)
            break;
        p = after;
        if (p < end && *p != ',')
        {
            // The letter 'm' means minutes in a graticule but metres in a grid, hence the tests of
            // both the kind and the letter. The base unit, 'd' or 'k', passes the last test and
            // leaves the number as it is.
            char unit = *p++;
            if (graticule && unit == 'm')
                number /= 60;
            else if (graticule && unit == 's')
                number /= 3600;
            else if (!graticule && unit == 'm')
                number /= 1000;
            else if (unit != (graticule ? 'd' : 'k'))
            {
                if (graticule)
                    Logger.Error("illegal graticule unit '%c': legal units are 'd' (degree), 'm' (minute) and 's' "
                                 "(second); 'd' may be omitted",
                                 unit);
                Logger.Error("illegal grid unit '%c': legal units are 'k' (kilometre) and 'm' (metre); 'k' may be "
                             "omitted",
                             unit);
            }
        }
        if (graticule)
        {
            // The range is checked after the conversion, so it applies to degrees: "1s" is about
            // 0.00028 and passes, "0.1s" is about 0.00003 and does not. Written as a negated
            // range, the test also refuses a value that is not a number.
            if (!(number >= 0.0001 && number <= 180))
                Logger.Error("illegal graticule interval '%g' degrees; values must be in the range 0.0001 ... 180 "
                             "degrees",
                             number);
            m_parameters.graticuleIntervals.push_back(number);
        }
        else
        {
            if (!(number >= 0.0001 && number <= 10000))
                Logger.Error("illegal grid interval '%g' km; values must be in the range 0.0001 ... 10,000 km",
                             number);
            m_parameters.gridIntervals.push_back(number);
        }
        // A run of commas counts as one separator. After a unit letter the comma may be missing
        // altogether: "10k5k" reads as 10 and 5.
        while (p < end && *p == ',')
            p++;
    }
}

// Keeps the four numbers as they are and also makes them the extent of the first output, unless
// that output has one already.
void TCommandLineParser::ParseLocation(const CString& value)
{
    TCompileParameters& p = m_parameters;
    std::string text = value.ToUtf8();
    double lon = 0, lat = 0, width = 0, height = 0;
    // The count of converted values is compared rather than tested for failure, since sscanf
    // returns a lower count when the text stops early and a negative one when it is empty.
    if (std::sscanf(text.c_str(), "%lf,%lf,%lf,%lf", &lon, &lat, &width, &height) < 4)
        Logger.Error("the 'location' command-line option must be followed by 4 comma-separated values: "
                     "lon,lat,width(km),height(km)");
    // The comparisons are negated so that "nan", which sscanf accepts as a number, fails them too.
    if (!(lon >= -180 && lon <= 180) || !(lat >= -90 && lat <= 90) || !(width > 0) || !(height > 0))
        Logger.Error("illegal value for lon,lat,width or height in the 'location' command-line option");
    p.locationLongitude = lon;
    p.locationLatitude = lat;
    p.locationWidth = width;
    p.locationHeight = height;

    TOutputFileSpec& first = p.outputs.front();
    if (first.extent.IsEmpty())
    {
        // Width and height are map kilometres of a spherical Mercator with whole-metre units.
        TProjectionParam param;
        param.precision = TCoordPrecision{5, 0};
        param.centralLongitude = 0;
        std::unique_ptr<CProjection> mercator = CreateMercatorProjection(param);
        first.extent = LocationExtent(*mercator, LocationMapRect(*mercator, lon, lat, width, height));
    }
}

// The value is a level, then optionally 't' for time stamps, then optionally their format.
// "3t%H:%M" sets level 3, turns time stamps on and uses "%H:%M".
void TCommandLineParser::ParseLog(const CString& value)
{
    size_t consumed = 0;
    int32_t level = LeadingInteger(value, &consumed);
    // A lone '-' may count as consumed although no digit follows it, so it is ruled out
    // separately; otherwise it would pass as level 0.
    bool digits = consumed > 0 && !(consumed == 1 && value[0] == u'-');
    if (!digits || level < 0 || level > 7)
        IllegalValue(value.ToUtf8(), "log", "0...7{t{time format}}");
    Logger.SetMaxLevel(level);
    if (consumed < value.Length() && value[consumed] == u't')
    {
        Logger.SetTimeStamp(true);
        // A rest of fewer than two characters, as in "3tx", leaves the time format as it was.
        if (value.Length() - consumed - 1 >= 2)
            Logger.SetTimeFormat(TText(value.Text() + consumed + 1, value.Length() - consumed - 1).ToUtf8());
    }
}

void TCommandLineParser::ParseLowResolutionLayers(const CString& value)
{
    std::vector<int32_t>& levels = m_parameters.lowResolutionLevels;
    if (value == "yes")
    {
        levels = {64, 128, 256, 512, 1024, 2048, 4096};
        return;
    }
    // Cleared before reading, so a repeated option replaces the earlier list, and 'no' simply
    // stops here with none.
    levels.clear();
    if (value == "no")
        return;

    bool invalid = false;
    TTextTokenizer tokenizer(value, u",");
    // Each level is inserted at its sorted place, so the list is ascending whatever order it is
    // typed in: "512,64" gives 64, 512. A level given twice is kept twice. The loop ends at the
    // first empty item or the first invalid one.
    for (TText item = tokenizer.Next(); !item.IsEmpty() && !invalid; item = tokenizer.Next())
    {
        size_t consumed = 0;
        int32_t level = item.ToInt32(10, &consumed);
        // The whole item has to be a number, so "64x" is refused rather than read as 64.
        if (consumed != item.Length() || level <= 0)
            invalid = true;
        else
            levels.insert(std::lower_bound(levels.begin(), levels.end(), level), level);
    }
    if (invalid)
        Logger.Error("illegal value '%s' for the 'lowreslayers' command-line option; legal values are 'yes', "
                     "'no'\n\tor a comma-separated list of resolutions",
                     value.ToUtf8().c_str());
    if (levels.size() > KMaxLowResolutionLevels)
        Logger.Error("illegal value '%s' for the 'lowreslayers' command-line option; no more than %d resolutions "
                     "may be given",
                     value.ToUtf8().c_str(), int(KMaxLowResolutionLevels));
}

void TCommandLineParser::ParseMasterMap(const CString& value)
{
    TCompileParameters& p = m_parameters;
    // The record is added before the folder is checked, which does no harm because both failures
    // below end the parsing. The reference is valid only while nothing else is added to the
    // inputs.
    TInputFileSpec& input = p.inputs.emplace_back();
    input.name = value;
    input.terrainKind = m_terrainKind;
    input.inputKind = TInputFileSpec::KMasterMapFolder;
    input.rules = p.ruleSets->FindRulesForFile(CString("ordnance_survey_mastermap"));

    std::string path = value.ToUtf8();
    Platform::TFileKind kind;
    std::string error;
    if (!Platform::QueryFileKind(path, kind, error))
        Logger.Error(KErrorIo, "cannot get the status of '%s': %s", path.c_str(), error.c_str());
    if (kind != Platform::TFileKind::Directory)
        Logger.Error("'%s' is not a directory", path.c_str());
}

// A value starting with a digit is an EPSG code and is replaced at once by its parameter text, as
// if that had been given with '+' arguments. Any other value is kept as a projection name, which
// is not checked here.
void TCommandLineParser::ParseProject(const CString& value)
{
    TCompileParameters& p = m_parameters;
    // The parameters are also filled by an earlier 'project' option with an EPSG code, so a second
    // 'project' after such a one ends here as well.
    if (!p.projectionParameters.IsEmpty())
        Logger.Error(KErrorInvalidArgument, "the 'project' option, and proj4 parameters starting with +, cannot both "
                                            "be used; choose one or the other");
    m_projectGiven = true;
    if (!value.IsEmpty() && value[0] >= u'0' && value[0] <= u'9')
    {
        uint32_t code = value.ToUint32();
        std::optional<std::string> definition = FindEpsgDefinition(code);
        if (!definition)
            Logger.Error(KErrorInvalidArgument, "unknown EPSG code %d", int32_t(code));
        p.projectionParameters = CString(*definition);
    }
    else
        p.projectionName = value;
}

// Sets the kind of table and, for the tiled forms, the tiled kind and the tile size. The last
// 'route' option given decides.
void TCommandLineParser::ParseRoute(const CString& value)
{
    TCompileParameters& p = m_parameters;
    // Reset first, so that 'route=c' after 'route=ct4' does not stay tiled.
    p.tiledRouteKind = TCompileParameters::KRouteNone;
    // Only the first two letters are compared, as a tile size may follow them. The other values do
    // not start with "ct" or "tt", so the order of the branches does not matter.
    bool tiledCh = value.Length() >= 2 && value[0] == u'c' && value[1] == u't';
    bool tiledTech = value.Length() >= 2 && value[0] == u't' && value[1] == u't';
    if (value == "yes" || value == "a")
        p.routeTableKind = TCompileParameters::KRouteAStar;
    else if (value == "c" || value == "ch")
        p.routeTableKind = TCompileParameters::KRouteContractionHierarchy;
    else if (value == "cs")
        p.routeTableKind = TCompileParameters::KRouteContractionHierarchyStandAlone;
    else if (tiledCh || tiledTech)
    {
        uint32_t size = 1;
        if (value.Length() > 2)
        {
            // "ct4" gives size 4, and "ct" alone keeps size 1. A rest without digits, as in "ctx",
            // reads as 0 and is refused with the other sizes.
            int32_t n = TText(value.Text() + 2, value.Length() - 2).ToInt32();
            if (n != 1 && n != 2 && n != 4 && n != 8 && n != 16)
            {
                if (tiledCh)
                    Logger.Error("illegal value '%s' for the 'route=ct{N}' command-line option; legal values are: "
                                 "'ct', 'ct1', 'ct2', 'ct4', 'ct8', and 'ct16'",
                                 value.ToUtf8().c_str());
                Logger.Error("illegal value '%s' for the 'route=tt{N}' command-line option; legal values are: 'tt', "
                             "'tt1', 'tt2', 'tt4', 'tt8', and 'tt16'",
                             value.ToUtf8().c_str());
            }
            size = uint32_t(n);
        }
        // Each tiled form is built on an untiled kind: 'ct' sets the same table kind as 'cs', and
        // 'tt' the same as 'tech'. Code that looks only at routeTableKind therefore sees the tiled
        // forms too.
        p.routeTableKind = tiledCh ? TCompileParameters::KRouteContractionHierarchyStandAlone
                                   : TCompileParameters::KRouteTurnExpandedContractionHierarchy;
        p.tiledRouteKind = tiledCh ? TCompileParameters::KRouteTiledContractionHierarchy
                                   : TCompileParameters::KRouteTiledTurnExpandedContractionHierarchy;
        p.tileSize = size;
    }
    else if (value == "t")
        p.routeTableKind = TCompileParameters::KRouteTurnExpanded;
    else if (value == "tc")
        p.routeTableKind = TCompileParameters::KRouteTurnExpandedCompact;
    else if (value == "tech")
        p.routeTableKind = TCompileParameters::KRouteTurnExpandedContractionHierarchy;
    else if (value == "no")
        p.routeTableKind = TCompileParameters::KRouteNone;
    else
        Logger.Error("illegal value '%s' for the 'route' command-line option; legal values are: 'a', 'c', 'ch', 'cs', "
                     "'ct{N}', 't', 'tc', 'tech', 'tt{N}', 'yes' and 'no'",
                     value.ToUtf8().c_str());
}

// Items are the four known words or else names of profile files, read at once. The list replaces
// all earlier profiles, and it ends at the first empty item.
void TCommandLineParser::ParseRouteProfiles(const CString& value)
{
    TCompileParameters& p = m_parameters;
    p.routeProfiles.clear();
    TTextTokenizer tokenizer(value, u",");
    for (TText item = tokenizer.Next(); !item.IsEmpty(); item = tokenizer.Next())
    {
        if (item == "car")
            p.routeProfiles.emplace_back(TRouteProfile::KCar);
        else if (item == "walk")
            p.routeProfiles.emplace_back(TRouteProfile::KWalk);
        else if (item == "bike")
            p.routeProfiles.emplace_back(TRouteProfile::KBicycle);
        else if (item == "hike")
            p.routeProfiles.emplace_back(TRouteProfile::KHike);
        else
        {
            std::string fileName = item.ToUtf8();
            std::unique_ptr<CFileInputStream> stream = MakeFileInputStream(fileName, 65536, 32);
            TRouteProfile profile;
            if (const TResult result = ReadRouteProfile(profile, *stream))
                Logger.Error(result.Code(), "can't read route profile from file '%s'", fileName.c_str());
            p.routeProfiles.push_back(profile);
            // Remembered so that CheckOutputsReplaceNoSource can refuse an output that would
            // overwrite this profile file.
            p.readFiles.emplace_back(item);
        }
    }
}

// The second and third numbers may be left out. sscanf writes only the values it finds, so "180"
// changes the direction and leaves the height and the multiplier at their earlier values. The
// check covers all three, whether new or kept.
void TCommandLineParser::ParseSun(const CString& value)
{
    TCompileParameters& p = m_parameters;
    std::string text = value.ToUtf8();
    std::sscanf(text.c_str(), "%lf,%lf,%lf", &p.sunDirection, &p.sunHeight, &p.heightMultiplier);
    if (!(p.sunDirection >= 0 && p.sunDirection <= 360) || !(p.sunHeight >= 0 && p.sunHeight <= 90) ||
        !(p.heightMultiplier > 0))
        IllegalValue(text, "sun", "0...360{,0...90{,0...}}");
}

// The value is a zoom level, a layer and a label: "12,places,ref" sets zoom 12, layer "places" and
// label "ref". A layer or label that is empty or left out keeps its earlier value.
void TCommandLineParser::ParseTileList(const CString& value)
{
    TCompileParameters& p = m_parameters;
    p.tileListZoom = LeadingInteger(value);
    TTextTokenizer tokenizer(value, u",", nullptr, true);
    // Skips the zoom, which has already been read from the start of the whole value.
    tokenizer.Next();
    CString layer = tokenizer.Next();
    CString label = tokenizer.Next();
    if (!layer.IsEmpty())
        p.tileListLayer = layer;
    if (!label.IsEmpty())
        p.tileListLabel = label;
}

void TCommandLineParser::ParseVersion(const CString& value)
{
    TCompileParameters& p = m_parameters;
    // Input records point into the rule sets that a new version replaces.
    if (!p.inputs.empty())
        Logger.Error("the 'v' command-line option must come before any input files");
    // A bare major number stands for one fixed minor version: 4 means 4.2, 5 means 5.1, 6 means
    // 6.0 and 7 means 7.0. An unknown value is no error here but falls back to 7.1 with a warning.
    if (value == "4")
        p.majorVersion = 4, p.minorVersion = 2;
    else if (value == "5")
        p.majorVersion = 5, p.minorVersion = 1;
    else if (value == "6")
        p.majorVersion = 6, p.minorVersion = 0;
    else if (value == "7" || value == "7.0")
        p.majorVersion = 7, p.minorVersion = 0;
    else if (value == "7.1")
        p.majorVersion = 7, p.minorVersion = 1;
    else
    {
        Logger.Warning("illegal value '%s' for the 'v' command-line option; legal values are 4, 5, 6, 7 and 7.1; "
                       "assuming 7.1",
                       value.ToUtf8().c_str());
        p.majorVersion = 7, p.minorVersion = 1;
    }
    // Has to follow the assignments above, so that the sets are installed with the new version
    // already in the parameters.
    p.InstallStandardRuleSet();
}

// Widens each extent by the margin on all four sides, or narrows it when the margin is negative.
// Outputs without an extent are passed over.
void TCommandLineParser::ApplyMargin()
{
    const double units = KExtentUnitsPerDegree;
    for (TOutputFileSpec& output : m_parameters.outputs)
    {
        TRect& e = output.extent;
        if (e.IsEmpty())
            continue;
        double south = e.minY / units;
        double north = e.maxY / units;
        double latitudeMargin = m_margin / KKilometresPerDegree;
        // A degree of longitude gets shorter away from the equator, so the margin is worked out at
        // both the south and the north edge and the larger one taken. For 10 km with edges at 0
        // and 60 degrees these are about 0.09 and 0.18, and 0.18 is used, which gives at least 10
        // km everywhere in between.
        double longitudeMargin = std::max(m_margin / (std::cos(south * std::numbers::pi / 180) * KKilometresPerDegree),
                                          m_margin / (std::cos(north * std::numbers::pi / 180) * KKilometresPerDegree));
        latitudeMargin = std::round(latitudeMargin * units) / units;
        longitudeMargin = std::round(longitudeMargin * units) / units;

        // Near the poles the longitude margin grows without bound: the widened extent is
        // kept within the world, a full circle of longitude at most and the poles.
        double west = e.minX / units - longitudeMargin;
        double east = e.maxX / units + longitudeMargin;
        south = std::max(south - latitudeMargin, -90.0);
        north = std::min(north + latitudeMargin, 90.0);
        // The negated comparison also catches a width that is not a number. Both limits are
        // replaced together, so the extent becomes the full circle and not a part of it.
        if (!(east - west < 360) || !std::isfinite(west) || !std::isfinite(east))
        {
            west = -180;
            east = 180;
        }
        else if (west < -180)
        {
            // An extent pushed over the 180th meridian is moved a full turn east, so its west edge
            // is in range and east stays greater than west: -181 to 10 becomes 179 to 370. This is
            // why east may go up to 540 below.
            west += 360;
            east += 360;
        }
        west = std::clamp(west, -180.0, 180.0);
        east = std::clamp(east, -180.0, 540.0);
        south = std::clamp(south, -90.0, 90.0);
        north = std::clamp(north, -90.0, 90.0);
        // A negative margin that takes more than the extent leaves none, which would
        // otherwise make a map of everything read.
        if (!(west < east && south < north))
            Logger.Error("the margin of %g km leaves nothing of the extent %g,%g,%g,%g", m_margin, e.minX / units,
                         e.minY / units, e.maxX / units, e.maxY / units);
        // The extent is overwritten only now, because the message above still prints the one that
        // was given.
        e = TRect(int32_t(std::round(west * units)), int32_t(std::round(south * units)),
                  int32_t(std::round(east * units)), int32_t(std::round(north * units)));
    }
}

// A map is put in place by renaming it over its name, so an output named like an input (or
// a rules or profile file) would replace the data it was made from.
void TCommandLineParser::CheckOutputsReplaceNoSource() const
{
    // Needs the final output names, so Finish calls this after it has derived a missing name and
    // added the extension.
    const TCompileParameters& p = m_parameters;
    for (const TOutputFileSpec& output : p.outputs)
    {
        const std::string outputName = output.name.ToUtf8();
        // A folder cannot take the map: found now, not once the map has been made. A name
        // ending in a separator has only the extension added to it as its file name.
        Platform::TFileKind kind = Platform::TFileKind::Missing;
        // The text is not reported: an output that cannot be queried, such as one that does not
        // exist yet, simply does not count as a folder here.
        std::string error;
        const TText leaf = FileNamePart(output.name);
        const bool folderName = leaf.IsEmpty() || leaf == FileExtension(output.name);
        if (folderName ||
            (Platform::QueryFileKind(outputName, kind, error) && kind == Platform::TFileKind::Directory))
            Logger.Error("the output '%s' names a folder; give the map a file name", outputName.c_str());
        // Standard input names such as "-.osm" are passed over, as there is no file behind them
        // that the map could replace.
        auto isOutput = [&](const CString& source) {
            return !(source.Length() >= 2 && source[0] == u'-' && source[1] == u'.') &&
                   Platform::IsSameFile(outputName, source.ToUtf8());
        };
        for (const TInputFileSpec& input : p.inputs)
            if (isOutput(input.name))
                Logger.Error("the output file '%s' is the input file '%s'; give the map another name",
                             outputName.c_str(), input.name.ToUtf8().c_str());
        for (const CString& source : p.readFiles)
            if (isOutput(source))
                Logger.Error("the output file '%s' is the file '%s' read by the command line; give the map "
                             "another name",
                             outputName.c_str(), source.ToUtf8().c_str());
    }
}

void TCommandLineParser::WarnOfOptionsWithoutEffect() const
{
    // Runs after all arguments are read, because an option may come before the one it depends on:
    // 'routeprofile=bike' followed by 'route=c' is in order.
    const TCompileParameters& p = m_parameters;
    const int32_t kind = p.routeTableKind;
    if (p.hubLabels && kind != TCompileParameters::KRouteTurnExpandedContractionHierarchy)
        Logger.Warning("the option 'hublabels=yes' has no effect: hub labels are made only with 'route=tech'");
    // The tiled forms need no test of their own, since ParseRoute gives them table kinds that are
    // in this list.
    const bool storesProfiles = kind == TCompileParameters::KRouteContractionHierarchy ||
                                kind == TCompileParameters::KRouteContractionHierarchyStandAlone ||
                                kind == TCompileParameters::KRouteTurnExpandedContractionHierarchy;
    if (m_routeProfilesGiven && !storesProfiles)
        Logger.Warning("the option 'routeprofile' has no effect: only the contraction hierarchies of 'route=c', "
                       "'cs', 'ct{N}', 'tech' and 'tt{N}' are made for profiles");
    // Both apply to the inputs named after them.
    if (m_inputsAtTerrain == p.inputs.size())
        Logger.Warning("the option 'terrain' comes after the last input and has no effect; give it before the "
                       "height data it is for");
    // Equal counts mean that no input was added after the option. With two inputs, then 'layer',
    // both are 2 and the warning appears; a third input makes it 3 against 2.
    if (m_inputsAtLayer == p.inputs.size())
        Logger.Warning("the option 'layer' comes after the last input and has no effect; give it before the "
                       "inputs it is for");
}

// Does the steps that need the complete command line. Their order matters: the output name has to
// be settled before it is compared with the sources, and there must be an input before a name can
// be taken from it.
void TCommandLineParser::Finish(bool anyArguments)
{
    TCompileParameters& p = m_parameters;
    if (anyArguments && m_margin != 0)
        ApplyMargin();

    if (p.inputs.empty())
        Logger.Error("No input files. At least one input file is needed. Type 'Skelbor -h' for help.");

    // The test goes by the file name alone, whatever the folder. With such an input the coastline
    // rules are not read.
    bool landPolygons = std::any_of(p.inputs.begin(), p.inputs.end(), [](const TInputFileSpec& input) {
        return FileNamePart(input.name) == "land_polygons.shp";
    });
    if (!landPolygons)
        ReadImportRulesFile(*p.ruleSets, "coastlines.skelbor", TRect(), true);

    // The list of outputs has to hold an entry from the start, even when no 'output' option was
    // given; ParseLocation relies on this too.
    TOutputFileSpec& first = p.outputs.front();
    if (first.name.IsEmpty())
    {
        if (m_firstInputName.IsEmpty())
            m_firstInputName = p.inputs.front().name;
        // Standard input has no name to derive the map's from, so the map is called "map", and
        // "map.qvf1" once the extension is added.
        if (m_firstInputName.Length() >= 2 && m_firstInputName[0] == u'-' && m_firstInputName[1] == u'.')
            m_firstInputName = CString("map");
        first.name = m_firstInputName;
        // "berlin.osm.pbf", "berlin.osm.gz" and "berlin.osm.bz2" are named as "berlin.osm".
        const TOsmInputKind kind = OsmInputKindOf(first.name);
        // Takes off the outer extension only if the name left is that of an OSM XML file, and the
        // line after the block then removes ".osm". So "data/berlin.osm.pbf" ends as
        // "data/berlin.qvf1", while "roads.pbf" loses just its ".pbf".
        if (kind == TOsmInputKind::Pbf || kind == TOsmInputKind::XmlGzip || kind == TOsmInputKind::XmlBzip2)
        {
            CString inner(first.name);
            inner.SetLength(inner.Length() - FileExtension(inner).Length());
            if (OsmInputKindOf(inner) == TOsmInputKind::Xml)
                first.name = inner;
        }
        first.name.SetLength(first.name.Length() - FileExtension(first.name).Length());
    }
    // Applies to names given with 'output' as well: "berlin" becomes "berlin.qvf1", and a name
    // with any extension of its own is left alone.
    if (FileExtension(first.name).IsEmpty())
        first.name.AppendUtf8(".qvf1");

    // Looking at the last entry is enough as long as names and extents are each handed out in
    // order, so that a gap can only be at the end. A single output may go without an extent.
    if (p.outputs.size() > 1)
    {
        const TOutputFileSpec& last = p.outputs.back();
        if (last.extent.IsEmpty())
            Logger.Error("more output files than extents");
        if (last.name.IsEmpty())
            Logger.Error("more extents than output files");
    }

    CheckOutputsReplaceNoSource();
    WarnOfOptionsWithoutEffect();

    // Version 4 files have no room for 5-byte file positions.
    if (p.positionWidth > 4 && p.majorVersion < 5)
        Logger.Error("large files ('largefile=yes' or 'world=yes') cannot be written in QVF1 version 4; use 'v=5' "
                     "or later");
}

} // namespace

// The parser lives only for this call, and the results stay in `parameters`. When an option
// throws, they hold what the arguments before it have set.
void ParseCommandLine(int argc, const char* const* argv, TCompileParameters& parameters,
                      const TProjectionNameTable& projectionTable)
{
    TCommandLineParser parser(parameters, projectionTable);
    parser.Parse(argc, argv);
}

} // namespace Galdrimon
