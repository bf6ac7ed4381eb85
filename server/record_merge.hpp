#pragma once
// How a client's records combine with the server's copy of a dataset. See docs/sync.md.
#include <optional>
#include <string>

#include "store.hpp"

namespace plonk::server {

// server: the dataset now; base: the client's records as the server last knew them (none when unknown: a
// new device, a forgotten count); client: what the client sent. Keys the client did not send keep the
// server's value; keys only the client has are added.
Records MergeRecords(const Records& server, const std::optional<Records>& base, const Records& client);

// The merges of single values, for the keys that have one. Each returns the server's text when the client's
// does not parse, and the client's when the server's does not.
std::string MergeHighest(const std::string& server, const std::string& client);
std::string MergeLaterInstant(const std::string& server, const std::string& client);
std::string MergeStages(const std::string& server, const std::string& client);
std::string MergeAchievements(const std::string& server, const std::string& client);
std::string MergeCounter(const std::string& server, const std::optional<std::string>& base, const std::string& client);
std::string MergeBoosters(const std::string& server, const std::optional<std::string>& base, const std::string& client);

} // namespace plonk::server
