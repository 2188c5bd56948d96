// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// setenv and unsetenv on Windows, through the C library's own environment (what getenv reads).
// Forced into every source of the Windows build (cmake/Windows.cmake).

#include <stdlib.h>

#ifdef __cplusplus
extern "C" {
#endif

static inline int setenv (const char* name, const char* value, int overwrite)
{
    if (! overwrite && getenv (name) != NULL)
        return 0;
    return _putenv_s (name, value) == 0 ? 0 : -1;
}

static inline int unsetenv (const char* name) { return _putenv_s (name, "") == 0 ? 0 : -1; }

#ifdef __cplusplus
}
#endif
