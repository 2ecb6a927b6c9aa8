#pragma once
// A viewer header that keeps to its layers: the layering test's case that must pass.
#include <QWidget>

#include "widgets/control_layout.h"
