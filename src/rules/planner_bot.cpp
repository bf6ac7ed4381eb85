#include "planner_bot.hpp"

#include <algorithm>
#include <array>

#include "board/game_play.hpp"
#include "board/item.hpp"
#include "board/level_data.hpp"
#include "board/map.hpp"
#include "board/square.hpp"

namespace {
constexpr int kSide = LevelData::kMaxBoardSide;
// Kinds of a model cell besides the ItemType values 0 to 8.
constexpr int8_t kHole = -3, kVacant = -2, kUnknown = -1;

// What each step towards a goal is worth, in one currency.
constexpr double kPerJelly = 10;     // a jelly of a colour still wanted
constexpr double kPerThaw = 22;      // a frozen cell thawed while the goal wants more
constexpr double kPerLayer = 8;      // a crocodile layer peeled while crocodiles are wanted
constexpr double kPerCrocodile = 14; // on top of its last layer
constexpr double kPerLava = 30;      // lava spreads every move it is left alone
constexpr double kPerRemoval = 0.6;  // any jelly removed: room for refills, new chances
constexpr double kLowBonus = 0.4;    // per removed jelly on the bottom row, less higher up: longer cascades
constexpr double kWinBonus = 10000;  // the swap meets every goal
constexpr double kFollowUp = 0.35;   // share of the best swap the settled board offers next
constexpr int kMaxSteps = 20;

struct Cell {
    int8_t kind = kHole;
    bool frozen = false;
    int8_t point = 0;
    int8_t layers = 0; // crocodile layers left
};

struct Goals {
    int colour[kJellyColourCount] = {};
    int frozen = 0, crocodile = 0, lava = 0;
    bool AllMet() const {
        for (int c : colour)
            if (c > 0) return false;
        return frozen <= 0 && crocodile <= 0 && lava <= 0;
    }
};

struct Board {
    int rows = 0, cols = 0;
    std::array<Cell, kSide * kSide> cells{};
    Cell& at(int r, int c) { return cells[size_t(c + r * kSide)]; }
    const Cell& at(int r, int c) const { return cells[size_t(c + r * kSide)]; }
    bool In(int r, int c) const { return r >= 0 && c >= 0 && r < rows && c < cols; }
    // A colour that lines up there (jellies on ice line up too), or -1.
    int Colour(int r, int c) const {
        if (!In(r, c)) return -1;
        const int k = at(r, c).kind;
        return k >= 0 && k < kJellyColourCount ? k : -1;
    }
    bool Movable(int r, int c) const { return Colour(r, c) >= 0 && !at(r, c).frozen; }
};

void ReadBoard(Board& b, Goals& g) {
    Map* map = Map::Instance;
    b.rows = std::min(map->maxRow, kSide), b.cols = std::min(map->maxCol, kSide);
    for (int r = 0; r < b.rows; ++r)
        for (int c = 0; c < b.cols; ++c) {
            Cell& cell = b.at(r, c);
            cell = Cell{};
            Square* s = map->GetSquare(r, c);
            if (!s || s->squareType == SquareType::empty) continue;
            cell.frozen = s->squareType == SquareType::frozen;
            cell.kind = s->inItem ? int8_t(s->inItem->itemType) : kVacant;
            if (auto* jelly = dynamic_cast<ItemNormal*>(s->inItem))
                cell.point = int8_t(std::clamp(jelly->point, 0, 100));
            if (auto* obstacle = dynamic_cast<ItemObstruction*>(s->inItem))
                cell.layers = int8_t(std::max<size_t>(obstacle->blockObjects.size(), 1));
        }
    GamePlay* gp = GamePlay::Instance;
    auto need = [gp](MissionType t) {
        Mission* want = LevelData::GetMission(t);
        return want ? std::max(0, want->amount - gp->Rules().Collected(t)) : 0;
    };
    g = Goals{};
    for (int c = 0; c < kJellyColourCount; ++c) g.colour[c] = need(GoalOf(ItemType(c)));
    g.frozen = need(MissionType::frozen);
    g.crocodile = need(MissionType::crocodile);
    if (Mission* lava = LevelData::GetMission(MissionType::lava)) g.lava = std::max(0, lava->amount);
}

// Marks every cell of a line of three or more; colours with a line of five or more blast.
bool FindLines(const Board& b, std::array<bool, kSide * kSide>& marked, bool blast[kJellyColourCount]) {
    bool any = false;
    std::fill(marked.begin(), marked.end(), false);
    std::fill(blast, blast + kJellyColourCount, false);
    for (int pass = 0; pass < 2; ++pass) {
        const int outer = pass == 0 ? b.rows : b.cols, inner = pass == 0 ? b.cols : b.rows;
        for (int o = 0; o < outer; ++o) {
            int i = 0;
            while (i < inner) {
                auto colourAt = [&](int k) { return pass == 0 ? b.Colour(o, k) : b.Colour(k, o); };
                const int colour = colourAt(i);
                int j = i + 1;
                while (j < inner && colour >= 0 && colourAt(j) == colour) ++j;
                if (colour >= 0 && j - i >= 3) {
                    any = true;
                    if (j - i >= 5) blast[colour] = true;
                    for (int k = i; k < j; ++k) marked[size_t(pass == 0 ? k + o * kSide : o + k * kSide)] = true;
                }
                i = j;
            }
        }
    }
    return any;
}

double Hit(Board& b, Goals& g, int r, int c) {
    if (!b.In(r, c)) return 0;
    Cell& cell = b.at(r, c);
    switch (cell.kind) {
    case int8_t(ItemType::crocodile): {
        double v = g.crocodile > 0 ? kPerLayer : 0;
        if (--cell.layers <= 0) {
            cell.kind = kVacant;
            if (g.crocodile > 0) --g.crocodile, v += kPerCrocodile;
        }
        return v;
    }
    case int8_t(ItemType::lava):
        cell.kind = kVacant;
        if (g.lava > 0) --g.lava;
        return kPerLava;
    default: return 0;
    }
}

// Removes the marked jellies: ice thaws instead, removed jellies hit the obstacles beside them.
double Remove(Board& b, Goals& g, const std::array<bool, kSide * kSide>& marked) {
    double value = 0;
    for (int r = 0; r < b.rows; ++r)
        for (int c = 0; c < b.cols; ++c) {
            if (!marked[size_t(c + r * kSide)]) continue;
            Cell& cell = b.at(r, c);
            const int colour = b.Colour(r, c);
            if (colour < 0) continue;
            const int counted = std::min(cell.point + 1, g.colour[colour]);
            g.colour[colour] -= counted;
            value += counted * kPerJelly;
            if (cell.frozen) {
                cell.frozen = false;
                if (g.frozen > 0) --g.frozen, value += kPerThaw;
                continue;
            }
            cell.kind = kVacant;
            cell.point = 0;
            value += kPerRemoval + kLowBonus * double(b.rows - r) / b.rows;
            for (auto [dr, dc] : {std::pair{-1, 0}, std::pair{0, -1}, std::pair{0, 1}, std::pair{1, 0}})
                value += Hit(b, g, r + dr, c + dc);
        }
    return value;
}

// Straight falls only; a cell nothing can fall into from above is filled by something unknown.
void Fall(Board& b) {
    for (int c = 0; c < b.cols; ++c)
        for (int r = 0; r < b.rows; ++r) {
            Cell& cell = b.at(r, c);
            if (cell.kind != kVacant) continue;
            int src = r + 1;
            while (src < b.rows && b.at(src, c).kind == kVacant) ++src;
            const bool falls = src < b.rows && !b.at(src, c).frozen &&
                               (b.at(src, c).kind == kUnknown || b.Colour(src, c) >= 0);
            if (!falls) {
                cell.kind = kUnknown;
                continue;
            }
            cell.kind = b.at(src, c).kind;
            cell.point = b.at(src, c).point;
            b.at(src, c).kind = kVacant;
            b.at(src, c).point = 0;
        }
}

struct Swap {
    int r, c, r2, c2;
};

void Exchange(Board& b, const Swap& s) {
    std::swap(b.at(s.r, s.c).kind, b.at(s.r2, s.c2).kind);
    std::swap(b.at(s.r, s.c).point, b.at(s.r2, s.c2).point);
}

// Whether a line runs through (r, c).
bool LinesAt(const Board& b, int r, int c) {
    const int t = b.Colour(r, c);
    if (t < 0) return false;
    auto run = [&](int dr, int dc) {
        int n = 1;
        for (int k = 1; b.Colour(r + dr * k, c + dc * k) == t; ++k) ++n;
        for (int k = 1; b.Colour(r - dr * k, c - dc * k) == t; ++k) ++n;
        return n;
    };
    return run(0, 1) >= 3 || run(1, 0) >= 3;
}

template <class F>
void ForEachSwap(Board& b, F&& f) {
    for (int r = 0; r < b.rows; ++r)
        for (int c = 0; c < b.cols; ++c) {
            if (!b.Movable(r, c)) continue;
            for (auto [dr, dc] : {std::pair{0, 1}, std::pair{1, 0}}) {
                const Swap s{r, c, r + dr, c + dc};
                if (!b.Movable(s.r2, s.c2) || b.at(r, c).kind == b.at(s.r2, s.c2).kind) continue;
                Exchange(b, s);
                const bool lines = LinesAt(b, s.r, s.c) || LinesAt(b, s.r2, s.c2);
                Exchange(b, s);
                if (lines) f(s);
            }
        }
}

// Plays the swap on a copy and runs the cascade; answers what it earned, with the settled board in `b`.
double Play(Board& b, Goals& g, const Swap& s, int maxSteps) {
    Exchange(b, s);
    std::array<bool, kSide * kSide> marked;
    bool blast[kJellyColourCount];
    double value = 0;
    for (int step = 0; step < maxSteps && FindLines(b, marked, blast); ++step) {
        for (int colour = 0; colour < kJellyColourCount; ++colour)
            if (blast[colour])
                for (int r = 0; r < b.rows; ++r)
                    for (int c = 0; c < b.cols; ++c)
                        if (b.Colour(r, c) == colour && !b.at(r, c).frozen) marked[size_t(c + r * kSide)] = true;
        value += Remove(b, g, marked);
        if (g.AllMet()) return value + kWinBonus;
        Fall(b);
    }
    return value;
}

struct Scratch {
    Board board, trial, next;
    std::vector<Swap> swaps;
    std::vector<double> values;
};
} // namespace

std::optional<BotMove> PlannerBot::Choose(Random::Stream& rng) {
    static Scratch s;
    Goals goals;
    ReadBoard(s.board, goals);
    s.swaps.clear();
    s.values.clear();
    ForEachSwap(s.board, [&](const Swap& m) { s.swaps.push_back(m); });
    if (s.swaps.empty()) return std::nullopt;
    for (const Swap& m : s.swaps) {
        s.trial = s.board;
        Goals after = goals;
        double value = Play(s.trial, after, m, kMaxSteps);
        if (value < kWinBonus) {
            // What the settled board offers next, judged by the first step of each swap alone.
            double best = 0;
            ForEachSwap(s.trial, [&](const Swap& follow) {
                s.next = s.trial;
                Goals g = after;
                best = std::max(best, Play(s.next, g, follow, 1));
            });
            value += kFollowUp * best;
        }
        s.values.push_back(value);
    }
    const double top = *std::max_element(s.values.begin(), s.values.end());
    std::vector<size_t> best;
    for (size_t i = 0; i < s.values.size(); ++i)
        if (s.values[i] >= top - 1e-9) best.push_back(i);
    const Swap& m = s.swaps[best[size_t(rng.Range(0, int(best.size())))]];
    return BotMove{m.r, m.c, m.c2 - m.c, m.r2 - m.r};
}
