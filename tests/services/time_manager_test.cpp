/*
 * Drives TimeManager and SimpleNotification with a clock that moves only on request, so every
 * timer value can be compared exactly. A pause stores the date, and a resume turns the time since
 * then into hearts and a new remainder of the 1800-second timer. A server time, once received,
 * gates the daily bonus and is compared with the previous one to find long absences. Notifications
 * are checked through their pending and delivered lists, including across a restart of the engine.
 */
#include "services/cognito_manager.hpp"
#include "services/simple_notification.hpp"
#include "services/time_manager.hpp"
#include "services_fixture.hpp"

class TimeManagerTest : public ServicesTest {
protected:
    void SetUp() override {
        ServicesTest::SetUp();
        CognitoManager::Instance()->Init();
    }
    // Unlimited hearts off, `hearts` held, `timer` seconds to the next heart, paused `away` seconds ago.
    TimeManager* Away(int hearts, float timer, double away) {
        auto* tm = TimeManager::Instance();
        // With unlimited hearts on, a refresh would set the hearts back to -1 and hide the counts
        // under test.
        tm->bUnlimited = false;
        tm->lifeTimer = timer;
        CognitoManager::Instance()->SetHearts(hearts);
        // The pause stores the current time, so it has to come before the clock moves.
        tm->PauseProcess();
        AdvanceClock(away);
        return tm;
    }
    // Counts from the clock's present time, so after AdvanceClock the same argument gives a later
    // text. Negative values lie in the past.
    static std::string Iso(double secondsFromPin) {
        return DateTime::UtcNow().AddSeconds(secondsFromPin).ToIsoMillis();
    }
};

TEST_F(TimeManagerTest, TimeAwayIsCreditedAsHearts) {
    struct Case {
        int hearts;
        float timer;
        double away;
        int heartsAfter;
        float timerAfter;
    };
    // With 2 hearts, 600 s left and 700 s away, one heart is earned and 100 s of the next 1800
    // have passed, which leaves 1700. From 3 hearts, 1900 s cover the remaining 100 and one full
    // 1800: the hearts reach 5 and the timer starts afresh. An absence exactly as long as the
    // timer leaves it at 0 with no heart added yet. A clock that went back 50 s changes nothing.
    for (Case c : {Case{3, 100, 1900, 5, 1800}, Case{2, 600, 700, 3, 1700}, Case{2, 600, 100, 2, 500},
                   Case{0, 1800, 9000, 5, 1800}, Case{1, 300, 300, 1, 0}, Case{4, 10, -50, 4, 10}}) {
        auto* tm = Away(c.hearts, c.timer, c.away);
        tm->ResumeProcess();
        EXPECT_EQ(CognitoManager::Instance()->GetHearts(), c.heartsAfter) << c.hearts << " " << c.away;
        EXPECT_FLOAT_EQ(tm->GetLifeTimer(), c.timerAfter) << c.hearts << " " << c.away;
        // The new timer is stored as well, not just held in memory.
        EXPECT_FLOAT_EQ(PlayerPrefs::GetFloat("lifeTimer"), c.timerAfter);
    }
}

TEST_F(TimeManagerTest, FullHeartsResetTheTimerWithoutReadingThePauseDate) {
    auto* tm = Away(5, 400, 100);
    // An unreadable date makes any use of it visible: reading it would be logged, and rewriting it
    // would change the text.
    PlayerPrefs::SetString("keyAppPauseDate", "garbage");
    LogCapture log;
    tm->ResumeProcess();
    EXPECT_FLOAT_EQ(tm->GetLifeTimer(), 1800);
    EXPECT_FALSE(log.Contains("SetHeartChargeTime::date"));
    EXPECT_EQ(Stored("keyAppPauseDate"), "garbage");
}

TEST_F(TimeManagerTest, UnreadablePauseDateIsTakenAsNow) {
    auto* tm = Away(2, 400, 100);
    PlayerPrefs::SetString("keyAppPauseDate", "yesterday");
    LogCapture log;
    tm->ResumeProcess();
    EXPECT_TRUE(log.Contains("keyPauseDate Parse Error"));
    EXPECT_EQ(CognitoManager::Instance()->GetHearts(), 2);
    // The 100 seconds away are lost: with the date taken as now, no time has passed and the timer
    // stays at 400.
    EXPECT_FLOAT_EQ(tm->GetLifeTimer(), 400);
    // The bad text is replaced by the present time, so the next resume can read it.
    EXPECT_EQ(Stored("keyAppPauseDate"), DateTime::UtcNow().ToIsoSeconds());
}

TEST_F(TimeManagerTest, UnlimitedHeartsFromInitAndTheHandlerIsTold) {
    PlayerPrefs::SetFloat("lifeTimer", 900);
    auto* tm = TimeManager::Instance();
    int toldHearts = 0;
    float toldTimer = 0;
    tm->OnTimerCallBack = [&](int h, float t) { toldHearts = h, toldTimer = t; };
    tm->Init();
    EXPECT_TRUE(tm->bUnlimited);
    // A heart count of -1 stands for unlimited.
    EXPECT_EQ(CognitoManager::Instance()->GetHearts(), -1);
    EXPECT_EQ(toldHearts, -1);
    // The stored 900 is not used: with unlimited hearts the timer is reported as a full 1800.
    EXPECT_FLOAT_EQ(toldTimer, 1800);
    // A gift adds without the timer; the next refresh puts -1 back.
    CognitoManager::Instance()->SetHearts(-1 + 2);
    tm->SetLifeTimer();
    EXPECT_EQ(CognitoManager::Instance()->GetHearts(), -1);
}

TEST_F(TimeManagerTest, PauseAndQuitStoreTheUniversalTime) {
    auto* tm = TimeManager::Instance();
    Engine::SendApplicationPause(true);
    EXPECT_FALSE(tm->bStartTimer);
    EXPECT_EQ(Stored("keyAppPauseDate"), DateTime::UtcNow().ToIsoSeconds());
    // Moving the clock makes the quit write a different text from the pause, so the last check
    // cannot pass on the old value.
    AdvanceClock(61);
    Engine::SendApplicationQuit();
    EXPECT_EQ(Stored("keyAppPauseDate"), DateTime::UtcNow().ToIsoSeconds());
}

TEST_F(TimeManagerTest, HeartsNotificationIsDueWhenTheHeartsAreFull) {
    SimpleNotification::Instance()->Init();
    auto* tm = TimeManager::Instance();
    // The fraction is dropped from the due time. With 2 of 5 hearts, the first is due after 100 s
    // and two more take 1800 s each, which gives 3700 s.
    tm->lifeTimer = 100.7f;
    tm->SetLifeNotification(5);
    // Full hearts have nothing to announce, so nothing is scheduled.
    EXPECT_TRUE(LocalNotifications::Pending().empty());
    tm->SetLifeNotification(2);
    auto pending = LocalNotifications::Pending();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].id, 1);
    EXPECT_EQ(pending[0].title, "Plonkaroo");
    EXPECT_EQ(pending[0].text, "Your lives are now recharged. Play!");
    EXPECT_EQ(pending[0].fireAtMs -
                  std::chrono::duration_cast<std::chrono::milliseconds>(WallClock::Now().time_since_epoch()).count(),
              3700 * 1000);
    // The second call replaces the pending life notification and does not add another.
    tm->SetLifeNotification(3);
    EXPECT_EQ(LocalNotifications::Pending().size(), 1u) << "one notification of each kind";
}

TEST_F(TimeManagerTest, DailyBonusBoundary) {
    auto* tm = TimeManager::Instance();
    EXPECT_FALSE(tm->CanDailyBonusSpin()) << "no server time yet";
    tm->OnGetServerTimeAsync(Iso(0));
    ASSERT_TRUE(tm->IsServerTimeSet());
    EXPECT_TRUE(tm->CanDailyBonusSpin()) << "never taken";
    struct Case {
        double takenAgo;
        bool can;
    };
    // The bonus opens at exactly 86400 seconds, one full day, and not a second earlier. A stored
    // time one second ahead of the server's does not block it, while a bonus taken this very
    // moment does.
    for (Case c : {Case{86399, false}, Case{86400, true}, Case{90000, true}, Case{-1, true}, Case{0, false}}) {
        PlayerPrefs::SetString("keyDailyBonusTime", Iso(-c.takenAgo));
        EXPECT_EQ(tm->CanDailyBonusSpin(), c.can) << c.takenAgo;
    }
    PlayerPrefs::SetString("keyDailyBonusTime", "not a time");
    // Unlike a missing time, which allows the spin, an unreadable one refuses it.
    EXPECT_FALSE(tm->CanDailyBonusSpin());
    online = false;
    // The bonus was taken 90000 s ago and would be allowed online, so only the lost network can
    // refuse it here.
    PlayerPrefs::SetString("keyDailyBonusTime", Iso(-90000));
    EXPECT_FALSE(tm->CanDailyBonusSpin());
}

TEST_F(TimeManagerTest, TakingTheDailyBonusStoresTheServerTimeAndSchedulesTheNotification) {
    SimpleNotification::Instance()->Init();
    auto* tm = TimeManager::Instance();
    // The first call comes before any server time and must leave the store untouched.
    tm->SetDailyBonusGetTime();
    EXPECT_FALSE(Has("keyDailyBonusTime")) << "nothing without a server time";
    const std::string server = Iso(0);
    tm->OnGetServerTimeAsync(server);
    tm->SetDailyBonusGetTime();
    // The server's text is stored as received, in the form that the bonus check reads later.
    EXPECT_EQ(Stored("keyDailyBonusTime"), server);
    ASSERT_EQ(LocalNotifications::Pending().size(), 1u);
    EXPECT_EQ(LocalNotifications::Pending()[0].text, "Yahoo! You have a DAILYBONUS ready to Spin. Go!");
}

TEST_F(TimeManagerTest, ServerTimeAfterALongAbsenceLowersTheMoveScore) {
    auto* tm = TimeManager::Instance();
    auto* cm = CognitoManager::Instance();
    tm->OnGetServerTimeAsync("2024-03-01T10:00:00Z");
    EXPECT_FALSE(tm->IsServerTimeSet()) << "only the exact form is accepted";
    tm->OnGetServerTimeAsync("2024-03-01T10:00:00.000Z");
    // The first accepted time has no earlier one to compare with, so it is stored and nothing is
    // lowered.
    EXPECT_EQ(Stored("keyConnectTime"), "2024-03-01T10:00:00.000Z");
    EXPECT_FALSE(Has("keyLimitScore"));
    // Two days and one hour have passed, which counts as two whole days.
    tm->OnGetServerTimeAsync("2024-03-03T11:00:00.000Z");
    EXPECT_FALSE(Has("keyLimitScore")) << "two days is not more than two";
    // Each answer is compared with the one before it: from 3 March 11:00 to 6 March 12:00 is three
    // whole days, although five have passed since the first.
    tm->OnGetServerTimeAsync("2024-03-06T12:00:00.000Z");
    EXPECT_EQ(cm->limitScore, -75) << "three days: -300, clamped";
}

TEST_F(TimeManagerTest, NotificationSettingIsKeptAndDisablingCancelsAll) {
    auto* sn = SimpleNotification::Instance();
    sn->Init();
    sn->SendLifeNotification(60);
    sn->SendDailyNotification(120);
    // Life and daily notifications are separate kinds, so neither replaces the other.
    EXPECT_EQ(LocalNotifications::Pending().size(), 2u);
    sn->SetNotificationBool(false);
    EXPECT_TRUE(LocalNotifications::Pending().empty());
    sn->SendLifeNotification(60);
    EXPECT_TRUE(LocalNotifications::Pending().empty()) << "ignored while disabled";
    // The default passed is true, so false can only come from the stored setting.
    EXPECT_FALSE(PlayerPrefs::GetBool("keySettingNoti", true));
}

TEST_F(TimeManagerTest, ScheduledNotificationsSurviveARestartAndShowAsAToast) {
    SceneData::Install();
    SimpleNotification::Instance()->Init();
    SimpleNotification::Instance()->SendLifeNotification(600);
    // A new run of the game with the same data folder.
    Engine::Shutdown();
    // Drops the list held in memory, so the pending notification found below was read from the
    // data folder.
    LocalNotifications::Reset();
    Engine::Init(EngineOptions{});
    SceneManager::ResetForTests();
    SimpleNotification::Instance()->Init();
    ASSERT_EQ(LocalNotifications::Pending().size(), 1u);
    // Frames alone do not make it due: the due time follows the wall clock, which is still pinned.
    Frames(2);
    EXPECT_TRUE(LocalNotifications::Delivered().empty());

    // One second past the 600 it was scheduled for.
    AdvanceClock(601);
    // Capturing starts before the frame that delivers the notification, so its log line is not
    // missed.
    LogCapture log;
    Frames(1);
    ASSERT_EQ(LocalNotifications::Delivered().size(), 1u);
    EXPECT_TRUE(LocalNotifications::Pending().empty());
    EXPECT_TRUE(log.Contains("Your lives are now recharged. Play!"));
    auto toasts = FindObjectsOfType<Text>();
    bool shown = false;
    // The scene holds other texts too, so one match among them is enough.
    for (auto* t : toasts) shown |= t->text == "Your lives are now recharged. Play!";
    EXPECT_TRUE(shown) << "shown in game";
    // Runs half a second past the toast's life, after which no text in the scene may still show
    // the message.
    Frames(FramesFor(LocalNotifications::ToastSeconds() + 0.5));
    for (auto* t : FindObjectsOfType<Text>()) EXPECT_NE(t->text, "Your lives are now recharged. Play!");
}
