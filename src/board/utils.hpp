#pragma once
// Direction lists shared by the board and the rules, and small platform questions.
#include <vector>

#include "board_types.hpp"

class Utils {
public:
    // Clockwise from Top.
    static inline const std::vector<Side> allSides = {Side::Top,    Side::TopRight,   Side::Right, Side::BottomRight,
                                                      Side::Bottom, Side::BottomLeft, Side::Left,  Side::TopLeft};
    static inline const std::vector<Side> straightSides = {Side::Top, Side::Bottom, Side::Right, Side::Left};
    static inline const std::vector<Side> slantedSides = {Side::TopLeft, Side::TopRight, Side::BottomRight,
                                                          Side::BottomLeft};
    static bool IsNetwrokAvailable();
};
