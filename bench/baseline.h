// The baseline against which the benchmarks set the controller's ports: a
// shared library of its own, built with the controller's flags, whose exports
// have the ports' call shapes and do the least such a call can do. A port
// access that costs about as much as these costs about as much as the call.
#pragma once

#include <stdint.h>

#define VORN_BASELINE_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

// Sets the block that the read and write calls walk through, and the status
// they return; `count` is 1 to 65535.
VORN_BASELINE_API void vorn_baseline_Begin(uint8_t *bytes, uint32_t count, uint8_t status);

// The data-port read's shape: the next byte of the block, counting down; at
// the end of the block it starts again from the first byte.
VORN_BASELINE_API uint8_t vorn_baseline_DataRead(void);

// The data-port write's shape: stores the low byte at the next position,
// counting down the same way.
VORN_BASELINE_API void vorn_baseline_DataWrite(uint32_t value);

// The status read's shape: returns the status set by Begin.
VORN_BASELINE_API uint8_t vorn_baseline_StatusRead(void);

// What an insert and eject must do at least: open the file, read it whole
// into memory, release the memory and close the file. Returns the bytes read.
VORN_BASELINE_API uint32_t vorn_baseline_LoadFile(const char *file_name);

#ifdef __cplusplus
}
#endif
