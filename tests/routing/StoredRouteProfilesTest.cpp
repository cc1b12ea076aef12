/*
 * Writes route profiles as XML, hands the texts to ReadStoredRouteProfiles through a stub
 * database, and compares the parsed profiles with the originals. A bad text must surface as an
 * error code, which CatchResult turns into a value to compare.
 */
#include "routing/StoredRouteProfiles.h"

#include "base/MemoryStream.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/MapDataContext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Galdrimon;

namespace
{

// A database that only holds the profile texts of its route tables.
class TProfileTextDataBase : public CMapDataBase
{
public:
    explicit TProfileTextDataBase(std::vector<std::string> texts) : m_texts(std::move(texts)) {}
    // No context is available here, so the function under test has to work from the profile texts
    // alone.
    std::unique_ptr<CMapDataContext> NewContext() override { return nullptr; }
    std::vector<std::string> StoredRouteProfileTexts() const override { return m_texts; }

private:
    std::vector<std::string> m_texts;
};

std::string Xml(const TRouteProfile& profile)
{
    CMemoryOutputStream stream;
    // EXPECT rather than ASSERT, because a fatal assertion returns void and cannot be used in a
    // function returning a string.
    EXPECT_EQ(profile.WriteAsXml(stream), TResult());
    return std::string(stream.Data().begin(), stream.Data().end());
}

} // namespace

TEST(StoredRouteProfiles, ParsesEveryText)
{
    TRouteProfile fast;
    fast.name = "fast";
    fast.speed[KRouteResidential] = 60;
    const TProfileTextDataBase database({Xml(TRouteProfile(TRouteProfile::KWalk)), Xml(fast)});
    const std::vector<TRouteProfile> profiles = ReadStoredRouteProfiles(database);
    // Fatal, since the next checks index both elements.
    ASSERT_EQ(profiles.size(), 2u);
    EXPECT_EQ(profiles[0], TRouteProfile(TRouteProfile::KWalk));
    EXPECT_EQ(profiles[1], fast);
    EXPECT_TRUE(ReadStoredRouteProfiles(TProfileTextDataBase({})).empty());
}

// A text that does not parse gives its code, never a car profile in its place.
TEST(StoredRouteProfiles, BadTextGivesItsCode)
{
    // The first text is valid, so the error has to come from the second. Its nested road must give
    // the corrupt code although the root element is also left unclosed.
    const TProfileTextDataBase misplaced({Xml(TRouteProfile()), "<GaldrimonRouteProfile><road><road/></road>"});
    EXPECT_EQ(CatchResult([&] { ReadStoredRouteProfiles(misplaced); }), uint32_t(KErrorCorrupt));
    // The text ends inside its start tag; any code in the XML range is accepted.
    const TProfileTextDataBase broken({"<GaldrimonRouteProfile name='x'"});
    const uint32_t code = CatchResult([&] { ReadStoredRouteProfiles(broken); });
    EXPECT_GE(code, uint32_t(KErrorXmlBase));
    EXPECT_LE(code, uint32_t(KErrorXmlLast));
}
