#pragma once
// Makes every component type of the game known to the scene data by name.
void RegisterGameComponents();
