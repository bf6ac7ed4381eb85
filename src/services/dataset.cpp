#include "dataset.hpp"

#include <algorithm>
#include <charconv>
#include <climits>

#include "platform/key_value_store.hpp"
#include "platform/log.hpp"
#include "platform/social_sdk.hpp"
#include "services/cognito_manager.hpp"
#include "services/vessa_server.hpp"

namespace {
int64_t StoredCount(const std::string& key) {
    auto text = Dataset::Read(key);
    if (!text || text->empty()) return 0;
    int64_t v = 0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), v);
    if (ec != std::errc() || end != text->data() + text->size() || v < 0) {
        Log::Warning("Dataset: " + key + " does not read as a sync count; starting from 0");
        return 0;
    }
    return v;
}
} // namespace

Dataset::Dataset(std::vector<std::string> keys)
    : GuestSyncCount(StoredCount(prefsGuestDatasetSyncCount)),
      FBSyncCount(StoredCount(prefsFBDatasetSyncCount)),
      keys_(std::move(keys)) {}

std::optional<std::string> Dataset::Read(const std::string& key) {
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

bool Dataset::IsKey(const std::string& key) const { return std::find(keys_.begin(), keys_.end(), key) != keys_.end(); }

bool Dataset::IsSocialKind() { return SocialSdk::IsLoggedIn(); }

std::string Dataset::GetIdentityId() const {
    return Read(IsSocialKind() ? prefsFBIdentity : prefsGuestIdentity).value_or("");
}

void Dataset::SetIdentityId(const std::string& identityId) {
    Put(IsSocialKind() ? prefsFBIdentity : prefsGuestIdentity, identityId);
}

std::string Dataset::BuildRequestBody() const {
    const bool social = IsSocialKind();
    Json body = Json::object();
    body["IdentityId"] = GetIdentityId();
    body["IdentityPoolId"] = CognitoManager::IdentityPoolId();
    if (social) {
        auto token = SocialSdk::CurrentAccessToken();
        body["Token"] = token ? token->tokenString : std::string();
    }
    Json patches = Json::object();
    for (auto& [key, value] : ActiveRecords()) patches[key] = value;
    Json dataset = Json::object();
    dataset["DatasetSyncCount"] = social ? FBSyncCount : GuestSyncCount;
    dataset["Name"] = DatasetName;
    dataset["RecordPatches"] = std::move(patches);
    body["Dataset"] = std::move(dataset);
    return ToJsonText(body);
}

void Dataset::SynchronizeAsync() { VessaServer::Instance()->WaitCognitoSync(BuildRequestBody()); }

std::optional<std::string> Dataset::UpdateRecords(const std::string& data) {
    std::string parseError;
    auto answer = ParseJson(data, &parseError);
    if (!answer) return "the answer is not JSON: " + parseError;
    if (!answer->is_object()) return std::string("the answer is not a JSON object");

    // Checked as a whole before anything is written, so a half-valid answer cannot leave half a dataset.
    std::vector<std::pair<std::string, std::string>> records;
    if (auto it = answer->find("Records"); it != answer->end()) {
        if (!it->is_array()) return std::string("\"Records\" is not a list");
        for (auto& element : *it) {
            if (!element.is_object()) return std::string("a record is not an object");
            auto key = element.find("Key");
            if (key == element.end() || !key->is_string()) return std::string("a record's \"Key\" is not a string");
            if (!IsKey(key->get_ref<const std::string&>())) continue;
            auto value = element.find("Value");
            if (value == element.end() || !value->is_string())
                return "the record " + key->get<std::string>() + " has no string \"Value\"";
            records.emplace_back(key->get<std::string>(), value->get<std::string>());
        }
    }
    std::optional<int64_t> count;
    if (auto it = answer->find("DatasetSyncCount"); it != answer->end()) {
        if (!it->is_number_integer()) return std::string("\"DatasetSyncCount\" is not an integer");
        // A negative or out-of-range count would make every later request wrong.
        const bool inRange = it->is_number_unsigned()
                                 ? it->get<uint64_t>() <= uint64_t(INT32_MAX)
                                 : it->get<int64_t>() >= 0 && it->get<int64_t>() <= int64_t(INT32_MAX);
        if (!inRange)
            return std::string("\"DatasetSyncCount\" is outside 0..2147483647");
        count = it->get<int64_t>();
    }
    std::optional<std::string> identity;
    if (auto it = answer->find("IdentityId"); it != answer->end()) {
        // An empty id would forget the identity and make the next request start a new one.
        if (!it->is_string() || it->get_ref<const std::string&>().empty())
            return std::string("\"IdentityId\" is not a non-empty string");
        identity = it->get<std::string>();
    }

    for (auto& [key, value] : records)
        if (Get(key) != value) Put(key, value);
    if (count) {
        if (IsSocialKind()) {
            FBSyncCount = *count;
            Put(prefsFBDatasetSyncCount, std::to_string(*count));
        } else {
            GuestSyncCount = *count;
            Put(prefsGuestDatasetSyncCount, std::to_string(*count));
        }
    }
    if (identity) SetIdentityId(*identity);
    return std::nullopt;
}
