// The window system's types and constants on Windows: those of <windows.h>
// itself, plus what the framework adds. Every module of a process uses the
// one framework DLL, so its classes and functions are imported (exported
// while the framework itself is built).
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#ifdef BRISANDEL_FRAMEWORK_BUILD
#define AFX_API __declspec(dllexport)
#else
#define AFX_API __declspec(dllimport)
#endif
// Marks message handlers in class declarations; it expands to nothing.
#define afx_msg

// Resource type of a dialog's initial-data block.
inline constexpr UINT RT_DLGINIT = 240;
