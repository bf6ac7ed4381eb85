/*
 * Registers accounts, checks passwords and issues access tokens, with every row kept in the Store.
 * SignUp and Login both read the body through ReadCredentials and end in IssueToken, which hands
 * the random token to the caller but stores it under its digest together with an expiry.
 * VerifyToken digests the token it is given in the same way to find that row again. Issuing,
 * cleaning up and checking all take the time from Now, so a clock set in the options governs all
 * three.
 */
#include "social_accounts.hpp"

#include <chrono>

#include "crypto.hpp"

namespace plonk::server {
namespace {

bool ValidName(const std::string& name) {
    if (name.size() < 3 || name.size() > 64) return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.')) return false;
    return true;
}

// Name and password from the body; an error result when they are missing or of the wrong type.
std::optional<ApiResult> ReadCredentials(const std::string& body, std::string& name, std::string& password) {
    // With exceptions off, malformed text parses to a discarded value, which is not an object
    // either, so the one test below refuses both.
    Json j = Json::parse(body, nullptr, false);
    if (!j.is_object()) return ApiResult::Error(400, "body is not a JSON object");
    auto n = j.find("name"), p = j.find("password");
    if (n == j.end() || !n->is_string() || p == j.end() || !p->is_string())
        return ApiResult::Error(400, "\"name\" and \"password\" must be strings");
    name = n->get<std::string>();
    password = p->get<std::string>();
    return std::nullopt;
}
} // namespace

SocialAccounts::SocialAccounts(Store& store, SocialOptions options)
    : store(store), options(std::move(options)), dummySalt(RandomBytes(16)) {}

int64_t SocialAccounts::Now() const {
    if (options.now) return options.now();
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

ApiResult SocialAccounts::IssueToken(const std::string& userId) {
    std::string token = RandomToken();
    int64_t expiresAt = Now() + options.tokenLifetime;
    store.InsertToken(Sha256Hex(token), TokenRow{userId, expiresAt});
    return ApiResult::Ok(Json{{"access_token", token}, {"user_id", userId}, {"expires_at", expiresAt}});
}

ApiResult SocialAccounts::SignUp(const std::string& body) {
    std::string name, password;
    if (auto error = ReadCredentials(body, name, password)) return *error;
    if (!ValidName(name)) return ApiResult::Error(400, "a name has 3 to 64 letters, digits, '_', '-' or '.'");
    if (password.size() < 8 || password.size() > 1024)
        return ApiResult::Error(400, "a password has 8 to 1024 characters");
    std::string salt = RandomBytes(16);
    // The iteration count is stored beside the hash because Login repeats the derivation with the
    // row's own count; raising the option later leaves existing accounts able to log in.
    SocialUserRow row{
        "",   name, ToHex(salt), ToHex(Pbkdf2(password, salt, options.passwordIterations)), options.passwordIterations,
        Now()};
    // An insert can fail over the name or over the random id. A name that is now found ends the
    // loop with 409; otherwise another id is drawn, up to four times.
    for (int attempt = 0; attempt < 4; ++attempt) {
        row.userId = "1" + RandomDigits(15); // shaped like a social network's numeric user id
        if (store.InsertSocialUser(row)) return IssueToken(row.userId);
        if (store.FindSocialUserByName(name)) return ApiResult::Error(409, "that name is taken");
    }
    return ApiResult::Error(500, "could not create the account");
}

ApiResult SocialAccounts::Login(const std::string& body) {
    std::string name, password;
    if (auto error = ReadCredentials(body, name, password)) return *error;
    auto user = store.FindSocialUserByName(name);
    std::string salt = dummySalt, expected(32, '\0');
    int iterations = options.passwordIterations;
    if (user) {
        salt = FromHex(user->salt);
        expected = FromHex(user->hash);
        iterations = user->iterations;
    }
    bool match = ConstantTimeEquals(Pbkdf2(password, salt, iterations), expected);
    if (!user || !match) return ApiResult::Error(401, "wrong name or password");
    store.DeleteTokensExpiredBefore(Now());
    return IssueToken(user->userId);
}

std::optional<std::string> SocialAccounts::VerifyToken(const std::string& token) {
    if (token.empty() || token.size() > 512) return std::nullopt;
    auto row = store.FindToken(Sha256Hex(token));
    // A token is already refused in the second it expires: with expiresAt 1000 it works at 999 and
    // not at 1000.
    if (!row || row->expiresAt <= Now()) return std::nullopt;
    return row->userId;
}

} // namespace plonk::server
