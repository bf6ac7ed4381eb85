// ShareControl's social side: a cleared level shared to the feed, the platform achievements screen and the
// support mails.
#include <cstdio>

#include "platform/app_config.hpp"
#include "platform/game_services.hpp"
#include "platform/log.hpp"
#include "platform/scene.hpp"
#include "platform/system_services.hpp"
#include "screens/share_control.hpp"
#include "services/achievements_manager.hpp"
#include "services/cognito_manager.hpp"
#include "services/vessa_server.hpp"

void ShareControl::ReadSocialSettings() {
    AppLinks = Setting<std::string>("AppLinks", AppConfig::Current().appLink);
    imgResourceRoot = AppConfig::Current().assetHost + "games/Plonkaroo2/Facebook/img/";
    for (size_t i = 0; i < ACH_STAGE.size(); ++i) {
        char id[32];
        std::snprintf(id, sizeof id, "plonk_ach_stage_%02zu", i + 1);
        ACH_STAGE[i] = id;
    }
    if (auto it = settings.find("ACH_STAGE"); it != settings.end() && it->is_array())
        for (size_t i = 0; i < ACH_STAGE.size() && i < it->size(); ++i)
            if ((*it)[i].is_string()) ACH_STAGE[i] = (*it)[i].get<std::string>();
    LEAD_STAGE = Setting<std::string>("LEAD_STAGE", "plonk_lead_stages1");
    LEAD_STARS = Setting<std::string>("LEAD_STARS", "plonk_lead_stars01");
    for (size_t i = 0; i < ACH_STAGE.size(); ++i)
        GameServices::Describe(ACH_STAGE[i], "Stage " + std::to_string(i + 1));
}

void ShareControl::ShareLevelup(int level) {
    ShareFacebook("I just cleared LEVEL " + std::to_string(level), NameTitle,
                  "If you want to play with me, Click right here!", imgResourceRoot + "level_clear.jpg");
}

void ShareControl::ShareFacebook(const std::string& title, const std::string& linkname, const std::string& message,
                                 const std::string& imgUrl) {
    if (!SocialSdk::IsInitialized()) {
        Log::Warning("YOU MUSE FACEBOOK INIT !!!");
        return;
    }
    FeedShareParams share;
    share.link = AppLinks;
    share.linkName = title;
    share.linkCaption = linkname;
    share.linkDescription = message;
    share.picture = imgUrl;
    Ref<ShareControl> self(this);
    SocialSdk::FeedShare(share, [self](const GraphResult& response) {
        if (self) self->ShareCallback(response);
    });
    VessaServer::Instance()->LogEvent("facebook", "share_feed");
}

void ShareControl::ShareCallback(const GraphResult& response) {
    Log::Info("result = " + (response.error ? *response.error + " " : std::string()) + response.rawResult);
    VessaServer::Instance()->LogEvent("facebook", "feedshare");
}

void ShareControl::ShowAchivements() {
    // The platform's screen lists the game's own achievement lines too: their grades are reported to it
    // with their progress before it opens.
    if (AchievementsManager* manager = AchievementsManager::Instance())
        for (int t = 0; t < int(AchievementType::none); ++t) {
            const auto type = AchievementType(t);
            const auto* grades = manager->GetAchievement(type);
            const auto* keeper = manager->GetAchievementKeeper(type);
            if (!grades || !keeper) continue;
            for (size_t g = 0; g < grades->size(); ++g) {
                const Achievement& grade = (*grades)[g];
                const std::string id = std::string("plonk_") + AchievementTypeName(type) + "_" + std::to_string(g + 1);
                GameServices::Describe(id, grade.Message);
                const double done = int(g) < keeper->unlockGrade ? 100.0
                                    : grade.countToUnlock > 0    ? 100.0 * keeper->count / grade.countToUnlock
                                                                 : 0.0;
                GameServices::ReportProgress(id, std::min(100.0, done));
            }
        }
    if (GameServices::IsAuthenticated()) {
        GameServices::ShowAchievementsUI();
    } else {
        GameServices::Authenticate([](bool signedIn) {
            if (signedIn) GameServices::ShowAchievementsUI();
        });
    }
    VessaServer::Instance()->LogEvent("achivements", "touched");
}

void ShareControl::SendAchivements(int stage) {
    if (!GameServices::IsAuthenticated() || stage < 0 || stage >= int(ACH_STAGE.size())) return;
    Log::Info("achieveID = " + ACH_STAGE[size_t(stage)]);
    GameServices::ReportProgress(ACH_STAGE[size_t(stage)], 100);
}

void ShareControl::ShowLeaderBoard() { VessaServer::Instance()->LogEvent("leaderboard", "touched"); }

void ShareControl::ContactUs() { SendEmail(MyEscapeURL("[FEEDBACK/SUGGESTION]")); }
void ShareControl::ContactSupport() { SendEmail(MyEscapeURL("[SUPPORT]")); }

std::string ShareControl::MailBody(const std::string& title) {
    Scene* scene = SceneManager::GetActiveScene();
    return std::string("________") + "\n\nPlease Do Not Modify This\n\n" + "Title: " + title + "\n\n" +
           "Scene: " + (scene ? scene->name : "") + "\n\n" + "Model: " + SystemServices::DeviceModel() + "\n\n" +
           "OS: " + SystemServices::OperatingSystem() + "\n\n" + "Version: " + Application::version + "\n\n" +
           "GID: " + CognitoManager::Instance()->GetUserID() + "\n\n________\n\n" +
           "Please Enter your message here\n\n";
}

void ShareControl::SendEmail(const std::string& subject) {
    SystemServices::OpenURL("mailto:" + AppConfig::Current().supportAddress + "?subject=" + subject +
                            "&body=" + MyEscapeURL(MailBody(NameTitle)));
}

std::string ShareControl::MyEscapeURL(const std::string& url) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : url) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (alnum || c == '-' || c == '_' || c == '.' || c == '~') out += char(c);
        else if (c == ' ') out += "%20"; // escaped as "+" first, and every "+" then becomes "%20"
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}
