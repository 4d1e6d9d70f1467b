#!/usr/bin/env bash
# The Quick start (00-quick-start.sh) built everything with warnings as errors
# and ran every test; here the shared library it built shows its exports, and
# where the per-byte ones lie.
set -euo pipefail
# Exactly the fifteen vorn_ functions and the calls of the instance API
# (vorn_fdc_...) may be visible in the shared library.
expected=(vorn_AdvanceTime vorn_DataPortRead vorn_DataPortWrite vorn_DiskInserted vorn_EjectDisk vorn_Initialise
  vorn_InsertDisk vorn_LoadState vorn_SaveState vorn_SetActiveCallback vorn_SetDiskModel vorn_SetMotorState vorn_SetRandomMethod
  vorn_Shutdown vorn_StatusPortRead
  vorn_fdc_advance_time vorn_fdc_create vorn_fdc_data_read vorn_fdc_data_write vorn_fdc_destroy vorn_fdc_disk_dirty vorn_fdc_disk_image
  vorn_fdc_disk_inserted vorn_fdc_eject_disk vorn_fdc_flush_disk vorn_fdc_initialise vorn_fdc_insert_disk
  vorn_fdc_insert_image vorn_fdc_load_state vorn_fdc_save_state vorn_fdc_set_active_callback vorn_fdc_set_disk_model
  vorn_fdc_set_keep_original vorn_fdc_set_motor_state vorn_fdc_set_random_method vorn_fdc_shutdown vorn_fdc_status_read)
actual=$(nm -D --defined-only build/libvorn.so | awk '{print $3}' | LC_ALL=C sort | tr '\n' ' ')
if [ "$actual" != "${expected[*]} " ]; then
  echo "exported symbols are not the fifteen vorn_ functions and the instance API: $actual"; exit 1
fi
# Each per-byte port export begins a 64-byte line and fits in it.
bash tests/check-port-placement.sh nm objdump build/libvorn.so
