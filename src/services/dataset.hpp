#pragma once
// The local side of the cloud dataset: plain string access to the player's store. The synchronisation with
// the server joins it later; until then nothing is sent.
#include <map>
#include <optional>
#include <string>
#include <vector>

class Dataset {
public:
    explicit Dataset(std::vector<std::string> keys);

    // The stored text of any kind of value; nothing when the key is absent.
    std::optional<std::string> Get(const std::string& key) const;
    void Put(const std::string& key, const std::string& value);
    // Every dataset key the store holds, with its text, in key order.
    std::vector<std::pair<std::string, std::string>> ActiveRecords() const;
    const std::vector<std::string>& Keys() const { return keys_; }

private:
    std::vector<std::string> keys_;
};
