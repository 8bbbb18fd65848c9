// Win32 error codes as text for the user's messages.
#pragma once

#include <windows.h>

#include <string>

// The system's text for `error` ("The system cannot find the file
// specified."), or its number when there is none.
std::string Win32ErrorText(DWORD error);
