// The save-data inspector, run as players and support run it.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "services/cognito_manager.hpp"
#include "services/zip_util.hpp"
#include "services_fixture.hpp"

namespace {
// code is the tool's own exit status, or -1 when it could not be started or was ended by a signal.
// out holds standard output only.
struct Result {
    int code;
    std::string out;
};

// Arguments are fixed texts of this test, so the shell line is safe to build.
Result RunTool(const std::string& args, const std::string& input = "") {
    // The process id keeps test programs that run side by side from overwriting each other's input
    // file. Calls within one program run one after another, so they can share the name.
    const std::string inputFile = std::filesystem::temp_directory_path() /
                                  ("plonk-data-tool-input-" + std::to_string(getpid()));
    // The unnamed stream is closed at the end of this statement, so the input is fully on disk
    // before the shell opens it.
    std::ofstream(inputFile) << input;
    std::string command = std::string(PLONKAROO_DATA_TOOL) + " " + args + " < " + inputFile + " 2>/dev/null";
    Result r{-1, ""};
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buf[4096];
        // Appending by the count read keeps zero bytes and partial blocks intact; a count of 0
        // ends the loop at end of output.
        for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) r.out.append(buf, n);
        int status = pclose(pipe);
        // pclose returns a packed wait status, so the exit code has to be taken out of it before
        // it can be compared with 0, 1 or 2.
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::filesystem::remove(inputFile);
    return r;
}
} // namespace

class DataToolTest : public ServicesTest {
protected:
    void SetUp() override {
        ServicesTest::SetUp();
        PlayerPrefs::Close(); // the tool opens the store itself, in a folder that has none yet
        // The -wal and -shm files belong to the SQLite database beside them and have to go with
        // it. A name that does not exist is simply skipped.
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(dataDir + "/prefs.sqlite" + suffix);
        // The trailing space lets each test append its command directly.
        dir = "--data-dir " + dataDir + " ";
    }
    std::string dir;
};

TEST_F(DataToolTest, SetGetAndKeys) {
    EXPECT_EQ(RunTool(dir + "set keyJewels 42").code, 0);
    EXPECT_EQ(RunTool(dir + "set lifeTimer 12.5 --float").code, 0);
    EXPECT_EQ(RunTool(dir + "set keySettingNoti false --bool").code, 0);
    // "3x" begins with a number but is not one as a whole, so it is refused with code 2. The later
    // get of keyHearts returns 1, which shows that nothing was stored.
    EXPECT_EQ(RunTool(dir + "set keyHearts 3x --int").code, 2);
    EXPECT_EQ(RunTool(dir + "get keyJewels").out, "42\n");
    EXPECT_EQ(RunTool(dir + "get keyHearts").code, 1);
    // Rows come out ordered by key, not in the order they were set. A value set without a type
    // flag is a string, and a false bool prints as 0.
    EXPECT_EQ(RunTool(dir + "keys").out, "keyJewels\tstring\t42\nkeySettingNoti\tbool\t0\nlifeTimer\tfloat\t12.5\n");
}

TEST_F(DataToolTest, PlayerPrintsTheLoadedRecordWithoutChangingTheStore) {
    EXPECT_EQ(
        RunTool(dir + "player").out,
        R"({"hearts":5,"jewels":10,"items":{"item_spoon":2,"item_cane":2,"item_pudding":2,"item_plus1":2},)"
        R"("cleardStage":0,"startStage":1,"opened":1,"stars":0,"achievements":{"red":{"count":0,"unlockGrade":0},)"
        R"("crocodile":{"count":0,"unlockGrade":0},"stars":{"count":0,"unlockGrade":0},)"
        R"("item_spoon":{"count":0,"unlockGrade":0},"facebook_login":{"count":0,"unlockGrade":0}}})"
        "\n");
    EXPECT_FALSE(std::filesystem::exists(dataDir + "/prefs.sqlite")) << "reading creates no store";

    std::map<int, StageData> stages;
    // Thirty stages with 3 stars each give the 90 stars expected below. Stage 30 is open but
    // unplayed, which makes 31 open stages, and 30 cleared stages put the start at 31.
    for (int i = 0; i < 30; ++i) stages[i] = StageData{true, 100, 3};
    stages[30] = StageData{true, 0, 0};
    {
        PlayerPrefs::Open(dataDir + "/prefs.sqlite");
        PlayerPrefs::SetString("keyStages", ZipUtil::ZipString(CognitoManager::BuildStageJson(stages)));
        PlayerPrefs::SetString("keyCleardStage", "30");
        PlayerPrefs::SetString("keyAchievement", R"({"red":{"count":12,"unlockGrade":1}})");
        // The test lets go of the store before the tool opens it from another process.
        PlayerPrefs::Close();
    }
    auto record = ParseJson(RunTool(dir + "player").out);
    ASSERT_TRUE(record);
    EXPECT_EQ((*record)["startStage"], 31);
    EXPECT_EQ((*record)["opened"], 31);
    EXPECT_EQ((*record)["stars"], 90);
    EXPECT_EQ((*record)["achievements"]["red"]["count"], 12);
    EXPECT_EQ(RunTool(dir + "keys").out.find("keyJewels"), std::string::npos) << "nothing was written";
}

TEST_F(DataToolTest, PackAndUnpack) {
    // The line break at the end of the input is part of the packed text and comes back on
    // unpacking.
    const std::string packed = RunTool("pack", "Plonkaroo\n").out;
    EXPECT_EQ(packed, "CQAAAEJaaDkxQVkmU1nM79cSAAAAA4BAACANkAAgADEMAQPU9IiFMni7kinChIZnfriQ\n");
    EXPECT_EQ(RunTool("unpack", packed).out, "Plonkaroo\n");
    // A shortened text has to fail as a whole: code 1 and no partial output.
    auto damaged = RunTool("unpack", packed.substr(0, 40));
    EXPECT_EQ(damaged.code, 1);
    EXPECT_EQ(damaged.out, "");
}
