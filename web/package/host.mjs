// Driving a controller the way a host does: command bytes, data and result
// bytes through the two ports. The same protocol as the vorn program's own
// host, so both read a disk with the same calls and get the same bytes.

// Main status register bits.
export const MSR_RQM = 0x80;  // request for master: a byte may pass
export const MSR_DIO = 0x40;  // direction: controller to host
export const MSR_EXM = 0x20;  // execution phase: the bytes are sector data
export const MSR_CB = 0x10;   // controller busy with a command

// Command codes as a CPC-style host writes them (MF set for the data commands).
export const CMD_SENSE_DRIVE_STATUS = 0x04;
export const CMD_WRITE_DATA = 0x45;
export const CMD_READ_DATA = 0x46;
export const CMD_READ_ID = 0x4A;
export const CMD_SEEK = 0x0F;

export const ST0_NOT_READY = 0x08;
export const ST1_MISSING_ADDRESS_MARK = 0x01;
export const ST3_WRITE_PROTECTED = 0x40;

// How long a host polls CB without RQM (a search under way) before it gives up.
const MOST_WAITS = 100000;

/**
 * Writes the command bytes, then takes every byte the controller offers (and
 * gives it `out` while it asks for bytes) until it is back in the command
 * phase. Bytes offered with EXM set are sector data, the others the result;
 * one status read before every byte keeps an overrun far away.
 * Returns { data, result, starved, taken }.
 */
export function runCommand(fdc, command, out = new Uint8Array(0)) {
  for (const b of command) fdc.dataWrite(b);
  const data = [];
  const result = [];
  let given = 0;
  for (let waits = 0; ;) {
    const msr = fdc.statusRead();
    if ((msr & (MSR_RQM | MSR_CB)) === MSR_CB && ++waits < MOST_WAITS) continue;
    if ((msr & (MSR_RQM | MSR_DIO)) === (MSR_RQM | MSR_DIO)) {
      const b = fdc.dataRead();
      ((msr & MSR_EXM) ? data : result).push(b);
    } else if ((msr & (MSR_RQM | MSR_DIO | MSR_EXM)) === (MSR_RQM | MSR_EXM)) {
      if (given === out.length) return { data: Uint8Array.from(data), result, starved: true, taken: given };
      fdc.dataWrite(out[given++]);
    } else {
      return { data: Uint8Array.from(data), result, starved: false, taken: given };
    }
  }
}

/** The bytes of a sector of size code n as its ID gives them: 128 << n. */
export function sectorSize(n) {
  return 128 << Math.min(n, 8);
}

/** One drive of a controller: seeks (not sensed), READ ID, single-sector READ DATA and WRITE DATA. */
export class Drive {
  constructor(fdc, unit = 0) {
    this.fdc = fdc;
    this.unit = unit & 1;
  }

  #driveByte(side) { return ((side & 1) << 2) | this.unit; }

  /** Inserts the image from memory and switches the motor on (an insert resets the controller). */
  insert(bytes, options) {
    this.fdc.insertImage(this.unit, bytes, options);
    this.fdc.setMotor(0x08);
  }

  /** SEEK to the cylinder, not sensed: a sensed seek shifts the next READ IDs. */
  seek(cylinder) { runCommand(this.fdc, [CMD_SEEK, this.unit, cylinder]); }

  /** READ ID on the side: the seven result bytes. */
  readId(side) { return runCommand(this.fdc, [CMD_READ_ID, this.#driveByte(side)]).result; }

  /** A single-sector READ DATA of the ID { c, h, r, n } on the side. */
  readSector(side, id) {
    return runCommand(this.fdc, [CMD_READ_DATA, this.#driveByte(side), id.c, id.h, id.r, id.n, id.r, 0x2A, 0xFF]);
  }

  /**
   * A single-sector WRITE DATA of the ID on the side, taking `bytes`. When the
   * controller wants more bytes than given, a reset abandons the sector before
   * its last byte, so nothing of it reaches the image.
   */
  writeSector(side, id, bytes) {
    const reply = runCommand(this.fdc, [CMD_WRITE_DATA, this.#driveByte(side), id.c, id.h, id.r, id.n, id.r, 0x2A, 0xFF], bytes);
    if (reply.starved) {
      this.fdc.initialise();
      this.fdc.setMotor(0x08);
    }
    return reply;
  }

  /** READ ID on the side finds the drive ready. */
  sideExists(side) {
    const r = this.readId(side);
    return r.length > 0 && (r[0] & ST0_NOT_READY) === 0;
  }

  /** SENSE DRIVE STATUS shows WP. */
  writeProtected() {
    const r = runCommand(this.fdc, [CMD_SENSE_DRIVE_STATUS, this.unit]).result;
    return r.length === 0 || (r[0] & ST3_WRITE_PROTECTED) !== 0;
  }
}
