// Windows, dialogs and controls: the stand-in for the framework's window classes,
// one header per class family.
#pragma once

#include "platform/controls.h"
#include "platform/dialog.h"
#include "platform/frame.h"
#include "platform/gdi.h"
#include "platform/menu.h"
#include "platform/resources.h"
#include "platform/window.h"
#include "platform/window_msgmap.h"
