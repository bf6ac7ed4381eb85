#include "system_services.hpp"

#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>

#include "log.hpp"

extern char** environ;

namespace {
struct State {
    std::string opener;
    bool openerSet = false;
    std::vector<std::string> opened;
    std::vector<pid_t> openers; // started, not yet reaped
};
State& S() {
    static State s;
    if (!s.openerSet) {
        const char* env = std::getenv("PLONKAROO_URL_OPENER");
        s.opener = env ? env : "xdg-open";
        s.openerSet = true;
    }
    return s;
}

std::string FirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    return line;
}

// A value of os-release, without its quotes.
std::string OsReleaseValue(const std::string& key) {
    std::ifstream in("/etc/os-release");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key + "=", 0) != 0) continue;
        std::string v = line.substr(key.size() + 1);
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'')) v = v.substr(1, v.size() - 2);
        return v;
    }
    return "";
}
} // namespace

bool SystemServices::OpenURL(const std::string& url) {
    State& s = S();
    s.opened.push_back(url);
    if (s.opened.size() > 256) s.opened.erase(s.opened.begin());
    if (s.opener.empty()) return true;
    // Only links a person would follow; anything else (a file path, an option) is not handed to the opener.
    const bool known = url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0 || url.rfind("mailto:", 0) == 0;
    if (!known) {
        Log::Warning("SystemServices: not opening a link that is not http, https or mailto");
        return false;
    }
    std::vector<char*> argv = {s.opener.data(), const_cast<char*>(url.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, s.opener.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        Log::Warning("SystemServices: cannot start " + s.opener + " to open a link");
        return false;
    }
    // The opener hands the link to the desktop and exits; it is reaped at a later call, never waited for.
    s.openers.push_back(pid);
    std::erase_if(s.openers, [](pid_t p) { return waitpid(p, nullptr, WNOHANG) != 0; });
    return true;
}

void SystemServices::SetOpener(std::string program) { S().opener = std::move(program); }
const std::string& SystemServices::Opener() { return S().opener; }
const std::vector<std::string>& SystemServices::OpenedURLs() { return S().opened; }
void SystemServices::ClearOpenedURLs() { S().opened.clear(); }

std::string SystemServices::DeviceModel() {
    std::string vendor = FirstLine("/sys/class/dmi/id/sys_vendor");
    std::string product = FirstLine("/sys/class/dmi/id/product_name");
    std::string model = vendor.empty() ? product : product.empty() ? vendor : vendor + " " + product;
    return model.empty() ? "PC" : model;
}

std::string SystemServices::OperatingSystem() {
    std::string name = OsReleaseValue("PRETTY_NAME");
    utsname u{};
    std::string kernel = uname(&u) == 0 ? std::string(u.sysname) + " " + u.release : "";
    if (name.empty()) return kernel.empty() ? "unknown" : kernel;
    return kernel.empty() ? name : name + ", " + kernel;
}
