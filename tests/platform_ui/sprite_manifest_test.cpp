/*
 * Checks how manifest text becomes sprite entries and how those entries size an Image. Parse fills
 * static tables, which the tests read through SpriteManifest and SpriteCatalog and, for one entry,
 * through SetNativeSize. Because that state outlives a test, the fixture clears both tables before
 * and after each one.
 */
#include "platform/sprite_manifest.hpp"
#include "platform/ui.hpp"
#include "support/engine_fixture.hpp"

namespace {
class SpriteManifestTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        SpriteCatalog::Clear();
        SpriteManifest::Clear();
    }
    void TearDown() override {
        SpriteCatalog::Clear();
        SpriteManifest::Clear();
        EngineTest::TearDown();
    }
};
} // namespace

TEST_F(SpriteManifestTest, EntriesGiveNativeSizesAndBadOnesAreSkipped) {
    // The first two entries are valid; the other four break one rule each: a path that climbs out
    // of the folder, a zero width, a negative x and a missing file name. One bad entry must not
    // cost the good ones.
    const std::string text = R"({"sprites": {
        "jelly_red": {"file": "atlas0.png", "x": 2, "y": 4, "w": 72, "h": 70, "slice": [0, 0, 0, 0]},
        "panel": {"file": "atlas0.png", "x": 80, "y": 0, "w": 240, "h": 240, "slice": [80, 70, 80, 60]},
        "escape": {"file": "../../etc/passwd", "x": 0, "y": 0, "w": 10, "h": 10},
        "empty": {"file": "atlas0.png", "x": 0, "y": 0, "w": 0, "h": 10},
        "negative": {"file": "atlas0.png", "x": -5, "y": 0, "w": 10, "h": 10},
        "nofile": {"x": 0, "y": 0, "w": 10, "h": 10}}})";
    LogCapture log;
    ASSERT_TRUE(SpriteManifest::Parse(text, "/gen/atlas"));
    EXPECT_TRUE(log.Contains("4 malformed sprite entries skipped"));
    EXPECT_EQ(SpriteManifest::All().size(), 2u);
    for (const char* bad : {"escape", "empty", "negative", "nofile"}) {
        EXPECT_FALSE(SpriteManifest::Find(bad)) << bad;
        // A skipped entry must be absent from the size catalog too, or SetNativeSize would still
        // find it.
        EXPECT_FALSE(SpriteCatalog::Size(bad)) << bad;
    }
    auto panel = SpriteManifest::Find("panel");
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->slice, (std::array<int, 4>{80, 70, 80, 60}));
    EXPECT_EQ(SpriteManifest::Folder(), "/gen/atlas");

    GameObject* o = NewGameObject("piece");
    auto* image = o->AddComponent<Image>();
    image->sprite = "jelly_red";
    image->SetNativeSize();
    EXPECT_EQ(o->size, (Vector2{72, 70}));
    image->sprite = "escape";
    image->SetNativeSize(); // unknown: the size stays
    EXPECT_EQ(o->size, (Vector2{72, 70}));
}

TEST_F(SpriteManifestTest, TextThatIsNotAManifestLoadsNothing) {
    for (const char* text : {"", "not json", "[1, 2]", R"({"sprites": []})", R"({"frames": {}})"}) {
        // A new capture for each text, so a message logged for an earlier one cannot satisfy the
        // check.
        LogCapture log;
        EXPECT_FALSE(SpriteManifest::Parse(text, "/x")) << text;
        EXPECT_TRUE(log.Contains("not a sprite manifest")) << text;
    }
    EXPECT_TRUE(SpriteManifest::All().empty());
}
