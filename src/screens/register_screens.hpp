#pragma once
// Makes the screen controllers and their button methods known to scene data.
void RegisterScreensComponents();
