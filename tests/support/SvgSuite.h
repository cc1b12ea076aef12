// A suite of small SVG documents, one feature each, shared by the comparison of the SVG
// interpreter with librsvg (tests/graphics/SvgRenderComparisonTest.cpp) and the SVG
// benchmark (bench/svg_bench.cpp). Every document fits a 64 x 64 viewport, or a viewBox of
// the same proportions as its viewport; transform lists are separated by spaces.
#pragma once

#include <cstdint>
#include <string>

namespace Galdrimon::Test
{

struct TSvgSuiteCase
{
    const char* name;
    const char* body; // inside <svg width='64' height='64'> unless it starts with "<svg"
    bool text;
    // The sizes at which the document is known to differ: 1 for 32 px, 2 for 64, 4 for 256.
    uint32_t knownToDiffer;
};

inline const TSvgSuiteCase KSvgSuite[] = {
    {"fill", "<rect x='8' y='12' width='40' height='30' fill='#c03060'/>", false, 0},
    {"stroke", "<rect x='8' y='12' width='40' height='30' fill='none' stroke='navy' stroke-width='4'/>", false, 0},
    {"circle", "<circle cx='30' cy='34' r='20' fill='gold' stroke='green' stroke-width='3'/>", false, 0},
    {"circle-fill", "<circle cx='30' cy='34' r='20' fill='gold'/>", false, 0},
    {"circle-stroke", "<circle cx='30' cy='34' r='20' fill='none' stroke='green' stroke-width='3'/>", false, 0},
    {"ellipse", "<ellipse cx='32' cy='30' rx='26' ry='12' fill='teal'/>", false, 0},
    {"rounded", "<rect x='6' y='10' width='50' height='40' rx='12' ry='8' fill='purple'/>", false, 0},
    {"caps",
     "<g stroke='black' stroke-width='8'><line x1='12' y1='12' x2='52' y2='12'/>"
     "<line x1='12' y1='32' x2='52' y2='32' stroke-linecap='round'/>"
     "<line x1='12' y1='52' x2='52' y2='52' stroke-linecap='square'/></g>",
     false, 0},
    {"round-join", "<polyline points='8,52 24,12 40,52 56,12' fill='none' stroke='maroon' stroke-width='6' "
                   "stroke-linejoin='round'/>", false, 0},
    {"miter-join", "<polyline points='8,52 20,20 40,40 56,12' fill='none' stroke='maroon' stroke-width='6' "
                   "stroke-miterlimit='10'/>", false, 0},
    {"polygon", "<polygon points='32,4 60,58 4,58' fill='orange' stroke='black' stroke-width='2'/>", false, 0},
    {"path", "<path d='M8 40 C8 8 56 8 56 40 Q32 64 8 40 z M20 30 a6 6 0 1 0 12 0 a6 6 0 1 0 -12 0' "
             "fill='steelblue' fill-rule='nonzero'/>", false, 0},
    {"arc", "<path d='M10 32 A22 14 30 1 1 54 32' fill='none' stroke='crimson' stroke-width='4'/>", false, 0},
    {"dashes", "<line x1='4' y1='32' x2='60' y2='32' stroke='black' stroke-width='4' stroke-dasharray='8 4'/>",
     false, 0},
    {"translate", "<rect width='20' height='20' transform='translate(30 20)' fill='blue'/>", false, 0},
    {"scale", "<rect x='4' y='4' width='20' height='10' transform='scale(2 3)' fill='blue'/>", false, 0},
    {"rotate", "<rect x='20' y='20' width='24' height='24' transform='rotate(30 32 32)' fill='blue'/>", false, 0},
    {"skew", "<rect x='10' y='20' width='20' height='20' transform='skewX(30)' fill='blue'/>"
             "<rect x='40' y='4' width='12' height='20' transform='skewY(20)' fill='green'/>", false, 0},
    {"matrix", "<rect x='0' y='0' width='20' height='20' transform='matrix(1 0.3 -0.2 1.2 20 10)' fill='blue'/>",
     false, 0},
    {"transform-list", "<rect width='10' height='10' transform='translate(32 32) rotate(45) scale(2)' fill='blue'/>",
     false, 0},
    {"viewbox", "<svg width='64' height='32' viewBox='0 0 32 16'><rect x='4' y='4' width='20' height='8' "
                "fill='green'/><circle cx='26' cy='8' r='4' fill='red'/></svg>", false, 0},
    {"nested", "<rect width='64' height='64' fill='#eee'/><svg x='20' y='10' width='30' height='30'>"
               "<rect width='20' height='20' fill='red'/></svg>", false, 0},
    {"group-opacity", "<g opacity='0.5'><rect x='8' y='8' width='32' height='32' fill='red'/>"
                      "<rect x='24' y='24' width='32' height='32' fill='blue'/></g>", false, 0},
    {"fill-stroke-opacity", "<rect x='8' y='8' width='48' height='48' fill='red' fill-opacity='0.4' stroke='blue' "
                            "stroke-width='6' stroke-opacity='0.7'/>", false, 0},
    {"linear-box-pad", "<linearGradient id='g' x1='25%' x2='75%'><stop offset='0' stop-color='red'/>"
                       "<stop offset='1' stop-color='blue'/></linearGradient>"
                       "<rect x='4' y='4' width='56' height='56' fill='url(#g)'/>", false, 0},
    {"linear-box-reflect", "<linearGradient id='g' x1='25%' x2='50%' spreadMethod='reflect'>"
                           "<stop offset='0' stop-color='red'/><stop offset='1' stop-color='blue'/></linearGradient>"
                           "<rect x='4' y='4' width='56' height='56' fill='url(#g)'/>", false, 0},
    {"linear-box-repeat", "<linearGradient id='g' x1='0%' y1='0%' x2='0%' y2='30%' spreadMethod='repeat'>"
                          "<stop offset='0' stop-color='yellow'/><stop offset='1' stop-color='green'/>"
                          "</linearGradient><rect x='4' y='4' width='56' height='56' fill='url(#g)'/>", false, 0},
    {"linear-user", "<linearGradient id='g' gradientUnits='userSpaceOnUse' x1='10' y1='0' x2='54' y2='0'>"
                    "<stop offset='0' stop-color='white'/><stop offset='0.5' stop-color='black'/>"
                    "<stop offset='1' stop-color='red' stop-opacity='0.5'/></linearGradient>"
                    "<rect x='0' y='8' width='64' height='48' fill='url(#g)'/>", false, 0},
    {"radial-box", "<radialGradient id='g'><stop offset='0' stop-color='white'/>"
                   "<stop offset='1' stop-color='darkblue'/></radialGradient>"
                   "<rect x='8' y='8' width='48' height='48' fill='url(#g)'/>", false, 0},
    // Radial gradients stay circles (the radius is measured along x): in a box that is not
    // square SVG stretches them into ellipses.
    {"radial-box-wide", "<radialGradient id='g'><stop offset='0' stop-color='white'/>"
                        "<stop offset='1' stop-color='darkblue'/></radialGradient>"
                        "<rect x='4' y='16' width='56' height='28' fill='url(#g)'/>", false, 7},
    {"radial-user-repeat", "<radialGradient id='g' gradientUnits='userSpaceOnUse' cx='32' cy='32' r='10' "
                           "spreadMethod='repeat'><stop offset='0' stop-color='white'/>"
                           "<stop offset='1' stop-color='black'/></radialGradient>"
                           "<circle cx='32' cy='32' r='30' fill='url(#g)'/>", false, 0},
    {"gradient-transform", "<linearGradient id='g' gradientTransform='translate(0.25 0) scale(0.5 1)'>"
                           "<stop offset='0' stop-color='red'/><stop offset='1' stop-color='blue'/></linearGradient>"
                           "<rect x='8' y='8' width='48' height='48' fill='url(#g)'/>", false, 0},
    {"gradient-user-transformed", "<linearGradient id='g' gradientUnits='userSpaceOnUse' x1='0' x2='24' "
                                  "gradientTransform='rotate(30)' spreadMethod='reflect'><stop offset='0' "
                                  "stop-color='red'/><stop offset='1' stop-color='white'/></linearGradient>"
                                  "<rect width='48' height='48' transform='translate(8 8) scale(1 0.8)' "
                                  "fill='url(#g)'/>", false, 0},
    {"gradient-on-path", "<linearGradient id='g' x2='0%' y2='100%'><stop offset='0' stop-color='red'/>"
                         "<stop offset='1' stop-color='blue'/></linearGradient>"
                         "<path d='M8 8 h48 v48 h-48 z' fill='url(#g)'/>", false, 0},
    {"text", "<text x='4' y='24' font-family='DejaVu Sans' font-size='14'>Hag</text>", true, 0},
    {"text-dx", "<text x='4' y='30' dx='6' dy='-4' font-family='DejaVu Sans' font-size='12'>xyz</text>", true, 0},
    // Glyph runs start on whole pixels: at 32 px, where this text is 6 pixels high, that
    // moves it by up to half a pixel against librsvg.
    {"text-transform", "<text x='8' y='20' transform='rotate(20) scale(1.5 1)' font-family='DejaVu Sans' "
                       "font-size='12'>Ab</text>", true, 1},
    // librsvg 2.54 places every character of a text element by the first value of each
    // list and ignores "rotate"; these show the drawing but cannot be compared.
    {"text-x-list", "<text x='4 20 36' y='40' font-family='DejaVu Sans' font-size='12'>abcd</text>", true, 7},
    {"text-dx-list", "<text x='4' y='30' dx='0 6 6' font-family='DejaVu Sans' font-size='12'>xyz</text>", true, 7},
    {"text-rotate", "<text x='10' y='36' rotate='30' font-family='DejaVu Sans' font-size='16'>LT</text>", true, 7},
};

// The whole document of a case, with the SVG namespace that librsvg needs.
inline std::string SvgSuiteDocument(const TSvgSuiteCase& c)
{
    std::string svg = c.body;
    if (svg.rfind("<svg", 0) != 0)
        return "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='64'>" + svg + "</svg>";
    svg.insert(4, " xmlns='http://www.w3.org/2000/svg'");
    return svg;
}

} // namespace Galdrimon::Test
