#include "level_design.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

#include "board/board_types.hpp"
#include "platform/json.hpp"

namespace {
const char* const kColourNames[] = {"red", "orange", "yellow", "green", "blue", "violet"};
constexpr int kHole = int(SquareType::empty), kOpen = int(SquareType::normal), kIce = int(SquareType::frozen);

// The designer's dice: splitmix64, so a level comes out the same with every compiler and library.
class Dice {
public:
    explicit Dice(uint64_t seed) : state_(seed) {}
    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int Range(int a, int b) { return b <= a ? a : a + int(Next() % uint64_t(b - a)); } // [a, b)
    bool Chance(double p) { return double(Next() >> 11) / double(1ull << 53) < p; }
    template <class T>
    void Shuffle(std::vector<T>& v) {
        for (size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[size_t(Range(0, int(i)))]);
    }

private:
    uint64_t state_;
};

// A board shape: which cells are holes, on a board of R rows and C columns (row 0 at the bottom).
struct Shape {
    const char* name;
    std::function<bool(int r, int c, int R, int C)> hole;
};

int Edge(int i, int n) { return std::min(i, n - 1 - i); } // distance to the nearer edge

const std::vector<Shape>& Shapes() {
    static const std::vector<Shape> shapes = {
        {"rectangle", [](int, int, int, int) { return false; }},
        {"cut corners",
         [](int r, int c, int R, int C) { return Edge(r, R) + Edge(c, C) < (std::min(R, C) > 7 ? 2 : 1); }},
        {"octagon", [](int r, int c, int R, int C) { return Edge(r, R) + Edge(c, C) < std::min(R, C) / 3; }},
        {"pillars", [](int r, int c, int R,
                       int C) { return (r == R / 3 || r == R - 1 - R / 3) && (c == C / 3 || c == C - 1 - C / 3); }},
        {"split", [](int, int c, int, int C) { return C % 2 == 1 && c == C / 2; }},
        {"ring",
         [](int r, int c, int R, int C) {
             const int s = std::min(R, C) >= 9 ? 3 : (std::min(R, C) >= 8 ? 2 : 1);
             return r >= (R - s) / 2 && r < (R - s) / 2 + s && c >= (C - s) / 2 && c < (C - s) / 2 + s;
         }},
        {"hourglass",
         [](int r, int c, int R, int C) { return std::abs(2 * r - (R - 1)) <= 2 && (c == 0 || c == C - 1); }},
        {"plus", [](int r, int c, int R, int C) { return Edge(r, R) < R / 4 && Edge(c, C) < C / 4; }},
        {"arch", [](int r, int c, int R, int C) { return r >= R - R / 3 && std::abs(2 * c - (C - 1)) <= 2 * (C / 6); }},
        {"notches", [](int r, int c, int R, int) { return r == R - 1 && c % 3 == 1; }},
        {"zigzag", [](int r, int c, int, int C) { return r % 2 == 0 ? c == 0 : c == C - 1; }},
        {"tee", [](int r, int c, int R, int C) { return r < R / 3 && Edge(c, C) < C / 4; }},
    };
    return shapes;
}

const Shape& ShapeNamed(const std::string& name) {
    for (const Shape& s : Shapes())
        if (name == s.name) return s;
    return Shapes().front();
}

struct Builder {
    LevelDesign& d;
    Dice& dice;

    int& Cell(int r, int c) { return d.cells[size_t(c + r * d.cols)]; }
    int& Piece(int r, int c) { return d.pieces[size_t(c + r * d.cols)]; }
    bool Open(int r, int c) { return r >= 0 && c >= 0 && r < d.rows && c < d.cols && Cell(r, c) != kHole; }
    bool Free(int r, int c) { return Open(r, c) && Cell(r, c) == kOpen && Piece(r, c) < 0; }
    // Open on all four sides, so lines can reach it from every direction.
    bool Inner(int r, int c) { return Open(r - 1, c) && Open(r + 1, c) && Open(r, c - 1) && Open(r, c + 1); }

    void Lay(const std::string& shape, int rows, int cols) {
        d.rows = rows, d.cols = cols, d.shape = shape;
        d.cells.assign(size_t(rows * cols), kOpen);
        d.pieces.assign(size_t(rows * cols), -1);
        const Shape& s = ShapeNamed(shape);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                if (s.hole(r, c, rows, cols)) Cell(r, c) = kHole;
    }

    // Cells meeting `ok`, in a shuffled order; a cell and its mirror image come one after the other, so
    // taking an even number keeps the board symmetric.
    std::vector<std::pair<int, int>> Spots(const std::function<bool(int, int)>& ok) {
        std::vector<std::pair<int, int>> left;
        for (int r = 0; r < d.rows; ++r)
            for (int c = 0; c <= (d.cols - 1) / 2; ++c)
                if (ok(r, c) && ok(r, d.cols - 1 - c)) left.emplace_back(r, c);
        dice.Shuffle(left);
        std::vector<std::pair<int, int>> out;
        for (auto [r, c] : left) {
            out.emplace_back(r, c);
            if (d.cols - 1 - c != c) out.emplace_back(r, d.cols - 1 - c);
        }
        return out;
    }

    int Place(int count, const std::function<bool(int, int)>& ok, const std::function<void(int, int)>& put) {
        int placed = 0;
        for (auto [r, c] : Spots(ok)) {
            if (placed >= count) break;
            if (!Free(r, c)) continue;
            put(r, c);
            ++placed;
        }
        return placed;
    }

    // Ice: a band across the lower rows, blocks of cells, or single cells; answers how many froze.
    int Ice(int count, const std::string& pattern) {
        auto freeze = [this](int r, int c) { Cell(r, c) = kIce; };
        int frozen = 0;
        // Every other cell of the lower rows: the jellies between the ice still move, so lines reach it.
        if (pattern == "band") {
            for (int r = 1; r < d.rows && frozen < count; ++r)
                for (int c = 0; c < d.cols && frozen < count; ++c)
                    if ((r + c) % 2 == 0 && Free(r, c) && Inner(r, c)) freeze(r, c), ++frozen;
            return frozen;
        }
        if (pattern == "blocks" || pattern == "big blocks") {
            const int side = pattern == "big blocks" ? 3 : 2;
            for (auto [r, c] :
                 Spots([&](int r, int c) { return r >= 1 && r + side <= d.rows * 2 / 3 + 1 && c + side <= d.cols; })) {
                if (frozen >= count) break;
                bool fits = true;
                for (int i = 0; i < side && fits; ++i)
                    for (int j = 0; j < side && fits; ++j) fits = Free(r + i, c + j) && Inner(r + i, c + j);
                if (!fits) continue;
                for (int i = 0; i < side; ++i)
                    for (int j = 0; j < side; ++j) freeze(r + i, c + j), ++frozen;
            }
            if (frozen > 0) return frozen;
        }
        return frozen + Place(
                            count - frozen, [&](int r, int c) { return r < d.rows * 2 / 3 && Inner(r, c); }, freeze);
    }

    int Obstacles(int count, ItemType type) {
        auto put = [this, type](int r, int c) { Piece(r, c) = int(type); };
        switch (type) {
        case ItemType::crocodile:
            return Place(
                count, [&](int r, int c) { return r >= 1 && r < d.rows - 2 && Inner(r, c); }, put);
        case ItemType::lava:
            return Place(
                count, [&](int r, int c) { return r < d.rows - 2 && Inner(r, c); }, put);
        default:
            return Place(
                count, [&](int r, int) { return r >= d.rows / 2; }, put);
        }
    }

    // Fills the palette up to the level's number of colours, in a shuffled order.
    void FillPalette() {
        std::vector<int> order = {0, 1, 2, 3, 4, 5};
        dice.Shuffle(order);
        for (int c : order)
            if (int(d.palette.size()) < d.colours &&
                std::find(d.palette.begin(), d.palette.end(), c) == d.palette.end())
                d.palette.push_back(c);
        std::sort(d.palette.begin(), d.palette.end());
    }

    // `k` colour goals among the level's colours, splitting `total` jellies between them.
    void ColourGoals(int k, int total) {
        std::vector<int> order = d.palette;
        dice.Shuffle(order);
        const double share = k == 1 ? 1.0 : (k == 2 ? 0.65 : 0.5);
        for (int i = 0; i < k && i < d.colours; ++i)
            d.goals.emplace_back(kColourNames[order[size_t(i)]],
                                 std::max(4, int(std::lround(total * share)) - dice.Range(0, 3)));
    }
};

int Scaled(double amount, double scale) { return std::max(1, int(std::lround(amount * scale))); }

// Levels 1 to 20, and the booster levels: one thing each, on a board built for it.
bool Taught(int n, Builder& b, double scale) {
    LevelDesign& d = b.d;
    auto colour = [&](const char* name, double amount) {
        d.goals.emplace_back(name, Scaled(amount, scale));
        d.palette.push_back(int(*ItemTypeFromString(name)));
    };
    auto ice = [&](double count, const char* pattern) {
        const int frozen = b.Ice(Scaled(count, scale), pattern);
        if (frozen) d.goals.emplace_back("frozen", frozen);
    };
    auto obstacles = [&](double count, ItemType type, const char* goal) {
        const int placed = b.Obstacles(type == ItemType::crocodile ? Scaled(count, scale) : int(count), type);
        if (placed) d.goals.emplace_back(goal, type == ItemType::crocodile ? placed : 1);
    };
    d.missionChance = 20;
    switch (n) {
    case 1:
        d.theme = "first lines";
        b.Lay("rectangle", 6, 6);
        colour("red", 14);
        break;
    case 2:
        d.theme = "another colour";
        b.Lay("rectangle", 6, 6);
        colour("blue", 24);
        break;
    case 3:
        d.theme = "a bigger board";
        b.Lay("rectangle", 7, 7);
        colour("green", 24);
        break;
    case 4:
        d.theme = "ice";
        b.Lay("rectangle", 6, 6);
        ice(6, "band");
        break;
    case 5:
        d.theme = "holes";
        b.Lay("ring", 7, 7);
        colour("yellow", 22);
        break;
    case 6:
        d.theme = "plus one";
        b.Lay("rectangle", 7, 7);
        colour("violet", 28);
        break;
    case 7:
        d.theme = "ice";
        b.Lay("cut corners", 7, 7);
        ice(8, "blocks");
        break;
    case 8:
        d.theme = "crocodiles";
        b.Lay("rectangle", 7, 7);
        obstacles(2, ItemType::crocodile, "crocodile");
        break;
    case 9:
        d.theme = "shapes";
        b.Lay("octagon", 7, 7);
        colour("orange", 24);
        break;
    case 10:
        d.theme = "five colours";
        d.colours = 5;
        b.Lay("rectangle", 7, 7);
        colour("green", 20);
        break;
    case 11:
        d.theme = "lava";
        b.Lay("rectangle", 7, 7);
        obstacles(1, ItemType::lava, "lava");
        break;
    case 12:
        d.theme = "bags";
        b.Lay("rectangle", 7, 7);
        colour("blue", 24);
        obstacles(2, ItemType::bag, "bag");
        break;
    case 13:
        d.theme = "pillars";
        b.Lay("pillars", 8, 8);
        colour("red", 28);
        break;
    case 14:
        d.theme = "ice";
        b.Lay("rectangle", 8, 8);
        ice(8, "blocks");
        break;
    case 15:
        d.theme = "split board";
        b.Lay("split", 7, 7);
        colour("yellow", 24);
        break;
    case 16:
        d.theme = "crocodiles";
        b.Lay("cut corners", 8, 8);
        obstacles(4, ItemType::crocodile, "crocodile");
        break;
    case 17:
        d.theme = "lava";
        b.Lay("arch", 8, 8);
        obstacles(2, ItemType::lava, "lava");
        break;
    case 18:
        d.theme = "hourglass";
        d.colours = 5;
        b.Lay("hourglass", 8, 8);
        colour("violet", 24);
        break;
    case 19:
        d.theme = "bags";
        b.Lay("octagon", 8, 8);
        colour("orange", 26);
        obstacles(3, ItemType::bag, "bag");
        break;
    case 20:
        d.theme = "ice";
        d.colours = 5;
        b.Lay("plus", 8, 8);
        ice(10, "scatter");
        break;
    // The boosters' levels: the spoon takes a row of a wide board, the pudding a block, the cane a colour.
    case 25:
        d.theme = "spoon";
        d.colours = 5;
        b.Lay("rectangle", 7, 9);
        colour("red", 20);
        colour("green", 20);
        break;
    case 37:
        d.theme = "pudding";
        d.colours = 5;
        b.Lay("cut corners", 8, 8);
        ice(4, "blocks");
        colour("green", 26);
        break;
    case 49:
        d.theme = "cane";
        d.colours = 5;
        b.Lay("rectangle", 9, 9);
        colour("blue", 36);
        break;
    default: return false;
    }
    b.FillPalette();
    return true;
}

// Every other level: what came before, mixed, on boards that grow.
void Mixed(int n, Builder& b, double scale) {
    LevelDesign& d = b.d;
    Dice& dice = b.dice;
    const int position = (n - 21) % 10; // 0 the relief level of its run, 9 the hardest
    const bool relief = position == 0, hard = position >= 8;

    d.colours = n < 40 ? 4 : 5;
    if (n >= 120 && !relief && (hard || dice.Chance(0.3))) d.colours = 6;
    if (relief && n >= 40) d.colours = dice.Chance(0.5) ? 4 : 5;
    b.FillPalette();

    static const int kSizes[][2] = {{7, 7}, {8, 7}, {8, 8}, {8, 9}, {9, 8}, {9, 9}};
    const int largest = n < 60 ? 3 : (n < 140 ? 5 : 6);
    const int smallest = n < 100 ? 0 : 2;
    const auto& size = kSizes[dice.Range(smallest, largest)];
    std::string shape = "rectangle";
    if (!dice.Chance(relief ? 0.6 : 0.35)) {
        std::vector<std::string> names;
        for (const Shape& s : Shapes())
            if (std::string(s.name) != "rectangle" && (std::string(s.name) != "split" || size[1] % 2 == 1))
                names.push_back(s.name);
        shape = names[size_t(dice.Range(0, int(names.size())))];
    }
    b.Lay(shape, size[0], size[1]);

    struct Theme {
        const char* name;
        int colourGoals;
        bool ice, crocodiles, lava, bags;
        int from; // first level it may appear on
    };
    static const Theme kThemes[] = {
        {"colours", 1, false, false, false, false, 21},
        {"colours", 2, false, false, false, false, 21},
        {"colours", 3, false, false, false, false, 60},
        {"ice", 0, true, false, false, false, 21},
        {"ice and colours", 1, true, false, false, false, 30},
        {"crocodiles", 0, false, true, false, false, 21},
        {"crocodiles and colours", 1, false, true, false, false, 30},
        {"lava", 0, false, false, true, false, 30},
        {"lava and colours", 1, false, false, true, false, 50},
        {"bags", 1, false, false, false, true, 30},
        {"bags and ice", 0, true, false, false, true, 70},
        {"ice and crocodiles", 0, true, true, false, false, 60},
        {"crocodiles and lava", 0, false, true, true, false, 110},
        {"everything", 1, true, true, false, true, 150},
    };
    std::vector<const Theme*> open;
    for (const Theme& t : kThemes) {
        const int parts = (t.colourGoals > 0) + t.ice + t.crocodiles + t.lava + t.bags;
        if (t.from > n || (relief && parts > 1) || (hard && parts < 2 && n >= 60)) continue;
        open.push_back(&t);
    }
    const Theme& theme = *open[size_t(dice.Range(0, int(open.size())))];
    d.theme = theme.name;

    const int parts = (theme.colourGoals > 0) + theme.ice + theme.crocodiles + theme.lava + theme.bags;
    const double share = (parts > 1 ? 0.7 : 1.0) * (relief ? 0.75 : (hard ? 1.1 : 1.0)) * scale;
    if (theme.ice) {
        static const char* kPatterns[] = {"band", "blocks", "scatter", "big blocks"};
        const int frozen = b.Ice(Scaled(8 + n / 25.0, share), kPatterns[dice.Range(0, 4)]);
        if (frozen) d.goals.emplace_back("frozen", frozen);
    }
    if (theme.crocodiles) {
        const int placed = b.Obstacles(Scaled(3 + n / 60.0, share), ItemType::crocodile);
        if (placed) d.goals.emplace_back("crocodile", placed);
    }
    if (theme.lava && b.Obstacles(Scaled(3 + n / 80.0, share), ItemType::lava)) d.goals.emplace_back("lava", 1);
    if (theme.bags && b.Obstacles(1 + n / 120, ItemType::bag)) d.goals.emplace_back("bag", 1);
    if (theme.colourGoals > 0) b.ColourGoals(theme.colourGoals, Scaled(30 + n * 0.1, share));
    d.missionChance = 10 + std::min(n / 20, 15);
}
} // namespace

bool LevelDesign::Rectangle() const { return std::count(cells.begin(), cells.end(), kHole) == 0; }

int LevelDesign::OpenCells() const { return int(cells.size()) - int(std::count(cells.begin(), cells.end(), kHole)); }

LevelDesign DesignLevel(int n, uint64_t seed, double scale, int variant) {
    Dice dice(seed * 0x100000001B3ull ^ (uint64_t(n) << 20) ^ uint64_t(variant));
    LevelDesign d;
    d.level = n;
    Builder b{d, dice};
    if (!Taught(n, b, scale)) Mixed(n, b, scale);
    // A goal of a kind in the game's order, as the level file lists them.
    std::stable_sort(d.goals.begin(), d.goals.end(), [](auto& a, auto& b) {
        return int(*MissionTypeFromString(a.first)) < int(*MissionTypeFromString(b.first));
    });
    return d;
}

std::string LevelFileText(const LevelDesign& d, int moves) {
    Json mission = Json::object();
    mission["score"] = 1;
    for (auto& [key, amount] : d.goals) mission[key] = amount;
    Json limit = Json::array();
    for (int c : d.palette) limit.push_back(kColourNames[c]);
    Json tilemap = Json::array();
    for (int r = d.rows - 1; r >= 0; --r) {
        Json row = Json::array();
        for (int c = 0; c < d.cols; ++c) {
            const size_t i = size_t(c + r * d.cols);
            row.push_back(d.pieces[i] >= 0 ? Json::array({d.cells[i], d.pieces[i]}) : Json::array({d.cells[i]}));
        }
        tilemap.push_back(row);
    }
    Json level{
        {"moveslimit", moves},
        {"probability", {{"mission", d.missionChance}, {"blockleftrightdown", d.crossChance}, {"blockup", d.upChance}}},
        {"mapsize", {{"row", d.rows}, {"col", d.cols}}},
        {"mission", mission},
        {"limitblock", limit},
        {"tilemap", tilemap}};
    return ToJsonText(Json{{"levels", Json::array({level})}});
}
