// The one Dear ImGui configuration of the project (IMGUI_USER_CONFIG), used
// by the toolkit's sources, its backends and every file that includes it.
#pragma once

// User words and glosses may hold characters beyond the Basic Multilingual
// Plane (the CJK extensions).
#define IMGUI_USE_WCHAR32
#define IMGUI_DISABLE_OBSOLETE_FUNCTIONS
#define IMGUI_DISABLE_DEMO_WINDOWS
#define IMGUI_DISABLE_METRICS_WINDOW
// The settings window is driven by mouse and keyboard only.
#define IMGUI_IMPL_WIN32_DISABLE_GAMEPAD
