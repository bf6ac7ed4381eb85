#pragma once
// Makes the board's components known to the scene data by name.
void RegisterBoardComponents();
