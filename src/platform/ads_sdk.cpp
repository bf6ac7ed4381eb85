#include "ads_sdk.hpp"

#include <algorithm>
#include <cmath>

#include "game_object.hpp"
#include "log.hpp"
#include "scene.hpp"
#include "scene_data.hpp"
#include "time.hpp"
#include "ui.hpp"

namespace {

struct State {
    HouseAdsSettings settings;
    bool initialized = false;
    bool pauseOnBackground = false;
    std::vector<std::string> dataProcessing;
    std::vector<std::weak_ptr<HouseAd>> ads;
    Ref<GameObject> root;
    Ref<GameObject> activeCard;
};
State& S() {
    static State s;
    return s;
}

// Runs the ads' timers once per frame; lives on an object kept across scene changes.
class HouseAdsDriver : public Component {
public:
    void Update() override {
        auto ads = S().ads; // events may add or remove ads
        for (auto& weak : ads)
            if (auto ad = weak.lock()) ad->Tick(Time::unscaledTime);
        auto& list = S().ads;
        list.erase(std::remove_if(list.begin(), list.end(), [](auto& w) { return w.expired(); }), list.end());
    }
};

GameObject* Root() {
    if (!S().root && SceneManager::GetActiveScene()) {
        GameObject* holder = NewGameObject("(house ads)");
        SceneManager::DontDestroyOnLoad(holder);
        holder->AddComponent<HouseAdsDriver>();
        S().root = Ref<GameObject>(holder);
    }
    return S().root.Get();
}

void SetLabel(GameObject* card, const char* name, const std::string& text) {
    if (!card) return;
    if (GameObject* o = card->FindDeep(name))
        if (auto* t = o->GetComponent<Text>()) t->text = text;
}

} // namespace

AdSize AdSize::AnchoredAdaptive(int width) {
    // Adaptive banners are about 15% of their width tall, between 50 and 90.
    return AdSize{width, std::clamp(int(std::lround(width * 0.15)), 50, 90)};
}

HouseAd::HouseAd(Kind kind, std::string unitId) : kind_(kind), unitId_(std::move(unitId)) {}
HouseAd::~HouseAd() {
    if (card_) ::Destroy(card_.Get());
}

void HouseAd::LoadAd(const AdRequest& request) {
    if (destroyed_) return;
    request_ = request;
    loaded_ = false;
    loading_ = true;
    loadAt_ = Time::unscaledTime + S().settings.loadLatency;
    Root();
    auto self = shared_from_this();
    auto& ads = S().ads;
    if (std::none_of(ads.begin(), ads.end(), [&](auto& w) { return w.lock() == self; })) ads.push_back(self);
}

void HouseAd::Destroy() {
    destroyed_ = true;
    loading_ = loaded_ = false;
    OnAdLoaded = nullptr;
    OnAdFailedToLoad = nullptr;
    OnAdOpening = OnAdClosed = OnAdLeavingApplication = nullptr;
    if (auto* r = dynamic_cast<RewardedAd*>(this)) {
        r->OnAdFailedToShow = nullptr;
        r->OnUserEarnedReward = nullptr;
    }
    if (card_) {
        if (S().activeCard == card_) S().activeCard = nullptr;
        ::Destroy(card_.Get());
        card_ = nullptr;
    }
}

void HouseAd::Tick(double now) {
    if (destroyed_) return;
    auto keep = shared_from_this();
    if (loading_ && now >= loadAt_) {
        loading_ = false;
        const auto& st = S().settings;
        bool fill = kind_ == Kind::Banner         ? st.fillBanner
                    : kind_ == Kind::Interstitial ? st.fillInterstitial
                                                  : st.fillRewarded;
        if (fill) {
            loaded_ = true;
            if (OnAdLoaded) OnAdLoaded();
            if (kind_ == Kind::Banner)
                if (auto* banner = static_cast<BannerView*>(this); banner->showWhenLoaded_ && !destroyed_)
                    banner->Show();
        } else if (OnAdFailedToLoad) {
            OnAdFailedToLoad(st.noFillMessage);
        }
    }
    if (kind_ == Kind::Rewarded && card_ && !rewardGiven_) {
        double left = S().settings.rewardSeconds - (now - shownAt_);
        if (left <= 0) {
            rewardGiven_ = true;
            SetLabel(card_.Get(), "countdown", "Reward earned");
            auto* r = static_cast<RewardedAd*>(this);
            if (r->OnUserEarnedReward) r->OnUserEarnedReward(Reward{});
        } else {
            SetLabel(card_.Get(), "countdown", std::to_string(int(std::ceil(left))));
        }
    }
}

void HouseAd::ShowCard(const std::string& templateName) {
    GameObject* root = Root();
    if (!root) return;
    if (GameObject* proto = Templates::Get(templateName)) {
        card_ = Ref<GameObject>(Instantiate(proto, root));
        card_->SetActive(true);
    } else {
        card_ = Ref<GameObject>(NewGameObject(templateName, root));
        NewGameObject("btn_close", card_.Get())->AddComponent<Button>();
        NewGameObject("countdown", card_.Get())->AddComponent<Text>();
    }
    shownAt_ = Time::unscaledTime;
    rewardGiven_ = false;
    if (kind_ != Kind::Banner) {
        S().activeCard = card_;
        if (GameObject* close = card_->FindDeep("btn_close"))
            if (auto* b = close->GetComponent<Button>()) {
                std::weak_ptr<HouseAd> weak = shared_from_this();
                b->AddListener([weak] {
                    if (auto ad = weak.lock()) ad->CloseCard();
                });
            }
    }
}

void HouseAd::CloseCard() {
    if (!card_) return;
    if (S().activeCard == card_) S().activeCard = nullptr;
    ::Destroy(card_.Get());
    card_ = nullptr;
    auto keep = shared_from_this();
    if (OnAdClosed) OnAdClosed();
}

BannerView::BannerView(std::string unitId, AdSize s, AdPosition p)
    : HouseAd(Kind::Banner, std::move(unitId)), size(s), position(p) {}

void BannerView::Show() {
    showWhenLoaded_ = !loaded_;
    if (destroyed_ || !loaded_) return;
    if (!card_) {
        ShowCard("HouseBanner");
        if (card_) card_->localPosition.y = position == AdPosition::Bottom ? -640 + size.height : 640 - size.height;
    }
    if (card_) card_->SetActive(true);
}
void BannerView::Hide() {
    showWhenLoaded_ = false;
    if (card_) card_->SetActive(false);
}
bool BannerView::IsVisible() const { return card_ && card_->activeSelf(); }

void InterstitialAd::Show() {
    if (destroyed_ || !loaded_ || card_) return;
    loaded_ = false; // one showing per load
    ShowCard("HouseInterstitial");
    if (OnAdOpening) OnAdOpening();
}

void RewardedAd::Show() {
    if (destroyed_ || !loaded_ || card_) return;
    loaded_ = false;
    if (S().settings.failToShow) {
        if (OnAdFailedToShow) OnAdFailedToShow("The advert could not be shown");
        return;
    }
    ShowCard("HouseRewarded");
    SetLabel(card_.Get(), "countdown", std::to_string(int(std::ceil(S().settings.rewardSeconds))));
    if (OnAdOpening) OnAdOpening();
}

HouseAdsSettings& HouseAds::Settings() { return S().settings; }
void HouseAds::Initialize(std::function<void()> onComplete) {
    S().initialized = true;
    Root();
    if (onComplete) onComplete();
}
bool HouseAds::Initialized() { return S().initialized; }
void HouseAds::SetDataProcessingOptions(std::vector<std::string> options, int, int) {
    S().dataProcessing = std::move(options);
}
const std::vector<std::string>& HouseAds::DataProcessingOptions() { return S().dataProcessing; }
void HouseAds::SetAppPauseOnBackground(bool pause) { S().pauseOnBackground = pause; }
GameObject* HouseAds::ActiveCard() { return S().activeCard.Get(); }
void HouseAds::Reset() { S() = State{}; }
