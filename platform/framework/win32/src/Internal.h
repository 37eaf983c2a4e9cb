// Shared by the framework's own sources; not part of its interface.
#pragma once

#include <vector>

#include "AfxWin.h"

namespace afx {

// The framework DLL's own instance: its string resources close the search
// list, and its window class is registered for it.
HINSTANCE FrameworkInstance();

// The modules to search, in order: the application's resources, the linked
// libraries (ordinary before system), the framework's own.
std::vector<HINSTANCE> SearchList();

// Window objects by handle: those the callers made (dialogs, plain windows)
// and those the framework made for controls on first use.
void Attach(CWnd* wnd, HWND hWnd);
void Detach(HWND hWnd);
// Deletes the control objects made for the children of hWnd.
void ForgetChildren(HWND hWnd);

}  // namespace afx
