#pragma once
// Internet reachability as the platform reports it. The probe is installed by the HTTP layer; until then the
// answer is "not reachable", which every caller must handle anyway.
#include <functional>

enum class NetworkReachability { NotReachable, ReachableViaCarrierDataNetwork, ReachableViaLocalAreaNetwork };

class Network {
public:
    static NetworkReachability Reachability() { return probe_ ? probe_() : NetworkReachability::NotReachable; }
    static bool IsReachable() { return Reachability() != NetworkReachability::NotReachable; }
    static void SetProbe(std::function<NetworkReachability()> probe) { probe_ = std::move(probe); }

private:
    static inline std::function<NetworkReachability()> probe_;
};
