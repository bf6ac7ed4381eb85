#pragma once
// The development social network's accounts: sign-up and login by name and password, answering an access
// token with the user id and its expiry. Passwords are kept as salted PBKDF2 hashes, tokens as SHA-256 digests.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "api_result.hpp"
#include "store.hpp"

namespace plonk::server {

struct SocialOptions {
    int passwordIterations = 210000;
    int64_t tokenLifetime = 60 * 24 * 3600; // seconds
    std::function<int64_t()> now;           // seconds since 1970; the system clock when empty
};

class SocialAccounts {
public:
    SocialAccounts(Store& store, SocialOptions options = {});

    // Both take the request body {"name":..,"password":..} and answer {"access_token","user_id","expires_at"}.
    ApiResult SignUp(const std::string& body);
    ApiResult Login(const std::string& body);

    // The user id of a token that is known and not expired.
    std::optional<std::string> VerifyToken(const std::string& token);

private:
    int64_t Now() const;
    ApiResult IssueToken(const std::string& userId);

    Store& store;
    SocialOptions options;
    std::string dummySalt; // hashed against for unknown names, so they take as long as wrong passwords
};

} // namespace plonk::server
