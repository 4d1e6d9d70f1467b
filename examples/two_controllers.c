/* Two controllers in one host: two emulated machines side by side, each with
 * a vorn_fdc and a disk of its own. The host runs the machines in turns, one
 * port access each, as an emulator of two machines does; each controller
 * reads its own disk and answers as if it were alone. Controllers share
 * nothing, so each could as well be driven from a thread of its own (one
 * thread at a time per controller).
 *
 * The disks are one-track standard DSK images written next to the program,
 * removed again at the end. Exits with status 1 when a controller answers
 * otherwise than a uPD765 alone with its disk. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <vorn/vorn.h>

enum { kRqm = 0x80, kDio = 0x40, kExm = 0x20 };
enum { kSectors = 9, kSectorSize = 512, kMachines = 2 };

/* A disk of one track of nine 512-byte sectors (R 1 to 9, N 2), every byte
 * of sector R being `fill` + R. */
static int WriteDisk(const char *name, uint8_t fill) {
  static uint8_t image[0x100 + 0x100 + kSectors * kSectorSize];
  memset(image, 0, sizeof image);
  memcpy(image, "MV - CPCEMU Disk-File\r\nDisk-Info\r\n", 34);
  image[0x30] = 1; /* tracks */
  image[0x31] = 1; /* sides */
  image[0x32] = (uint8_t)((0x100 + kSectors * kSectorSize) & 0xFF); /* bytes per track block */
  image[0x33] = (uint8_t)((0x100 + kSectors * kSectorSize) >> 8);
  uint8_t *track = image + 0x100;
  memcpy(track, "Track-Info\r\n", 12);
  track[0x14] = 2; /* N */
  track[0x15] = kSectors;
  track[0x16] = 0x4E; /* gap */
  track[0x17] = 0xE5; /* filler */
  for (int s = 0; s < kSectors; ++s) {
    uint8_t *entry = track + 0x18 + 8 * s; /* C, H, R, N, ST1, ST2 */
    entry[2] = (uint8_t)(s + 1);
    entry[3] = 2;
    memset(track + 0x100 + s * kSectorSize, (uint8_t)(fill + s + 1), kSectorSize);
  }
  FILE *file = fopen(name, "wb");
  if (file == NULL) return 0;
  size_t written = fwrite(image, 1, sizeof image, file);
  return fclose(file) == 0 && written == sizeof image;
}

/* One machine: its controller, and what its loader has read so far. */
struct Machine {
  vorn_fdc *fdc;
  uint8_t fill;
  int data, result;     /* bytes taken of the sector and of the result */
  int wrong;            /* sector bytes that were not its disk's */
  uint8_t results[7];
};

/* One step of a machine's loader: a status read, and a data read when the
 * controller offers a byte. 0 once the command has ended. */
static int Step(struct Machine *m) {
  uint8_t msr = vorn_fdc_status_read(m->fdc);
  if ((msr & (kRqm | kDio)) != (kRqm | kDio)) return (msr & kRqm) == 0 || m->result == 0;
  uint8_t byte = vorn_fdc_data_read(m->fdc);
  if (msr & kExm) {
    m->wrong += byte != (uint8_t)(m->fill + 3);
    ++m->data;
  } else if (m->result < 7) {
    m->results[m->result++] = byte;
  }
  return m->result < 7;
}

int main(void) {
  static const char *const names[kMachines] = {"vorn-example-disk-a.dsk", "vorn-example-disk-b.dsk"};
  /* READ DATA of sector R 3 (N 2) on drive 0, cylinder 0, head 0. */
  static const uint8_t read_sector_3[9] = {0x46, 0x00, 0x00, 0x00, 0x03, 0x02, 0x03, 0x2A, 0xFF};
  struct Machine machines[kMachines];
  int ok = 1;
  for (int k = 0; k < kMachines; ++k) {
    struct Machine *m = &machines[k];
    memset(m, 0, sizeof *m);
    m->fill = (uint8_t)(0x40 * (k + 1));
    m->fdc = vorn_fdc_create();
    if (m->fdc == NULL || !WriteDisk(names[k], m->fill)) return 1;
    vorn_fdc_insert_disk(m->fdc, names[k], 0);
    vorn_fdc_set_motor_state(m->fdc, 0x08);
    ok = ok && vorn_fdc_disk_inserted(m->fdc, 0);
  }
  /* The command bytes, then the loaders, in turns. */
  for (int b = 0; b < 9; ++b)
    for (int k = 0; k < kMachines; ++k) vorn_fdc_data_write(machines[k].fdc, read_sector_3[b]);
  for (int busy = 1, steps = 0; busy && steps < 100000; ++steps) {
    busy = 0;
    for (int k = 0; k < kMachines; ++k) busy |= Step(&machines[k]);
  }
  for (int k = 0; k < kMachines; ++k) {
    struct Machine *m = &machines[k];
    /* Without TC the read ends at EOT: IC 01 with EN, sector 3 reported. */
    int good = m->data == kSectorSize && m->wrong == 0 && m->result == 7 && m->results[0] == 0x40 &&
               m->results[1] == 0x80 && m->results[2] == 0x00 && m->results[5] == 3;
    printf("controller %c: %d sector bytes, %d not its disk's; result %02X %02X %02X %02X %02X %02X %02X: %s\n",
           'A' + k, m->data, m->wrong, m->results[0], m->results[1], m->results[2], m->results[3], m->results[4],
           m->results[5], m->results[6], good ? "as alone" : "WRONG");
    ok = ok && good;
    vorn_fdc_destroy(m->fdc);
    remove(names[k]);
  }
  return ok ? 0 : 1;
}
