/*
 * Each accessor returns its own function-local static PathSeam, built on first call and shared by
 * all later callers.
 */
#include "platform/file_moves.h"
#include "platform/files.h"

namespace pelmor {

PathSeam& FilesTesting::after_folder_made() {
  static PathSeam seam;
  return seam;
}

PathSeam& FileMovesTesting::before_emptying() {
  static PathSeam seam;
  return seam;
}

}  // namespace pelmor
