#include "level_tool.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "platform/engine.hpp"
#include "platform/log.hpp"
#include "platform/random.hpp"
#include "platform/resources.hpp"
#include "platform/scene_data.hpp"
#include "rules/level_player.hpp"

namespace {
bool ParseInt(const std::string& s, int& out) {
    try {
        size_t used = 0;
        out = std::stoi(s, &used);
        return used == s.size();
    } catch (const std::exception&) {
        return false;
    }
}

// The shared start of both verbs: a quiet headless engine, the game scene, the level started and settled.
bool Begin(const LevelToolOptions& o, std::ostream& err) {
    auto text = ReadLevelFile(o.file, err);
    if (!text) return false;
    Log::SetEcho(false);
    Engine::Init(EngineOptions{});
    Random::Seed(o.seed);
    std::string error;
    if (!LevelPlayer::BuildGameScene(o.settings, &error)) {
        err << "plonkaroo-levels: " << ReasonOr(error) << "\n";
        return false;
    }
    Random::Seed(o.seed); // the board depends on the seed alone, not on what building the scene drew
    if (!LevelPlayer::StartLevel(*text, o.level, &error)) {
        err << "plonkaroo-levels: " << o.file << ": " << ReasonOr(error) << "\n";
        return false;
    }
    return true;
}

void End() {
    Engine::Shutdown();
    SceneData::ClearOverrides();
}
} // namespace

std::optional<std::string> ReadLevelFile(const std::string& path, std::ostream& err) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        err << "plonkaroo-levels: cannot read " << path << ": no such file\n";
        return std::nullopt;
    }
    if (std::filesystem::is_directory(path, ec)) {
        err << "plonkaroo-levels: cannot read " << path << ": it is a folder\n";
        return std::nullopt;
    }
    errno = 0;
    auto text = ReadFile(path);
    if (!text) err << "plonkaroo-levels: cannot read " << path << ": " << std::strerror(errno ? errno : EIO) << "\n";
    return text;
}

std::string ReasonOr(const std::string& error) {
    return error.empty() ? "the level did not start, and the game gave no reason" : error;
}

std::optional<std::vector<LevelToolMove>> ParseMoves(const std::string& text, std::string* error) {
    std::vector<LevelToolMove> moves;
    std::stringstream list(text);
    std::string item;
    while (std::getline(list, item, ';')) {
        if (item.empty()) continue;
        std::stringstream fields(item);
        std::string f;
        int v[4];
        int n = 0;
        while (std::getline(fields, f, ',')) {
            if (n == 4 || !ParseInt(f, v[n])) {
                n = -1;
                break;
            }
            ++n;
        }
        if (n != 4) {
            if (error) *error = "move \"" + item + "\" is not ROW,COL,DX,DY";
            return std::nullopt;
        }
        if (std::abs(v[2]) + std::abs(v[3]) != 1) {
            if (error) *error = "move \"" + item + "\" must step one cell along a row or a column";
            return std::nullopt;
        }
        moves.push_back({v[0], v[1], v[2], v[3]});
    }
    return moves;
}

std::optional<std::pair<std::string, Json>> ParseSetting(const std::string& text, std::string* error) {
    const auto eq = text.find('=');
    if (eq == std::string::npos || eq == 0) {
        if (error) *error = "setting \"" + text + "\" is not NAME=VALUE";
        return std::nullopt;
    }
    const std::string value = text.substr(eq + 1);
    auto parsed = ParseJson(value);
    return std::pair{text.substr(0, eq), parsed ? *parsed : Json(value)};
}

int RunShow(const LevelToolOptions& o, std::ostream& out, std::ostream& err) {
    if (!Begin(o, err)) {
        End();
        return 1;
    }
    for (auto& row : LevelPlayer::Board()) out << row << "\n";
    End();
    return 0;
}

int RunPlay(const LevelToolOptions& o, std::ostream& out, std::ostream& err) {
    if (!Begin(o, err)) {
        End();
        return 1;
    }
    int k = 1;
    for (auto& m : o.moves) out << LevelPlayer::ToJsonLine(k++, LevelPlayer::Play(m.row, m.col, m.dx, m.dy)) << "\n";
    End();
    return 0;
}
