#include "reward_life.hpp"

#include "hourly_bonus.hpp"
#include "platform/component_registry.hpp"
#include "platform/log.hpp"
#include "platform/time.hpp"
#include "platform/ui.hpp"
#include "screens/select_controller.hpp"
#include "services/ads_assistant.hpp"
#include "services/cognito_manager.hpp"
#include "services/time_manager.hpp"

void RewardLife::Awake() {
    bnt = gameObject->GetComponent<Button>();
    if (GameObject* t = SettingObject("txtTimer")) txtTimer = t->GetComponent<Text>();
    imgVideo = SettingObject("imgVideo");
}

void RewardLife::OnEnable() {
    ShowTime();
    ApplyState();
}

void RewardLife::Update() {
    if (lastTime + 1 > Time::unscaledTime) return;
    lastTime = float(Time::unscaledTime);
    ShowTime();
    ApplyState();
}

bool RewardLife::IsAvailable() const {
    return CognitoManager::Instance()->GetNextAdsTime().SecondsSince(DateTime::Now()) <= 0;
}

void RewardLife::ShowTime() {
    if (txtTimer)
        txtTimer->text = HourlyBonus::Countdown(
            CognitoManager::Instance()->GetNextAdsTime().SecondsSince(DateTime::Now()));
}

void RewardLife::ApplyState() {
    const bool available = IsAvailable();
    if (txtTimer) txtTimer->gameObject->SetActive(!available);
    if (imgVideo) imgVideo->SetActive(available);
    if (bnt) bnt->interactable = available;
}

void RewardLife::GetLifeViaAds() {
    if (!IsAvailable()) return;
    if (bnt) bnt->interactable = false; // until the video has ended
    StartCoroutine(OnGetLifeViaAds());
}

Task RewardLife::OnGetLifeViaAds() {
    GameObject* overlay = SelectController::main ? SelectController::main->objWindowLoading : nullptr;
    if (overlay) overlay->SetActive(true);
    AdsAssistantS* ads = AdsAssistantS::Instance();
    co_await ads->ShowRewardVideo(Placement::Extra_Life);
    if (ads->rewardStatus == RewardStatus::REWARED) {
        CognitoManager* data = CognitoManager::Instance();
        data->SetHearts(data->GetHearts() + 1);
        TimeManager::Instance()->SetLifeTimer();
        data->SetNextAdsTime(DateTime::Now().AddSeconds(WaitSeconds));
        Log::Info("RewardLife: a heart for the video");
    } else {
        Log::Info(std::string("RewardLife: the video ended ") + RewardStatusName(ads->rewardStatus) + "; no heart");
    }
    ShowTime();
    ApplyState();
    if (overlay) overlay->SetActive(false);
}

void RewardLife::RegisterComponent() {
    ComponentRegistry::Register<RewardLife>("RewardLife");
    ComponentRegistry::RegisterMethod<RewardLife>("RewardLife", "GetLifeViaAds", &RewardLife::GetLifeViaAds);
}
