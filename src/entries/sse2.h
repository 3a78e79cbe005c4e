// Whether the SSE2 instructions can be used: on every x86-64 processor, and on 32-bit x86 where
// the compiler is told so. VANTREL_SSE2 is defined then, and <emmintrin.h> included.
#pragma once

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VANTREL_SSE2 1
#endif
