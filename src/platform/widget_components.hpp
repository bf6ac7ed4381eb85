#pragma once
// The engine's own widgets by name, for scene data ("type": "Button", "onClick": "Toggle.Click"). Registered
// here, above both the widgets and the registry, so the registry knows no widget.

// Called once at start-up, before a scene is built (idempotent).
void RegisterWidgetComponents();
