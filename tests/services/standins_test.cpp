// The desktop stand-ins of the phone services that the managers here rely on.
#include <fstream>

#include "platform/game_services.hpp"
#include "services_fixture.hpp"

class StandInsTest : public ServicesTest {};

TEST_F(StandInsTest, LoginNeedsAProviderAndATokenThatHasNotExpired) {
    std::optional<LoginResult> result;
    SocialSdk::LogInWithReadPermissions({"public_profile"}, [&](LoginResult r) { result = r; });
    // No provider is set after the reset, so the callback gets an error, and gets it before the
    // call returns.
    ASSERT_TRUE(result && result->error);
    EXPECT_FALSE(SocialSdk::IsLoggedIn());

    SocialSdk::SetLoginProvider([](const std::vector<std::string>&, std::function<void(LoginResult)> done) {
        // The expiry is counted from the pinned clock, so moving it 3601 seconds passes the
        // one-hour life by a second.
        done(LoginResult{std::nullopt, false, AccessToken{"t", "42", WallClock::Now() + std::chrono::hours(1)}});
    });
    SocialSdk::LogInWithReadPermissions({"public_profile"}, [&](LoginResult r) { result = r; });
    EXPECT_TRUE(SocialSdk::IsLoggedIn());
    EXPECT_EQ(SocialSdk::CurrentAccessToken()->userId, "42");
    AdvanceClock(3601);
    EXPECT_FALSE(SocialSdk::IsLoggedIn()) << "an expired token is no login";
    SocialSdk::LogOut();
    EXPECT_FALSE(SocialSdk::CurrentAccessToken());
}

TEST_F(StandInsTest, GameServicesKeepTheBestProgressOnDisk) {
    GameServices::ReportProgress("ach_red_0", 40);
    // The lower second report must not replace the first one; the same goes for the score below.
    GameServices::ReportProgress("ach_red_0", 20);
    GameServices::ReportScore("stars", 120);
    GameServices::ReportScore("stars", 80);
    // The values read after the reset have to come from disk.
    GameServices::Reset();
    EXPECT_DOUBLE_EQ(GameServices::Progress("ach_red_0"), 40);
    EXPECT_EQ(GameServices::BestScore("stars"), 120);
}

TEST_F(StandInsTest, UnreadableNotificationFileStartsEmpty) {
    // The broken file has to be there before Initialize, which reads it.
    std::ofstream(LocalNotifications::StorePath()) << "{not json";
    LogCapture log;
    LocalNotifications::Initialize(true, 0, false);
    EXPECT_TRUE(LocalNotifications::Pending().empty());
    EXPECT_TRUE(log.Contains("is unreadable"));
    LocalNotification n;
    n.id = 7;
    LocalNotifications::Schedule(n, 5);
    // Reset and Initialize act as a restart. Finding id 7 afterwards shows that scheduling
    // replaced the broken file with a readable one.
    LocalNotifications::Reset();
    LocalNotifications::Initialize(true, 0, false);
    // Stops the test on an empty list, because the next line reads the first element.
    ASSERT_EQ(LocalNotifications::Pending().size(), 1u);
    EXPECT_EQ(LocalNotifications::Pending()[0].id, 7);
}
