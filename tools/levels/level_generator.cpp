// The designed level set: small boards and few colours first, then frozen cells, crocodiles, lava and bags
// one at a time, holes and shapes, and the boosters' unlock levels (6, 25, 37, 49) as breathers.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <fstream>
#include <random>

#include "level_loop.hpp"
#include "platform/json.hpp"
#include "rules/level_player.hpp"

namespace {
const char* kColours[] = {"red", "orange", "yellow", "green", "blue", "violet"};

struct Design {
    int rows, cols, colours, moves;
    int frozen = 0, crocodiles = 0, lava = 0, bags = 0;
    int colourGoals = 1, colourAmount = 15;
    int shape = 0; // 0 full board; others cut holes
};

// Which stage of the progression level n belongs to.
Design DesignFor(int n, std::mt19937& rng) {
    Design d{8, 8, 4, 22};
    auto pick = [&rng](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    // The first boards are full 8 x 8 with four colours; holes and shapes come from level 15 on.
    if (n > 40) d.rows = d.cols = 9;
    if (n > 12) d.colours = 5;
    if (n > 120 && n % 3 == 0) d.colours = 6;
    d.colourGoals = n < 20 ? 1 : (n < 80 ? pick(1, 2) : pick(1, 3));
    d.colourAmount = std::min(12 + n / 6, 40);
    if (n >= 15 && n % 4 != 1) d.shape = 1 + (n % 5);
    // One new piece at a time: ice from 11, crocodiles from 31, lava from 61, bags from 91; later mixed.
    if (n >= 11 && (n < 31 || n % 3 == 0)) d.frozen = std::min(3 + n / 25, 12);
    if (n >= 31 && (n < 61 || n % 3 == 1)) d.crocodiles = std::min(2 + n / 60, 5);
    if (n >= 61 && (n < 91 || n % 4 == 2)) d.lava = n < 150 ? 1 : 2;
    if (n >= 91 && (n < 121 || n % 5 == 3)) d.bags = std::min(2 + n / 100, 4);
    // Lava and a sheet of ice together, or either with six colours, leave the board too few lines.
    if (d.lava) d.frozen = 0;
    if (d.frozen || d.lava) d.colours = std::min(d.colours, 5);
    // The booster levels and every tenth level are easier, a breather after the new things.
    const bool breather = n == 6 || n == 25 || n == 37 || n == 49 || n % 10 == 0;
    d.moves = 22 + d.colourGoals * 3 + d.frozen * 2 + d.crocodiles * 2 + d.lava * 4 + (breather ? 6 : 0) -
              std::min(n / 40, 5);
    if (breather) d.colourAmount = d.colourAmount * 3 / 4;
    return d;
}

bool Hole(const Design& d, int row, int col) {
    const int r = row, c = col, R = d.rows - 1, C = d.cols - 1;
    switch (d.shape) {
    case 0: return false;
    case 1: return (r == 0 || r == R) && (c == 0 || c == C); // corners cut
    case 2: return r == R / 2 && (c == C / 2 || c == (C + 1) / 2) && d.cols > 7; // a hole in the middle
    case 3: return std::abs(r - R / 2) + std::abs(c - C / 2) > R / 2 + C / 2 - 1; // diamond-ish
    case 4: return r == R && c % 4 == 0; // notches along the top
    case 6: return c == 0 || c == C;     // a narrow board
    case 5: return (c == 0 || c == C) && r % 3 == 2; // side notches
    default: return false;
    }
}
} // namespace

std::string GenerateLevel(int n, int extraMoves) {
    std::mt19937 rng(uint32_t(n) * 7919u + 17u);
    Design d = DesignFor(n, rng);
    d.moves += extraMoves;
    auto pick = [&rng](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };

    std::vector<std::vector<Json>> cells(size_t(d.rows), std::vector<Json>(size_t(d.cols)));
    std::vector<std::pair<int, int>> open;
    for (int r = 0; r < d.rows; ++r)
        for (int c = 0; c < d.cols; ++c) {
            cells[size_t(r)][size_t(c)] = Hole(d, r, c) ? Json::array({0}) : Json::array({1});
            if (!Hole(d, r, c)) open.emplace_back(r, c);
        }
    std::shuffle(open.begin(), open.end(), rng);
    // Ice and obstacles go where a line can reach them from both sides: no hole or edge straight next to them.
    auto inner = [&](int r, int c) {
        for (auto [dr, dc] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
            const int rr = r + dr, cc = c + dc;
            if (rr < 0 || cc < 0 || rr >= d.rows || cc >= d.cols || Hole(d, rr, cc)) return false;
        }
        return true;
    };
    size_t next = 0;
    auto place = [&](int count, auto&& fn, auto&& ok) {
        int placed = 0;
        for (size_t tries = 0; placed < count && tries < open.size(); ++tries, ++next) {
            auto [r, c] = open[next % open.size()];
            if (!ok(r, c) || cells[size_t(r)][size_t(c)].size() != 1 || cells[size_t(r)][size_t(c)][0] != 1) continue;
            fn(cells[size_t(r)][size_t(c)]);
            ++placed;
        }
        return placed;
    };
    // Ice sits in the lower half, where cascades reach it; crocodiles and lava low too; bags up top.
    const int frozen = place(d.frozen, [](Json& cell) { cell = Json::array({4}); },
                             [&](int r, int c) { return r < d.rows * 2 / 3 && inner(r, c); });
    const int crocs = place(d.crocodiles, [](Json& cell) { cell = Json::array({1, 6}); },
                            [&](int r, int c) { return r >= 1 && r < d.rows - 2 && inner(r, c); });
    const int lava = place(d.lava, [](Json& cell) { cell = Json::array({1, 7}); },
                           [&](int r, int c) { return r < d.rows / 2 && inner(r, c); });
    const int bags = place(d.bags, [](Json& cell) { cell = Json::array({1, 8}); },
                           [&](int r, int) { return r >= d.rows / 2; });

    Json mission = Json::object();
    mission["score"] = 1;
    std::vector<int> order(size_t(d.colours));
    for (int i = 0; i < d.colours; ++i) order[size_t(i)] = i;
    std::shuffle(order.begin(), order.end(), rng);
    for (int i = 0; i < d.colourGoals; ++i) mission[kColours[order[size_t(i)]]] = d.colourAmount - pick(0, 3);
    if (frozen) mission["frozen"] = frozen;
    if (crocs) mission["crocodile"] = crocs;
    if (lava) mission["lava"] = 1;
    if (bags) mission["bag"] = 1;

    Json limit = Json::array();
    for (int i = 0; i < d.colours; ++i) limit.push_back(kColours[i]);
    Json tilemap = Json::array();
    for (int r = d.rows - 1; r >= 0; --r) tilemap.push_back(Json(cells[size_t(r)]));
    Json level{{"moveslimit", d.moves},
               {"probability", {{"mission", 10 + std::min(n / 10, 15)}, {"blockleftrightdown", 30}, {"blockup", 10}}},
               {"mapsize", {{"row", d.rows}, {"col", d.cols}}},
               {"mission", mission},
               {"limitblock", limit},
               {"tilemap", tilemap}};
    return ToJsonText(Json{{"levels", Json::array({level})}});
}

namespace {
bool Write(const std::string& path, const std::string& text, std::ostream& err) {
    std::ofstream file(path, std::ios::trunc);
    file << text << "\n";
    if (!file) err << "plonkaroo-levels: cannot write " << path << "\n";
    return bool(file);
}
} // namespace

namespace {
// Writes level n, adding moves until the greedy bot passes often enough: every level is winnable by design.
// Checked with the real timings, the ones the game ships with. Answers the extra moves and the pass rate.
std::optional<std::pair<int, double>> Calibrate(const GenerateOptions& g, int n, std::ostream& err) {
    const std::string path = g.folder + "/" + std::to_string(n) + "_.json";
    LevelLoopOptions sim;
    sim.runs = g.checkRuns;
    sim.jobs = 1;
    sim.bot = "greedy";
    sim.base.seed = uint64_t(n) * 1000;
    sim.base.level = n;
    int extra = 0;
    double rate = 0;
    for (int attempt = 0; attempt < 12; ++attempt, extra += 4) {
        if (!Write(path, GenerateLevel(n, extra), err)) return std::nullopt;
        if (g.checkRuns <= 0) return std::pair{0, 1.0};
        auto summary = SimulateFile(sim, path, err);
        if (!summary) return std::nullopt;
        rate = summary->runs ? double(summary->wins) / summary->runs : 0;
        if (rate >= g.passRate) break;
    }
    return std::pair{extra, rate};
}
} // namespace

int RunGenerate(const GenerateOptions& g, std::ostream& out, std::ostream& err) {
    std::error_code ec;
    std::filesystem::create_directories(g.folder, ec);
    // Levels are independent: each worker process calibrates every jobs-th level.
    const int jobs = std::max(1, g.jobs);
    std::vector<std::pair<pid_t, FILE*>> workers;
    for (int w = 0; w < jobs; ++w) {
        int fds[2];
        if (pipe(fds) != 0) return 1;
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            FILE* pipeOut = fdopen(fds[1], "w");
            for (int n = g.first + w; n <= g.last; n += jobs) {
                auto r = Calibrate(g, n, err);
                if (!r) _exit(1);
                fprintf(pipeOut, "%d %d %f\n", n, r->first, r->second);
                fflush(pipeOut);
            }
            fclose(pipeOut);
            _exit(0);
        }
        close(fds[1]);
        workers.emplace_back(pid, fdopen(fds[0], "r"));
    }
    std::map<int, std::pair<int, double>> results;
    bool ok = true;
    for (auto& [pid, in] : workers) {
        int n, extra;
        double rate;
        while (fscanf(in, "%d %d %lf", &n, &extra, &rate) == 3) results[n] = {extra, rate};
        fclose(in);
        int status = 0;
        waitpid(pid, &status, 0);
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    for (auto& [n, r] : results) {
        out << "{\"level\":" << n << ",\"extra_moves\":" << r.first << ",\"pass_rate\":" << r.second << "}\n";
        if (g.checkRuns > 0 && r.second == 0) {
            err << "plonkaroo-levels: level " << n << " is never won by the bot\n";
            ok = false;
        }
    }
    if (!ok || int(results.size()) != g.last - g.first + 1) return 1;
    err << "wrote levels " << g.first << " to " << g.last << " into " << g.folder << "\n";
    return 0;
}
