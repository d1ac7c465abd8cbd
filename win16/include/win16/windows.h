// The whole platform interface, as a 16-bit Windows program sees it.
#pragma once

#include "win16/gdi.h"
#include "win16/kernel.h"
#include "win16/user.h"
#include "win16/wintypes.h"
