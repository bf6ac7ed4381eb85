#pragma once
// The packed text of the stored stage table, shared by the game and the server: the text one byte per
// character (ASCII; a character outside it becomes "?"), preceded by its length as a 32-bit little-endian
// signed integer and followed by nothing else, with the text as one bzip2 stream (block size 9), the whole
// in standard Base64 with padding. Also the stage table's JSON form, so both sides read a table the same way.
//
// One rule for every malformed case, whoever reads: anything but exactly that layout is refused with a
// reason, and nothing is repaired or cut.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace PackedText {

// Four full tables' worth (a table of every level is about 250 kB); a longer length prefix is refused before
// anything is decompressed, so a packed text costs its reader at most this much.
constexpr size_t MaxUnpackedBytes = 1u << 20;

// "" only when bzip2 itself fails.
std::string Pack(std::string_view text);
// Refused (nothing, with the reason) for: bad Base64 (non-canonical padding bits included), fewer than four
// bytes, a negative or over-large length, a truncated or corrupt stream, a stream holding more or fewer bytes
// than its length, or bytes after the stream's end.
std::optional<std::string> Unpack(std::string_view packed, std::string* error = nullptr);

// One level's result. Numbers are held in range on reading: score 0 to 2^31 - 1, star 0 to 3.
struct Stage {
    bool opened = false;
    int32_t score = 0;
    int32_t star = 0;
    bool operator==(const Stage&) const = default;
};
constexpr int32_t MostStars = 3;
// A result as reading it back gives it: the numbers held in range.
Stage InRange(bool opened, int64_t score, int64_t star);
// More entries than this is a damaged table, not a long one.
constexpr size_t MaxStages = 4 * 3888;

// {"isopen":"True","score":"120","star":"3"}: the entry as the game writes it.
std::string StageEntryJson(const Stage& stage);
// The table as the game writes it: keys "0" to n - 1 in order, each value the entry's text quoted.
std::string StageTableJson(const std::vector<Stage>& stages);

// An entry in any writer's form: a JSON object whose "isopen" is "True" for an opened level (anything else
// is closed) and whose "score" and "star" are whole numbers, as JSON numbers or decimal strings. Refused:
// anything else, a missing number included.
std::optional<Stage> ParseStageEntry(std::string_view text);
// A table in any writer's form: a JSON object with exactly the keys "0" to n - 1 (any order, any white
// space), each a string holding an entry. Refused whole when any part is not, so a damaged table is never
// taken for a shorter one.
std::optional<std::vector<Stage>> ParseStageTable(std::string_view json, std::string* error = nullptr);

// Unpack, then ParseStageTable.
std::optional<std::vector<Stage>> UnpackStageTable(std::string_view packed, std::string* error = nullptr);

} // namespace PackedText
