/*
 * Words route instructions by appending fragments to one growing text. A language code selects one
 * of six constant tables, whose rows are addressed by position; numbers are rounded first and then
 * paired with a unit word or symbol. The composite methods put road names, distances and durations
 * together, and ask TellsDistance before AppendDistance, so that a distance which rounds to
 * nothing is left out along with its preposition. Apart from the step that ends a sentence, text
 * is only added at the end, so the order of calls is the order of the words.
 */
#include "routing/InstructionText.h"

#include "base/CaseConversion.h"
#include "routing/Turn.h"
#include "routing/TurnInstruction.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Galdrimon
{

namespace
{

// Rows are found by index alone, in the order of TInstructionPhrase, so a phrase added or moved
// here must be added or moved in the enum and in the other five tables too. The array length is
// fixed at KPhraseCount: one text too many does not compile, but one too few leaves a null pointer
// in the last row.
constexpr TInstructionPhraseTable KEnglish = {
    "go straight ahead", "turn slightly right", "turn right", "turn sharp right", "turn around where possible",
    "turn sharp left", "turn left", "turn slightly left", "take the first exit", "take the second exit",
    "take the third exit", "take the fourth exit", "take the fifth exit", "take exit number",
    "enter the roundabout", "take the next exit", "you have arrived", ".", "km", "km", "metre", "metres", "mile",
    "miles", "yard", "yards", "for", "after", "stay on", "continue", "and", "toll", "hour", "hours", "minute",
    "minutes", "second", "seconds", "rerouting...", "then", "on to"};

// Row 17 is a comma, so that fifteen tenths read "1,5". The metre rows hold the symbol itself, so
// "m" appears even when units are written out.
constexpr TInstructionPhraseTable KGerman = {
    "fahren Sie geradeaus", "biegen Sie halb rechts", "biegen Sie rechts", "biegen Sie scharf rechts",
    "wenn möglich, bitte wenden", "biegen Sie scharf links", "biegen Sie links", "biegen Sie halb links",
    "nehmen Sie die erste Ausfahrt", "nehmen Sie die zweite Ausfahrt", "nehmen Sie die dritte Ausfahrt",
    "nehmen Sie die vierte Ausfahrt", "nehmen Sie die fünfte Ausfahrt", "nehmen Sie Ausfahrt",
    "fahren Sie in den Kreisverkehr", "nehmen Sie die nächste Ausfahrt", "Sie haben Ihr Ziel erreicht", ",", "km",
    "km", "m", "m", "Meile", "Meilen", "Elle", "Ellen", "für", "nach", "folgen Sie", "folgen Sie der Straße", "und",
    "Maut", "Stunde", "Stunden", "Minute", "Minuten", "Sekunde", "Sekunden", "Neuberechnung im Gang...", "dann",
    "in"};

constexpr TInstructionPhraseTable KFrench = {
    "allez tout droit", "tournez légèrement à droite", "tournez à droite", "tournez fortement à droite",
    "si possible, faites demi-tour", "tournez fortement à gauche", "tournez à gauche",
    "tournez légèrement à gauche", "prenez la première sortie", "prenez la deuxième sortie",
    "prenez la troisième sortie", "prenez la quatrième sortie", "prenez la cinquième sortie",
    "prenez la sortie numéro", "entrez dans le giratoire", "prenez la prochaine sortie",
    "vous avez atteint votre destination", ",", "km", "km", "m", "m", "mile", "miles", "yard", "yards", "pour",
    "après", "suivez", "continuez", "et", "péage", "heure", "heures", "minute", "minutes", "seconde", "secondes",
    "recalculant l'itinéraire...", "puis", "dans"};

constexpr TInstructionPhraseTable KSpanish = {
    "siga recto", "gire ligeramente a la derecha", "gire hacia la derecha", "gire pronunciadamente a la derecha",
    "cambie de sentido cuando pueda", "gire pronunciadamente a la izquierda", "gire hacia la izquierda",
    "gire ligeramente a la izquierda", "tome la primera salida", "tome la segunda salida", "tome la tercera salida",
    "tome la cuarta salida", "tome la quinta salida", "tome la salida número", "entre en la rotonda",
    "tome la próxima salida", "ha llegado a su destino", ",", "km", "km", "m", "m", "mile", "miles", "yard",
    "yards", "durante", "después de", "siga", "siga la carretera", "y", "peaje", "hora", "horas", "minuto",
    "minutos", "segundo", "segundos", "recalculando la ruta...", "luego", "en"};

// Singular and plural may be the same text, as for the mile here, but both rows still have to be
// filled to keep the later ones in place.
constexpr TInstructionPhraseTable KSwedish = {
    "kör rakt fram", "sväng halvt höger", "sväng höger", "sväng skarpt åt höger", "om möjligt, gör en U-sväng",
    "sväng skarpt åt vänster", "sväng vänster", "sväng halvt vänster", "ta första avfarten", "ta andra avfarten",
    "ta tredje avfarten", "ta fjärde avfarten", "ta femte avfarten", "ta avfart nummer", "kör in i rondellen",
    "ta nästa avfarten", "du har anlänt till din destination", ",", "km", "km", "meter", "meter", "engelska mil",
    "engelska mil", "yard", "yards", "för", "om", "följ", "fortsätt", "och", "vägtull", "timme", "timmar", "minut",
    "minuter", "sekund", "sekunder", "rutten räknas om...", "och", "in på"};

constexpr TInstructionPhraseTable KPortuguese = {
    "dirija em frente", "vire levemente à direita", "vire à direita", "vire à direita, curva fechada",
    "quando possível, dê a volta", "vire à esquerda, curva fechada", "vire à esquerda",
    "vire levemente à esquerda", "pegue a primeira saída", "pegue a segunda saída", "pegue a terceira saída",
    "pegue a quarta saída", "pegue a quinta saída", "pegue saída", "pegue a rotatória", "pegue a próxima saída",
    "você chegou ao destino", ",", "km", "km", "m", "m", "milha", "milhas", "yard", "yards", "durante",
    "depois de", "siga", "continue", "e", "pedágio", "hora", "horas", "minuto", "minutos", "segundo", "segundos",
    "recalculando a rota...", "e depois", "na"};

// The largest magnitude converted to a whole number; far beyond any distance or time, and
// safely inside the 64-bit range.
constexpr double KLargestWhole = 9.0e18;

// Rounds half away from zero to a whole number; NaN gives 0 and magnitudes beyond the
// 64-bit range are held at its edge, so that no number can make the conversion undefined.
int64_t RoundToWhole(double x)
{
    // NaN fails both limit comparisons below and would reach the conversion, whose result is
    // undefined for it.
    if (std::isnan(x))
        return 0;
    // 2.5 becomes 3.0 and -2.5 becomes -3.0 before the conversion drops the fraction. The limits
    // are tested after this shift and catch infinities as well.
    x = x >= 0 ? x + 0.5 : x - 0.5;
    if (x >= KLargestWhole)
        return int64_t(KLargestWhole);
    if (x <= -KLargestWhole)
        return -int64_t(KLargestWhole);
    return int64_t(x);
}

// Drops the fraction, with the same guards.
int64_t Truncate(double x)
{
    // Where RoundToWhole makes 60 of 59.9, this gives 59: a second counts once it is complete.
    if (std::isnan(x))
        return 0;
    if (x >= KLargestWhole)
        return int64_t(KLargestWhole);
    if (x <= -KLargestWhole)
        return -int64_t(KLargestWhole);
    return int64_t(x);
}

} // namespace

const TInstructionPhraseTable& InstructionPhraseTable(const char* language)
{
    // Tested from left to right: the second character is read only when the first is not the
    // terminator, so a one-letter code is not read past its end.
    if (!language || !language[0] || !language[1])
        return KEnglish;
    const char a = language[0];
    const char b = language[1];
    // Case is not folded: "DE" matches none of these tests and gets English.
    if (a == 'd' && b == 'e')
        return KGerman;
    if (a == 'e' && b == 's')
        return KSpanish;
    if (a == 'f' && b == 'r')
        return KFrench;
    if (a == 'p' && b == 't')
        return KPortuguese;
    if (a == 's' && b == 'e')
        return KSwedish;
    return KEnglish;
}

// The phrase tables are constants with static lifetime, so the reference kept in m_phrases cannot
// dangle, and the language string is needed only during this call.
CInstructionTextBuilder::CInstructionTextBuilder(const TAbbreviationDictionary* abbreviations, const char* language,
                                                 bool metric, bool abbreviate, bool roundaboutPhrases)
    : m_abbreviations(abbreviations),
      m_phrases(InstructionPhraseTable(language)),
      m_metric(metric),
      m_abbreviate(abbreviate),
      m_roundaboutPhrases(roundaboutPhrases)
{
}

// Replacing the empty range at the end of the text appends to it. The pointer must not be null,
// because strlen reads through it.
void CInstructionTextBuilder::AppendUtf8(const char* text)
{
    m_text.Replace(m_text.Length(), m_text.Length(), text, std::strlen(text), 0);
}

void CInstructionTextBuilder::AppendUtf8(const std::string& text)
{
    m_text.Replace(m_text.Length(), m_text.Length(), text.data(), text.size(), 0);
}

// A row outside the table adds nothing instead of reading beyond the array. The places that index
// m_phrases directly have no such check and rely on being given rows of the enum.
void CInstructionTextBuilder::AppendPhrase(int32_t row)
{
    if (row >= 0 && row < KPhraseCount)
        AppendUtf8(m_phrases[row]);
}

void CInstructionTextBuilder::FinishSentence()
{
    const size_t length = m_text.Length();
    // Only the last character is looked at, so "rerouting..." stays as it is and gets no fourth
    // full stop.
    if (length > 0 && m_text[length - 1] != u'.')
        AppendUtf8(".");
    SetSentenceCase(m_text);
}

// The caller picks the singular or plural row from the number it has already rounded; in
// abbreviation mode that choice has no effect.
const char* CInstructionTextBuilder::Unit(const char* symbol, int32_t row) const
{
    return m_abbreviate ? symbol : m_phrases[row];
}

// The range is chosen from the unrounded distance and the rounding follows: 99,960 m is still
// below 100 km, becomes 1000 tenths and reads "100 km".
void CInstructionTextBuilder::AppendDistance(double x)
{
    std::string phrase;
    // A whole number and a unit, or a number with one decimal and a unit.
    const auto whole = [&](int64_t n, const char* unit) { phrase = fmt::format("{} {}", n, unit); };
    // t counts tenths of the unit. A zero tenth is dropped, so 15 gives "1.5 km" and 20 gives "2
    // km". The singular is used for exactly 10 tenths; 0.3 and 1.5 take the plural.
    const auto tenths = [&](int64_t t, const char* unit, const char* unitOne, const char* units) {
        const int64_t w = t / 10;
        const int64_t tenth = t % 10;
        if (tenth != 0)
            phrase = fmt::format("{}{}{} {}", w, m_phrases[KPhraseDecimalSeparator], tenth, m_abbreviate ? unit : units);
        else
            whole(w, m_abbreviate ? unit : (w == 1 ? unitOne : units));
    };

    if (m_metric)
    {
        if (x < 1000)
        {
            // Singular or plural follows the rounded number: with a rounding unit of 1, 1.4 m
            // reads "1 metre".
            const int64_t n = ShortDistance(x);
            whole(n, Unit("m", n == 1 ? KPhraseMetre : KPhraseMetres));
        }
        else if (x < 100000)
            tenths(RoundToWhole(x / 100), "km", m_phrases[KPhraseKilometre], m_phrases[KPhraseKilometres]);
        else
        {
            const int64_t n = RoundToWhole(x / 1000);
            whole(n, Unit("km", n == 1 ? KPhraseKilometre : KPhraseKilometres));
        }
    }
    else
    {
        // 500 m is about 546.8 yards, more than 440, and so about 0.31 miles: three tenths, told
        // as "0.3 miles".
        const double yards = x * 1.093613298;
        const double miles = yards / 1760;
        // NaN fails the comparison with 440 and would go on to the miles; the second test keeps it
        // here, where it is told as 0 yards.
        if (yards <= 440 || std::isnan(yards))
        {
            const int64_t n = ShortDistance(yards);
            whole(n, Unit("yd", n == 1 ? KPhraseYard : KPhraseYards));
        }
        else if (miles < 100)
            tenths(RoundToWhole(miles * 10), "mi", m_phrases[KPhraseMile], m_phrases[KPhraseMiles]);
        else
        {
            const int64_t n = RoundToWhole(miles);
            whole(n, Unit("mi", n == 1 ? KPhraseMile : KPhraseMiles));
        }
    }
    AppendUtf8(phrase);
}

int64_t CInstructionTextBuilder::ShortDistance(double x) const
{
    // Held above -1e15 so that multiplying by the unit cannot overflow.
    const double value = std::max(x, -1e15);
    // With a unit of 100, 45 gives 100 * 0 = 0, so the fallback applies: 4.5 rounds to 5 and 50 is
    // told. 3 gives 0 both ways. No upper bound is needed, as the callers pass less than 1000
    // metres or at most 440 yards.
    const int64_t n = m_roundingUnit * RoundToWhole(value / m_roundingUnit);
    // A distance that the unit would round to nothing (45 m before the destination with a
    // unit of 100 m) is told to the nearest 10 instead: "for 0 metres" is no instruction.
    return n == 0 && value > 0 ? 10 * RoundToWhole(value / 10) : n;
}

// Must use the same limits as AppendDistance, 1000 metres and 440 yards, or a phrase could
// announce a distance of 0. Beyond those limits the rounded number cannot be 0. Below them the
// smallest distance told depends on the rounding unit: 0.5 with a unit of 1, but 5 with a unit of
// 100.
bool CInstructionTextBuilder::TellsDistance(double metres) const
{
    // Written as a negation so that NaN, too, counts as not told.
    if (!(metres > 0))
        return false;
    if (m_metric)
        return metres >= 1000 || ShortDistance(metres) != 0;
    const double yards = metres * 1.093613298;
    return yards > 440 || ShortDistance(yards) != 0;
}

// Splits the whole seconds into hours, minutes and seconds, and joins the parts with spaces.
// Minutes are kept beside hours even when they are 0, so 3600 reads "1 hour 0 minutes".
void CInstructionTextBuilder::AppendTime(double x)
{
    const int64_t s = Truncate(x);
    const int64_t seconds = s % 60;
    const int64_t minutes = (s / 60) % 60;
    const int64_t hours = s / 3600;
    std::string phrase;
    if (hours >= 1)
        phrase = fmt::format("{} {}", hours, m_phrases[hours == 1 ? KPhraseHour : KPhraseHours]);
    if (hours >= 1 || minutes >= 1)
    {
        if (!phrase.empty())
            phrase += ' ';
        phrase += fmt::format("{} {}", minutes, m_phrases[minutes == 1 ? KPhraseMinute : KPhraseMinutes]);
    }
    // 299 seconds read "4 minutes 59 seconds", 300 read "5 minutes", and 45 read "45 seconds"
    // without a minute part.
    if (hours == 0 && minutes < 5)
    {
        if (!phrase.empty())
            phrase += ' ';
        phrase += fmt::format("{} {}", seconds, m_phrases[seconds == 1 ? KPhraseSecond : KPhraseSeconds]);
    }
    AppendUtf8(phrase);
}

void CInstructionTextBuilder::AppendDistanceAndTime(double metres, double seconds)
{
    if (TellsDistance(metres))
    {
        AppendPhrase(KPhraseAfter);
        AppendUtf8(" ");
        AppendDistance(metres);
    }
    // Tested before the fraction is dropped, so 0.4 still adds "(0 seconds)".
    if (seconds > 0)
    {
        AppendUtf8(" (");
        AppendTime(seconds);
        AppendUtf8(")");
    }
}

void CInstructionTextBuilder::AppendRoadName(int32_t roadWord, const MString& name, const MString& ref)
{
    if (!name.IsEmpty())
    {
        // Abbreviate works on the text it is given, so it gets a copy and the caller's name stays
        // whole.
        CString copy(name);
        if (m_abbreviate && m_abbreviations)
            Abbreviate(copy, *m_abbreviations);
        m_text.Append(copy);
        // Road words below that of a plain tertiary road: motorway, trunk, primary and
        // secondary roads and their links, whose references drivers follow.
        if (!ref.IsEmpty() && roadWord < 0x380)
        {
            // The test above compares the whole word, not just its type bits: 0x342 passes, but
            // 0x1340 does not.
            AppendUtf8(" (");
            m_text.Append(ref);
            AppendUtf8(")");
        }
    }
    else if (!ref.IsEmpty())
        m_text.Append(ref);
}

// The parts follow in a fixed order, each bringing its own leading space, so that any of them can
// be left out: "stay on High Street (toll) for 1.5 km (2 minutes 5 seconds)".
void CInstructionTextBuilder::AppendContinuePhrase(int32_t roadWord, const MString& name, const MString& ref,
                                                   double metres, double seconds)
{
    if (!name.IsEmpty() || !ref.IsEmpty())
    {
        AppendPhrase(KPhraseStayOn);
        AppendUtf8(" ");
        AppendRoadName(roadWord, name, ref);
    }
    else
        AppendPhrase(KPhraseContinue);
    if (roadWord & 0x2)
    {
        AppendUtf8(" (");
        AppendPhrase(KPhraseToll);
        AppendUtf8(")");
    }
    if (TellsDistance(metres))
    {
        AppendUtf8(" ");
        AppendPhrase(KPhraseFor);
        AppendUtf8(" ");
        AppendDistance(metres);
    }
    if (seconds > 0)
    {
        AppendUtf8(" (");
        AppendTime(seconds);
        AppendUtf8(")");
    }
}

void CInstructionTextBuilder::AppendExitPhrase(int32_t exit)
{
    // No exit: the route ends on the roundabout.
    if (exit <= 0)
        return;
    // Exit 1 is row 8 and exit 5 row 12, so these five rows must stay together. Exit 7 becomes
    // "take exit number 7".
    if (exit <= 5)
        AppendPhrase(int32_t(KPhraseFirstExit) + exit - 1);
    else
        AppendUtf8(fmt::format("{} {}", m_phrases[KPhraseExitNumber], exit));
}

// Tries three wordings in turn and stops at the first that applies: roundabout, leaving a major
// road, plain turn type. With roundabout phrases off, a turn on a roundabout is worded by the
// other two. Nothing may be added at all, so a caller cannot count on new text.
void CInstructionTextBuilder::AppendJunctionPhrase(const TTurn& turn, int32_t before, int32_t after)
{
    if (m_roundaboutPhrases && turn.roundabout != ERoundaboutNone)
    {
        switch (turn.roundabout)
        {
        case ERoundaboutEnter:
            AppendPhrase(KPhraseEnterRoundabout);
            // Without an exit the "and" has to go as well, since AppendExitPhrase would add
            // nothing after it.
            if (turn.exit > 0)
            {
                AppendUtf8(" ");
                AppendPhrase(KPhraseAnd);
                AppendUtf8(" ");
                AppendExitPhrase(turn.exit);
            }
            break;
        case ERoundaboutContinue: AppendExitPhrase(turn.exit); break;
        case ERoundaboutExit: AppendPhrase(KPhraseNextExit); break;
        default: break;
        }
        return;
    }

    // Road type 0x100 is a motorway, 0x200 a trunk road: bearing off one onto a lesser road
    // is leaving by the next exit.
    const auto major = [](int32_t word) { return (word & 0xFC0) == 0x100 || (word & 0xFC0) == 0x200; };
    // The mask drops the low six bits, so 0x142 has type 0x140 and is not major: bearing off a
    // motorway onto it is an exit, while going from a motorway to a trunk road is not.
    if (major(before) && !major(after) && (turn.type == ETurnBearRight || turn.type == ETurnBearLeft))
    {
        AppendPhrase(KPhraseNextExit);
        // Reference and name give "[12: Town]", either one alone gives "[12]" or "[Town]", and
        // with neither the brackets are left out.
        if (!turn.junction_ref.IsEmpty() || !turn.junction_name.IsEmpty())
        {
            AppendUtf8(" [");
            m_text.Append(turn.junction_ref);
            if (!turn.junction_ref.IsEmpty() && !turn.junction_name.IsEmpty())
                AppendUtf8(": ");
            m_text.Append(turn.junction_name);
            AppendUtf8("]");
        }
        return;
    }

    // The turn type's distance from ETurnAhead is the row, so both enums must keep the same order.
    // A type outside the range adds nothing.
    if (turn.type >= ETurnAhead && turn.type <= ETurnBearLeft)
        AppendPhrase(int32_t(KPhraseAhead) + int32_t(turn.type) - int32_t(ETurnAhead));
}

void CInstructionTextBuilder::AppendTurnPhrase(const TTurnInstruction& instruction)
{
    AppendJunctionPhrase(instruction.turn, instruction.road_word, instruction.next_road_word);
}

} // namespace Galdrimon
