// The structure of a style sheet: root attributes, layers, groups, conditions, tests,
// definitions, macros, paint servers and icons from SVG. The drawing elements are read in
// StyleSheetElements.cpp.
#include "draw/StyleSheetHandler.h"

#include "base/DataInputStream.h"
#include "base/ExpressionParser.h"
#include "base/MemoryStream.h"
#include "graphics/BitmapIcon.h"

#include <cmath>
#include <numbers>

namespace Galdrimon
{

namespace
{

// An attribute's value by name, or null.
const TText* FindAttribute(const Sax::MAttributes& attributes, const char* name, TText& value)
{
    for (int i = 0; i < attributes.Count(); i++)
        if (attributes.QualifiedName(i) == name)
        {
            // The pointer returned refers to the caller's own variable. Without a match that
            // variable keeps what it held, so a caller may skip the null test if an empty text
            // serves it, as StartMacro does for ref.
            value = attributes.Value(i);
            return &value;
        }
    return nullptr;
}

// The scale a sheet is compiled at: the override, or the map's scale denominator.
double CompiledScale(const TStyleSheetHandlerContext& context)
{
    // A styleScale of 0 means that no override was given.
    return context.styleScale != 0 ? context.styleScale : context.map.ScaleDenominator();
}

} // namespace

// Replays the text of one macro definition into the style-sheet handler: the definition's
// own start tag is swallowed, every later element goes through the handler's rules. While
// it runs the handler reads the expanded buffer instead of the sheet; the destructor puts
// the sheet back and restores its position, after an error as well.
class CStyleSheetHandler::CMacroInterpreter : public Sax::TDefaultHandler
{
public:
    // Reader, stream and position are remembered before the handler is switched over. The buffer
    // is set up on the characters of text, so text must stay alive and unchanged while the
    // interpreter runs; ExpandMacro declares it first for that reason.
    CMacroInterpreter(CStyleSheetHandler& handler, const std::string& text) :
        m_handler(handler), m_buffer(text.data(), int64_t(text.size())), m_previousReader(handler.m_reader),
        m_previousStream(handler.m_stream), m_position(handler.m_stream->Position())
    {
        m_reader.SetContentHandler(this);
        m_handler.m_reader = &m_reader;
        m_handler.m_stream = &m_buffer;
    }
    ~CMacroInterpreter() override
    {
        m_handler.m_reader = m_previousReader;
        m_handler.m_stream = m_previousStream;
        // The seek can fail, and an exception must not leave a destructor that may be running
        // because of another one, so the error is dropped here.
        CatchResult([&] { m_previousStream->Seek(m_position); });
    }
    void Run() { m_reader.Parse(m_buffer); }

    void StartElement(const TText& uri, const TText& localName, const TText& qualifiedName,
                      const Sax::MAttributes& attributes) override
    {
        if (!m_started)
        {
            // The first start tag is the macro element of the definition itself. Passed on, it
            // would reach StartMacro and be taken for a call or a new definition.
            m_started = true;
            return;
        }
        m_handler.StartElement(uri, localName, qualifiedName, attributes);
    }
    void EndElement(const TText& uri, const TText& localName, const TText& qualifiedName) override
    {
        // The closing macro tag is passed on too. With m_macroDepth at 0 the handler has no branch
        // for that name, so at most it drops an icon target that is still waiting for its svg.
        m_handler.EndElement(uri, localName, qualifiedName);
    }

private:
    CStyleSheetHandler& m_handler;
    Sax::CXmlReader m_reader;
    TMemoryInputStream m_buffer;
    // In a nested expansion these are the reader and buffer of the outer expansion, not the
    // sheet's, so unwinding goes back one step at a time.
    Sax::CXmlReader* m_previousReader;
    MInputStream* m_previousStream;
    int64_t m_position;
    bool m_started = false;
};

// The scale is fixed here for the whole sheet; TestScale and the interpolated lengths in Convert
// both use it. When validating, m_skipping is off and branches whose test fails are read as well.
// The handler keeps pointers to the context's reader and stream, which must outlive it.
CStyleSheetHandler::CStyleSheetHandler(const TStyleSheetHandlerContext& context) :
    m_context(context), m_style(context.style), m_reader(&context.reader), m_stream(&context.stream),
    m_scale(CompiledScale(context)),
    m_pixelsPerMetre(context.map.Transform().PixelsPerUnit()), m_skipping(!context.validation)
{
    // These are the shared settings for lengths; methods that need limits change a copy. The
    // copies also point back to this handler through unitConverter, which is how sheet units reach
    // Convert. With 0.75 points per pixel, for example, pixelsPerPoint becomes 1.333.
    m_dimension.unitsAllowed = true;
    m_dimension.severalValues = false;
    m_dimension.percentagesAllowed = false;
    m_dimension.pixelsPerPoint = 1 / context.map.PointsPerPixel();
    m_dimension.unitConverter = this;
}

CStyleSheetHandler::~CStyleSheetHandler() = default;

void CStyleSheetHandler::Invalid()
{
    // Callers count on this not returning: CurrentStyle, for one, dereferences m_current right
    // after the check.
    throw TResult(KErrorXmlBase);
}

void CStyleSheetHandler::StartElement(const TText&, const TText&, const TText& name,
                                      const Sax::MAttributes& attributes)
{
    // Gatekeeping: the text of macro definitions, the inside of an icon's svg and skipped
    // branches are not read.
    if (m_macroDepth > 0)
        return;
    if (m_iconTarget && m_iconTarget->depth > 0)
    {
        // Nested svg elements are counted so that the end tag of an inner one does not finish the
        // icon. Everything else in there is left for the icon to read from the stream later.
        if (name == "svg")
            m_iconTarget->depth++;
        return;
    }
    if (m_skipDepth > 0)
    {
        // Tests inside a skipped branch are counted, not evaluated. An if within a skipped if
        // takes the depth from 1 to 2, its end tag back to 1, and only the outer end tag reaches 0
        // and resumes reading.
        if (name == "if" || name == "scale" || name == "zoom")
            m_skipDepth++;
        return;
    }

    if (name == "GaldrimonStyleSheet")
        StartRoot(attributes);
    else if (name == "layer")
        StartLayer(attributes);
    else if (name == "layerGroup")
    {
        if (m_inGroup)
            Invalid();
        m_groupCounter++;
        m_inGroup = true;
    }
    else if (name == "condition")
        StartCondition(attributes);
    else if (name == "if" || name == "scale" || name == "zoom")
    {
        // A branch that is kept leaves m_skipDepth at 0, and its end tag then matches no branch in
        // EndElement. The test is evaluated even when nothing is to be skipped, so errors in the
        // expression still show up.
        const bool keep = name == "if" ? TestIf(attributes) : TestScale(attributes, name == "zoom");
        if (!keep && m_skipping)
            m_skipDepth = 1;
    }
    else if (name == "shape")
        StartShape(attributes);
    else if (name == "line")
        StartLine(attributes, false);
    else if (name == "highlight")
    {
        // The depth is raised after StartLine, so that call still sees the depth outside this
        // element.
        StartLine(attributes, true);
        m_highlightDepth++;
    }
    else if (name == "bridge")
        StartBridge(1, attributes);
    else if (name == "ramp")
        StartBridge(2, attributes);
    else if (name == "tunnel")
        StartTunnel(attributes);
    else if (name == "oneWayArrow" || name == "repeatedSymbol" || name == "startSymbol" || name == "endSymbol")
        StartSymbol(name, attributes);
    else if (name == "label")
        StartLabel(false, attributes);
    else if (name == "extraLabel")
        StartLabel(true, attributes);
    else if (name == "icon")
        StartIcon(attributes);
    else if (name == "svg")
        StartSvg(attributes);
    else if (name == "hachure")
        StartHachure(attributes);
    else if (name == "pattern")
        StartPattern(attributes);
    else if (name == "linearGradient")
        StartGradient(0, attributes);
    else if (name == "radialGradient")
        StartGradient(1, attributes);
    else if (name == "rampGradient")
        StartGradient(2, attributes);
    else if (name == "stop")
        StartStop(attributes);
    else if (name == "range")
        StartRange(attributes);
    else if (name == "defs")
        m_defsDepth++;
    else if (name == "def")
        StartDef(attributes);
    else if (name == "macro")
        StartMacro(attributes);
}

void CStyleSheetHandler::EndElement(const TText&, const TText&, const TText& name)
{
    if (m_macroDepth > 0)
    {
        if (name == "macro" && --m_macroDepth == 0)
            m_macros.back().end = m_reader->ByteIndex();
        return;
    }
    if (m_skipDepth > 0)
    {
        if (name == "if" || name == "scale" || name == "zoom")
            m_skipDepth--;
        return;
    }
    if (m_iconTarget)
    {
        if (m_iconTarget->depth > 0)
        {
            // The depth test comes first in this block, so the end tag of the outermost svg builds
            // the icon and returns; the icon's own end tag arrives later and goes on to EndIcon.
            if (name == "svg" && --m_iconTarget->depth == 0)
                EndSvg();
            return;
        }
        // A target no svg child took is dropped at the next end tag.
        m_iconTarget.reset();
    }

    if (name == "layer")
        EndLayer();
    else if (name == "layerGroup")
    {
        if (!m_inGroup)
            Invalid();
        m_inGroup = false;
    }
    else if (name == "labelLayer" || name == "stratum")
    {
        // The kind is set at the end tag because a layer enters the list in EndLayer. The layer
        // changed is the last one finished by then; with no finished layer the element has no
        // effect.
        if (!m_style.layers.empty())
            m_style.layers.back()->kind = name == "labelLayer" ? KStyleLayerLabels : KStyleLayerStratum;
    }
    else if (name == "condition")
        EndCondition();
    else if (name == "highlight")
    {
        if (m_highlightDepth > 0)
            m_highlightDepth--;
    }
    else if (name == "bridge" || name == "ramp")
        EndStructure(false);
    else if (name == "tunnel")
        EndStructure(true);
    else if (name == "icon")
        EndIcon();
    else if (name == "linearGradient" || name == "radialGradient" || name == "rampGradient")
        EndGradient();
    else if (name == "defs")
    {
        if (m_defsDepth > 0 && --m_defsDepth == 0)
            m_macroDepth = 0;
    }
}

// --- Root and layers ---

void CStyleSheetHandler::StartRoot(const Sax::MAttributes& attributes)
{
    // The default road flags are copied into a layer when it starts and the land layer's name is
    // compared when a layer ends, so these attributes must be read before the layers they concern.
    for (int i = 0; i < attributes.Count(); i++)
    {
        const TText key = attributes.QualifiedName(i);
        const TText value = attributes.Value(i);
        if (key == "border")
            m_style.border = Paint(value);
        else if (key == "background")
            m_style.background = Paint(value);
        else if (key == "landLayer")
            m_landLayer = value;
        else if (key == "labelFormat" || key == "labelAttrib")
            m_style.defaultLabelFormat = value;
        else if (key == "roadflags")
            m_style.defaultRoadFlags = Flags(value);
    }
}

void CStyleSheetHandler::StartLayer(const Sax::MAttributes& attributes)
{
    // m_layer is set from here until EndLayer, so a layer inside a layer is refused.
    if (m_layer)
        Invalid();
    m_layer = std::make_unique<CStyleLayer>();
    m_layer->roadFlags = m_style.defaultRoadFlags;
    m_current = &m_layer->baseStyle;
    m_top = 0;
    // The level for depth m_top lives in slot m_top + 1, so the layer itself uses slot 1 and a
    // condition opened at depth m_top fills slot m_top + 2. With depth limited to 15, slot 16 is
    // the highest one written.
    m_levels[1] = TConditionLevel();
    m_structure = 0;
    bool flagsGiven = false;
    for (int i = 0; i < attributes.Count(); i++)
    {
        const TText key = attributes.QualifiedName(i);
        const TText value = attributes.Value(i);
        if (key == "name")
            m_layer->name = value;
        else if (key == "roadflags")
        {
            m_layer->roadFlags = Flags(value);
            flagsGiven = true;
        }
        else if (key == "road")
        {
            // The value -1 sets every flag bit. Any other value of road leaves the flags as they
            // are but still counts as given, which turns off the rule below for layers named
            // "road".
            if (value == "true" || value == "yes")
                m_layer->roadFlags = -1;
            flagsGiven = true;
        }
    }
    if (!flagsGiven && m_layer->name == "road")
        m_layer->roadFlags = -1;
    // The layer is not in the list yet; the list's present size is the index it gets in EndLayer,
    // since no other layer can finish before it. A negative firstRoadLayer means none was found so
    // far.
    if (m_style.firstRoadLayer < 0 && m_layer->roadFlags == -1)
        m_style.firstRoadLayer = int32_t(m_style.layers.size());
    if (!m_inGroup)
        m_layer->group = ++m_groupCounter;
}

void CStyleSheetHandler::EndLayer()
{
    if (!m_layer)
        return;
    m_layer->Finish();
    // The raw pointer is taken before the move empties m_layer. It stays good afterwards because
    // the list holds pointers, so growing it does not move the layer.
    CStyleLayer* layer = m_layer.get();
    m_style.layers.push_back(std::move(m_layer));
    // If several layers bear the name, the last one finished becomes the land layer.
    if (!m_landLayer.IsEmpty() && layer->name == m_landLayer)
        m_style.landLayer = layer;
    // The base style stays current until the next layer starts.
    m_current = &layer->baseStyle;
    m_top = 0;
}

TLayerStyle& CStyleSheetHandler::CurrentStyle() const
{
    // There is no style to write to until a layer has started, so a drawing element that asks for
    // one too early ends the reading with an error.
    if (!m_current)
        Invalid();
    return *m_current;
}

// --- Conditions and tests ---

void CStyleSheetHandler::StartCondition(const Sax::MAttributes& attributes)
{
    if (!m_layer)
        Invalid();
    // The first exp or test attribute decides and later ones are ignored. The name also selects
    // how the value is read: exp through SetCondition, test through SetFromStyle.
    int found = -1;
    for (int i = 0; i < attributes.Count() && found < 0; i++)
        if (attributes.QualifiedName(i) == "exp" || attributes.QualifiedName(i) == "test")
            found = i;
    if (found < 0)
    {
        // No test: a level that every object passes, so that the end tag closes this
        // element and nothing else.
        if (m_top >= 15)
            throw TResult(KErrorConditionsTooDeeplyNested);
        // m_current is left alone, so what follows is still written to the enclosing style; the
        // copied level lets EndCondition find that style again.
        m_levels[size_t(m_top) + 2] = m_levels[size_t(m_top) + 1];
        m_top++;
        return;
    }
    if (m_top >= 15)
        throw TResult(KErrorConditionsTooDeeplyNested);
    TConditionalStyle& conditional = m_layer->AddConditionalStyle(*m_current, m_top);
    if (attributes.QualifiedName(found) == "exp")
        conditional.test.SetCondition(attributes.Value(found));
    else
        conditional.test.SetFromStyle(attributes.Value(found));
    m_current = &conditional.style;
    TConditionLevel& level = m_levels[size_t(m_top) + 2];
    // The new level starts as a copy of the enclosing one, and then gets its own index, base flag
    // and label set; its other fields are inherited. The index counts on the style just added
    // being the last in the list.
    level = m_levels[size_t(m_top) + 1];
    level.index = m_layer->conditionalStyles.size() - 1;
    level.base = false;
    level.labelSet = 0;
    m_top++;
}

void CStyleSheetHandler::EndCondition()
{
    // An end tag without an open condition, or after the layer has ended, is an error.
    if (m_top == 0 || !m_layer)
        Invalid();
    m_top--;
    if (m_top == 0)
        m_current = &m_layer->baseStyle;
    else
    {
        // A level without a test of its own keeps the style of the level it was opened in.
        const TConditionLevel& level = m_levels[size_t(m_top) + 1];
        // Say condition A (style 0) holds B (style 1). At B's end m_top falls to 1 and slot 2
        // gives index 0, so A's style is current again. If A had no test, slot 2 would be a copy
        // of slot 1, whose base flag leads back to the layer's base style.
        m_current = level.base ? &m_layer->baseStyle : &m_layer->conditionalStyles[size_t(level.index)]->style;
    }
}

bool CStyleSheetHandler::TestIf(const Sax::MAttributes& attributes)
{
    // With several exp attributes the last one counts, unlike in StartCondition. An if without one
    // is always kept.
    int last = -1;
    for (int i = 0; i < attributes.Count(); i++)
        if (attributes.QualifiedName(i) == "exp")
            last = i;
    if (last < 0)
        return true;
    // The result starts as false, so the branch is kept only if the evaluation sets it to true.
    bool truth = false;
    EvaluateConstantExpression(&m_context.variables, attributes.Value(last), nullptr, nullptr, &truth);
    return truth;
}

bool CStyleSheetHandler::TestScale(const Sax::MAttributes& attributes, bool zoom)
{
    // The range includes min and excludes max, so neighbouring ranges do not overlap: at 10000 a
    // range from 5000 to 10000 fails and one starting at 10000 passes. A missing limit keeps its
    // default.
    int64_t minimum = 0, maximum = INT32_MAX;
    for (int i = 0; i < attributes.Count(); i++)
    {
        const TText key = attributes.QualifiedName(i);
        const TText value = attributes.Value(i);
        if (key != "min" && key != "max")
            continue;
        int64_t number;
        if (zoom)
        {
            // The clamp comes before the rounding because llround has no defined result for a
            // number beyond 64 bits; 1e18 still fits. An infinite or undefined scale cannot be
            // rounded at all and becomes INT32_MAX.
            const double scale = m_context.map.ZoomLevelToScale(value.ToDouble(), 256);
            number = std::isfinite(scale) ? int64_t(std::llround(std::clamp(scale, -1e18, 1e18))) : INT32_MAX;
            // The largest zoom gives the smallest scale.
            if (key == "max")
                minimum = number;
            else
                maximum = number;
        }
        else
        {
            number = value.ToInt32();
            if (key == "min")
                minimum = number;
            else
                maximum = number;
        }
    }
    return double(minimum) <= m_scale && m_scale < double(maximum);
}

// --- Definitions and macros ---

void CStyleSheetHandler::StartDef(const Sax::MAttributes& attributes)
{
    TText id, text;
    // A def lacking either attribute, or with an empty id, is ignored without an error. An empty
    // string is accepted as a value.
    if (!FindAttribute(attributes, "id", id) || !FindAttribute(attributes, "string", text))
        return;
    if (!id.IsEmpty())
        m_style.DefineNamedText(id, text);
}

void CStyleSheetHandler::StartMacro(const Sax::MAttributes& attributes)
{
    // The same element has two meanings: inside defs it defines a macro, elsewhere it calls one.
    if (m_defsDepth > 0)
    {
        // Definitions are kept as positions in the sheet, so macro text cannot define one.
        TText id;
        if (!FindAttribute(attributes, "id", id) || id.IsEmpty() || m_expansionDepth > 0)
            Invalid();
        // The end is 0 until EndElement fills it in. Setting m_macroDepth makes StartElement
        // ignore the body, which is read only when the macro is called.
        m_macros.push_back(TMacro{m_reader->ByteIndex(), 0, CString(id)});
        m_macroDepth = 1;
        return;
    }
    TText ref;
    // A missing ref leaves the text empty. Definitions with an empty id are refused, so nothing
    // matches and the call fails below.
    FindAttribute(attributes, "ref", ref);
    bool expanded = false;
    // Expansions may add definitions (a macro holding defs); only those known now count.
    const size_t count = m_macros.size();
    // Ids need not be unique: every definition with this id is expanded, in the order of the
    // sheet.
    for (size_t i = 0; i < count; i++)
        if (m_macros[i].id == ref)
        {
            const TMacro macro = m_macros[i];
            ExpandMacro(macro, attributes);
            expanded = true;
        }
    if (!expanded)
        Invalid();
}

void CStyleSheetHandler::ExpandMacro(const TMacro& macro, const Sax::MAttributes& call)
{
    // A macro may call macros, itself included: the depth is bounded.
    if (macro.end <= macro.start || m_expansionDepth >= KMaxMacroDepth)
        Invalid();
    // The definition's text, read back from the sheet (not from the text of an expansion
    // that may be running), closed by the end tag it lacks.
    std::string text;
    {
        // Definitions are refused during an expansion, so start and end are always offsets into
        // the sheet, whatever m_stream is at the moment.
        MInputStream& sheet = m_context.stream;
        const int64_t position = sheet.Position();
        sheet.Seek(macro.start);
        TDataInputStream data(sheet);
        text.resize(size_t(macro.end - macro.start));
        size_t got = 0;
        // The error is held back so that the position is restored first; the sheet's parser may be
        // in the middle of this stream. An end of data is passed over here because the length
        // check below reports it if bytes are missing.
        const uint32_t code = CatchResult([&] { data.Read(text.data(), text.size(), got); });
        sheet.Seek(position);
        if (code != 0 && code != KErrorEndOfData)
            throw TResult(code);
        if (got < text.size())
            throw TResult(KErrorEndOfData);
    }
    text += "</macro>";

    // Parameters: ~name~ becomes the value of the call's attribute of that name.
    if (call.Count() > 1)
    {
        // With w="12", "~w~px" has its tildes at 0 and 2, becomes "12px", and the search goes on
        // at 2, behind the value. A tilde within a value is therefore not taken for the start of a
        // parameter.
        size_t from = 0;
        for (;;)
        {
            const size_t open = text.find('~', from);
            if (open == std::string::npos)
                break;
            const size_t close = text.find('~', open + 1);
            if (close == std::string::npos)
                break;
            const std::string parameter = text.substr(open + 1, close - open - 1);
            bool replaced = false;
            for (int i = 0; i < call.Count() && !replaced; i++)
            {
                const TText key = call.QualifiedName(i);
                // The ref attribute names the macro and cannot serve as a parameter.
                if (key == "ref" || key.ToUtf8() != parameter)
                    continue;
                const std::string value = call.Value(i).ToUtf8();
                text.replace(open, close - open + 1, value);
                from = open + value.size();
                replaced = true;
            }
            // An unknown name stays in the text, and both its tildes are used up: in "~a~b~" with
            // just b given, the search resumes at "b~" and b is not replaced.
            if (!replaced)
                from = close + 1;
        }
    }

    CMacroInterpreter interpreter(*this, text);
    // The count goes up after the interpreter is built and down before any error is thrown again,
    // so a failure on either side leaves it balanced. The interpreter's destructor then returns
    // the handler to its earlier reader and stream.
    m_expansionDepth++;
    const uint32_t code = CatchResult([&] { interpreter.Run(); });
    m_expansionDepth--;
    if (code != 0)
        throw TResult(code);
}

// --- Paint servers ---

void CStyleSheetHandler::AddPaintServer(const CString& id, std::shared_ptr<CPaintServer> server)
{
    server->name = id;
    m_style.paintServers.emplace_back(id, server);
    // The latest server of an id is found first.
    m_servers.insert(m_servers.begin(), server);
    // Inside defs a server is just registered under its id. Elsewhere it also becomes the polygon
    // fill of the current style, which after a layer's end is still that layer's base style. The
    // move comes last because the pointer is shared out above.
    if (m_defsDepth == 0 && m_current)
        m_current->polygonFill.paintServer = std::move(server);
}

void CStyleSheetHandler::StartHachure(const Sax::MAttributes& attributes)
{
    TColor color(0xFF000000);
    int32_t opacity = 255;
    double width = 1.0, interval = 4.0, angle = 45.0;
    CString id;
    // This is a copy, so the limits set here do not reach m_dimension, which other elements use.
    Svg::TLengthParser parser = m_dimension;
    parser.severalValues = true;
    parser.minimum = 0;
    parser.maximum = 32767;
    for (int i = 0; i < attributes.Count(); i++)
    {
        const TText key = attributes.QualifiedName(i);
        const TText value = attributes.Value(i);
        if (key == "color")
            color = Paint(value).color;
        else if (key == "opacity")
            opacity = Opacity(value);
        else if (key == "width")
            width = Svg::ParseClampedDimension(parser, value);
        else if (key == "interval")
            interval = Svg::ParseClampedDimension(parser, value);
        else if (key == "angle")
            angle = std::clamp(value.ToDouble(), 0.0, 360.0);
        else if (key == "id")
            id = value;
    }
    // The opacity is applied after the loop so that color and opacity may come in either order.
    color.ScaleAlpha(opacity);
    // The angle was clamped in degrees, not wrapped: 400 becomes 360 and -45 becomes 0. The
    // hachure takes radians, so the default of 45 is passed as about 0.785.
    AddPaintServer(id, std::make_shared<CHachure>(color, width, interval, angle * std::numbers::pi / 180));
}

void CStyleSheetHandler::StartPattern(const Sax::MAttributes& attributes)
{
    std::shared_ptr<CIcon> icon;
    CString id;
    for (int i = 0; i < attributes.Count(); i++)
    {
        const TText key = attributes.QualifiedName(i);
        if (key == "icon")
            icon = FindIcon(attributes.Value(i));
        else if (key == "id")
            id = attributes.Value(i);
    }
    // A pattern whose icon is not found, or below has no bitmap, is left out silently: nothing is
    // registered under its id and the current fill stays.
    if (!icon)
        return;
    std::shared_ptr<CBitmap> bitmap = icon->Bitmap();
    if (!bitmap)
        return;
    AddPaintServer(id, std::make_shared<CPattern>(bitmap, 0, 0));
}

void CStyleSheetHandler::StartGradient(int32_t kind, const Sax::MAttributes& attributes)
{
    // Kind is 0 for linear, 1 for radial and 2 for ramp gradients. The stop and range elements add
    // to m_gradient until EndGradient turns it into a paint server, so a second gradient cannot
    // start in between.
    if (m_gradient)
        Invalid();
    auto gradient = std::make_unique<TSvgGradient>(attributes, uint32_t(kind));
    // A sheet's gradients are laid out in a box of 256 pixels: plain numbers are pixels of
    // it unless the sheet says otherwise.
    bool unitsGiven = false;
    for (int i = 0; i < attributes.Count(); i++)
        unitsGiven |= attributes.QualifiedName(i) == "gradientUnits";
    if (!unitsGiven)
        gradient->userSpace = true;
    m_gradient = std::move(gradient);
}

void CStyleSheetHandler::StartStop(const Sax::MAttributes& attributes)
{
    if (!m_gradient)
        return;
    m_gradient->AddStop(attributes, m_dimension);
    // Offsets lie in 0..1 and never go back.
    std::vector<TGradientStop>& stops = m_gradient->stops;
    double& offset = stops.back().offset;
    // Offsets 0.5, 0.3 and 1.4 become 0.5, 0.5 and 1. The first stop is held to 0 at least.
    // Earlier offsets have been through the same clamp, so the lower bound cannot exceed 1.
    offset = std::clamp(offset, stops.size() > 1 ? stops[stops.size() - 2].offset : 0.0, 1.0);
}

void CStyleSheetHandler::StartRange(const Sax::MAttributes& attributes)
{
    if (!m_gradient)
        return;
    m_gradient->ReadRampAttributes(attributes);
    // This relies on ReadRampAttributes having added the range that is adjusted here.
    TColorRange& range = m_gradient->colorRanges.back();
    range.start = std::clamp(range.start, 0, 256);
    range.end = std::clamp(range.end, 0, 256);
}

void CStyleSheetHandler::EndGradient()
{
    if (!m_gradient)
        return;
    // The member is emptied before the server is created, so an error there does not leave a
    // gradient open. The gradient itself is passed where AddPaintServer expects the id.
    const std::unique_ptr<TSvgGradient> gradient = std::move(m_gradient);
    constexpr double KBox = 256;
    const TSvgBox box{0, 0, KBox / 2, KBox / 2};
    AddPaintServer(*gradient, gradient->CreatePaintServer(m_dimension, box, KBox, KBox, nullptr, nullptr));
}

// --- Icons from SVG ---

void CStyleSheetHandler::StartSvg(const Sax::MAttributes& attributes)
{
    // An svg counts only while an icon is waiting for one; elsewhere it is ignored.
    if (!m_iconTarget)
        return;
    TIconTarget& target = *m_iconTarget;
    Svg::TLengthParser parser = m_dimension;
    parser.minimum = 0;
    parser.maximum = 32767;
    for (int i = 0; i < attributes.Count(); i++)
    {
        const TText key = attributes.QualifiedName(i);
        if (target.width >= 1 || target.height >= 1)
            break;
        if (key == "width")
            target.width = RoundToInt32(Svg::ParseClampedDimension(parser, attributes.Value(i)));
        else if (key == "height")
            target.height = RoundToInt32(Svg::ParseClampedDimension(parser, attributes.Value(i)));
    }
    // From here on StartElement and EndElement just count svg tags, until the matching end tag
    // calls EndSvg with this start offset still in the target.
    target.start = m_reader->ByteIndex();
    target.depth = 1;
}

void CStyleSheetHandler::EndSvg()
{
    // Taking the target out of the member ends the svg mode even if building the icon fails.
    std::unique_ptr<TIconTarget> target = std::move(m_iconTarget);
    const int64_t end = m_reader->ByteIndex();
    if (target->start >= end)
        return;
    const MString* const dimensions[4] = {&m_icon.hotSpotX, &m_icon.hotSpotY, &m_icon.labelX, &m_icon.labelY};
    // The offsets came from m_reader, so they must be used with m_stream, which is switched
    // together with it: during an expansion both refer to the expanded text and not to the sheet.
    auto icon = std::make_shared<CBitmapIcon>(CEngine::DrawingResources(m_context.map.Engine()), *m_stream,
                                              target->start, end, target->width, target->height, dimensions);
    icon->name = m_icon.id;
    // A target with a slot receives the icon there; otherwise it goes to the current style, if
    // there is one. The sheet's icon list gets it in either case.
    if (target->slot)
        *target->slot = icon;
    else if (m_current)
        m_current->icon = icon;
    m_style.icons.push_back(icon);
}

// --- Units ---

void CStyleSheetHandler::Convert(const MString& unit, double& value) const
{
    if (unit == "m")
    {
        // Metres become whole pixels, rounded to the nearest; the clamp keeps the product within
        // what llround can return.
        value = double(std::llround(std::clamp(value * m_pixelsPerMetre, -1e15, 1e15)));
        return;
    }
    if (unit == "ft-height")
    {
        const int64_t feet = std::llround(std::clamp(value, -1e12, 1e12));
        // Levels go in steps of 100 feet up to 18100 and of 200 feet above. The two formulas meet
        // there: 18099 and 18100 both give 195. The result is the level as a fraction of 255, so
        // 5000 feet give 65 / 255, about 0.255; the clamp keeps the level at 1 or more.
        int64_t level = feet < 18100 ? 15 + feet / 100 : 105 + feet / 200;
        level = std::clamp<int64_t>(level, 1, 255);
        value = double(level) / 255;
        return;
    }
    if (unit.Length() >= 2 && unit[0] == u'm' && unit[1] == u'@')
    {
        // "m@S1_Bm@S2" after the number A.
        const TText rest(unit.Text() + 2, unit.Length() - 2);
        size_t used = 0;
        const double s1 = rest.ToDouble(&used);
        if (used == 0 || used >= rest.Length() || rest[used] != u'_')
            Invalid();
        const TText second(rest.Text() + used + 1, rest.Length() - used - 1);
        size_t usedB = 0;
        const double b = second.ToDouble(&usedB);
        if (usedB == 0 || usedB + 2 > second.Length() || second[usedB] != u'm' || second[usedB + 1] != u'@')
            Invalid();
        const TText third(second.Text() + usedB + 2, second.Length() - usedB - 2);
        size_t usedS2 = 0;
        const double s2 = third.ToDouble(&usedS2);
        if (usedS2 == 0 || usedS2 != third.Length())
            Invalid();
        // Logarithms need positive scales; written this way, the test also refuses a NaN.
        if (!(s1 > 0) || !(s2 > 0))
            Invalid();
        const double span = std::log(s2) - std::log(s1);
        if (span == 0)
            throw TResult(KErrorDivideByZero);
        // The length changes evenly with the logarithm of the scale: between 2 m at 1000 and 10 m
        // at 100000, a scale of 10000 gives t = 0.5 and 6 m. Outside the two scales the nearer
        // length holds. The lower limit on m_scale keeps its logarithm finite, and S1 may be the
        // larger scale.
        const double t = std::clamp((std::log(std::max(m_scale, 1e-9)) - std::log(s1)) / span, 0.0, 1.0);
        const double pixels = (value + (b - value) * t) * m_pixelsPerMetre;
        // The fraction is cut off here, whereas plain metres are rounded: 7.8 pixels become 7.
        value = std::trunc(std::clamp(pixels, -32767.0, 32767.0));
        return;
    }
    Invalid();
}

TStyleSheetHandlerFactory StyleSheetHandlerFactory()
{
    // Each call makes a fresh handler, since layers, macros and depths are kept as state of the
    // one sheet being read.
    return [](const TStyleSheetHandlerContext& context) { return std::make_unique<CStyleSheetHandler>(context); };
}

} // namespace Galdrimon
