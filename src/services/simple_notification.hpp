/*
 * Gives both reminders one private route: the public senders supply id and text, and Send applies
 * the setting, so users of this class cannot schedule past it.
 */
#pragma once
// The game's two local notifications (hearts recharged, bonus ready) and the player's setting for them.
#include <string>

#include "platform/singleton.hpp"

class SimpleNotification : public Singleton<SimpleNotification> {
public:
    static inline const std::string TAG = "SimpleNotification";
    // Renaming this key would orphan the saved choice, and Awake would fall back to true.
    static inline const std::string keySettingNoti = "keySettingNoti";
    static inline const std::string strTitle = "Plonkaroo";
    static inline const std::string strHeartsMessage = "Your lives are now recharged. Play!";
    static inline const std::string strDailyMessage = "Yahoo! You have a DAILYBONUS ready to Spin. Go!";
    // The two ids must differ, because Send cancels its own id before scheduling and would
    // otherwise wipe the other reminder.
    static constexpr int id_life_noti = 1;
    static constexpr int id_daily_noti = 2;

    bool isNotification = true;

    void Awake() override;
    void Init();
    void SetNotificationBool(bool bSet);
    bool IsNotification() const { return isNotification; }
    void SendRegistrationId(const std::string& providerName, const std::string& token);
    void SendLifeNotification(int delay);  // seconds
    void SendDailyNotification(int delay); // seconds
    void CancelLifeNotification(int id);

private:
    void Send(int id, const std::string& text, int delay);
};
