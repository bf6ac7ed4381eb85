#pragma once
// The two functions of the game's API: "cognito" (dataset synchronisation) and "dynamodb" (the version
// record). Both take the request body text and answer a status and JSON; nothing here knows about HTTP.
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "api_result.hpp"
#include "social_accounts.hpp"
#include "store.hpp"

namespace plonk::server {

struct CloudOptions {
    int keepVersions = 100;    // dataset versions kept per dataset, for clients that sync from an older count
    size_t maxRecords = 64;    // records per request
    size_t maxKeyLength = 128; // characters
};

class CloudService {
public:
    CloudService(Store& store, SocialAccounts& social, CloudOptions options = {});

    // Where a sync's later steps run: `resume` runs one on the caller's own thread (its event loop) when the
    // store has committed or refused its write, and `done` takes the answer there, or the storage error that
    // failed it; `done` is called once. The caller's thread is free while the write waits.
    using Resume = std::function<void(std::function<void()>)>;
    using Answered = std::function<void(ApiResult result, std::exception_ptr storageError)>;
    void Cognito(const std::string& body, Resume resume, Answered done);
    // The same, waiting on this thread for the answer; storage errors throw.
    ApiResult Cognito(const std::string& body);
    ApiResult Dynamodb(const std::string& body);

private:
    struct PendingSync;
    void SyncAttempt(const std::shared_ptr<PendingSync>& sync, int attempt);
    struct ResolvedIdentity {
        std::string id;
        bool countApplies = true; // false when the client's count belongs to another identity
    };
    std::optional<ResolvedIdentity> ResolveIdentity(const Json& request, ApiResult& refusal);
    std::string CreateIdentity(const std::string& pool, const std::string& socialUser);

    Store& store;
    SocialAccounts& social;
    CloudOptions options;
};

} // namespace plonk::server
