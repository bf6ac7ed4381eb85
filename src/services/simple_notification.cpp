/*
 * Turns the game's requests for a reminder into scheduled local notifications, as long as the
 * player's setting allows them. The setting lives in a member and is mirrored in PlayerPrefs;
 * Awake loads it, so a Send before Awake would go by the member's default. Both public senders end
 * in Send, which applies the setting.
 */
#include "simple_notification.hpp"

#include "platform/key_value_store.hpp"
#include "platform/log.hpp"
#include "platform/notifications.hpp"

void SimpleNotification::Awake() { isNotification = PlayerPrefs::GetBool(keySettingNoti, true); }

void SimpleNotification::Init() {
    LocalNotifications::Initialize(true, 0, false);
    LocalNotifications::SetRegistrationHandler(
        [this](const std::string& provider, const std::string& token) { SendRegistrationId(provider, token); });
}

void SimpleNotification::SetNotificationBool(bool bSet) {
    isNotification = bSet;
    PlayerPrefs::SetBool(keySettingNoti, bSet);
    // Send checks the setting when it schedules, so reminders already queued have to be removed
    // here. Switching back on queues nothing by itself.
    if (!bSet) LocalNotifications::CancelAll();
}

void SimpleNotification::SendRegistrationId(const std::string&, const std::string& token) {
    if (token.empty()) Log::Info(TAG + ": Failed to get the registration id");
}

void SimpleNotification::Send(int id, const std::string& text, int delay) {
    if (!isNotification) return;
    // Clearing the id first lets a new delay replace a pending one.
    LocalNotifications::Cancel(id);
    LocalNotification n;
    n.id = id;
    n.title = strTitle;
    n.text = text;
    n.profile = "icon_res";
    n.badgeNumber = -1;
    LocalNotifications::Schedule(n, delay);
}

void SimpleNotification::SendLifeNotification(int delay) { Send(id_life_noti, strHeartsMessage, delay); }
void SimpleNotification::SendDailyNotification(int delay) { Send(id_daily_noti, strDailyMessage, delay); }
void SimpleNotification::CancelLifeNotification(int id) { LocalNotifications::Cancel(id); }
