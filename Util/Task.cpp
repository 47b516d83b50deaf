#include "Util/Task.h"

Task::Task() : birth_tick_(GetTickCount()) {}

Task::~Task() = default;
