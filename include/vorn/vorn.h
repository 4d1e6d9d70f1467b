/* vorn — a NEC uPD765 floppy disk controller with two drives, for hosts that
 * emulate a whole computer.
 *
 * The host forwards its emulated processor's accesses to the controller's two
 * ports (the main status register and the data register), its motor line and
 * disk insert/eject to these functions. Every call does all the work
 * that the access sets off before it returns; nothing runs between calls (a
 * host that gives time with vorn_AdvanceTime has what the time brought
 * worked out at the next port access).
 * Make every call from one thread.
 *
 * Numeric arguments are 32-bit words of which only the low byte counts.
 * On 32-bit Windows every function uses the standard-call convention.
 */
#ifndef VORN_VORN_H
#define VORN_VORN_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define VORN_CALL __stdcall
#else
#define VORN_CALL
#endif

/* The Windows DLL exports its functions through its module-definition file;
 * elsewhere the library is built with hidden visibility and marks only these
 * functions as visible. */
#if !defined(_WIN32) && defined(VORN_BUILDING_LIBRARY)
#define VORN_API __attribute__((visibility("default")))
#else
#define VORN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The host's activity routine: called with no arguments inside
 * vorn_DataPortWrite at the command byte of every data command. */
typedef void (VORN_CALL *vorn_ActivityRoutine)(void);

/* Resets the controller: command phase (MSR 0x80), motor off. Until the first
 * reset (or insert, or eject) the ports are inert and read 0x00. */
VORN_API void VORN_CALL vorn_Initialise(void);

/* The host writes a byte (low 8 bits of value) to the data register. */
VORN_API void VORN_CALL vorn_DataPortWrite(uint32_t value);

/* The host reads the data register; returns the byte the controller offers. */
VORN_API uint8_t VORN_CALL vorn_DataPortRead(void);

/* The host reads the main status register (RQM 0x80, DIO 0x40, EXM 0x20,
 * CB 0x10); polling it too long while a byte waits causes an overrun. */
VORN_API uint8_t VORN_CALL vorn_StatusPortRead(void);

/* Sets the routine called at each data command's command byte; 0 for none. */
VORN_API void VORN_CALL vorn_SetActiveCallback(vorn_ActivityRoutine routine);

/* The host's motor line: bit 3 (0x08) of the low byte set means on. */
VORN_API void VORN_CALL vorn_SetMotorState(uint32_t value);

/* Which byte of a weak sector changes between reads: bit 0 clear the last
 * byte, set the first byte. */
VORN_API void VORN_CALL vorn_SetRandomMethod(uint32_t value);

/* Which disk model the controller follows, from the next command on: bit 0
 * clear the classic model (as when the library is loaded), set the real-disk
 * model, closer to what a real drive shows. Resets, inserts and ejects leave
 * the choice alone. */
VORN_API void VORN_CALL vorn_SetDiskModel(uint32_t model);

/* Time: the host tells the controller how many microseconds of emulated time
 * have passed since its last call, as often as it likes (every instruction,
 * every scanline, every frame); the controller works out what happened
 * meanwhile at its next port access, so the size of the steps does not
 * change its answers. From the first call on, commands under the real-disk
 * model follow time: the disk turns (300 rpm, 32 microseconds a byte), a
 * search waits for its sector and No Data for two index pulses, a byte not
 * taken before the next reaches the head is an overrun, and seeks take
 * SPECIFY's step time. Until then, and under the classic model always,
 * every command completes inside its call. */
VORN_API void VORN_CALL vorn_AdvanceTime(uint32_t microseconds);

/* Loads a DSK image (standard or extended) into drive 0 or 1 (bit 0 of
 * drive), ejecting what was there. Success shows through vorn_DiskInserted. */
VORN_API void VORN_CALL vorn_InsertDisk(const char *file_name, uint32_t drive);

/* Ejects the disk of drive 0 or 1 (bit 0 of drive), writing a modified
 * image back to its file (a standard one, or an extended one written under
 * the real-disk model), and resets the controller. */
VORN_API void VORN_CALL vorn_EjectDisk(uint32_t drive);

/* Ejects both drives, writing modified images back. Call before unloading. */
VORN_API void VORN_CALL vorn_Shutdown(void);

/* Returns 1 if drive 0 or 1 (bit 0 of drive) holds a disk, else 0. */
VORN_API uint32_t VORN_CALL vorn_DiskInserted(uint32_t drive);

/* Save states: everything that decides what the controller answers next,
 * both drives, and what the guest changed on each disk since it was inserted
 * (never a file name, handle or the activity routine). Neither call
 * allocates memory or touches a file.
 *
 * vorn_SaveState returns the bytes the state needs and writes it to buffer
 * only when size is at least that; call it with size 0 to learn the size. */
VORN_API uint32_t VORN_CALL vorn_SaveState(void *buffer, uint32_t size);

/* vorn_LoadState restores a state saved by vorn_SaveState, onto the same
 * disks in the same drives. It returns VORN_STATE_LOADED (0), or one of the
 * codes below, and then nothing has changed. */
VORN_API uint32_t VORN_CALL vorn_LoadState(const void *buffer, uint32_t size);

#define VORN_STATE_LOADED 0u
#define VORN_STATE_BAD_FORMAT 1u         /* not a vorn state (its magic is wrong) */
#define VORN_STATE_BAD_VERSION 2u        /* a state of a version this release cannot read */
#define VORN_STATE_TRUNCATED 3u          /* size is less than the state's bytes */
#define VORN_STATE_INCONSISTENT 4u       /* a field holds a value no controller can be in */
#define VORN_STATE_DRIVE0_OTHER_DISK 5u  /* drive 0 holds another disk than the state, or none where it had one */
#define VORN_STATE_DRIVE1_OTHER_DISK 6u  /* the same for drive 1 */

#ifdef __cplusplus
}
#endif

#endif /* VORN_VORN_H */
