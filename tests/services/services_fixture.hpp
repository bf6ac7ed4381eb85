/*
 * Gives each test its own temporary folder and player store, and sets the process-wide services
 * back to a known state, since they would otherwise carry over from one test to the next. Derived
 * fixtures call this SetUp first and then add their own. Time stands still unless a test advances
 * it, and the network is reachable unless a test clears online.
 */
#pragma once
// A headless engine with a fresh data folder and player store for each test, a pinned calendar clock and
// every stand-in back at its start state.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/ads_sdk.hpp"
#include "platform/app_config.hpp"
#include "platform/http_client.hpp"
#include "platform/key_value_store.hpp"
#include "platform/network.hpp"
#include "platform/notifications.hpp"
#include "platform/social_sdk.hpp"
#include "platform/wall_clock.hpp"
#include "services/date_value.hpp"
#include "support/engine_fixture.hpp"

class ServicesTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable
        // array.
        char pattern[] = "/tmp/plonk-services-XXXXXX";
        dataDir = mkdtemp(pattern);
        AppPaths::SetDataDir(dataDir);
        PlayerPrefs::Open(dataDir + "/prefs.sqlite");
        AppConfig::Current() = AppConfig{};
        SocialSdk::Reset();
        LocalNotifications::Reset();
        HouseAds::Reset();
        HttpClient::ResetReachability();
        // The probe refers to this fixture and reads online at each call, so a test can go offline
        // midway. TearDown has to remove it before the fixture is gone.
        Network::SetProbe([this] {
            return online ? NetworkReachability::ReachableViaLocalAreaNetwork : NetworkReachability::NotReachable;
        });
        WallClock::Pin(std::chrono::system_clock::time_point{} + std::chrono::seconds(1'700'000'000));
    }
    void TearDown() override {
        HttpClient::CancelAll();
        EngineTest::TearDown();
        // The store is closed before its folder is deleted.
        PlayerPrefs::Close();
        WallClock::Unpin();
        Network::SetProbe({});
        std::filesystem::remove_all(dataDir);
    }
    static bool Has(const std::string& key) { return PlayerPrefs::HasKey(key); }
    // The marker tells a missing key from one that holds an empty text.
    static std::string Stored(const std::string& key) { return PlayerPrefs::GetString(key, "<absent>"); }
    // Fractions below a millisecond are cut off; a negative value turns the clock back.
    static void AdvanceClock(double seconds) { WallClock::Advance(std::chrono::milliseconds(int64_t(seconds * 1000))); }

    std::string dataDir;
    bool online = true;
};
