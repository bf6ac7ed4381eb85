#pragma once
// The game's outward links on the stage-select and game scenes: its own store page (rate us) and the store
// pages of the maker's other games. Addresses open through the desktop's opener (SystemServices).
#include <map>
#include <string>

#include "platform/game_object.hpp"

class ShareControl : public Component {
public:
    static inline ShareControl* Instance = nullptr;

    std::string NameTitle = "Plonkaroo";
    // The game's own application id in the store (a setting).
    std::string AppId = "plonkaroo";
    // Sibling application ids, keyed by the name of the button that links to each (settings).
    std::map<std::string, std::string> UrlGames;

    void Awake() override;
    void OnDestroy() override;

    // The store's app-details address (configuration) followed by an application id.
    static std::string StorePage(const std::string& appId);
    void ConnectEstablish();
    void ConnectMoreGame(GameObject* obj);
    void OpenNativeWebView(const std::string& aParam);

    static void RegisterComponent();
};
