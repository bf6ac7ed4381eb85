#pragma once
// Hearts over time: one heart per 1800 s up to 5, with the time the game spent paused or closed credited on
// start-up and resume. Also unlimited hearts, the server's time and the daily bonus.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/singleton.hpp"
#include "services/date_value.hpp"

class TimeManager : public Singleton<TimeManager> {
public:
    static inline const std::string keyPauseDate = "keyAppPauseDate";
    static inline const std::string keyConnectTime = "keyConnectTime";
    static inline const std::string keyLifeTime = "lifeTimer";
    static inline const std::string keyDailyBonusTime = "keyDailyBonusTime";
    static inline const std::string formatDate = "yyyy-MM-ddTHH:mm:ss.fffZ";
    static constexpr int OneLifeChargeTime = 1800; // seconds
    static constexpr int FullLifeCount = 5;
    static constexpr int FullLifeChargeTime = 9000; // seconds
    static constexpr int64_t DailyNotiTime = 86400; // seconds

    float lifeTimer = 1800; // seconds until the next heart
    bool bStartTimer = true;
    std::optional<DateTime> serverDate; // universal time
    bool isServerTimeSet = false;
    std::function<void(int32_t hearts, float seconds)> OnTimerCallBack;
    bool bUnlimited = false;

    void Init();
    void SetLifeTimer();
    float GetLifeTimer() const { return lifeTimer; }
    void PauseProcess();
    void ResumeProcess();
    void OnGetServerTimeAsync(const std::string& dateString);
    bool IsServerTimeSet() const { return isServerTimeSet; }
    void AdjustLimitMoveScore(const std::string& dateString);
    void SetDailyBonusGetTime();
    bool CanDailyBonusSpin();
    void SetLifeNotification(int lifeCount);

    void OnApplicationPause(bool paused) override;
    void OnApplicationQuit() override;
};
