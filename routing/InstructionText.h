// Instruction text: distances, durations, road names and turn phrases in English, German,
// French, Spanish, Swedish or Portuguese, built from constant phrase tables. The route's
// whole text (CRoute::InstructionsAsText) and the navigator's spoken instructions use the
// same builder.
#pragma once

#include "base/Abbreviation.h"
#include "base/String.h"

#include <cstdint>
#include <string>

namespace Galdrimon
{

class TTurn;
class TTurnInstruction;

// The rows of a phrase table.
enum TInstructionPhrase : int32_t
{
    KPhraseAhead = 0, // rows 0 to 7: the turn types ahead to bear left, in TTurnType order
    KPhraseFirstExit = 8, // rows 8 to 12: roundabout exits 1 to 5
    KPhraseExitNumber = 13,
    KPhraseEnterRoundabout = 14,
    KPhraseNextExit = 15,
    KPhraseArrived = 16,
    KPhraseDecimalSeparator = 17,
    KPhraseKilometre = 18,
    KPhraseKilometres = 19,
    KPhraseMetre = 20,
    KPhraseMetres = 21,
    KPhraseMile = 22,
    KPhraseMiles = 23,
    KPhraseYard = 24,
    KPhraseYards = 25,
    KPhraseFor = 26,
    KPhraseAfter = 27,
    KPhraseStayOn = 28,
    KPhraseContinue = 29,
    KPhraseAnd = 30,
    KPhraseToll = 31,
    KPhraseHour = 32,
    KPhraseHours = 33,
    KPhraseMinute = 34,
    KPhraseMinutes = 35,
    KPhraseSecond = 36,
    KPhraseSeconds = 37,
    KPhraseRerouting = 38,
    KPhraseThen = 39,
    KPhraseOnTo = 40,
    KPhraseCount = 41
};

// A phrase table: one UTF-8 text per row.
using TInstructionPhraseTable = const char* const[KPhraseCount];

/*
The phrase table of a language code (may be null). Only the first two characters count,
exactly: "de" German, "es" Spanish, "fr" French, "pt" Portuguese, "se" Swedish; anything
else gives English (so "de-AT" and "deu" are German, "sv", "EN" and "" English).
*/
const TInstructionPhraseTable& InstructionPhraseTable(const char* language);

/*
Builds instruction text by appending phrases to one text. Distances are metric (metres,
then kilometres with one decimal, whole kilometres from 100 km) or imperial (yards up to
440, then miles); in abbreviation mode units are written as symbols ("m", "km", "yd", "mi")
and road names are abbreviated with the dictionary. With roundabout phrases, roundabout
turns are worded by their exit number (for vehicles that obey one-way rules: a walker may
cross a roundabout any way). No operation fails on any number; exhausted memory throws.

Lifetime: the dictionary is not owned and must outlive the builder. One builder is used by
one thread at a time.
*/
class CInstructionTextBuilder
{
public:
    // abbreviations: the dictionary for road names, or null for none.
    CInstructionTextBuilder(const TAbbreviationDictionary* abbreviations, const char* language, bool metric,
                            bool abbreviate, bool roundaboutPhrases);

    // A distance phrase: "999 metres", "1.5 km", "440 yards", "0.3 miles" and so on. A short
    // distance is rounded to the rounding unit, or to 10 when the unit would make it 0.
    void AppendDistance(double metres);
    // Whether the distance is told as more than nothing (below 5 metres or yards it is not).
    bool TellsDistance(double metres) const;
    // A duration phrase: hours and minutes from an hour on, minutes alone from 5 minutes,
    // otherwise minutes and seconds; fractions of a second are dropped.
    void AppendTime(double seconds);
    // "after" and the distance when it is told (TellsDistance), then the duration in brackets when
    // seconds > 0 (the navigator passes -1 for no time).
    void AppendDistanceAndTime(double metres, double seconds);
    // The road's name, with its reference in brackets for major roads (a road word below
    // 0x380 taken as signed: motorway to secondary with no other bits); the reference alone
    // for an unnamed road.
    void AppendRoadName(int32_t roadWord, const MString& name, const MString& ref);
    // "stay on" and the road (or "continue" for an unnamed road), a toll remark, then "for"
    // and the distance when it is told (TellsDistance), and the duration in brackets when seconds > 0.
    void AppendContinuePhrase(int32_t roadWord, const MString& name, const MString& ref, double metres,
                              double seconds);
    // The phrase for a turn from the road of word roadWordBefore onto that of roadWordAfter:
    // a roundabout exit, "take the next exit" (with the junction's reference and name) when
    // bearing off a motorway or trunk road onto a lesser road, or the turn type's phrase.
    void AppendJunctionPhrase(const TTurn& turn, int32_t roadWordBefore, int32_t roadWordAfter);
    // The junction phrase of an instruction's turn, its road and its next road.
    void AppendTurnPhrase(const TTurnInstruction& instruction);
    // Appends one phrase of the table.
    void AppendPhrase(int32_t row);
    // Ends the text as a sentence: a full stop unless it is empty or already ends with one,
    // then an upper-case first letter.
    void FinishSentence();

    const CString& Text() const { return m_text; }
    CString& Text() { return m_text; }
    const TInstructionPhraseTable& Phrases() const { return m_phrases; }
    // Short distances are rounded to a multiple of this unit; 1 at first.
    int32_t RoundingUnit() const { return m_roundingUnit; }
    void SetRoundingUnit(int32_t unit) { m_roundingUnit = unit > 0 ? unit : 1; }

private:
    void AppendUtf8(const char* text);
    void AppendUtf8(const std::string& text);
    const char* Unit(const char* symbol, int32_t row) const;
    void AppendExitPhrase(int32_t exit);
    // A short distance (metres or yards) as told: rounded to the unit, or to 10 when the unit
    // would make a distance above 0 nothing.
    int64_t ShortDistance(double value) const;

    const TAbbreviationDictionary* m_abbreviations;
    CString m_text;
    const TInstructionPhraseTable& m_phrases;
    bool m_metric;
    bool m_abbreviate;
    bool m_roundaboutPhrases;
    int32_t m_roundingUnit = 1;
};

} // namespace Galdrimon
