// The development network's login answers as the SDK stand-in reads them.
#include <gtest/gtest.h>

#include "platform/social_dev_login.hpp"

TEST(SocialDevLoginAnswer, OnlyAWellFormedSuccessGivesAToken) {
    auto read = [](const char* body, std::optional<std::string> error = std::nullopt) {
        HttpRequest request;
        request.data = body;
        request.error = std::move(error);
        return SocialDevLogin::ReadAnswer(request);
    };
    LoginResult ok = read(R"({"access_token":"t0k","user_id":"1234","expires_at":1800000000})");
    ASSERT_FALSE(ok.error);
    EXPECT_EQ(ok.token->tokenString, "t0k");
    EXPECT_EQ(ok.token->userId, "1234");
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(ok.token->expirationTime.time_since_epoch()).count(),
              1800000000);

    LoginResult refused = read(R"({"error":"wrong name or password"})", "HTTP/1.1 401");
    EXPECT_EQ(refused.error, "HTTP/1.1 401: wrong name or password");
    EXPECT_FALSE(refused.token);
    EXPECT_EQ(read("<html>", "HTTP/1.1 502").error, "HTTP/1.1 502");

    for (const char* bad :
         {"", "[]", R"({"access_token":"t","user_id":"1"})", R"({"access_token":"","user_id":"1","expires_at":1})",
          R"({"access_token":"t","user_id":1234,"expires_at":1})",
          R"({"access_token":"t","user_id":"1","expires_at":"1800000000"})",
          R"({"access_token":"t","user_id":"1","expires_at":-5})",
          R"({"access_token":"t","user_id":"1","expires_at":99999999999999})"}) {
        LoginResult r = read(bad);
        EXPECT_TRUE(r.error) << bad;
        EXPECT_FALSE(r.token) << bad;
    }
}
