#include "level_loop.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "board/game_play.hpp"
#include "platform/engine.hpp"
#include "platform/log.hpp"
#include "platform/random.hpp"
#include "platform/resources.hpp"
#include "platform/scene_data.hpp"
#include "rules/level_player.hpp"

namespace {
bool BeginLoop(const LevelToolOptions& o, const std::string& text, uint64_t seed, std::ostream& err) {
    Log::SetEcho(false);
    Engine::Init(EngineOptions{});
    Random::Seed(seed);
    std::string error;
    if (!LevelPlayer::BuildScene(o.settings, &error)) {
        err << "plonkaroo-levels: " << ReasonOr(error) << "\n";
        return false;
    }
    Random::Seed(seed); // the board depends on the seed alone, not on what building the scene drew
    if (!LevelPlayer::Start(text, o.level, &error)) {
        err << "plonkaroo-levels: " << o.file << ": " << ReasonOr(error) << "\n";
        return false;
    }
    return true;
}

void EndLoop() {
    Engine::Shutdown();
    SceneData::ClearOverrides();
}

struct RunResult {
    bool win = false;
    int movesLeft = 0, stars = 0;
};

std::optional<RunResult> OneRun(const LevelLoopOptions& o, const std::string& text, uint64_t seed, std::ostream& err) {
    const BotKind kind = BotKindFromString(o.bot).value_or(BotKind::greedy);
    std::optional<RunResult> result;
    if (BeginLoop(o.base, text, seed, err)) {
        const bool win = LevelPlayer::PlayWithBot(kind, seed) == LevelPlayer::Outcome::win;
        result = RunResult{win, win ? LevelPlayer::MovesLeftAtResult() : 0,
                           win ? GamePlay::Instance->GetScorePercent() / 100 : 0};
    }
    EndLoop();
    return result;
}

void Progress(std::ostream& err, int done, int total, const std::string& what) {
    const int width = 30, filled = total ? done * width / total : width;
    err << "\r[" << std::string(size_t(filled), '#') << std::string(size_t(width - filled), '.') << "] " << done << "/"
        << total << " " << what << std::flush;
}
} // namespace

int RunLevelPlay(const LevelLoopOptions& o, std::ostream& out, std::ostream& err) {
    auto text = ReadLevelFile(o.base.file, err);
    if (!text) return 1;
    if (!BeginLoop(o.base, *text, o.base.seed, err)) {
        EndLoop();
        return 1;
    }
    int k = 1;
    LevelPlayer::Outcome outcome = LevelPlayer::Outcome::playing;
    if (o.bot.empty()) {
        for (auto& m : o.base.moves) {
            if (LevelPlayer::Result() != LevelPlayer::Outcome::playing) break;
            out << LevelPlayer::MoveJsonLine(k++, LevelPlayer::Play({m.row, m.col, m.dx, m.dy})) << "\n";
        }
        outcome = LevelPlayer::Result();
    } else {
        outcome = LevelPlayer::PlayWithBot(*BotKindFromString(o.bot), o.base.seed, 400,
                                           [&](const LevelPlayer::MoveLine& line) {
                                               out << LevelPlayer::MoveJsonLine(k++, line) << "\n";
                                           });
    }
    // Moves given by hand may stop short of an end: the result word then says the level is still open.
    out << LevelPlayer::ResultJsonLine(outcome) << "\n";
    EndLoop();
    return 0;
}

std::optional<SimulationSummary> SimulateFile(const LevelLoopOptions& o, const std::string& file, std::ostream& err,
                                              const std::function<void()>& onRun) {
    auto text = ReadLevelFile(file, err);
    if (!text) return std::nullopt;
    LevelLoopOptions run = o;
    run.base.file = file;
    std::vector<RunResult> results;
    // Every run plays in a process of its own, forked from this one: what an earlier run left in the engine
    // (allocation order, component slots) must not change a later run, so results do not depend on --jobs.
    const int jobs = std::max(1, std::min(o.jobs, o.runs));
    std::vector<std::pair<pid_t, FILE*>> workers;
    for (int w = 0; w < jobs; ++w) {
        int fds[2];
        if (pipe(fds) != 0) {
            err << "plonkaroo-levels: cannot start a worker: " << std::strerror(errno) << "\n";
            return std::nullopt;
        }
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            FILE* pipeOut = fdopen(fds[1], "w");
            for (int i = w; i < o.runs; i += jobs) {
                int runPipe[2];
                if (pipe(runPipe) != 0) _exit(1);
                const pid_t runPid = fork();
                if (runPid == 0) {
                    close(runPipe[0]);
                    auto r = OneRun(run, *text, o.base.seed + uint64_t(i), err);
                    if (!r) _exit(1);
                    FILE* runOut = fdopen(runPipe[1], "w");
                    fprintf(runOut, "%d %d %d\n", r->win ? 1 : 0, r->movesLeft, r->stars);
                    fclose(runOut);
                    _exit(0);
                }
                close(runPipe[1]);
                char line[64] = {0};
                const ssize_t got = read(runPipe[0], line, sizeof line - 1);
                close(runPipe[0]);
                int status = 0;
                waitpid(runPid, &status, 0);
                if (got <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) _exit(1);
                fputs(line, pipeOut);
                fflush(pipeOut);
            }
            fclose(pipeOut);
            _exit(0);
        }
        close(fds[1]);
        workers.emplace_back(pid, fdopen(fds[0], "r"));
    }
    bool ok = true;
    for (auto& [pid, in] : workers) {
        int win, moves, stars;
        while (fscanf(in, "%d %d %d", &win, &moves, &stars) == 3) {
            results.push_back({win == 1, moves, stars});
            if (onRun) onRun();
        }
        fclose(in);
        int status = 0;
        waitpid(pid, &status, 0);
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    if (!ok) {
        err << "plonkaroo-levels: " << file << ": a run failed, so it gets no pass rate\n";
        return std::nullopt;
    }
    SimulationSummary s;
    s.runs = int(results.size());
    for (auto& r : results) {
        s.wins += r.win;
        s.movesMean += r.movesLeft;
        s.starsMean += r.stars;
        if (r.win) s.winMovesLeft.push_back(r.movesLeft);
    }
    std::sort(s.winMovesLeft.begin(), s.winMovesLeft.end());
    if (s.runs == 0) return s;
    s.movesMean /= s.runs;
    s.starsMean /= s.runs;
    for (auto& r : results) {
        s.movesSpread += (r.movesLeft - s.movesMean) * (r.movesLeft - s.movesMean);
        s.starsSpread += (r.stars - s.starsMean) * (r.stars - s.starsMean);
    }
    s.movesSpread = std::sqrt(s.movesSpread / s.runs);
    s.starsSpread = std::sqrt(s.starsSpread / s.runs);
    return s;
}

std::optional<double> SimulationSummary::MedianMovesLeftAtWin() const {
    const size_t n = winMovesLeft.size();
    if (n == 0) return std::nullopt;
    return n % 2 ? double(winMovesLeft[n / 2]) : (winMovesLeft[n / 2 - 1] + winMovesLeft[n / 2]) / 2.0;
}

int RunSimulate(const LevelLoopOptions& o, std::ostream& out, std::ostream& err) {
    const int total = int(o.files.size()) * o.runs;
    int done = 0;
    for (const std::string& file : o.files) {
        auto summary = SimulateFile(o, file, err, [&] {
            if (o.progress) Progress(err, ++done, total, file);
        });
        if (!summary) {
            if (o.progress) err << "\n";
            return 1;
        }
        auto round2 = [](double v) { return std::round(v * 100) / 100; };
        Json line{{"file", file},
                  {"runs", summary->runs},
                  {"pass_rate", round2(summary->runs ? double(summary->wins) / summary->runs : 0)},
                  {"moves_left", {{"mean", round2(summary->movesMean)},
                                  {"spread", round2(summary->movesSpread)},
                                  {"median_at_win", summary->MedianMovesLeftAtWin() ? Json(*summary->MedianMovesLeftAtWin()) : Json()}}},
                  {"stars", {{"mean", round2(summary->starsMean)}, {"spread", round2(summary->starsSpread)}}}};
        out << ToJsonText(line) << "\n" << std::flush;
    }
    if (o.progress) err << "\n";
    return 0;
}
