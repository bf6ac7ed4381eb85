/*
 * Gives the board, its pieces and its goals one set of small enumerations, with counts and
 * conversions that lean on their numeric values. Other code casts these values and indexes lists
 * with them, so their order is part of the contract, not just their names.
 */
#pragma once
// The board's enumerations. Enumerator names double as strings in level files, animator triggers and logs,
// so each has a to/from-string pair next to it.
#include <optional>
#include <string>
#include <string_view>

enum class SquareType { empty = 0, normal = 1, blank1 = 2, blank2 = 3, frozen = 4 };
// The six jelly colours come first, 0 to 5, because IsJelly is a range test and the burst colours
// are looked up by this value.
enum class ItemType { red = 0, orange, yellow, green, blue, violet, crocodile, lava, bag };
enum class ItemAniType { idle = 0, hint, drop, disappear, punch };
enum class SquareAniType { idle = 0, hint, drop, disappear };
enum class Side { Null = 0, Top, Bottom, Right, Left, TopRight, TopLeft, BottomRight, BottomLeft };
enum class GameMode { TimeLimit = 0, MoveLimit = 1 };
enum class PuzzlePrb { MISSION = 0, CROSS = 1, MATCH3 = 2, BENEFIT = 3 };
enum class CombineType { none = 0, match3, match4RL, match4UD, cross, matchfrozn, matchcrocodile, matchlava, match5 };
enum class GameState {
    WaitConfirm = 0,
    LoadLevel,
    ShowMission,
    Playing,
    Suffling,
    MenuInGame,
    BonusPlaying,
    Popup,
    TestResult,
    ItemMode,
    ItemEffect
};
// Colours sit one above their ItemType because score takes 0. The shift holds for jellies alone:
// violet 5 becomes violet 6, but crocodile 6 would become frozen 7.
enum class MissionType { score = 0, red, orange, yellow, green, blue, violet, frozen, crocodile, lava, bag };
enum class CumberEventType { event_lava = 0, event_bag = 1 };

// Kept by hand, so a new enumerator needs its count raised too.
constexpr int kItemTypeCount = 9;
constexpr int kJellyColourCount = 6;
constexpr int kMissionTypeCount = 11;
constexpr int kPuzzlePrbCount = 4;

inline bool IsJelly(ItemType t) { return int(t) >= 0 && int(t) < kJellyColourCount; }
// A jelly colour's goal kind: red 0 is goal red 1.
inline MissionType GoalOf(ItemType t) { return MissionType(int(t) + 1); }

const char* ToString(SquareType v);
const char* ToString(ItemType v);
const char* ToString(ItemAniType v);
const char* ToString(SquareAniType v);
const char* ToString(Side v);
const char* ToString(GameMode v);
const char* ToString(PuzzlePrb v);
const char* ToString(CombineType v);
const char* ToString(GameState v);
const char* ToString(MissionType v);
const char* ToString(CumberEventType v);

std::optional<ItemType> ItemTypeFromString(std::string_view name);
std::optional<MissionType> MissionTypeFromString(std::string_view name);
std::optional<CombineType> CombineTypeFromString(std::string_view name);
std::optional<SquareType> SquareTypeFromString(std::string_view name);
