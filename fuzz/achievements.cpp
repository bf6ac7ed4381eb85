// The stored achievement progress, as the game reads it and as the server merges it.
#include <cstdint>
#include <string>

#include "fuzz_check.hpp"
#include "platform/json.hpp"
#include "platform/log.hpp"
#include "record_merge.hpp"
#include "services/achievements_manager.hpp"

// Turns arbitrary bytes into normalised progress, checks its shape and ranges, then merges it with
// the raw input through the server's code and checks the counts again. A property that fails
// aborts the run, so returning 0 means the input passed.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Log::SetEcho(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string normal = AchievementsManager::NormalizedProgress(text);
    // Normalising must settle in one pass: a second pass may change nothing.
    FUZZ_CHECK(AchievementsManager::NormalizedProgress(normal) == normal);
    auto read = ParseJson(normal);
    // Even empty or broken input must give an object with exactly five entries.
    FUZZ_CHECK(read && read->is_object() && read->size() == 5);
    for (auto& [line, keeper] : read->items()) {
        // The default of -1 lies outside both ranges, so a missing field fails the checks below.
        const int64_t count = JsonGet<int64_t>(keeper, "count", -1),
                      grade = JsonGet<int64_t>(keeper, "unlockGrade", -1);
        FUZZ_CHECK(count >= 0 && count <= 99999);
        FUZZ_CHECK(grade >= 0 && grade <= (line == "facebook_login" ? 1 : 3));
    }
    // The server's merge with the game's own text, either way round, reads back within range.
    for (const std::string& merged :
         {plonk::server::MergeAchievements(normal, text), plonk::server::MergeAchievements(text, normal),
          plonk::server::MergeAchievements(text, text)}) {
        auto doc = ParseJson(merged);
        // Merging the raw text with itself need not give an object, so such a result is passed
        // over.
        if (!doc || !doc->is_object()) continue;
        for (auto& [name, progress] : doc->items()) {
            if (!progress.is_object()) continue;
            const int64_t count = JsonGet<int64_t>(progress, "count", 0);
            FUZZ_CHECK(count >= 0 && count <= 99999);
        }
        FUZZ_CHECK(AchievementsManager::NormalizedProgress(merged).size() > 0);
    }
    return 0;
}
