/* vorn.wasm: the library with the instance API of vorn/vorn.h exported (the
 * export list is made from the header in web/CMakeLists.txt). This file adds
 * no code; it holds what the JavaScript module over it relies on. */
#include <stddef.h>

#include "vorn/vorn.h"

/* vorn.mjs passes sizes and pointers as 32-bit numbers. */
_Static_assert(sizeof(size_t) == 4, "the JavaScript module passes sizes as 32-bit numbers");
_Static_assert(sizeof(void *) == 4, "the JavaScript module passes pointers as 32-bit numbers");
