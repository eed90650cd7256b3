/*
 * Builds the process's one write lock on the first call.
 */
#include "app/data_lock.hpp"

namespace korvel {

std::recursive_mutex& data_write_lock() {
  static std::recursive_mutex lock;
  return lock;
}

}  // namespace korvel
