// TypeScript declarations of vorn.mjs: one uPD765 controller with two drives
// per Vorn, over the library's instance API.

/** The disk models of setDiskModel. */
export declare const DISK_MODEL_CLASSIC: 0;
export declare const DISK_MODEL_REAL: 1;
export type DiskModel = 0 | 1 | 'classic' | 'real';

/** The library's names for a failure, and the module's own for what the C API answers with no code. */
export type VornErrorCode =
  | 'VORN_STATE_BAD_FORMAT'
  | 'VORN_STATE_BAD_VERSION'
  | 'VORN_STATE_TRUNCATED'
  | 'VORN_STATE_INCONSISTENT'
  | 'VORN_STATE_DRIVE0_OTHER_DISK'
  | 'VORN_STATE_DRIVE1_OTHER_DISK'
  | 'VORN_IMAGE_REFUSED'
  | 'VORN_NO_DISK'
  | 'VORN_NO_MEMORY'
  | 'VORN_DESTROYED'
  | 'VORN_NO_MODULE'
  | 'VORN_NO_INSTANCE_API'
  | 'VORN_SIZE_CHANGED'
  | 'VORN_ABORTED';

/** A failure of a vorn call; `code` names it. */
export declare class VornError extends Error {
  readonly name: 'VornError';
  readonly code: VornErrorCode;
}

export interface CreateOptions {
  /** Where vorn.wasm is: a URL, its bytes or a compiled module (default: the file beside vorn.mjs, loaded once). */
  wasm?: URL | string | ArrayBuffer | ArrayBufferView | WebAssembly.Module;
}

export interface InsertOptions {
  /** The disk is write-protected, as a file opened for reading only. */
  readOnly?: boolean;
}

export declare class Vorn {
  /** A new controller, as the library is when loaded (ports inert until the first reset, insert or eject). */
  static create(options?: CreateOptions): Promise<Vorn>;
  private constructor();

  /** The main status register (RQM 0x80, DIO 0x40, EXM 0x20, CB 0x10). */
  statusRead(): number;
  /** The byte the controller offers on the data register. */
  dataRead(): number;
  /** Writes a byte (the low 8 bits of value) to the data register. */
  dataWrite(value: number): void;

  /** Resets the controller: command phase, motor off. */
  initialise(): void;
  /** The motor line: bit 3 (0x08) set means on. */
  setMotor(value: number): void;
  /** Which byte of a weak sector changes between reads: bit 0 clear the last, set the first. */
  setRandomMethod(method: number): void;
  /** The disk model from the next command on: 0 (or 'classic') the classic model, 1 (or 'real') the real-disk model. */
  setDiskModel(model: DiskModel): void;
  /**
   * Emulated microseconds since the last call: the library's timed mode. Present when the
   * module's library has it (vorn_fdc_advance_time).
   */
  advanceTime?(microseconds: number): void;

  /** Loads a DSK image (standard or extended) from memory into drive 0 or 1; throws VORN_IMAGE_REFUSED. */
  insertImage(drive: 0 | 1, bytes: Uint8Array | ArrayBuffer | ArrayLike<number>, options?: InsertOptions): void;
  /** True when the drive holds a disk. */
  inserted(drive: 0 | 1): boolean;
  /** True when the disk holds changes not yet taken with diskImage. */
  dirty(drive: 0 | 1): boolean;
  /** The disk as the controller holds it, as the write-back would write it; taking it clears dirty(). Throws VORN_NO_DISK. */
  diskImage(drive: 0 | 1): Uint8Array;
  /** Ejects the drive's disk and resets the controller. */
  eject(drive: 0 | 1): void;

  /** Everything that decides what the controller answers next. */
  saveState(): Uint8Array;
  /** Restores a state of saveState onto the same disks; throws VornError with the library's VORN_STATE_ code. */
  loadState(bytes: Uint8Array | ArrayBuffer): void;

  /** Ejects both drives and frees the controller; later calls throw VORN_DESTROYED. */
  destroy(): void;
}

export default Vorn;
