/*
 * Checks how a singleton component is found or created on access. Two component types cover the
 * paths: one is never placed, so its first access has to make the object, and the other is placed
 * by hand, once or twice, before the access. Each test captures the log, since the message written
 * shows which path was taken.
 */
#include "platform/singleton.hpp"

#include "support/engine_fixture.hpp"

namespace {
class PointsKeeper : public Singleton<PointsKeeper> {
public:
    int points = 0;
};
class OtherKeeper : public Singleton<OtherKeeper> {};
} // namespace

class SingletonTest : public EngineTest {};

TEST_F(SingletonTest, FirstAccessCreatesAKeptObjectAndLogsOnce) {
    LogCapture log;
    PointsKeeper* a = PointsKeeper::Instance();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->gameObject->name, "(singleton) PointsKeeper");
    EXPECT_EQ(a->gameObject->scene(), SceneManager::PersistentScene());
    EXPECT_EQ(log.Count("[Singleton] An instance of PointsKeeper is needed in the scene"), 1);
    a->points = 5;
    PointsKeeper* b = PointsKeeper::Instance();
    EXPECT_EQ(a, b);
    EXPECT_EQ(log.lines.size(), 1u) << "the second access logs nothing";
    // The object must outlive the scene it was made in: points was set to 5 above and would read 0
    // if the access after the load created a new object.
    SceneManager::LoadScene(2);
    Frames(1);
    EXPECT_EQ(PointsKeeper::Instance()->points, 5) << "kept across the scene change";
}

TEST_F(SingletonTest, OneInTheSceneIsUsedAndNotKept) {
    GameObject* host = NewGameObject("Managers");
    auto* placed = host->AddComponent<OtherKeeper>();
    LogCapture log;
    EXPECT_EQ(OtherKeeper::Instance(), placed);
    EXPECT_TRUE(log.Contains("[Singleton] Using instance already created: Managers"));
    EXPECT_NE(host->scene(), SceneManager::PersistentScene());
}

TEST_F(SingletonTest, TwoInTheSceneLogTheErrorAndReturnOne) {
    auto* first = NewGameObject("one")->AddComponent<OtherKeeper>();
    auto* second = NewGameObject("two")->AddComponent<OtherKeeper>();
    LogCapture log;
    OtherKeeper* got = OtherKeeper::Instance();
    // Either object is accepted, so the test does not fix which duplicate comes back.
    EXPECT_TRUE(got == first || got == second);
    EXPECT_TRUE(log.Contains("[Singleton] Something went really wrong  - there should never be more than 1 "
                             "singleton! Reopenning the scene might fix it."));
    EXPECT_EQ(log.lines.front().level, LogLevel::Error);
}
