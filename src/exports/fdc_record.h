// The record behind a vorn_fdc: a controller with its two drives, and the
// staged copy a state load is read into and checked in before it is put in
// place. The exports drive one such record, the default controller; the
// instance API drives records the host creates. Nothing else of a controller
// lives anywhere, so controllers share nothing.
#pragma once

#include "controller/controller_state.h"
#include "vorn/vorn.h"

struct vorn_fdc {
  vorn::ControllerState Controller;  // first: a vorn_fdc pointer is the controller's
  vorn::ControllerState Staged;      // a state being loaded, until it is put in place
  vorn_ActivityRoutine ExportRoutine;  // the default controller's routine of vorn_SetActiveCallback; else none
};

namespace vorn {

// The default controller of the fourteen exports: the only static record. All
// zero when the library is loaded.
extern vorn_fdc DefaultFdc;

}  // namespace vorn
