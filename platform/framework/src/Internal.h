// Framework state shared by the sources: the window table, the focus, the
// resource search list, the prompt handler and the application object.
// It lives on the heap and is never freed, so that windows and modules that
// outlive static destruction (a host's static window, a module unloaded
// late) still find it.
#pragma once

#include <clocale>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <locale.h>

#include "UserInput.h"

namespace afx {

struct WindowState {
    UINT_PTR handle = 0;
    WindowKind kind = WindowKind::Window;
    CWnd* object = nullptr;
    bool ownsObject = false;
    HWND parent = nullptr;
    std::vector<HWND> children;  // creation order, which is the tab order
    std::string text;
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT rect = {0, 0, 0, 0};
    int id = 0;
    int selStart = 0;
    int selEnd = 0;
    std::vector<std::string> items;
    int curSel = -1;
    unsigned invalidations = 0;
    UINT templateId = 0;
};

struct ModuleHandle {
    const ModuleResources* resources;
};

struct FrameworkState {
    std::unordered_map<UINT_PTR, std::unique_ptr<WindowState>> windows;
    UINT_PTR nextHandle = 1;
    HWND focus = nullptr;
    CWindowObserver* observer = nullptr;

    std::vector<std::unique_ptr<ModuleHandle>> modules;
    HINSTANCE appResources = nullptr;
    std::vector<CDynLinkLibrary*> libraries;  // in the order linked

    CPromptHandler* prompt = nullptr;
    CWinApp* app = nullptr;
    ProfileWriteHook profileHook = nullptr;
};

FrameworkState& State();

// Debug builds: every entry point runs on the thread that first used the
// framework.
void AssertUIThread();

inline HWND ToHandle(UINT_PTR h) { return reinterpret_cast<HWND>(h); }
inline UINT_PTR FromHandle(HWND h) { return reinterpret_cast<UINT_PTR>(h); }

// The state behind a handle; null for a null, destroyed or unknown one.
WindowState* Lookup(HWND hWnd);
// Makes a window under `parent` (null: top level) and returns its state.
WindowState& MakeWindow(WindowKind kind, HWND parent);
// Destroys a window and its children, nulling their objects' m_hWnd and
// deleting the objects the framework owns.
void DestroyTree(HWND hWnd);
void Notify(HWND hWnd, WindowChange change);

// Routes a control's notification to its parent's message map.
void SendCommand(const WindowState& control, UINT code);

// A "C" locale object for conversions that must not follow the process's
// global locale.
locale_t CLocale();

}  // namespace afx
