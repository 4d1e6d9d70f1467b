/* The polling benchmark's baseline: a status read and a data read that do
 * next to nothing, with the controller's signatures, so that the loop over
 * them costs what a call from JavaScript into WebAssembly and back costs. */
#include <stdint.h>
#include <stdlib.h>

typedef struct trivial_fdc {
  uint8_t next;  /* the byte the next data read hands out */
} trivial_fdc;

__attribute__((visibility("default"))) trivial_fdc *trivial_create(void) { return calloc(1, sizeof(trivial_fdc)); }

/* RQM, DIO and EXM: a byte of sector data waits. */
__attribute__((visibility("default"))) uint8_t trivial_status_read(trivial_fdc *fdc) { return fdc ? 0xF0 : 0; }

__attribute__((visibility("default"))) uint8_t trivial_data_read(trivial_fdc *fdc) { return fdc->next++; }

__attribute__((visibility("default"))) void trivial_data_write(trivial_fdc *fdc, uint32_t value) {
  fdc->next = (uint8_t)value;
}
