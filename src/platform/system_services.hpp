#pragma once
// The desktop's system services: opening a URL (web page, store page, mailto: link) with the desktop's
// opener, and the device facts a support mail quotes. The opener is started with an argument vector and
// never through a shell, so a URL cannot run anything.
#include <string>
#include <vector>

class SystemServices {
public:
    // Opens `url` with the opener (xdg-open unless set); false when it could not be started. Every URL asked
    // for is also recorded, so tests and headless runs can see what a button opened.
    static bool OpenURL(const std::string& url);
    // The opener's program; empty means record only (headless runs, tests). "PLONKAROO_URL_OPENER" in the
    // environment overrides it at start.
    static void SetOpener(std::string program);
    static const std::string& Opener();
    static const std::vector<std::string>& OpenedURLs();
    static void ClearOpenedURLs();

    // "LENOVO 20XW" (the machine's vendor and product name) or "PC" when the system does not tell.
    static std::string DeviceModel();
    // "Debian GNU/Linux 12 (bookworm), Linux 6.1.0" or what of it the system tells.
    static std::string OperatingSystem();
};
