/*
 * Credits hearts from timestamps instead of a running count: pausing or quitting stores a UTC
 * time, and starting or resuming takes the elapsed seconds off the countdown and turns the overrun
 * into hearts. Both ways in end in SetLifeTimer, which saves the countdown and reports it to the
 * callback. A second path keeps the server's time, which the daily bonus and the absence check
 * need; until one has been parsed, they do nothing or answer no.
 */
#include "time_manager.hpp"

#include <cmath>

#include "platform/key_value_store.hpp"
#include "platform/log.hpp"
#include "services/cognito_manager.hpp"
#include "services/simple_notification.hpp"
#include "platform/network.hpp"

void TimeManager::Init() {
    bUnlimited = true;
    // The saved countdown has to be in place before ResumeProcess subtracts the time away from it.
    lifeTimer = PlayerPrefs::GetFloat(keyLifeTime, 0);
    Log::Info("lifeTimer Loading = " + std::to_string(lifeTimer));
    ResumeProcess();
}

void TimeManager::SetLifeTimer() {
    auto* cm = CognitoManager::Instance();
    int hearts;
    // With unlimited hearts the count is forced to -1 and the countdown held at a full 1800 s,
    // whatever was computed before this call.
    if (bUnlimited) {
        cm->SetHearts(-1);
        lifeTimer = OneLifeChargeTime;
        hearts = -1;
    } else {
        hearts = cm->GetHearts();
        // At five hearts or more nothing is charging, so the countdown rests at its full length;
        // below that it keeps its value.
        if (hearts > FullLifeCount - 1) lifeTimer = OneLifeChargeTime;
    }
    PlayerPrefs::SetFloat(keyLifeTime, lifeTimer);
    Log::Info(std::string("OnTimerCallBack = ") + (OnTimerCallBack ? "set" : "none"));
    if (OnTimerCallBack) OnTimerCallBack(hearts, lifeTimer);
}

void TimeManager::OnApplicationPause(bool paused) {
    bStartTimer = !paused;
    Log::Info(std::string("TimeManager: application ") + (paused ? "paused" : "resumed"));
    if (paused) PauseProcess();
    else ResumeProcess();
}

void TimeManager::OnApplicationQuit() {
    Log::Info("TimeManager: application quit");
    PauseProcess();
}

void TimeManager::PauseProcess() { PlayerPrefs::SetString(keyPauseDate, DateTime::UtcNow().ToIsoSeconds()); }

void TimeManager::ResumeProcess() {
    const DateTime now = DateTime::UtcNow();
    auto* cm = CognitoManager::Instance();
    const int h = cm->GetHearts();
    if (h >= FullLifeCount) {
        lifeTimer = OneLifeChargeTime;
    } else {
        const std::string text = PlayerPrefs::GetString(keyPauseDate, "");
        Log::Info("SetHeartChargeTime::date = " + text);
        auto pause = DateTime::ParseIsoSeconds(text);
        // Without a readable pause time nothing can be credited. A fresh stamp is stored so that a
        // later resume has a starting point.
        if (!pause) {
            PauseProcess();
            Log::Error("keyPauseDate Parse Error");
        } else {
            Log::Info("SetHeartChargeTime::pauseDate = " + pause->ToString());
            Log::Info("SetHeartChargeTime::excuteDate = " + now.ToString());
            const float e = float(now.SecondsSince(*pause));
            Log::Info("SetHeartChargeTime::spanSeconds = " + std::to_string(e));
            // A device clock set back gives a negative span, which leaves the countdown as it was.
            if (e > 0) {
                lifeTimer -= e;
                if (lifeTimer < 0) {
                    // Example: 1 heart, 600 s left, 4500 s away. The countdown falls to -3900, so
                    // n = 2 whole periods; fmod gives -300 and the new countdown is 1500. Hearts
                    // become 1 + 2 + 1 = 4, the extra one being the heart whose countdown ran out
                    // first. n must be taken before lifeTimer is overwritten.
                    const int n = int(-lifeTimer / OneLifeChargeTime);
                    lifeTimer = std::fmod(lifeTimer, float(OneLifeChargeTime)) + OneLifeChargeTime;
                    cm->SetHearts(std::min(h + n + 1, FullLifeCount));
                }
            }
        }
    }
    SetLifeTimer();
}

void TimeManager::OnGetServerTimeAsync(const std::string& dateString) {
    Log::Info("OnGetServerTimeAsync::dateString = " + dateString);
    auto parsed = DateTime::ParseIsoMillis(dateString);
    // An unreadable answer keeps the server time received earlier.
    if (!parsed) return;
    serverDate = parsed;
    Log::Info("OnGetServerTimeAsync::serverDate = " + parsed->ToIsoMillis());
    isServerTimeSet = true;
    AdjustLimitMoveScore(dateString);
}

void TimeManager::AdjustLimitMoveScore(const std::string& dateString) {
    if (!isServerTimeSet || !serverDate) return;
    // The previous connection time is read before the new one replaces it.
    const std::string previous = PlayerPrefs::GetString(keyConnectTime, "");
    PlayerPrefs::SetString(keyConnectTime, dateString);
    Log::Info("AdjustLimitMoveScore::strGetTime = " + previous);
    auto before = DateTime::ParseIsoMillis(previous);
    if (!before) return;
    // Whole days, rounded down: 2 days 23 hours counts as 2 and costs nothing, while 3 days passes
    // 3 times the negated LimitScoreMagni.
    const int64_t days = (serverDate->ticks - before->ticks) / DateTime::TicksPerDay;
    if (days > 2) CognitoManager::Instance()->AddLimitScore(int(days) * -CognitoManager::LimitScoreMagni);
}

bool TimeManager::CanDailyBonusSpin() {
    if (!Network::IsReachable() || !isServerTimeSet || !serverDate) return false;
    const std::string stored = PlayerPrefs::GetString(keyDailyBonusTime, "");
    Log::Info("CanDailyBonusSpin::strGetTime =" + stored);
    // No stored claim means the bonus was not taken yet, whereas a stored claim that cannot be
    // parsed refuses the spin.
    if (stored.empty()) return true;
    auto taken = DateTime::ParseIsoMillis(stored);
    if (!taken) return false;
    Log::Info("CanDailyBonusSpin::date = " + taken->ToIsoMillis());
    Log::Info("CanDailyBonusSpin::serverDate = " + serverDate->ToIsoMillis());
    const double s = serverDate->SecondsSince(*taken);
    Log::Info("CanDailyBonusSpin::spanTime.TotalSeconds = " + std::to_string(s));
    // 86399 s after the claim is still too early and 86400 s is enough. A claim dated later than
    // the server's time also allows a spin, so it cannot lock the bonus.
    return s >= double(DailyNotiTime) || s < 0;
}

void TimeManager::SetDailyBonusGetTime() {
    if (!isServerTimeSet || !serverDate) return;
    // The claim is stamped with the last server time received, not the device clock, in the format
    // CanDailyBonusSpin parses.
    PlayerPrefs::SetString(keyDailyBonusTime, serverDate->ToIsoMillis());
    SimpleNotification::Instance()->SendDailyNotification(int(DailyNotiTime));
}

void TimeManager::SetLifeNotification(int lifeCount) {
    if (lifeCount > FullLifeCount - 1) return;
    // The delay runs to the fifth heart, not the next one: with 3 hearts and 600 s left it is 600
    // + 1 * 1800 = 2400 s.
    const int delay = int(lifeTimer) + (FullLifeCount - 1 - lifeCount) * OneLifeChargeTime;
    if (delay >= 1) SimpleNotification::Instance()->SendLifeNotification(delay);
}
