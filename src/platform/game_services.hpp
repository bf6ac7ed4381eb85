#pragma once
// The achievements and leaderboard stand-in, kept in "game_services.json" in the data folder.
#include <map>
#include <string>

class GameServices {
public:
    static void Authenticate();
    static bool IsAuthenticated();
    // Progress 0..100 of a platform achievement id; never lowers a stored value.
    static void ReportProgress(const std::string& achievementId, double percent);
    static double Progress(const std::string& achievementId);
    static void ReportScore(const std::string& leaderboardId, long long score);
    static long long BestScore(const std::string& leaderboardId);
    // The desktop has no overlay: the screens log what they would show.
    static void ShowAchievementsUI();
    static void ShowLeaderboardUI();
    static void Reset();
};
