#pragma once
// A viewer header that reaches the records past the link lines: the layering test's fault.
#include "records/record_store.h"
