#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "platform/app_config.hpp"
#include "platform/json.hpp"
#include "platform/log.hpp"
#include "platform/random.hpp"

TEST(RandomTest, SameSeedSameSequenceAndRangesHold) {
    Random::Seed(99);
    std::vector<int> a;
    for (int i = 0; i < 100; ++i) a.push_back(Random::Range(0, 6));
    Random::Seed(99);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(Random::Range(0, 6), a[size_t(i)]);
    std::map<int, int> counts;
    for (int i = 0; i < 60000; ++i) {
        const int v = Random::Range(-2, 4);
        ASSERT_GE(v, -2);
        ASSERT_LT(v, 4);
        ++counts[v];
    }
    for (auto& [v, n] : counts) EXPECT_NEAR(n, 10000, 600) << v;
    EXPECT_EQ(counts.size(), 6u);
}

TEST(RandomTest, EmptyRangeGivesLowerEndAndFloatsAreClosed) {
    EXPECT_EQ(Random::Range(5, 5), 5);
    EXPECT_EQ(Random::Range(5, 2), 5);
    EXPECT_EQ(Random::Range(2.5f, 2.5f), 2.5f);
    for (int i = 0; i < 10000; ++i) {
        const float f = Random::Range(-1.0f, 1.0f);
        ASSERT_GE(f, -1.0f);
        ASSERT_LE(f, 1.0f);
    }
}

TEST(JsonTest, CompactInsertionOrderAndSafeParsing) {
    Json j = Json::object();
    j["zeta"] = 1;
    j["alpha"] = "two";
    j["mid"] = Json::array({1, 2});
    EXPECT_EQ(ToJsonText(j), R"({"zeta":1,"alpha":"two","mid":[1,2]})");
    std::string error;
    EXPECT_FALSE(ParseJson("{\"a\":", &error));
    EXPECT_FALSE(error.empty());
    auto ok = ParseJson(R"({"n":3,"s":"x","b":true})");
    ASSERT_TRUE(ok);
    EXPECT_EQ(JsonGet<int>(*ok, "n", 0), 3);
    EXPECT_EQ(JsonGet<int>(*ok, "s", -1), -1) << "wrong member type gives the default";
    EXPECT_EQ(JsonGet<std::string>(*ok, "n", "d"), "d");
    EXPECT_TRUE(JsonGet<bool>(*ok, "b", false));
}

TEST(LogTest, SwitchedOffMeansNothingIsWrittenUnlessPinnedOn) {
    Log::SetEcho(false);
    LogCapture cap;
    Log::Info("one");
    Log::SetEnabled(false);
    Log::Warning("two");
    Log::SetForcedOn(true);
    Log::Error("three");
    Log::SetForcedOn(false);
    Log::SetEnabled(true);
    Log::SetEcho(true);
    ASSERT_EQ(cap.lines.size(), 2u);
    EXPECT_EQ(cap.lines[0].text, "one");
    EXPECT_EQ(cap.lines[1].text, "three");
    EXPECT_EQ(cap.lines[1].level, LogLevel::Error);
}

TEST(AppConfigTest, DefaultsFileOverridesAndSecretsStayOut) {
    AppConfig d;
    EXPECT_EQ(d.apiBaseUrl.substr(d.apiBaseUrl.size() - 7), "puzzle/");
    EXPECT_TRUE(d.apiKey.empty()) << "no key is compiled in";
    auto c = AppConfig::FromJson(Json{{"apiKey", "s3cret"}, {"supportAddress", "help@x"}, {"apiBaseUrl", 5}});
    EXPECT_EQ(c.apiKey, "s3cret");
    EXPECT_EQ(c.supportAddress, "help@x");
    EXPECT_EQ(c.apiBaseUrl, d.apiBaseUrl) << "a wrong type keeps the default";
    EXPECT_EQ(ToJsonText(c.ToJson(false)).find("s3cret"), std::string::npos);
    Log::SetEcho(false);
    LogCapture cap;
    auto broken = AppConfig::Load("/proc/self/status"); // exists, not JSON
    Log::SetEcho(true);
    EXPECT_EQ(broken.apiBaseUrl, d.apiBaseUrl);
    EXPECT_TRUE(cap.Contains("using the defaults"));
}

TEST(AppPathsTest, DataFolderFollowsXdg) {
    const char* old = std::getenv("XDG_DATA_HOME");
    std::string saved = old ? old : "";
    setenv("XDG_DATA_HOME", "/tmp/xdg-data-test", 1);
    EXPECT_EQ(AppPaths::DefaultDataDir(), "/tmp/xdg-data-test/plonkaroo");
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(AppPaths::DefaultDataDir(), "/home/someone/.local/share/plonkaroo");
    if (old) setenv("XDG_DATA_HOME", saved.c_str(), 1);
}
