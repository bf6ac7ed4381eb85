/*
 * Converts the board's enums to names and, for four of them, names back to enums. Both directions
 * read the same tables, where an entry's position is the enumerator's integer value, so reordering
 * an enum means reordering its table too.
 */
#include "board_types.hpp"

#include <array>

namespace {
// A value outside the table gives "?" instead of reading past the end: with nine names, 8 is the
// last valid index, and -1 or 9 gives "?".
template <size_t N>
const char* NameAt(const std::array<const char*, N>& names, int v) {
    return v >= 0 && v < int(N) ? names[size_t(v)] : "?";
}
// Compares names exactly, case included, and turns the position of the match into the enum: "lava"
// in kItemType is at 7, so it becomes ItemType(7).
template <class E, size_t N>
std::optional<E> Lookup(const std::array<const char*, N>& names, std::string_view name) {
    for (size_t i = 0; i < N; ++i)
        if (name == names[i]) return E(int(i));
    return std::nullopt;
}

constexpr std::array<const char*, 5> kSquareType = {"empty", "normal", "blank1", "blank2", "frozen"};
// The stated size must match the number of names: a shorter list leaves null pointers at the end,
// which Lookup would then compare as strings.
constexpr std::array<const char*, 9> kItemType = {"red",    "orange",    "yellow", "green", "blue",
                                                  "violet", "crocodile", "lava",   "bag"};
constexpr std::array<const char*, 5> kItemAniType = {"idle", "hint", "drop", "disappear", "punch"};
constexpr std::array<const char*, 4> kSquareAniType = {"idle", "hint", "drop", "disappear"};
constexpr std::array<const char*, 9> kSide = {"Null",     "Top",     "Bottom",      "Right",     "Left",
                                              "TopRight", "TopLeft", "BottomRight", "BottomLeft"};
constexpr std::array<const char*, 2> kGameMode = {"TimeLimit", "MoveLimit"};
constexpr std::array<const char*, 4> kPuzzlePrb = {"MISSION", "CROSS", "MATCH3", "BENEFIT"};
constexpr std::array<const char*, 9> kCombineType = {"none",       "match3",         "match4RL",  "match4UD", "cross",
                                                     "matchfrozn", "matchcrocodile", "matchlava", "match5"};
constexpr std::array<const char*, 11> kGameState = {"WaitConfirm", "LoadLevel",  "ShowMission",  "Playing",
                                                    "Suffling",    "MenuInGame", "BonusPlaying", "Popup",
                                                    "TestResult",  "ItemMode",   "ItemEffect"};
// Because score takes position 0, the colours sit one higher than in kItemType: "red" is 0 there
// and 1 here. Convert between the two by name, not by casting the number.
constexpr std::array<const char*, 11> kMissionType = {"score",  "red",    "orange",    "yellow", "green", "blue",
                                                      "violet", "frozen", "crocodile", "lava",   "bag"};
constexpr std::array<const char*, 2> kCumberEventType = {"event_lava", "event_bag"};
} // namespace

const char* ToString(SquareType v) { return NameAt(kSquareType, int(v)); }
const char* ToString(ItemType v) { return NameAt(kItemType, int(v)); }
const char* ToString(ItemAniType v) { return NameAt(kItemAniType, int(v)); }
const char* ToString(SquareAniType v) { return NameAt(kSquareAniType, int(v)); }
const char* ToString(Side v) { return NameAt(kSide, int(v)); }
const char* ToString(GameMode v) { return NameAt(kGameMode, int(v)); }
const char* ToString(PuzzlePrb v) { return NameAt(kPuzzlePrb, int(v)); }
const char* ToString(CombineType v) { return NameAt(kCombineType, int(v)); }
const char* ToString(GameState v) { return NameAt(kGameState, int(v)); }
const char* ToString(MissionType v) { return NameAt(kMissionType, int(v)); }
const char* ToString(CumberEventType v) { return NameAt(kCumberEventType, int(v)); }

// Unknown names, the "?" fallback among them, give nullopt, so callers must check before using the
// result.
std::optional<ItemType> ItemTypeFromString(std::string_view n) { return Lookup<ItemType>(kItemType, n); }
std::optional<MissionType> MissionTypeFromString(std::string_view n) { return Lookup<MissionType>(kMissionType, n); }
std::optional<CombineType> CombineTypeFromString(std::string_view n) { return Lookup<CombineType>(kCombineType, n); }
std::optional<SquareType> SquareTypeFromString(std::string_view n) { return Lookup<SquareType>(kSquareType, n); }
