#include "ui/reduce_motion.h"

namespace sv::ui {
namespace {

bool reduce_motion_flag = false;  // UI thread only

}  // namespace

bool reduce_motion() { return reduce_motion_flag; }
void set_reduce_motion(bool reduce) { reduce_motion_flag = reduce; }

}  // namespace sv::ui
