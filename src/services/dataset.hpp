#pragma once
// The local side of the cloud dataset: plain string access to the player's store, the identity id and last
// sync count of each identity kind (guest or social login), the synchronisation request and the applying of
// the server's answer. The kind is social exactly while the social SDK reports a logged-in user; it is read
// afresh on every call and never stored.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/json.hpp"

class Dataset {
public:
    static inline const std::string prefsGuestDatasetSyncCount = "prefsGuestDatasetSyncCount";
    static inline const std::string prefsFBDatasetSyncCount = "prefsFBDatasetSyncCount";
    static inline const std::string prefsGuestIdentity = "prefsGuestIdentity";
    static inline const std::string prefsFBIdentity = "prefsFBIdentity";
    static inline const std::string DatasetName = "UserInfo";

    int64_t GuestSyncCount = 0;
    int64_t FBSyncCount = 0;

    // Reads both sync counts from the store (0 when absent or unreadable).
    explicit Dataset(std::vector<std::string> keys);

    // The stored text of any kind of value; nothing when the key is absent.
    std::optional<std::string> Get(const std::string& key) const { return Read(key); }
    void Put(const std::string& key, const std::string& value);
    static std::optional<std::string> Read(const std::string& key);
    // Every dataset key the store holds, with its text, in key order: the request's "RecordPatches".
    std::vector<std::pair<std::string, std::string>> ActiveRecords() const;
    const std::vector<std::string>& Keys() const { return keys_; }

    static bool IsSocialKind();
    std::string GetIdentityId() const;
    void SetIdentityId(const std::string& identityId);
    int64_t CurrentSyncCount() const { return IsSocialKind() ? FBSyncCount : GuestSyncCount; }

    // The request body for the "cognito" function, compact JSON. Carries the access token for the social kind.
    std::string BuildRequestBody() const;
    // Sends the request through the server client and returns at once; the answer reaches
    // CognitoManager::HandleSyncSuccess.
    void SynchronizeAsync();
    // Applies an answer body. The whole answer is checked first: one that is not a JSON object or has a
    // member of the wrong type changes nothing and gives the reason; nothing means it was applied.
    std::optional<std::string> UpdateRecords(const std::string& data);

private:
    bool IsKey(const std::string& key) const;
    std::vector<std::string> keys_;
};
