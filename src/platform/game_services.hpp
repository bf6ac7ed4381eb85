#pragma once
// The achievements and leaderboard stand-in, kept in "game_services.json" in the data folder. Its
// achievements screen is a window of its own over every scene (template "GameServicesAchievements"): every
// achievement it knows, by title, with its progress.
#include <functional>
#include <map>
#include <string>
#include <vector>

class GameServices {
public:
    static void Authenticate();
    // The sign-in as a platform asks for it; the stand-in always signs in, at once.
    static void Authenticate(std::function<void(bool signedIn)> done);
    static bool IsAuthenticated();
    // The title the achievements screen shows for an id (the platform's own catalogue).
    static void Describe(const std::string& achievementId, const std::string& title);
    struct Listed {
        std::string id, title;
        double percent = 0;
    };
    // What the screen lists: described achievements in the order described, then any other reported id.
    static std::vector<Listed> AchievementList();
    // Progress 0..100 of a platform achievement id; never lowers a stored value.
    static void ReportProgress(const std::string& achievementId, double percent);
    static double Progress(const std::string& achievementId);
    static void ReportScore(const std::string& leaderboardId, long long score);
    static long long BestScore(const std::string& leaderboardId);
    // Opens the achievements window (a second call while it is open does nothing).
    static void ShowAchievementsUI();
    static bool AchievementsUIOpen();
    // The desktop has no leaderboard overlay: it logs what it would show.
    static void ShowLeaderboardUI();
    static void Reset();
};
