/* The smallest vorn host: resets the controller, asks it for drive 0's status
 * (SENSE DRIVE STATUS) through the data port and prints what it answers.
 * Exits with status 1 when the controller does not answer as a uPD765 does. */
#include <stdint.h>
#include <stdio.h>

#include <vorn/vorn.h>

enum { kRqm = 0x80, kDio = 0x40, kCb = 0x10 };

int main(void) {
  vorn_Initialise();
  uint8_t idle = vorn_StatusPortRead();       /* 0x80: ready for a command */
  vorn_DataPortWrite(0x04);                   /* SENSE DRIVE STATUS ... */
  vorn_DataPortWrite(0x00);                   /* ... of drive 0, head 0 */
  uint8_t result = vorn_StatusPortRead();     /* 0xD0: a result byte waits */
  uint8_t st3 = vorn_DataPortRead();
  uint8_t after = vorn_StatusPortRead();      /* 0x80 again */
  int disk = (int)vorn_DiskInserted(0);
  vorn_Shutdown();

  printf("vorn host: MSR %02X, SENSE DRIVE STATUS: MSR %02X, ST3 %02X, then MSR %02X; drive 0 %s\n",
         idle, result, st3, after, disk ? "holds a disk" : "is empty");
  int ok = idle == kRqm && result == (kRqm | kDio | kCb) && after == kRqm && !disk;
  return ok ? 0 : 1;
}
