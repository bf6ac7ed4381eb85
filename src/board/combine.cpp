#include "combine.hpp"

#include <algorithm>

// DestoryAnimation is with the rest of a removal, in map_smooth.cpp.
bool Combine::Contains(const Item* item) const { return std::find(items.begin(), items.end(), item) != items.end(); }
