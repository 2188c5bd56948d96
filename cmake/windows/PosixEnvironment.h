// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The few POSIX calls the tools and tests make that MinGW's C library lacks, for the Windows build
// (forced into every source of it by cmake/Windows.cmake): setenv and unsetenv through the C
// library's own environment (what getenv reads), and link, which takes no hard links there, so
// that orlisk-render keeps a copy of a file it replaces, as on a disk without links.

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

static inline int link (const char* existing, const char* created)
{
    (void) existing;
    (void) created;
    return -1;
}

#ifdef __cplusplus
}
#endif
