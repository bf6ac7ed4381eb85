#pragma once
// The settings menu as the level controller sees it: touches on the board are ignored while it is open, and
// the back key closes it before anything else. The menu is one of the screens, which sit above the board, so
// it installs itself here while it exists; without one (the level tool, board tests) nothing is open.
class SettingsMenu {
public:
    virtual bool IsOpen() const = 0;
    virtual void ToggleMenu() = 0;

    // The menu of the loaded scenes, or nothing.
    static SettingsMenu* Installed() { return installed_; }
    static bool AnyOpen() { return installed_ && installed_->IsOpen(); }

protected:
    ~SettingsMenu() = default;
    // The menu calls these as it wakes and as it is destroyed.
    void Install() { installed_ = this; }
    void Uninstall() {
        if (installed_ == this) installed_ = nullptr;
    }

private:
    static inline SettingsMenu* installed_ = nullptr;
};
