/*
 * Checks how the framework keeps its list of observers and what it passes on to them. A recording
 * observer adds a letter for each call it receives, so one string shows which calls arrived and in
 * what order. The framework refers to observers weakly: each test must hold its own shared pointer
 * for as long as it expects calls, and dropping that pointer is how expiry is tested.
 */
#include "FrameworkTestSupport.h"

#include <gtest/gtest.h>

using namespace Galdrimon;
using namespace Galdrimon::Test;

namespace
{

std::unique_ptr<CFramework> NewFramework()
{
    TResult code;
    std::unique_ptr<CFramework> framework = SmallFramework(code);
    // This does not stop the test, so callers assert the pointer again before using it.
    EXPECT_TRUE(framework) << code.Code();
    return framework;
}

// Sends a view change without drawing or moving the map. It goes through NotifyObservers, which
// also drops expired entries.
void SendViewChange(CFramework& framework)
{
    framework.NotifyObservers([](MFrameworkObserver& observer) { observer.OnViewChange(); });
}

TTurnInstruction Turn(const char* road)
{
    TTurnInstruction turn;
    turn.name = CString(road);
    return turn;
}

} // namespace

TEST(FrameworkObservers, AddedTwiceIsCalledOnceAndRemovedIsNotCalled)
{
    auto framework = NewFramework();
    ASSERT_TRUE(framework);
    auto observer = std::make_shared<CRecordingObserver>();
    framework->AddObserver(observer);
    framework->AddObserver(observer);
    EXPECT_EQ(framework->ObserverCount(), 1u);
    SendViewChange(*framework);
    EXPECT_EQ(observer->events, "v");
    framework->RemoveObserver(observer);
    SendViewChange(*framework);
    EXPECT_EQ(observer->events, "v");
}

TEST(FrameworkObservers, AnExpiredObserverIsSkippedAndPruned)
{
    auto framework = NewFramework();
    ASSERT_TRUE(framework);
    auto first = std::make_shared<CRecordingObserver>();
    auto gone = std::make_shared<CRecordingObserver>();
    auto last = std::make_shared<CRecordingObserver>();
    // The braced list holds copies of the pointers, but they end with the loop. The reset below
    // therefore releases the last owner of the second observer.
    for (const auto& o : {first, gone, last})
        framework->AddObserver(o);
    std::weak_ptr<MFrameworkObserver> goneReference = gone;
    gone.reset();
    // Removing an observer that is gone changes nothing.
    framework->RemoveObserver(goneReference);
    EXPECT_EQ(framework->ObserverCount(), 3u);
    // A gone observer is not added again either.
    framework->AddObserver(goneReference);
    EXPECT_EQ(framework->ObserverCount(), 2u);

    auto another = std::make_shared<CRecordingObserver>();
    // The count goes from 2 to 3 and stays there after the reset, because expiry alone removes
    // nothing. The next notification brings it back to 2.
    framework->AddObserver(another);
    std::weak_ptr<MFrameworkObserver> anotherReference = another;
    another.reset();
    EXPECT_EQ(framework->ObserverCount(), 3u);
    SendViewChange(*framework);
    EXPECT_EQ(framework->ObserverCount(), 2u);
    EXPECT_EQ(first->events, "v");
    EXPECT_EQ(last->events, "v");
}

TEST(FrameworkObservers, TurnsAreStoredAndMissingOnesBecomeDefaultTurns)
{
    auto framework = NewFramework();
    ASSERT_TRUE(framework);
    auto observer = std::make_shared<CRecordingObserver>();
    framework->AddObserver(observer);

    const TTurnInstruction first = Turn("Quai Antoine"), second = Turn("Rue Grimaldi"),
                           continuation = Turn("Boulevard Albert");
    framework->OnTurns(first, &second, &continuation);
    EXPECT_EQ(framework->SecondTurn().name, CString("Rue Grimaldi"));
    EXPECT_EQ(observer->continuationRoad, "Boulevard Albert");

    // Null pointers replace the stored turns with empty ones instead of leaving "Rue Grimaldi" in
    // place. The observer is still given a second turn, an empty one.
    framework->OnTurns(Turn("Avenue d'Ostende"), nullptr, nullptr);
    EXPECT_EQ(framework->FirstTurn().name, CString("Avenue d'Ostende"));
    EXPECT_EQ(framework->SecondTurn().name.Length(), 0u);
    EXPECT_EQ(framework->ContinuationTurn().name.Length(), 0u);
    EXPECT_TRUE(observer->secondGiven);
    EXPECT_EQ(observer->secondRoad, "");
    EXPECT_EQ(observer->continuationRoad, "");

    framework->OnState(TNavigationState(3));
    EXPECT_EQ(framework->NavigationState(), TNavigationState(3));
    framework->OnRoute(nullptr);
    // Two sets of turns, one state and one route, which is reported even though it is null.
    EXPECT_EQ(observer->events, "ttar");
}

TEST(FrameworkObservers, ConfigurationSendsMainThenDynamicDataChange)
{
    auto framework = NewFramework();
    ASSERT_TRUE(framework);
    auto observer = std::make_shared<CRecordingObserver>();
    framework->AddObserver(observer);

    // A failed load notifies nobody, yet the engine keeps the name of the missing file.
    EXPECT_NE(framework->LoadConfigFile(CString(GALDRIMON_TEST_DATA "/framework/missing.xml")).Code(), 0u);
    EXPECT_EQ(observer->events, "");
    EXPECT_EQ(framework->Engine()->ConfigFileName(), CString(GALDRIMON_TEST_DATA "/framework/missing.xml"));

    CString text("Harbour Road");
    framework->Abbreviate(text);
    EXPECT_EQ(text, CString("Harbour Rd"));
    ASSERT_EQ(framework->LoadConfigFile(CString(GALDRIMON_TEST_DATA "/framework/config.xml")).Code(), 0u);
    EXPECT_EQ(observer->events, "md");
    // The text is already "Harbour Rd" here, so the loaded configuration has just "Harbour" left
    // to shorten.
    framework->Abbreviate(text);
    EXPECT_EQ(text, CString("Hbr Rd"));
}
