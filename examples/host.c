/* The smallest vorn host: makes a controller, resets it, asks it for drive
 * 0's status (SENSE DRIVE STATUS) through the data port and prints what it
 * answers. Exits with status 1 when the controller does not answer as a
 * uPD765 does. */
#include <stdint.h>
#include <stdio.h>

#include <vorn/vorn.h>

enum { kRqm = 0x80, kDio = 0x40, kCb = 0x10 };

int main(void) {
  vorn_fdc *fdc = vorn_fdc_create();
  if (fdc == NULL) return 1;
  vorn_fdc_initialise(fdc);
  uint8_t idle = vorn_fdc_status_read(fdc);    /* 0x80: ready for a command */
  vorn_fdc_data_write(fdc, 0x04);              /* SENSE DRIVE STATUS ... */
  vorn_fdc_data_write(fdc, 0x00);              /* ... of drive 0, head 0 */
  uint8_t result = vorn_fdc_status_read(fdc);  /* 0xD0: a result byte waits */
  uint8_t st3 = vorn_fdc_data_read(fdc);
  uint8_t after = vorn_fdc_status_read(fdc);   /* 0x80 again */
  int disk = (int)vorn_fdc_disk_inserted(fdc, 0);
  vorn_fdc_destroy(fdc);

  printf("vorn host: MSR %02X, SENSE DRIVE STATUS: MSR %02X, ST3 %02X, then MSR %02X; drive 0 %s\n",
         idle, result, st3, after, disk ? "holds a disk" : "is empty");
  int ok = idle == kRqm && result == (kRqm | kDio | kCb) && after == kRqm && !disk;
  return ok ? 0 : 1;
}
