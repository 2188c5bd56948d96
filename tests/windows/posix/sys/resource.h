// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Windows has no resource limits: the declarations the tests compile against, and calls that
// always fail. The one case that limits a file's size (a full disk) is in tests/windows/skips.

#include <signal.h>

typedef unsigned long long rlim_t;

struct rlimit
{
    rlim_t rlim_cur;
    rlim_t rlim_max;
};

#define RLIMIT_FSIZE 1
#ifndef SIGXFSZ
#define SIGXFSZ 25
#endif

static inline int getrlimit (int, struct rlimit*) { return -1; }
static inline int setrlimit (int, const struct rlimit*) { return -1; }
