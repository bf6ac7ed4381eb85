#include "dataset.hpp"

#include "platform/key_value_store.hpp"

Dataset::Dataset(std::vector<std::string> keys) : keys_(std::move(keys)) {}

std::optional<std::string> Dataset::Get(const std::string& key) const {
    auto entry = PlayerPrefs::Store().Get(key);
    if (!entry) return std::nullopt;
    return entry->text;
}

void Dataset::Put(const std::string& key, const std::string& value) { PlayerPrefs::SetString(key, value); }

std::vector<std::pair<std::string, std::string>> Dataset::ActiveRecords() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (auto& key : keys_)
        if (auto v = Get(key)) out.emplace_back(key, *v);
    return out;
}
