// The framework's view as one value (TViewState) and its perspective settings
// (TPerspectiveParam), with their XML text forms and orderings.
//
// Both texts are single elements without declaration or whitespace, attribute values in
// apostrophes, doubles with 17 significant digits so that every value reads back exactly.
// The readers take numbers as the C library does (text that is not a number reads 0), a
// boolean as true only for "true", and fail with 10 for text that is not well-formed XML,
// a wrong root or a position without two numbers.
#pragma once

#include "base/Result.h"

#include <cstdint>
#include <string>

namespace rapidxml
{
template <class Ch> class xml_node;
}

namespace Galdrimon
{

// Whether a longitude and latitude in degrees name a place on the earth (-180..180 and
// -90..90, NaN excluded): the only centres and camera positions a view can be moved to. The
// records themselves hold any value; the framework refuses the others.
inline bool IsPlaceOnEarth(double longitude, double latitude)
{
    return longitude >= -180 && longitude <= 180 && latitude >= -90 && latitude <= 90;
}

// How the framework's camera looks at the map. An explicit position or azimuth (auto flag
// false) is applied once, the next time the camera is built, and the flag then becomes true.
struct TPerspectiveParam
{
    TPerspectiveParam() = default;
    // Reads the text of a GaldrimonPerspectiveParam element; throws 10 when it is malformed.
    explicit TPerspectiveParam(const char* text);

    // The GaldrimonPerspectiveParam element.
    std::string ToXml() const;
    // Reads the text; on failure returns the code and leaves the record as it was.
    TResult ReadFromXml(const char* text);

    // Field by field in declaration order; a NaN decides nothing, false comes before true.
    bool operator<(const TPerspectiveParam& other) const;

    // The map point (longitude, latitude) shown at the display centre.
    double positionLongitude = 0;
    double positionLatitude = 0;
    bool autoPosition = true;
    // The viewer's height above the map in metres; 0 lets the field of view decide.
    double heightInMeters = 0;
    double azimuthDegrees = 0;
    bool autoAzimuth = true;
    // Below the horizontal: 90 looks straight down.
    double declinationDegrees = 30;
    double rotationDegrees = 0;
    double fieldOfViewDegrees = 22.5;
};

struct TViewState
{
    TViewState() = default;
    // Reads the text of a GaldrimonViewState element; throws 10 when it is malformed.
    explicit TViewState(const char* text);

    // The GaldrimonViewState element with the perspective element as its content.
    std::string ToXml() const;
    // Reads the text; on failure returns the code and leaves the record as it was.
    TResult ReadFromXml(const char* text);

    // Every field equal as a value: a NaN anywhere makes the states unequal, 0 equals -0.
    bool operator==(const TViewState& other) const;
    bool operator!=(const TViewState& other) const { return !(*this == other); }
    // Field by field in declaration order, the perspective settings last.
    bool operator<(const TViewState& other) const;

    int32_t widthInPixels = 256;
    int32_t heightInPixels = 256;
    double viewCenterLongitude = 0;
    double viewCenterLatitude = 0;
    double scaleDenominator = 0;
    double rotationDegrees = 0;
    bool perspective = false;
    TPerspectiveParam perspectiveParam;
};

// Applies the attributes of a GaldrimonPerspectiveParam element to the settings; fields
// without an attribute keep their values. Throws 10 for a missing element, another name or
// a position without two numbers.
void ReadPerspectiveParamElement(TPerspectiveParam& param, const rapidxml::xml_node<char>* element);

} // namespace Galdrimon
