#pragma once
// A heart for a video on the stage-select screen: the button plays a rewarded video advert; watched to the
// end it gives one heart and the button sleeps for 30 minutes, showing a countdown refreshed once per second
// of unscaled time. A video closed early, failing or never loaded gives nothing and starts no wait.
#include "platform/game_object.hpp"

class Button;
class Text;

class RewardLife : public Component {
public:
    static constexpr double WaitSeconds = 30 * 60;

    Text* txtTimer = nullptr;
    GameObject* imgVideo = nullptr;
    Button* bnt = nullptr;
    float lastTime = 0; // seconds of unscaled time of the last refresh

    void Awake() override;
    void OnEnable() override;
    // Labels named in the settings may wake after this component and read their scene text: show again.
    void Start() override { OnEnable(); }
    void Update() override;

    // True when the stored next-video time is earlier than or equal to now.
    bool IsAvailable() const;
    void GetLifeViaAds();
    Task OnGetLifeViaAds();

    static void RegisterComponent();

private:
    void ApplyState();
    void ShowTime();
};
