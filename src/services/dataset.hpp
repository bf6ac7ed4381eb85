#pragma once
// The local side of the cloud dataset: plain string access to the player's store, the identity id and last
// sync count of each identity kind (guest or social login), the synchronisation request and the applying of
// the server's answer. The kind is social exactly while the social SDK reports a logged-in user; it is read
// afresh on every call and never stored.
//
// Every request in flight is remembered with what it carried (identity kind, whose data the store held, the
// records sent), and its answer is applied against that: the identity and count go to the kind that asked,
// records only while the store still holds the same player's data, and a record changed here while the
// request was away keeps that change (three-way against what was sent).
#include <cstdint>
#include <functional>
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
    // The player record's write. Jewels and booster counts also carry what answers added to the store since
    // the record was loaded (see ForgetAnswerAdjustments), so a record that has not followed an answer yet
    // does not write the answer's change away.
    void Put(const std::string& key, const std::string& value);
    // The write of a text that is slow to make: `make` runs on the store's writer thread (see KeyValueStore::
    // SetStringLater), so it must work on a copy. Only for keys without answer adjustments.
    void PutLater(const std::string& key, std::function<std::optional<std::string>()> make);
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
    // CognitoManager::HandleSyncSuccess with the request's number.
    void SynchronizeAsync();
    // Remembers what a request is about to carry (kind, whose data, the records) and gives its number;
    // SynchronizeAsync sends it.
    int BeginRequest();
    bool InFlight() const { return !pending_.empty(); }

    // Applies the answer to request `request` (0: to no known request, applied to the current kind with no
    // local change assumed), which is no longer in flight after it. The whole answer is checked first: one
    // that is not a JSON object or has a member of the wrong type changes nothing and gives the reason;
    // nothing means it was applied.
    std::optional<std::string> UpdateRecords(int request, const std::string& data);
    std::optional<std::string> UpdateRecords(const std::string& data) { return UpdateRecords(0, data); }
    // A request that failed on the way: it is no longer in flight.
    void Forget(int request);
    // The player record has just been reloaded from the store and holds what it holds.
    void ForgetAnswerAdjustments() { adjust_.clear(); }

private:
    struct Pending {
        int request = 0;
        bool social = false;
        std::optional<std::string> owner; // "keyFbid" when sent
        std::map<std::string, std::string> sent;
    };
    bool IsKey(const std::string& key) const;
    int64_t& CountOf(bool social) { return social ? FBSyncCount : GuestSyncCount; }
    void Write(const std::string& key, const std::string& value);
    // The value to store for `key` given what is stored now, what was sent, and what the server answered;
    // records what the store gained over the record.
    std::optional<std::string> Merge(const std::string& key, const std::optional<std::string>& local,
                                     const std::optional<std::string>& sent, const std::string& answer);
    // Keeps later requests in flight measuring from what the store holds now.
    void Shift(int answered, const std::string& key, const std::optional<std::string>& before,
               const std::string& after);

    std::vector<std::string> keys_;
    std::vector<Pending> pending_;
    int lastRequest_ = 0;
    // What answers added to the store over the record's own counts: "keyJewels" and "keyItems/<booster>".
    std::map<std::string, int64_t> adjust_;
};
