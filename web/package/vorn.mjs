// vorn in JavaScript: the uPD765 floppy disk controller of vorn.wasm, one
// object per controller, over the library's instance API (vorn_fdc_...).
// Works in Node (18 and later) and in a browser; no other module is needed.
//
//   import { Vorn } from 'vorn';
//   const fdc = await Vorn.create();
//   fdc.insertImage(0, bytes);           // a .dsk image held in memory
//   fdc.setMotor(0x08);
//   fdc.dataWrite(0x4A); ...             // the host's port accesses
//   const image = fdc.diskImage(0);      // the disk as the controller holds it
//   fdc.destroy();
//
// Every controller of one loaded module lives in the same WebAssembly
// instance and shares nothing with the others. Failures are thrown as
// VornError (an Error) whose `code` is the library's name for them.

/** The disk models of setDiskModel. */
export const DISK_MODEL_CLASSIC = 0;
export const DISK_MODEL_REAL = 1;

/** The library's names for what vorn_fdc_load_state answers. */
const STATE_CODES = [
  'VORN_STATE_LOADED',
  'VORN_STATE_BAD_FORMAT',
  'VORN_STATE_BAD_VERSION',
  'VORN_STATE_TRUNCATED',
  'VORN_STATE_INCONSISTENT',
  'VORN_STATE_DRIVE0_OTHER_DISK',
  'VORN_STATE_DRIVE1_OTHER_DISK',
];
const STATE_TEXTS = [
  'loaded',
  'not a vorn state (its magic is wrong)',
  'a state of a version this release cannot read',
  'the buffer is shorter than the state',
  'a field holds a value no controller can be in',
  'drive 0 holds another disk than the state, or none where it had one',
  'drive 1 holds another disk than the state, or none where it had one',
];

const VORN_IMAGE_READ_ONLY = 0x01;
const ENOSYS = 52;

/** A failure of a vorn call; `code` names it (VORN_STATE_TRUNCATED, ...). */
export class VornError extends Error {
  constructor(code, message) {
    super(`vorn: ${message} (${code})`);
    this.name = 'VornError';
    this.code = code;
  }
}

// The module's imports are the system calls the C runtime keeps for the
// library's file disks, and a note that memory grew. There is no file system
// here: every call answers "not supported", so a file insert leaves the
// drive empty. An exit would mean the runtime gave up: it is thrown.
function importsFor(module) {
  const imports = {};
  for (const { module: from, name, kind } of WebAssembly.Module.imports(module)) {
    if (kind !== 'function') continue;
    imports[from] ??= {};
    let answer;
    if (name === 'emscripten_notify_memory_growth') answer = () => {};
    else if (name === 'proc_exit' || name === 'abort' || name.startsWith('__assert'))
      answer = () => { throw new VornError('VORN_ABORTED', `the WebAssembly runtime stopped (${name})`); };
    else if (from === 'wasi_snapshot_preview1') answer = () => ENOSYS;
    else answer = () => -ENOSYS;
    imports[from][name] = answer;
  }
  return imports;
}

async function wasmBytes(source) {
  if (source instanceof ArrayBuffer || ArrayBuffer.isView(source)) return source;
  const url = source instanceof URL ? source : new URL(String(source), import.meta.url);
  if (url.protocol === 'file:') {
    const { readFile } = await import('node:fs/promises');
    return readFile(url);
  }
  const response = await fetch(url);
  if (!response.ok) throw new VornError('VORN_NO_MODULE', `cannot load ${url}: HTTP ${response.status}`);
  return response.arrayBuffer();
}

/** Loads and starts vorn.wasm; `source` is its URL, its bytes or a compiled module. */
async function instantiate(source) {
  const module = source instanceof WebAssembly.Module ? source : await WebAssembly.compile(await wasmBytes(source));
  const instance = await WebAssembly.instantiate(module, importsFor(module));
  const x = instance.exports;
  if (typeof x.vorn_fdc_create !== 'function')
    throw new VornError('VORN_NO_INSTANCE_API', 'this vorn.wasm has no instance API (vorn_fdc_create)');
  x._initialize?.();
  return x;
}

let defaultModule = null;  // the promise of the vorn.wasm beside this file, loaded once

// Calls that throw once a controller is destroyed, in place of its exports.
const destroyed = new Proxy({}, {
  get: () => () => { throw new VornError('VORN_DESTROYED', 'the controller was destroyed'); },
});

function driveNumber(drive) {
  if (drive !== 0 && drive !== 1) throw new RangeError(`vorn: drive ${drive} is not 0 or 1`);
  return drive;
}

/** One controller with its two drives. */
export class Vorn {
  #x;  // the module's exports (or `destroyed`)
  #fdc;  // the controller's address in the module's memory

  /**
   * A new controller, as the library is when loaded (ports inert until the
   * first reset, insert or eject). options.wasm: where vorn.wasm is (a URL,
   * its bytes or a WebAssembly.Module); by default the file beside this
   * module, loaded once and shared by every controller.
   */
  static async create(options = {}) {
    let x;
    if (options.wasm === undefined) {
      defaultModule ??= instantiate(new URL('./vorn.wasm', import.meta.url));
      x = await defaultModule.catch((e) => { defaultModule = null; throw e; });
    } else {
      x = await instantiate(options.wasm);
    }
    return new Vorn(x);
  }

  constructor(exports) {
    const fdc = exports.vorn_fdc_create();
    if (!fdc) throw new VornError('VORN_NO_MEMORY', 'no memory for a new controller');
    this.#x = exports;
    this.#fdc = fdc;
    if (typeof exports.vorn_fdc_advance_time === 'function') {
      // Emulated microseconds since the last call (the library's timed mode).
      this.advanceTime = (microseconds) => this.#x.vorn_fdc_advance_time(this.#fdc, microseconds >>> 0);
    }
  }

  // ---- the ports: one call into the module each, nothing else ----
  statusRead() { return this.#x.vorn_fdc_status_read(this.#fdc); }
  dataRead() { return this.#x.vorn_fdc_data_read(this.#fdc); }
  dataWrite(value) { this.#x.vorn_fdc_data_write(this.#fdc, value); }

  // ---- the host's lines and settings ----
  initialise() { this.#x.vorn_fdc_initialise(this.#fdc); }
  setMotor(value) { this.#x.vorn_fdc_set_motor_state(this.#fdc, value); }
  setRandomMethod(method) { this.#x.vorn_fdc_set_random_method(this.#fdc, method); }
  setDiskModel(model) {
    if (model === 'classic') model = DISK_MODEL_CLASSIC;
    else if (model === 'real') model = DISK_MODEL_REAL;
    this.#x.vorn_fdc_set_disk_model(this.#fdc, model);
  }

  // ---- disks from memory ----
  /**
   * Loads a DSK image (standard or extended) into drive 0 or 1, ejecting what
   * was there, and resets the controller. The bytes are copied. Throws
   * VornError VORN_IMAGE_REFUSED when the library refuses the image (the drive
   * is then empty).
   */
  insertImage(drive, bytes, { readOnly = false } = {}) {
    driveNumber(drive);
    const view = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
    const x = this.#x;
    const at = this.#copyIn(view);
    let inserted;
    try {
      inserted = x.vorn_fdc_insert_image(this.#fdc, drive, at, view.length, readOnly ? VORN_IMAGE_READ_ONLY : 0);
    } finally {
      x.free(at);
    }
    if (!inserted) throw new VornError('VORN_IMAGE_REFUSED', `drive ${drive}: the image was refused (not a DSK image the library reads)`);
  }

  /** True when the drive holds a disk. */
  inserted(drive) { return this.#x.vorn_fdc_disk_inserted(this.#fdc, driveNumber(drive)) !== 0; }

  /** True when the drive's disk holds changes that have not been taken with diskImage. */
  dirty(drive) { return this.#x.vorn_fdc_disk_dirty(this.#fdc, driveNumber(drive)) !== 0; }

  /**
   * The drive's disk as the controller holds it (the image the write-back
   * would write: standard, or extended in the extended form). Taking it
   * counts as the write-back: dirty() is false afterwards. Throws VornError
   * VORN_NO_DISK for an empty drive.
   */
  diskImage(drive) {
    driveNumber(drive);
    const x = this.#x;
    const size = x.vorn_fdc_disk_image(this.#fdc, drive, 0, 0) >>> 0;
    if (size === 0) throw new VornError('VORN_NO_DISK', `drive ${drive} holds no disk`);
    return this.#copyOut(size, (at) => x.vorn_fdc_disk_image(this.#fdc, drive, at, size) >>> 0);
  }

  /** Ejects the drive's disk (a disk from memory writes nothing) and resets the controller. */
  eject(drive) { this.#x.vorn_fdc_eject_disk(this.#fdc, driveNumber(drive)); }

  // ---- save states ----
  /** Everything that decides what the controller answers next, as bytes. */
  saveState() {
    const x = this.#x;
    const size = x.vorn_fdc_save_state(this.#fdc, 0, 0) >>> 0;
    return this.#copyOut(size, (at) => x.vorn_fdc_save_state(this.#fdc, at, size) >>> 0);
  }

  /**
   * Restores a state of saveState onto the same disks in the same drives.
   * Throws VornError with the library's code (VORN_STATE_TRUNCATED, ...); the
   * controller is then as it was.
   */
  loadState(bytes) {
    const view = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
    const x = this.#x;
    const at = this.#copyIn(view);
    let answer;
    try {
      answer = x.vorn_fdc_load_state(this.#fdc, at, view.length) >>> 0;
    } finally {
      x.free(at);
    }
    if (answer !== 0) {
      const code = STATE_CODES[answer] ?? `VORN_STATE_${answer}`;
      throw new VornError(code, `loadState: ${STATE_TEXTS[answer] ?? 'an answer this module does not know'}`);
    }
  }

  /** Ejects both drives and frees the controller; every later call throws VORN_DESTROYED. */
  destroy() {
    if (this.#x === destroyed) return;
    this.#x.vorn_fdc_destroy(this.#fdc);
    this.#x = destroyed;
    this.#fdc = 0;
  }

  // Copies bytes into a block of the module's memory that the caller frees.
  #copyIn(view) {
    const x = this.#x;
    const at = x.malloc(Math.max(view.length, 1));
    if (!at) throw new VornError('VORN_NO_MEMORY', `no memory for ${view.length} bytes`);
    new Uint8Array(x.memory.buffer, at, view.length).set(view);
    return at;
  }

  // Lets `fill` write `size` bytes into a block of the module's memory and
  // returns a copy of them.
  #copyOut(size, fill) {
    const x = this.#x;
    const at = x.malloc(Math.max(size, 1));
    if (!at) throw new VornError('VORN_NO_MEMORY', `no memory for ${size} bytes`);
    try {
      const written = fill(at);
      if (written !== size) throw new VornError('VORN_SIZE_CHANGED', `the library needed ${written} bytes, not ${size}`);
      return new Uint8Array(x.memory.buffer, at, size).slice();
    } finally {
      x.free(at);
    }
  }
}

export default Vorn;
