#pragma once
// The verbs of plonkaroo-levels, apart from the command line so tests can drive them in-process.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/json.hpp"

struct LevelToolMove {
    int row, col, dx, dy;
};

// "ROW,COL,DX,DY;..." -> moves; nothing (with `error`) when malformed.
std::optional<std::vector<LevelToolMove>> ParseMoves(const std::string& text, std::string* error);
// "NAME=VALUE" -> a setting; the value is JSON when it parses as JSON, else text.
std::optional<std::pair<std::string, Json>> ParseSetting(const std::string& text, std::string* error);

struct LevelToolOptions {
    std::string file;
    uint64_t seed = 1;
    int level = 1; // the level number the file is played as (move reduction for high numbers)
    std::vector<std::pair<std::string, Json>> settings;
    std::vector<LevelToolMove> moves;
};

// The text of a level file, or nothing after one line on `err` that says why it cannot be read.
std::optional<std::string> ReadLevelFile(const std::string& path, std::ostream& err);
// A start failure's reason, never empty.
std::string ReasonOr(const std::string& error);

// Both return the exit code; output goes to `out`, the one error line to `err`.
int RunShow(const LevelToolOptions& options, std::ostream& out, std::ostream& err);
int RunPlay(const LevelToolOptions& options, std::ostream& out, std::ostream& err);
