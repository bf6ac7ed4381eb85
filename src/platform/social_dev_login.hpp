#pragma once
// The social SDK's login against the development social network of our own server (`socialBaseUrl`):
// accounts are a name and a password, and a login answers an access token with the user id and its expiry.
// The password is kept in memory for this run only and is never logged or stored.
#include <functional>
#include <optional>
#include <string>

#include "http_client.hpp"
#include "singleton.hpp"
#include "social_sdk.hpp"

class SocialDevLogin : public Singleton<SocialDevLogin> {
public:
    // Installs the login provider: an SDK login then signs in as the account of UseAccount (or the last one
    // signed up or logged in here); without one the SDK's login window asks the player.
    static void Install();
    static void UseAccount(std::string name, std::string password);
    static void ForgetAccount();
    static bool HasAccount();

    // For the title screen, the tools and the tests. Both install the token in the SDK on success and remember
    // the account for later logins; `done` runs on the main thread once the server has answered.
    static void SignUp(const std::string& name, const std::string& password, std::function<void(LoginResult)> done);
    static void LogIn(const std::string& name, const std::string& password, std::function<void(LoginResult)> done);
    // Asks the server whether name and password are right, remembering the account when they are; the SDK's
    // session is left to the caller (the login window answers the SDK's own login with the result).
    static void Check(const std::string& name, const std::string& password, std::function<void(LoginResult)> done);

    // The server's answer as a login result: a token when it is a well-formed success, else an error text.
    static LoginResult ReadAnswer(const HttpRequest& request);

private:
    Task OnAccountRequest(std::string function, std::string name, std::string password,
                          std::function<void(LoginResult)> done);
};
