// MFrameworkObserver: an object that follows a framework (a tile server, a legend or an
// application's own) and is told of every change that affects the picture or the navigation.
// Every notification does nothing by default.
#pragma once

#include "draw/NavigatorObserver.h"

namespace Galdrimon
{

class MFrameworkObserver : public MNavigatorObserver
{
public:
    // The view changed (position, scale, rotation, size, resolution, perspective, label
    // orientation), or the picture must be redrawn for a reason affecting the view only.
    virtual void OnViewChange() {}
    // The set of map databases or the configuration changed.
    virtual void OnMainDataChange() {}
    // Objects in the writable maps were inserted, changed or deleted.
    virtual void OnDynamicDataChange() {}
    // The style changed: sheets, variables, blend styles, night mode, fonts or icons.
    virtual void OnStyleChange() {}
    // The drawing options changed: which layers are drawn, and the draw option flags.
    virtual void OnLayerChange() {}
    // A notice changed: legend, scale bar, turn instructions, copyright, their positions.
    virtual void OnNoticeChange() {}
};

} // namespace Galdrimon
