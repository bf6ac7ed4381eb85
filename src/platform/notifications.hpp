#pragma once
// The local-notification stand-in. Scheduled notifications are kept in "notifications.json" in the data
// folder, so they survive restarts; one that falls due (while running, or while the game was closed) is
// shown as an in-game toast from the template "NotificationToast" and written to the log.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct LocalNotification {
    int id = 0;
    std::string title;
    std::string text;
    int64_t fireAtMs = 0; // calendar time, ms since 1970-01-01 UTC
    std::string profile;
    int badgeNumber = -1;
    std::string userData;
};

class LocalNotifications {
public:
    using RegistrationHandler = std::function<void(const std::string& provider, const std::string& token)>;

    // Loads the kept notifications and starts delivering them. Idempotent.
    static void Initialize(bool handleReceived, int firstNotificationId, bool incrementalId);
    static bool Initialized();
    // The stand-in has no push service: the handler is told the provider "local" and an empty token.
    static void SetRegistrationHandler(RegistrationHandler handler);
    // Replaces any pending notification with the same id.
    static void Schedule(LocalNotification n, double delaySeconds);
    static void Cancel(int id);
    static void CancelAll();
    static std::vector<LocalNotification> Pending();
    // Shows and removes every notification that is due now; returns how many. Runs every frame once
    // initialised.
    static int DeliverDue();
    static std::vector<LocalNotification> Delivered(); // this run, oldest first
    static double ToastSeconds();
    static std::string StorePath();
    static void Reset();
};
