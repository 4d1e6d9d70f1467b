/* vorn — a NEC uPD765 floppy disk controller with two drives, for hosts that
 * emulate a whole computer.
 *
 * The host forwards its emulated processor's accesses to the controller's two
 * ports (the main status register and the data register), its motor line and
 * disk insert/eject to these functions. Every call does all the work
 * that the access sets off before it returns; nothing runs between calls (a
 * host that gives time with vorn_AdvanceTime has what the time brought
 * worked out at the next port access).
 *
 * Two APIs drive the same controller code:
 *  - the instance API (vorn_fdc_..., at the end of this header), for new
 *    hosts: each vorn_fdc_create makes a controller with two drives of its
 *    own, and a host may have as many as it likes;
 *  - the exports of one default controller (vorn_Initialise ...
 *    vorn_AdvanceTime), for hosts
 *    that load the library (or the 32-bit DLL by ordinal) as they always
 *    have: they drive one default controller, which the library holds.
 *
 * Threads: controllers share nothing, so different controllers may be driven
 * from different threads at the same time. One controller is driven from one
 * thread at a time (the host's calls on it must not overlap); the default
 * controller of the exports counts as one controller.
 *
 * Numeric arguments are 32-bit words of which only the low byte counts.
 * On 32-bit Windows every function uses the standard-call convention.
 */
#ifndef VORN_VORN_H
#define VORN_VORN_H

#include <stddef.h>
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

/* ---- the instance API ------------------------------------------------------
 *
 * A vorn_fdc is one controller with its two drives. Each call answers exactly
 * as the export it stands for answers on the default controller; the
 * controller comes first, and is one that vorn_fdc_create made and
 * vorn_fdc_destroy has not freed. A state saved from one controller loads into
 * another that holds the same disks in the same drives (a host forks a
 * machine that way).
 *
 * Memory: a controller takes about 150 KB of its own (its record, its two
 * drives' track buffers and the room a state load is checked in before it is
 * put in place), plus, for each disk inserted, its image about three times
 * over while the disk is in (the image, its copy as inserted, and for a
 * writable extended image, or any extended image from memory, the bytes as
 * inserted); a writable extended image also reserves room for every track to
 * grow (README). A disk from memory costs what the same bytes from a file
 * cost, and the host's buffer is not kept. A flush of an extended image
 * allocates the new file's size for the length of the call. */
typedef struct vorn_fdc vorn_fdc;

/* A new controller, as the library is when loaded (ports inert until the
 * first reset, insert or eject); NULL when there is no memory for it. */
VORN_API vorn_fdc *VORN_CALL vorn_fdc_create(void);

/* Ejects both drives (writing changes back), then frees the controller. A
 * NULL controller is ignored. */
VORN_API void VORN_CALL vorn_fdc_destroy(vorn_fdc *fdc);

VORN_API void VORN_CALL vorn_fdc_initialise(vorn_fdc *fdc);
VORN_API uint8_t VORN_CALL vorn_fdc_status_read(vorn_fdc *fdc);
VORN_API uint8_t VORN_CALL vorn_fdc_data_read(vorn_fdc *fdc);
VORN_API void VORN_CALL vorn_fdc_data_write(vorn_fdc *fdc, uint32_t value);
VORN_API void VORN_CALL vorn_fdc_set_motor_state(vorn_fdc *fdc, uint32_t value);
VORN_API void VORN_CALL vorn_fdc_set_random_method(vorn_fdc *fdc, uint32_t method);
VORN_API void VORN_CALL vorn_fdc_set_disk_model(vorn_fdc *fdc, uint32_t model);

/* The host's activity routine, called with `user` inside vorn_fdc_data_write
 * at the command byte of every data command; fn NULL for none. The routine
 * has the C compiler's default calling convention (on 32-bit Windows too). */
VORN_API void VORN_CALL vorn_fdc_set_active_callback(vorn_fdc *fdc, void (*fn)(void *user), void *user);

VORN_API void VORN_CALL vorn_fdc_insert_disk(vorn_fdc *fdc, const char *file_name, uint32_t drive);
VORN_API void VORN_CALL vorn_fdc_eject_disk(vorn_fdc *fdc, uint32_t drive);
VORN_API uint32_t VORN_CALL vorn_fdc_disk_inserted(vorn_fdc *fdc, uint32_t drive);
VORN_API void VORN_CALL vorn_fdc_shutdown(vorn_fdc *fdc);
VORN_API uint32_t VORN_CALL vorn_fdc_save_state(vorn_fdc *fdc, void *buffer, uint32_t size);
VORN_API uint32_t VORN_CALL vorn_fdc_load_state(vorn_fdc *fdc, const void *buffer, uint32_t size);
VORN_API void VORN_CALL vorn_fdc_advance_time(vorn_fdc *fdc, uint32_t microseconds);

/* Disks from memory. vorn_fdc_insert_image loads an image (standard or
 * extended) from the host's buffer into drive 0 or 1, ejecting what was
 * there, and resets the controller, as vorn_fdc_insert_disk does; the library
 * copies what it needs, so the host may free its buffer after the call. The
 * checks, refusals and answers are those of the same bytes in a file: fewer
 * than 256 bytes (or no buffer) are refused, nothing outside the buffer is
 * read. Returns 1 when the disk went in, 0 when it was refused (the drive is
 * then empty). The disk has no file: its eject writes nothing, and the host
 * takes its changes with vorn_fdc_disk_image. Flags (other bits reserved,
 * give 0): */
#define VORN_IMAGE_READ_ONLY 0x01u  /* the disk is write-protected, as a file opened for reading only; without
                                       it the disk is writable as a file opened for writing (an extended image
                                       under the real-disk model only) */
VORN_API uint32_t VORN_CALL vorn_fdc_insert_image(vorn_fdc *fdc, uint32_t drive, const void *bytes, size_t size,
                                                  uint32_t flags);

/* 1 when the drive's disk holds changes that its file (or, for a disk from
 * memory, the host) has not had yet, else 0: from the guest's first write
 * until a flush or the eject (for a disk from memory, until the host takes
 * the image with vorn_fdc_disk_image). */
VORN_API uint32_t VORN_CALL vorn_fdc_disk_dirty(vorn_fdc *fdc, uint32_t drive);

/* The drive's disk as the write-back would write it now (standard, or an
 * extended image in the extended form; the bytes as inserted while nothing
 * was written): returns the bytes it needs, and writes them to buffer only
 * when size is at least that (a smaller buffer is left alone); 0 for an
 * empty drive. For a disk from memory, taking a changed image counts as its
 * write-back (vorn_fdc_disk_dirty is 0 afterwards). Allocates nothing. */
VORN_API size_t VORN_CALL vorn_fdc_disk_image(vorn_fdc *fdc, uint32_t drive, void *buffer, size_t size);

/* Writes the drive's changes to its file now, through the guarded write-back
 * (the new image saved beside the file first), without resetting the
 * controller or disturbing a command in progress: after VORN_FLUSH_DONE a
 * crash loses nothing written before the call. Returns VORN_FLUSH_DONE, or
 * one of the failures below, after which the changes still count as not
 * written (the next flush or the eject tries again). */
VORN_API uint32_t VORN_CALL vorn_fdc_flush_disk(vorn_fdc *fdc, uint32_t drive);

#define VORN_FLUSH_DONE 0u          /* written, or nothing to write (no disk, no change, a read-only disk) */
#define VORN_FLUSH_NO_FILE 1u       /* the disk came from memory: the host takes its changes (vorn_fdc_disk_image) */
#define VORN_FLUSH_WRITE_FAILED 2u  /* the file could not be rewritten; the new image is kept beside it as
                                       NAME.unsaved (NAME.saving when it could not be renamed), unless no
                                       copy could be made there either */
#define VORN_FLUSH_NO_MEMORY 3u     /* no memory to lay an extended image out for the file: nothing written */

/* Bit 0 set (as in a new controller): the first time an extended image's
 * file is rewritten (at a flush or an eject), the file as it was is kept
 * beside it as NAME.orig, never replacing one that exists; clear: not. For
 * both drives of the controller, from the next rewrite on. Standard images
 * never get one. The exports' default controller always keeps it. */
VORN_API void VORN_CALL vorn_fdc_set_keep_original(vorn_fdc *fdc, uint32_t keep);

#ifdef __cplusplus
}
#endif

#endif /* VORN_VORN_H */
