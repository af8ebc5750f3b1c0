#pragma once
// The kit that drives ZAF Didud and the simulators from outside, as a user and the other
// programs would: child processes on pipes, windows and controls, registry, scratch folders.

#include "tools/drive/child_process.h"
#include "tools/drive/registry.h"
#include "tools/drive/scratch_dir.h"
#include "tools/drive/wait.h"
#include "tools/drive/window_driver.h"
