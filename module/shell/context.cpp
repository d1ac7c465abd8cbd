#include "shell/context.h"

SaverContext saverContext;
