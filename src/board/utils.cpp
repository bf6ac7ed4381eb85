/*
 * Forwards the board's connectivity question to the platform's network layer.
 */
#include "utils.hpp"

#include "platform/network.hpp"

bool Utils::IsNetwrokAvailable() { return Network::IsReachable(); }
