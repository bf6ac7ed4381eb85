#pragma once
// The one lookup into the player store's keyed tables: the catalogues, the boosters held, the stage table.
#include <optional>
#include <type_traits>

// The entry under `key`, or null when there is none.
template <class Map>
const typename Map::mapped_type* Find(const Map& map, const typename Map::key_type& key) {
    auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

// The entry under `key`, or `missing`.
template <class Map, class Entry = typename Map::mapped_type>
Entry ValueOr(const Map& map, const typename Map::key_type& key, std::type_identity_t<Entry> missing) {
    const Entry* entry = Find(map, key);
    return entry ? *entry : missing;
}

// One field of the entry under `key`, or nothing.
template <class Map, class Entry = typename Map::mapped_type, class Field>
std::optional<Field> FieldOf(const Map& map, const typename Map::key_type& key, Field Entry::*field) {
    const Entry* entry = Find(map, key);
    return entry ? std::optional<Field>(entry->*field) : std::nullopt;
}
