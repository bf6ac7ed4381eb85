/*
 * Checks small platform services: the seeded random source, JSON reading, the log switches, the
 * app's settings and data folder, and the opening of links. Most tests compare plain inputs with
 * fixed answers. The random source, the log switches, the environment and the link opener are
 * shared by the whole process, so a test that needs a certain state sets it first. Those that
 * change the log switches or the opener set them back at the end.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "platform/app_config.hpp"
#include "platform/json.hpp"
#include "platform/log.hpp"
#include "platform/random.hpp"
#include "platform/system_services.hpp"

TEST(RandomTest, SameSeedSameSequenceAndRangesHold) {
    Random::Seed(99);
    std::vector<int> a;
    for (int i = 0; i < 100; ++i) a.push_back(Random::Range(0, 6));
    Random::Seed(99);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(Random::Range(0, 6), a[size_t(i)]);
    std::map<int, int> counts;
    for (int i = 0; i < 60000; ++i) {
        // The upper end is left out for whole numbers: Range(-2, 4) gives -2 to 3, six values.
        const int v = Random::Range(-2, 4);
        ASSERT_GE(v, -2);
        ASSERT_LT(v, 4);
        ++counts[v];
    }
    // 60000 draws over six values make 10000 each. Chance alone moves a count by about 91 (one
    // standard deviation), so 600 leaves ample room, and the seed above makes the outcome the same
    // on every run.
    for (auto& [v, n] : counts) EXPECT_NEAR(n, 10000, 600) << v;
    EXPECT_EQ(counts.size(), 6u);
}

// A range that is empty or the wrong way round gives its first argument. Float ranges, unlike
// whole-number ones, may return their upper end.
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

// Recorded draws, worked out apart from this code: a seed gives these on every compiler and library, so the
// golden replays hold wherever they run.
TEST(RandomTest, RecordedDrawsOfASeed) {
    // The numbers belong to one stream in this order: one NextBits, six draws up to 1000, then six
    // around 0. Adding or moving a draw shifts all that follow.
    struct Case {
        uint64_t seed;
        uint64_t firstBits;
        std::vector<int> upTo1000, around0; // Range(0, 1000), then Range(-3, 3)
    };
    const Case cases[] = {
        {0, 0x99ec5f36cb75f2b4ULL, {747, 103, 416, 732, 999, 422}, {0, 2, 2, -3, -3, -3}},
        {1, 0xb3f2af6d0fc710c5ULL, {520, 574, 391, 697, 143, 71}, {-1, 2, 0, 2, 2, 2}},
        {20261223, 0xdb5e6ec9e632c7c1ULL, {62, 596, 744, 187, 665, 932}, {0, -3, 0, -2, -2, -3}},
    };
    for (const Case& c : cases) {
        Random::Stream s(c.seed);
        EXPECT_EQ(s.NextBits(), c.firstBits) << c.seed;
        for (int want : c.upTo1000) EXPECT_EQ(s.Range(0, 1000), want) << c.seed;
        for (int want : c.around0) EXPECT_EQ(s.Range(-3, 3), want) << c.seed;
    }
}

// A bot's stream draws what the game's source would from the same seed, and drawing from one leaves the
// other where it was.
TEST(RandomTest, StreamsKeepTheirOwnState) {
    // Both sources start from 42 and are drawn in two separate blocks. If they shared their state,
    // the second block would go on where the first stopped and the lists would differ.
    Random::Seed(42);
    Random::Stream own(42);
    std::vector<int> fromOwn, fromGame;
    for (int i = 0; i < 50; ++i) fromOwn.push_back(own.Range(0, 9));
    for (int i = 0; i < 50; ++i) fromGame.push_back(Random::Range(0, 9));
    EXPECT_EQ(fromOwn, fromGame);
    // The 51st draw of each, which shows that the two are still level after the loops.
    EXPECT_EQ(own.Value(), Random::Value());
    EXPECT_EQ(own.Range(-1.5f, 2.5f), Random::Range(-1.5f, 2.5f));
}

TEST(JsonTest, CompactInsertionOrderAndSafeParsing) {
    Json j = Json::object();
    j["zeta"] = 1;
    j["alpha"] = "two";
    j["mid"] = Json::array({1, 2});
    // Members come out in the order they were added, with "zeta" ahead of "alpha", and without
    // spaces.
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

// Brackets cost a parser memory per level: texts nested past the bound are refused before parsing.
TEST(JsonTest, DeeplyNestedTextsAreRefusedBeforeTheyAreParsed) {
    // Three levels count: the outer object, the array and the inner object. The escaped quote
    // inside the string must not end it, or the brackets after it would be counted.
    EXPECT_TRUE(JsonNestingWithin(R"({"a":[1,{"b":"[[[[[[[[\"]]]]"}]})", 3)) << "brackets inside strings do not count";
    // The empty array is a fourth level, so a bound of 3 refuses the text.
    EXPECT_FALSE(JsonNestingWithin(R"({"a":[1,{"b":[]}]})", 3));
    EXPECT_TRUE(JsonNestingWithin("[]", 1));
    std::string error;
    EXPECT_FALSE(ParseJson(std::string(100000, '['), &error));
    // The text is also unfinished, so this message shows that the depth check answered and not the
    // parser.
    EXPECT_NE(error.find("nested more than"), std::string::npos) << error;
    EXPECT_TRUE(ParseJson(std::string(100, '[') + std::string(100, ']')));
}

// Numbers from a store or a server answer: never narrowed or wrapped, held at the type's bounds instead.
TEST(JsonTest, IntegersFromOutsideSaturate) {
    struct Case {
        const char* number;
        int32_t as32;
        int64_t as64;
        uint8_t as8;
    };
    // Out of range means the nearest bound: 4294967297 is 2^32 + 1 and would wrap to 1 in 32 bits,
    // and -1 would become 255 in 8 bits but gives 0. Fractions are cut towards zero, so -2.7 gives
    // -2.
    const Case cases[] = {
        {"9223372036854775807", INT32_MAX, INT64_MAX, 255},
        {"4294967297", INT32_MAX, 4294967297, 255},
        {"18446744073709551615", INT32_MAX, INT64_MAX, 255},
        {"-9223372036854775808", INT32_MIN, INT64_MIN, 0},
        {"1e300", INT32_MAX, INT64_MAX, 255},
        {"-1e300", INT32_MIN, INT64_MIN, 0},
        {"9.3e18", INT32_MAX, INT64_MAX, 255},
        {"-2.7", -2, -2, 0},
        {"2.7", 2, 2, 2},
        {"-1", -1, -1, 0},
    };
    for (const Case& c : cases) {
        auto doc = ParseJson(std::string(R"({"n":)") + c.number + "}");
        ASSERT_TRUE(doc) << c.number;
        // The default 7 is not among the expected answers, so a number that was rejected instead
        // of clamped would show.
        EXPECT_EQ(JsonGet<int32_t>(*doc, "n", 7), c.as32) << c.number;
        EXPECT_EQ(JsonGet<int64_t>(*doc, "n", 7), c.as64) << c.number;
        EXPECT_EQ(JsonGet<uint8_t>(*doc, "n", 7), c.as8) << c.number;
    }
    auto big = ParseJson(R"({"f":1e300,"g":-1e300})");
    // 1e300 fits a double but not a float, so it stops at the largest finite float instead of
    // becoming infinity.
    EXPECT_EQ(JsonGet<float>(*big, "f", 0), std::numeric_limits<float>::max());
    EXPECT_EQ(JsonGet<float>(*big, "g", 0), -std::numeric_limits<float>::max());
}

// Of the three lines, "two" is dropped because the log is off. "three" is kept although it is
// still off, because forcing it on outranks the switch.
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
    // One setting of the wrong type keeps its own default and does not spoil the others.
    auto c = AppConfig::FromJson(Json{{"apiKey", "s3cret"}, {"supportAddress", "help@x"}, {"apiBaseUrl", 5}});
    EXPECT_EQ(c.apiKey, "s3cret");
    EXPECT_EQ(c.supportAddress, "help@x");
    EXPECT_EQ(c.apiBaseUrl, d.apiBaseUrl) << "a wrong type keeps the default";
    // Called with false, ToJson must leave out the key's value.
    EXPECT_EQ(ToJsonText(c.ToJson(false)).find("s3cret"), std::string::npos);
    Log::SetEcho(false);
    LogCapture cap;
    // A file that cannot be parsed gives the defaults and a log line, not a failure.
    auto broken = AppConfig::Load("/proc/self/status"); // exists, not JSON
    Log::SetEcho(true);
    EXPECT_EQ(broken.apiBaseUrl, d.apiBaseUrl);
    EXPECT_TRUE(cap.Contains("using the defaults"));
}

TEST(AppPathsTest, DataFolderFollowsXdg) {
    const char* old = std::getenv("XDG_DATA_HOME");
    // Copied before the environment changes, since setenv may invalidate what getenv returned.
    // Afterwards `old` serves only to tell whether the variable was set.
    std::string saved = old ? old : "";
    setenv("XDG_DATA_HOME", "/tmp/xdg-data-test", 1);
    EXPECT_EQ(AppPaths::DefaultDataDir(), "/tmp/xdg-data-test/plonkaroo");
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", "/home/someone", 1);
    // Without XDG_DATA_HOME the folder falls back to .local/share under HOME.
    EXPECT_EQ(AppPaths::DefaultDataDir(), "/home/someone/.local/share/plonkaroo");
    if (old) setenv("XDG_DATA_HOME", saved.c_str(), 1);
}

// The opener gets the link as one argument, whatever it holds, and never sees anything but a web or mail link.
TEST(SystemServicesTest, TheOpenerGetsTheLinkAsOneArgumentAndOnlyWebAndMailLinks) {
    char dir[] = "/tmp/plonk-opener-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string script = std::string(dir) + "/opener", out = std::string(dir) + "/args";
    {
        std::ofstream s(script);
        // Stands in for the desktop's opener and appends each argument on a line of its own, so a
        // link split into several arguments, or a second call, would show as extra lines.
        s << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> " << out << "; done\n";
    }
    chmod(script.c_str(), 0755);
    const std::string previous = SystemServices::Opener();
    SystemServices::SetOpener(script);
    SystemServices::ClearOpenedURLs();
    // The space and the semicolon would end the argument if the link passed through a shell, and
    // the rest would run as a command that creates the file "owned".
    const std::string tricky = "mailto:help@example.invalid?subject=Hi%20there&body=a;touch " + std::string(dir) +
                               "/owned";
    EXPECT_TRUE(SystemServices::OpenURL(tricky));
    EXPECT_FALSE(SystemServices::OpenURL("/etc/passwd"));
    EXPECT_FALSE(SystemServices::OpenURL("--help"));
    // The opener may still be running when OpenURL returns, so this waits up to 200 x 10 ms = 2 s
    // for its file. The pause after it gives the script time to finish writing.
    for (int i = 0; i < 200 && !std::ifstream(out).good(); ++i) usleep(10000);
    usleep(50000);
    std::ifstream in(out);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    EXPECT_EQ(lines, std::vector<std::string>{tricky});
    EXPECT_FALSE(std::ifstream(std::string(dir) + "/owned").good());
    // One link was opened and two were refused, which makes three asks.
    EXPECT_EQ(SystemServices::OpenedURLs().size(), 3u) << "every ask is recorded, opened or not";
    EXPECT_FALSE(SystemServices::DeviceModel().empty());
    EXPECT_FALSE(SystemServices::OperatingSystem().empty());
    SystemServices::SetOpener(previous);
    std::filesystem::remove_all(dir);
}
