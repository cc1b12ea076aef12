#include "draw/Map.h"
#include "mapdata/MapObject.h"

namespace Galdrimon
{

void CMap::LoadIcon(std::unique_ptr<CIcon> icon)
{
    m_iconList->Add(std::move(icon));
}

void CMap::UnloadIcon(const MString& name)
{
    m_iconList->Remove(name);
}

std::shared_ptr<CIcon> CMap::FindIconForObject(const TLayerStyle& style, const CMapObject& object, TColor& color)
{
    EnsureStyle();
    const TText attributes = object.StringAttributes();

    // An icon named by the object: one the application loaded comes before the style's.
    std::shared_ptr<CIcon> icon;
    if (style.iconAttribute.Length())
    {
        const TText name = attributes.Attribute(style.iconAttribute);
        icon = m_iconList->Find(name);
        if (!icon)
            for (const auto& own : m_style->icons)
                if (own && own->name == name)
                {
                    icon = own;
                    break;
                }
    }
    if (!icon)
        icon = style.icon;
    if (!icon)
        return nullptr;

    color = style.iconColor;
    const TText defaultColorKey(u"_color");
    const MString& colorKey = style.iconColorAttribute.Length() ? static_cast<const MString&>(style.iconColorAttribute)
                                                                 : defaultColorKey;
    const TText colorText = attributes.Attribute(colorKey);
    if (colorText.Length())
        color = ColorFromText(colorText);

    // A text icon shows the object's text; an empty text gives it back its own.
    icon->SetText(style.iconTextAttribute.Length() ? attributes.Attribute(style.iconTextAttribute) : TText());
    return icon;
}

} // namespace Galdrimon
