#include "social_dev_login.hpp"

#include "app_config.hpp"
#include "json.hpp"
#include "log.hpp"
#include "social_login_dialog.hpp"

namespace {
struct Account {
    std::string name;
    std::string password; // secret: never logged
};
std::optional<Account>& Remembered() {
    static std::optional<Account> account;
    return account;
}

std::vector<std::pair<std::string, std::string>> Headers() {
    return {{"Content-Type", "application/json"}, {"x-api-key", AppConfig::Current().apiKey}};
}
} // namespace

void SocialDevLogin::Install() {
    SocialSdk::SetLoginProvider([](const std::vector<std::string>&, std::function<void(LoginResult)> done) {
        auto& account = Remembered();
        if (!account) {
            // Nobody has logged in during this run: the SDK asks the player, as a phone SDK shows its dialog.
            SocialLoginDialog::Show(std::move(done), [](const std::string& name, const std::string& password,
                                                        bool signUp, std::function<void(LoginResult)> answer) {
                if (signUp) SignUp(name, password, std::move(answer));
                else Check(name, password, std::move(answer));
            });
            return;
        }
        Instance()->StartCoroutine(Instance()->OnAccountRequest("login", account->name, account->password, done));
    });
}

void SocialDevLogin::UseAccount(std::string name, std::string password) {
    Remembered() = Account{std::move(name), std::move(password)};
}
void SocialDevLogin::ForgetAccount() { Remembered().reset(); }
bool SocialDevLogin::HasAccount() { return Remembered().has_value(); }

void SocialDevLogin::SignUp(const std::string& name, const std::string& password,
                            std::function<void(LoginResult)> done) {
    Install();
    Instance()->StartCoroutine(
        Instance()->OnAccountRequest("signup", name, password, [name, password, done](LoginResult result) {
            if (!result.error && result.token) {
                UseAccount(name, password);
                SocialSdk::SetAccessToken(result.token);
            }
            if (done) done(std::move(result));
        }));
}

void SocialDevLogin::Check(const std::string& name, const std::string& password,
                           std::function<void(LoginResult)> done) {
    Instance()->StartCoroutine(
        Instance()->OnAccountRequest("login", name, password, [name, password, done](LoginResult result) {
            if (!result.error && result.token) UseAccount(name, password);
            if (done) done(std::move(result));
        }));
}

void SocialDevLogin::LogIn(const std::string& name, const std::string& password,
                           std::function<void(LoginResult)> done) {
    Install();
    auto previous = Remembered();
    UseAccount(name, password);
    // A refused login must not replace an account that worked.
    SocialSdk::LogInWithReadPermissions({"public_profile"}, [previous, done](LoginResult result) {
        if (result.error && previous) Remembered() = previous;
        else if (result.error) ForgetAccount();
        if (done) done(std::move(result));
    });
}

Task SocialDevLogin::OnAccountRequest(std::string function, std::string name, std::string password,
                                      std::function<void(LoginResult)> done) {
    Json body = Json::object();
    body["name"] = name;
    body["password"] = password;
    HttpRequestPtr request = HttpClient::Post(AppConfig::Current().socialBaseUrl + function, ToJsonText(body),
                                              Headers());
    co_await HttpClient::Await(request);
    LoginResult result = ReadAnswer(*request);
    if (result.error) Log::Warning("SocialDevLogin: " + function + " as " + name + " failed: " + *result.error);
    else Log::Info("SocialDevLogin: " + function + " as " + name + " gave user " + result.token->userId);
    if (done) done(std::move(result));
}

LoginResult SocialDevLogin::ReadAnswer(const HttpRequest& request) {
    auto answer = ParseJson(request.data);
    if (request.error) {
        // The server's own reason ("wrong name or password") says more than the status line.
        std::string why = *request.error;
        if (answer) {
            std::string message = JsonGet<std::string>(*answer, "error", "");
            if (!message.empty()) why += ": " + message;
        }
        return LoginResult{why, false, {}};
    }
    if (!answer || !answer->is_object())
        return LoginResult{std::string("the login answer is not a JSON object"), false, {}};
    auto token = answer->find("access_token"), user = answer->find("user_id"), expires = answer->find("expires_at");
    if (token == answer->end() || !token->is_string() || token->get_ref<const std::string&>().empty() ||
        user == answer->end() || !user->is_string() || user->get_ref<const std::string&>().empty() ||
        expires == answer->end() || !expires->is_number_integer())
        return LoginResult{std::string("the login answer lacks access_token, user_id or expires_at"), false, {}};
    // The clock counts nanoseconds in 64 bits: later than the year 2262 does not fit.
    const int64_t expiresAt = expires->is_number_unsigned() && expires->get<uint64_t>() > uint64_t(INT64_MAX)
                                  ? -1
                                  : expires->get<int64_t>();
    if (expiresAt < 0 || expiresAt > 9'000'000'000)
        return LoginResult{std::string("the login answer's expires_at is out of range"), false, {}};
    AccessToken t;
    t.tokenString = token->get<std::string>();
    t.userId = user->get<std::string>();
    t.expirationTime = std::chrono::system_clock::time_point{} + std::chrono::seconds(expiresAt);
    return LoginResult{std::nullopt, false, t};
}
