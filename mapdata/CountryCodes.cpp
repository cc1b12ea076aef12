/*
 * Translates between English country names and two-letter codes and decides whether two texts mean
 * the same country. Input is first brought to the table's form, lower case and UTF-8, because
 * table lookups compare bytes exactly. Names are found by binary search, codes by a scan from the
 * front, so the order of the table serves both: it makes the search work and settles which name a
 * code with two names gets. Matching reduces both texts to codes and compares those.
 */
#include "mapdata/CountryCodes.h"

#include "base/CaseConversion.h"
#include "base/StringMatch.h"

#include <algorithm>

namespace Galdrimon
{

// A new entry must go in at its sorted place, or the binary search can miss it and its neighbours.
// Accented letters start with byte C3 in UTF-8 and so follow every ASCII letter: "côte d'ivoire"
// comes after "czech republic", and "åland" is last. Position also chooses the name of a shared
// code: a "britain" entry for "gb" would precede "great britain" and replace it as the result. The
// array size must grow with the list, since unfilled elements would be empty names at the end, out
// of order. The literal for "curaçao" is split because the "a" after \xA7 would otherwise be read
// as another hex digit.
const std::array<TCountryCode, 265> KCountryCodes = {{
    {"afghanistan", "af"},
    {"albania", "al"},
    {"algeria", "dz"},
    {"american samoa", "as"},
    {"andorra", "ad"},
    {"angola", "ao"},
    {"anguilla", "ai"},
    {"antarctica", "aq"},
    {"antigua and barbuda", "ag"},
    {"argentina", "ar"},
    {"armenia", "am"},
    {"aruba", "aw"},
    {"australia", "au"},
    {"austria", "at"},
    {"azerbaijan", "az"},
    {"bahamas", "bs"},
    {"bahrain", "bh"},
    {"bangladesh", "bd"},
    {"barbados", "bb"},
    {"belarus", "by"},
    {"belgium", "be"},
    {"belize", "bz"},
    {"benin", "bj"},
    {"bermuda", "bm"},
    {"bhutan", "bt"},
    {"bolivia", "bo"},
    {"bonaire, sint eustatius and saba", "bq"},
    {"bosnia and herzegovina", "ba"},
    {"botswana", "bw"},
    {"bouvet island", "bv"},
    {"brazil", "br"},
    {"british indian ocean territory", "io"},
    {"british virgin islands", "vg"},
    {"brunei", "bn"},
    {"brunei darussalam", "bn"},
    {"bulgaria", "bg"},
    {"burkina faso", "bf"},
    {"burundi", "bi"},
    {"cambodia", "kh"},
    {"cameroon", "cm"},
    {"canada", "ca"},
    {"cape verde", "cv"},
    {"cayman islands", "ky"},
    {"central african republic", "cf"},
    {"chad", "td"},
    {"chile", "cl"},
    {"china", "cn"},
    {"christmas island", "cx"},
    {"cocos (keeling) islands", "cc"},
    {"colombia", "co"},
    {"comoros", "km"},
    {"congo", "cg"},
    {"cook islands", "ck"},
    {"costa rica", "cr"},
    {"croatia", "hr"},
    {"cuba", "cu"},
    {"cura\xC3\xA7" "ao", "cw"},
    {"cyprus", "cy"},
    {"czech republic", "cz"},
    {"c\xC3\xB4te d'ivoire", "ci"},
    {"democratic people's republic of korea", "kp"},
    {"democratic republic of the congo", "cd"},
    {"denmark", "dk"},
    {"djibouti", "dj"},
    {"dominica", "dm"},
    {"dominican republic", "do"},
    {"east timor", "tl"},
    {"ecuador", "ec"},
    {"egypt", "eg"},
    {"el salvador", "sv"},
    {"equatorial guinea", "gq"},
    {"eritrea", "er"},
    {"estonia", "ee"},
    {"ethiopia", "et"},
    {"falkland islands", "fk"},
    {"faroe islands", "fo"},
    {"federated states of micronesia", "fm"},
    {"fiji", "fj"},
    {"finland", "fi"},
    {"former yugoslav republic of macedonia", "mk"},
    {"france", "fr"},
    {"french guiana", "gf"},
    {"french polynesia", "pf"},
    {"french southern territories", "tf"},
    {"gabon", "ga"},
    {"gambia", "gm"},
    {"georgia", "ge"},
    {"germany", "de"},
    {"ghana", "gh"},
    {"gibraltar", "gi"},
    {"great britain", "gb"},
    {"greece", "gr"},
    {"greenland", "gl"},
    {"grenada", "gd"},
    {"guadeloupe", "gp"},
    {"guam", "gu"},
    {"guatemala", "gt"},
    {"guernsey", "gg"},
    {"guinea", "gn"},
    {"guinea-bissau", "gw"},
    {"guyana", "gy"},
    {"haiti", "ht"},
    {"heard island and mcdonald islands", "hm"},
    {"holy see", "va"},
    {"honduras", "hn"},
    {"hong kong", "hk"},
    {"hungary", "hu"},
    {"iceland", "is"},
    {"india", "in"},
    {"indonesia", "id"},
    {"iran", "ir"},
    {"iraq", "iq"},
    {"ireland", "ie"},
    {"isle of man", "im"},
    {"israel", "il"},
    {"italy", "it"},
    {"ivory coast", "ci"},
    {"jamaica", "jm"},
    {"japan", "jp"},
    {"jersey", "je"},
    {"jordan", "jo"},
    {"kazakhstan", "kz"},
    {"kenya", "ke"},
    {"kiribati", "ki"},
    {"kuwait", "kw"},
    {"kyrgyzstan", "kg"},
    {"laos", "la"},
    {"latvia", "lv"},
    {"lebanon", "lb"},
    {"lesotho", "ls"},
    {"liberia", "lr"},
    {"libya", "ly"},
    {"liechtenstein", "li"},
    {"lithuania", "lt"},
    {"luxembourg", "lu"},
    {"macao", "mo"},
    {"macedonia", "mk"},
    {"madagascar", "mg"},
    {"malawi", "mw"},
    {"malaysia", "my"},
    {"maldives", "mv"},
    {"mali", "ml"},
    {"malta", "mt"},
    {"marshall islands", "mh"},
    {"martinique", "mq"},
    {"mauritania", "mr"},
    {"mauritius", "mu"},
    {"mayotte", "yt"},
    {"mexico", "mx"},
    {"micronesia", "fm"},
    {"moldova", "md"},
    {"monaco", "mc"},
    {"mongolia", "mn"},
    {"montenegro", "me"},
    {"montserrat", "ms"},
    {"morocco", "ma"},
    {"mozambique", "mz"},
    {"myanmar", "mm"},
    {"namibia", "na"},
    {"nauru", "nr"},
    {"nepal", "np"},
    {"netherlands", "nl"},
    {"new caledonia", "nc"},
    {"new zealand", "nz"},
    {"nicaragua", "ni"},
    {"niger", "ne"},
    {"nigeria", "ng"},
    {"niue", "nu"},
    {"norfolk island", "nf"},
    {"north korea", "kp"},
    {"northern mariana islands", "mp"},
    {"norway", "no"},
    {"oman", "om"},
    {"pakistan", "pk"},
    {"palau", "pw"},
    {"palestine", "ps"},
    {"panama", "pa"},
    {"papua new guinea", "pg"},
    {"paraguay", "py"},
    {"peru", "pe"},
    {"philippines", "ph"},
    {"pitcairn", "pn"},
    {"poland", "pl"},
    {"portugal", "pt"},
    {"puerto rico", "pr"},
    {"qatar", "qa"},
    {"republic of korea", "kr"},
    {"romania", "ro"},
    {"russia", "ru"},
    {"russian federation", "ru"},
    {"rwanda", "rw"},
    {"r\xC3\xA9union", "re"},
    {"saint barth\xC3\xA9lemy", "bl"},
    {"saint helena, ascension and tristan da cunha", "sh"},
    {"saint kitts and nevis", "kn"},
    {"saint lucia", "lc"},
    {"saint martin", "mf"},
    {"saint pierre and miquelon", "pm"},
    {"saint vincent", "vc"},
    {"samoa", "ws"},
    {"san marino", "sm"},
    {"sao tome and principe", "st"},
    {"saudi arabia", "sa"},
    {"senegal", "sn"},
    {"serbia", "rs"},
    {"seychelles", "sc"},
    {"sierra leone", "sl"},
    {"singapore", "sg"},
    {"sint maarten", "sx"},
    {"slovakia", "sk"},
    {"slovenia", "si"},
    {"solomon islands", "sb"},
    {"somalia", "so"},
    {"south africa", "za"},
    {"south georgia and the south sandwich islands", "gs"},
    {"south korea", "kr"},
    {"south sudan", "ss"},
    {"spain", "es"},
    {"sri lanka", "lk"},
    {"st helena, ascension and tristan da cunha", "sh"},
    {"st kitts and nevis", "kn"},
    {"st lucia", "lc"},
    {"st martin", "mf"},
    {"st pierre and miquelon", "pm"},
    {"st vincent", "vc"},
    {"sudan", "sd"},
    {"suriname", "sr"},
    {"svalbard and jan mayen", "sj"},
    {"swaziland", "sz"},
    {"sweden", "se"},
    {"switzerland", "ch"},
    {"syria", "sy"},
    {"taiwan", "tw"},
    {"tajikistan", "tj"},
    {"tanzania", "tz"},
    {"thailand", "th"},
    {"timor-leste", "tl"},
    {"togo", "tg"},
    {"tokelau", "tk"},
    {"tonga", "to"},
    {"trinidad and tobago", "tt"},
    {"tunisia", "tn"},
    {"turkey", "tr"},
    {"turkmenistan", "tm"},
    {"turks and caicos islands", "tc"},
    {"tuvalu", "tv"},
    {"u.s. virgin islands", "vi"},
    {"uganda", "ug"},
    {"ukraine", "ua"},
    {"united arab emirates", "ae"},
    {"united kingdom", "gb"},
    {"united states", "us"},
    {"united states minor outlying islands", "um"},
    {"uruguay", "uy"},
    {"uzbekistan", "uz"},
    {"vanuatu", "vu"},
    {"vatican city", "va"},
    {"venezuela", "ve"},
    {"vietnam", "vn"},
    {"wallis and futuna", "wf"},
    {"western sahara", "eh"},
    {"yemen", "ye"},
    {"zambia", "zm"},
    {"zimbabwe", "zw"},
    {"\xC3\xA5land", "ax"},
}};

namespace
{

// Gives a text the form of the table's names. The case change works in place, so it is done on a
// copy, and before the conversion to UTF-8, while the text is still a CString.
std::string LowerCaseUtf8(const MString& text)
{
    CString lower(text);
    SetCase(lower, KLetterCaseLower);
    return lower.ToUtf8();
}

// The code of a lower-case UTF-8 name, or an empty view.
std::string_view FindCode(std::string_view name)
{
    // Finds the first name not less than the key, which is the key itself only if the table holds
    // it. For "cote d'ivoire" the search stops at "croatia", so the equality test below is what
    // turns a near miss into no result. string_view compares chars as unsigned bytes, which agrees
    // with the table's order for accented names.
    const auto found =
        std::lower_bound(KCountryCodes.begin(), KCountryCodes.end(), name,
                         [](const TCountryCode& country, std::string_view key) { return country.name < key; });
    // The end test must come first, as a key sorting after "åland" leaves no element to read. The
    // returned view points into the table's literals, not into the key, so it outlives a temporary
    // key.
    return found != KCountryCodes.end() && found->name == name ? found->code : std::string_view();
}

CString FromUtf8(std::string_view text)
{
    // The length is passed along because a string_view need not end in a NUL.
    return CString(text.data(), text.size());
}

} // namespace

CString CountryNameToCode(const MString& name)
{
    return FromUtf8(FindCode(LowerCaseUtf8(name)));
}

CString CountryCodeToName(const MString& code)
{
    CString lower(code);
    SetCase(lower, KLetterCaseLower);
    // No name in the table is this short, so a text of length two can only be a code; longer or
    // shorter texts skip the scan.
    if (lower.Length() == 2)
    {
        const std::string key = lower.ToUtf8();
        // The table is sorted by name, not by code, so this has to be a linear scan. It stops at
        // the first hit: "ru" gives "russia" and never reaches "russian federation".
        for (const TCountryCode& country : KCountryCodes)
            if (country.code == key)
                return FromUtf8(country.name);
    }
    // Reached by names and unknown codes alike: "Germany" comes back as "germany" and "XX" as
    // "xx".
    return lower;
}

bool CountriesMatch(const MString& first, const MString& second)
{
    // Besides saving the lookups, this lets texts the table does not know match themselves, such
    // as "Atlantis" and "ATLANTIS", or two empty texts. Past this point an unknown name can no
    // longer match.
    if (Compare(first, second, KStringMatchFoldCase) == 0)
        return true;
    std::string a = LowerCaseUtf8(first);
    std::string b = LowerCaseUtf8(second);
    for (std::string* text : {&a, &b})
    {
        // Two bytes are taken as a code without checking that the table has it. An unknown one
        // does no harm to the result: "uk" stays "uk" and differs from the "gb" that "United
        // Kingdom" becomes.
        if (text->size() == 2)
            continue;
        const std::string_view code = FindCode(*text);
        // Returning here keeps two different unknown names from both becoming empty and then
        // comparing equal. An empty text also ends here when the other is not empty.
        if (code.empty())
            return false;
        *text = code;
    }
    // Both are codes by now, so different names of one country meet: "Holy See" and "Vatican City"
    // both arrive as "va", and "Ivory Coast" equals "CI".
    return a == b;
}

} // namespace Galdrimon
