// TypeScript declarations of host.mjs: a host's command protocol over a Vorn.
import type { Vorn, InsertOptions } from './vorn.js';

export declare const MSR_RQM: 0x80;
export declare const MSR_DIO: 0x40;
export declare const MSR_EXM: 0x20;
export declare const MSR_CB: 0x10;
export declare const CMD_SENSE_DRIVE_STATUS: 0x04;
export declare const CMD_WRITE_DATA: 0x45;
export declare const CMD_READ_DATA: 0x46;
export declare const CMD_READ_ID: 0x4a;
export declare const CMD_SEEK: 0x0f;
export declare const ST0_NOT_READY: 0x08;
export declare const ST1_MISSING_ADDRESS_MARK: 0x01;
export declare const ST3_WRITE_PROTECTED: 0x40;

/** What the controller answered to one command. */
export interface Reply {
  /** Bytes offered in the execution phase (EXM set). */
  data: Uint8Array;
  /** Bytes offered afterwards. */
  result: number[];
  /** A write wanted more bytes than the host had. */
  starved: boolean;
  /** Bytes of `out` the controller took. */
  taken: number;
}

/** A sector's ID field; st1 and st2 as READ ID reports them. */
export interface SectorId {
  c: number;
  h: number;
  r: number;
  n: number;
  st1?: number;
  st2?: number;
}

export declare function runCommand(fdc: Vorn, command: ArrayLike<number>, out?: ArrayLike<number>): Reply;
export declare function sectorSize(n: number): number;

export declare class Drive {
  constructor(fdc: Vorn, unit?: 0 | 1);
  readonly fdc: Vorn;
  readonly unit: 0 | 1;
  insert(bytes: Uint8Array | ArrayBuffer, options?: InsertOptions): void;
  seek(cylinder: number): void;
  readId(side: number): number[];
  readSector(side: number, id: SectorId): Reply;
  writeSector(side: number, id: SectorId, bytes: ArrayLike<number>): Reply;
  sideExists(side: number): boolean;
  writeProtected(): boolean;
}
