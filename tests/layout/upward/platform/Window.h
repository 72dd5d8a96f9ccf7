#pragma once
// A platform header that reaches up into the dialog: the layout check must refuse it.
#include "app/Dialog.h"
