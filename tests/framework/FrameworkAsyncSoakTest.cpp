// Many queued searches and routes with random discards while the issuing framework draws
// and moves its view, then the framework is destroyed. Meant to be run under
// ThreadSanitizer as well: GALDRIMON_ASYNC_SOAK_COUNT raises the number of requests (the
// normal build issues a few hundred to stay quick).
#include "FrameworkTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace Galdrimon
{
namespace
{

size_t SoakCount()
{
    if (const char* text = std::getenv("GALDRIMON_ASYNC_SOAK_COUNT"))
    {
        char* end = nullptr;
        const unsigned long count = std::strtoul(text, &end, 10);
        if (end != text && *end == 0 && count > 0)
            return count;
    }
    return 300;
}

// The answers of every request by its number, and the order in which each worker answered.
struct TSoakAnswers
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> count;             // answers per request
    std::vector<size_t> findOrder;      // request numbers as the find worker answered them
    std::vector<size_t> routeOrder;     // the same for the route worker
    std::vector<bool> answerWasMissing; // a find answered with null, a route with 0 and no route
    bool frameworkGone = false;
    size_t afterDestruction = 0;

    void Answer(size_t number, bool route, bool missing)
    {
        std::lock_guard lock(mutex);
        if (frameworkGone)
            afterDestruction++;
        count[number]++;
        (route ? routeOrder : findOrder).push_back(number);
        if (missing)
            answerWasMissing[number] = true;
        changed.notify_all();
    }
};

TEST(FrameworkAsyncSoak, DiscardedRequestsAreDroppedAndTheOthersAnsweredOnceInOrder)
{
    const TFrameworkParam param = Galdrimon::Test::MonacoParam();
    if (param.MapFileName.ToUtf8().empty())
        GTEST_SKIP() << "the Monaco extract is not available";
    const auto start = std::chrono::steady_clock::now();
    TResult code;
    std::unique_ptr<CFramework> framework = CFramework::Create(code, param);
    ASSERT_TRUE(framework) << code.Code();
    ASSERT_EQ(framework->SetView(7.405, 43.72, 7.44, 43.75, KCoordTypeDegrees, 0, 0).Code(), 0u);

    const size_t count = SoakCount();
    // Two closing requests, one per worker, follow the random ones.
    const size_t total = count + 2;
    TSoakAnswers answers;
    answers.count.assign(total, 0);
    answers.answerWasMissing.assign(total, false);
    std::vector<bool> isRoute(total), discards(total);

    std::mt19937 random(60013);
    std::uniform_real_distribution<double> longitude(7.410, 7.435), latitude(43.725, 43.745);
    const char* const texts[] = {"", "Monaco", "Rue*", "Boulevard*"};
    const char* const layers[] = {"", "road", "building", "amenity/"};
    const TRouteProfile car;

    const auto issue = [&](size_t number, bool route, bool discard) {
        isRoute[number] = route;
        discards[number] = discard;
        if (route)
        {
            const std::vector<double> xy = {longitude(random), latitude(random), longitude(random), latitude(random)};
            const TRouteWaypointSet waypoints(xy, KCoordTypeDegrees, TLocationMatchParam());
            return framework
                ->CreateRouteAsync(
                    [&answers, number](TResult result, std::unique_ptr<CRoute> made) {
                        answers.Answer(number, true, result.Code() == 0 && !made);
                    },
                    car, waypoints, discard)
                .Code();
        }
        TObjectQuery query;
        query.maxCount = 1 + int64_t(random() % 40);
        query.text = CString(texts[random() % std::size(texts)]);
        query.ApplyWildcardSuffix();
        query.layers = CString(layers[random() % std::size(layers)]);
        return framework
            ->FindAsync(
                [&answers, number](std::unique_ptr<CFramework::TFoundObjects> found) {
                    answers.Answer(number, false, found == nullptr);
                },
                query, discard)
            .Code();
    };

    for (size_t number = 0; number < count; number++)
    {
        ASSERT_EQ(issue(number, random() % 2 == 0, random() % 8 == 0), 0u) << number;
        // The issuing framework draws and moves while its workers run on their copies.
        if (number % 25 == 0)
        {
            TResult drawn;
            framework->DrawMap(drawn);
            EXPECT_EQ(drawn.Code(), 0u);
            framework->Pan(int32_t(random() % 21) - 10, int32_t(random() % 21) - 10);
        }
    }
    ASSERT_EQ(issue(count, false, false), 0u);
    ASSERT_EQ(issue(count + 1, true, false), 0u);
    {
        std::unique_lock lock(answers.mutex);
        ASSERT_TRUE(answers.changed.wait_for(lock, std::chrono::minutes(5), [&] {
            return answers.count[count] > 0 && answers.count[count + 1] > 0;
        }));
    }
    framework.reset();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    {
        std::lock_guard lock(answers.mutex);
        answers.frameworkGone = true;
    }

    // A request may go unanswered only when a later request on its own worker discarded the
    // waiting ones; every answer comes once, in the order of the requests.
    std::vector<bool> discardedLater(total, false);
    bool findDiscard = false, routeDiscard = false;
    for (size_t number = total; number-- > 0;)
    {
        bool& later = isRoute[number] ? routeDiscard : findDiscard;
        discardedLater[number] = later;
        if (discards[number])
            later = true;
    }
    size_t answered = 0;
    std::lock_guard lock(answers.mutex);
    for (size_t number = 0; number < total; number++)
    {
        EXPECT_LE(answers.count[number], 1) << number;
        if (!discardedLater[number])
        {
            EXPECT_EQ(answers.count[number], 1) << number;
        }
        EXPECT_FALSE(answers.answerWasMissing[number]) << number;
        answered += answers.count[number] > 0;
    }
    for (const std::vector<size_t>* order : {&answers.findOrder, &answers.routeOrder})
        for (size_t i = 1; i < order->size(); i++)
            EXPECT_LT((*order)[i - 1], (*order)[i]);
    EXPECT_EQ(answers.afterDestruction, 0u);
    std::cout << "[ soak ] " << total << " requests, " << answered << " answered, " << seconds
              << " s from creation to destruction\n";
}

} // namespace
} // namespace Galdrimon
