#pragma once
// Plays a whole level headless, as the player would: the goal window closes itself, each move waits for the
// board to hand input back, and the level ends at the success or the fail window. Used by the level tool,
// the replay tests and the benchmarks. Bots choose moves from the board; their own random source is seeded
// apart from the game's, so the board a bot sees depends on the game seed alone.
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "board/level_runner.hpp"
#include "platform/json.hpp"

struct BotMove {
    int row, col, dx, dy;
};

enum class BotKind { greedy, random };
std::optional<BotKind> BotKindFromString(const std::string& name);

class LevelPlayer {
public:
    enum class Outcome { playing, win, lose };
    struct MoveLine {
        LevelRunner::MoveResult move;
        int movesLeft = 0;
        GameState state = GameState::Playing;
    };

    // Builds the game scene with the rules installed (settings override GamePlay settings by name).
    static bool BuildScene(const std::vector<std::pair<std::string, Json>>& settings, std::string* error);
    // Starts a level and runs until play is open (the goal window has closed) or the level has ended.
    static bool Start(const std::string& levelText, int level, std::string* error);
    // One swap, run until input is free again or the level has ended; `withBoard` also copies the board out.
    static MoveLine Play(const BotMove& m, bool withBoard = true);
    // The same into `line`, whose buffers are reused; its board is left empty unless `withBoard`.
    static void Play(const BotMove& m, MoveLine& line, bool withBoard);
    // Runs frames until the player may act or the level has ended; false when `maxFrames` ran out.
    static bool WaitForTurn(int maxFrames = 600000);
    static Outcome Result();
    static bool ReadyForMove();
    // {"red":[collected,required],...} for every requested goal but the score.
    static Json Goals();
    static std::string MoveJsonLine(int index, const MoveLine& line);
    // {"result":"win","score":N,"stars":S,"moves_left":M}; moves left are those when the goals were met.
    static std::string ResultJsonLine();
    static int MovesLeftAtResult();

    // Every swap of two neighbouring movable jellies that lines up three, in board order.
    static std::vector<BotMove> CandidateMoves();
    // Whether CandidateMoves() would find any; allocates nothing once warm.
    static bool HasCandidateMove();
    // The bot's choice, or nothing when no swap lines up.
    static std::optional<BotMove> Choose(BotKind kind, std::mt19937& rng);
    // Plays until the level ends (or `moveCap` moves); returns the outcome.
    static Outcome PlayWithBot(BotKind kind, uint64_t botSeed, int moveCap = 400);

    // Timing settings of GamePlay set to 0, for the fastest runs.
    static std::vector<std::pair<std::string, Json>> ZeroTimings();
};
