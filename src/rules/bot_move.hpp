#pragma once
// A swap a bot chose: the cell and the direction to drag it.
struct BotMove {
    int row, col, dx, dy;
};
